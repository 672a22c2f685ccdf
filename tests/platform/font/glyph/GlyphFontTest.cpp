// The FreeType glyph font against the project's fontconfig file, which sees
// only the fonts the install script installs: the widths a character gets,
// the faces fontconfig names for weights, slants and missing characters, and
// what a rendered cell holds.
#include "platform/font/GlyphFont.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <memory>
#include <string>

namespace {

const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

std::string baseName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// The advance of a character in cell pixels, read from the face file with a
// FreeType library of the test's own.
double cellAdvance(const std::string& file, char32_t character)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    double advance = -1;
    if (!FT_Init_FreeType(&library) && !FT_New_Face(library, file.c_str(), 0, &face)) {
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        FT_Fixed units = 0;
        if (os2 && !FT_Get_Advance(face, FT_Get_Char_Index(face, character), FT_LOAD_NO_SCALE, &units))
            advance = double(units) * font::kCellPixels / (os2->usWinAscent + os2->usWinDescent);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return advance;
}

TEST(GlyphFont, WidthsAddUpToTheAdvanceWithAnEvenInkWidth)
{
    ASSERT_TRUE(kTestFonts);
    auto glyphs = font::openGlyphFont("DejaVu Sans", 0, 0);
    ASSERT_NE(glyphs, nullptr);
    for (char32_t character : { U'A', U'i', U'j', U'W', U'f', U' ', U'.', U'\u00e9', U'\u65e5', U'\u0416' }) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(character));
        font::GlyphWidths widths;
        ASSERT_EQ(glyphs->measure(character, widths), 0);
        EXPECT_EQ(widths.b % 2, 0);
        EXPECT_GE(widths.b, font::kPenWidth);
        const double advance = cellAdvance(glyphs->faceFile(character), character);
        ASSERT_GT(advance, 0);
        EXPECT_NEAR(widths.a + widths.b + widths.c, advance, 2.5);
    }
}

TEST(GlyphFont, SpaceHasWidthsAndAnEmptyCell)
{
    auto glyphs = font::openGlyphFont("", 0, 0);
    ASSERT_NE(glyphs, nullptr);
    font::GlyphWidths widths;
    ASSERT_EQ(glyphs->measure(U' ', widths), 0);
    EXPECT_EQ(widths.b, 8); // no ink: the pen alone, made even
    EXPECT_GT(widths.a + widths.b + widths.c, 8);
    auto cell = std::make_unique<font::GlyphCell>();
    ASSERT_EQ(glyphs->render(U' ', *cell), 0);
    EXPECT_EQ(cell->width, 16);
    for (size_t i = 0; i < sizeof cell->body; ++i)
        ASSERT_EQ(cell->body[i] | cell->coverage[i], 0) << i;
}

TEST(GlyphFont, FacesFollowWeightSlantAndFamily)
{
    struct Case {
        const char* face;
        uint32_t attributes;
        int weight;
        const char* file;
    };
    const Case cases[] = {
        { "DejaVu Sans", 0, 0, "DejaVuSans.ttf" },
        { "DejaVu Sans", 0, 4, "DejaVuSans.ttf" },
        { "DejaVu Sans", 0, 7, "DejaVuSans-Bold.ttf" },
        { "DejaVu Sans", font::kGlyphItalic, 0, "DejaVuSans-Oblique.ttf" },
        { "DejaVu Sans", font::kGlyphItalic, 7, "DejaVuSans-BoldOblique.ttf" },
        { "DejaVu Sans Mono", 0, 0, "DejaVuSansMono.ttf" },
        { "", 0, 0, "DejaVuSans.ttf" },
        { "Arial", 0, 0, "DejaVuSans.ttf" },
        // Settings text is a family name: pattern syntax in it means nothing.
        { "DejaVu Sans:weight=200", 0, 0, "DejaVuSans.ttf" },
        { "DejaVu Sans:bold", 0, 0, "DejaVuSans.ttf" },
        { "DejaVu Sans Mono:style=Bold:slant=100", 0, 0, "DejaVuSans.ttf" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.face << "\" " << c.attributes << " " << c.weight);
        auto glyphs = font::openGlyphFont(c.face, c.attributes, c.weight);
        ASSERT_NE(glyphs, nullptr);
        EXPECT_EQ(baseName(glyphs->faceFile(U'a')), c.file);
    }
}

TEST(GlyphFont, MissingCharactersComeFromAFallbackFace)
{
    auto glyphs = font::openGlyphFont("DejaVu Sans", 0, 0);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(baseName(glyphs->faceFile(U'\u65e5')).rfind("ipag", 0), 0u) << glyphs->faceFile(U'\u65e5');
    EXPECT_EQ(baseName(glyphs->faceFile(U'a')), "DejaVuSans.ttf");
    auto cell = std::make_unique<font::GlyphCell>();
    ASSERT_EQ(glyphs->render(U'\u65e5', *cell), 0);
    int ink = 0;
    for (size_t i = 0; i < sizeof cell->body; ++i)
        ink += cell->body[i] == 255;
    EXPECT_GT(ink, 100);
    // A character no face has draws the primary face's box.
    EXPECT_EQ(baseName(glyphs->faceFile(0x10FFFD)), "DejaVuSans.ttf");
    font::GlyphWidths widths;
    EXPECT_EQ(glyphs->measure(0x10FFFD, widths), 0);
}

// A family fontconfig knows but FreeType cannot scale (colour bitmaps only)
// falls back to the default face, as an unknown family does; characters only
// such a face has get the primary face's box.
TEST(GlyphFontHostile, UnscalableFamiliesFallBackToTheDefaultFace)
{
    ASSERT_TRUE(kTestFonts);
    for (uint32_t attributes : { 0u, font::kGlyphItalic }) {
        auto glyphs = font::openGlyphFont("Noto Color Emoji", attributes, 0);
        ASSERT_NE(glyphs, nullptr);
        EXPECT_EQ(baseName(glyphs->faceFile(U'a')).rfind("DejaVuSans", 0), 0u) << glyphs->faceFile(U'a');
        font::GlyphWidths widths;
        EXPECT_EQ(glyphs->measure(U'a', widths), 0);
        // An emoji no outline face has: the box, from the primary face, every time.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(baseName(glyphs->faceFile(U'\U0001F600')).rfind("DejaVuSans", 0), 0u);
    }
}

TEST(GlyphFont, CellsHoldABodyInsideAHaloBottomRowFirst)
{
    auto glyphs = font::openGlyphFont("DejaVu Sans", 0, 0);
    ASSERT_NE(glyphs, nullptr);
    auto cell = std::make_unique<font::GlyphCell>();
    font::GlyphWidths widths;
    ASSERT_EQ(glyphs->measure(U'T', widths), 0);
    ASSERT_EQ(glyphs->render(U'T', *cell), 0);
    EXPECT_EQ(cell->width, (widths.b + 9) & ~7);
    int body = 0, haloOnly = 0, outside = 0;
    int bodyTop = -1, bodyBottom = font::kCellHeight;
    for (int row = 0; row < font::kCellHeight; ++row)
        for (int column = 0; column < font::kCellWidth; ++column) {
            const size_t at = size_t(row) * font::kCellWidth + size_t(column);
            EXPECT_GE(cell->coverage[at], cell->body[at]);
            if (column >= cell->width)
                outside += cell->coverage[at];
            if (cell->body[at] == 255) {
                ++body;
                bodyTop = std::max(bodyTop, row);
                bodyBottom = std::min(bodyBottom, row);
            } else if (cell->coverage[at] == 255) {
                ++haloOnly;
            }
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(body, 120);
    EXPECT_GT(haloOnly, body / 2);
    // The top of a capital lies near the top of the cell, under half a pen,
    // and its foot on the baseline, well above the bottom.
    EXPECT_GE(bodyTop, font::kCellHeight - 14);
    EXPECT_LT(bodyTop, font::kCellHeight - 3);
    EXPECT_GT(bodyBottom, 8);
    // The bar of the T is at the top: rows there are wider than the stem.
    auto rowInk = [&](int row) {
        int ink = 0;
        for (int column = 0; column < cell->width; ++column)
            ink += cell->body[size_t(row) * font::kCellWidth + size_t(column)] == 255;
        return ink;
    };
    EXPECT_GT(rowInk(bodyTop - 1), 2 * rowInk(bodyBottom + 2));
}

TEST(GlyphFont, VeryWideCharactersAreClippedToTheCell)
{
    auto glyphs = font::openGlyphFont("DejaVu Sans", 0, 0);
    ASSERT_NE(glyphs, nullptr);
    font::GlyphWidths widths;
    ASSERT_EQ(glyphs->measure(U'\ufdfd', widths), 0);
    auto cell = std::make_unique<font::GlyphCell>();
    ASSERT_EQ(glyphs->render(U'\ufdfd', *cell), 0);
    EXPECT_LE(cell->width, font::kCellWidth);
    if (widths.b + 9 > font::kCellWidth) {
        EXPECT_EQ(cell->width, font::kCellWidth);
    }
}

TEST(GlyphFont, UnderlineAndStrikeOutCrossTheCell)
{
    struct Case {
        uint32_t attributes;
        bool below, middle;
    };
    const Case cases[] = {
        { 0, false, false },
        { font::kGlyphUnderline, true, false },
        { font::kGlyphStrikeOut, false, true },
        { font::kGlyphUnderline | font::kGlyphStrikeOut, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        auto glyphs = font::openGlyphFont("DejaVu Sans", c.attributes, 0);
        ASSERT_NE(glyphs, nullptr);
        auto cell = std::make_unique<font::GlyphCell>();
        ASSERT_EQ(glyphs->render(U' ', *cell), 0);
        auto fullRowIn = [&](int from, int to) {
            for (int row = from; row < to; ++row) {
                bool full = true;
                for (int column = 0; column < cell->width; ++column)
                    full = full && cell->body[size_t(row) * font::kCellWidth + size_t(column)] == 255;
                if (full)
                    return true;
            }
            return false;
        };
        // The space has no ink: any full row is a line. The baseline of
        // DejaVu Sans lies about 15 rows above the bottom.
        EXPECT_EQ(fullRowIn(0, 15), c.below);
        EXPECT_EQ(fullRowIn(20, 40), c.middle);
    }
}

} // namespace
