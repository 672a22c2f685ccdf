// PNG layouts as libpng writes them, decoded back; broken and hostile files
// fail with nothing left allocated.
#include "PacketsTestSupport.h"

#include "common/dbase/ImageDecoding.h"

#include <gtest/gtest.h>

#include <ostream>

#include <png.h>
#include <zlib.h>

#include <cstring>

namespace {

// Small PNG files are encoded in memory, decoded with decodePngImage, and the pixels, size and
// layout compared with bytes worked out by hand. Two tables drive this: pngCases holds files that
// must decode, badPngCases files that must fail with a given status, and each case's name becomes
// the test's name. A fresh HostileAllocator per decode counts the blocks still held, so a leak or
// a foreign release is pinned to one call. Two single tests cover allocation failure part way
// through and decoding with no allocator.
struct PngCase {
    const char* name;
    PngShape shape;
    int layout;
    Bytes expected; // top-down rows, unpadded
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of PngCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const PngCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<PngCase> pngCases()
{
    std::vector<PngCase> cases;
    // Five RGB pixels make a 15-byte row, so a decoder that padded rows to a multiple of four
    // would shift the second row and fail.
    const Bytes rgb = pattern(5, 3, 3, 1);
    cases.push_back({ "Rgb", { 5, 3, PNG_COLOR_TYPE_RGB, 8, false, rgb, {}, {} }, kImageLayoutRgb, rgb });
    const Bytes rgba = pattern(4, 4, 4, 2);
    cases.push_back({ "Rgba", { 4, 4, PNG_COLOR_TYPE_RGBA, 8, false, rgba, {}, {} }, kImageLayoutRgba, rgba });
    const Bytes greyAlpha = pattern(3, 2, 2, 3);
    cases.push_back({ "GreyAlpha", { 3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, greyAlpha, {}, {} },
        kImageLayoutGreyAlpha, greyAlpha });

    // 16-bit grey: one byte a pixel, the high byte of each sample.
    Bytes grey16;
    Bytes grey16Expected;
    for (int i = 0; i < 6; ++i) {
        // PNG stores 16-bit samples with the high byte first. For i = 1 the sample is 41, 0x81 and
        // the expected pixel is 41; taking the low byte would give 129, and adding half a step
        // before the cut would give 42.
        grey16.push_back(uint8_t(40 * i + 1));
        grey16.push_back(uint8_t(0x80 + i));
        grey16Expected.push_back(uint8_t(40 * i + 1));
    }
    cases.push_back(
        { "Grey16", { 3, 2, PNG_COLOR_TYPE_GRAY, 16, false, grey16, {}, {} }, kImageLayoutGrey, grey16Expected });

    // Paletted with transparency: expanded to RGBA.
    const Bytes palette = { 10, 20, 30, 40, 50, 60, 70, 80, 90 };
    const Bytes alpha = { 0, 128 }; // the third entry stays opaque
    const Bytes indices = { 0, 1, 2, 2, 1, 0 };
    Bytes paletteExpected;
    for (uint8_t index : indices) {
        paletteExpected.insert(paletteExpected.end(), palette.begin() + index * 3, palette.begin() + index * 3 + 3);
        // Index 1 becomes 40, 50, 60, 128, while index 2 has no entry in alpha and becomes 70, 80,
        // 90, 255.
        paletteExpected.push_back(index < alpha.size() ? alpha[index] : 255);
    }
    cases.push_back({ "PaletteWithTransparency", { 3, 2, PNG_COLOR_TYPE_PALETTE, 8, false, indices, palette, alpha },
        kImageLayoutRgba, paletteExpected });
    // Paletted without transparency: RGB.
    Bytes paletteRgb;
    for (uint8_t index : indices)
        paletteRgb.insert(paletteRgb.end(), palette.begin() + index * 3, palette.begin() + index * 3 + 3);
    cases.push_back(
        { "Palette", { 3, 2, PNG_COLOR_TYPE_PALETTE, 8, false, indices, palette, {} }, kImageLayoutRgb, paletteRgb });

    // 1-bit grey: expanded to 0 and 255.
    cases.push_back({ "Grey1", { 10, 1, PNG_COLOR_TYPE_GRAY, 1, false, { 0xA5, 0xC0 }, {}, {} }, kImageLayoutGrey,
        { 255, 0, 255, 0, 0, 255, 0, 255, 255, 255 } });

    // Adam7 interlacing decodes to the same pixels.
    const Bytes interlaced = pattern(13, 11, 3, 4);
    // At 13 x 11 each of the seven Adam7 passes holds at least one pixel, so none is skipped as
    // empty.
    cases.push_back(
        { "Interlaced", { 13, 11, PNG_COLOR_TYPE_RGB, 8, true, interlaced, {}, {} }, kImageLayoutRgb, interlaced });
    return cases;
}

class PngTable : public testing::TestWithParam<PngCase> { };

TEST_P(PngTable, DecodesTopDownAndBottomUp)
{
    const PngCase& c = GetParam();
    const Bytes file = encodePng(c.shape);
    // Expected rows are unpadded, so this is the exact row length: 45 bytes over 3 rows gives 15
    // for the Rgb case.
    const size_t stride = c.expected.size() / c.shape.height;
    for (const bool bottomUp : { false, true }) {
        HostileAllocator allocator;
        uint8_t* pixels = nullptr;
        int width = 0, height = 0, layout = -1;
        // This has to be an ASSERT, because the checks below read through pixels.
        ASSERT_EQ(decodePngImage(file.data(), file.size(), &allocator, &pixels, &width, &height, &layout, bottomUp),
            kStatusSuccess);
        EXPECT_EQ(width, int(c.shape.width));
        EXPECT_EQ(height, int(c.shape.height));
        EXPECT_EQ(layout, c.layout);
        for (uint32_t row = 0; row < c.shape.height; ++row) {
            // With 3 rows, bottom-up puts image row 0 at stored row 2, which is byte 30 for a
            // 15-byte stride.
            const uint32_t stored = bottomUp ? c.shape.height - 1 - row : row;
            EXPECT_EQ(0, std::memcmp(pixels + stored * stride, c.expected.data() + row * stride, stride))
                << "image row " << row << (bottomUp ? " bottom-up" : " top-down");
        }
        // The pixels are the only block left, and they came from the allocator.
        EXPECT_EQ(allocator.outstanding(), 1u);
        // The buffer goes back to the allocator it came from; another one would leave the count at
        // 1.
        releaseDecodedBuffer(pixels, &allocator);
        EXPECT_EQ(allocator.outstanding(), 0u);
        EXPECT_FALSE(allocator.foreignRelease());
    }
}

// The names must be unique and made of letters, digits or underscores, since GoogleTest builds
// test names from them.
INSTANTIATE_TEST_SUITE_P(Packets, PngTable, testing::ValuesIn(pngCases()),
    [](const testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// Rewrites the IHDR size fields and its CRC, so only the announced size lies.
Bytes withAnnouncedSize(Bytes file, uint32_t width, uint32_t height)
{
    constexpr size_t kIhdrData = 8 + 8; // signature, chunk length and type
    for (int i = 0; i < 4; ++i) {
        // PNG integers are big-endian: 70000 is written as 0x00, 0x01, 0x11, 0x70.
        file[kIhdrData + i] = uint8_t(width >> (24 - 8 * i));
        file[kIhdrData + 4 + i] = uint8_t(height >> (24 - 8 * i));
    }
    // The CRC covers the chunk type and the 13 data bytes, from byte 12 on, but not the length.
    // Left stale, it would make the file fail on its checksum before the size was judged.
    const uint32_t crc = uint32_t(crc32(0, file.data() + 12, 4 + 13));
    for (int i = 0; i < 4; ++i)
        file[kIhdrData + 13 + i] = uint8_t(crc >> (24 - 8 * i));
    return file;
}

struct BadPngCase {
    const char* name;
    Bytes data;
    Status status;
};

void PrintTo(const BadPngCase& c, std::ostream* out)
{
    *out << c.name;
}

// Inputs without a complete PNG signature expect kErrInvalidArgument; those that get past it
// expect kErrIoFailed.
std::vector<BadPngCase> badPngCases()
{
    const Bytes good = encodePng({ 16, 16, PNG_COLOR_TYPE_RGB, 8, false, pattern(16, 16, 3, 5), {}, {} });
    Bytes badCrc = good;
    // IHDR data ends at byte 28 and its CRC takes bytes 29 to 32, so this damages the stored CRC
    // and leaves the sizes intact.
    badCrc[30] ^= 1; // inside IHDR
    Bytes corruptData = good;
    // The chunk after IHDR has its length and type in bytes 33 to 40, so starting at 45 keeps that
    // header readable.
    for (size_t i = 45; i < 60; ++i)
        corruptData[i] = 0xFF;
    // IEND takes 12 bytes, so the 40 cut from Truncated also remove 28 bytes ahead of it.
    return {
        { "FourBytes", Bytes(good.begin(), good.begin() + 4), kErrInvalidArgument },
        { "NotPng", Bytes { 'G', 'I', 'F', '8', '9', 'a', 0, 0 }, kErrInvalidArgument },
        { "SignatureOnly", Bytes(good.begin(), good.begin() + 8), kErrIoFailed },
        { "Truncated", Bytes(good.begin(), good.end() - 40), kErrIoFailed },
        { "BadHeaderCrc", badCrc, kErrIoFailed },
        { "CorruptImageData", corruptData, kErrIoFailed },
        // 65535 x 65535 RGB: 12 GiB announced in a few hundred bytes.
        { "HugeAnnounced", withAnnouncedSize(good, 65535, 65535), kErrIoFailed },
        { "OverLibpngLimit", withAnnouncedSize(good, 70000, 1), kErrIoFailed },
        { "ZeroWidth", withAnnouncedSize(good, 0, 16), kErrIoFailed },
    };
}

class BadPngTable : public testing::TestWithParam<BadPngCase> { };

TEST_P(BadPngTable, FailsWithNothingAllocated)
{
    const BadPngCase& c = GetParam();
    HostileAllocator allocator;
    uint8_t* pixels = nullptr;
    // No decode reports -7, so the check below proves that a failure leaves the caller's width
    // untouched.
    int width = -7, height = -7, layout = -7;
    EXPECT_EQ(
        decodePngImage(c.data.data(), c.data.size(), &allocator, &pixels, &width, &height, &layout, false), c.status);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(allocator.outstanding(), 0u);
    EXPECT_FALSE(allocator.foreignRelease());
    // 1 MiB is far above the 768 bytes of the real 16 x 16 image and far below the 12 GiB
    // announced.
    EXPECT_LE(allocator.largestRequest(), size_t(1) << 20) << "a lying header must not cost its announced size";
}

INSTANTIATE_TEST_SUITE_P(Packets, BadPngTable, testing::ValuesIn(badPngCases()),
    [](const testing::TestParamInfo<BadPngCase>& info) { return std::string(info.param.name); });

TEST(PngDecode, EveryAllocationFailureIsCleanedUp)
{
    // All 63 pixels use palette entry 1, which has a colour but no alpha of its own, so the decode
    // has to expand to RGBA.
    const Bytes file = encodePng({ 9, 7, PNG_COLOR_TYPE_PALETTE, 8, false, Bytes(63, 1), { 1, 2, 3, 4, 5, 6 }, { 9 } });
    // Fail the first, second, ... request until the decode no longer needs to.
    for (size_t failAt = 1;; ++failAt) {
        HostileAllocator allocator;
        allocator.failAfter = failAt;
        uint8_t* pixels = nullptr;
        int width = 0, height = 0, layout = 0;
        const Status status
            = decodePngImage(file.data(), file.size(), &allocator, &pixels, &width, &height, &layout, true);
        if (status == kStatusSuccess) {
            // Success in the first round would mean that no failure path had run at all.
            EXPECT_GT(failAt, 1u);
            releaseDecodedBuffer(pixels, &allocator);
            EXPECT_EQ(allocator.outstanding(), 0u);
            break;
        }
        // Either status will do, as the test does not fix which step the refused request belongs
        // to.
        EXPECT_TRUE(status == kErrNoMemory || status == kErrIoFailed) << std::hex << status;
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(allocator.outstanding(), 0u) << "after failing request " << failAt;
        EXPECT_FALSE(allocator.foreignRelease());
        // Stops the loop if the decode never succeeds.
        ASSERT_LT(failAt, 1000u);
    }
}

TEST(PngDecode, UsesTheCHeapWithoutAnAllocator)
{
    const Bytes file = encodePng({ 2, 2, PNG_COLOR_TYPE_GRAY, 8, false, { 1, 2, 3, 4 }, {}, {} });
    uint8_t* pixels = nullptr;
    int width = 0, height = 0, layout = 0;
    ASSERT_EQ(
        decodePngImage(file.data(), file.size(), nullptr, &pixels, &width, &height, &layout, true), kStatusSuccess);
    // The rows are 1, 2 and 3, 4; bottom-up they are stored as 3, 4, 1, 2.
    EXPECT_EQ(pixels[0], 3);
    EXPECT_EQ(pixels[3], 2);
    releaseDecodedBuffer(pixels, nullptr);
}

} // namespace
