// GDI on pixman images: device contexts for window surfaces and memory
// bitmaps, brushes, pens, bitmaps and DIB sections, palettes as plain data,
// the block transfers and fills the panes use, and the system colour and
// metric tables. A DC clips to the visible part of its window (minus
// clipped children and siblings, within the window's region), to the update
// region while painting, and to the caller's clip region. Logical
// coordinates map to device ones by the viewport origin only. One thread
// uses a DC at a time.
#pragma once

#include "platform/win/GdiObject.h"
#include "platform/win/GdiObjects.h"
#include "platform/win/Region.h"
#include "platform/win/WinTypes.h"

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace win {

struct BrushObject;
struct PenObject;
struct BitmapObject;
struct FontObject;
struct PaletteObject;
using HBRUSH = BrushObject*;
using HPEN = PenObject*;
using HBITMAP = BitmapObject*;
using HFONT = FontObject*;
using HPALETTE = PaletteObject*;

struct DeviceContext;
using HDC = DeviceContext*;

constexpr int kMaxBitmapSize = 16384; // either side; bounds every bitmap and DIB at 1 GiB of 32-bit pixels

struct RGBQUAD {
    uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};
struct BITMAPINFOHEADER {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0; // negative: rows stored top-down
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
// The header followed by its colour table (or three BI_BITFIELDS masks), as
// the caller lays it out in memory: `colors` holds as many entries as the
// header asks for, and `infoSize` bounds how many bytes may be read.
struct BITMAPINFO {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};
enum : uint32_t { BI_RGB = 0, BI_BITFIELDS = 3 };
enum : UINT { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };

// Raster operations.
enum : DWORD { SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, PATCOPY = 0x00F00021 };
// Background modes.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
// Stock objects.
enum : int {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    DEFAULT_GUI_FONT = 17,
    DEFAULT_PALETTE = 15,
};
// System colours (the ones the skin and the dialogs read).
enum : int {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26,
    kSystemColorCount = 31,
};
// System metrics.
enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXVSCROLL = 2,
    SM_CYHSCROLL = 3,
    SM_CYCAPTION = 4,
    SM_CXBORDER = 5,
    SM_CYBORDER = 6,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CXCURSOR = 13,
    SM_CYCURSOR = 14,
    SM_CXDOUBLECLK = 36,
    SM_CYDOUBLECLK = 37,
    SM_CXEDGE = 45,
    SM_CYEDGE = 46,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50,
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL erase = false;
    RECT paint;
};

// Window DCs and painting.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL UpdateWindow(HWND window);
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
// The top-level window's pixels (x8r8g8b8, stride = width): what a backend shows.
const uint32_t* windowSurfacePixels(HWND topLevel, int* width, int* height);

// Memory DCs and objects.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetStockObject(int which);
HGDIOBJ GetCurrentObject(HDC dc, GdiKind kind);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH GetSysColorBrush(int index);
HPEN CreatePen(int style, int width, COLORREF color);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A 32- or 24-bit DIB section; `*bits` receives its rows in the header's order.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
BOOL GetBitmapSize(HBITMAP bitmap, SIZE* size);

// DC state.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
// Clip regions are in device coordinates, as in GDI; null removes the clip.
int SelectClipRgn(HDC dc, HRGN region);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* box);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);

// Palettes: plain data; palette-relative colours index the selected one.
HPALETTE CreatePalette(const PALETTEENTRY* entries, int count);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

// Drawing.
int FillRect(HDC dc, const RECT& rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT& rect, HBRUSH brush);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
BOOL DrawFocusRect(HDC dc, const RECT& rect);
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);

// DIB transfers. `infoSize` is how many bytes of `info` are valid (header and
// colour table) and `bitsSize` how many bytes `bits` holds: a header that does
// not fit them draws nothing and fails (returns 0).
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
    UINT scanLines, const void* bits, size_t bitsSize, const BITMAPINFO* info, size_t infoSize, UINT usage);
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
    int sourceHeight, const void* bits, size_t bitsSize, const BITMAPINFO* info, size_t infoSize, UINT usage,
    DWORD rop);
// Reads a bitmap's rows as a 24- or 32-bit DIB (bits null: fills in the header only).
int GetDIBits(
    HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, void* bits, size_t bitsSize, BITMAPINFO* info, UINT usage);

COLORREF GetSysColor(int index);
int GetSystemMetrics(int index);

} // namespace win
