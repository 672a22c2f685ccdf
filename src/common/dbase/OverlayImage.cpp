#include "common/dbase/OverlayImage.h"

#include "common/base/Utf8.h"
#include "common/dbase/ImageDecoding.h"
#include "common/dbase/OverlayTexture.h"
#include "kit/graphics/igImage.h"

#include <algorithm>
#include <cassert>
#include <cstring>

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

// An image of the padded size, format and order with zeroed texels it owns.
igImage* makePaddedImage(uint32_t width, uint32_t height, int32_t format, int32_t order)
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
    std::memset(texels, 0, static_cast<size_t>(image->_imageSize));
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

bool fitsTexture(uint32_t width, uint32_t height, uint32_t maxSide)
{
    // The kit keeps sides in 16 bits.
    maxSide = std::min<uint32_t>(maxSide, 1u << 15);
    return width > 0 && height > 0 && paddedSide(width) <= maxSide && paddedSide(height) <= maxSide;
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
    igImage* image = makePaddedImage(paddedSide(width), paddedSide(height), copy.format, IG_GFX_IMAGE_ORDER_DEFAULT);
    if (image == nullptr)
        return kOverlayNoMemory;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + size_t(y) * rowBytes;
        uint8_t* texel = image->getPixelAddress(0, y);
        for (uint32_t x = 0; x < width; ++x, in += copy.bytesIn, texel += copy.bytesOut) {
            switch (copy.bytesIn) {
            case 1:
                texel[0] = in[0], texel[1] = 255;
                break;
            case 2:
                texel[0] = in[0], texel[1] = in[1];
                break;
            case 3:
                texel[0] = in[blueFirst ? 2 : 0], texel[1] = in[1], texel[2] = in[blueFirst ? 0 : 2];
                texel[3] = 255;
                break;
            default:
                std::memcpy(texel, in, 4);
            }
        }
    }
    if (out.image != nullptr)
        out.image->release();
    out = { image, width, height, {}, {} };
    keepSideAlpha(*image, out);
    clearBorderAlpha(image, width, height, copy.bytesOut - 1);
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
        igImage* image = makePaddedImage(paddedSide(width), paddedSide(height), loaded->_pfmt, int32_t(loaded->_order));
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
