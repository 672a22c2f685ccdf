// BMP files of every depth the overlays may use, into a bottom-up 24-bit DIB.
#include "PacketsTestSupport.h"

#include "common/base/Utf8.h"
#include "common/dbase/ImageDecoding.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstring>

namespace {

void putU16(Bytes& out, size_t at, uint32_t value)
{
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void putU32(Bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

// A BMP with a 40-byte info header (or a 12-byte core header), the given
// extra bytes (masks, palette) and rows as given, in file order.
Bytes makeBmp(int32_t width, int32_t height, int bits, uint32_t compression, const Bytes& extra,
    const std::vector<Bytes>& rows, bool core = false, uint32_t coloursUsed = 0)
{
    const size_t infoBytes = core ? 12 : 40;
    Bytes out(14 + infoBytes);
    out[0] = 'B';
    out[1] = 'M';
    putU32(out, 10, uint32_t(14 + infoBytes + extra.size()));
    putU32(out, 14, uint32_t(infoBytes));
    if (core) {
        putU16(out, 18, uint32_t(width));
        putU16(out, 20, uint32_t(height));
        putU16(out, 22, 1);
        putU16(out, 24, uint32_t(bits));
    } else {
        putU32(out, 18, uint32_t(width));
        putU32(out, 22, uint32_t(height));
        putU16(out, 26, 1);
        putU16(out, 28, uint32_t(bits));
        putU32(out, 30, compression);
        putU32(out, 46, coloursUsed);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    for (const Bytes& row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        out.resize((out.size() - 14 - infoBytes - extra.size() + 3) / 4 * 4 + 14 + infoBytes + extra.size());
    }
    putU32(out, 2, uint32_t(out.size()));
    return out;
}

struct BmpCase {
    const char* name;
    Bytes file;
    int width, height;
    std::vector<Bytes> expected; // blue-green-red rows, bottom row first
};

void PrintTo(const BmpCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<BmpCase> bmpCases()
{
    std::vector<BmpCase> cases;
    // 24 bits, 3 x 2: rows padded from 9 to 12 bytes.
    const Bytes bottom = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    const Bytes top = { 11, 12, 13, 14, 15, 16, 17, 18, 19 };
    cases.push_back({ "Rgb24", makeBmp(3, 2, 24, 0, {}, { bottom, top }), 3, 2, { bottom, top } });
    cases.push_back({ "Rgb24TopDown", makeBmp(3, -2, 24, 0, {}, { top, bottom }), 3, 2, { bottom, top } });
    cases.push_back({ "Core24", makeBmp(3, 2, 24, 0, {}, { bottom, top }, true), 3, 2, { bottom, top } });

    // 8 bits with a 3-entry palette; index 7 lies past it and reads black.
    const Bytes palette = { 10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0 };
    cases.push_back({ "Palette8", makeBmp(4, 1, 8, 0, palette, { { 0, 1, 2, 7 } }, false, 3), 4, 1,
        { { 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0 } } });
    // 4 bits and 1 bit: high nibble / bit first.
    cases.push_back({ "Palette4", makeBmp(3, 1, 4, 0, palette, { { 0x21, 0x00 } }, false, 3), 3, 1,
        { { 70, 80, 90, 40, 50, 60, 10, 20, 30 } } });
    cases.push_back(
        { "Palette1", makeBmp(9, 1, 1, 0, Bytes(palette.begin(), palette.begin() + 8), { { 0xA5, 0x80 } }), 9, 1,
            { { 40, 50, 60, 10, 20, 30, 40, 50, 60, 10, 20, 30, 10, 20, 30, 40, 50, 60, 10, 20, 30, 40, 50, 60, 40, 50,
                60 } } });
    // Core header palettes have 3-byte entries.
    cases.push_back({ "CorePalette1", makeBmp(2, 1, 1, 0, { 1, 2, 3, 4, 5, 6 }, { { 0x40 } }, true), 2, 1,
        { { 1, 2, 3, 4, 5, 6 } } });

    // 16 bits 5-5-5: white, pure red, pure blue.
    cases.push_back({ "Rgb555", makeBmp(3, 1, 16, 0, {}, { { 0xFF, 0x7F, 0x00, 0x7C, 0x1F, 0x00 } }), 3, 1,
        { { 255, 255, 255, 0, 0, 255, 255, 0, 0 } } });
    // 16 bits 5-6-5 through bit fields after the header.
    Bytes masks565(12);
    putU32(masks565, 0, 0xF800);
    putU32(masks565, 4, 0x07E0);
    putU32(masks565, 8, 0x001F);
    cases.push_back({ "BitFields565", makeBmp(2, 1, 16, 3, masks565, { { 0xE0, 0x07, 0x00, 0xF8 } }), 2, 1,
        { { 0, 255, 0, 0, 0, 255 } } });
    // 32 bits: blue, green, red, unused.
    cases.push_back(
        { "Rgb32", makeBmp(2, 1, 32, 0, {}, { { 1, 2, 3, 99, 4, 5, 6, 99 } }), 2, 1, { { 1, 2, 3, 4, 5, 6 } } });

    // Run-length 8 bits: a run, end of row, an absolute run of 3 (padded), end.
    cases.push_back({ "RunLength8", makeBmp(4, 2, 8, 1, palette, { { 3, 1, 0, 0, 0, 3, 2, 0, 1, 0, 0, 1 } }, false, 3),
        4, 2, { { 40, 50, 60, 40, 50, 60, 40, 50, 60, 0, 0, 0 }, { 70, 80, 90, 10, 20, 30, 40, 50, 60, 0, 0, 0 } } });
    // Run-length 4 bits: a run of alternating nibbles, a move right and up,
    // an absolute run whose last pixel falls past the right edge.
    cases.push_back({ "RunLength4",
        makeBmp(5, 2, 4, 2, palette, { { 2, 0x12, 0, 2, 1, 1, 0, 3, 0x21, 0x00, 0, 1 } }, false, 3), 5, 2,
        { { 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
            { 0, 0, 0, 0, 0, 0, 0, 0, 0, 70, 80, 90, 40, 50, 60 } } });
    // A run far past the right edge, a move past the top and no end code:
    // what lies inside the picture is kept.
    cases.push_back(
        { "RunLengthOutOfBounds", makeBmp(2, 1, 8, 1, palette, { { 255, 1, 0, 2, 255, 255, 9, 9 } }, false, 3), 2, 1,
            { { 40, 50, 60, 40, 50, 60 } } });
    return cases;
}

class BmpTable : public testing::TestWithParam<BmpCase> { };

TEST_P(BmpTable, DecodesToABottomUpDib)
{
    const BmpCase& c = GetParam();
    uint8_t* pixels = nullptr;
    int width = 0, height = 0, layout = -1;
    ASSERT_EQ(decodeBmpImage(c.file.data(), c.file.size(), &pixels, &width, &height, &layout), kStatusSuccess);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(layout, kImageLayoutRgb);
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    for (int row = 0; row < height; ++row)
        EXPECT_EQ(0, std::memcmp(pixels + row * stride, c.expected[row].data(), c.expected[row].size())) << row;
    std::free(pixels);
}

INSTANTIATE_TEST_SUITE_P(Packets, BmpTable, testing::ValuesIn(bmpCases()),
    [](const testing::TestParamInfo<BmpCase>& info) { return std::string(info.param.name); });

struct BadBmpCase {
    const char* name;
    Bytes file;
};

void PrintTo(const BadBmpCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<BadBmpCase> badBmpCases()
{
    const Bytes good = makeBmp(3, 2, 24, 0, {}, { Bytes(9, 1), Bytes(9, 2) });
    Bytes huge = good;
    putU32(huge, 18, 0x7FFFFFFF);
    putU32(huge, 22, 0x7FFFFFFF);
    Bytes negativeWidth = good;
    putU32(negativeWidth, 18, uint32_t(-3));
    Bytes lowestHeight = good;
    putU32(lowestHeight, 22, 0x80000000);
    Bytes pixelsPastEnd = good;
    putU32(pixelsPastEnd, 10, 0xFFFFFFF0);
    Bytes headerPastEnd = good;
    putU32(headerPastEnd, 14, 0x7FFFFFFF);
    Bytes rle = good; // run-length coding is for 4 and 8 bits only
    putU32(rle, 30, 1);
    Bytes rleTopDown = makeBmp(2, -1, 8, 1, Bytes(8), { { 2, 1, 0, 1 } });
    Bytes bits7 = good;
    putU16(bits7, 28, 7);
    Bytes planes = good;
    putU16(planes, 26, 2);
    return {
        { "Truncated", Bytes(good.begin(), good.end() - 1) },
        { "HugeSides", huge },
        { "NegativeWidth", negativeWidth },
        { "LowestHeight", lowestHeight },
        { "PixelsPastEnd", pixelsPastEnd },
        { "HeaderPastEnd", headerPastEnd },
        { "RunLength24", rle },
        { "RunLengthTopDown", rleTopDown },
        { "SevenBits", bits7 },
        { "TwoPlanes", planes },
        { "NotBmp", Bytes { 'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0, 0, 0, 0, 0, 0, 0 } },
        { "Empty", Bytes {} },
    };
}

class BadBmpTable : public testing::TestWithParam<BadBmpCase> { };

TEST_P(BadBmpTable, Fails)
{
    const BadBmpCase& c = GetParam();
    uint8_t* pixels = nullptr;
    int width = -7, height = -7, layout = -7;
    EXPECT_EQ(decodeBmpImage(c.file.data(), c.file.size(), &pixels, &width, &height, &layout), kErrIoFailed);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(width, -7);
}

INSTANTIATE_TEST_SUITE_P(Packets, BadBmpTable, testing::ValuesIn(badBmpCases()),
    [](const testing::TestParamInfo<BadBmpCase>& info) { return std::string(info.param.name); });

TEST(BmpFile, ReadsAFileByItsWideName)
{
    const Bytes file = makeBmp(1, 1, 24, 0, {}, { { 7, 8, 9 } });
    const std::string path = testing::TempDir() + "packets_überlagerung.bmp";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    uint8_t* pixels = nullptr;
    int width = 0, height = 0, layout = -1;
    ASSERT_EQ(decodeBmpFile(fromUtf8(path).c_str(), &pixels, &width, &height, &layout), kStatusSuccess);
    EXPECT_EQ(pixels[0], 7);
    EXPECT_EQ(pixels[2], 9);
    std::free(pixels);
    std::remove(path.c_str());

    EXPECT_EQ(decodeBmpFile(fromUtf8(path).c_str(), &pixels, &width, &height, &layout), kErrIoFailed);
    EXPECT_EQ(decodeBmpFile(nullptr, &pixels, &width, &height, &layout), kErrIoFailed);
}

} // namespace
