// Packed DIBs from arbitrary bytes: the first byte picks the placement flags
// and the size of the area drawn into, the rest is the DIB. An image that
// calls itself valid must draw, tile and make a region without reading past
// its bytes; one that does not must draw nothing.
#include "platform/win/Gdi.h"
#include "ui/SkinImage.h"

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    ui::resetProgramPalette();
    ui::DibImage image(data + 1, size - 1);
    image.setFlags(control & 0x1F);
    image.SetOffset((control >> 5) & 1 ? -3 : 2, (control >> 6) & 1 ? 1 : -2);
    const int side = 4 + (control >> 5) * 5; // 4 .. 39
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bitmap = win::CreateCompatibleBitmap(dc, 40, 40);
    win::HGDIOBJ previous = win::SelectObject(dc, bitmap);
    bool drawn = image.Draw(dc, { 1, 1, 1 + side, 1 + side }, true);
    if (!image.IsValid()) {
        require(!drawn);
    } else {
        const win::SIZE s = image.GetSize();
        require(s.cx > 0 && s.cy != 0);
        image.DrawTiled(true, dc, { 0, 0, 40, side }, false);
        image.DrawTiled(false, dc, { 0, 0, side, 40 }, false);
        win::HRGN region = image.CreateRegion({ side, side }, 0xFF00FF, control & 7);
        require(region != nullptr);
        win::DeleteObject(region);
    }
    win::SelectObject(dc, previous);
    win::DeleteObject(bitmap);
    win::DeleteDC(dc);
    return 0;
}
