// The backend seam: which backend a window reports to, and the read-only
// views of top-level windows a backend draws from.
#include "platform/win/Backend.h"
#include "platform/win/WindowState.h"

#include <algorithm>
#include <cstring>

namespace win {

namespace {

// The backend of a top-level window, or null; needs userLock() held.
WindowBackend* backendOfTopLevel(const Window& window)
{
    // Child windows carry no backend of their own here, so callers holding a child must look up
    // its root first. A top-level window without a queue yields null as well.
    if (window.parent || !window.queue)
        return nullptr;
    return window.queue->backend;
}

} // namespace

void attachBackend(WindowBackend* backend)
{
    // The lock is needed because a window's queue, and so its backend, can be looked up from a
    // thread other than the one that attached it.
    auto lock = userLock();
    currentQueue()->backend = backend;
}

void notifyBackend(HWND handle, BackendNotice notice)
{
    // The pointer is copied out under the lock and used after its release, since the backend reads
    // the window back through topLevelState, which takes the same lock. The backend therefore has
    // to stay alive until the call returns.
    WindowBackend* backend;
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window)
            return;
        backend = backendOfTopLevel(*window);
    }
    if (!backend)
        return;
    switch (notice) {
    case BackendNotice::changed:
        backend->topLevelChanged(handle);
        break;
    case BackendNotice::shaped:
        backend->topLevelShaped(handle);
        break;
    case BackendNotice::destroyed:
        backend->topLevelDestroyed(handle);
        break;
    }
}

WindowBackend* backendOfThisThread()
{
    auto lock = userLock();
    return currentQueue()->backend;
}

// The notice goes to the backend of the calling thread's queue, not that of the thread owning
// `window`. A thread with no backend attached drops it silently.
void notifyCaptureChanged(HWND window)
{
    if (WindowBackend* backend = backendOfThisThread())
        backend->captureChanged(window);
}

void notifyPointerWarped(int x, int y)
{
    if (WindowBackend* backend = backendOfThisThread())
        backend->pointerWarped(x, y);
}

void notifyCursorChanged(const CursorTag* cursor)
{
    if (WindowBackend* backend = backendOfThisThread())
        backend->cursorChanged(cursor);
}

void notifyActivated(HWND window)
{
    if (WindowBackend* backend = backendOfThisThread())
        backend->activated(window);
}

BOOL MessageBeep(UINT)
{
    if (WindowBackend* backend = backendOfThisThread())
        backend->beep();
    return true;
}

void notifyPainted(HWND handle, const pixman_region32_t& area)
{
    if (!pixman_region32_not_empty(const_cast<pixman_region32_t*>(&area)))
        return;
    WindowBackend* backend;
    HWND root;
    {
        auto lock = userLock();
        // The root is resolved under the same lock as its lookup. `area` is passed on
        // untranslated, so even for a child `handle` it must already be in the root's coordinates.
        root = rootOf(handle);
        auto window = findWindow(root);
        if (!window)
            return;
        backend = backendOfTopLevel(*window);
    }
    if (!backend)
        return;
    // Only the bounding box is reported: painted boxes (0,0)-(10,10) and (50,50)-(60,60) arrive as
    // one rectangle (0,0)-(60,60), unpainted middle included.
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(&area));
    backend->surfacePainted(root, RECT { e->x1, e->y1, e->x2, e->y2 });
}

bool topLevelState(HWND handle, TopLevelState* state)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window || window->parent || !state)
        return false;
    state->rect = window->rect;
    state->style = window->style;
    state->exStyle = window->exStyle;
    state->owner = window->owner;
    state->hasShape = window->shape != nullptr;
    // An unshaped window stores an empty list, which clears rectangles left in a reused `state`.
    state->shape = window->shape ? GetRegionRects(window->shape) : std::vector<RECT> {};
    return true;
}

bool copySurface(HWND handle, const RECT& area, std::vector<uint32_t>* out, RECT* clipped)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window || !window->surface || !out || !clipped)
        return false;
    const Surface& surface = *window->surface;
    // For a 100 x 50 surface, an area of (-10,20)-(40,80) clips to (0,20)-(40,50), which gives 40
    // x 30 pixels.
    RECT r { std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, surface.width),
        std::min(area.bottom, surface.height) };
    out->clear();
    // An area wholly outside the surface is a success with no pixels, so callers must check
    // `clipped` and not just the result.
    if (r.right <= r.left || r.bottom <= r.top) {
        *clipped = RECT {};
        return true;
    }
    size_t width = size_t(r.right - r.left);
    out->resize(width * size_t(r.bottom - r.top));
    // Rows are copied singly because `out` is packed while surface rows lie `stride` pixels apart.
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(out->data() + size_t(y - r.top) * width,
            surface.pixels.data() + size_t(y) * size_t(surface.stride) + size_t(r.left), width * 4);
    *clipped = r;
    return true;
}

bool copySurfaceInto(
    HWND handle, const RECT& area, uint32_t* destination, size_t stride, int width, int height, RECT* clipped)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window || !window->surface || !destination || !clipped)
        return false;
    const Surface& surface = *window->surface;
    RECT r { std::max(area.left, 0), std::max(area.top, 0), std::min({ area.right, surface.width, width }),
        std::min({ area.bottom, surface.height, height }) };
    if (r.right <= r.left || r.bottom <= r.top) {
        *clipped = RECT {};
        return true;
    }
    const size_t rowBytes = size_t(r.right - r.left) * 4;
    // Pixels keep their surface coordinates: with a destination stride of 100, pixel (3,2) lands
    // at index 203. Pixels outside the clipped rectangle are left as they were.
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(destination + size_t(y) * stride + size_t(r.left),
            surface.pixels.data() + size_t(y) * size_t(surface.stride) + size_t(r.left), rowBytes);
    *clipped = r;
    return true;
}

} // namespace win
