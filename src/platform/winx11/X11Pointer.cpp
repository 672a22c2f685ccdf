// The desktop's side of the layer's input state: the capture as a pointer
// grab (so moves outside our windows still reach the capturing window),
// SetCursorPos as a warp, system cursors from the X cursor font, the
// bundle's cursors as Xcursor images, and the bell. Xlib is the owning thread's: calls from other threads change the
// layer's state only.
#include "platform/winx11/X11Backend.h"

#include "common/base/Log.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace win {

namespace {

constexpr int kNoCursor = -1; // the shape key of the invisible cursor

// The cursor-font shape of a system cursor; the arrow for any other.
int shapeOf(const CursorTag* cursor)
{
    if (!cursor)
        return kNoCursor;
    const struct {
        int id;
        int shape;
    } shapes[] = {
        { IDC_ARROW, XC_left_ptr },
        { IDC_IBEAM, XC_xterm },
        { IDC_WAIT, XC_watch },
        { IDC_SIZENS, XC_sb_v_double_arrow },
        { IDC_SIZEALL, XC_fleur },
        { IDC_HAND, XC_hand2 },
    };
    for (const auto& entry : shapes)
        if (cursor == LoadCursor(nullptr, entry.id))
            return entry.shape;
    return XC_left_ptr;
}

} // namespace

void X11Backend::captureChanged(HWND window)
{
    if (lost_ || GetCurrentThreadId() != owner_)
        return;
    XWindowId grabWindow = window ? xWindowOf(GetAncestor(window, GA_ROOT)) : 0;
    if (grabWindow) {
        int result = XGrabPointer(display_, grabWindow, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
            GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        capture_ = result == GrabSuccess ? window : nullptr;
    } else if (capture_) {
        XUngrabPointer(display_, CurrentTime);
        capture_ = nullptr;
    }
    XFlush(display_);
}

void X11Backend::pointerWarped(int x, int y)
{
    if (lost_ || GetCurrentThreadId() != owner_)
        return;
    XWarpPointer(display_, None, RootWindow(display_, screen_), 0, 0, 0, 0, x, y);
    warpedTo_ = POINT { x, y };
    XFlush(display_);
}

void X11Backend::cursorChanged(const CursorTag* cursor)
{
    if (lost_ || GetCurrentThreadId() != owner_)
        return;
    if (const std::filesystem::path* file = cursorFile(cursor)) {
        // A cursor of the bundle: its Xcursor image, made once; the arrow when
        // the file cannot be read.
        auto made = fileCursors_.find(cursor);
        if (made == fileCursors_.end()) {
            const Cursor image = XcursorFilenameLoadCursor(display_, file->c_str());
            if (image == None)
                logPrintf(gErrorChannel, u"cannot read the cursor %s\n", file->u16string().c_str());
            made = fileCursors_.emplace(cursor, image).first;
        }
        if (made->second != None) {
            currentCursor_ = made->second;
            for (const auto& [xWindow, window] : byX_)
                XDefineCursor(display_, xWindow, currentCursor_);
            XFlush(display_);
            return;
        }
    }
    int shape = shapeOf(cursor);
    auto found = cursors_.find(shape);
    if (found == cursors_.end()) {
        Cursor made;
        if (shape == kNoCursor) {
            char empty = 0;
            Pixmap blank = XCreateBitmapFromData(display_, RootWindow(display_, screen_), &empty, 1, 1);
            XColor black {};
            made = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
            XFreePixmap(display_, blank);
        } else {
            made = XCreateFontCursor(display_, unsigned(shape));
        }
        found = cursors_.emplace(shape, made).first;
    }
    currentCursor_ = found->second;
    for (const auto& [xWindow, window] : byX_)
        XDefineCursor(display_, xWindow, currentCursor_);
    XFlush(display_);
}

void X11Backend::beep()
{
    if (lost_ || GetCurrentThreadId() != owner_)
        return;
    XBell(display_, 0);
    XFlush(display_);
}

} // namespace win
