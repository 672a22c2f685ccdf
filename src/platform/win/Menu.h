// Menus: item lists made by hand or from the resource bundle, the popup
// menu's modal loop, and each window's system menu (whose greyed Close item
// refuses WM_SYSCOMMAND SC_CLOSE). The popup loop takes keys and clicks from
// the queue itself, so none of that input reaches the window that opened it;
// timers, posted and sent messages are served meanwhile. Menus belong to the
// thread that uses them.
#pragma once

#include "platform/win/ResourceBundle.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

namespace win {

struct MenuObject;
using HMENU = MenuObject*;

// Item flags (AppendMenu, EnableMenuItem, CheckMenuItem, GetMenuState).
enum : UINT {
    MF_BYCOMMAND = 0x0000,
    MF_ENABLED = 0x0000,
    MF_STRING = 0x0000,
    MF_UNCHECKED = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_CHECKED = 0x0008,
    MF_POPUP = 0x0010,
    MF_SEPARATOR = 0x0800,
    MF_BYPOSITION = 0x0400,
};
// TrackPopupMenu flags.
enum : UINT {
    TPM_LEFTALIGN = 0x0000,
    TPM_RIGHTBUTTON = 0x0002,
    TPM_NONOTIFY = 0x0080,
    TPM_RETURNCMD = 0x0100,
};
// System commands (WM_SYSCOMMAND wParam, masked with 0xFFF0).
enum : UINT { SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120 };

constexpr UINT kMenuNotFound = 0xFFFFFFFFu; // GetMenuState and EnableMenuItem for a missing item

HMENU CreateMenu();
HMENU CreatePopupMenu();
// `idOrPopup` is a command id, or with MF_POPUP the HMENU of a submenu (which the menu then owns).
BOOL AppendMenuW(HMENU menu, UINT flags, uintptr_t idOrPopup, std::u16string_view text);
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// Builds menu `id` of the module; null when it has none.
HMENU LoadMenuW(HINSTANCE module, UINT id);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position); // kMenuNotFound for popups and missing items
// Return the previous state (MF_GRAYED/MF_DISABLED or MF_CHECKED bits), kMenuNotFound when missing.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
UINT CheckMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
std::u16string getMenuItemText(HMENU menu, UINT item, UINT flags);

// The window's system menu (Restore, Minimize, Maximize, Close), made on first
// use; `revert` restores its items. Null for a dead window.
HMENU GetSystemMenu(HWND window, BOOL revert);
// Whether the window's system menu greys or disables SC_CLOSE (DefWindowProc asks).
bool systemCloseRefused(HWND window);
// Frees the window's system menu (DefWindowProc at WM_NCDESTROY).
void forgetSystemMenu(HWND window);

// Shows `menu` at (x, y) in screen coordinates for `owner` and runs its loop:
// arrows move, Enter or a click chooses, Esc or a click outside cancels.
// With TPM_RETURNCMD the chosen command id is returned (0 when cancelled);
// otherwise WM_COMMAND is posted to the owner and the result is nonzero
// when an item was chosen. TPM_RIGHTBUTTON lets the right button choose too.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* unused);

} // namespace win
