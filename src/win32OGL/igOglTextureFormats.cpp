/*
 * Maps kit image formats to the enums an OpenGL upload needs, and checks that an image's buffer
 * covers what GL will read from it. For that check, uploadableImage takes the format from
 * textureFormats and the type from textureUploadType, then compares the resulting byte count with
 * the image's size. Choosing an internal format from requested component bits is a separate path
 * that reads no image. Nothing here keeps state or calls GL.
 */
#include "win32OGL/igOglTextureFormats.h"

#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageFormat.h"
#include "win32OGL/igOglEnumTable.h"

#include <algorithm>

namespace ogl {

// Colour-index formats have their own pair of tables. Both lookups must succeed before either
// output is written, so on false the caller's variables keep their old values.
bool textureFormats(int format, GLenum* upload, GLenum* internal)
{
    const bool index = (static_cast<uint32_t>(format) & IG_GFX_TEXTURE_FORMAT_HAS_CLUT_MASK) != 0;
    uint32_t uploadValue = 0, internalValue = 0;
    if (!translate(index ? kIndexUploadFormats : kUploadFormats, format, &uploadValue)
        || !translate(index ? kIndexInternalFormats : kInternalFormats, format, &internalValue))
        return false;
    *upload = uploadValue;
    *internal = internalValue;
    return true;
}

GLenum textureUploadType(int format)
{
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        return GL_UNSIGNED_SHORT_5_5_5_1;
    case IG_GFX_TEXTURE_FORMAT_RGBA_4444_16:
        return GL_UNSIGNED_SHORT_4_4_4_4;
    default:
        return GL_UNSIGNED_BYTE;
    }
}

// The DXT cases answer true, but makeUploadImage asks only about images not marked compressed, so
// compressed blocks are not expanded. 565 needs expansion even with packed pixels, where it
// becomes 5551.
bool needsExpansion(int format, bool packedPixels)
{
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_4444_16:
        return !packedPixels;
    case IG_GFX_TEXTURE_FORMAT_LA_44_8:
    case IG_GFX_TEXTURE_FORMAT_RGB_332_8:
    case IG_GFX_TEXTURE_FORMAT_RGBA_2222_8:
    case IG_GFX_TEXTURE_FORMAT_RGB_565_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_3328_16:
    case IG_GFX_TEXTURE_FORMAT_X_4:
    case IG_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT1:
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT3:
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT5:
        return true;
    default:
        return false;
    }
}

namespace {

// The first format of a ladder whose bit limit holds total; the last entry
// (limit 0) takes everything above.
struct Rung {
    int limit;
    GLenum format;
};

// Limits must rise along the ladder, since the first match wins. For RGB bits 5, 6, 5 the total 16
// passes the limit 15 and stops at 24, giving GL_RGB8.
template <size_t N> GLenum climb(const Rung (&ladder)[N], int total)
{
    for (const Rung& rung : ladder)
        if (rung.limit == 0 || total <= rung.limit)
            return rung.format;
    return ladder[N - 1].format;
}

} // namespace

// Negative counts are treated as 0. setTextureComponentBits stores the result, which
// internalFormatOf then prefers to the format's table entry.
GLenum internalFormatForBits(int red, int green, int blue, int alpha)
{
    red = std::max(red, 0);
    green = std::max(green, 0);
    blue = std::max(blue, 0);
    alpha = std::max(alpha, 0);
    const bool allColours = red > 0 && green > 0 && blue > 0;
    const bool noColour = red == 0 && green == 0 && blue == 0;
    // With one or two colours missing, the first non-zero one in the order red, green, blue stands
    // for luminance.
    const int luminance = red > 0 ? red : green > 0 ? green : blue;

    if (allColours && alpha > 0) {
        const int total = red + green + blue + alpha;
        if (total <= 8)
            return GL_RGBA2;
        // Alpha separates layouts of equal total: 5, 5, 5, 1 gives GL_RGB5_A1, while 4, 4, 4, 4
        // gives GL_RGBA4.
        if (total <= 16)
            return alpha <= 1 ? GL_RGB5_A1 : GL_RGBA4;
        if (total <= 32)
            return alpha <= 2 ? GL_RGB10_A2 : GL_RGBA8;
        static constexpr Rung kWide[] = { { 36, GL_RGBA12 }, { 48, GL_RGBA16 }, { 0, GL_RGBA } };
        return climb(kWide, total);
    }
    if (allColours) {
        static constexpr Rung kRgb[] = { { 8, GL_R3_G3_B2 }, { 12, GL_RGB4 }, { 15, GL_RGB5 }, { 24, GL_RGB8 },
            { 32, GL_RGB10 }, { 36, GL_RGB12 }, { 48, GL_RGB16 }, { 0, GL_RGB } };
        return climb(kRgb, red + green + blue);
    }
    if (alpha == 0) {
        if (luminance == 0)
            return GL_LUMINANCE;
        static constexpr Rung kLuminance[]
            = { { 4, GL_LUMINANCE4 }, { 8, GL_LUMINANCE8 }, { 12, GL_LUMINANCE12 }, { 0, GL_LUMINANCE16 } };
        return climb(kLuminance, luminance);
    }
    if (noColour) {
        static constexpr Rung kAlpha[]
            = { { 4, GL_ALPHA4 }, { 8, GL_ALPHA8 }, { 12, GL_ALPHA12 }, { 16, GL_ALPHA16 }, { 0, GL_ALPHA } };
        return climb(kAlpha, alpha);
    }
    // Both counts are above zero from here on. Luminance picks the ladder and alpha alone picks
    // the rung.
    if (luminance <= 8) {
        static constexpr Rung kNarrow[]
            = { { 2, GL_LUMINANCE6_ALPHA2 }, { 4, GL_LUMINANCE4_ALPHA4 }, { 0, GL_LUMINANCE8_ALPHA8 } };
        return climb(kNarrow, alpha);
    }
    if (luminance <= 16) {
        static constexpr Rung kWide[]
            = { { 4, GL_LUMINANCE12_ALPHA4 }, { 12, GL_LUMINANCE12_ALPHA12 }, { 0, GL_LUMINANCE16_ALPHA16 } };
        return climb(kWide, alpha);
    }
    return GL_LUMINANCE_ALPHA;
}

uint64_t imageBytes(const igImage& image)
{
    return image._pImage != nullptr && image._imageSize > 0 ? static_cast<uint64_t>(image._imageSize) : 0;
}

bool imageHoldsTransfer(
    const igImage& image, GLenum format, GLenum type, GLsizei width, GLsizei height, const GlPixelStore& store)
{
    return glPixelTransferFits(glPixelTransferBytes(format, type, width, height, store), imageBytes(image));
}

bool uploadableImage(const igImage& image)
{
    GLenum format = 0, internal = 0;
    if (!textureFormats(image._pfmt, &format, &internal))
        return false;
    // A size beyond GLsizei turns negative, which no transfer takes.
    const auto width = static_cast<GLsizei>(image._px), height = static_cast<GLsizei>(image._py);
    // uploadTexture dereferences the same block size without testing it, so it relies on this
    // check having passed.
    if (image._compressed)
        return glPixelTransferFits(glCompressedImageBytes(internal, width, height), imageBytes(image));
    // Tight rows match the unpack alignment of 1 that uploadTexture sets.
    return imageHoldsTransfer(image, format, textureUploadType(image._pfmt), width, height, kTightPixelRows);
}

} // namespace ogl
