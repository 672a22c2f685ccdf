// The halo grown from the body: exact values around single pixels and
// straight edges with fractional coverage, the cell's edges, and rendered
// characters against the region FreeType's own stroker gives for the same
// outline with the 7-pixel round pen (the stroke joined with the fill).
#include "platform/font/Halo.h"
#include "platform/font/GlyphFont.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using font::kCellHeight;
using font::kCellWidth;

const bool kHaloTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

struct Planes {
    std::vector<uint8_t> body = std::vector<uint8_t>(size_t(kCellWidth) * kCellHeight, 0);
    std::vector<uint8_t> halo = std::vector<uint8_t>(size_t(kCellWidth) * kCellHeight, 0x5A);
    uint8_t& ink(int column, int row) { return body[size_t(row) * kCellWidth + size_t(column)]; }
    int at(int column, int row) const { return halo[size_t(row) * kCellWidth + size_t(column)]; }
};

// What a fully inked pixel gives a pixel dx, dy away: 1 + growth - distance, clamped.
int expectedAround(int dx, int dy)
{
    const double value = 1 + font::kHaloGrowth - std::hypot(dx, dy);
    return int(std::lround(255 * std::clamp(value, 0.0, 1.0)));
}

TEST(Halo, AnInkedPixelGrowsIntoAnAntiAliasedDisc)
{
    Planes planes;
    const int column = 20, row = 30;
    planes.ink(column, row) = 255;
    font::growHalo(planes.body.data(), planes.halo.data(), 48);
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
            SCOPED_TRACE(testing::Message() << dx << "," << dy);
            EXPECT_NEAR(planes.at(column + dx, row + dy), expectedAround(dx, dy), 1);
        }
    // Faint ink still counts as ink where it is, and less further out.
    Planes faint;
    faint.ink(column, row) = 40;
    font::growHalo(faint.body.data(), faint.halo.data(), 48);
    EXPECT_EQ(faint.at(column, row), 255);
    EXPECT_EQ(faint.at(column + 3, row), 40);
    EXPECT_EQ(faint.at(column + 4, row), 0);
}

// A straight vertical edge whose last column is partly covered: the halo's
// edge lies kHaloGrowth further out, with the same fraction.
TEST(Halo, AStraightEdgeMovesOutByTheGrowthKeepingItsFraction)
{
    for (const int coverage : { 1, 64, 128, 191, 255 }) {
        SCOPED_TRACE(coverage);
        Planes planes;
        for (int row = 10; row < 40; ++row) {
            for (int column = 0; column < 20; ++column)
                planes.ink(column, row) = 255;
            planes.ink(20, row) = uint8_t(coverage);
        }
        font::growHalo(planes.body.data(), planes.halo.data(), 64);
        double reach = 0; // halo columns right of the inked ones
        for (int column = 21; column < 64; ++column)
            reach += planes.at(column, 25) / 255.0;
        EXPECT_NEAR(reach, font::kHaloGrowth - 1 + coverage / 255.0, 0.01);
        // Above and below the edge's ends the halo rounds off within the growth.
        EXPECT_EQ(planes.at(10, 10 - 4), 0);
        EXPECT_EQ(planes.at(10, 10 - 3), 255);
        EXPECT_EQ(planes.at(10, 39 + 3), 255);
        EXPECT_EQ(planes.at(10, 39 + 4), 0);
    }
}

TEST(Halo, StaysInsideTheCellAndItsWidth)
{
    struct Case {
        int width;
        int column, row; // one inked pixel
    };
    const Case cases[] = {
        { 8, 7, 0 }, { 8, 0, kCellHeight - 1 }, { 24, 23, 30 }, { 40, 39, kCellHeight - 1 },
        { kCellWidth, kCellWidth - 1, kCellHeight - 1 }, { kCellWidth, 0, 0 }, { 16, -1, -1 }, // no ink at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.column << "," << c.row);
        Planes planes;
        if (c.column >= 0)
            planes.ink(c.column, c.row) = 255;
        font::growHalo(planes.body.data(), planes.halo.data(), c.width);
        for (int row = 0; row < kCellHeight; ++row)
            for (int column = 0; column < kCellWidth; ++column) {
                const int got = planes.at(column, row);
                if (column >= c.width)
                    ASSERT_EQ(got, 0x5A) << column << "," << row; // left alone
                else if (c.column < 0)
                    ASSERT_EQ(got, 0) << column << "," << row;
                else
                    ASSERT_NEAR(got, expectedAround(column - c.column, row - c.row), 1) << column << "," << row;
            }
    }
}

// The stroker's halo of a character as the font lays it out: the same face,
// size, load flags and placement, stroked with a round 3.5-pixel pen and
// joined with the fill.
std::vector<uint8_t> strokedHalo(const std::string& file, char32_t character, int width)
{
    std::vector<uint8_t> halo(size_t(kCellWidth) * kCellHeight, 0);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, file.c_str(), 0, &face))
        return {};
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double units = os2->usWinAscent + os2->usWinDescent;
    const double scale = font::kCellPixels / units;
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(face->units_per_EM * scale * 64)), 72, 72);
    FT_Load_Char(face, character, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
    FT_GlyphSlot slot = face->glyph;
    const int left = slot->metrics.width > 0 ? int(std::floor(slot->metrics.horiBearingX / 64.0)) : 0;
    const double half = font::kPenWidth / 2.0;
    const double penX = 1 - left + half, baseline = kCellHeight - half - os2->usWinAscent * scale;
    FT_Outline_Translate(&slot->outline, FT_Pos(std::lround(penX * 64)), FT_Pos(std::lround(baseline * 64)));
    auto rasterise = [&](FT_Outline* outline, uint8_t* plane) {
        FT_Bitmap bitmap;
        FT_Bitmap_Init(&bitmap);
        bitmap.rows = kCellHeight;
        bitmap.width = unsigned(width);
        bitmap.pitch = -kCellWidth;
        bitmap.buffer = plane;
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        FT_Outline_Get_Bitmap(library, outline, &bitmap);
    };
    FT_Stroker stroker = nullptr;
    FT_Stroker_New(library, &stroker);
    FT_Stroker_Set(stroker, font::kPenWidth * 64 / 2, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    FT_Glyph glyph = nullptr;
    FT_Get_Glyph(slot, &glyph);
    FT_Glyph_Stroke(&glyph, stroker, 1);
    rasterise(&reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, halo.data());
    std::vector<uint8_t> fill(halo.size(), 0);
    rasterise(&slot->outline, fill.data());
    for (size_t i = 0; i < halo.size(); ++i)
        halo[i] = std::max(halo[i], fill[i]);
    FT_Done_Glyph(glyph);
    FT_Stroker_Done(stroker);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return halo;
}

TEST(Halo, RenderedCharactersMatchTheStrokedOutline)
{
    auto glyphs = font::openGlyphFont("DejaVu Sans", 0, 0, "jp");
    ASSERT_NE(glyphs, nullptr);
    auto cell = std::make_unique<font::GlyphCell>();
    for (const char32_t character : { U'g', U'W', U'@', U'O', U'i', U'%', U'\u3042', U'\u6f22', U'\u00e9' }) {
        SCOPED_TRACE(uint32_t(character));
        ASSERT_EQ(glyphs->render(character, *cell), 0);
        const std::string file = glyphs->faceFile(character);
        ASSERT_FALSE(file.empty());
        const std::vector<uint8_t> stroked = strokedHalo(file, character, cell->width);
        ASSERT_FALSE(stroked.empty());
        double area = 0, strokedArea = 0, difference = 0;
        int far = 0, pixels = 0;
        for (int row = 0; row < kCellHeight; ++row)
            for (int column = 0; column < cell->width; ++column) {
                const size_t at = size_t(row) * kCellWidth + size_t(column);
                const int got = cell->coverage[at], want = stroked[at];
                if (!got && !want)
                    continue;
                ++pixels;
                area += got;
                strokedArea += want;
                difference += std::abs(got - want);
                far += std::abs(got - want) > 128;
            }
        // The same area within 1.5%, few pixels off by more than half, and a
        // small mean difference (here 1-2): a halo half a pixel too wide or
        // too narrow is 8% off with a mean of 12 or more.
        EXPECT_NEAR(area / strokedArea, 1.0, 0.015);
        EXPECT_LT(far, pixels / 100 + 1);
        EXPECT_LT(difference / pixels, 5.0);
    }
}

} // namespace
