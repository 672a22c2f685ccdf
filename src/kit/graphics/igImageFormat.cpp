// The format tables: components, row length, channel bits and the format
// predicates. One row per format keeps the numbers side by side.
#include "kit/graphics/igImage.h"

namespace {

// Row length kinds: bytes per pixel for whole-byte formats, half a byte for
// X_4, and a row of 4x4 blocks for the compressed formats.
enum class RowKind { Bytes, Nibbles, Blocks };

// Rows are found by their format value, never by position, so their order is free. If a value
// appeared twice, only the first row would count.
struct FormatRow {
    int32_t format;
    int32_t components;
    RowKind rowKind;
    // Not read for Nibbles, whose row length comes from the width alone.
    int32_t rowFactor; // bytes per pixel, or bytes per 4x4 block
    // True makes rowCodecFor ask for an unpack and a pack routine; false leaves it to a fixed list
    // of whole-byte formats.
    bool packed;
    // The format of a row once unpacked: an unpacked format names itself, a compressed one has -1.
    int32_t expanded;
    igChannelBits bits; // intensity, index, red, green, blue, alpha
};

// clang-format off
constexpr FormatRow kFormats[] = {
    { IG_GFX_TEXTURE_FORMAT_L_8,          1, RowKind::Bytes,   1, false, IG_GFX_TEXTURE_FORMAT_L_8,          { 8, 0, 0, 0, 0, 0 } },
    { IG_GFX_TEXTURE_FORMAT_A_8,          1, RowKind::Bytes,   1, false, IG_GFX_TEXTURE_FORMAT_A_8,          { 0, 0, 0, 0, 0, 8 } },
    { IG_GFX_TEXTURE_FORMAT_LA_44_8,      2, RowKind::Bytes,   1, true,  IG_GFX_TEXTURE_FORMAT_LA_88_16,     { 4, 0, 0, 0, 0, 4 } },
    { IG_GFX_TEXTURE_FORMAT_LA_88_16,     2, RowKind::Bytes,   2, false, IG_GFX_TEXTURE_FORMAT_LA_88_16,     { 8, 0, 0, 0, 0, 8 } },
    { IG_GFX_TEXTURE_FORMAT_RGB_332_8,    3, RowKind::Bytes,   1, true,  IG_GFX_TEXTURE_FORMAT_RGB_888_24,   { 0, 0, 3, 3, 2, 0 } },
    { IG_GFX_TEXTURE_FORMAT_RGB_888_24,   3, RowKind::Bytes,   3, false, IG_GFX_TEXTURE_FORMAT_RGB_888_24,   { 0, 0, 8, 8, 8, 0 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_2222_8,  4, RowKind::Bytes,   1, true,  IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, { 0, 0, 2, 2, 2, 2 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, RowKind::Bytes,   4, false, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, { 0, 0, 8, 8, 8, 8 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_5551_16, 4, RowKind::Bytes,   2, true,  IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, { 0, 0, 5, 5, 5, 1 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_4444_16, 4, RowKind::Bytes,   2, true,  IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_RGB_565_16,   3, RowKind::Bytes,   2, true,  IG_GFX_TEXTURE_FORMAT_RGB_888_24,   { 0, 0, 5, 6, 5, 0 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_3328_16, 4, RowKind::Bytes,   2, true,  IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, { 0, 0, 3, 3, 2, 8 } },
    // 5553 is not marked packed: it has no unpacking routine at all.
    { IG_GFX_TEXTURE_FORMAT_RGBA_5553_16, 4, RowKind::Bytes,   2, false, IG_GFX_TEXTURE_FORMAT_RGBA_5553_16, { 0, 0, 4, 4, 4, 4 } },
    // The compressed formats: the row length is a row of 4x4 blocks (the
    // block bytes x w / 4), which for w >= 4 equals 2w and 4w.
    { IG_GFX_TEXTURE_FORMAT_RGB_DXT1,     4, RowKind::Blocks,  8, true,  -1, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_DXT1,    4, RowKind::Blocks,  8, true,  -1, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_DXT3,    4, RowKind::Blocks, 16, true,  -1, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_DXT5,    4, RowKind::Blocks, 16, true,  -1, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_X_8,          1, RowKind::Bytes,   1, false, IG_GFX_TEXTURE_FORMAT_X_8,          { 0, 8, 0, 0, 0, 0 } },
    { IG_GFX_TEXTURE_FORMAT_X_4,          1, RowKind::Nibbles, 1, true,  IG_GFX_TEXTURE_FORMAT_X_8,          { 0, 4, 0, 0, 0, 0 } },
    { IG_GFX_TEXTURE_FORMAT_XA_88_16,     2, RowKind::Bytes,   2, false, IG_GFX_TEXTURE_FORMAT_XA_88_16,     { 0, 8, 0, 0, 0, 8 } },
};
// clang-format on

const FormatRow* findFormat(int32_t format)
{
    // The values jump from 16 to 0x8000 and 0x10000, so they cannot index the table directly.
    for (const FormatRow& row : kFormats) {
        if (row.format == format)
            return &row;
    }
    return nullptr;
}

} // namespace

// True does not promise a usable size: imageSize is -1 for uninterpreted data and 0 for a format
// without a row, with the other fields left as they were. False means a side or the total is over
// its limit, and nothing is written.
bool igImage::computeSizes(int32_t format, uint32_t width, uint32_t height, igImageSizes* sizes)
{
    if (format == IG_GFX_TEXTURE_FORMAT_UNINTERPRETED) {
        sizes->imageSize = -1;
        return true;
    }
    const FormatRow* row = findFormat(format);
    if (row == nullptr) {
        sizes->imageSize = 0;
        return true;
    }
    // Bounding the sides first keeps the 64-bit products below from overflowing.
    if (width > igImageLimits::kMaxSide || height > igImageLimits::kMaxSide)
        return false;
    int64_t w = width;
    int64_t h = height;
    int64_t rowBytes = 0;
    int64_t imageSize = 0;
    switch (row->rowKind) {
    case RowKind::Bytes:
        rowBytes = w * row->rowFactor;
        break;
    case RowKind::Nibbles:
        // An odd width rounds up to a whole byte: 5 pixels take 3 bytes.
        rowBytes = (w + 1) / 2;
        break;
    case RowKind::Blocks: {
        // A side shorter than a block still takes a whole one, so a 2x2 RGB_DXT1 image is 8 bytes.
        int64_t blocksAcross = w / 4 > 1 ? w / 4 : 1;
        int64_t blocksUp = h / 4 > 1 ? h / 4 : 1;
        rowBytes = blocksAcross * row->rowFactor;
        // Counted in rows of blocks, not pixel rows: 16x8 in RGB_DXT1 is 4 x 2 x 8 = 64 bytes.
        imageSize = blocksAcross * blocksUp * row->rowFactor;
        break;
    }
    }
    if (row->rowKind != RowKind::Blocks)
        imageSize = h * rowBytes;
    // Checked while still 64 bits wide, so callers can narrow an accepted size to 32 bits. Exactly
    // 1 GiB passes.
    if (imageSize > igImageLimits::kMaxImageBytes)
        return false;
    sizes->imageSize = imageSize;
    sizes->components = row->components;
    sizes->bytesPerRow = static_cast<int32_t>(rowBytes);
    return true;
}

// A format without a row gives all zeros, so its total() is 0.
igChannelBits igImage::computeChannelBits(int32_t format)
{
    const FormatRow* row = findFormat(format);
    return row != nullptr ? row->bits : igChannelBits {};
}

// Relies on the three index formats having consecutive values. halve() point-samples these, since
// the average of two indices is not a colour between theirs.
bool igImage::isClutFormat(int32_t format)
{
    return format >= IG_GFX_TEXTURE_FORMAT_X_8 && format <= IG_GFX_TEXTURE_FORMAT_XA_88_16;
}

// The compressed formats count as packed too; a format without a row does not.
bool igImage::isPackedFormat(int32_t format)
{
    const FormatRow* row = findFormat(format);
    return row != nullptr && row->packed;
}

// The four compressed formats must stay consecutive, 13 to 16.
bool igImage::isCompressedFormat(int32_t format)
{
    return format >= IG_GFX_TEXTURE_FORMAT_RGB_DXT1 && format <= IG_GFX_TEXTURE_FORMAT_RGBA_DXT5;
}

// A format without a row comes back unchanged.
int32_t igImage::expandedFormat(int32_t format)
{
    const FormatRow* row = findFormat(format);
    return row != nullptr ? row->expanded : format;
}

// Picks the format with 8 bits per channel. One component always gives L_8, though A_8 and X_8
// have one as well.
int32_t igImage::formatFromComponents(int32_t components)
{
    switch (components) {
    case 1:
        return IG_GFX_TEXTURE_FORMAT_L_8;
    case 2:
        return IG_GFX_TEXTURE_FORMAT_LA_88_16;
    case 3:
        return IG_GFX_TEXTURE_FORMAT_RGB_888_24;
    case 4:
        return IG_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    default:
        return IG_GFX_TEXTURE_FORMAT_INVALID;
    }
}
