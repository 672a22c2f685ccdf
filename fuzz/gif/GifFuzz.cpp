// GIF pictures from arbitrary bytes: what the decoder keeps must hold to its
// contract (frame records inside their bounds, colour indices inside their
// tables), and every frame it calls complete must draw and step without
// reading or writing outside its memory.
#include "platform/win/Gdi.h"
#include "ui/GifPicture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkFrame(const ui::GifFrame& f, const ui::GifPicture& picture)
{
    if (f.header.empty())
        return;
    require(f.width > 0 && f.height > 0 && f.left + f.width <= picture.screenWidth()
        && f.top + f.height <= picture.screenHeight());
    require(f.bitsPerPixel == 1 || f.bitsPerPixel == 4 || f.bitsPerPixel == 8);
    require(f.rowsDecoded >= 0 && f.rowsDecoded <= f.height);
    require(f.header.size() == 40 + 4 * (size_t(1) << f.bitsPerPixel));
    const size_t stride = (size_t(f.width) * f.bitsPerPixel + 31) / 32 * 4;
    require(f.pixels.size() == stride * size_t(f.height) + 1);
    require(f.colorsUsed >= 0 && f.colorsUsed <= (1 << f.bitsPerPixel));
    if (!f.complete())
        return;
    require(f.colorsUsed > 0);
    require(!f.transparent || f.transparentIndex < f.colorsUsed);
    // Every stored index names a colour of the frame's table.
    for (int y = 0; y < f.height; ++y) {
        const uint8_t* row = f.pixels.data() + size_t(y) * stride;
        for (int x = 0; x < f.width; ++x) {
            int index = f.bitsPerPixel == 8 ? row[x]
                : f.bitsPerPixel == 4       ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF
                                            : (row[x >> 3] >> (7 - (x & 7))) & 1;
            require(index < f.colorsUsed);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ui::GifPicture picture;
    picture.load(data, size);
    require(size_t(picture.frameCount()) <= picture.frameCapacity());
    require(picture.frameCapacity() % ui::kGifFrameListStep == 0);
    for (size_t i = 0; i < picture.frameCapacity(); ++i)
        if (const ui::GifFrame* f = picture.frame(i))
            checkFrame(*f, picture);

    // Draw every frame into a small canvas, narrower and wider than the screen.
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bitmap = win::CreateCompatibleBitmap(dc, 24, 24);
    win::HGDIOBJ previous = win::SelectObject(dc, bitmap);
    for (int i = 0; i < picture.frameCount(); ++i) {
        picture.setCurrentFrame(i);
        picture.drawFrame(dc, 0, 0, 24, 24);
        picture.drawFrame(dc, -3, 2, 5, 7);
        picture.realizePalette(dc, false, false);
    }
    win::SelectObject(dc, previous);
    win::DeleteObject(bitmap);
    win::DeleteDC(dc);

    ui::GifImage image;
    image.picture.load(data, size);
    image.step();
    win::HRGN region = image.CreateRegion({ 16, 16 }, 0xFF00FF, 0);
    if (region)
        win::DeleteObject(region);
    return 0;
}
