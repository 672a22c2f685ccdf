// Internal to the window layer: the records behind GDI handles.
#pragma once

#include "platform/win/Gdi.h"

#include <pixman.h>

#include <vector>

namespace win {

struct DcState {
    HRGN clip = nullptr; // owned copy, device coordinates of the DC
    POINT viewport;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    HPALETTE palette = nullptr;
    COLORREF text = 0;
    COLORREF background = 0xFFFFFF;
    int backgroundMode = OPAQUE;
};

struct DeviceContext {
    ~DeviceContext();
    HWND window = nullptr; // null for memory DCs
    pixman_image_t* target = nullptr; // surface or selected bitmap; not owned
    POINT origin; // the window's offset in the target
    pixman_region32_t visible; // where drawing may land, target coordinates
    DcState state;
    std::vector<DcState> saved;
};

// Builds a DC for a window (paint: clipped to the update region `update`, window coordinates).
HDC makeWindowDC(HWND window, const pixman_region32_t* update);
// The effective clip in target coordinates (visible ∩ the caller's clip).
void effectiveClip(HDC dc, pixman_region32_t* out);
// A colour as a target pixel, palette-relative colours resolved through the DC's palette.
uint32_t pixelOf(HDC dc, COLORREF color);
// Fills `area` (target coordinates, already clipped) with one pixel value.
void fillArea(HDC dc, const pixman_region32_t& area, uint32_t pixel);
HBRUSH classBrush(HBRUSH value); // (HBRUSH)(COLOR_x + 1) means the system colour's brush
// Puts `object` into a DC's slot, keeping both objects' selection counts.
template <class T> void selectInto(T*& slot, GdiObject* object)
{
    if (slot)
        --slot->selectedCount;
    slot = static_cast<T*>(object);
    if (slot)
        ++slot->selectedCount;
}

} // namespace win
