// Message boxes. A box asks a hook first (tests and start-up scripts give
// their answers there); with no hook, a thread without a display backend
// gets the default button's answer at once, never a wait for a user who
// cannot see the box. With a display, the box is a modal dialog of its own.
#pragma once

#include "platform/win/Dialog.h" // the answers IDOK, IDCANCEL, ...
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <string_view>

namespace win {

// Buttons (type & MB_TYPEMASK), icons and the default button.
enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_TYPEMASK = 0xF,
    MB_ICONHAND = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
    MB_APPLMODAL = 0x0000,
    MB_SYSTEMMODAL = 0x1000,
    MB_TASKMODAL = 0x2000,
    MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000,
};

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
};

// Answers a box with IDOK, IDCANCEL, ...; an answer that is not one of the
// box's buttons (0 among them) stands for "no answer": the default button.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
// Installs the process-wide hook (empty removes it); returns the previous one.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// The ids of the box's buttons, in order, and the default among them.
int messageBoxButtons(UINT type, int* ids); // ids holds room for 3; returns the count
int messageBoxDefault(UINT type);

int MessageBoxW(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type);

} // namespace win
