// The GDI's DIB calls on arbitrary headers, colour tables, bits and
// coordinates (anywhere in int): SetDIBitsToDevice and StretchDIBits into a
// small memory DC under a fuzzer-chosen viewport, and a DIB section made from
// the header, drawn and read back. A header the GDI refuses draws nothing;
// whatever it accepts stays inside the buffers it was given.
//
// Input: 44 bytes of parameters (little-endian), a 16-bit info size, the
// info block, then the bits.
//   0 x  4 y  8 width  12 height  16 sourceX  20 sourceY  24 sourceWidth  28 sourceHeight (int32)
//   32 startScan  34 scanLines (uint16)  36 usage  37 rop (uint8)  38 viewportX  40 viewportY (int16)
//   42 info size (uint16)
#include "platform/win/Gdi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace win;

namespace {

constexpr size_t kParameters = 44;
constexpr int kCanvas = 48;
constexpr int kMaxSectionSide = 512; // sections are filled whole: keep each input cheap

void require(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename T> T read(const uint8_t* data, size_t offset)
{
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

struct Canvas {
    Canvas()
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, kCanvas, kCanvas);
        SelectObject(dc, bitmap);
    }
    HDC dc;
    HBITMAP bitmap;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kParameters)
        return 0;
    static Canvas canvas;
    const int x = read<int32_t>(data, 0), y = read<int32_t>(data, 4);
    const int width = read<int32_t>(data, 8), height = read<int32_t>(data, 12);
    const int sourceX = read<int32_t>(data, 16), sourceY = read<int32_t>(data, 20);
    const int sourceWidth = read<int32_t>(data, 24), sourceHeight = read<int32_t>(data, 28);
    const UINT startScan = read<uint16_t>(data, 32), scanLines = read<uint16_t>(data, 34);
    const UINT usage = data[36] & 1 ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    const DWORD rops[] = { SRCCOPY, SRCAND, SRCPAINT, PATCOPY };
    const DWORD rop = rops[data[37] & 3];
    const size_t infoSize = std::min<size_t>(read<uint16_t>(data, 42), size - kParameters);
    // The info block in memory aligned as the header wants, with room for a whole colour table.
    std::vector<uint32_t> infoWords((std::max(infoSize, sizeof(BITMAPINFO)) + 3) / 4, 0);
    std::memcpy(infoWords.data(), data + kParameters, infoSize);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(infoWords.data());
    const uint8_t* bits = data + kParameters + infoSize;
    const size_t bitsSize = size - kParameters - infoSize;
    // An empty bits buffer still needs an address the calls may not read.
    const uint8_t none = 0;

    SetViewportOrgEx(canvas.dc, read<int16_t>(data, 38), read<int16_t>(data, 40), nullptr);
    int lines = SetDIBitsToDevice(canvas.dc, x, y, DWORD(width), DWORD(height), sourceX, sourceY, startScan, scanLines,
        bitsSize ? bits : &none, bitsSize, info, infoSize, usage);
    require(lines == 0 || UINT(lines) == scanLines);
    int rows = StretchDIBits(canvas.dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight,
        bitsSize ? bits : &none, bitsSize, info, infoSize, usage, rop);
    require(rows == 0 || rows == std::abs(int64_t(info->header.height)));
    SetViewportOrgEx(canvas.dc, 0, 0, nullptr);

    if (infoSize >= sizeof(BITMAPINFOHEADER) && info->header.width > 0 && info->header.width <= kMaxSectionSide
        && std::abs(int64_t(info->header.height)) <= kMaxSectionSide) {
        void* sectionBits = nullptr;
        HBITMAP section = CreateDIBSection(canvas.dc, info, usage, &sectionBits, nullptr, 0);
        require((section == nullptr) == (sectionBits == nullptr));
        if (section) {
            SIZE side;
            require(GetBitmapSize(section, &side));
            std::memset(sectionBits, 0x5A, size_t(side.cx) * size_t(side.cy) * 4);
            HDC from = CreateCompatibleDC(nullptr);
            HGDIOBJ was = SelectObject(from, section);
            BitBlt(canvas.dc, x % kCanvas, y % kCanvas, side.cx, side.cy, from, sourceX, sourceY, SRCCOPY);
            BITMAPINFO back {};
            back.header = info->header;
            back.header.size = sizeof(BITMAPINFOHEADER);
            back.header.bitCount = data[37] & 4 ? 24 : 32;
            back.header.compression = BI_RGB;
            std::vector<uint8_t> copy(size_t(side.cx) * 4 * size_t(side.cy));
            int got = GetDIBits(from, section, startScan, scanLines, copy.data(), copy.size(), &back, DIB_RGB_COLORS);
            require(got == 0 || UINT(got) == scanLines);
            SelectObject(from, was);
            DeleteDC(from);
            require(DeleteObject(section));
        }
    }
    return 0;
}
