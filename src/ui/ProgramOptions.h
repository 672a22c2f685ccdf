// The program's one options dialog: made on the first request (navigation's
// Ctrl+H, the side pane's options button, the navigation panel) over the
// program's own services (the driver's anisotropy, the view's screen size,
// the node cache's commands), kept, and shown again by every later request.
// Main thread only.
#pragma once

#include "platform/win/WinTypes.h"

class CMyTabDlg;
class mwValue;

// Makes the dialog on the first call (owned by `owner`, else by the main
// window), then shows it; false when it cannot be made (no bundle template,
// no window).
bool showOptionsDialog(mwValue* root, win::HWND owner = nullptr);
// The dialog once made, else null.
CMyTabDlg* optionsDialog();
// Destroys the dialog (before the window layer closes).
void closeOptionsDialog();
