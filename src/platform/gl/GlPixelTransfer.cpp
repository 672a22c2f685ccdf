/*
 * Works out by arithmetic alone, without calling GL, how far a transfer reaches into client
 * memory. For uncompressed pixels, the format and type are first turned into a PixelShape or
 * refused; the shape is then combined with the rectangle and the pixel-store values into one byte
 * count. Compressed images take a separate path that counts whole blocks and uses no pixel-store
 * values. Nothing is kept between calls, and an empty result means refusal, which is different
 * from a count of 0.
 */
#include "platform/gl/GlPixelTransfer.h"

#include <GL/glext.h>

namespace {

// What one pixel of a format and type is made of: elementBytes per component
// and components per pixel; a packed type is one element holding them all.
struct PixelShape {
    // Stays 0 for a bitmap, whose pixels are smaller than a byte, so bitmap must be tested before
    // this is multiplied.
    uint64_t elementBytes = 0;
    uint64_t components = 0;
    bool bitmap = false;
};

// Components of a format; 0 for one GL does not know.
uint64_t componentsOf(GLenum format)
{
    switch (format) {
    case GL_COLOR_INDEX:
    case GL_STENCIL_INDEX:
    case GL_DEPTH_COMPONENT:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
    case GL_BGR:
        return 3;
    case GL_RGBA:
    case GL_BGRA:
    case GL_ABGR_EXT:
        return 4;
    default:
        return 0;
    }
}

// The type decides how the components are stored: GL_RGB with GL_UNSIGNED_BYTE gives 3 elements of
// 1 byte, GL_RGB with GL_UNSIGNED_SHORT_5_6_5 a single element of 2 bytes.
std::optional<PixelShape> shapeOf(GLenum format, GLenum type)
{
    const uint64_t components = componentsOf(format);
    if (components == 0)
        return std::nullopt;
    // A packed type carries the components of one format width only.
    auto packed = [components](uint64_t bytes, uint64_t packedComponents) -> std::optional<PixelShape> {
        if (components != packedComponents)
            return std::nullopt;
        return PixelShape { bytes, 1, false };
    };
    switch (type) {
    case GL_BITMAP:
        // One bit can only hold an index, so colour and depth formats are refused here.
        if (format != GL_COLOR_INDEX && format != GL_STENCIL_INDEX)
            return std::nullopt;
        return PixelShape { 0, 1, true };
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        return PixelShape { 1, components, false };
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
        return PixelShape { 2, components, false };
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        return PixelShape { 4, components, false };
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV:
        return packed(1, 3);
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV:
        return packed(2, 3);
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV:
        return packed(2, 4);
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
        return packed(4, 4);
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<uint64_t> glPixelTransferBytes(
    GLenum format, GLenum type, GLsizei width, GLsizei height, const GlPixelStore& store)
{
    const std::optional<PixelShape> shape = shapeOf(format, type);
    const GLint alignment = store.alignment;
    // Tested before the empty rectangle, so a bad format or alignment is refused even at size 0.
    // The sign tests keep the casts to the unsigned Wide from turning a negative into a huge
    // number, and the alignment test keeps roundUp from dividing by zero.
    if (!shape || width < 0 || height < 0 || store.rowLength < 0 || store.skipRows < 0 || store.skipPixels < 0
        || (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8))
        return std::nullopt;
    // Must precede lastRow, which would wrap around for a height of 0.
    if (width == 0 || height == 0)
        return uint64_t { 0 };

    // Row length and skips reach 2^31 and a row's stride 2^35, so their
    // products need more than 64 bits; a run beyond 2^64 bytes fits no buffer
    // and is answered as the largest count.
    using Wide = unsigned __int128;
    const Wide rowPixels = static_cast<Wide>(store.rowLength > 0 ? store.rowLength : width);
    const Wide skipRows = static_cast<Wide>(store.skipRows);
    const Wide skipPixels = static_cast<Wide>(store.skipPixels);
    const Wide columns = static_cast<Wide>(width);
    const Wide lastRow = static_cast<Wide>(height) - 1;
    const Wide align = static_cast<Wide>(alignment);
    auto roundUp = [align](Wide value) { return (value + align - 1) / align * align; };
    constexpr Wide kBitsPerByte = 8;
    Wide bytes = 0;
    if (shape->bitmap) {
        const Wide stride = roundUp((rowPixels + kBitsPerByte - 1) / kBitsPerByte);
        const Wide first = skipRows * stride + skipPixels / kBitsPerByte;
        // Skipped pixels can leave the row starting inside a byte, so the leftover bits count
        // towards the last row. With 10 x 2 pixels, 3 skipped and alignment 4, the stride is 4 and
        // the last row takes (3 + 10 + 7) / 8 = 2 bytes, 6 in all.
        bytes = first + lastRow * stride + (skipPixels % kBitsPerByte + columns + kBitsPerByte - 1) / kBitsPerByte;
    } else {
        const Wide pixelBytes = shape->elementBytes * shape->components;
        const Wide stride = roundUp(rowPixels * pixelBytes);
        // The last row counts its own pixels only, without padding: 5 x 2 GL_RGB bytes at
        // alignment 4 have a stride of 15 rounded up to 16, and touch 16 + 15 = 31 bytes, not 32.
        bytes = skipRows * stride + skipPixels * pixelBytes + lastRow * stride + columns * pixelBytes;
    }
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

std::optional<uint64_t> glCompressedImageBytes(GLenum internalFormat, GLsizei width, GLsizei height)
{
    constexpr uint64_t kBlockSide = 4;
    uint64_t blockBytes = 0;
    switch (internalFormat) {
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        blockBytes = 8;
        break;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        blockBytes = 16;
        break;
    default:
        return std::nullopt;
    }
    if (width < 0 || height < 0)
        return std::nullopt;
    // A partly covered block is stored whole: 5 x 5 pixels take 2 x 2 blocks, 32 bytes for DXT1.
    // Even the largest sizes stay below 2^62 bytes, so 64 bits are enough.
    const uint64_t across = (static_cast<uint64_t>(width) + kBlockSide - 1) / kBlockSide;
    const uint64_t down = (static_cast<uint64_t>(height) + kBlockSide - 1) / kBlockSide;
    return across * down * blockBytes;
}
