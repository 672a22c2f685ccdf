// Real and floating child windows. Both are X children of their top-level's
// window, so the server moves them with it; their place inside it follows
// the logical child, checked after every change and paint of the top-level.
// A floating child's pixels are the logical child's, copied from the
// top-level's surface where the child painted them; its empty input shape
// lets the pointer through to the real child beneath, and a subclassed
// procedure answering HTTRANSPARENT makes the layer's hit test agree.
#include "platform/winx11/X11Backend.h"
#include "platform/winx11/X11Error.h"

#include "platform/win/Gdi.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace win {

namespace {

// The procedures floating children had before we made them transparent to hit tests.
std::mutex subclassLock;
// Keyed by logical window and shared by the backends of all threads, hence the lock. An entry
// lives from makeChild until forgetChild.
std::unordered_map<HWND, WNDPROC> subclassed;

LRESULT transparentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC previous;
    {
        // The lock covers the lookup only. The previous procedure is called after it is released,
        // because that call may lead back into makeChild or forgetChild, which take the same
        // non-recursive mutex.
        std::lock_guard guard(subclassLock);
        auto found = subclassed.find(window);
        previous = found == subclassed.end() ? nullptr : found->second;
    }
    // Answered before the previous procedure is asked, so a control with its own hit testing
    // cannot claim the pointer.
    if (message == WM_NCHITTEST)
        return HTTRANSPARENT;
    if (!previous)
        return DefWindowProc(window, message, wParam, lParam);
    return CallWindowProc(previous, window, message, wParam, lParam);
}

// A child's rectangle in its top-level's coordinates.
RECT placeIn(HWND child, HWND top)
{
    // Both rectangles are in screen coordinates, so subtracting the top-level's origin gives the
    // place inside it: a child at 130,90 to 230,120 in a top-level at 100,50 gets 30,40 to 130,70.
    RECT rect {}, topRect {};
    GetWindowRect(child, &rect);
    GetWindowRect(top, &topRect);
    return { rect.left - topRect.left, rect.top - topRect.top, rect.right - topRect.left, rect.bottom - topRect.top };
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

XWindowId X11Backend::realChildWindow(HWND window)
{
    Child* child = makeChild(window, false);
    return child ? child->window : 0;
}

XWindowId X11Backend::floatChild(HWND window)
{
    Child* child = makeChild(window, true);
    return child ? child->window : 0;
}

X11Backend::Child* X11Backend::makeChild(HWND window, bool floating)
{
    // The connection belongs to the owning thread, so a call from another thread gets null and the
    // public functions return 0.
    if (lost_ || GetCurrentThreadId() != owner_)
        return nullptr;
    // Asking again for the same kind returns the existing record and its X window. A child keeps
    // the kind it was first made with: asking for the other kind gives null.
    for (auto& child : children_)
        if (child->handle == window)
            return child->floating == floating ? child.get() : nullptr;
    HWND top = GetAncestor(window, GA_ROOT);
    if (!top || top == window || !IsChild(top, window))
        return nullptr;
    if (!xWindowOf(top))
        topLevelChanged(top); // made on its first change; make it now
    XWindowId parent = xWindowOf(top);
    if (!parent)
        return nullptr;
    auto child = std::make_unique<Child>();
    child->handle = window;
    child->top = top;
    child->floating = floating;
    child->placed = placeIn(window, top);
    XSetWindowAttributes attributes {};
    // Without a background the server paints nothing of its own when the window is mapped or
    // uncovered, so no blank flash precedes the real pixels.
    attributes.background_pixmap = None;
    attributes.event_mask = floating ? ExposureMask : 0;
    // X refuses a width or height of 0 with BadValue, so an empty child is made 1 by 1. The window
    // starts unmapped; syncChildren below maps it if the logical child is visible.
    child->window = XCreateWindow(display_, parent, child->placed.left, child->placed.top,
        unsigned(std::max(1, int(child->placed.right - child->placed.left))),
        unsigned(std::max(1, int(child->placed.bottom - child->placed.top))), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    if (floating) {
        if (shape_) // nothing of it takes input
            XShapeCombineRectangles(display_, child->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, YXBanded);
        // Held from the swap until the old procedure is stored, so that no lookup in
        // transparentProc can find the window subclassed but its entry still missing.
        std::lock_guard guard(subclassLock);
        subclassed[window] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&transparentProc)));
    }
    // The record must be in children_ before syncChildren runs, as that walks the list to shape
    // and map it. The pointer stays good when the vector grows, because the vector holds
    // unique_ptrs and not the records themselves.
    Child* raw = child.get();
    children_.push_back(std::move(child));
    syncChildren(top);
    return raw;
}

void X11Backend::syncChildren(HWND top)
{
    if (lost_ || GetCurrentThreadId() != owner_)
        return;
    bool restack = false;
    for (size_t i = 0; i < children_.size();) {
        Child& child = *children_[i];
        if (child.top != top) {
            ++i;
            continue;
        }
        // The logical child was destroyed or moved under another top-level. Its record goes, and
        // the index stays, since erasing brings the next record to this position.
        if (!IsWindow(child.handle) || GetAncestor(child.handle, GA_ROOT) != top) {
            forgetChild(child);
            children_.erase(children_.begin() + long(i));
            continue;
        }
        RECT now = placeIn(child.handle, top);
        // The place is relative to the top-level, so moving the top-level alone changes nothing
        // here and sends no request.
        if (!sameRect(now, child.placed)) {
            child.placed = now;
            XMoveResizeWindow(display_, child.window, now.left, now.top,
                unsigned(std::max(1, int(now.right - now.left))), unsigned(std::max(1, int(now.bottom - now.top))));
        }
        if (child.floating && shape_) {
            // GetWindowRgn copies into a region that must already exist. RGN_ERROR is taken to
            // mean that the child has no region and shows its whole rectangle.
            HRGN region = CreateRectRgn(0, 0, 0, 0);
            bool shaped = GetWindowRgn(child.handle, region) != RGN_ERROR;
            std::vector<RECT> rects = shaped ? GetRegionRects(region) : std::vector<RECT> {};
            DeleteObject(region);
            // The flag is compared as well as the rectangles because no region and an empty region
            // both give an empty list, yet the first shows everything and the second nothing. The
            // size test comes first so that std::equal cannot run past the stored list.
            bool changed = shaped != child.shaped || rects.size() != child.shape.size()
                || !std::equal(rects.begin(), rects.end(), child.shape.begin(), sameRect);
            if (changed) {
                std::vector<XRectangle> boxes;
                for (const RECT& r : rects) {
                    // XRectangle holds 16-bit fields, so the edges are limited before they are
                    // narrowed. A rectangle from -5 to 20 becomes 0 to 20; one from -9 to -2
                    // shrinks to 0 to 0 and is left out.
                    int left = std::clamp(r.left, 0, kMaxWindowSize), right = std::clamp(r.right, 0, kMaxWindowSize);
                    int top_ = std::clamp(r.top, 0, kMaxWindowSize), bottom = std::clamp(r.bottom, 0, kMaxWindowSize);
                    if (right > left && bottom > top_)
                        boxes.push_back({ short(left), short(top_), (unsigned short)(right - left),
                            (unsigned short)(bottom - top_) });
                }
                // An empty list of boxes sets an empty shape and hides the child, while a None
                // mask removes the shape and gives the full rectangle back. YXBanded promises the
                // server rectangles sorted in bands, so GetRegionRects has to deliver them in that
                // order.
                if (shaped)
                    XShapeCombineRectangles(display_, child.window, ShapeBounding, 0, 0, boxes.data(),
                        int(boxes.size()), ShapeSet, YXBanded);
                else
                    XShapeCombineMask(display_, child.window, ShapeBounding, 0, 0, None, ShapeSet);
                child.shaped = shaped;
                child.shape = std::move(rects);
            }
        }
        bool visible = IsWindowVisible(child.handle);
        if (visible != child.mapped) {
            if (visible)
                XMapWindow(display_, child.window);
            else
                XUnmapWindow(display_, child.window);
            child.mapped = visible;
            // X places a newly created window above its siblings, so a real child made after a
            // floating one would cover it; its first mapping brings the floating ones back up.
            restack = true;
        }
        ++i;
    }
    if (restack) // floating children above every real one, whatever was mapped last
        for (auto& child : children_)
            if (child->top == top && child->floating)
                XRaiseWindow(display_, child->window);
    XFlush(display_);
}

void X11Backend::putFloatingPixels(Child& child, const RECT& area)
{
    // The painted area is cut to the child, both in the top-level's coordinates: 50,50 to 200,200
    // over a child at 30,40 to 130,70 leaves 50,50 to 130,70.
    RECT r { std::max(area.left, child.placed.left), std::max(area.top, child.placed.top),
        std::min(area.right, child.placed.right), std::min(area.bottom, child.placed.bottom) };
    if (!child.mapped || r.right <= r.left || r.bottom <= r.top)
        return;
    std::vector<uint32_t> pixels;
    RECT clipped;
    // copySurface reports the rectangle it really copied, so size and position below come from
    // `clipped` and not from `r`.
    if (!copySurface(child.top, r, &pixels, &clipped) || pixels.empty())
        return;
    int width = clipped.right - clipped.left, height = clipped.bottom - clipped.top;
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), 24, ZPixmap, 0,
        reinterpret_cast<char*>(pixels.data()), unsigned(width), unsigned(height), 32, width * 4);
    if (!image)
        return;
    // The destination is relative to the child's own window: pixels from 50,50 for a child placed
    // at 30,40 land at 20,10.
    XPutImage(display_, child.window, DefaultGC(display_, screen_), image, 0, 0, clipped.left - child.placed.left,
        clipped.top - child.placed.top, unsigned(width), unsigned(height));
    image->data = nullptr; // the pixels belong to the vector
    XDestroyImage(image);
}

// Drops a child's record and X window; the logical child keeps living.
void X11Backend::forgetChild(Child& child)
{
    // After the connection is lost only the bookkeeping is undone. The caller still has to erase
    // the record from children_.
    if (!lost_)
        XDestroyWindow(display_, child.window);
    if (!child.floating)
        return;
    std::lock_guard guard(subclassLock);
    auto found = subclassed.find(child.handle);
    if (found == subclassed.end())
        return;
    // The old procedure is put back only while ours is the current one; writing it over a later
    // subclass would cut that one out.
    if (IsWindow(child.handle)
        && GetWindowLongPtr(child.handle, GWLP_WNDPROC) == reinterpret_cast<intptr_t>(&transparentProc))
        SetWindowLongPtr(child.handle, GWLP_WNDPROC, reinterpret_cast<intptr_t>(found->second));
    subclassed.erase(found);
}

} // namespace win
