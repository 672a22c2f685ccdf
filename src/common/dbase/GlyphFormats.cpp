/*
 * Maps glyph format codes to texel sizes and kit texture formats, and brings label settings into
 * range. The functions are independent and stateless; out-of-range input yields a default or a
 * limit, not an error.
 */
#include "common/dbase/GlyphFormats.h"

#include "kit/graphics/igImageFormat.h"

uint32_t glyphBytesPerTexel(int32_t format)
{
    // Indexed by format - 1, so the order must follow the enum: RGB565, code 4, reads kBytes[3], 2
    // bytes.
    static constexpr uint32_t kBytes[] = { 1, 2, 1, 2, 3, 2, 2, 4 };
    return format >= kGlyphFormatLA44 && format <= kGlyphFormatRGBA8888 ? kBytes[format - 1] : 0;
}

int32_t glyphTextureFormat(int32_t format)
{
    switch (format) {
    case kGlyphFormatLA44:
        return IG_GFX_TEXTURE_FORMAT_LA_44_8;
    case kGlyphFormatLA88:
        return IG_GFX_TEXTURE_FORMAT_LA_88_16;
    case kGlyphFormatRGB232:
        return IG_GFX_TEXTURE_FORMAT_RGB_332_8;
    case kGlyphFormatRGB565:
        return IG_GFX_TEXTURE_FORMAT_RGB_565_16;
    case kGlyphFormatRGB888:
        return IG_GFX_TEXTURE_FORMAT_RGB_888_24;
    case kGlyphFormatRGBA4444:
        return IG_GFX_TEXTURE_FORMAT_RGBA_4444_16;
    case kGlyphFormatRGBA5551:
        return IG_GFX_TEXTURE_FORMAT_RGBA_5551_16;
    default:
        return IG_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    }
}

uint32_t clampGlyphPageSide(int32_t value)
{
    constexpr int32_t kLargest = 1024, kSmallest = 256;
    if (value < 1 || value > kLargest)
        return kLargest;
    if (value <= kSmallest)
        return kSmallest;
    // Doubles to the first power of two not below value: 300 gives 512, and 512 stays 512.
    uint32_t side = kSmallest;
    while (side < uint32_t(value))
        side *= 2;
    return side;
}

int32_t clampGlyphLevels(int32_t value)
{
    return value < 1 ? 3 : value > 5 ? 5 : value;
}

int32_t clampFontPageCount(int32_t value, std::u16string_view language)
{
    // The language matters only when no count is set; a setting of 1 stays 1 even for "jp".
    if (value < 1)
        return language == u"jp" ? 2 : 1;
    return value > 8 ? 8 : value;
}

int32_t clampIconPageCount(int32_t value)
{
    return value < 1 ? 2 : value > 8 ? 8 : value;
}
