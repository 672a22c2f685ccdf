// The kit's pixel formats and channel orders, and the records that describe
// what a format implies for an image's memory. The functions that work them
// out are igImage's static members (igImageFormat.cpp).
#pragma once

#include <cstdint>

enum igGfxTextureFormat : int32_t {
    IG_GFX_TEXTURE_FORMAT_INVALID = -1,
    IG_GFX_TEXTURE_FORMAT_L_8 = 0,
    IG_GFX_TEXTURE_FORMAT_INTENSITY_8 = 0,
    IG_GFX_TEXTURE_FORMAT_A_8 = 1,
    IG_GFX_TEXTURE_FORMAT_ALPHA_8 = 1,
    IG_GFX_TEXTURE_FORMAT_LA_44_8 = 2,
    IG_GFX_TEXTURE_FORMAT_INTENSITY_ALPHA_8 = 2,
    IG_GFX_TEXTURE_FORMAT_LA_88_16 = 3,
    IG_GFX_TEXTURE_FORMAT_INTENSITY_ALPHA_16 = 3,
    IG_GFX_TEXTURE_FORMAT_RGB_332_8 = 4,
    IG_GFX_TEXTURE_FORMAT_RGB_8 = 4,
    IG_GFX_TEXTURE_FORMAT_RGB_888_24 = 5,
    IG_GFX_TEXTURE_FORMAT_RGB_24 = 5,
    IG_GFX_TEXTURE_FORMAT_RGBA_2222_8 = 6,
    IG_GFX_TEXTURE_FORMAT_RGBA_8 = 6,
    IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 = 7,
    IG_GFX_TEXTURE_FORMAT_RGBA_32 = 7,
    IG_GFX_TEXTURE_FORMAT_RGBA_5551_16 = 8,
    IG_GFX_TEXTURE_FORMAT_R5G5B5A1_16 = 8,
    IG_GFX_TEXTURE_FORMAT_RGBA_4444_16 = 9,
    IG_GFX_TEXTURE_FORMAT_R4G4B4A4_16 = 9,
    IG_GFX_TEXTURE_FORMAT_RGB_565_16 = 10,
    IG_GFX_TEXTURE_FORMAT_R5G6B5_16 = 10,
    IG_GFX_TEXTURE_FORMAT_RGBA_3328_16 = 11,
    IG_GFX_TEXTURE_FORMAT_R3G3B2A8_16 = 11,
    IG_GFX_TEXTURE_FORMAT_RGBA_5553_16 = 12,
    IG_GFX_TEXTURE_FORMAT_R5G5B5A3_16 = 12,
    IG_GFX_TEXTURE_FORMAT_RGB_DXT1 = 13,
    IG_GFX_TEXTURE_FORMAT_RGBA_DXT1 = 14,
    IG_GFX_TEXTURE_FORMAT_RGBA_DXT3 = 15,
    IG_GFX_TEXTURE_FORMAT_RGBA_DXT5 = 16,
    IG_GFX_TEXTURE_FORMAT_UNINTERPRETED = 0x8000,
    IG_GFX_TEXTURE_FORMAT_DDS = 0x8001,
    IG_GFX_TEXTURE_FORMAT_X_8 = 0x10000,
    IG_GFX_TEXTURE_FORMAT_CLUT_INDEX8 = 0x10000,
    IG_GFX_TEXTURE_FORMAT_X_4 = 0x10001,
    IG_GFX_TEXTURE_FORMAT_CLUT_INDEX4 = 0x10001,
    IG_GFX_TEXTURE_FORMAT_XA_88_16 = 0x10002,
    IG_GFX_TEXTURE_FORMAT_CLUT_INDEX_ALPHA_16 = 0x10002,
};

// The colour-index formats are those with a bit above the low 16 set.
constexpr uint32_t IG_GFX_TEXTURE_FORMAT_HAS_CLUT_MASK = 0xFFFF0000u;

enum igGfxImageOrder : int32_t {
    IG_GFX_IMAGE_ORDER_INVALID = -1,
    IG_GFX_IMAGE_ORDER_RGBA = 0,
    IG_GFX_IMAGE_ORDER_ABGR = 1,
    IG_GFX_IMAGE_ORDER_ARGB = 2,
    IG_GFX_IMAGE_ORDER_BGRA = 3,
    IG_GFX_IMAGE_ORDER_DEFAULT = 100,
    IG_GFX_IMAGE_ORDER_OGL = 100,
    IG_GFX_IMAGE_ORDER_DX = 101,
    IG_GFX_IMAGE_ORDER_PSX2 = 102,
    IG_GFX_IMAGE_ORDER_GAMECUBE = 103,
};

// Bits of each channel of one pixel.
struct igChannelBits {
    uint32_t intensity = 0;
    uint32_t index = 0;
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
    uint32_t alpha = 0;

    uint32_t total() const { return intensity + index + red + green + blue + alpha; }
};

// Layout of an image's pixel memory.
struct igImageSizes {
    int64_t imageSize = 0;
    int32_t components = 0;
    int32_t bytesPerRow = 0;
};

namespace igImageLimits {

// Widths and heights are stored in 16 bits by the setters; a side read from
// elsewhere is held to the same bound.
constexpr uint32_t kMaxSide = 0xFFFF;
// 1 GiB: a 16384 x 16384 RGBA image, the largest texture any driver takes,
// and far below the 2^31 that the signed size field can carry.
constexpr int64_t kMaxImageBytes = int64_t { 1 } << 30;

} // namespace igImageLimits
