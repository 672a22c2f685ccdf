// The 2:1 cubic downsampling of glyph cells: the filter's weights, what a
// texel reads, and that nothing past the cell's width is read.
#include "common/dbase/GlyphFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Body and coverage start at zero, so a paint function sets just the pixels its case is about.
std::unique_ptr<font::GlyphCell> blankCell(int width)
{
    auto cell = std::make_unique<font::GlyphCell>();
    cell->width = width;
    std::memset(cell->body, 0, sizeof cell->body);
    std::memset(cell->coverage, 0, sizeof cell->coverage);
    return cell;
}

TEST(GlyphFilter, WeightsAreTheThirdsCubicAndSumToOne)
{
    // At 2:1 an output texel's centre lies midway between two input pixels, so the four pixels it
    // reads are 1.5, 0.5, 0.5 and 1.5 away. Their weights add up to 2 * (0.534722 - 0.034722) = 1.
    EXPECT_NEAR(glyphFilterKernel(0.5), 0.534722, 1e-6);
    EXPECT_NEAR(glyphFilterKernel(1.5), -0.034722, 1e-6);
    EXPECT_NEAR(glyphFilterKernel(0), 8.0 / 9.0, 1e-9);
    EXPECT_EQ(glyphFilterKernel(2.0), 0.0);
    const auto w = makeGlyphFilter();
    EXPECT_FLOAT_EQ(w[0], w[3]);
    EXPECT_FLOAT_EQ(w[1], w[2]);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-6);
}

TEST(GlyphFilter, ImageWidthsFollowTheCell)
{
    // Half the cell's width, held between 0 and 128: a cell of 1000 still gives 128, and a
    // negative width gives no image.
    const std::pair<int, int> widths[]
        = { { 8, 4 }, { 16, 8 }, { 24, 12 }, { 256, 128 }, { 1000, 128 }, { 0, 0 }, { -8, 0 } };
    for (auto [cell, image] : widths)
        EXPECT_EQ(glyphImageWidth(cell), image) << cell;
}

TEST(GlyphFilter, DownsamplesSyntheticCells)
{
    const auto w = makeGlyphFilter();
    struct Case {
        const char* name;
        int width;
        void (*paint)(font::GlyphCell&);
        int row, column; // the output texel looked at
        int luminance, alpha;
    };
    const Case cases[] = {
        { "empty", 64, [](font::GlyphCell&) {}, 10, 10, 0, 0 },
        { "solid inside", 64,
            [](font::GlyphCell& c) {
                std::memset(c.body, 255, sizeof c.body);
                std::memset(c.coverage, 255, sizeof c.coverage);
            },
            10, 10, 255, 255 },
        // The bottom row reads rows -1 .. 2: the missing row counts as 0,
        // so an all-white cell loses k(1.5) there (and gains, as it is negative).
        { "solid at the bottom edge", 64,
            [](font::GlyphCell& c) {
                // With row -1 missing the vertical weights add up to 1 + 0.034722, so white comes
                // to about 264 and has to be clamped to 255 instead of wrapping in a byte.
                std::memset(c.body, 255, sizeof c.body);
                std::memset(c.coverage, 255, sizeof c.coverage);
            },
            0, 10, 255, 255 },
        { "one pixel under the centre", 64,
            [](font::GlyphCell& c) {
                // Output texel 10 reads input 19 to 22 in both directions, so pixel 20 is half a
                // pixel from its centre each way: 0.534722 * 0.534722 * 255 is about 73.
                c.body[20 * font::kCellWidth + 20] = 255;
                c.coverage[20 * font::kCellWidth + 20] = 255;
            },
            10, 10, 73, 73 },
        { "halo only", 64, [](font::GlyphCell& c) { std::memset(c.coverage, 255, sizeof c.coverage); }, 10, 10, 0,
            255 },
        { "pixels past the width are not read", 16,
            [](font::GlyphCell& c) {
                // Output column 7 is the last of the 8 and reads input columns 13 to 16. Column 16
                // lies past the width and has to count as 0 even though the buffer holds 255
                // there.
                for (int row = 0; row < font::kCellHeight; ++row)
                    for (int column = 16; column < font::kCellWidth; ++column)
                        c.body[row * font::kCellWidth + column] = c.coverage[row * font::kCellWidth + column] = 255;
            },
            10, 7, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = blankCell(c.width);
        c.paint(*cell);
        const int width = glyphImageWidth(c.width);
        // Filled with a value no case expects, so a texel that was not written cannot pass for a
        // black one.
        std::vector<uint8_t> out(size_t(width) * kGlyphImageHeight * 2, 0xee);
        downsampleGlyph(*cell, w, out.data());
        const uint8_t* texel = &out[(size_t(c.row) * width + c.column) * 2];
        // The first byte of a texel comes from the body and the second from the coverage, as the
        // halo case shows. The tolerance of 1 allows for rounding.
        EXPECT_NEAR(texel[0], c.luminance, 1);
        EXPECT_NEAR(texel[1], c.alpha, 1);
    }
}

TEST(GlyphFilter, CellWiderThanTheBufferIsClipped)
{
    // A cell width past the buffer (a very wide character) reads the
    // buffer's columns only; AddressSanitizer sees the rest.
    auto cell = std::make_unique<font::GlyphCell>();
    cell->width = 4000;
    std::memset(cell->body, 255, sizeof cell->body);
    std::memset(cell->coverage, 255, sizeof cell->coverage);
    std::vector<uint8_t> out(size_t(glyphImageWidth(cell->width)) * kGlyphImageHeight * 2);
    downsampleGlyph(*cell, makeGlyphFilter(), out.data());
    // The image is capped at 128 texels a row, so this is the luminance of row 10, column 64, in
    // the middle of the white area.
    EXPECT_EQ(out[(10 * 128 + 64) * 2], 255);
}

} // namespace
