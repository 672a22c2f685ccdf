/*
 * Follows an imagery tile from its texel position in a level to a cache node id and request name,
 * then from JPEG or wavelet bytes to a square block of 3-byte or 2-byte texels, and last to the
 * texel lookups a source answers from it. Two suites run from the tables kNodeIds and kDecodes,
 * whose first field names each test. The sources work through a FakeTileStore declared before
 * them, so it is destroyed after them. The builder test publishes decode settings that later code
 * in the process would also read, so it puts the defaults back at its end.
 */
#include "globe/ImageryTile.h"

#include "ImageryFakes.h"
#include "LogCapture.h"
#include "common/base/MemoryBlock.h"
#include "data/CacheNodetype.h"
#include "data/NodeCache.h"
#include "data/NodeTypeTable.h"
#include "globe/ImageryTileSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

namespace {

// ---- Ids and request names ----

struct NodeIdCase {
    const char* name;
    uint32_t levelTiles; // across and down
    uint32_t column, row; // tile of the level
    uint16_t version;
    const char* request;
    // The path digits packed two bits each from the top of word2 down, sixteen to a word. Path 0,
    // 3, 1 is 00 11 01, so word2 is 0x34000000; eighteen digits of 1 fill word2 with 0x55555555
    // and leave two for word3, 0x50000000.
    uint32_t word2, word3;
};

// Each step down the quadtree uses one bit of column and row, highest first: 0 for neither, 1 for
// the column alone, 2 for both, 3 for the row alone. Column 1 (001) and row 2 (010) of 8 give 0,
// 3, 1. The name puts one more 0 in front, which is all a whole level has.
const NodeIdCase kNodeIds[] = {
    { "Path031", 8, 1, 2, 7, "flatfile?f1-0031-i.7", 0x34000000, 0 },
    { "WholeLevel", 1, 0, 0, 5, "flatfile?f1-0-i.5", 0, 0 },
    { "Level22", 1u << 14, (1u << 14) - 1, (1u << 14) - 1, 1, "flatfile?f1-022222222222222-i.1", 0xAAAAAAA0, 0 },
    { "Level26", 1u << 18, (1u << 18) - 1, 0, 3, "flatfile?f1-0111111111111111111-i.3", 0x55555555, 0x50000000 },
    { "VersionLow16Bits", 2, 1, 1, 0xFFFF, "flatfile?f1-02-i.65535", 0x80000000, 0 },
};

class NodeIdTest : public ::testing::TestWithParam<NodeIdCase> { };

TEST_P(NodeIdTest, NamesTheTileByItsQuadtreePath)
{
    const NodeIdCase& c = GetParam();
    registerNodeTypes();
    FakeTileStore store(256, 3);
    ImageryTileSource level(store, 256, 256, 3);
    level.setLevelTiles(c.levelTiles, c.levelTiles);
    // derive takes texels of the level, not tiles, hence the factor 256. The largest product here,
    // (2^18 - 1) * 256 = 67108608, still fits int32_t.
    std::unique_ptr<ImageryTileSource> tile(level.derive(int32_t(c.column * 256), int32_t(c.row * 256), c.version));
    const CacheNodeId id = tile->nodeId();
    EXPECT_EQ(id.words[0], 0x01050000u + c.version);
    // The digit count is taken from the length of the name: for flatfile?f1-0031-i.7 it is 20 - 16
    // - 1 = 3. The leading 0 is part of the 16 and does not count.
    EXPECT_EQ(id.words[1],
        uint32_t(std::strlen(c.request) - std::strlen("flatfile?f1-0-i.") - std::to_string(c.version).size()));
    EXPECT_EQ(id.words[2], c.word2);
    EXPECT_EQ(id.words[3], c.word3);

    CacheNodetype* type = findCacheNodetype(id.typeKey());
    ASSERT_NE(type, nullptr);
    char16_t buffer[80] = {};
    ASSERT_NE(type->requestName(id, buffer, 80), nullptr);
    std::string name;
    for (const char16_t* p = buffer; *p; ++p)
        name += static_cast<char>(*p);
    EXPECT_EQ(name, c.request);
}

INSTANTIATE_TEST_SUITE_P(Tiles, NodeIdTest, ::testing::ValuesIn(kNodeIds),
    [](const ::testing::TestParamInfo<NodeIdCase>& info) { return std::string(info.param.name); });

TEST(ImageryPriority, ScalesTheRankAndClampsToAByte)
{
    // The result is offset + scale * rank, limited to -128..127: 1 + 4 * 3 = 13, while 1 + 4 * 40
    // = 161 becomes 127. Cutting 161 to a byte without the limit would give -95, a low priority
    // for a high rank.
    struct Case {
        PriorityRule rule;
        int8_t rank;
        int8_t expected;
    };
    const Case cases[] = {
        { { 1, 4 }, 3, 13 },
        { { 1, 4 }, 40, 127 },
        { { -100, 4 }, -20, -128 },
        { { 0, 128 }, 1, 127 }, // a scale beyond a byte: always the top priority
        { { 127, -128 }, 127, -128 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageryTileSource::priorityOf(c.rule, c.rank), c.expected)
            << int(c.rule.offset) << " " << int(c.rank);
}

// ---- 16-bit texels ----

TEST(Texel16, PacksFiveBitsPerChannelWithAlphaWhereTheContextWantsIt)
{
    // Each channel keeps its top five bits. With false, alpha is the lowest bit: 31 << 11 | 16 <<
    // 6 | 1 = 0xFC01. With true, alpha moves to bit 15 and the colours down by one: 0x8000 | 31 <<
    // 10 | 16 << 5 = 0xFE00.
    EXPECT_EQ(packTexel16(255, 128, 0, false), 0xFC01);
    EXPECT_EQ(packTexel16(255, 128, 0, true), 0xFE00);
    EXPECT_EQ(packTexel16(0, 0, 0, false), 0x0001);
    EXPECT_EQ(packTexel16(0, 0, 0, true), 0x8000);
    EXPECT_EQ(packTexel16(7, 7, 7, false), 0x0001);
    EXPECT_EQ(packTexel16(8, 8, 8, false), 0x0843);
}

TEST(Texel16, EightAtATimeGivesTheScalarWords)
{
    std::mt19937 random(5);
    // The widths take in rows shorter than one group of eight, exact multiples, and 258 = 32 * 8 +
    // 2, which leaves two texels over.
    for (uint32_t width : { 7u, 8u, 256u, 258u, 16u, 1u }) {
        for (bool directX : { false, true }) {
            const uint32_t height = 3;
            Bytes source(size_t { width } * height * 3);
            for (uint8_t& byte : source)
                byte = static_cast<uint8_t>(random());
            // The outputs start from different fill words, so a texel that both conversions leave
            // unwritten shows as a mismatch too.
            std::vector<uint16_t> fast(size_t { width } * height, 0xDEAD), scalar(size_t { width } * height, 0xBEEF);
            convertTexelsTo16(source.data(), fast.data(), width, height, directX);
            convertTexelsTo16Scalar(source.data(), scalar.data(), width, height, directX);
            EXPECT_EQ(fast, scalar) << "width " << width << " directX " << directX;
            EXPECT_EQ(scalar[0], packTexel16(source[0], source[1], source[2], directX));
        }
    }
}

// ---- Decoding ----

Bytes flatRgb(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    Bytes rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    return rgb;
}

enum class Input { Jpeg256, Jpeg128, Jpeg256x128, Wavelet256, Wavelet64x48, Garbage };

Bytes inputBytes(Input input)
{
    switch (input) {
    case Input::Jpeg256:
        return encodeJpeg(256, 256, flatRgb(256, 256, 200, 60, 20));
    case Input::Jpeg128:
        return encodeJpeg(128, 128, flatRgb(128, 128, 200, 60, 20));
    case Input::Jpeg256x128:
        return encodeJpeg(256, 128, flatRgb(256, 128, 200, 60, 20));
    case Input::Wavelet256:
        return readSourceFile("tests/common/compress/wavelet/fixtures/rgb_256x256_rct.j2k");
    case Input::Wavelet64x48:
        return readSourceFile("tests/common/compress/wavelet/fixtures/rgb_64x48_lossy.j2k");
    case Input::Garbage:
        return Bytes(300, 0x5A);
    }
    // No listed Input gets here. A new one without a case would return empty bytes and stop at the
    // ASSERT_FALSE in DecodeTest.
    return {};
}

struct DecodeCase {
    const char* name;
    Input input;
    int32_t border;
    int32_t format;
    bool wholeLevel;
    bool decodes;
    uint32_t width; // with the border
    uint32_t bytesPerTexel;
};

// Format 5 gives 3 bytes a texel and format 8 gives 2, except that a whole-level tile keeps 3. A
// picture of the wrong size is refused, not scaled or padded, and the zeros in those rows are not
// read.
const DecodeCase kDecodes[] = {
    { "JpegRgb", Input::Jpeg256, 0, 5, false, true, 256, 3 },
    { "JpegRgbBorder", Input::Jpeg256, 1, 5, false, true, 258, 3 },
    { "Jpeg16", Input::Jpeg256, 0, 8, false, true, 256, 2 },
    { "Jpeg16Border", Input::Jpeg256, 1, 8, false, true, 258, 2 },
    { "WholeLevelStaysRgbIn16BitMode", Input::Jpeg256, 0, 8, true, true, 256, 3 },
    { "JpegTooSmall", Input::Jpeg128, 0, 5, false, false, 0, 0 },
    { "JpegTooSmall16", Input::Jpeg128, 1, 8, false, false, 0, 0 },
    { "JpegNotSquare", Input::Jpeg256x128, 0, 5, false, false, 0, 0 },
    { "Wavelet", Input::Wavelet256, 0, 5, false, true, 256, 3 },
    { "WaveletBorderReplicated", Input::Wavelet256, 1, 5, false, true, 258, 3 },
    { "Wavelet16Border", Input::Wavelet256, 1, 8, false, true, 258, 2 },
    { "WaveletWrongSize", Input::Wavelet64x48, 0, 5, false, false, 0, 0 },
    { "Garbage", Input::Garbage, 0, 5, false, false, 0, 0 },
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(DecodeTest, DecodesExactlyTheTileSizeOrFails)
{
    const DecodeCase& c = GetParam();
    const Bytes data = inputBytes(c.input);
    ASSERT_FALSE(data.empty());
    ImageryDecodeSettings settings;
    settings.tileSize = 256;
    settings.borderWidth = c.border;
    settings.intFormat = c.format;
    NoticeCapture notices;
    ExactHeap arena;
    const ImageryTile* tile = decodeImageryTile(data.data(), data.size(), settings, c.wholeLevel, &arena);
    if (!c.decodes) {
        // Failure is null plus at least one notice. Blocks taken from the arena on the way must be
        // given back, since the caller gets no pointer to free them by.
        EXPECT_EQ(tile, nullptr);
        EXPECT_EQ(arena.outstanding(), 0u);
        EXPECT_FALSE(notices.lines().empty());
        return;
    }
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->width, c.width);
    EXPECT_EQ(tile->height, c.width);
    EXPECT_EQ(tile->bytesPerTexel, c.bytesPerTexel);
    EXPECT_EQ(tile->byteSize, size_t { c.width } * c.width * c.bytesPerTexel);

    // The same data at 3 bytes a texel and no border is the reference: the
    // 16-bit tile is its conversion, a bordered tile holds it inside and
    // repeats its outer texels around it.
    settings.borderWidth = 0;
    settings.intFormat = 5;
    const ImageryTile* plain = decodeImageryTile(data.data(), data.size(), settings, false, &arena);
    ASSERT_NE(plain, nullptr);
    const uint32_t inner = plain->width;
    auto expected = [&](uint32_t x, uint32_t y, uint8_t* rgb) {
        // Border 1 maps x = 0 and x = 1 both to inner column 0. The max comes before the
        // subtraction because the values are unsigned: 0 - 1 would wrap to a huge number and be
        // clamped to the far edge.
        const uint32_t b = uint32_t(c.border);
        const uint32_t ix = std::min(std::max(x, b) - b, inner - 1);
        const uint32_t iy = std::min(std::max(y, b) - b, inner - 1);
        std::memcpy(rgb, plain->pixels + (size_t { iy } * inner + ix) * 3, 3);
    };
    for (uint32_t y = 0; y < tile->height; y += (y == 0 || y + 2 >= tile->height) ? 1 : 37)
        for (uint32_t x = 0; x < tile->width; x += (x == 0 || x + 2 >= tile->width) ? 1 : 41) {
            uint8_t rgb[3];
            expected(x, y, rgb);
            const size_t at = size_t { y } * tile->width + x;
            if (tile->bytesPerTexel == 2) {
                uint16_t word;
                std::memcpy(&word, tile->pixels + at * 2, 2);
                ASSERT_EQ(word, packTexel16(rgb[0], rgb[1], rgb[2], false)) << x << "," << y;
            } else {
                ASSERT_EQ(0, std::memcmp(tile->pixels + at * 3, rgb, 3)) << x << "," << y;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Tiles, DecodeTest, ::testing::ValuesIn(kDecodes),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(DecodeColours, RedStaysRedInBothTexelFormats)
{
    // Flat colours survive JPEG at quality 100 within a step or two; the
    // channel order must not swap red and blue in either format.
    const Bytes data = encodeJpeg(256, 256, flatRgb(256, 256, 250, 10, 10));
    ExactHeap arena;
    ImageryDecodeSettings settings;
    const ImageryTile* rgb = decodeImageryTile(data.data(), data.size(), settings, false, &arena);
    ASSERT_NE(rgb, nullptr);
    EXPECT_GT(rgb->pixels[0], 240);
    EXPECT_LT(rgb->pixels[2], 20);
    settings.intFormat = 8;
    const ImageryTile* words = decodeImageryTile(data.data(), data.size(), settings, false, &arena);
    ASSERT_NE(words, nullptr);
    uint16_t word;
    std::memcpy(&word, words->pixels, 2);
    // 250 >> 3 is 31, and 29 leaves room for JPEG loss down to 232. With red and blue swapped this
    // field would hold about 10 >> 3 = 1.
    EXPECT_GE(word >> 11, 29); // red, top five bits
    EXPECT_LE((word >> 1) & 31, 2); // blue
    EXPECT_EQ(word & 1, 1); // opaque
}

// ---- The node type's builder ----

TEST(ImageryBuilder, DecodesWithThePublishedSnapshotIntoTheNodesArena)
{
    registerNodeTypes();
    registerImageryTileBuilder();
    NodeCache cache(NodeCacheSettings {});
    CacheNodetype* type = findCacheNodetype(0x0105);
    ASSERT_NE(type, nullptr);
    struct Case {
        int32_t format;
        uint32_t digits;
        Input input;
        uint32_t bytesPerTexel; // 0: fails
    };
    const Case cases[] = {
        { 8, 3, Input::Jpeg256, 2 },
        { 8, 0, Input::Jpeg256, 3 },
        { 5, 3, Input::Jpeg256, 3 },
        { 5, 3, Input::Jpeg128, 0 },
    };
    for (const Case& c : cases) {
        ImageryDecodeSettings settings;
        settings.intFormat = c.format;
        // createReferent gets no settings argument and decodes with what was published last, so
        // this has to come before it in each round.
        setImageryDecodeSettings(settings);
        const uint8_t digits[3] = { 0, 3, 1 };
        CacheNode* node = cache.getNode(makeCacheNodeId(5, 1, 7, c.digits, digits, 0));
        ASSERT_NE(node, nullptr);
        const Bytes data = inputBytes(c.input);
        MemoryBlock* block = new MemoryBlock(cache.dataHeap(), data.size(), 16);
        std::memcpy(block->data, data.data(), data.size());
        void* referent = type->createReferent(cache, *node, *block);
        block->release();
        if (c.bytesPerTexel == 0) {
            EXPECT_EQ(referent, nullptr);
        } else {
            ASSERT_NE(referent, nullptr);
            EXPECT_EQ(static_cast<ImageryTile*>(referent)->bytesPerTexel, c.bytesPerTexel);
            type->destroyReferent(cache, *node, referent);
        }
        cache.releaseNode(node);
    }
    setImageryDecodeSettings(ImageryDecodeSettings {});
}

// ---- Sources ----

TEST(ImageryTileSource, FindsTexelsInsideTheTileWithTheBorderOnce)
{
    struct Case {
        uint32_t border;
        int32_t x, y; // texel of the level
        long offset; // texels from the tile start; -1: none
    };
    // The border counts in the row length and in the start: with border 1 the tile's first texel
    // is one row and one column in, 258 + 1 = 259. Without a border, (517, 263) is row 7, column
    // 5: 7 * 256 + 5 = 1797.
    const Case cases[] = {
        { 0, 512, 256, 0 }, { 0, 512 + 5, 256 + 7, 7 * 256 + 5 }, { 1, 512, 256, 258 + 1 },
        { 1, 512 + 255, 256 + 255, 256 * 258 + 256 }, { 0, 511, 256, -1 }, { 0, 512 + 256, 256, -1 },
        { 1, 512 - 1, 256 - 1, 0 }, // the border texel itself
    };
    for (const Case& c : cases) {
        FakeTileStore store(256 + 2 * c.border, 3);
        ImageryTileSource level(store, 256, 256, 3);
        level.setLevelTiles(4, 4);
        std::unique_ptr<ImageryTileSource> tile(level.derive(512, 256, 1));
        const uint8_t* address = tile->getPixelAddress(c.x, c.y, c.border);
        // Looked up after getPixelAddress, when the tile has been asked for and loaded, even in
        // the rows whose texel lies outside it.
        const ImageryTile* pixels = store.tileOf(tile->nodeId());
        ASSERT_NE(pixels, nullptr);
        if (c.offset < 0)
            EXPECT_EQ(address, nullptr) << c.x << "," << c.y;
        else
            EXPECT_EQ(address, pixels->pixels + c.offset * 3) << c.x << "," << c.y;
    }
}

TEST(ImageryTileSource, AskedForcedAMissingTileStopsUnlessTheTileFailed)
{
    struct Case {
        bool available, failing, force;
        bool ready, stop;
    };
    // Force changes the answer for a tile that is merely missing: stop is set. A failed tile
    // leaves stop false even when forced, as it would otherwise hold the caller up for data that
    // is not coming.
    const Case cases[] = {
        { true, false, false, true, false },
        { false, false, false, false, false },
        { false, false, true, false, true },
        { false, true, true, false, false },
        { true, false, true, true, false },
    };
    for (const Case& c : cases) {
        FakeTileStore store(256, 3);
        store.available = [&](const CacheNodeId&) { return c.available; };
        store.failing = [&](const CacheNodeId&) { return c.failing; };
        ImageryTileSource level(store, 256, 256, 3);
        level.setLevelTiles(4, 4);
        std::unique_ptr<ImageryTileSource> tile(level.derive(0, 0, 1));
        bool stop = false;
        EXPECT_EQ(tile->isReady(2, c.force, &stop), c.ready);
        EXPECT_EQ(stop, c.stop);
        // A failed tile is never asked for again.
        if (c.failing) {
            EXPECT_TRUE(store.requests().empty());
        }
        // The tile's source goes before the count, so a node reference it did not give back shows
        // as non-zero. The level source is still alive here and must hold none.
        tile.reset();
        EXPECT_EQ(store.references(), 0);
    }
}

} // namespace
