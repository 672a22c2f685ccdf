// The drag image: one per process, a copy of an image-list image shown in a
// shaped, topmost popup that never takes activation or input (its region is
// the image's mask; hit tests pass through it to the window below), so
// the window under the pointer still gets the drag's mouse messages. The
// popup is painted as soon as it shows, so the surface holds the image even
// under the null backend. Calls come from the thread that began the drag.
#include "platform/win/CommonControls.h"

#include "platform/win/ImageListInternal.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <optional>

namespace win {

namespace {

constexpr const char16_t* kDragImageClass = u"ov3d.DragImage";

struct DragState {
    std::optional<ImageCell> image; // set from BeginDrag to EndDrag
    POINT hotspot;
    HWND lock = nullptr; // whose client coordinates DragEnter/DragMove give; the desktop for the screen
    bool entered = false;
    bool shown = false; // DragShowNolock's wish, while entered
    POINT at; // the pointer, screen coordinates
    HWND popup = nullptr;
};
DragState& drag()
{
    static DragState state;
    return state;
}

LRESULT dragImageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (drag().popup == window && drag().image)
            drawImageCell(dc, *drag().image, 0, 0, ILD_NORMAL);
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// The mask as a region: one rectangle per run of opaque pixels in a row.
HRGN maskRegion(const ImageCell& cell)
{
    std::vector<RECT> runs;
    for (int y = 0; y < cell.height; ++y) {
        int x = 0;
        const size_t row = size_t(y) * size_t(cell.width);
        while (x < cell.width) {
            while (x < cell.width && cell.transparent[row + size_t(x)])
                ++x;
            const int start = x;
            while (x < cell.width && !cell.transparent[row + size_t(x)])
                ++x;
            if (x > start)
                runs.push_back({ start, y, x, y + 1 });
        }
    }
    return ExtCreateRegion(runs.data(), runs.size());
}

// Puts the popup where the pointer is, showing or hiding it as the state says.
void place()
{
    DragState& d = drag();
    const bool visible = d.image && d.entered && d.shown;
    if (!visible) {
        if (d.popup && IsWindowVisible(d.popup))
            ShowWindow(d.popup, SW_HIDE);
        return;
    }
    const int x = d.at.x - d.hotspot.x, y = d.at.y - d.hotspot.y;
    if (!IsWindow(d.popup)) {
        static bool registered = RegisterClass({ 0, dragImageProc, nullptr, kDragImageClass });
        (void)registered;
        // Owned by the window the drag happens over (the active one over the
        // desktop): an owned popup is one the window manager leaves alone.
        const HWND owner = d.lock != GetDesktopWindow() ? GetAncestor(d.lock, GA_ROOT) : GetActiveWindow();
        d.popup = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TRANSPARENT, kDragImageClass, u"", WS_POPUP, x, y,
            d.image->width, d.image->height, owner, 0, nullptr);
        if (!d.popup)
            return;
        SetWindowRgn(d.popup, maskRegion(*d.image), false);
    }
    SetWindowPos(d.popup, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    if (!IsWindowVisible(d.popup))
        ShowWindow(d.popup, SW_SHOWNOACTIVATE);
    UpdateWindow(d.popup);
}

// (x, y) in the lock window's client coordinates to the screen.
bool toScreen(HWND lock, int x, int y, POINT* out)
{
    *out = { x, y };
    return ClientToScreen(lock, out);
}

} // namespace

BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int hotspotX, int hotspotY)
{
    auto image = copyImageCell(list, index);
    if (!image)
        return false;
    ImageList_EndDrag();
    DragState& d = drag();
    d.image = std::move(image);
    d.hotspot = { hotspotX, hotspotY };
    return true;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y)
{
    DragState& d = drag();
    if (!lock)
        lock = GetDesktopWindow();
    POINT screen;
    if (!d.image || !toScreen(lock, x, y, &screen))
        return false;
    d.lock = lock;
    d.at = screen;
    d.entered = true;
    d.shown = true;
    place();
    return true;
}

BOOL ImageList_DragMove(int x, int y)
{
    DragState& d = drag();
    POINT screen;
    if (!d.image || !d.entered || !toScreen(d.lock, x, y, &screen))
        return false;
    d.at = screen;
    place();
    return true;
}

BOOL ImageList_DragLeave(HWND)
{
    DragState& d = drag();
    if (!d.image || !d.entered)
        return false;
    d.entered = false;
    place();
    return true;
}

BOOL ImageList_DragShowNolock(BOOL show)
{
    DragState& d = drag();
    if (!d.image || !d.entered)
        return false;
    d.shown = show != 0;
    place();
    return true;
}

void ImageList_EndDrag()
{
    DragState& d = drag();
    const HWND popup = d.popup;
    d = DragState {};
    if (IsWindow(popup))
        DestroyWindow(popup);
}

} // namespace win
