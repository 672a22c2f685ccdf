// GlyphFont: the face behind the label glyph cache. It measures a character
// and renders it into a cell of kCellWidth x kCellHeight pixels as two
// coverage planes: the body (the filled character grown by a 1-pixel pen)
// and the halo (the region a round kPenWidth pen sweeps along the outline,
// grown from the body: Halo.h) joined with the body. A font cell (the face's
// Windows ascent plus descent) is scaled to kCellPixels, with half a pen
// above and below it.
//
// openGlyphFont is backed by fontconfig and FreeType; tests put fakes behind
// the same interface. One font is used by one thread at a time (the label
// code runs on the main thread); FreeType itself is called under the shared
// library lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace font {

constexpr int kCellWidth = 256;
constexpr int kCellHeight = 56;
constexpr int kCellPixels = 49; // 56 rows = 3.5 + 49 + 3.5: the halo's half pen above and below the cell
constexpr int kPenWidth = 7; // the halo pen, in pixels

// Attribute bits of a glyph font.
constexpr uint32_t kGlyphItalic = 0x1;
constexpr uint32_t kGlyphStrikeOut = 0x2;
constexpr uint32_t kGlyphUnderline = 0x4;

// Widths of a character in cell pixels once the pen is taken into account:
// a = left bearing - half a pen, c = right bearing - half a pen (both cut
// towards zero), b = ink width + a pen, rounded up to even. a + b + c is the
// advance within 2 pixels.
struct GlyphWidths {
    int a = 0;
    int b = 0;
    int c = 0;
};

// One rendered character. Rows are stored bottom row first; only the first
// `width` columns are drawn, the rest are zero.
struct GlyphCell {
    int width = 0; // (b + 9) rounded down to a multiple of 8, at most kCellWidth
    // Columns past this are zero, as the last render left them: the next one
    // clears only up to it. Whoever writes the planes otherwise leaves it at
    // kCellWidth.
    int drawnWidth = kCellWidth;
    uint8_t body[kCellHeight * kCellWidth];
    uint8_t coverage[kCellHeight * kCellWidth]; // halo joined with body
};

class GlyphFont {
public:
    virtual ~GlyphFont() = default;
    // 0 on success; non-zero when the character has no metrics in any face.
    virtual int measure(char32_t character, GlyphWidths& out) = 0;
    // 0 on success; non-zero when the character cannot be rendered.
    virtual int render(char32_t character, GlyphCell& cell) = 0;
    // The file of the face that draws the character (empty for fakes).
    virtual std::string faceFile(char32_t character) = 0;
};

// A font for a face name, attribute bits and weight code (1..9 for 100..900,
// 0 for the face's usual weight). The face name is a family name only, never
// a fontconfig pattern; an empty or unknown family, or one FreeType cannot
// scale (colour bitmap faces), falls back to DejaVu Sans.
// Characters the face lacks come from the faces fontconfig sorts after it,
// preferring Japanese faces when language is "jp". Null when no face loads.
std::unique_ptr<GlyphFont> openGlyphFont(
    std::string_view face, uint32_t attributes, int weight, std::string_view language = {});

} // namespace font
