#include "common/dbase/OverlayImage.h"

#include "common/base/Utf8.h"
#include "common/dbase/ImageDecoding.h"
#include "common/dbase/OverlayTexture.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageConvertSsse3.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <sys/mman.h>

namespace {

bool sameWithoutCase(std::u16string_view a, std::u16string_view b)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// How a decoder layout becomes texels.
struct LayoutCopy {
    uint32_t bytesIn;
    int32_t format;
    uint32_t bytesOut;
};

bool layoutCopy(int layout, LayoutCopy& copy)
{
    switch (layout) {
    case kImageLayoutRgb:
        copy = { 3, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4 };
        return true;
    case kImageLayoutGrey:
        copy = { 1, IG_GFX_TEXTURE_FORMAT_LA_88_16, 2 };
        return true;
    case kImageLayoutRgba:
        copy = { 4, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4 };
        return true;
    case kImageLayoutGreyAlpha:
        copy = { 2, IG_GFX_TEXTURE_FORMAT_LA_88_16, 2 };
        return true;
    default:
        return false;
    }
}

// A padded picture's block is fresh memory from the kernel (tens of MiB, past
// the allocator's reuse), and first touching it page by page costs more
// than decoding the picture: 8192 faults for 32 MiB, about 25 us each on a
// virtual machine. Huge pages take 16.
void preferHugePages(void* block, size_t bytes)
{
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// An image of the padded size, format and order with texels it owns; the
// texels beyond pictureWidth x pictureHeight are zero (the picture's own are
// left for the caller to fill: a 4096 x 2048 picture has no padding, and
// clearing its 32 MiB first would double the cost of the copy).
igImage* makePaddedImage(
    uint32_t width, uint32_t height, int32_t format, int32_t order, uint32_t pictureWidth, uint32_t pictureHeight)
{
    igImage* image = igImage::create();
    if (image == nullptr)
        return nullptr;
    image->setWidth(width);
    image->setHeight(height);
    image->setFormat(format);
    image->setOrder(order);
    void* texels = image->allocatePixels();
    if (texels == nullptr) {
        image->release();
        return nullptr;
    }
    preferHugePages(texels, static_cast<size_t>(image->_imageSize));
    const size_t texelBytes = image->bytesPerPixel();
    const size_t rowBytes = static_cast<size_t>(image->_imageSize) / height;
    for (uint32_t y = 0; y < pictureHeight; ++y)
        std::memset(static_cast<uint8_t*>(texels) + y * rowBytes + pictureWidth * texelBytes, 0,
            rowBytes - pictureWidth * texelBytes);
    std::memset(static_cast<uint8_t*>(texels) + pictureHeight * rowBytes, 0, (height - pictureHeight) * rowBytes);
    return image;
}

// Alpha 0 on the outermost rows and columns of the width x height picture
// at the image's lower-left corner, alphaOffset being the alpha byte's place
// in a texel; the clamped texture then fades to nothing at the bounds.
void clearBorderAlpha(igImage* image, uint32_t width, uint32_t height, uint32_t alphaOffset)
{
    auto clear = [&](uint32_t x, uint32_t y) {
        if (uint8_t* texel = image->getPixelAddress(x, y))
            texel[alphaOffset] = 0;
    };
    for (uint32_t x = 0; x < width; ++x) {
        clear(x, 0);
        clear(x, height - 1);
    }
    for (uint32_t y = 0; y < height; ++y) {
        clear(0, y);
        clear(width - 1, y);
    }
}

void keepSideAlpha(const igImage& image, OverlayPicture& picture)
{
    const uint32_t alpha = overlayAlphaOffset(image);
    picture.westAlpha.resize(picture.height);
    picture.eastAlpha.resize(picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) {
        picture.westAlpha[y] = image.getPixelAddress(0, y)[alpha];
        picture.eastAlpha[y] = image.getPixelAddress(picture.width - 1, y)[alpha];
    }
}

// One picture row into texels; the layout is chosen once a row, so each loop
// is a plain one the compiler can vectorise.
void copyRow(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t bytesIn, bool blueFirst)
{
    switch (bytesIn) {
    case 1:
        for (uint32_t x = 0; x < width; ++x)
            out[2 * x] = in[x], out[2 * x + 1] = 255;
        break;
    case 2:
        std::memcpy(out, in, size_t(width) * 2);
        break;
    case 3:
        if (blueFirst) {
            for (uint32_t x = 0; x < width; ++x, in += 3, out += 4)
                out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
        } else {
            // The kit's vector routine takes whole groups of 16 pixels.
            static const bool vector = kit::pixels::hasSsse3();
            const uint32_t done = vector ? kit::pixels::rgb888ToRgba8888Ssse3(out, in, width, 255) : 0;
            in += size_t(done) * 3, out += size_t(done) * 4;
            for (uint32_t x = done; x < width; ++x, in += 3, out += 4)
                out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
        }
        break;
    default:
        std::memcpy(out, in, size_t(width) * 4);
    }
}

bool fitsTexture(uint32_t width, uint32_t height, uint32_t maxSide)
{
    // The kit keeps sides in 16 bits.
    maxSide = std::min<uint32_t>(maxSide, 1u << 15);
    return width > 0 && height > 0 && paddedSide(width) <= maxSide && paddedSide(height) <= maxSide;
}

// Hands a padded image holding the picture to out, keeping the side columns'
// alpha before the border's is cleared.
void finishPicture(igImage* image, uint32_t width, uint32_t height, OverlayPicture& out)
{
    if (out.image != nullptr)
        out.image->release();
    out = { image, width, height, {}, {} };
    keepSideAlpha(*image, out);
    clearBorderAlpha(image, width, height, overlayAlphaOffset(*image));
}

// A JPEG decodes straight into the padded image, made once its header gives
// the size: no rows of its own and no copy (a 4096 x 2048 photo's 24 MiB of
// RGB rows would otherwise be written, read and expanded once more).
struct JpegTarget {
    uint32_t maxSide;
    igImage* image = nullptr;
    uint32_t width = 0, height = 0; // the picture's
};

Status placeJpegRows(void* context, uint32_t width, uint32_t height, uint8_t** topRow, ptrdiff_t* step)
{
    auto* target = static_cast<JpegTarget*>(context);
    if (!fitsTexture(width, height, target->maxSide))
        return kOverlayNoTexture;
    target->image = makePaddedImage(paddedSide(width), paddedSide(height), IG_GFX_TEXTURE_FORMAT_RGBA_8888_32,
        IG_GFX_IMAGE_ORDER_DEFAULT, width, height);
    if (target->image == nullptr)
        return kOverlayNoMemory;
    target->width = width;
    target->height = height;
    // Image row 0 is the picture's bottom row.
    *topRow = target->image->getPixelAddress(0, height - 1);
    *step = -ptrdiff_t(target->image->_bytesPerRow);
    return kStatusSuccess;
}

Status decodeJpegOverlay(const uint8_t* data, size_t length, uint32_t maxSide, OverlayPicture& out)
{
    JpegTarget target { maxSide };
    const Status status = decodeJpegRgbaRows(data, length, placeJpegRows, &target);
    if (status != kStatusSuccess) {
        if (target.image != nullptr)
            target.image->release();
        return status;
    }
    finishPicture(target.image, target.width, target.height, out);
    return kStatusSuccess;
}

} // namespace

bool isJpegExtension(std::u16string_view extension)
{
    return sameWithoutCase(extension, u".jpg") || sameWithoutCase(extension, u".jpeg");
}

bool isPngExtension(std::u16string_view extension)
{
    return sameWithoutCase(extension, u".png");
}

bool isBmpExtension(std::u16string_view extension)
{
    return sameWithoutCase(extension, u".bmp");
}

bool isMwaExtension(std::u16string_view extension)
{
    return sameWithoutCase(extension, u".mwa");
}

bool isTgaExtension(std::u16string_view extension)
{
    return sameWithoutCase(extension, u".tga");
}

std::u16string_view findExtension(std::u16string_view path)
{
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i] == u'.')
            return path.substr(i);
        if (path[i] == u'/')
            break;
    }
    return {};
}

OverlayPictureKind overlayPictureKind(const std::filesystem::path& path)
{
    const std::u16string text = path.u16string();
    const std::u16string_view extension = findExtension(text);
    if (isPngExtension(extension))
        return OverlayPictureKind::png;
    if (isBmpExtension(extension))
        return OverlayPictureKind::bmp;
    if (isJpegExtension(extension))
        return OverlayPictureKind::jpeg;
    if (isTgaExtension(extension))
        return OverlayPictureKind::tga;
    return OverlayPictureKind::other;
}

uint32_t overlayAlphaOffset(const igImage& image)
{
    return image._pfmt == IG_GFX_TEXTURE_FORMAT_LA_88_16 ? 1 : 3;
}

uint32_t paddedSide(uint32_t size)
{
    uint32_t side = 1;
    while (side < size && side < (1u << 31))
        side <<= 1;
    return side;
}

Status padOverlayPixels(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowBytes, int layout,
    bool blueFirst, uint32_t maxSide, OverlayPicture& out)
{
    LayoutCopy copy;
    if (!layoutCopy(layout, copy) || (blueFirst && layout != kImageLayoutRgb))
        return kOverlayBadLayout;
    if (!fitsTexture(width, height, maxSide))
        return kOverlayNoTexture;
    assert(rowBytes >= size_t(width) * copy.bytesIn);
    igImage* image = makePaddedImage(
        paddedSide(width), paddedSide(height), copy.format, IG_GFX_IMAGE_ORDER_DEFAULT, width, height);
    if (image == nullptr)
        return kOverlayNoMemory;
    for (uint32_t y = 0; y < height; ++y)
        copyRow(pixels + size_t(y) * rowBytes, image->getPixelAddress(0, y), width, copy.bytesIn, blueFirst);
    finishPicture(image, width, height, out);
    return kStatusSuccess;
}

Status decodeOverlayPicture(
    OverlayPictureKind kind, const uint8_t* data, size_t length, uint32_t maxSide, OverlayPicture& out)
{
    uint8_t* pixels = nullptr;
    int width = 0, height = 0, layout = kImageLayoutRgb;
    size_t rowBytes = 0;
    Status status = kOverlayBadLayout;
    switch (kind) {
    case OverlayPictureKind::png:
        status = decodePngImage(data, length, nullptr, &pixels, &width, &height, &layout, true);
        rowBytes = size_t(std::max(width, 0))
            * (layout == kImageLayoutRgba       ? 4
                    : layout == kImageLayoutRgb ? 3
                                                : 1 + (layout == kImageLayoutGreyAlpha));
        break;
    case OverlayPictureKind::jpeg:
        if (isJpegData(data, length))
            return decodeJpegOverlay(data, length, maxSide, out);
        // Anything else goes to the wavelet decoder, as for a tile.
        status = decodeJpegImage(data, length, nullptr, &pixels, &width, &height, 0, true, false);
        rowBytes = size_t(std::max(width, 0)) * 3;
        break;
    case OverlayPictureKind::bmp:
        status = decodeBmpImage(data, length, &pixels, &width, &height, &layout);
        rowBytes = (size_t(std::max(width, 0)) * 3 + 3) & ~size_t(3);
        break;
    case OverlayPictureKind::tga:
        return kOverlayTgaRefused;
    case OverlayPictureKind::other:
        return kOverlayBadLayout;
    }
    if (status != kStatusSuccess)
        return status;
    if (width <= 0 || height <= 0)
        status = kOverlayBadLayout;
    else
        status = padOverlayPixels(
            pixels, uint32_t(width), uint32_t(height), rowBytes, layout, kind == OverlayPictureKind::bmp, maxSide, out);
    releaseDecodedBuffer(pixels, nullptr);
    return status;
}

Status loadKitOverlayPicture(const std::filesystem::path& path, uint32_t maxSide, OverlayPicture& out)
{
    igImage* loaded = igImage::create();
    if (loaded == nullptr)
        return kOverlayNoMemory;
    const std::string name = toUtf8(path.u16string());
    Status status = kStatusSuccess;
    if (!loaded->load(name.c_str()) || !loaded->hasPixelRows())
        status = kOverlayEmptyFile;
    else if (!loaded->convert(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32) && !loaded->convert(IG_GFX_TEXTURE_FORMAT_LA_88_16))
        status = kOverlayBadImageFormat;
    else if (!fitsTexture(loaded->_px, loaded->_py, maxSide))
        status = kOverlayNoTexture;
    if (status == kStatusSuccess) {
        const uint32_t width = loaded->_px, height = loaded->_py;
        OverlayPicture sides { nullptr, width, height, {}, {} };
        keepSideAlpha(*loaded, sides);
        clearBorderAlpha(loaded, width, height, overlayAlphaOffset(*loaded));
        // insertImage reads the whole target: every texel starts at zero.
        igImage* image
            = makePaddedImage(paddedSide(width), paddedSide(height), loaded->_pfmt, int32_t(loaded->_order), 0, 0);
        if (image == nullptr)
            status = kOverlayNoMemory;
        else if (!image->insertImage(loaded, 0, 0)) {
            image->release();
            status = kOverlayBadImageFormat;
        } else {
            if (out.image != nullptr)
                out.image->release();
            out = { image, width, height, std::move(sides.westAlpha), std::move(sides.eastAlpha) };
        }
    }
    loaded->release();
    return status;
}
