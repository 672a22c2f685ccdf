// Window-manager functions. With a window manager (one that names itself
// through _NET_SUPPORTING_WM_CHECK on the root) they are asked of it the
// EWMH way: _NET_WM_STATE for maximising, _NET_ACTIVE_WINDOW for
// activation, _NET_WORKAREA for the work area. Without one, as under Xvfb,
// we do them ourselves: maximising fills the screen, activation raises and
// focuses. Closing from the window manager (WM_DELETE_WINDOW) arrives as
// WM_CLOSE, and its pings are answered.
#include "platform/winx11/X11Backend.h"
#include "platform/winx11/X11Error.h"

#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace win {

namespace {

// The WINDOW-typed property `name` of `window`, or 0; `window` may be gone.
::Window windowProperty(Display* display, ::Window window, Atom name)
{
    // These defaults make a failed read come out as 0: if the request fails, `data` stays null and
    // the checks below do not pass.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window value = 0;
    trappedRequest(display, [&] {
        XGetWindowProperty(display, window, name, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    });
    // Xlib hands out format 32 items as longs, even where a long has 64 bits, so the item can be
    // read directly as a window id.
    if (data && type == XA_WINDOW && format == 32 && count == 1)
        value = *reinterpret_cast<::Window*>(data);
    if (data)
        XFree(data);
    return value;
}

// The action that a _NET_WM_STATE message carries as its first data item.
constexpr long kNetWmStateRemove = 0, kNetWmStateAdd = 1;
constexpr long kSourceApplication = 1; // EWMH source indication: a normal application

} // namespace

// Asked of the server at each call and not remembered, so a window manager that starts or exits
// while we run is noticed. The price is up to two round trips.
bool X11Backend::windowManagerRunning()
{
    if (lost_)
        return false;
    ::Window root = RootWindow(display_, screen_);
    ::Window check = windowProperty(display_, root, atoms_.netSupportingWmCheck);
    // A window manager that died leaves the root's property behind, naming a window that is gone.
    bool running = check && windowProperty(display_, check, atoms_.netSupportingWmCheck) == check;
    // While Xlib waits for a reply it may read events into its own queue. Polling the connection
    // does not show those, so functions here that make round trips end with this call.
    wakeIfQueued();
    return running;
}

// `window` is the window the message is about; the event itself goes to the root. The two
// substructure masks deliver it to the window manager, which selects them there. The fifth data
// item stays 0.
void X11Backend::sendToRoot(XWindowId window, unsigned long type, long l0, long l1, long l2, long l3)
{
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    message.xclient.data.l[0] = l0;
    message.xclient.data.l[1] = l1;
    message.xclient.data.l[2] = l2;
    message.xclient.data.l[3] = l3;
    XSendEvent(
        display_, RootWindow(display_, screen_), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display_);
}

RECT X11Backend::workArea()
{
    RECT screen { 0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_) };
    // The screen's size comes from what Xlib stored when it connected, so this answer needs no
    // server.
    if (lost_ || !windowManagerRunning())
        return screen;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The root window cannot be destroyed, so this read is not trapped as those of other windows
    // are.
    XGetWindowProperty(display_, RootWindow(display_, screen_), atoms_.netWorkArea, 0, 4, False, XA_CARDINAL, &type,
        &format, &count, &after, &data);
    RECT area = screen;
    if (data && format == 32 && count >= 4) {
        const long* box = reinterpret_cast<const long*>(data); // x, y, width, height of the first desktop
        // The area is used only if it lies wholly on the screen. On 1920 by 1080, the box 0, 30,
        // 1920, 1050 ends at 1080 and gives 0,30 to 1920,1080; a box 3840 wide fails and the whole
        // screen is returned.
        if (box[2] > 0 && box[3] > 0 && box[0] >= 0 && box[1] >= 0 && box[0] + box[2] <= screen.right
            && box[1] + box[3] <= screen.bottom)
            area = RECT { int(box[0]), int(box[1]), int(box[0] + box[2]), int(box[1] + box[3]) };
    }
    if (data)
        XFree(data);
    wakeIfQueued();
    return area;
}

void X11Backend::maximize(HWND window, bool maximized)
{
    if (lost_ || GetCurrentThreadId() != owner_)
        return;
    XWindowId xWindow = xWindowOf(window);
    if (!xWindow)
        return;
    // With a window manager this only asks. The window's size is not changed here and restored_ is
    // not touched, so isMaximized reads the window's property in that case.
    if (windowManagerRunning()) {
        XWindowAttributes attributes {};
        XGetWindowAttributes(display_, xWindow, &attributes);
        if (attributes.map_state != IsUnmapped) {
            // Both directions travel in one message, so the window manager can change them in a
            // single step.
            sendToRoot(xWindow, atoms_.netWmState, maximized ? kNetWmStateAdd : kNetWmStateRemove,
                long(atoms_.netWmStateMaximizedHorz), long(atoms_.netWmStateMaximizedVert), kSourceApplication);
        } else { // not mapped yet: the state it will be mapped in
            Atom states[] = { atoms_.netWmStateMaximizedHorz, atoms_.netWmStateMaximizedVert };
            // A count of 0 writes an empty list, which takes back a maximise requested earlier,
            // before the window was mapped.
            XChangeProperty(display_, xWindow, atoms_.netWmState, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<unsigned char*>(states), maximized ? 2 : 0);
            XFlush(display_);
        }
        return;
    }
    if (maximized) {
        RECT now {};
        GetWindowRect(window, &now);
        // try_emplace keeps the first place. If the window is maximised twice, the second call
        // finds it already filling the screen, and storing that would lose the place to restore.
        restored_.try_emplace(window, now);
        RECT area = workArea();
        SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
            SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (auto found = restored_.find(window); found != restored_.end()) {
        // Copied out because erasing ends the entry's life. The entry goes before the move, so
        // isMaximized already answers false to code that runs during SetWindowPos.
        RECT before = found->second;
        restored_.erase(found);
        SetWindowPos(window, nullptr, before.left, before.top, before.right - before.left, before.bottom - before.top,
            SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool X11Backend::isMaximized(HWND window)
{
    if (lost_)
        return false;
    if (!windowManagerRunning())
        return restored_.count(window) != 0;
    XWindowId xWindow = xWindowOf(window);
    if (!xWindow)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Trapped because another client may have destroyed the window, which would make this read an
    // X error.
    trappedRequest(display_, [&] {
        XGetWindowProperty(
            display_, xWindow, atoms_.netWmState, 0, 32, False, XA_ATOM, &type, &format, &count, &after, &data);
    });
    bool horizontal = false, vertical = false;
    if (data && type == XA_ATOM && format == 32) {
        const Atom* states = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            horizontal = horizontal || states[i] == atoms_.netWmStateMaximizedHorz;
            vertical = vertical || states[i] == atoms_.netWmStateMaximizedVert;
        }
    }
    if (data)
        XFree(data);
    wakeIfQueued();
    // A window stretched in one direction only does not count as maximised.
    return horizontal && vertical;
}

bool X11Backend::setMaximized(HWND window, bool maximized)
{
    maximize(window, maximized);
    return true;
}

bool X11Backend::queryMaximized(HWND window, bool* maximized)
{
    *maximized = isMaximized(window);
    return true;
}

bool X11Backend::minimize(HWND window)
{
    if (lost_ || GetCurrentThreadId() != owner_)
        return false;
    XWindowId xWindow = xWindowOf(window);
    if (!xWindow)
        return false;
    // This is a request to the window manager, so the true returned below means that it was sent,
    // not that the window is iconified.
    XIconifyWindow(display_, xWindow, screen_);
    XFlush(display_);
    wakeIfQueued();
    return true;
}

bool X11Backend::queryWorkArea(RECT* area)
{
    *area = workArea();
    return true;
}

void X11Backend::activated(HWND window)
{
    if (lost_ || GetCurrentThreadId() != owner_)
        return;
    XWindowId xWindow = xWindowOf(window);
    // FocusIn activates the window, which can lead back here; stopping when it already has the
    // focus keeps that from asking for the focus again.
    if (!xWindow || xWindow == focused_)
        return;
    XWindowAttributes attributes {};
    XGetWindowAttributes(display_, xWindow, &attributes);
    // An unmapped window takes the focus when it maps; popups never take it.
    if (attributes.map_state != IsViewable || attributes.override_redirect) {
        wakeIfQueued();
        return;
    }
    if (windowManagerRunning()) {
        // The time of the last input lets the window manager judge whether the request is older
        // than the user's latest action. The third item names our window that has the focus now,
        // or 0.
        sendToRoot(xWindow, atoms_.netActiveWindow, kSourceApplication, long(lastTime_ ? lastTime_ : CurrentTime),
            long(focused_), 0);
        return;
    }
    XRaiseWindow(display_, xWindow);
    // The window may stop being viewable between the check above and this request, and X answers
    // that with BadMatch, so the error is trapped.
    trappedRequest(display_, [&] { XSetInputFocus(display_, xWindow, RevertToParent, CurrentTime); });
    wakeIfQueued();
}

void X11Backend::handleProtocols(XEvent& event)
{
    auto protocol = (unsigned long)(event.xclient.data.l[0]);
    if (protocol == atoms_.wmDeleteWindow) {
        // Posted and not sent, so the window closes from its message loop and not in the middle of
        // handling this event. A window we do not know is ignored.
        if (HWND window = windowOf(event.xclient.window))
            PostMessage(window, WM_CLOSE, 0, 0);
    } else if (protocol == atoms_.netWmPing) {
        // The reply is the ping itself with only its window changed to the root. The timestamp and
        // window id in its data go back untouched, and by them the window manager recognises the
        // answer.
        XEvent reply = event;
        reply.xclient.window = RootWindow(display_, screen_);
        XSendEvent(display_, reply.xclient.window, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
        XFlush(display_);
    }
}

} // namespace win
