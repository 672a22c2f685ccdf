// ui_shot: draws through the window layer's null backend into a PNG.
//   ui_shot demo <out.png>                      a demo window: children, a shaped child, text, a focus rectangle
//   ui_shot bmp <in.bmp> <width>x<height> <out.png>   a BMP file stretched to a size
// The BMP goes through the same header checks as any DIB handed to the GDI.
#include "platform/win/Gdi.h"
#include "platform/win/Message.h"
#include "platform/win/PngFile.h"
#include "platform/win/Text.h"
#include "platform/win/Window.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace win;

namespace {

constexpr size_t kBmpFileHeader = 14; // "BM", file size, two reserved words, offset of the bits
// 256 MiB. A longer file is not read at all and ends up reported as no BMP file.
constexpr size_t kMaxBmpBytes = size_t(256) << 20;

// One procedure paints all three windows of the demo and tells them apart by control id: 0 is the
// frame, 1 the button with the focus rectangle, 2 the shaped badge.
LRESULT demoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    int id = GetDlgCtrlID(window);
    HBRUSH brush = CreateSolidBrush(id == 0 ? RGB(236, 233, 216) : id == 1 ? RGB(58, 110, 165) : RGB(200, 80, 40));
    FillRect(dc, client, brush);
    DeleteObject(brush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, id == 0 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    std::u16string text = GetWindowText(window);
    RECT box = client;
    InflateRect(&box, -6, -6);
    DrawText(dc, text, &box, id == 0 ? DT_WORDBREAK : DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (id == 1)
        DrawFocusRect(dc, box);
    EndPaint(window, &ps);
    return 0;
}

// Creates the windows, lets them paint by emptying the queue, then writes the frame's surface,
// children included. Returns the exit status.
int demo(const char* out)
{
    RegisterClass({ 0, demoProc, nullptr, u"UiShotDemo" });
    // In the drawn text the doubled ampersand shows as one, and the single one underlines the
    // letter after it.
    HWND frame = CreateWindowEx(0, u"UiShotDemo", u"Places\nfind && display the &layers you want",
        WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 400, 300, nullptr, 0, nullptr);
    HWND button
        = CreateWindowEx(0, u"UiShotDemo", u"&Search", WS_CHILD | WS_VISIBLE, 20, 200, 120, 40, frame, 1, nullptr);
    HWND badge = CreateWindowEx(
        0, u"UiShotDemo", u"\u8868\u793A", WS_CHILD | WS_VISIBLE, 260, 180, 100, 100, frame, 2, nullptr);
    // The two rectangles form a T: a bar 100 wide over a stem 50 wide, centred from 25 to 75. The
    // lower corners lie outside the window's shape.
    RECT parts[] = { { 0, 0, 100, 50 }, { 25, 50, 75, 100 } };
    SetWindowRgn(badge, ExtCreateRegion(parts, 2), false);
    MSG message;
    // PeekMessage does not wait, so the loop ends once the pending paints are done.
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&message);
    int width = 0, height = 0;
    const uint32_t* pixels = windowSurfacePixels(frame, &width, &height);
    bool ok = pixels && writePng(out, pixels, width, height, width);
    (void)button;
    DestroyWindow(frame);
    return ok ? 0 : 1;
}

// Checks size and file, stretches the picture into a bitmap of the asked size and writes that as
// PNG. Returns 2 for a bad size argument, 1 for a bad file or a failed write.
int stretchBmp(const char* in, const char* size, const char* out)
{
    int width = 0, height = 0;
    // The limits are checked before anything is allocated, which also bounds the pixel buffer
    // further down.
    if (std::sscanf(size, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width > kMaxBitmapSize
        || height > kMaxBitmapSize) {
        std::fprintf(stderr, "ui_shot: bad size %s\n", size);
        return 2;
    }
    std::ifstream file(in, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (file) {
        file.seekg(0, std::ios::end);
        std::streamoff length = file.tellg();
        // A file that is missing, empty or too long leaves bytes empty, and the size check below
        // rejects it.
        if (length > 0 && size_t(length) <= kMaxBmpBytes) {
            bytes.resize(size_t(length));
            file.seekg(0);
            file.read(reinterpret_cast<char*>(bytes.data()), length);
        }
    }
    // At least 14 + 40 = 54 bytes are needed before the fields read below are known to exist.
    if (bytes.size() < kBmpFileHeader + sizeof(BITMAPINFOHEADER) || bytes[0] != 'B' || bytes[1] != 'M') {
        std::fprintf(stderr, "ui_shot: %s is not a BMP file\n", in);
        return 1;
    }
    uint32_t offset;
    // Copied bytewise because position 10 is not aligned for a 32-bit read.
    std::memcpy(&offset, bytes.data() + 10, 4);
    // The bits may start no earlier than the end of the header and no later than the end of the
    // file. With a table of 256 colours the offset is 54 + 1024 = 1078.
    if (offset < kBmpFileHeader + sizeof(BITMAPINFOHEADER) || offset > bytes.size()) {
        std::fprintf(stderr, "ui_shot: bad bits offset in %s\n", in);
        return 1;
    }
    // The info block is copied out so that it is aligned as the header wants.
    std::vector<uint8_t> info(bytes.begin() + kBmpFileHeader, bytes.begin() + offset);
    // A file without a colour table yields just the header, shorter than BITMAPINFO; zeros fill it
    // up so that the cast below covers a whole struct. The call still gets the unpadded size.
    info.resize(std::max(info.size(), sizeof(BITMAPINFO)));
    BITMAPINFOHEADER header;
    std::memcpy(&header, info.data(), sizeof header);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    SelectObject(dc, bitmap);
    // INT_MIN has no positive counterpart; the GDI refuses such a height anyway.
    int sourceHeight = header.height == INT_MIN ? 0 : header.height < 0 ? -header.height : header.height;
    // Both pointers go with the number of bytes really present, so the header's claims can be
    // checked against them. The whole source picture is stretched over the whole bitmap.
    int drawn = StretchDIBits(dc, 0, 0, width, height, 0, 0, header.width, sourceHeight, bytes.data() + offset,
        bytes.size() - offset, reinterpret_cast<const BITMAPINFO*>(info.data()), offset - kBmpFileHeader,
        DIB_RGB_COLORS, SRCCOPY);
    int result = 1;
    if (!drawn) {
        std::fprintf(stderr, "ui_shot: %s has a header the GDI refuses\n", in);
    } else {
        BITMAPINFO out32;
        out32.header.width = width;
        // A negative height asks for the top row first, the order in which the PNG is written; a
        // positive one would turn the picture upside down.
        out32.header.height = -height;
        out32.header.bitCount = 32;
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), pixels.size() * 4, &out32, DIB_RGB_COLORS);
        result = writePng(out, pixels.data(), width, height, width) ? 0 : 1;
    }
    // The DC goes first, since a bitmap still selected into a DC cannot be deleted.
    DeleteDC(dc);
    DeleteObject(bitmap);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "demo"))
        return demo(argv[2]);
    if (argc == 5 && !std::strcmp(argv[1], "bmp"))
        return stretchBmp(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: ui_shot demo <out.png>\n       ui_shot bmp <in.bmp> <width>x<height> <out.png>\n");
    return 2;
}
