// The seam between the window layer and a display backend. A backend is
// attached to the queue of the thread that owns its windows; the window code
// tells it when a top-level window appears, changes place, visibility or
// shape, has freshly painted pixels in its surface, or goes away. The calls
// come on the thread that made the change, with no window-layer lock held,
// and the backend reads the window's state itself (topLevelState).
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace win {

struct Surface;
struct CursorTag;

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // A top-level window was made, moved, sized, shown, hidden or raised.
    virtual void topLevelChanged(HWND window) = 0;
    // Its window region was set or removed.
    virtual void topLevelShaped(HWND window) = 0;
    // `area` (top-level coordinates) of its surface holds new pixels.
    virtual void surfacePainted(HWND window, const RECT& area) = 0;
    // It is being destroyed; the handle is still valid during the call.
    virtual void topLevelDestroyed(HWND window) = 0;

    // The desktop's side of input state, for backends that have one. These
    // come on the thread that made the change, which may not own the backend.
    // The mouse capture moved to `window` (null: released).
    virtual void captureChanged(HWND window) { (void)window; }
    // SetCursorPos moved the pointer to (x, y), screen coordinates.
    virtual void pointerWarped(int x, int y)
    {
        (void)x;
        (void)y;
    }
    // SetCursor chose the cursor shown (null: none).
    virtual void cursorChanged(const CursorTag* cursor) { (void)cursor; }
    // MessageBeep.
    virtual void beep() { }
    // The layer activated the top-level `window` (raised it, gave it the focus).
    virtual void activated(HWND window) { (void)window; }
    // The thread's queue is about to wait on its descriptors: input the
    // backend has already read (and a poll cannot see) must make one of
    // them readable now.
    virtual void prepareWait() { }

    // Window-manager functions of a top-level window, on the thread that
    // owns the backend. Each answers false when the backend leaves it to the
    // layer, which then keeps the state itself (WindowPlacement.h).
    // Maximises `window` (false: restores the place it had before).
    virtual bool setMaximized(HWND window, bool maximized)
    {
        (void)window;
        (void)maximized;
        return false;
    }
    // Whether `window` is maximised, into `maximized`.
    virtual bool queryMaximized(HWND window, bool* maximized)
    {
        (void)window;
        (void)maximized;
        return false;
    }
    // Iconifies `window`.
    virtual bool minimize(HWND window)
    {
        (void)window;
        return false;
    }
    // The screen less the desktop's panels, into `area`.
    virtual bool queryWorkArea(RECT* area)
    {
        (void)area;
        return false;
    }
};

// Attaches a backend to the calling thread's queue (null detaches); windows
// the thread creates afterwards report to it.
void attachBackend(WindowBackend* backend);

// Tell the calling thread's backend, if any (Input.cpp calls these).
void notifyCaptureChanged(HWND window);
void notifyPointerWarped(int x, int y);
void notifyCursorChanged(const CursorTag* cursor);
void notifyActivated(HWND window);
// The calling thread's backend, or null (the null backend).
WindowBackend* backendOfThisThread();

// Sounds the desktop's bell (the type of sound is not told apart); true.
BOOL MessageBeep(UINT type);

// A snapshot of a top-level window for its backend; false for a dead handle
// or a child window.
struct TopLevelState {
    RECT rect {}; // screen coordinates
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND owner = nullptr;
    bool hasShape = false;
    std::vector<RECT> shape; // window coordinates, when hasShape
};
bool topLevelState(HWND window, TopLevelState* state);
// Copies the rectangle `area` (clipped) of a top-level window's surface into
// `out` as rows of 32-bit x8r8g8b8 pixels; false for a dead handle.
bool copySurface(HWND window, const RECT& area, std::vector<uint32_t>* out, RECT* clipped);
// The same into rows of `destination` (stride in pixels) at the rectangle's
// own place, clipped to the surface and to `width` x `height`: a present
// that owns the memory the server reads copies the surface once.
bool copySurfaceInto(
    HWND window, const RECT& area, uint32_t* destination, size_t stride, int width, int height, RECT* clipped);

} // namespace win
