// The dialog manager: dialogs made from the bundle's templates (dialog units
// scaled by the template font's base units), their dialog procedures, the
// modal loop, and the keyboard interface of IsDialogMessageW (Tab over
// WS_TABSTOP controls, descending into WS_EX_CONTROLPARENT children, arrows
// within a WS_GROUP group, Enter for the default button, Esc for IDCANCEL,
// each key offered first to the control through WM_GETDLGCODE).
//
// The modal loop disables the owner's top-level window for its run, serves
// timers, posted and sent messages, never hands input addressed to the owner
// to it, and returns EndDialog's value. A dialog runs on the thread that
// made it.
#pragma once

#include "platform/win/Controls.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

namespace win {

// A dialog procedure answers true when it handled the message. For messages
// that return a value (WM_CTLCOLOR*, WM_GETDLGCODE) it returns the value.
using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);

enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };
enum : UINT { DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1 };
constexpr LRESULT DC_HASDEFID = 0x534B; // high word of DM_GETDEFID's answer

HWND CreateDialogParamW(HINSTANCE module, UINT templateId, HWND owner, DLGPROC procedure, LPARAM initParam);
// -1 when the template is missing or the dialog cannot be made.
intptr_t DialogBoxParamW(HINSTANCE module, UINT templateId, HWND owner, DLGPROC procedure, LPARAM initParam);
HWND createDialogIndirect(const DialogTemplate& dialog, HWND owner, DLGPROC procedure, LPARAM initParam);
intptr_t dialogBoxIndirect(const DialogTemplate& dialog, HWND owner, DLGPROC procedure, LPARAM initParam);
// Ends a modal dialog with `result` (its loop returns it); hides a modeless one.
BOOL EndDialog(HWND dialog, intptr_t result);
// Handles `message` if it is meant for `dialog` or one of its controls (then it
// is also dispatched where needed) and answers true.
BOOL IsDialogMessageW(HWND dialog, const MSG* message);
// Whether window is a dialog that runs without a modal loop of its own: the
// loop that takes its messages owes it IsDialogMessageW.
BOOL isModelessDialog(HWND window);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

BOOL SetDlgItemTextW(HWND dialog, int id, std::u16string_view text);
UINT GetDlgItemTextW(HWND dialog, int id, char16_t* buffer, int capacity);
std::u16string getDlgItemText(HWND dialog, int id);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// Converts a rectangle in the dialog's units to pixels.
BOOL MapDialogRect(HWND dialog, RECT* rect);
// What a dialog procedure answers for a message (the value SetWindowLongPtr
// with DWLP_MSGRESULT would set) when it returns true.
void setDialogMessageResult(HWND dialog, LRESULT result);

} // namespace win
