/*
 * Turns a type word into a question with one to three buttons and returns the id of the button
 * chosen. messageBoxButtons decodes the word into an ordered id list, and the drawn buttons, the
 * hook's answer and the dialog's result are all built from or checked against that list.
 * MessageBoxW tries the hook, then the default button or showBox, which lays out a template and
 * runs it with boxProc. An answer outside the list becomes the default button.
 */
#include "platform/win/MessageBox.h"

#include "platform/win/Dialog.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "platform/win/WindowState.h"

#include <algorithm>
#include <mutex>

namespace win {

namespace {

constexpr int kBoxButtonWidth = 50; // dialog units
constexpr int kBoxButtonHeight = 14;
constexpr int kButtonGap = 6;
constexpr int kBoxMargin = 7;
constexpr int kCharsPerLine = 60; // where the text box stops growing sideways
constexpr size_t kMaxBoxText = 4096; // units of text shown; the rest is cut

std::mutex hookLock;
MessageBoxHook installedHook;

const char16_t* buttonLabel(int id)
{
    switch (id) {
    case IDOK:
        return u"OK";
    case IDCANCEL:
        return u"Cancel";
    case IDABORT:
        return u"&Abort";
    case IDRETRY:
        return u"&Retry";
    case IDIGNORE:
        return u"&Ignore";
    case IDYES:
        return u"&Yes";
    case IDNO:
        return u"&No";
    }
    return u"";
}

bool boxHasDisplay()
{
    auto queue = currentQueue();
    auto lock = userLock();
    return queue->backend != nullptr;
}

// Returns true for every BN_CLICKED command, even one it ignores: Cancel in a Yes/No box finds
// neither a Cancel button nor a lone OK, so the box stays open.
intptr_t boxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        int id = LOWORD(wParam);
        // Esc and the close box mean Cancel only where the box has it; OK-only boxes end with OK.
        if (id == IDCANCEL && !GetDlgItem(dialog, IDCANCEL)) {
            if (GetDlgItem(dialog, IDOK) && !GetDlgItem(dialog, IDNO))
                EndDialog(dialog, IDOK);
            return true;
        }
        if (GetDlgItem(dialog, id))
            EndDialog(dialog, id);
        return true;
    }
    if (message == WM_INITDIALOG) {
        // The default button starts with the focus, so Enter answers with it.
        if (HWND button = GetDlgItem(dialog, LOWORD(uintptr_t(SendMessage(dialog, DM_GETDEFID, 0, 0)))))
            SetFocus(button);
        // By the Win32 convention, false here means the focus is already set, so the dialog code
        // leaves it on that button.
        return false;
    }
    return false;
}

int showBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type)
{
    int ids[3];
    int count = messageBoxButtons(type, ids);
    int defaultId = messageBoxDefault(type);
    std::u16string shown(text.substr(0, kMaxBoxText));
    int longest = 0, lines = 1, run = 0;
    // Estimates the layout without measuring glyphs: 130 characters with no newline give three
    // lines and a longest run of 60.
    for (char16_t c : shown) {
        if (c == u'\n') {
            ++lines;
            run = 0;
            continue;
        }
        if (++run > kCharsPerLine) {
            ++lines;
            run = 0;
        }
        longest = std::max(longest, run);
    }
    int textWidth = std::max(longest, 10) * 4; // about four dialog units per character
    // Three buttons need 3 * 50 + 2 * 6 = 162 units, so with 20 characters of text (80 units) the
    // box is 162 + 14 = 176 wide and its buttons start at x = 7.
    int buttonsWidth = count * kBoxButtonWidth + (count - 1) * kButtonGap;
    int width = std::max(textWidth, buttonsWidth) + 2 * kBoxMargin;
    int textHeight = std::min(lines, 40) * 8;
    DialogTemplate box;
    box.cx = width;
    box.cy = kBoxMargin + textHeight + kBoxMargin + kBoxButtonHeight + kBoxMargin;
    box.style = DWORD(WS_POPUP) | DWORD(WS_CAPTION) | DWORD(WS_SYSMENU) | DWORD(DS_MODALFRAME) | DWORD(DS_CENTER);
    box.exStyle = (type & MB_TOPMOST) ? DWORD(WS_EX_TOPMOST) : 0u;
    box.caption = caption.empty() ? std::u16string(u"Error") : std::u16string(caption);
    // SS_NOPREFIX shows an ampersand in the text as it is, while the button labels below use it to
    // mark an access key.
    box.items.push_back({ -1, u"STATIC", shown, kBoxMargin, kBoxMargin, width - 2 * kBoxMargin, textHeight,
        DWORD(WS_VISIBLE) | DWORD(SS_LEFT) | DWORD(SS_NOPREFIX), 0 });
    int x = (width - buttonsWidth) / 2;
    for (int i = 0; i < count; ++i) {
        DWORD style = DWORD(WS_VISIBLE) | DWORD(WS_TABSTOP)
            | (ids[i] == defaultId ? DWORD(BS_DEFPUSHBUTTON) : DWORD(BS_PUSHBUTTON)) | (i == 0 ? DWORD(WS_GROUP) : 0u);
        box.items.push_back({ ids[i], u"BUTTON", buttonLabel(ids[i]), x, kBoxMargin + textHeight + kBoxMargin,
            kBoxButtonWidth, kBoxButtonHeight, style, 0 });
        x += kBoxButtonWidth + kButtonGap;
    }
    intptr_t answer = dialogBoxIndirect(box, owner, boxProc, 0);
    return std::find(ids, ids + count, int(answer)) != ids + count ? int(answer) : defaultId;
}

} // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard guard(hookLock);
    std::swap(installedHook, hook);
    return hook;
}

// A type value without a case of its own gets a lone OK button, so the count is at least 1.
int messageBoxButtons(UINT type, int* ids)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        ids[0] = IDOK, ids[1] = IDCANCEL;
        return 2;
    case MB_ABORTRETRYIGNORE:
        ids[0] = IDABORT, ids[1] = IDRETRY, ids[2] = IDIGNORE;
        return 3;
    case MB_YESNOCANCEL:
        ids[0] = IDYES, ids[1] = IDNO, ids[2] = IDCANCEL;
        return 3;
    case MB_YESNO:
        ids[0] = IDYES, ids[1] = IDNO;
        return 2;
    case MB_RETRYCANCEL:
        ids[0] = IDRETRY, ids[1] = IDCANCEL;
        return 2;
    default:
        ids[0] = IDOK;
        return 1;
    }
}

int messageBoxDefault(UINT type)
{
    int ids[3];
    int count = messageBoxButtons(type, ids);
    // MB_DEFBUTTON2 is 0x100 and gives index 1. MB_DEFBUTTON3 on a two-button box gives index 2,
    // past the end, so the first button is used.
    int index = int((type & MB_DEFMASK) >> 8);
    return ids[index < count ? index : 0];
}

int MessageBoxW(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type)
{
    MessageBoxHook hook;
    {
        // The hook is copied here and runs after the lock is released, so it may itself call
        // MessageBoxW or setMessageBoxHook; hookLock is not recursive.
        std::lock_guard guard(hookLock);
        hook = installedHook;
    }
    int ids[3];
    int count = messageBoxButtons(type, ids);
    if (hook) {
        MessageBoxRequest request { owner, std::u16string(text), std::u16string(caption), type };
        int answer = hook(request);
        return std::find(ids, ids + count, answer) != ids + count ? answer : messageBoxDefault(type);
    }
    if (!boxHasDisplay())
        return messageBoxDefault(type);
    return showBox(owner, text, caption, type);
}

} // namespace win
