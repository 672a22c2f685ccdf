// Windows: classes, window procedures, the parent/child and owner trees,
// z-order, styles, ids, text and geometry. Child windows are logical: they
// live inside their top-level window's surface. A window belongs to the thread
// that created it; its procedure runs only on that thread (other threads reach
// it through SendMessage). Messages and the order they arrive in follow the
// Win32 contract the panes and dialogs were written against. Windows have no
// non-client area here: the client rectangle is the whole window.
#pragma once

#include "platform/win/Region.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

namespace win {

struct BrushObject;
struct FontObject;
using HBRUSH = BrushObject*;
using HFONT = FontObject*;

struct WNDCLASS {
    UINT style = 0;
    WNDPROC windowProc = nullptr;
    HBRUSH background = nullptr; // erased with on WM_ERASEBKGND by DefWindowProc; null leaves the surface
    std::u16string_view className;
};

struct CREATESTRUCT {
    void* createParams = nullptr;
    HWND parent = nullptr;
    uintptr_t id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string_view name;
    std::u16string_view className;
};

constexpr int kMaxWindowSize = 16384; // bounds every surface: 16384^2 * 4 bytes = 1 GiB at most
constexpr int CW_USEDEFAULT = int(0x80000000);

// Window longs.
enum : int { GWLP_WNDPROC = -4, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21 };
// GetWindow relations.
enum : UINT { GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5 };
// GetAncestor.
enum : UINT { GA_PARENT = 1, GA_ROOT = 2 };

// Registers a class; false when the name is empty, taken or has no procedure.
bool RegisterClass(const WNDCLASS& windowClass);
bool UnregisterClass(std::u16string_view className);

HWND CreateWindowEx(DWORD exStyle, std::u16string_view className, std::u16string_view windowName, DWORD style, int x,
    int y, int width, int height, HWND parentOrOwner, uintptr_t id, void* createParams);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
intptr_t GetWindowLongPtr(HWND window, int index);
// Sets a long and returns the previous value; GWLP_WNDPROC subclasses the window.
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value);

HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT relation);
HWND GetAncestor(HWND window, UINT flags);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);
BOOL IsChild(HWND parent, HWND window);
// Top-level windows by class and/or title (either may be empty = any).
HWND FindWindow(std::u16string_view className, std::u16string_view windowName);
int GetClassName(HWND window, char16_t* buffer, int capacity);
BOOL SetWindowText(HWND window, std::u16string_view text);
std::u16string GetWindowText(HWND window);
DWORD GetWindowThreadProcessId(HWND window, DWORD* process);

BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable); // returns whether it was disabled before
BOOL IsWindowEnabled(HWND window);

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect); // screen coordinates
BOOL GetClientRect(HWND window, RECT* rect);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// A handle that stands for the screen: no window of its own, but its client
// coordinates are screen coordinates (ClientToScreen and ScreenToClient on it
// change nothing) and its rectangles are the screen's.
HWND GetDesktopWindow();

// Deferred positioning: the batch is applied at EndDeferWindowPos all or
// nothing; an entry naming a dead window or a bad size fails the whole batch.
struct DeferredBatch;
using HDWP = DeferredBatch*;
HDWP BeginDeferWindowPos(int expected);
HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL EndDeferWindowPos(HDWP batch);

// Holds all painting of one window tree until called again with null.
BOOL LockWindowUpdate(HWND window);

// Shapes a window; the window owns the region afterwards (null removes it).
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
// Copies the window's region into `region`; RGN_ERROR when it has none.
int GetWindowRgn(HWND window, HRGN region);

// Messages registered by name get ids from 0xC000 up; the same name gets the same id.
UINT RegisterWindowMessage(std::u16string_view name);

} // namespace win
