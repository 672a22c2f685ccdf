/*
 * Keeps the window tree of a Win32-like layer: window classes, creation and destruction, z-order,
 * position, visibility, styles and the mapping between window and screen coordinates. The records
 * live in the shared state behind user(), found by handle number and guarded by userLock(). The
 * lookup helpers take no lock themselves and expect the caller to hold it. Public calls read or
 * change a record under the lock, let go of it to send messages, and look the handle up again
 * afterwards, because a window procedure may have destroyed the window meanwhile. Showing, hiding,
 * moving and restacking through the public calls meet in SetWindowPos, which also repaints,
 * activates and tells the backend.
 */
#include "platform/win/Window.h"

#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Surface.h"
#include "platform/win/WindowState.h"

#include <algorithm>
#include <climits>

namespace win {

namespace {

constexpr int kDefaultWidth = 640; // CW_USEDEFAULT: what a new top-level gets with no window manager
constexpr int kDefaultHeight = 480;

HWND handleFromNumber(uintptr_t n)
{
    return reinterpret_cast<HWND>(n);
}
uintptr_t numberOf(HWND h)
{
    return reinterpret_cast<uintptr_t>(h);
}

// The list that holds the window, front first: its parent's children, or the top-levels. When the
// parent's record is already gone, as can happen in forgetWindowsOf, this falls back to the
// top-levels, where erasing a child finds nothing and does no harm. The reference points into a
// live record, so it is good only while the lock is held.
std::vector<HWND>& siblingsOf(Window& window)
{
    if (window.parent)
        if (auto parent = findWindow(window.parent))
            return parent->children;
    return user().topLevels;
}

void unlinkFromSiblings(Window& window)
{
    auto& list = siblingsOf(window);
    list.erase(std::remove(list.begin(), list.end(), window.handle), list.end());
}

// Places the window in its siblings' z-order (front first). Top-level
// windows keep two bands: topmost ones above all others. HWND_TOPMOST makes a
// top-level topmost, HWND_NOTOPMOST and HWND_BOTTOM end that; for children
// both topmost markers mean HWND_TOP. A sibling that is not there, or the
// window itself, leaves the order as it is.
void linkIntoSiblings(Window& window, HWND insertAfter)
{
    auto& list = siblingsOf(window);
    const bool topLevel = !window.parent;
    const bool marker = insertAfter == HWND_TOP || insertAfter == HWND_BOTTOM || insertAfter == HWND_TOPMOST
        || insertAfter == HWND_NOTOPMOST;
    const bool listed = std::find(list.begin(), list.end(), window.handle) != list.end();
    // Only a window already in the list may be left where it is. A new one has to go in somewhere,
    // and with an unknown insertAfter it ends up at the back.
    if (!marker && listed
        && (insertAfter == window.handle || std::find(list.begin(), list.end(), insertAfter) == list.end()))
        return;
    if (topLevel && insertAfter == HWND_TOPMOST)
        window.exStyle |= WS_EX_TOPMOST;
    if (topLevel && (insertAfter == HWND_NOTOPMOST || insertAfter == HWND_BOTTOM))
        window.exStyle &= ~WS_EX_TOPMOST;
    // Taken out before the position is worked out, so the index counts the list without this
    // window and needs no correction at the insert.
    list.erase(std::remove(list.begin(), list.end(), window.handle), list.end());
    size_t position = list.size();
    if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)
        position = 0;
    else if (insertAfter != HWND_BOTTOM)
        if (auto after = std::find(list.begin(), list.end(), insertAfter); after != list.end())
            position = size_t(after - list.begin()) + 1;
    // Pushes the wanted position into the window's band. With topmost T1 and T2 ahead of A and B,
    // raising B asks for 0 but gets 2, just behind T2; a topmost window asked to go behind A is
    // held at 2 as well.
    if (topLevel) {
        auto topmost = [](HWND handle) {
            auto other = findWindow(handle);
            return other && (other->exStyle & WS_EX_TOPMOST);
        };
        if (window.exStyle & WS_EX_TOPMOST) {
            size_t firstOther = 0;
            while (firstOther < list.size() && topmost(list[firstOther]))
                ++firstOther;
            position = std::min(position, firstOther);
        } else {
            size_t pastTopmost = 0;
            for (size_t i = 0; i < list.size(); ++i)
                if (topmost(list[i]))
                    pastTopmost = i + 1;
            position = std::max(position, pastTopmost);
        }
    }
    list.insert(list.begin() + ptrdiff_t(position), window.handle);
}

// WM_DESTROY goes from the top down: a parent hears it while its children still exist. The child
// list is copied under the lock because the procedures called here may change it.
void sendDestroy(HWND handle)
{
    SendMessage(handle, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        auto lock = userLock();
        if (auto window = findWindow(handle))
            children = window->children;
    }
    for (HWND child : children)
        sendDestroy(child);
}

// The second pass runs from the bottom up: children are freed first, so a parent's WM_NCDESTROY
// comes after theirs and its record is still there when they unlink themselves.
void sendNcDestroyAndFree(HWND handle)
{
    std::vector<HWND> children;
    {
        auto lock = userLock();
        if (auto window = findWindow(handle))
            children = window->children;
    }
    for (HWND child : children)
        sendNcDestroyAndFree(child);
    SendMessage(handle, WM_NCDESTROY, 0, 0);
    // Comes after the last message, since a WM_NCDESTROY handler could still have started a timer.
    dropTimersOf(handle);
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return;
    UserState& state = user();
    unlinkFromSiblings(*window);
    if (window->queue) {
        // Messages still waiting for this handle are taken out of both queues, so none is fetched
        // for a window that no longer exists.
        auto drop = [&](std::deque<MSG>& queue) {
            queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const MSG& m) { return m.hwnd == handle; }),
                queue.end());
        };
        drop(window->queue->posted);
        drop(window->queue->input);
    }
    // The shared slots hold bare handles, so each one naming this window has to be cleared by
    // hand.
    if (state.capture == handle)
        state.capture = nullptr;
    if (state.focus == handle)
        state.focus = nullptr;
    if (state.active == handle)
        state.active = nullptr;
    if (state.lockedUpdate == handle)
        state.lockedUpdate = nullptr;
    window->dead = true;
    state.windows.erase(numberOf(handle)); // callers still holding the record keep it alive, marked dead
}

// Climbs from the child to its ancestors, nearest first, and stops at the first window that is not
// a child or has WS_EX_NOPARENTNOTIFY. For a button in a panel in a dialog, the panel and then the
// dialog are told, both with the button's id. The lock is taken anew at each step because the
// procedures called in between may change the tree.
void notifyParents(HWND child, UINT event, LPARAM lParam)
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
        int id = GetDlgCtrlID(child);
        SendMessage(parent, WM_PARENTNOTIFY, MAKEWPARAM(int(event), event == WM_CREATE || event == WM_DESTROY ? id : 0),
            lParam);
        current = parent;
    }
}

} // namespace

// Runs when the last shared pointer goes, which may be after the handle has left the map. The
// shape is deleted here because SetWindowRgn handed it over to the window.
Window::~Window()
{
    pixman_region32_fini(&update);
    if (shape)
        delete shape;
}

UserState& user()
{
    static UserState* state = new UserState; // never destroyed: threads may still exit after main returns
    return *state;
}

// Gives null for a handle that is not in the map. The shared pointer keeps the record alive if the
// window is destroyed while a caller still uses it; the dead flag tells such a caller so.
std::shared_ptr<Window> findWindow(HWND handle)
{
    auto& windows = user().windows;
    auto it = windows.find(numberOf(handle));
    return it == windows.end() ? nullptr : it->second;
}

void forgetWindowsOf(const Queue* queue)
{
    // The thread is gone: no message can reach its windows any more, so they
    // (and whatever lives inside them) leave the tree without being told.
    auto lock = userLock();
    UserState& state = user();
    std::vector<HWND> doomed;
    for (auto& [number, window] : state.windows)
        if (window->queue.get() == queue)
            doomed.push_back(window->handle);
    // Grows the list while walking it, so children of doomed windows are reached at any depth,
    // even those that belong to another thread. It goes by index because push_back may move the
    // elements.
    for (size_t i = 0; i < doomed.size(); ++i)
        if (auto window = findWindow(doomed[i]))
            for (HWND child : window->children)
                if (std::find(doomed.begin(), doomed.end(), child) == doomed.end())
                    doomed.push_back(child);
    for (HWND handle : doomed) {
        auto window = findWindow(handle);
        if (!window)
            continue;
        unlinkFromSiblings(*window);
        for (HWND* slot : { &state.capture, &state.focus, &state.active, &state.lockedUpdate })
            if (*slot == handle)
                *slot = nullptr;
        window->dead = true;
        state.windows.erase(numberOf(handle));
    }
}

// Does nothing for a child window. A window that is not topmost rises only to the front of its own
// band.
void raiseTopLevel(HWND handle)
{
    auto lock = userLock();
    if (auto window = findWindow(handle); window && !window->parent)
        linkIntoSiblings(*window, HWND_TOP);
}

// Follows parents and not owners, so an owned popup is its own root. Null means the handle, or a
// parent on the way up, was not found.
HWND rootOf(HWND handle)
{
    auto window = findWindow(handle);
    while (window && window->parent)
        window = findWindow(window->parent);
    return window ? window->handle : nullptr;
}

// Adds up the positions of the window and its ancestors, each relative to its parent. The same
// origin serves as the corner of the window and of its client area, so there is no frame between
// the two. An unknown handle gives 0, 0.
POINT screenOrigin(HWND handle)
{
    // Each position is within +-kMaxRegionCoordinate, but a deep chain of them
    // is not: summed in 64 bits and pinned where nothing can show any more.
    constexpr int64_t kFarthest = int64_t(kMaxRegionCoordinate) * 2;
    int64_t x = 0, y = 0;
    for (auto window = findWindow(handle); window; window = findWindow(window->parent)) {
        x += window->rect.left;
        y += window->rect.top;
        if (!window->parent)
            break;
    }
    return { int(std::clamp(x, -kFarthest, kFarthest)), int(std::clamp(y, -kFarthest, kFarthest)) };
}

// Window positions are kept inside the GDI coordinate space, so that a
// position plus a size (at most kMaxWindowSize) is always an int.
int pinPosition(int v)
{
    return std::clamp(v, -kMaxRegionCoordinate, kMaxRegionCoordinate);
}

// True only if the window and each ancestor found have WS_VISIBLE. The last line tells an unknown
// handle, for which the loop never runs, from a visible window.
bool reallyVisible(HWND handle)
{
    for (auto window = findWindow(handle); window; window = window->parent ? findWindow(window->parent) : nullptr)
        if (!(window->style & WS_VISIBLE))
            return false;
    return findWindow(handle) != nullptr;
}

// Fails on an empty name, a missing procedure or a name already taken; a second registration does
// not replace the first.
bool RegisterClass(const WNDCLASS& windowClass)
{
    if (windowClass.className.empty() || !windowClass.windowProc)
        return false;
    auto lock = userLock();
    auto& classes = user().classes;
    std::u16string name(windowClass.className);
    if (classes.count(name))
        return false;
    auto record = std::make_shared<WindowClass>();
    record->style = windowClass.style;
    record->windowProc = windowClass.windowProc;
    record->background = windowClass.background;
    record->name = name;
    classes[name] = record;
    return true;
}

// Removes the name only. Existing windows share the class record and keep it alive, but no new
// ones can be created from it.
bool UnregisterClass(std::u16string_view className)
{
    auto lock = userLock();
    return user().classes.erase(std::u16string(className)) > 0;
}

// Builds and links the record under the lock, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and
// WM_MOVE, tells the backend and the parents, and shows the window last. Null means a bad size, an
// unknown class or parent, a refusal by the procedure, or a window destroyed along the way.
HWND CreateWindowEx(DWORD exStyle, std::u16string_view className, std::u16string_view windowName, DWORD style, int x,
    int y, int width, int height, HWND parentOrOwner, uintptr_t id, void* createParams)
{
    // A default x sets y to 0 too, whatever was passed for it, and a default width likewise
    // replaces the height.
    if (x == CW_USEDEFAULT)
        x = y = 0;
    if (width == CW_USEDEFAULT)
        width = kDefaultWidth, height = kDefaultHeight;
    if (width < 0 || height < 0 || width > kMaxWindowSize || height > kMaxWindowSize)
        return nullptr;
    HWND handle;
    {
        auto lock = userLock();
        UserState& state = user();
        auto cls = state.classes.find(std::u16string(className));
        if (cls == state.classes.end())
            return nullptr;
        if ((style & WS_CHILD) && !findWindow(parentOrOwner))
            return nullptr;
        if (parentOrOwner && !findWindow(parentOrOwner))
            return nullptr;
        auto window = std::make_shared<Window>();
        handle = handleFromNumber(state.nextHandle);
        // The numbers only go up, so a handle kept from a destroyed window does not come to name a
        // new one.
        state.nextHandle += 2;
        window->handle = handle;
        window->windowClass = cls->second;
        window->proc = cls->second->windowProc;
        // The window starts hidden even if asked to be visible. ShowWindow sets the bit at the
        // end, so the creation messages arrive before it is on show.
        window->style = style & ~WS_VISIBLE;
        window->exStyle = exStyle;
        window->id = (style & WS_CHILD) ? id : 0;
        if (style & WS_CHILD)
            window->parent = parentOrOwner;
        else if (parentOrOwner)
            window->owner = rootOf(parentOrOwner);
        x = pinPosition(x), y = pinPosition(y);
        window->rect = { x, y, x + width, y + height };
        // Ties the window to the calling thread; DestroyWindow refuses a call made from another
        // one.
        window->queue = currentQueue();
        state.windows[numberOf(handle)] = window;
        if (!window->parent)
            resizeSurface(*window);
        // Children go to the back, so they stand in order of creation and the first one made is in
        // front. A top-level goes to the front of its band.
        linkIntoSiblings(*window, window->parent ? HWND_BOTTOM : HWND_TOP);
    }
    CREATESTRUCT create;
    create.createParams = createParams;
    create.parent = parentOrOwner;
    create.id = id;
    create.x = x, create.y = y, create.cx = width, create.cy = height;
    create.style = style;
    create.exStyle = exStyle;
    create.name = windowName;
    create.className = className;
    // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window. It is fully linked by then,
    // so it goes through the whole of DestroyWindow and receives the destroy messages too.
    if (!SendMessage(handle, WM_NCCREATE, 0, LPARAM(&create))
        || SendMessage(handle, WM_CREATE, 0, LPARAM(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle)) // destroyed by its own WM_CREATE
        return nullptr;
    SendMessage(handle, WM_SIZE, 0, MAKELPARAM(width, height));
    SendMessage(handle, WM_MOVE, 0, MAKELPARAM(x, y));
    notifyBackend(handle, BackendNotice::changed);
    notifyParents(handle, WM_CREATE, LPARAM(handle));
    if ((style & WS_VISIBLE) && IsWindow(handle))
        ShowWindow(handle, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
    return IsWindow(handle) ? handle : nullptr;
}

// Takes down owned windows first, then hides the window, releases its input state and tells the
// parents. WM_DESTROY then goes down the tree, and WM_NCDESTROY comes back up it while the records
// are freed.
BOOL DestroyWindow(HWND handle)
{
    std::vector<HWND> owned;
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        // The flag makes a nested call, such as one from a WM_DESTROY handler, fail instead of
        // starting over. It is checked and set under the same lock.
        if (!window || window->destroying || window->queue != currentQueue())
            return false;
        window->destroying = true;
        for (auto& [number, other] : user().windows)
            if (other->owner == handle)
                owned.push_back(other->handle);
    }
    for (HWND child : owned)
        DestroyWindow(child);
    // Hiding goes through SetWindowPos while the window is still whole, so its parent repaints the
    // area it covered.
    if (IsWindowVisible(handle))
        SetWindowPos(
            handle, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    releaseInputStateOf(handle);
    // Has to come before the records are freed, because notifyParents reads the child's style,
    // parent and id from them.
    notifyParents(handle, WM_DESTROY, LPARAM(handle));
    sendDestroy(handle);
    notifyBackend(handle, BackendNotice::destroyed);
    sendNcDestroyAndFree(handle);
    return true;
}

BOOL IsWindow(HWND handle)
{
    auto lock = userLock();
    return findWindow(handle) != nullptr;
}

LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// Zero stands for an unknown window, an unknown index and a stored zero alike.
intptr_t GetWindowLongPtr(HWND handle, int index)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return intptr_t(window->proc);
    case GWLP_ID:
        return intptr_t(window->id);
    case GWL_STYLE:
        return intptr_t(window->style);
    case GWL_EXSTYLE:
        return intptr_t(window->exStyle);
    case GWLP_USERDATA:
        return window->userData;
    }
    return 0;
}

// Stores the value and returns the one it replaces. The style cases write the bits and nothing
// more: no message, repaint or z-order change follows, unlike a change made through ShowWindow or
// SetWindowPos.
intptr_t SetWindowLongPtr(HWND handle, int index, intptr_t value)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return 0;
    intptr_t previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        previous = intptr_t(window->proc);
        // A null procedure is ignored, so the window keeps the one it has; the return value is
        // still the current one.
        if (value)
            window->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_ID:
        previous = intptr_t(window->id);
        window->id = uintptr_t(value);
        break;
    case GWL_STYLE:
        previous = intptr_t(window->style);
        window->style = DWORD(value);
        break;
    case GWL_EXSTYLE:
        previous = intptr_t(window->exStyle);
        window->exStyle = DWORD(value);
        break;
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = value;
        break;
    }
    return previous;
}

// Falls back to the owner for a window without a parent, whereas GetAncestor with GA_PARENT gives
// null there.
HWND GetParent(HWND handle)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return nullptr;
    return window->parent ? window->parent : window->owner;
}

HWND GetAncestor(HWND handle, UINT flags)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return nullptr;
    // Any flag other than GA_PARENT gives the root.
    return flags == GA_PARENT ? window->parent : rootOf(handle);
}

HWND GetWindow(HWND handle, UINT relation)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return nullptr;
    if (relation == GW_OWNER)
        return window->owner;
    if (relation == GW_CHILD)
        return window->children.empty() ? nullptr : window->children.front();
    // The list runs from front to back, so GW_HWNDNEXT is the window just behind and GW_HWNDPREV
    // the one just in front.
    auto& list = siblingsOf(*window);
    auto it = std::find(list.begin(), list.end(), handle);
    switch (relation) {
    case GW_HWNDFIRST:
        return list.front();
    case GW_HWNDLAST:
        return list.back();
    case GW_HWNDNEXT:
        return it + 1 < list.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV:
        return it > list.begin() ? *(it - 1) : nullptr;
    }
    return nullptr;
}

// Looks at direct children only, from the front. If several share an id, the frontmost one is
// returned.
HWND GetDlgItem(HWND parent, int id)
{
    auto lock = userLock();
    auto window = findWindow(parent);
    if (!window)
        return nullptr;
    for (HWND child : window->children)
        if (auto c = findWindow(child); c && c->id == uintptr_t(id))
            return child;
    return nullptr;
}

int GetDlgCtrlID(HWND handle)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    return window ? int(window->id) : 0;
}

// True at any depth below parent, but a window is not its own child.
BOOL IsChild(HWND parent, HWND handle)
{
    auto lock = userLock();
    for (auto window = findWindow(handle); window && window->parent; window = findWindow(window->parent))
        if (window->parent == parent)
            return true;
    return false;
}

// An empty class name or title matches any window. Top-levels are searched from the front, and the
// title is read from the record without sending a message.
HWND FindWindow(std::u16string_view className, std::u16string_view windowName)
{
    auto lock = userLock();
    for (HWND top : user().topLevels) {
        auto window = findWindow(top);
        if (!window)
            continue;
        if (!className.empty() && window->windowClass->name != className)
            continue;
        if (!windowName.empty() && window->text != windowName)
            continue;
        return top;
    }
    return nullptr;
}

int GetClassName(HWND handle, char16_t* buffer, int capacity)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window || !buffer || capacity <= 0)
        return 0;
    const std::u16string& name = window->windowClass->name;
    // One place is kept for the terminator, which the returned count leaves out: a capacity of 5
    // yields at most 4 characters.
    int count = std::min<int>(int(name.size()), capacity - 1);
    std::copy_n(name.begin(), count, buffer);
    buffer[count] = 0;
    return count;
}

BOOL SetWindowText(HWND handle, std::u16string_view text)
{
    // A view need not end in a zero, so the text is copied first. The copy lasts only until
    // SendMessage returns.
    std::u16string terminated(text);
    return BOOL(SendMessage(handle, WM_SETTEXT, 0, LPARAM(terminated.c_str())));
}

std::u16string GetWindowText(HWND handle)
{
    LRESULT length = SendMessage(handle, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0)
        return {};
    std::u16string text(size_t(length) + 1, u'\0');
    LRESULT copied = SendMessage(handle, WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()));
    // The procedure may return any number, so the count is held between 0 and the length it first
    // reported. For a length of 5 the buffer has 6 places, and cutting to 5 drops the terminator.
    text.resize(size_t(std::clamp<LRESULT>(copied, 0, length)));
    return text;
}

DWORD GetWindowThreadProcessId(HWND handle, DWORD* process)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (process)
        *process = 0;
    return window && window->queue ? window->queue->threadId : 0;
}

// Returns whether the window had WS_VISIBLE before the call, regardless of its ancestors. Every
// command other than SW_HIDE shows the window; they differ only in whether a top-level is
// activated.
BOOL ShowWindow(HWND handle, int command)
{
    bool wasVisible;
    bool child;
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window)
            return false;
        wasVisible = window->style & WS_VISIBLE;
        child = window->style & WS_CHILD;
    }
    if (command == SW_HIDE) {
        if (!wasVisible)
            return false;
        SendMessage(handle, WM_SHOWWINDOW, 0, 0);
        SetWindowPos(
            handle, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
    bool activate = !child && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
    if (!wasVisible) {
        SendMessage(handle, WM_SHOWWINDOW, 1, 0);
        SetWindowPos(handle, nullptr, 0, 0, 0, 0,
            SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (activate ? 0u : UINT(SWP_NOACTIVATE)));
    } else if (activate) {
        SetActiveWindow(handle);
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND handle)
{
    auto lock = userLock();
    return reallyVisible(handle);
}

// Returns whether the window was disabled before, not whether the call worked; an unknown window
// gives false too.
BOOL EnableWindow(HWND handle, BOOL enable)
{
    bool wasDisabled;
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window)
            return false;
        wasDisabled = window->style & WS_DISABLED;
        // Nothing to change, so no message goes out: enabling an enabled window compares true with
        // true and returns false.
        if (bool(enable) == !wasDisabled)
            return wasDisabled;
        if (enable)
            window->style &= ~WS_DISABLED;
        else
            window->style |= WS_DISABLED;
    }
    // The input state is let go once the bit is set and before WM_ENABLE arrives.
    if (!enable)
        releaseInputStateOf(handle, false);
    SendMessage(handle, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND handle)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    // Looks at the window's own bit alone, so an enabled child of a disabled parent counts as
    // enabled.
    return window && !(window->style & WS_DISABLED);
}

// Works in two steps: WM_WINDOWPOSCHANGING shows the procedure the proposal and lets it alter the
// fields, then the result is applied under the lock. WM_WINDOWPOSCHANGED reports what was applied.
BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    WINDOWPOS position;
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window)
            return false;
        if (!(flags & SWP_NOSIZE) && (width < 0 || height < 0 || width > kMaxWindowSize || height > kMaxWindowSize))
            return false;
        position.hwnd = handle;
        position.hwndInsertAfter = insertAfter;
        // Fields the flags exclude are filled with the current values, so the message carries a
        // complete rectangle and the code below can use it without asking the flags again.
        position.x = (flags & SWP_NOMOVE) ? window->rect.left : x;
        position.y = (flags & SWP_NOMOVE) ? window->rect.top : y;
        position.cx = (flags & SWP_NOSIZE) ? window->rect.right - window->rect.left : width;
        position.cy = (flags & SWP_NOSIZE) ? window->rect.bottom - window->rect.top : height;
        position.flags = flags;
    }
    SendMessage(handle, WM_WINDOWPOSCHANGING, 0, LPARAM(&position));
    bool activate = false;
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window)
            return false;
        // A bad size from the caller was refused above, but the procedure may have written
        // anything into the proposal, so it is pinned here.
        position.cx = std::clamp(position.cx, 0, kMaxWindowSize);
        position.cy = std::clamp(position.cy, 0, kMaxWindowSize);
        position.x = pinPosition(position.x);
        position.y = pinPosition(position.y);
        RECT old = window->rect;
        bool wasVisible = window->style & WS_VISIBLE;
        RECT now { position.x, position.y, position.x + position.cx, position.y + position.cy };
        bool moved = now.left != old.left || now.top != old.top;
        bool sized = now.right - now.left != old.right - old.left || now.bottom - now.top != old.bottom - old.top;
        // Adds the flags for what did not change, so a receiver of WM_WINDOWPOSCHANGED can tell a
        // real move or resize from a call that only repeated the old values.
        if (!moved)
            position.flags |= SWP_NOMOVE;
        if (!sized)
            position.flags |= SWP_NOSIZE;
        window->rect = now;
        if (position.flags & SWP_SHOWWINDOW)
            window->style |= WS_VISIBLE;
        if (position.flags & SWP_HIDEWINDOW)
            window->style &= ~WS_VISIBLE;
        if (!(position.flags & SWP_NOZORDER))
            linkIntoSiblings(*window, position.hwndInsertAfter);
        if (sized && !window->parent)
            resizeSurface(*window);
        bool isVisible = window->style & WS_VISIBLE;
        if (!(position.flags & SWP_NOREDRAW) && (wasVisible || isVisible)) {
            // The parent repaints where the window was and is; the window repaints itself whole.
            if (window->parent) {
                // Both rectangles are in the parent's coordinates. The union is a region and not a
                // bounding box, so the space between an old place and a distant new one is not
                // repainted.
                pixman_region32_t area;
                pixman_region32_init_rect(
                    &area, old.left, old.top, unsigned(old.right - old.left), unsigned(old.bottom - old.top));
                pixman_region32_union_rect(
                    &area, &area, now.left, now.top, unsigned(position.cx), unsigned(position.cy));
                invalidateArea(window->parent, &area, true, true);
                pixman_region32_fini(&area);
            }
            if (isVisible && (sized || !wasVisible || moved))
                invalidateArea(handle, nullptr, true, true);
        }
        // Only a visible top-level is activated, and only if it is being shown or restacked: a
        // plain move with SWP_NOZORDER leaves the active window alone.
        activate = !window->parent && isVisible && !(position.flags & SWP_NOACTIVATE)
            && ((position.flags & SWP_SHOWWINDOW) || !(position.flags & SWP_NOZORDER));
        if (!isVisible && wasVisible && user().active == handle)
            activate = false;
    }
    // Done after the lock is released.
    if (activate)
        SetActiveWindow(handle);
    notifyBackend(handle, BackendNotice::changed);
    SendMessage(handle, WM_WINDOWPOSCHANGED, 0, LPARAM(&position));
    if (position.flags & SWP_HIDEWINDOW)
        releaseInputStateOf(handle);
    return true;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint)
{
    // The nullptr equals HWND_TOP, so SWP_NOZORDER is what keeps the window from being raised.
    return SetWindowPos(
        handle, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : UINT(SWP_NOREDRAW)));
}

HWND GetDesktopWindow()
{
    // Below the first window handle (0x10), so it never names a real window.
    return reinterpret_cast<HWND>(uintptr_t(0x8));
}

BOOL GetWindowRect(HWND handle, RECT* rect)
{
    // The desktop has no record, so it is answered before the lookup. It starts at 0, 0, which
    // makes its client rectangle its screen rectangle too.
    if (handle == GetDesktopWindow())
        return GetClientRect(handle, rect);
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window || !rect)
        return false;
    POINT origin = screenOrigin(handle);
    *rect = { origin.x, origin.y, origin.x + window->rect.right - window->rect.left,
        origin.y + window->rect.bottom - window->rect.top };
    return true;
}

BOOL GetClientRect(HWND handle, RECT* rect)
{
    if (handle == GetDesktopWindow() && rect) {
        *rect = { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
        return true;
    }
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window || !rect)
        return false;
    *rect = { 0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top };
    return true;
}

// Null and the desktop both mean screen coordinates. With from at 100, 50 and to at 30, 60 the
// shift is 70, -10, so the point 5, 5 becomes 75, -5. The shift is returned in two 16-bit halves,
// and 0 can mean a failure or no shift at all.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    if (from == GetDesktopWindow())
        from = nullptr;
    if (to == GetDesktopWindow())
        to = nullptr;
    auto lock = userLock();
    if ((from && !findWindow(from)) || (to && !findWindow(to)))
        return 0;
    POINT a = from ? screenOrigin(from) : POINT {};
    POINT b = to ? screenOrigin(to) : POINT {};
    int dx = a.x - b.x, dy = a.y - b.y;
    // The points are the caller's and may lie near the limits of int, so the sum is made in 64
    // bits and pinned.
    auto moved = [](int v, int d) { return int(std::clamp<int64_t>(int64_t(v) + d, INT_MIN, INT_MAX)); };
    for (UINT i = 0; i < count; ++i) {
        points[i].x = moved(points[i].x, dx);
        points[i].y = moved(points[i].y, dy);
    }
    return int(MAKELPARAM(dx, dy));
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    // The window is checked separately because a 0 from MapWindowPoints does not tell failure from
    // a zero shift. The comma discards that result and yields true.
    return (window == GetDesktopWindow() || IsWindow(window)) && (MapWindowPoints(window, nullptr, point, 1), true);
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    return (window == GetDesktopWindow() || IsWindow(window)) && (MapWindowPoints(nullptr, window, point, 1), true);
}

// The caller holds a batch as a bare pointer between the calls. It is freed by EndDeferWindowPos,
// or by the DeferWindowPos that fails.
struct DeferredBatch {
    std::vector<WINDOWPOS> entries;
};

HDWP BeginDeferWindowPos(int expected)
{
    if (expected < 0)
        return nullptr;
    auto* batch = new DeferredBatch;
    // The expected count is only a hint: reserving stops at 256, and the list grows past that when
    // needed.
    batch->entries.reserve(size_t(std::min(expected, 256)));
    return batch;
}

HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    if (!batch)
        return nullptr;
    bool badSize
        = !(flags & SWP_NOSIZE) && (width < 0 || height < 0 || width > kMaxWindowSize || height > kMaxWindowSize);
    if (!IsWindow(window) || badSize) {
        delete batch; // the batch is spent: EndDeferWindowPos(null) then fails and nothing moves
        return nullptr;
    }
    batch->entries.push_back({ window, insertAfter, x, y, width, height, flags });
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch)
{
    if (!batch)
        return false;
    // Takes the batch over, so it is freed on each way out.
    std::unique_ptr<DeferredBatch> owned(batch);
    // All windows are checked before the first one moves, so a window already gone leaves the
    // others where they were.
    for (const WINDOWPOS& entry : batch->entries)
        if (!IsWindow(entry.hwnd)) // destroyed since it was deferred
            return false;
    for (const WINDOWPOS& entry : batch->entries)
        SetWindowPos(entry.hwnd, entry.hwndInsertAfter, entry.x, entry.y, entry.cx, entry.cy, entry.flags);
    return true;
}

// On success the window takes the region over and deletes it later, so the caller must not. If the
// window is unknown, the 0 returned leaves the region with the caller. A null region removes the
// shape.
int SetWindowRgn(HWND handle, HRGN region, BOOL redraw)
{
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window)
            return 0;
        // Setting the same region again must not delete it, since it is about to be stored.
        if (window->shape && window->shape != region)
            delete window->shape;
        window->shape = region;
        if (redraw)
            invalidateArea(handle, nullptr, true, true);
    }
    notifyBackend(handle, BackendNotice::shaped);
    return 1;
}

int GetWindowRgn(HWND handle, HRGN region)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window || !window->shape || !region)
        return RGN_ERROR;
    // Copies the shape into the caller's region, and the window keeps its own. A window without a
    // shape gives RGN_ERROR.
    return CombineRgn(region, window->shape, nullptr, RGN_COPY);
}

// The same name gets the same number each time, so separate callers can agree on a message by
// name. An empty name gives 0.
UINT RegisterWindowMessage(std::u16string_view name)
{
    if (name.empty())
        return 0;
    auto lock = userLock();
    auto& registered = user().registeredMessages;
    auto it = registered.find(std::u16string(name));
    if (it != registered.end())
        return it->second;
    // The count of names picks the next number: the first gets 0xC000, the second 0xC001. After
    // 16384 names the range is used up and new ones get 0, while known names still resolve.
    UINT id = UINT(kFirstRegisteredMessage + registered.size());
    if (id > kLastRegisteredMessage)
        return 0;
    registered[std::u16string(name)] = id;
    return id;
}

} // namespace win
