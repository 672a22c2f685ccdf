// Feeds arbitrary pictures and pixel layouts to the overlay's padding, as a
// downloaded or mailed picture arrives. Input:
//   0  mode: 0 PNG, 1 JPEG, 2 BMP file bytes from offset 2 on; 3 raw pixels
//   1  largest texture side, as a power of two (low 4 bits)
// raw pixels (mode 3):
//   2  decoder layout (any byte; only 0..3 are layouts)
//   3  bit 0: blue first (BMP order); bits 1-2: row padding in bytes
//   4  u16 width, 6 u16 height (little-endian), pixels from 8
// Whatever the bytes, a picture is refused or becomes an image of power-of-
// two sides within the largest texture, holding the picture in its lower-
// left corner with transparent edges and zero padding.
#include "common/dbase/ImageDecoding.h"
#include "common/dbase/OverlayImage.h"
#include "common/dbase/OverlayTexture.h"
#include "kit/core/igCore.h"
#include "kit/graphics/igImage.h"

#include <cstdint>
#include <cstdlib>

namespace {

void checkPicture(const OverlayPicture& picture, uint32_t maxSide)
{
    const igImage* image = picture.image;
    const uint32_t width = image->_px, height = image->_py;
    if ((width & (width - 1)) != 0 || (height & (height - 1)) != 0 || width > maxSide || height > maxSide
        || picture.width == 0 || picture.height == 0 || picture.width > width || picture.height > height)
        std::abort();
    const bool rgba = image->_pfmt == IG_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    const uint32_t bytes = rgba ? 4 : 2;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* texel = image->getPixelAddress(x, y);
            const bool inside = x < picture.width && y < picture.height;
            const bool edge = x == 0 || y == 0 || x + 1 == picture.width || y + 1 == picture.height;
            if ((!inside || edge) && texel[bytes - 1] != 0)
                std::abort();
            if (!inside && texel[0] != 0)
                std::abort();
        }
}

uint32_t bytesIn(int layout)
{
    static const uint32_t kBytes[] = { 3, 1, 4, 2 };
    return layout >= 0 && layout < 4 ? kBytes[layout] : 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (coreStartup(), true);
    (void)started;
    if (size < 2)
        return 0;
    const uint32_t maxSide = 1u << (data[1] & 15);
    OverlayPicture picture;
    Status status;
    if (data[0] % 4 < 3) {
        static const OverlayPictureKind kKinds[]
            = { OverlayPictureKind::png, OverlayPictureKind::jpeg, OverlayPictureKind::bmp };
        // Other data is JPEG 2000 to the JPEG decoder, which has a target of its own.
        if (data[0] % 4 == 1 && !isJpegData(data + 2, size - 2))
            return 0;
        status = decodeOverlayPicture(kKinds[data[0] % 4], data + 2, size - 2, maxSide, picture);
    } else {
        if (size < 8)
            return 0;
        const int layout = static_cast<int8_t>(data[2]);
        const bool blueFirst = data[3] & 1;
        const uint32_t width = data[4] | data[5] << 8, height = data[6] | data[7] << 8;
        const size_t rowBytes = size_t(width) * bytesIn(layout) + ((data[3] >> 1) & 3);
        if (rowBytes * height > size - 8)
            return 0;
        status = padOverlayPixels(data + 8, width, height, rowBytes, layout, blueFirst, maxSide, picture);
    }
    if ((status == kStatusSuccess) != (picture.image != nullptr))
        std::abort();
    if (picture.image != nullptr) {
        checkPicture(picture, maxSide);
        picture.image->release();
    }
    return 0;
}
