/*
 * Turns raw pointer, button, wheel and key events into window messages, and keeps the capture,
 * focus, activation and cursor that decide who gets them. A pointer event records the position,
 * takes the capture window or hit-tests the tree, asks the target its questions through
 * SendMessage, and then posts the mouse message to its queue. Key and wheel events skip the hit
 * test and go to the focus, or else to the active window. State is read or changed in short
 * userLock scopes that end before a message is sent, because a handler may call back in here or
 * destroy windows. That is why handles are looked up again after a send.
 */
#include "platform/win/Input.h"

#include "platform/win/Backend.h"
#include "platform/win/Clock.h"
#include "platform/win/Message.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/WindowState.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

namespace win {

namespace {

// Read and written under userLock; null until SetCursor first gets a handle.
HCURSOR currentCursor = nullptr;
// routeButton updates it before looking for a target, so a release over no window still clears its
// bit.
WPARAM buttonsDown = 0; // MK_ bits of the buttons held

// The last button press that could begin a double click. The message is part of it, so a left
// press followed by a right one doesn't pair.
struct LastClick {
    HWND window = nullptr;
    UINT message = 0;
    uint64_t time = 0;
    POINT at;
    bool valid = false;
};
LastClick lastClick;

// A null window means nobody takes the event. The code decides later between client messages and
// their non-client counterparts.
struct Hit {
    HWND window = nullptr;
    int code = HTNOWHERE;
};

// The region is relative to the window's own corner: with origin (100, 50), screen point (130, 70)
// is tested as (30, 20). Without a region the whole rectangle counts.
bool insideShape(const Window& window, POINT screen, POINT origin)
{
    if (!window.shape)
        return true;
    return PtInRegion(window.shape, screen.x - origin.x, screen.y - origin.y);
}

// Searches `handle`'s subtree (the point lies inside it) for the window a click reaches.
Hit descend(HWND handle, POINT screen)
{
    // A copy, because the hit-test messages below run handlers that may change the tree while this
    // loop walks it.
    std::vector<HWND> children;
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window)
            return {};
        children = window->children;
    }
    // The first child to accept wins, so list order decides between overlapping siblings.
    for (HWND child : children) {
        bool candidate;
        {
            auto lock = userLock();
            auto window = findWindow(child);
            POINT origin = screenOrigin(child);
            // Only the size is taken from the child's rect; its place comes from screenOrigin. The
            // right and bottom edges lie outside. A disabled child is passed over, so the click
            // can land on its parent.
            candidate = window && (window->style & WS_VISIBLE) && !(window->style & WS_DISABLED) && screen.x >= origin.x
                && screen.y >= origin.y && screen.x < origin.x + window->rect.right - window->rect.left
                && screen.y < origin.y + window->rect.bottom - window->rect.top && insideShape(*window, screen, origin);
        }
        if (candidate) {
            Hit hit = descend(child, screen);
            if (hit.window)
                return hit;
        }
    }
    // Asked after the children, so the parent answers only for points none of them took.
    LRESULT code = SendMessage(handle, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (code == HTTRANSPARENT || code == HTNOWHERE)
        return {}; // passes to whatever lies beneath
    return { handle, int(code) };
}

// Walks the top-level windows in list order and returns the first acceptance. A window that
// answers HTTRANSPARENT lets the search go on to the next one.
Hit hitTest(POINT screen)
{
    std::vector<HWND> tops;
    {
        auto lock = userLock();
        tops = user().topLevels;
    }
    for (HWND top : tops) {
        bool candidate, disabled = false;
        {
            auto lock = userLock();
            auto window = findWindow(top);
            // A top-level's rect is already in screen coordinates, so its corner serves directly
            // as the region's origin.
            candidate = window && (window->style & WS_VISIBLE) && PtInRect(window->rect, screen)
                && insideShape(*window, screen, { window->rect.left, window->rect.top });
            disabled = window && (window->style & WS_DISABLED);
        }
        if (!candidate)
            continue;
        if (disabled)
            return {}; // a disabled top-level swallows the click (the owner of a modal dialog)
        Hit hit = descend(top, screen);
        if (hit.window)
            return hit;
    }
    return {};
}

POINT toClient(HWND window, POINT screen)
{
    ScreenToClient(window, &screen);
    return screen;
}

// Makes `top` the active window, or none when null. The new value is stored before any message
// goes out, so a handler that activates the same window again returns at once instead of
// recursing. The old window hears of its loss before the new one is raised and told.
void activate(HWND top, int how)
{
    HWND old;
    {
        auto lock = userLock();
        old = user().active;
        if (old == top || (top && !findWindow(top)))
            return;
        user().active = top;
    }
    if (old && IsWindow(old)) {
        SendMessage(old, WM_NCACTIVATE, 0, 0);
        SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), LPARAM(top));
    }
    // With nothing active the keyboard focus is dropped too, and there is no window to raise or
    // notify.
    if (!top) {
        SetFocus(nullptr);
        return;
    }
    raiseTopLevel(top);
    notifyActivated(top);
    SendMessage(top, WM_NCACTIVATE, 1, 0);
    SendMessage(top, WM_ACTIVATE, MAKEWPARAM(how, 0), LPARAM(old));
}

// The 0 for an unknown button leaves the mask unchanged, whether it is being set or cleared.
WPARAM buttonBit(MouseButton button)
{
    switch (button) {
    case MouseButton::left:
        return MK_LBUTTON;
    case MouseButton::right:
        return MK_RBUTTON;
    case MouseButton::middle:
        return MK_MBUTTON;
    }
    return 0;
}

// Gives the plain client-area message; routeButton shifts it to the double-click or non-client
// form.
UINT buttonMessage(MouseButton button, bool down)
{
    switch (button) {
    case MouseButton::left:
        return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case MouseButton::right:
        return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case MouseButton::middle:
        return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    }
    return 0;
}

// The routed target of a pointer event: the capture, or what the hit test finds.
Hit targetAt(POINT screen, bool* captured)
{
    // The capture skips the hit test and counts as HTCLIENT, so its window gets client coordinates
    // even for points outside it, where they may be negative.
    HWND capture = GetCapture();
    *captured = capture != nullptr;
    if (capture)
        return { capture, HTCLIENT };
    return hitTest(screen);
}

// Climbs from the clicked window and tells each parent in that parent's own client coordinates. It
// stops at a window that isn't a child, has WS_EX_NOPARENTNOTIFY or has no parent. The lookup is
// repeated at each level because a handler may have destroyed part of the chain.
void parentNotifyClick(HWND child, UINT message, POINT screen)
{
    HWND current = child;
    for (;;) {
        HWND parent;
        {
            auto lock = userLock();
            auto window = findWindow(current);
            if (!window || !(window->style & WS_CHILD) || (window->exStyle & WS_EX_NOPARENTNOTIFY) || !window->parent)
                return;
            parent = window->parent;
        }
        POINT at = toClient(parent, screen);
        SendMessage(parent, WM_PARENTNOTIFY, MAKEWPARAM(int(message), 0), MAKELPARAM(at.x, at.y));
        current = parent;
    }
}

} // namespace

namespace {

// Cursors loaded from modules, by file; never freed (handles are shared like
// the system's). A handle is the address of its path, far above the ids of
// system cursors.
struct FileCursors {
    std::mutex lock;
    // Must stay a node-based container: inserting never moves existing elements, and their
    // addresses are the handles.
    std::set<std::filesystem::path> files;
};

FileCursors& fileCursors()
{
    // Allocated and not deleted, so handles stay valid even while static objects are destroyed at
    // exit.
    static FileCursors* cursors = new FileCursors;
    return *cursors;
}

} // namespace

HCURSOR LoadCursor(const ResourceModule* module, int id)
{
    if (!module)
        return reinterpret_cast<HCURSOR>(uintptr_t(id));
    // Checked before the cast, which would turn a negative id into a large unsigned one.
    if (id < 0)
        return nullptr;
    std::optional<std::filesystem::path> file = findFileResource(module, FileResourceKind::cursor, UINT(id));
    if (!file)
        return nullptr;
    FileCursors& cursors = fileCursors();
    std::lock_guard lock(cursors.lock);
    // insert returns the existing element for a path already present, which gives one file one
    // handle.
    return reinterpret_cast<HCURSOR>(&*cursors.files.insert(std::move(*file)).first);
}

// Compares addresses without dereferencing the handle, so an unknown value simply yields null.
const std::filesystem::path* cursorFile(HCURSOR cursor)
{
    // Values this small, null included, are ids and not addresses.
    if (reinterpret_cast<uintptr_t>(cursor) <= 0xFFFF)
        return nullptr;
    FileCursors& cursors = fileCursors();
    std::lock_guard lock(cursors.lock);
    for (const std::filesystem::path& file : cursors.files)
        if (reinterpret_cast<HCURSOR>(&file) == cursor)
            return &file;
    return nullptr;
}

// The swap happens under the lock and the backend hears of it afterwards, only when the cursor
// really changed.
HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old;
    {
        auto lock = userLock();
        old = currentCursor;
        currentCursor = cursor;
    }
    if (old != cursor)
        notifyCursorChanged(cursor);
    return old;
}

HCURSOR GetCursor()
{
    auto lock = userLock();
    return currentCursor;
}

// Null clears the capture; an unknown handle changes nothing and returns null. The new owner is
// stored before WM_CAPTURECHANGED, so the loser's handler already sees it through GetCapture.
HWND SetCapture(HWND window)
{
    HWND old;
    {
        auto lock = userLock();
        if (window && !findWindow(window))
            return nullptr;
        old = user().capture;
        user().capture = window;
    }
    if (old != window)
        notifyCaptureChanged(window);
    if (old && old != window)
        SendMessage(old, WM_CAPTURECHANGED, 0, LPARAM(window));
    return old;
}

// Succeeds even when nobody holds the capture, but sends no message then.
BOOL ReleaseCapture()
{
    HWND old;
    {
        auto lock = userLock();
        old = user().capture;
        user().capture = nullptr;
    }
    if (old)
        notifyCaptureChanged(nullptr);
    if (old)
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture()
{
    auto lock = userLock();
    return user().capture;
}

// Null takes the focus away from everyone. An unknown or disabled window is refused with null and
// the focus stays put. Otherwise the window's top-level is activated first, then the focus is
// stored and both sides are told.
HWND SetFocus(HWND window)
{
    HWND old;
    {
        auto lock = userLock();
        old = user().focus;
        if (window) {
            auto record = findWindow(window);
            if (!record || (record->style & WS_DISABLED))
                return nullptr;
        }
        if (old == window)
            return old;
    }
    if (window) {
        HWND top;
        {
            auto lock = userLock();
            top = rootOf(window);
        }
        if (GetActiveWindow() != top)
            activate(top, WA_ACTIVE);
        auto lock = userLock();
        if (user().focus == window) // activation already focused it
            return old;
    }
    {
        auto lock = userLock();
        // Read again because handlers run by the activation may have moved the focus; WM_KILLFOCUS
        // must go to the window that holds it now.
        old = user().focus;
        user().focus = window;
    }
    if (old && IsWindow(old))
        SendMessage(old, WM_KILLFOCUS, WPARAM(window), 0);
    // Checked once more, since the WM_KILLFOCUS handler may have destroyed the window.
    if (window && IsWindow(window))
        SendMessage(window, WM_SETFOCUS, WPARAM(old), 0);
    return old;
}

HWND GetFocus()
{
    auto lock = userLock();
    return user().focus;
}

// A child stands for its top-level window. Null deactivates, and a handle without a root returns
// null and changes nothing.
HWND SetActiveWindow(HWND window)
{
    HWND old = GetActiveWindow();
    HWND top = nullptr;
    if (window) {
        auto lock = userLock();
        top = rootOf(window);
        if (!top)
            return nullptr;
    }
    activate(top, WA_ACTIVE);
    return old;
}

HWND GetActiveWindow()
{
    auto lock = userLock();
    return user().active;
}

BOOL SetForegroundWindow(HWND window)
{
    // The comma drops SetActiveWindow's result, whose null may just mean that nothing was active
    // before.
    return IsWindow(window) && (SetActiveWindow(window), true);
}

HWND GetForegroundWindow()
{
    return GetActiveWindow();
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return false;
    auto lock = userLock();
    *point = user().cursor;
    return true;
}

BOOL SetCursorPos(int x, int y)
{
    notifyPointerWarped(x, y);
    routePointerMove(x, y);
    return true;
}

// Runs the full hit test, so window procedures receive WM_NCHITTEST during this call.
HWND WindowFromPoint(POINT point)
{
    return hitTest(point).window;
}

// Works in the order capture, activation, focus. Capture and focus count when they sit on the
// window or on one of its descendants.
void releaseInputStateOf(HWND window, bool deactivate)
{
    auto within = [&](HWND h) { return h && (h == window || IsChild(window, h)); };
    if (within(GetCapture()))
        ReleaseCapture();
    if (deactivate && GetActiveWindow() == window) {
        // Activation passes to the owner, else to the next visible, enabled top-level.
        HWND next = nullptr;
        {
            auto lock = userLock();
            auto record = findWindow(window);
            HWND owner = record ? record->owner : nullptr;
            auto ownerRecord = findWindow(owner);
            if (ownerRecord && reallyVisible(owner) && !(ownerRecord->style & WS_DISABLED))
                next = owner;
            // List order picks the successor when the owner can't take over. If no window
            // qualifies, activate gets null and clears the focus as well.
            for (HWND top : user().topLevels) {
                if (next)
                    break;
                auto other = findWindow(top);
                if (top != window && other && reallyVisible(top) && !(other->style & WS_DISABLED))
                    next = top;
            }
        }
        activate(next, WA_ACTIVE);
    }
    // Tested only now, because the activation above may already have moved the focus elsewhere. A
    // window merely being disabled offers it to its parent.
    if (within(GetFocus())) {
        HWND parent = nullptr;
        if (!deactivate) {
            auto lock = userLock();
            auto record = findWindow(window);
            parent = record ? record->parent : nullptr;
        }
        SetFocus(parent);
    }
}

void routePointerMove(int x, int y)
{
    POINT screen { x, y };
    {
        auto lock = userLock();
        // Stored before the hit test, so a handler asked during it reads the new position from
        // GetCursorPos.
        user().cursor = screen;
    }
    bool captured;
    Hit hit = targetAt(screen, &captured);
    if (!hit.window)
        return;
    // While the mouse is captured no window is asked for a cursor.
    if (!captured)
        SendMessage(hit.window, WM_SETCURSOR, WPARAM(hit.window), MAKELPARAM(hit.code, WM_MOUSEMOVE));
    if (hit.code == HTCLIENT) {
        POINT at = toClient(hit.window, screen);
        postInput(hit.window, WM_MOUSEMOVE, buttonsDown, MAKELPARAM(at.x, at.y), screen);
    } else {
        postInput(hit.window, WM_NCMOUSEMOVE, WPARAM(hit.code), MAKELPARAM(screen.x, screen.y), screen);
    }
}

void routeButton(MouseButton button, bool down, int x, int y)
{
    POINT screen { x, y };
    {
        auto lock = userLock();
        user().cursor = screen;
        // Updated before the message is built, so a press carries its own bit and a release
        // doesn't. Pressing right with left held gives MK_LBUTTON | MK_RBUTTON, 1 | 2 = 3.
        if (down)
            buttonsDown |= buttonBit(button);
        else
            buttonsDown &= ~buttonBit(button);
    }
    bool captured;
    Hit hit = targetAt(screen, &captured);
    if (!hit.window)
        return;
    UINT message = buttonMessage(button, down);
    if (down) {
        if (!captured)
            SendMessage(hit.window, WM_SETCURSOR, WPARAM(hit.window), MAKELPARAM(hit.code, message));
        HWND top;
        {
            auto lock = userLock();
            top = rootOf(hit.window);
        }
        // Only a press in an inactive top-level asks. MA_NOACTIVATE leaves activation alone and
        // still delivers the click; the two EAT answers end here, before the parents are told or
        // the click is remembered.
        if (top != GetActiveWindow()) {
            LRESULT answer = SendMessage(hit.window, WM_MOUSEACTIVATE, WPARAM(top), MAKELPARAM(hit.code, message));
            if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT)
                activate(top, WA_CLICKACTIVE);
            if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT)
                return;
        }
        // Activation handlers may have destroyed the target, and so may the parents' handlers
        // below.
        if (!IsWindow(hit.window))
            return;
        parentNotifyClick(hit.window, message, screen);
        if (!IsWindow(hit.window))
            return;
        uint64_t now = clockNow();
        bool dblclks;
        {
            auto lock = userLock();
            auto record = findWindow(hit.window);
            dblclks = record && (record->windowClass->style & CS_DBLCLKS);
        }
        // Both limits are inclusive: presses at 1000 and 1500 ms can pair, at 1501 they can't.
        // Window and message must match, and the class must ask for double clicks.
        bool isDouble = dblclks && lastClick.valid && lastClick.window == hit.window && lastClick.message == message
            && now - lastClick.time <= kDoubleClickTime && std::abs(screen.x - lastClick.at.x) <= kDoubleClickDistance
            && std::abs(screen.y - lastClick.at.y) <= kDoubleClickDistance;
        if (isDouble) {
            lastClick.valid = false; // a third click starts over
            // The down-to-double-click distance is 2 for each button, so the left button's
            // difference serves all three.
            message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
        } else {
            lastClick = { hit.window, message, now, screen, true };
        }
    }
    WPARAM keys = buttonsDown;
    if (hit.code == HTCLIENT) {
        POINT at = toClient(hit.window, screen);
        postInput(hit.window, message, keys, MAKELPARAM(at.x, at.y), screen);
    } else {
        // Non-client buttons: WM_NCLBUTTONDOWN etc. sit WM_LBUTTONDOWN - WM_NCLBUTTONDOWN below.
        postInput(hit.window, message - (WM_LBUTTONDOWN - WM_NCLBUTTONDOWN), WPARAM(hit.code),
            MAKELPARAM(screen.x, screen.y), screen);
    }
}

// Ignores the window under the pointer. The delta travels in the high word of wParam and the
// position stays in screen coordinates.
void routeWheel(int delta, int x, int y)
{
    HWND target = GetFocus();
    if (!target)
        target = GetActiveWindow();
    if (!target)
        return;
    postInput(target, WM_MOUSEWHEEL, MAKEWPARAM(int(buttonsDown), delta), MAKELPARAM(x, y), { x, y });
}

namespace {

// Keyboard input goes to the focus, or to the active window when nothing has it.
HWND keyTarget()
{
    HWND target = GetFocus();
    return target ? target : GetActiveWindow();
}

constexpr LPARAM kRepeatOne = 1;
constexpr LPARAM kWasDown = LPARAM(0x40000000);

} // namespace

// Builds lParam from the key's state: a first press gives 1, a repeat 0x40000001, a release
// 0xC0000001, and a release with Alt 0xE0000001.
void routeKey(UINT virtualKey, bool down, char16_t text, bool alt, bool repeat, bool extended)
{
    HWND target = keyTarget();
    if (!target)
        return;
    POINT screen;
    GetCursorPos(&screen);
    constexpr LPARAM kReleased = LPARAM(0xC0000000u); // previous state down, transition up
    constexpr LPARAM kAltDown = LPARAM(0x20000000);
    constexpr LPARAM kExtended = LPARAM(0x01000000); // the enhanced keyboard's extra keys
    LPARAM flags
        = kRepeatOne | (down ? (repeat ? kWasDown : 0) : kReleased) | (alt ? kAltDown : 0) | (extended ? kExtended : 0);
    UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    postInput(target, message, virtualKey, flags, screen);
    // Posted after the key-down, so the target sees the key before its text. Alt combinations and
    // releases type nothing.
    if (down && text && !alt)
        postInput(target, WM_CHAR, WPARAM(text), flags, screen);
}

void routeCharacter(char16_t unit, bool repeat)
{
    // Looked up anew for each unit, so it follows the focus of this moment.
    HWND target = keyTarget();
    if (!target)
        return;
    POINT screen;
    GetCursorPos(&screen);
    postInput(target, WM_CHAR, WPARAM(unit), kRepeatOne | (repeat ? kWasDown : 0), screen);
}

} // namespace win
