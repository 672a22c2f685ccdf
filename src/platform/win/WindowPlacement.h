// Window-manager states of top-level windows and the desktop's work area:
// what ShowWindow's SW_MAXIMIZE, SW_RESTORE and SW_MINIMIZE, IsZoomed and
// SPI_GETWORKAREA give a Windows program. A display backend does them
// through the window manager; without one (the null backend, or a backend
// that leaves them to the layer) the layer keeps the states itself: a
// maximised window fills the work area and gets its place back on restore,
// and the work area is the null backend's whole screen.
// On the thread that owns the window.
#pragma once

#include "platform/win/WinTypes.h"

namespace win {

// Maximises the top-level `window` (false: restores the place it had before).
BOOL maximizeWindow(HWND window, bool maximized);
// Whether the top-level `window` is maximised.
BOOL IsZoomed(HWND window);
// Iconifies the top-level `window`; the layer alone cannot, and answers false.
BOOL minimizeWindow(HWND window);
// The screen less the desktop's panels.
RECT desktopWorkArea();

} // namespace win
