// Drop handles. Drops live in one table under a lock
// of their own, so that a stale or forged handle is refused rather than followed.
#include "platform/win/DragDrop.h"

#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace win {

namespace {

// Hands dropped paths to a window through a handle that is only a key into a shared table.
// postDroppedFiles stores the paths and point, then posts the handle; the receiver queries it and
// must call DragFinish, which alone erases the entry. Every table access holds the lock, so
// queries may come from other threads.
struct Drop {
    std::vector<std::u16string> paths;
    POINT point; // client coordinates of the target
};

struct Drops {
    std::mutex lock;
    std::unordered_map<HDROP, Drop> live;
    // Handles count up, 0x1000 then 0x1001, and are not addresses; a finished one does not name a
    // later drop.
    uintptr_t next = 0x1000;
};

Drops& drops()
{
    static Drops d;
    return d;
}

} // namespace

void DragAcceptFiles(HWND window, BOOL accept)
{
    auto exStyle = DWORD(GetWindowLongPtr(window, GWL_EXSTYLE));
    SetWindowLongPtr(
        window, GWL_EXSTYLE, intptr_t(accept ? exStyle | WS_EX_ACCEPTFILES : exStyle & ~WS_EX_ACCEPTFILES));
}

UINT DragQueryFileW(HDROP handle, UINT index, char16_t* buffer, UINT capacity)
{
    Drops& d = drops();
    std::lock_guard guard(d.lock);
    auto found = d.live.find(handle);
    if (found == d.live.end())
        return 0;
    const std::vector<std::u16string>& paths = found->second.paths;
    if (index == 0xFFFFFFFFu)
        return UINT(paths.size());
    if (index >= paths.size())
        return 0;
    const std::u16string& path = paths[index];
    if (buffer && capacity > 0) {
        // One unit is kept for the NUL: a path of 10 units with capacity 4 copies 3, yet 10 is
        // returned.
        size_t copied = std::min<size_t>(path.size(), capacity - 1);
        path.copy(buffer, copied);
        buffer[copied] = u'\0';
    }
    return UINT(path.size());
}

BOOL DragQueryPoint(HDROP handle, POINT* point)
{
    Drops& d = drops();
    std::lock_guard guard(d.lock);
    auto found = d.live.find(handle);
    if (found == d.live.end() || !point)
        return false;
    *point = found->second.point;
    return true;
}

void DragFinish(HDROP handle)
{
    Drops& d = drops();
    std::lock_guard guard(d.lock);
    d.live.erase(handle);
}

HWND dropTargetAt(POINT screen)
{
    // The nearest accepting window decides: if it is disabled the result is null, and the search
    // goes no higher.
    for (HWND window = WindowFromPoint(screen); window; window = GetParent(window))
        if (DWORD(GetWindowLongPtr(window, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES)
            return IsWindowEnabled(window) ? window : nullptr;
    return nullptr;
}

bool postDroppedFiles(HWND target, POINT screen, const std::vector<std::u16string>& paths)
{
    if (paths.empty() || !IsWindow(target))
        return false;
    Drop drop { paths, screen };
    ScreenToClient(target, &drop.point);
    Drops& d = drops();
    HDROP handle;
    {
        std::lock_guard guard(d.lock);
        handle = reinterpret_cast<HDROP>(d.next++);
        d.live.emplace(handle, std::move(drop));
    }
    if (PostMessage(target, WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0))
        return true;
    // The lock must be released by here, because DragFinish takes the same non-recursive mutex.
    DragFinish(handle);
    return false;
}

} // namespace win
