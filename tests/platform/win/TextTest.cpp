// GDI text: line heights of DT_CALCRECT, alignments, word breaks, "&"
// prefixes and a Japanese string drawn through a fallback face, with the
// project's fontconfig file.
#include "PixelCheck.h"

#include "platform/win/Text.h"

#include <cstdlib>

using namespace win;
using namespace wintest;

namespace {

// Runs during static initialisation, before any test creates a font, because fontconfig reads this
// variable when it loads its configuration. SetUp fails each test if setting it failed.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// Starts inverted so that the first pixel sets all four sides; until then right is less than left
// and any() is false. Right and bottom are exclusive.
struct Ink {
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    bool any() const { return right >= left; }
};

// The box of every pixel that is not the background.
Ink inkOf(const Pixels& pixels, int width, uint32_t background)
{
    Ink ink;
    for (size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != background) {
            // Turns the index back into a position: with width 240, index 483 is x = 3, y = 2.
            int x = int(i) % width, y = int(i) / width;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x + 1);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y + 1);
        }
    return ink;
}

// Gives each test canvases on which every pixel that is not white comes from the text. The font
// stays selected into the canvas's DC, so a test must destroy its canvases before it can delete
// the font.
class Text : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kTestFonts); }
    // A white canvas with black transparent text in `font`.
    std::unique_ptr<Canvas> canvas(int w, int h, HFONT font)
    {
        auto c = std::make_unique<Canvas>(w, h, 0xFFFFFF);
        SelectObject(c->dc, font);
        SetBkMode(c->dc, TRANSPARENT);
        SetTextColor(c->dc, 0);
        return c;
    }
};

TEST_F(Text, OneLineIsAscentPlusDescentPlusLeadingWhenAsked)
{
    struct Case {
        const char16_t* face;
        int height;
    };
    // Negative heights ask for a character height and the positive one for a cell height. The
    // unknown face must still produce a usable font.
    const Case cases[] = { { u"MS Shell Dlg", -11 }, { u"DejaVu Sans", -16 }, { u"Unknown Face", -13 },
        { u"IPAGothic", -14 }, { u"DejaVu Sans", 20 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height));
        HFONT font = CreateFont(c.height, 0, 400, false, c.face);
        ASSERT_NE(font, nullptr);
        auto target = canvas(200, 40, font);
        TEXTMETRIC tm;
        ASSERT_TRUE(GetTextMetrics(target->dc, &tm));
        EXPECT_EQ(tm.height, tm.ascent + tm.descent);
        if (c.height > 0) {
            EXPECT_NEAR(tm.height, c.height, 1) << "a positive height is the cell height";
        }
        // DT_CALCRECT draws nothing and grows the empty rectangle from its top left corner, so the
        // differences between its sides are the measured size.
        RECT r { 5, 7, 5, 7 };
        EXPECT_EQ(DrawText(target->dc, u"Settings", &r, DT_CALCRECT | DT_SINGLELINE), tm.height);
        EXPECT_EQ(r.bottom - r.top, tm.ascent + tm.descent);
        SIZE extent;
        GetTextExtentPoint32(target->dc, u"Settings", &extent);
        EXPECT_EQ(r.right - r.left, extent.cx);
        RECT withLeading { 5, 7, 5, 7 };
        DrawText(target->dc, u"Settings", &withLeading, DT_CALCRECT | DT_SINGLELINE | DT_EXTERNALLEADING);
        EXPECT_EQ(withLeading.bottom - withLeading.top, tm.ascent + tm.descent + tm.externalLeading);
        // Without DT_SINGLELINE the "\r\n" counts as one line break, giving two lines and no
        // external leading.
        RECT two { 0, 0, 0, 0 };
        DrawText(target->dc, u"one\r\ntwo", &two, DT_CALCRECT);
        EXPECT_EQ(two.bottom, 2 * tm.height);
        target.reset();
        DeleteObject(font);
    }
}

TEST_F(Text, AlignmentsPlaceTheLineInTheRectangle)
{
    HFONT font = CreateFont(-16, 0, 400, false, u"DejaVu Sans");
    struct Case {
        UINT format;
        const char* name;
    };
    const Case cases[] = { { DT_LEFT, "left" }, { DT_CENTER, "centre" }, { DT_RIGHT, "right" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = canvas(240, 60, font);
        SIZE extent;
        GetTextExtentPoint32(target->dc, u"Mid", &extent);
        RECT r { 20, 10, 220, 50 };
        DrawText(target->dc, u"Mid", &r, c.format | DT_SINGLELINE | DT_VCENTER);
        Ink ink = inkOf(target->read(), 240, 0xFFFFFF);
        ASSERT_TRUE(ink.any());
        // The rectangle is 200 wide from x = 20. For a text 30 wide the line starts at 20 when
        // left aligned, at 20 + 170 / 2 = 105 when centred and at 220 - 30 = 190 when right
        // aligned.
        int start = c.format == DT_CENTER ? 20 + (200 - extent.cx) / 2 : c.format == DT_RIGHT ? 220 - extent.cx : 20;
        constexpr int kBearing = 3; // ink starts and ends within a side bearing of the advance box
        EXPECT_NEAR(ink.left, start, kBearing);
        EXPECT_NEAR(ink.right, start + extent.cx, kBearing);
        // The rectangle's middle row is 30. The line's cell is what gets centred, and the ink does
        // not fill it evenly, hence the wider tolerance.
        EXPECT_NEAR((ink.top + ink.bottom) / 2, 30, 4) << "vertically centred";
    }
    EXPECT_TRUE(DeleteObject(font));
}

TEST_F(Text, WordBreakWrapsAtSpacesWithinTheWidth)
{
    HFONT font = CreateFont(-14, 0, 400, false, u"DejaVu Sans");
    auto target = canvas(300, 120, font);
    TEXTMETRIC tm;
    GetTextMetrics(target->dc, &tm);
    SIZE firstTwo;
    GetTextExtentPoint32(target->dc, u"alpha beta", &firstTwo);
    // Two pixels wider than "alpha beta", so those words fit on the first line and "gamma" must
    // wrap.
    RECT r { 10, 10, 10 + firstTwo.cx + 2, 110 };
    // DT_CALCRECT writes to its rectangle, so it gets a copy and the drawing below uses the full
    // one.
    RECT measure = r;
    EXPECT_EQ(DrawText(target->dc, u"alpha beta gamma", &measure, DT_CALCRECT | DT_WORDBREAK), 2 * tm.height);
    EXPECT_LE(measure.right, r.right);
    DrawText(target->dc, u"alpha beta gamma", &r, DT_WORDBREAK);
    Ink ink = inkOf(target->read(), 300, 0xFFFFFF);
    EXPECT_LE(ink.right, r.right);
    EXPECT_GT(ink.bottom, 10 + tm.height) << "a second line was drawn";
    EXPECT_LE(ink.bottom, 10 + 2 * tm.height);
    target.reset();
    EXPECT_TRUE(DeleteObject(font));
}

TEST_F(Text, PrefixesShowOneAmpersandAndUnderlineTheMarkedLetter)
{
    HFONT font = CreateFont(-14, 0, 400, false, u"MS Shell Dlg");
    RECT r { 4, 4, 196, 30 };
    auto doubled = canvas(200, 34, font);
    // The doubled ampersand, with prefixes on, must give exactly the pixels of a single one drawn
    // with DT_NOPREFIX.
    DrawText(doubled->dc, u"find && display", &r, DT_SINGLELINE);
    auto plain = canvas(200, 34, font);
    DrawText(plain->dc, u"find & display", &r, DT_SINGLELINE | DT_NOPREFIX);
    expectPixels(doubled->read(), plain->read(), 200, 34, "prefix-double-ampersand");

    auto marked = canvas(200, 34, font);
    DrawText(marked->dc, u"&File", &r, DT_SINGLELINE);
    auto unmarked = canvas(200, 34, font);
    DrawText(unmarked->dc, u"File", &r, DT_SINGLELINE);
    Pixels a = marked->read(), b = unmarked->read();
    TEXTMETRIC tm;
    GetTextMetrics(marked->dc, &tm);
    // The text starts at y = 4, so its baseline is at 4 + ascent and the underline is expected one
    // row below. An ascent of 13 would put it in row 18.
    int underlineRow = 4 + tm.ascent + 1;
    int differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            ++differing;
            EXPECT_EQ(int(i) / 200, underlineRow) << "only the underline differs";
        }
    // Without this the loop would also pass if no underline were drawn at all.
    EXPECT_GT(differing, 0);
    // The marker takes up no width: "&File" must measure the same as "File".
    RECT measure { 0, 0, 0, 0 };
    DrawText(marked->dc, u"&File", &measure, DT_CALCRECT | DT_SINGLELINE);
    SIZE extent;
    GetTextExtentPoint32(marked->dc, u"File", &extent);
    EXPECT_EQ(measure.right, extent.cx);
    EXPECT_FALSE(DeleteObject(font)) << "selected into four DCs";
    // Destroying the canvases deletes their DCs and releases the font, so the same DeleteObject
    // call that was just refused now succeeds.
    doubled.reset(), plain.reset(), marked.reset(), unmarked.reset();
    EXPECT_TRUE(DeleteObject(font));
}

TEST_F(Text, JapaneseDrawsThroughAFallbackFace)
{
    HFONT font = CreateFont(-20, 0, 400, false, u"MS Shell Dlg");
    auto target = canvas(160, 40, font);
    // Face 0 is the font's main face. The glyphs below must name another one, which proves that
    // the fallback was used.
    ASSERT_EQ(font->resolved->familyOf(0), "DejaVu Sans");
    auto glyphs = font->resolved->shape(u"\u8868\u793A");
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(font->resolved->familyOf(glyphs[0].face), "IPAGothic");
    EXPECT_TRUE(TextOut(target->dc, 5, 5, u"\u8868\u793A"));
    Ink ink = inkOf(target->read(), 160, 0xFFFFFF);
    ASSERT_TRUE(ink.any());
    // Two ideographs at a character height of 20 advance about 40 pixels; 30 leaves room for their
    // side bearings.
    EXPECT_GT(ink.right - ink.left, 30) << "two full-width ideographs";
    // Japanese ideographs are dense: far more ink than a missing-glyph box would leave.
    Pixels pixels = target->read();
    int dark = 0;
    // The text is black on white, so one channel is enough to tell dark pixels from light ones.
    for (uint32_t p : pixels)
        dark += (p & 0xFF) < 128;
    EXPECT_GT(dark, 100);
    target.reset();
    DeleteObject(font);
}

} // namespace
