/*
 * Tests the GIF decoder and the image class on top of it: counting frames, renumbering colours,
 * choosing the bit depth, transparency, drawing, and streams that are cut short or malformed.
 * Streams are built in memory with known colour indices, through an encoder or byte by byte, or
 * come from running ImageMagick. After loading, the helpers below turn the packed rows of a frame
 * back into 0xRRGGBB values, which are compared with the source pixels looked up in the source
 * table. Drawing is checked by reading back a memory canvas. A load that fails still leaves the
 * frames decoded so far, and several tests depend on that.
 */
#include "GifFixtures.h"

#include "platform/registry/ScratchFolder.h"
#include "platform/win/PixelCheck.h"
#include "ui/GifPicture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numeric>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; convert() hands it to the child process.
extern char** environ;

namespace {

using namespace ui;
using skintest::encodeGif;
using skintest::GifFrameSpec;
using skintest::RawGif;

const std::vector<uint32_t> kRainbow = [] {
    std::vector<uint32_t> colors(256);
    // The two terms with i cancel in the red byte, so red is 0x10 throughout, green is i ^ 0x20
    // and blue is i ^ 0x30. Entry 1 is 0x102131. Blue alone keeps the entries distinct, and none
    // of them is black.
    for (uint32_t i = 0; i < 256; ++i)
        colors[i] = (i * 0x010101u) ^ (i << 16) ^ 0x102030u; // all different
    return colors;
}();

// Everything else keeps its default: placed at (0, 0), with a control extension, opaque, not
// interlaced and without a local table.
GifFrameSpec solidFrame(int w, int h, uint8_t index)
{
    GifFrameSpec f;
    f.width = w;
    f.height = h;
    f.indices.assign(size_t(w) * size_t(h), index);
    return f;
}

bool load(GifPicture& picture, const std::vector<uint8_t>& bytes)
{
    return picture.load(bytes.data(), bytes.size());
}

// The output index of pixel (x, y) of a frame, y counted from the top.
int pixelIndex(const GifFrame& f, int x, int y)
{
    // Rows are padded to 32 bits: 19 pixels at 4 bits are 76 bits, which take 12 bytes.
    const size_t stride = (size_t(f.width) * f.bitsPerPixel + 31) / 32 * 4;
    // The bitmap is stored bottom row first, so y is flipped.
    const uint8_t* row = f.bits() + size_t(f.height - 1 - y) * stride;
    switch (f.bitsPerPixel) {
    case 1:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        // An even x is in the high half of the byte, an odd x in the low half.
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default:
        return row[x];
    }
}

uint32_t tableColor(const GifFrame& f, int index)
{
    // The index is one the decoder gave out, not the one in the stream; pixelIndex returns this
    // kind.
    const win::RGBQUAD& q = f.info()->colors[index];
    return uint32_t(q.red) << 16 | uint32_t(q.green) << 8 | q.blue;
}

// The colour every pixel shows, through the frame's own table.
std::vector<uint32_t> shownColors(const GifFrame& f)
{
    // Tests compare colours rather than indices because the decoder renumbers the indices.
    std::vector<uint32_t> out;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            out.push_back(tableColor(f, pixelIndex(f, x, y)));
    return out;
}

std::vector<uint32_t> expectedColors(const GifFrameSpec& spec, const std::vector<uint32_t>& table)
{
    // Every index in the spec must be within the table, as the lookup is unchecked.
    std::vector<uint32_t> out;
    for (uint8_t i : spec.indices)
        out.push_back(table[i]);
    return out;
}

TEST(GifPicture, FramesAreCountedByGraphicControlExtensions)
{
    GifPicture picture;
    EXPECT_EQ(picture.frameCapacity(), kGifFrameListStep);
    ASSERT_TRUE(
        load(picture, encodeGif(4, 4, kRainbow, { solidFrame(4, 4, 1), solidFrame(4, 4, 2), solidFrame(4, 4, 3) })));
    EXPECT_EQ(picture.frameCount(), 3);
    // Loading leaves the last frame current, so the step below wraps from 2 to 0.
    EXPECT_EQ(picture.currentFrame(), 2);
    for (int i = 0; i < 3; ++i) {
        const GifFrame* f = picture.frame(size_t(i));
        ASSERT_TRUE(f && f->complete());
        // Frame i was filled with source index i + 1.
        EXPECT_EQ(tableColor(*f, pixelIndex(*f, 0, 0)), kRainbow[size_t(i + 1)]);
    }
    picture.step();
    EXPECT_EQ(picture.currentFrame(), 0);

    // The list grows by five slots at a time.
    std::vector<GifFrameSpec> many(11, solidFrame(2, 2, 0));
    // The same picture is loaded again, and a count of 11 rather than 14 shows that the earlier
    // frames are replaced.
    ASSERT_TRUE(load(picture, encodeGif(2, 2, kRainbow, many)));
    EXPECT_EQ(picture.frameCount(), 11);
    // Eleven frames need a third step of five: 5, 10, 15.
    EXPECT_EQ(picture.frameCapacity(), 15u);
}

TEST(GifPicture, ImagesWithoutControlExtensionMakeNoFrames)
{
    GifFrameSpec a = solidFrame(4, 4, 1), b = solidFrame(4, 4, 2);
    a.controlExtension = b.controlExtension = false;
    GifPicture picture;
    ASSERT_TRUE(load(picture, encodeGif(4, 4, kRainbow, { a, b })));
    EXPECT_EQ(picture.frameCount(), 0);
    // Both decoded into slot 0, the second replacing the first.
    ASSERT_TRUE(picture.frame(0));
    // A solid frame uses one colour, which becomes output index 0 whatever its source index was.
    EXPECT_EQ(tableColor(*picture.frame(0), 0), kRainbow[2]);
    // No frames, no picture: stepping and drawing do nothing.
    picture.step();
    EXPECT_EQ(picture.currentFrame(), 0);
    wintest::Canvas canvas(4, 4, 0x123456);
    // With no frame counted nothing is drawn, even though slot 0 holds a decoded image.
    EXPECT_FALSE(picture.drawFrame(canvas.dc, 0, 0, 4, 4));
    EXPECT_EQ(canvas.read(), wintest::Pixels(16, 0x123456));

    // After a counted frame, an image without extension decodes into that frame's slot.
    GifFrameSpec c = solidFrame(4, 4, 5);
    c.controlExtension = false;
    // Source index 3 comes first, then 5 without an extension; the single counted frame ends up
    // with 5.
    ASSERT_TRUE(load(picture, encodeGif(4, 4, kRainbow, { solidFrame(4, 4, 3), c })));
    EXPECT_EQ(picture.frameCount(), 1);
    EXPECT_EQ(tableColor(*picture.frame(0), 0), kRainbow[5]);

    // An extension after an unframed image opens a new frame in that slot; cut
    // before its image, the slot keeps neither image nor the extension's transparency.
    GifFrameSpec transparentFrame = solidFrame(4, 4, 6);
    transparentFrame.transparent = 200;
    std::vector<uint8_t> bytes = encodeGif(4, 4, kRainbow, { c, transparentFrame });
    const std::vector<uint8_t> firstOnly = encodeGif(4, 4, kRainbow, { c });
    // The second frame begins where firstOnly has its one-byte trailer, hence the - 1. Its
    // extension takes 8 bytes, and 5 of the 10 descriptor bytes follow.
    bytes.resize(firstOnly.size() - 1 + 8 + 5); // the extension and part of the descriptor
    EXPECT_FALSE(picture.load(bytes.data(), bytes.size()));
    // The extension alone is enough to count a frame, so the count is 1 although no image followed
    // it.
    EXPECT_EQ(picture.frameCount(), 1);
    EXPECT_FALSE(picture.frame(0)->complete());
    EXPECT_FALSE(picture.drawFrame(canvas.dc, 0, 0, 4, 4));
}

TEST(GifPicture, InterlacedRowsLandInPlace)
{
    GifFrameSpec f;
    f.width = f.height = 16;
    f.interlaced = true;
    // Each row starts 7 indices further on than the one above, modulo 32, so no two of the 16 rows
    // are alike and a misplaced one shows.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            f.indices.push_back(uint8_t((y * 7 + x) % 32));
    GifPicture picture;
    ASSERT_TRUE(
        load(picture, encodeGif(16, 16, std::vector<uint32_t>(kRainbow.begin(), kRainbow.begin() + 32), { f })));
    const GifFrame* out = picture.frame(0);
    ASSERT_TRUE(out && out->complete());
    EXPECT_TRUE(out->interlaced);
    // Rows are counted as they are decoded, in whatever order they are stored, so a full
    // interlaced frame still reaches its height.
    EXPECT_EQ(out->rowsDecoded, 16);
    EXPECT_EQ(shownColors(*out), expectedColors(f, kRainbow));
}

TEST(GifPicture, DepthFollowsTheColourTable)
{
    struct Case {
        size_t colors;
        uint16_t bits;
    };
    // Output is 1, 4 or 8 bits deep; a 4-colour table, which would fit in 2 bits, goes to 4.
    for (Case c : { Case { 2, 1 }, { 4, 4 }, { 16, 4 }, { 32, 8 }, { 256, 8 } }) {
        SCOPED_TRACE(c.colors);
        std::vector<uint32_t> table(kRainbow.begin(), kRainbow.begin() + long(c.colors));
        GifFrameSpec f;
        f.width = 19; // rows padded to 4 bytes at every depth
        f.height = 3;
        // 5 shares no factor with a power of two, so the indices run through the whole table
        // before repeating, as far as 57 pixels reach.
        for (int i = 0; i < f.width * f.height; ++i)
            f.indices.push_back(uint8_t(size_t(i * 5) % c.colors));
        GifPicture picture;
        ASSERT_TRUE(load(picture, encodeGif(19, 3, table, { f })));
        const GifFrame* out = picture.frame(0);
        ASSERT_TRUE(out && out->complete());
        EXPECT_EQ(out->bitsPerPixel, c.bits);
        EXPECT_EQ(out->info()->header.bitCount, c.bits);
        // The three rows take 12 bytes at 1 bit, 36 at 4 bits and 60 at 8 bits.
        EXPECT_EQ(out->info()->header.sizeImage, (19u * c.bits + 31) / 32 * 4 * 3);
        EXPECT_EQ(shownColors(*out), expectedColors(f, table));
    }
}

TEST(GifPicture, ColoursAreRenumberedByFirstUse)
{
    GifFrameSpec f;
    f.width = 4;
    f.height = 1;
    // Source 7 is met first and becomes 0, then 3 becomes 1, so the stored row reads 0, 1, 0, 1.
    f.indices = { 7, 3, 7, 3 };
    GifPicture picture;
    ASSERT_TRUE(load(picture, encodeGif(4, 1, kRainbow, { f })));
    const GifFrame* out = picture.frame(0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->colorsUsed, 2);
    // The header gives the number of colours the pixels use, not the 256 of the source table.
    EXPECT_EQ(out->info()->header.clrUsed, 2u);
    EXPECT_EQ(tableColor(*out, 0), kRainbow[7]);
    EXPECT_EQ(tableColor(*out, 1), kRainbow[3]);
    EXPECT_EQ(pixelIndex(*out, 0, 0), 0);
    EXPECT_EQ(pixelIndex(*out, 1, 0), 1);
    // The palette of a frame without local table is the picture's, with the same colours.
    ASSERT_TRUE(picture.palette());
    ASSERT_EQ(picture.palette()->entries.size(), 2u);
    EXPECT_EQ(picture.palette()->entries[0].red, kRainbow[7] >> 16);
}

TEST(GifPicture, AllTwoHundredFiftySixColoursKeepTheirOwnIndex)
{
    // Colour 255 first, so a "not yet assigned" marker of 255 would merge it with a later one.
    GifFrameSpec f;
    f.width = 16;
    f.height = 16;
    // Pixel i holds 255 - i, so each index occurs exactly once and every table slot is needed.
    for (int i = 0; i < 256; ++i)
        f.indices.push_back(uint8_t(255 - i));
    GifPicture picture;
    ASSERT_TRUE(load(picture, encodeGif(16, 16, kRainbow, { f })));
    const GifFrame* out = picture.frame(0);
    ASSERT_TRUE(out && out->complete());
    // 256 does not fit in a byte, so the count needs a wider type than the indices.
    EXPECT_EQ(out->colorsUsed, 256);
    EXPECT_EQ(shownColors(*out), expectedColors(f, kRainbow));
}

TEST(GifPicture, TransparentColourIsBlackOnlyInItsFrame)
{
    // Frame 0 is transparent at source index 5; frame 1 uses colour 5 opaquely.
    GifFrameSpec a, b;
    a.width = b.width = 3;
    a.height = b.height = 1;
    a.indices = { 2, 5, 2 };
    a.transparent = 5;
    b.indices = { 5, 5, 9 };
    GifPicture picture;
    ASSERT_TRUE(load(picture, encodeGif(3, 1, kRainbow, { a, b })));
    const GifFrame* first = picture.frame(0);
    const GifFrame* second = picture.frame(1);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->transparent);
    EXPECT_EQ(first->transparentIndex, 1); // source 5 became output 1
    // The table entry itself is turned black; kRainbow[5] is not, so 0 cannot be the stream's own
    // colour.
    EXPECT_EQ(tableColor(*first, 1), 0u);
    EXPECT_EQ(tableColor(*first, 0), kRainbow[2]);
    EXPECT_FALSE(second->transparent);
    // Frame 1 meets source 5 first, so it is output 0 here, with its real colour: the black entry
    // stayed in frame 0.
    EXPECT_EQ(tableColor(*second, 0), kRainbow[5]);

    // A transparent index no pixel uses leaves the frame opaque.
    GifFrameSpec c = solidFrame(2, 1, 4);
    c.transparent = 6;
    ASSERT_TRUE(load(picture, encodeGif(2, 1, kRainbow, { c })));
    EXPECT_FALSE(picture.frame(0)->transparent);
    EXPECT_EQ(tableColor(*picture.frame(0), 0), kRainbow[4]);
}

TEST(GifPicture, LocalColourTablesGiveTheFrameItsOwnPalette)
{
    GifFrameSpec f = solidFrame(2, 2, 1);
    f.localColors = { 0x111111, 0xABCDEF };
    GifPicture picture;
    // With no global table there is nothing to make a picture palette from, so palette() is null
    // and only the frame has one.
    ASSERT_TRUE(load(picture, encodeGif(2, 2, {}, { f })));
    const GifFrame* out = picture.frame(0);
    ASSERT_TRUE(out && out->palette.get());
    EXPECT_EQ(picture.palette(), nullptr);
    // Source index 1 is the only one used, so its local colour moves to output 0.
    EXPECT_EQ(tableColor(*out, 0), 0xABCDEFu);
}

TEST(GifPicture, TruncatedStreamKeepsCompleteFramesAndNeverDrawsThePartialOne)
{
    std::vector<uint32_t> table(kRainbow.begin(), kRainbow.begin() + 16);
    GifFrameSpec noisy;
    noisy.width = noisy.height = 32;
    // An irregular pattern compresses poorly, which leaves enough image data to cut at several
    // places.
    for (int i = 0; i < 32 * 32; ++i)
        noisy.indices.push_back(uint8_t((i * 7 + i / 32 * 3 + i * i) % 16));
    const std::vector<GifFrameSpec> two { solidFrame(32, 32, 1), solidFrame(32, 32, 2) };
    std::vector<GifFrameSpec> three = two;
    three.push_back(noisy);
    const std::vector<uint8_t> whole = encodeGif(32, 32, table, three);
    // The third frame starts where the two-frame stream has its trailer:
    // 8 bytes of extension, 10 of image descriptor, the code size, then data.
    const size_t third = encodeGif(32, 32, table, two).size() - 1;
    const size_t data = third + 8 + 10 + 1;
    // Keeps the cuts below apart and inside the third frame's data.
    ASSERT_GT(whole.size(), data + 100);
    struct Case {
        size_t cut;
        bool thirdComplete;
    };
    // The first cut loses only the trailer: the load fails, but the third frame is whole. The
    // others stop right after the extension, a few bytes into the data, halfway through it, and
    // just before its last byte, the block terminator and the trailer.
    for (Case c : { Case { whole.size() - 1, true }, { third + 8, false }, { data + 3, false },
             { (data + whole.size()) / 2, false }, { whole.size() - 3, false } }) {
        SCOPED_TRACE(c.cut);
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(c.cut));
        GifPicture picture;
        EXPECT_FALSE(picture.load(bytes.data(), bytes.size()));
        // Each cut comes after the third extension, so the third frame is counted even when its
        // image is not finished.
        ASSERT_EQ(picture.frameCount(), 3);
        EXPECT_TRUE(picture.frame(0)->complete());
        EXPECT_TRUE(picture.frame(1)->complete());
        const GifFrame* partial = picture.frame(2);
        ASSERT_TRUE(partial);
        EXPECT_EQ(partial->complete(), c.thirdComplete);
        if (c.thirdComplete)
            continue;
        EXPECT_LT(partial->rowsDecoded, 32);
        wintest::Canvas canvas(32, 32, 0x123456);
        // The incomplete frame is selected on purpose: drawing it must fail and leave the canvas
        // as it was.
        picture.setCurrentFrame(2);
        EXPECT_FALSE(picture.drawFrame(canvas.dc, 0, 0, 32, 32));
        EXPECT_EQ(canvas.read(), wintest::Pixels(32 * 32, 0x123456));
        // The failed load does not spoil the earlier frames, which still draw.
        picture.setCurrentFrame(0);
        EXPECT_TRUE(picture.drawFrame(canvas.dc, 0, 0, 32, 32));
        EXPECT_EQ(canvas.read(), wintest::Pixels(32 * 32, kRainbow[1]));
    }
}

TEST(GifPicture, RefusesStreamsThatBreakItsBounds)
{
    const std::vector<uint32_t> table { 0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00 };
    const std::vector<uint8_t> four(4, 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int framesLeft; // counted frames afterwards
        bool firstComplete;
    };
    // Returns a new stream for each call, with one complete 2x2 frame and no trailer, so a case
    // can append its bad part without touching the others.
    auto good = [&] { return RawGif(4, 4, table).control().image(0, 0, 2, 2, four); };
    // A refused image is still counted when its extension came before it, hence 2 where a bad
    // frame follows the good one. An unexpected block adds no extension, so the count stays at 1,
    // and an oversized screen is refused before any extension is read. The frame at (3, 3) reaches
    // 3 + 2 = 5 on a side of 4, and index 9 is past a table of four.
    std::vector<Case> cases = {
        { "well formed", good().trailer().bytes, 1, true },
        { "frame beyond the screen", good().control().image(3, 3, 2, 2, four).trailer().bytes, 2, true },
        { "zero width", good().control().image(0, 0, 0, 2, {}).trailer().bytes, 2, true },
        { "pixel past the colour table", good().control().image(0, 0, 2, 2, { 1, 2, 3, 9 }).trailer().bytes, 2, true },
        { "no colour table", RawGif(4, 4, {}).control().image(0, 0, 2, 2, four).trailer().bytes, 1, false },
        { "code size above 8", good().control().image(0, 0, 2, 2, four, 12).trailer().bytes, 2, true },
        { "unexpected block",
            [&] {
                auto g = good();
                // GIF blocks start with 0x21, 0x2C or 0x3B, so this byte cannot open one.
                g.bytes.push_back(0x99);
                return g.bytes;
            }(),
            1, true },
        { "screen too large", RawGif(kMaxGifSide + 1, 4, table).control().image(0, 0, 2, 2, four).trailer().bytes, 0,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifPicture picture;
        bool ok = picture.load(c.bytes.data(), c.bytes.size());
        // Only the first case may load; all others must report failure.
        EXPECT_EQ(ok, std::string(c.name) == "well formed");
        EXPECT_EQ(picture.frameCount(), c.framesLeft);
        const GifFrame* first = picture.frame(0);
        EXPECT_EQ(first && first->complete(), c.firstComplete);
        if (picture.frameCount() > 1) {
            // The last counted frame is the refused one. Its slot may be empty, so both a null and
            // an incomplete frame pass.
            const GifFrame* refused = picture.frame(size_t(picture.frameCount() - 1));
            EXPECT_FALSE(refused && refused->complete());
        }
    }
}

TEST(GifPicture, DrawsTransparentFramesInTwoPassesPixelExact)
{
    // Background stripes; the frame has transparent holes in a pattern.
    const std::vector<uint32_t> table { 0x000000, 0x102030, 0xFFFFFF, 0x808000 };
    GifFrameSpec f;
    f.width = f.height = 8;
    // The pattern repeats every 3 pixels and a row has 8, so the holes shift from row to row and
    // fall on both stripe colours.
    for (int i = 0; i < 64; ++i)
        f.indices.push_back(uint8_t(i % 3 == 0 ? 2 : (i % 3 == 1 ? 1 : 3)));
    f.transparent = 2;
    GifPicture picture;
    ASSERT_TRUE(load(picture, encodeGif(8, 8, table, { f })));
    wintest::Canvas canvas(8, 8, 0);
    wintest::Pixels background;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t c = y % 2 ? 0x3366CC : 0xCC6633;
            win::SetPixel(canvas.dc, x, y, win::RGB(c >> 16, c >> 8, c));
            // Keeps what is behind the frame, which the holes must show unchanged.
            background.push_back(c);
        }
    ASSERT_TRUE(picture.drawFrame(canvas.dc, 0, 0, 8, 8));
    wintest::Pixels expected;
    for (int i = 0; i < 64; ++i)
        expected.push_back(f.indices[size_t(i)] == 2 ? background[size_t(i)] : table[f.indices[size_t(i)]]);
    wintest::expectPixels(canvas.read(), expected, 8, 8, "gif transparent blit");
}

TEST(GifPicture, NarrowerFrameIsCentredOnTheArea)
{
    // Screen 20x10, a 6x4 frame at (4, 2), drawn into a 40x20 area at (0, 0).
    GifFrameSpec f = solidFrame(6, 4, 1);
    f.left = 4;
    f.top = 2;
    GifPicture picture;
    ASSERT_TRUE(load(picture, encodeGif(20, 10, { 0, 0xFF0000 }, { f })));
    wintest::Canvas canvas(40, 20, 0x0000FF);
    // The 20x10 screen is centred in the area as a whole and the frame keeps its offset within it;
    // nothing is stretched.
    ASSERT_TRUE(picture.drawFrame(canvas.dc, 0, 0, 40, 20));
    // x = 4 + (40 - 20) / 2 = 14, y = 2 + (20 - 10) / 2 = 7.
    wintest::Pixels expected(40 * 20, 0x0000FF);
    // The frame covers columns 14 to 19 and rows 7 to 10, its own 6x4 pixels.
    for (int y = 7; y < 11; ++y)
        for (int x = 14; x < 20; ++x)
            expected[size_t(y * 40 + x)] = 0xFF0000;
    wintest::expectPixels(canvas.read(), expected, 40, 20, "gif centred frame");
}

TEST(GifImage, StepComposesTheNextFrameOnTheBackground)
{
    // Background index 0 of the global table; frame 1 covers only part of the screen.
    GifFrameSpec first = solidFrame(4, 2, 1), second = solidFrame(2, 1, 2);
    second.left = 1;
    second.top = 1;
    GifImage image;
    auto bytes = encodeGif(4, 2, { 0x0000FF, 0xFF0000, 0x00FF00, 0 }, { first, second });
    ASSERT_TRUE(image.picture.load(bytes.data(), bytes.size()));
    // The size is that of the GIF screen, not of the current frame, which is only 2 wide after
    // loading.
    EXPECT_EQ(image.GetSize().cx, 4);
    image.step(); // from frame 1 to frame 0
    EXPECT_EQ(image.picture.currentFrame(), 0);
    wintest::Canvas canvas(4, 2, 0x777777);
    EXPECT_TRUE(image.Draw(canvas.dc, { 0, 0, 4, 2 }, true));
    // Frame 0 covers the whole screen, so none of the background colour shows.
    EXPECT_EQ(canvas.read(), wintest::Pixels(8, 0xFF0000));
    image.step();
    EXPECT_TRUE(image.Draw(canvas.dc, { 0, 0, 4, 2 }, true));
    // A fresh composed bitmap in the background colour (global index 0), frame 1 over it.
    const uint32_t blue = 0x0000FF, green = 0x00FF00;
    // The second row is blue, green, green, blue, as frame 1 is 2x1 at (1, 1). No red remains:
    // frame 0 is not kept underneath.
    wintest::Pixels expected { blue, blue, blue, blue, blue, green, green, blue };
    wintest::expectPixels(canvas.read(), expected, 4, 2, "gif image step");

    // No frames: stepping makes no picture and drawing fails.
    GifImage empty;
    empty.step();
    EXPECT_FALSE(empty.Draw(canvas.dc, { 0, 0, 4, 2 }, true));
}

// ImageMagick as a second encoder: its streams decode to what it was given.
class ImageMagickGif : public ::testing::Test {
protected:
    // Runs the program with the given arguments and returns the GIF it wrote, or nothing after
    // recording a failure; loading the empty result then fails the calling test too. The output
    // name is the same each time, so the bytes are read before another call can overwrite them.
    std::vector<uint8_t> convert(const std::vector<std::string>& arguments)
    {
        const std::string convertProgram = OV3D_CONVERT;
        EXPECT_FALSE(convertProgram.empty()) << "ImageMagick's convert is missing (scripts/packages.d/skinimages.txt)";
        const std::string out = folder / "out.gif";
        std::vector<std::string> words { convertProgram };
        words.insert(words.end(), arguments.begin(), arguments.end());
        words.push_back(out);
        // The pointers lead into the strings in words, so words must not change from here until
        // the child has started.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        // The argument list must end with a null pointer.
        argv.push_back(nullptr);
        pid_t child = 0;
        int status = -1;
        // No shell is involved, so arguments such as xc:#00ff00 need no quoting, and PATH is not
        // searched, so the program needs its path. The order of the tests matters: waitpid runs
        // only after a successful spawn, and the exit code is read only after a normal exit.
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0
            || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "convert failed";
            return {};
        }
        std::ifstream in(out, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
    testsupport::ScratchFolder folder;
};

TEST_F(ImageMagickGif, ThreeFramesAfterThreeExtensions)
{
    // The delay is given before the images, so it applies to all three.
    auto bytes = convert({ "-delay", "10", "-size", "8x8", "xc:red", "xc:lime", "xc:blue" });
    GifPicture picture;
    ASSERT_TRUE(load(picture, bytes));
    EXPECT_EQ(picture.frameCount(), 3);
    EXPECT_EQ(picture.currentFrame(), 2);
    const uint32_t colors[] = { 0xFF0000, 0x00FF00, 0x0000FF };
    for (size_t i = 0; i < 3; ++i) {
        const GifFrame* f = picture.frame(i);
        ASSERT_TRUE(f && f->complete());
        EXPECT_EQ(f->delay, 10);
        EXPECT_EQ(tableColor(*f, pixelIndex(*f, 3, 3)), colors[i]);
    }
}

TEST_F(ImageMagickGif, InterlacedMatchesPlain)
{
    const std::vector<std::string> picture16 { "-size", "16x16", "gradient:red-blue", "-colors", "16", "+dither" };
    // Both start from the same picture and differ only in the interlace option.
    auto plainArguments = picture16, interlacedArguments = picture16;
    plainArguments.insert(plainArguments.end(), { "-interlace", "none" });
    interlacedArguments.insert(interlacedArguments.end(), { "-interlace", "GIF" });
    GifPicture plain, interlaced;
    ASSERT_TRUE(load(plain, convert(plainArguments)));
    ASSERT_TRUE(load(interlaced, convert(interlacedArguments)));
    ASSERT_TRUE(plain.frame(0) && interlaced.frame(0));
    EXPECT_FALSE(plain.frame(0)->interlaced);
    EXPECT_TRUE(interlaced.frame(0)->interlaced);
    std::vector<uint32_t> rows = shownColors(*plain.frame(0));
    // Colours are compared, not indices: stored rows come in another order, so colours may be
    // numbered differently.
    EXPECT_EQ(shownColors(*interlaced.frame(0)), rows);
    EXPECT_NE(rows.front(), rows.back()); // a gradient, so misplaced rows would show
}

TEST_F(ImageMagickGif, DepthFollowsTheColourCount)
{
    // Exactly n colours: n squares of 2x2 side by side, column pair i in colour i.
    auto colour = [](int i) { return uint32_t(i * 8) << 16 | uint32_t(255 - i * 8) << 8 | uint32_t(i * 3); };
    struct Case {
        int colors;
        uint16_t bits;
    };
    for (Case c : { Case { 2, 1 }, { 16, 4 }, { 32, 8 } }) {
        SCOPED_TRACE(c.colors);
        std::vector<std::string> arguments { "-size", "2x2" };
        for (int i = 0; i < c.colors; ++i) {
            char name[16];
            // Four characters, six hex digits and the closing zero take 11 of the 16 bytes.
            std::snprintf(name, sizeof name, "xc:#%06x", colour(i));
            arguments.push_back(name);
        }
        // Joins the squares from left to right into one image; without it each square would be a
        // frame of its own.
        arguments.push_back("+append");
        GifPicture picture;
        ASSERT_TRUE(load(picture, convert(arguments)));
        const GifFrame* f = picture.frame(0);
        ASSERT_TRUE(f && f->complete());
        EXPECT_EQ(f->bitsPerPixel, c.bits);
        EXPECT_EQ(f->colorsUsed, c.colors);
        // Samples the right column and lower row of square i: for i = 3 that is pixel (7, 1).
        for (int i = 0; i < c.colors; ++i)
            EXPECT_EQ(tableColor(*f, pixelIndex(*f, 2 * i + 1, 1)), colour(i));
    }
}

} // namespace
