// The standard controls of the window layer (STATIC, BUTTON, EDIT) and the
// numbers the dialogs and panes use with them: styles, messages,
// notifications, dialog codes and virtual keys. The classes are registered
// once per process by registerControlClasses(); dialogs do it themselves.
// Controls run on the thread that owns them, like every window.
#pragma once

#include "platform/win/WinTypes.h"

namespace win {

void registerControlClasses();

// Messages the controls and dialogs exchange.
enum : UINT {
    WM_CTLCOLORMSGBOX = 0x0132,
    WM_CTLCOLOREDIT = 0x0133,
    WM_CTLCOLORBTN = 0x0135,
    WM_CTLCOLORDLG = 0x0136,
    WM_CTLCOLORSTATIC = 0x0138,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_INITDIALOG = 0x0110,
    WM_NEXTDLGCTL = 0x0028,
    WM_GETDLGCODE = 0x0087,
    WM_SYSCHAR = 0x0106,

    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    BM_GETSTATE = 0x00F2,
    BM_SETSTATE = 0x00F3,
    BM_SETSTYLE = 0x00F4,
    BM_CLICK = 0x00F5,

    EM_GETSEL = 0x00B0,
    EM_SETSEL = 0x00B1,
    EM_REPLACESEL = 0x00C2,
    EM_LIMITTEXT = 0x00C5,
    EM_SETREADONLY = 0x00CF,
    EM_GETLIMITTEXT = 0x00D5,
    WM_CUT = 0x0300,
    WM_COPY = 0x0301,
    WM_PASTE = 0x0302,
    WM_CLEAR = 0x0303,
};

// Dialog and window styles the templates use.
enum : DWORD {
    WS_CAPTION = 0x00C00000u,
    WS_SYSMENU = 0x00080000u,
    WS_VSCROLL = 0x00200000u,
    WS_HSCROLL = 0x00100000u,
    WS_EX_CLIENTEDGE = 0x00000200u,
    WS_EX_STATICEDGE = 0x00020000u,
    DS_SETFONT = 0x0040u,
    DS_MODALFRAME = 0x0080u,
    DS_CONTROL = 0x0400u,
    DS_CENTER = 0x0800u,
};

// STATIC styles.
enum : DWORD {
    SS_LEFT = 0x0000,
    SS_CENTER = 0x0001,
    SS_RIGHT = 0x0002,
    SS_BLACKFRAME = 0x0007,
    SS_GRAYFRAME = 0x0008,
    SS_LEFTNOWORDWRAP = 0x000C,
    SS_TYPEMASK = 0x001F,
    SS_NOPREFIX = 0x0080,
    SS_NOTIFY = 0x0100,
    SS_CENTERIMAGE = 0x0200,
    SS_SUNKEN = 0x1000,
};

// BUTTON styles, states and notifications.
enum : DWORD {
    BS_PUSHBUTTON = 0x0,
    BS_DEFPUSHBUTTON = 0x1,
    BS_CHECKBOX = 0x2,
    BS_AUTOCHECKBOX = 0x3,
    BS_RADIOBUTTON = 0x4,
    BS_3STATE = 0x5,
    BS_AUTO3STATE = 0x6,
    BS_GROUPBOX = 0x7,
    BS_AUTORADIOBUTTON = 0x9,
    BS_TYPEMASK = 0xF,
};
enum : WPARAM { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2, BST_PUSHED = 4, BST_FOCUS = 8 };
enum : int { BN_CLICKED = 0 };

// EDIT styles and notifications.
enum : DWORD {
    ES_LEFT = 0x0000,
    ES_CENTER = 0x0001,
    ES_RIGHT = 0x0002,
    ES_MULTILINE = 0x0004,
    ES_PASSWORD = 0x0020,
    ES_AUTOVSCROLL = 0x0040,
    ES_AUTOHSCROLL = 0x0080,
    ES_NOHIDESEL = 0x0100,
    ES_READONLY = 0x0800,
    ES_WANTRETURN = 0x1000,
    ES_NUMBER = 0x2000,
};
enum : int { EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_MAXTEXT = 0x0501 };
constexpr int kDefaultEditLimit = 30000; // units an edit takes before EM_LIMITTEXT sets another bound
constexpr int kMaxEditLimit = 0x7FFFFFFE;

// WM_GETDLGCODE answers.
enum : LRESULT {
    DLGC_WANTARROWS = 0x0001,
    DLGC_WANTTAB = 0x0002,
    DLGC_WANTALLKEYS = 0x0004,
    DLGC_HASSETSEL = 0x0008,
    DLGC_DEFPUSHBUTTON = 0x0010,
    DLGC_UNDEFPUSHBUTTON = 0x0020,
    DLGC_RADIOBUTTON = 0x0040,
    DLGC_WANTCHARS = 0x0080,
    DLGC_STATIC = 0x0100,
    DLGC_BUTTON = 0x2000,
};

// Virtual keys the dialogs, menus and edits act on.
enum : UINT {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
};

// The keyboard's modifier state as of the key last taken from a queue (the
// dialogs and edits ask for Shift and Ctrl).
short GetKeyState(int virtualKey);
void setModifierState(bool shift, bool control);
// Called as each key press and release is taken from a queue.
void noteKeyState(UINT virtualKey, bool down);

} // namespace win
