// Update regions and the paint cycle. Each window keeps its invalid area in
// its own coordinates; the queue hands out WM_PAINT for the first window of
// the thread that needs it in tree order, so a parent paints before its
// children, and BeginPaint erases (WM_ERASEBKGND) before the caller paints.
#include "platform/win/Draw.h"
#include "platform/win/Gdi.h"
#include "platform/win/GdiState.h"
#include "platform/win/Surface.h"
#include "platform/win/WindowState.h"

#include <algorithm>

namespace win {

namespace {

// Walks from the window up through its parents, so locking a window also holds back painting in
// its whole subtree. It takes no lock itself and reads state that the public functions here guard
// with userLock().
bool underLock(HWND handle)
{
    HWND locked = user().lockedUpdate;
    if (!locked)
        return false;
    for (auto w = findWindow(handle); w; w = w->parent ? findWindow(w->parent) : nullptr)
        if (w->handle == locked)
            return true;
    return false;
}

// Depth-first, the window before its children. A hidden window ends the search of its subtree,
// whereas a window of another queue, or one with nothing to paint, is passed over and its children
// are still searched.
HWND searchPaint(HWND handle, const Queue& queue)
{
    auto window = findWindow(handle);
    if (!window || !(window->style & WS_VISIBLE))
        return nullptr;
    if (window->queue.get() == &queue && pixman_region32_not_empty(&window->update) && !underLock(handle))
        return handle;
    for (HWND child : window->children)
        if (HWND found = searchPaint(child, queue))
            return found;
    return nullptr;
}

} // namespace

namespace {

constexpr uint32_t kNewSurfacePixel = 0xFF000000u; // opaque black

// The image borrows the vector's memory and does not own it, so it must be made anew whenever the
// vector is replaced or the size changes. pixman counts the stride in bytes, hence the factor 4.
pixman_image_t* imageOver(std::vector<uint32_t>& pixels, int width, int height, int stride)
{
    return pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, pixels.data(), stride * 4);
}

// The next size of memory for a side that must hold `needed` pixels.
int grownSide(int have, int needed)
{
    // Growing by half keeps a window that is dragged larger from reallocating at each step: a side
    // of 800 that needs 801 becomes 1200, if kMaxWindowSize allows it. The needed size wins over
    // that limit.
    return std::max(needed, std::min(have + have / 2, kMaxWindowSize));
}

} // namespace

// Sides are clamped to 1, so a window of zero size still has a pixel to point at. stride, rows and
// pixels are computed from members set before them, which relies on their order of declaration in
// the class.
Surface::Surface(int w, int h)
    : width(std::max(w, 1))
    , height(std::max(h, 1))
    , stride(width)
    , rows(height)
    , pixels(size_t(stride) * size_t(rows), kNewSurfacePixel)
{
    image = imageOver(pixels, width, height, stride);
}

Surface::~Surface()
{
    if (image)
        pixman_image_unref(image);
}

// Keeps the top left part common to both sizes and makes newly exposed pixels opaque black. Memory
// is replaced only when a side no longer fits or far too much is held; otherwise just the visible
// size changes.
void Surface::resize(int w, int h)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (w == width && h == height)
        return;
    const int keptWidth = std::min(w, width), keptHeight = std::min(h, height);
    const bool fits = w <= stride && h <= rows;
    // Memory four times what the new size needs goes back (a maximised window restored).
    const bool wasteful = int64_t(w) * h * 4 < int64_t(stride) * rows;
    if (!fits || wasteful) {
        const int newStride = fits ? w : grownSide(stride, w), newRows = fits ? h : grownSide(rows, h);
        std::vector<uint32_t> moved(size_t(newStride) * size_t(newRows), kNewSurfacePixel);
        // Rows are copied one at a time because the old and new strides can differ.
        for (int y = 0; y < keptHeight; ++y)
            std::copy_n(
                pixels.data() + size_t(y) * size_t(stride), keptWidth, moved.data() + size_t(y) * size_t(newStride));
        pixels.swap(moved);
        stride = newStride;
        rows = newRows;
    } else {
        // Memory beyond the old size may hold pixels of an earlier, larger one.
        for (int y = 0; y < h; ++y) {
            uint32_t* row = pixels.data() + size_t(y) * size_t(stride);
            // Going from 100 x 50 to 120 x 60 fills columns 100 to 119 of the first 50 rows and
            // the whole of the last 10.
            std::fill(row + (y < keptHeight ? keptWidth : 0), row + w, kNewSurfacePixel);
        }
    }
    width = w;
    height = h;
    // The old image still describes the former size and perhaps freed memory, so it is replaced
    // even when the pixels stayed in place.
    if (image)
        pixman_image_unref(image);
    image = imageOver(pixels, width, height, stride);
    compact.clear();
}

// Gives rows exactly width pixels apart. When the stride already matches, this is the live memory;
// otherwise it is a copy refilled on each call. Either pointer goes stale when the surface is
// resized.
const uint32_t* Surface::compactPixels()
{
    if (stride == width)
        return pixels.data();
    compact.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.data() + size_t(y) * size_t(stride), width, compact.data() + size_t(y) * size_t(width));
    return compact.data();
}

void resizeSurface(Window& window)
{
    const int width = window.rect.right - window.rect.left, height = window.rect.bottom - window.rect.top;
    if (window.surface)
        window.surface->resize(width, height);
    else
        window.surface = std::make_unique<Surface>(width, height);
}

// Adds an area in the window's own coordinates, or the whole window when null, clipped to the
// window's size. With children set, the recursion goes all the way down and does not look at
// WS_CLIPCHILDREN again. A clipped area that is empty ends it.
void invalidateArea(HWND handle, const pixman_region32_t* area, bool erase, bool children)
{
    auto window = findWindow(handle);
    if (!window)
        return;
    int width = window->rect.right - window->rect.left, height = window->rect.bottom - window->rect.top;
    pixman_region32_t add;
    if (area) {
        pixman_region32_init(&add);
        pixman_region32_intersect_rect(
            &add, const_cast<pixman_region32_t*>(area), 0, 0, unsigned(width), unsigned(height));
    } else {
        pixman_region32_init_rect(&add, 0, 0, unsigned(width), unsigned(height));
    }
    if (pixman_region32_not_empty(&add)) {
        pixman_region32_union(&window->update, &window->update, &add);
        // The flag only gathers here: a later call without erase does not cancel an erase asked
        // for earlier.
        window->eraseNeeded |= erase;
        if (window->queue)
            window->queue->signal();
        if (children)
            for (HWND child : window->children) {
                auto c = findWindow(child);
                if (!c)
                    continue;
                pixman_region32_t part;
                pixman_region32_init(&part);
                pixman_region32_copy(&part, &add);
                // A child's rect is relative to its parent. The area (10,10)-(50,50) over a 100 x
                // 100 child at (20,30) becomes (-10,-20)-(30,20), which the child's own call clips
                // to (0,0)-(30,20).
                pixman_region32_translate(&part, -c->rect.left, -c->rect.top);
                invalidateArea(child, &part, erase, true);
                pixman_region32_fini(&part);
            }
    }
    pixman_region32_fini(&add);
}

// Clears nothing, so the same window is found again until BeginPaint or ValidateRect empties its
// update region.
HWND windowNeedingPaint(const Queue& queue)
{
    for (HWND top : user().topLevels)
        if (HWND found = searchPaint(top, queue))
            return found;
    return nullptr;
}

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return false;
    bool children = !(window->style & WS_CLIPCHILDREN);
    if (!rect) {
        invalidateArea(handle, nullptr, erase, children);
        return true;
    }
    // An empty rectangle succeeds without marking anything, unlike a null one, which means the
    // whole window.
    if (IsRectEmpty(*rect))
        return true;
    pixman_region32_t area;
    initRectArea(&area, *rect);
    invalidateArea(handle, &area, erase, children);
    pixman_region32_fini(&area);
    return true;
}

BOOL InvalidateRgn(HWND handle, HRGN region, BOOL erase)
{
    if (!region)
        return InvalidateRect(handle, nullptr, erase);
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return false;
    invalidateArea(handle, &region->region, erase, !(window->style & WS_CLIPCHILDREN));
    return true;
}

// Touches this window only, not its children. A partial rectangle leaves eraseNeeded set for
// whatever area remains.
BOOL ValidateRect(HWND handle, const RECT* rect)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return false;
    if (!rect) {
        pixman_region32_clear(&window->update);
        window->eraseNeeded = false;
    } else if (!IsRectEmpty(*rect)) {
        pixman_region32_t area;
        initRectArea(&area, *rect);
        pixman_region32_subtract(&window->update, &window->update, &area);
        pixman_region32_fini(&area);
    }
    return true;
}

BOOL GetUpdateRect(HWND handle, RECT* rect, BOOL)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return false;
    bool any = pixman_region32_not_empty(&window->update);
    if (rect) {
        const pixman_box32_t* e = pixman_region32_extents(&window->update);
        *rect = any ? RECT { e->x1, e->y1, e->x2, e->y2 } : RECT {};
    }
    return any;
}

// Moves the update region out of the window in one step under the lock, so anything invalidated
// while painting starts a new cycle. The returned DC belongs to the caller until EndPaint deletes
// it.
HDC BeginPaint(HWND handle, PAINTSTRUCT* paint)
{
    pixman_region32_t update;
    pixman_region32_init(&update);
    bool erase;
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window || !paint) {
            pixman_region32_fini(&update);
            return nullptr;
        }
        pixman_region32_copy(&update, &window->update);
        pixman_region32_clear(&window->update);
        erase = window->eraseNeeded;
        window->eraseNeeded = false;
    }
    HDC dc = makeWindowDC(handle, &update);
    const pixman_box32_t* e = pixman_region32_extents(&update);
    paint->paint = pixman_region32_not_empty(&update) ? RECT { e->x1, e->y1, e->x2, e->y2 } : RECT {};
    pixman_region32_fini(&update);
    paint->hdc = dc;
    paint->erase = false;
    // Sent after the lock is released, because the window procedure may call back into functions
    // that take it. A zero answer means the background was not erased, and paint->erase passes
    // that on to the caller.
    if (dc && erase)
        paint->erase = SendMessage(handle, WM_ERASEBKGND, WPARAM(dc), 0) == 0;
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    if (!paint || !paint->hdc)
        return false;
    // Must come before the delete, as the window and visible region are read from the DC. The
    // struct is const and keeps its old hdc, so call this once per BeginPaint.
    if (paint->hdc->window)
        notifyPainted(paint->hdc->window, paint->hdc->visible);
    delete paint->hdc;
    return true;
}

// Paints at once by sending WM_PAINT, parent before children. The child list is copied under the
// lock because a procedure may create or destroy windows; a child gone by its turn is not found
// and is skipped.
BOOL UpdateWindow(HWND handle)
{
    bool needs;
    std::vector<HWND> children;
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window)
            return false;
        needs = pixman_region32_not_empty(&window->update) && reallyVisible(handle) && !underLock(handle);
        children = window->children;
    }
    if (needs)
        SendMessage(handle, WM_PAINT, 0, 0);
    for (HWND child : children)
        UpdateWindow(child);
    return true;
}

BOOL RedrawWindow(HWND handle, const RECT* rect, HRGN region, UINT flags)
{
    if (flags & RDW_INVALIDATE) {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window)
            return false;
        // RDW_ALLCHILDREN reaches the children even where WS_CLIPCHILDREN would leave them out.
        bool children = (flags & RDW_ALLCHILDREN) || !(window->style & WS_CLIPCHILDREN);
        pixman_region32_t area;
        // A region takes precedence over a rectangle, and with neither the whole window is marked.
        if (region) {
            pixman_region32_init(&area);
            pixman_region32_copy(&area, &region->region);
        } else if (rect) {
            initRectArea(&area, *rect);
        } else {
            pixman_region32_init_rect(&area, 0, 0, unsigned(window->rect.right - window->rect.left),
                unsigned(window->rect.bottom - window->rect.top));
        }
        invalidateArea(handle, &area, flags & RDW_ERASE, children);
        pixman_region32_fini(&area);
    }
    if (flags & RDW_UPDATENOW)
        return UpdateWindow(handle);
    return IsWindow(handle);
}

BOOL LockWindowUpdate(HWND handle)
{
    HWND released;
    {
        auto lock = userLock();
        UserState& state = user();
        if (handle) {
            // Only one window can be locked at a time; a second request fails until a null handle
            // releases the first.
            if (state.lockedUpdate || !findWindow(handle))
                return false;
            state.lockedUpdate = handle;
            return true;
        }
        released = state.lockedUpdate;
        state.lockedUpdate = nullptr;
        if (!released)
            return false;
        // What was held is painted now, whole.
        invalidateArea(released, nullptr, true, true);
    }
    return true;
}

const uint32_t* windowSurfacePixels(HWND topLevel, int* width, int* height)
{
    auto lock = userLock();
    auto window = findWindow(topLevel);
    if (!window || !window->surface)
        return nullptr;
    if (width)
        *width = window->surface->width;
    if (height)
        *height = window->surface->height;
    // The pointer is used after the lock is gone, so it holds only while the window's surface is
    // neither resized nor destroyed.
    return window->surface->compactPixels();
}

} // namespace win
