// The glyph format codes of the label settings (1 "LA44" .. 8 "RGBA8888"),
// what each means to the kit, and how the label settings are clamped before
// the glyph cache is made.
#pragma once

#include <cstdint>
#include <string_view>

enum GlyphFormat : int32_t {
    kGlyphFormatLA44 = 1,
    kGlyphFormatLA88 = 2, // the one the cache draws with
    kGlyphFormatRGB232 = 3,
    kGlyphFormatRGB565 = 4,
    kGlyphFormatRGB888 = 5,
    kGlyphFormatRGBA4444 = 6,
    kGlyphFormatRGBA5551 = 7,
    kGlyphFormatRGBA8888 = 8,
};

// Bytes per texel of a glyph format; 0 for an unknown code.
uint32_t glyphBytesPerTexel(int32_t format);
// The kit texture format of a glyph format; RGBA 8888 for an unknown code.
int32_t glyphTextureFormat(int32_t format);

// Page side from mapWidth or mapHeight: 1024 outside 1..1024, 256 up to 256,
// else the next power of two.
uint32_t clampGlyphPageSide(int32_t value);
// mapNumLods: 3 below 1, 5 above 5.
int32_t clampGlyphLevels(int32_t value);
// fontMapCount: below 1, 2 for the Japanese interface ("jp") and 1 otherwise; at most 8.
int32_t clampFontPageCount(int32_t value, std::u16string_view language);
// iconMapCount: 2 below 1, at most 8.
int32_t clampIconPageCount(int32_t value);
