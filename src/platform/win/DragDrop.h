// Files dropped on a window. A window that accepts files (WS_EX_ACCEPTFILES,
// set by DragAcceptFiles) is sent WM_DROPFILES with a drop handle in wParam;
// it reads the paths with DragQueryFileW and frees the handle with
// DragFinish. A handle that was finished, or never made, is simply not found.
// The display backend makes the drops.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

namespace win {

enum : DWORD { WS_EX_ACCEPTFILES = 0x00000010u };
enum : UINT { WM_DROPFILES = 0x0233 };

struct DropTag;
using HDROP = DropTag*;

void DragAcceptFiles(HWND window, BOOL accept);
// With index 0xFFFFFFFF, the number of files. Otherwise the length of the
// path at `index` (without its NUL), copying as much as fits with a NUL into
// `buffer` when it is not null and `capacity` is not 0; 0 for a bad handle or index.
UINT DragQueryFileW(HDROP drop, UINT index, char16_t* buffer, UINT capacity);
// Where the drop happened, in the client coordinates of the window it was sent to.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

// The window under `screen` that takes dropped files: the one a click would
// reach or its nearest ancestor with WS_EX_ACCEPTFILES; null for none.
HWND dropTargetAt(POINT screen);
// Makes a drop of `paths` at `screen` and posts WM_DROPFILES to `target`;
// false (and nothing posted) for a dead window or no paths.
bool postDroppedFiles(HWND target, POINT screen, const std::vector<std::u16string>& paths);

} // namespace win
