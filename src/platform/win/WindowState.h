// Internal to the window layer: the records behind window handles and
// queues, shared by the window, message, input and paint code. All of it is
// guarded by userLock(); window procedures are never called with it held.
#pragma once

#include "platform/win/Message.h"
#include "platform/win/Surface.h"
#include "platform/win/Window.h"

#include <pixman.h>

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class Waker;

namespace win {

struct Queue;
class WindowBackend;

struct WindowClass {
    UINT style = 0;
    WNDPROC windowProc = nullptr;
    HBRUSH background = nullptr;
    std::u16string name;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    uintptr_t id = 0;
    intptr_t userData = 0;
    std::u16string text;
    HFONT font = nullptr;
    HWND parent = nullptr; // null for top-level windows
    HWND owner = nullptr;
    std::vector<HWND> children; // z-order, topmost first
    RECT rect; // in the parent's client coordinates (screen for top-level windows)
    std::shared_ptr<Queue> queue;
    HRGN shape = nullptr; // window region in window coordinates, owned
    pixman_region32_t update; // invalid area in window coordinates
    bool eraseNeeded = false;
    bool destroying = false;
    bool dead = false;
    std::unique_ptr<Surface> surface; // top-level windows only

    Window() { pixman_region32_init(&update); }
    ~Window();
};

struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool failed = false;
    std::shared_ptr<Queue> sender;
};

struct Timer {
    HWND window = nullptr;
    uintptr_t id = 0;
    UINT elapse = 0;
    TIMERPROC procedure = nullptr;
    uint64_t due = 0;
};

struct Queue {
    Queue();
    ~Queue();
    void signal(); // makes the queue's wait return

    DWORD threadId = 0;
    int eventFd = -1;
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<MSG> input;
    std::deque<std::shared_ptr<SentMessage>> sent;
    int inSend = 0;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    Waker* waker = nullptr;
    struct Descriptor {
        int fd;
        std::function<void()> ready;
    };
    std::vector<Descriptor> descriptors;
    MSG last; // time and position of the message last taken
    WindowBackend* backend = nullptr; // the display of this thread's windows, if any
};

struct UserState {
    std::recursive_mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
    std::vector<HWND> topLevels; // z-order, topmost first
    std::unordered_map<std::u16string, std::shared_ptr<WindowClass>> classes;
    std::unordered_map<std::u16string, UINT> registeredMessages;
    std::unordered_map<DWORD, std::weak_ptr<Queue>> queues;
    uintptr_t nextHandle = 0x10;
    uintptr_t nextThreadTimer = 0x7FFF0000; // thread timer ids stay clear of caller-chosen window timer ids
    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND lockedUpdate = nullptr;
    POINT cursor;
};

UserState& user();
inline std::unique_lock<std::recursive_mutex> userLock()
{
    return std::unique_lock(user().lock);
}

// Both need userLock() held.
std::shared_ptr<Window> findWindow(HWND handle);
std::shared_ptr<Queue> currentQueue();
HWND rootOf(HWND handle);
void raiseTopLevel(HWND handle);
// Drops every window of an ended thread's queue, and their descendants, without messages.
void forgetWindowsOf(const Queue* queue); // to the top of its z-order band, no messages
// Offset of a window's origin in screen coordinates.
POINT screenOrigin(HWND handle);
bool reallyVisible(HWND handle); // visible with every ancestor visible

// Paint hooks used by the queue and geometry code (Paint.cpp).
void invalidateArea(HWND handle, const pixman_region32_t* area, bool erase, bool children);
HWND windowNeedingPaint(const Queue& queue);
void resizeSurface(Window& window);
void dropTimersOf(HWND handle);
void postInput(HWND target, UINT message, WPARAM wParam, LPARAM lParam, POINT screen);

// Backend notices (Backend.cpp); called without userLock() held. Child
// windows are ignored except by notifyPainted, which reports to their root.
enum class BackendNotice { changed, shaped, destroyed };
void notifyBackend(HWND handle, BackendNotice notice);
void notifyPainted(HWND handle, const pixman_region32_t& area); // area in the root's surface coordinates

} // namespace win
