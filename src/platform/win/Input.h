// Input state and routing: capture, focus, activation and the foreground,
// the cursor, and the routing of pointer and key events to windows. A backend
// (the null one here, Xlib later) reports events in screen coordinates; the
// router hit-tests the window tree (regions, HTTRANSPARENT, disabled
// windows), asks WM_SETCURSOR, sends WM_MOUSEACTIVATE and WM_PARENTNOTIFY,
// recognises double clicks on the layer's clock and posts the mouse and key
// messages to the target window's queue.
#pragma once

#include "platform/win/WinTypes.h"

#include <filesystem>

namespace win {

struct ResourceModule;
struct CursorTag;
using HCURSOR = const CursorTag*;
enum : int {
    IDC_ARROW = 32512,
    IDC_IBEAM = 32513,
    IDC_WAIT = 32514,
    IDC_SIZENS = 32645,
    IDC_SIZEALL = 32646,
    IDC_HAND = 32649
};
// With no module, system cursor `id`; with one, the module's cursor file `id`
// (through its fallbacks). The same file gives the same handle, which stays
// valid for the life of the process. Null when the module has no such cursor.
HCURSOR LoadCursor(const ResourceModule* module, int id);
// The file of a cursor LoadCursor took from a module; null for system cursors.
const std::filesystem::path* cursorFile(HCURSOR cursor);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// Mouse-activation answers.
enum : int { MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4 };
constexpr UINT kDoubleClickTime = 500; // milliseconds between the downs of a double click
constexpr int kDoubleClickDistance = 2; // pixels either way: half of SM_CXDOUBLECLK

HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
BOOL GetCursorPos(POINT* point);
// Moves the pointer and routes a fresh WM_MOUSEMOVE as if the user had moved it.
BOOL SetCursorPos(int x, int y);
// The window a click at `point` would reach (regions, HTTRANSPARENT and disabled windows considered).
HWND WindowFromPoint(POINT point);

// Called by the window code when a window is hidden, disabled or destroyed:
// capture and focus leave it, and (for hide and destroy) activation moves on.
void releaseInputStateOf(HWND window, bool deactivate = true);

// Events of a backend, in screen coordinates.
enum class MouseButton { left, right, middle };
void routePointerMove(int x, int y);
void routeButton(MouseButton button, bool down, int x, int y);
void routeWheel(int delta, int x, int y);
// A key: virtual-key code, press or release, and the text it types (0 for
// none); `repeat` marks a press of a key already down (lParam bit 30).
void routeKey(UINT virtualKey, bool down, char16_t text, bool alt, bool repeat = false, bool extended = false);
// A further unit of the text a key typed (the low half of a pair, the rest
// of a composed sequence): one WM_CHAR to where routeKey sent the first.
void routeCharacter(char16_t unit, bool repeat = false);

} // namespace win
