// Fonts for the window layer and the labels: fontconfig finds a face for a
// family name ("MS Shell Dlg" and families fontconfig does not know fall back
// to DejaVu Sans) and, per character, a face that has the glyph when the
// chosen one lacks it; HarfBuzz shapes UTF-16 text into positioned glyphs;
// FreeType renders them into 8-bit coverage, kept in a cache. One lock
// guards the FreeType library: any thread may call, one at a time inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace font {

constexpr int kMaxPixelSize = 512; // larger requests are clamped: one glyph stays under 1 MiB
constexpr size_t kMaxTextLength = 1 << 16; // UTF-16 units shaped per call; longer text is cut

struct Metrics {
    int ascent = 0; // pixels above the baseline
    int descent = 0; // pixels below it
    int externalLeading = 0; // extra space the font suggests between lines
    int averageWidth = 0;
};

// A placed glyph: which face it comes from, where its origin sits relative
// to the run's start on the baseline, and how far it advances.
struct PlacedGlyph {
    int face = 0; // index into the font's faces (0 = the primary one)
    uint32_t glyph = 0;
    int x = 0;
    int y = 0;
    int advance = 0;
    uint32_t cluster = 0; // the UTF-16 offset of the first unit it shows
};

// Coverage of one rendered glyph, rows top-down.
struct GlyphImage {
    int left = 0; // from the pen position to the first column
    int top = 0; // from the baseline up to the first row
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;
};

class Font {
public:
    virtual ~Font() = default;
    virtual const Metrics& metrics() const = 0;
    // Shapes `text`, taking fallback faces for characters the primary face lacks.
    virtual std::vector<PlacedGlyph> shape(std::u16string_view text) = 0;
    // The rendered glyph (cached); null when the face cannot render it.
    virtual const GlyphImage* render(int face, uint32_t glyph) = 0;
    // The family of face `face` as fontconfig names it.
    virtual std::string familyOf(int face) const = 0;
};

// A font of `family` at `pixelSize` (the em height in pixels); null only when
// no face at all can be loaded (no fonts installed).
std::shared_ptr<Font> openFont(std::string_view family, int pixelSize, bool bold, bool italic);

} // namespace font
