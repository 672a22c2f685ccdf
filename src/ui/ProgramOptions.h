// The program's one options dialog: made on the first request (navigation's
// Ctrl+H, the main frame's preferences button, the navigation panel's options
// button) over the program's own services (the driver's anisotropy, the
// view's screen size, the node cache's commands), kept, and shown again by
// every later request. Main thread only.
#pragma once

#include "platform/win/WinTypes.h"

class CMyTabDlg;
class mwValue;

// Makes the dialog on the first call, owned by parent (the main window when
// none is given; a later request keeps the first owner), then shows it;
// false when it cannot be made (no bundle template, no window).
bool showOptionsDialog(mwValue* root, win::HWND parent = nullptr);
// The dialog once made, else null.
CMyTabDlg* optionsDialog();
// Destroys the dialog (before the window layer closes).
void closeOptionsDialog();
