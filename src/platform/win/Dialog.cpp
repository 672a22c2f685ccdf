/*
 * Keeps a DialogData record per dialog window in a locked map and drives the dialog through it.
 * createDialogIndirect builds the window hidden, registers the record, creates the controls, sends
 * WM_INITDIALOG and then shows the window if the template asks for it. dialogBoxIndirect wraps
 * this in a message loop that runs until EndDialog sets the record's `ended` flag. Messages reach
 * dialogProc, which asks the caller's procedure first and supplies defaults for what it declines,
 * while IsDialogMessageW turns keys into focus moves and WM_COMMAND. The record leaves the map on
 * WM_NCDESTROY.
 */
#include "platform/win/Dialog.h"

#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Menu.h"
#include "platform/win/Message.h"
#include "platform/win/Text.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace win {

namespace {

constexpr int kFallbackBaseX = 6; // base units of an 8-point dialog font when no font resolves
constexpr int kFallbackBaseY = 13;
constexpr int kPointsPerInch = 72;
constexpr int kDotsPerInch = 96;
constexpr std::u16string_view kDialogClass = u"#32770";
constexpr std::u16string_view kAlphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Held by shared_ptr, so code that is still using the record, such as the modal loop reading
// `result`, keeps it alive after the window has been destroyed.
struct DialogData {
    DLGPROC procedure = nullptr;
    intptr_t result = 0;
    bool ended = false;
    bool modal = false;
    int defaultId = IDOK;
    // Cleared before each call of the procedure, so a message sent to the same dialog from inside
    // the procedure clears it too; set it after such calls.
    LRESULT messageResult = 0;
    int baseX = kFallbackBaseX;
    int baseY = kFallbackBaseY;
    HFONT font = nullptr; // owned
    HWND lastFocus = nullptr;
};

// Guards the map, not the fields of the records in it. It is released before messages are sent,
// since their handlers call dataOf and would lock it again.
std::mutex dialogsLock;
std::map<HWND, std::shared_ptr<DialogData>> dialogs;

std::shared_ptr<DialogData> dataOf(HWND dialog)
{
    std::lock_guard guard(dialogsLock);
    auto it = dialogs.find(dialog);
    return it == dialogs.end() ? nullptr : it->second;
}

DWORD styleOf(HWND window)
{
    return DWORD(GetWindowLongPtr(window, GWL_STYLE));
}

bool usable(HWND window)
{
    return IsWindowVisible(window) && IsWindowEnabled(window);
}

// The controls of `parent` in tab order, WS_EX_CONTROLPARENT children expanded in place.
void collectControls(HWND parent, std::vector<HWND>& out, int depth = 0)
{
    // Bounds the recursion; containers nested deeper than this contribute no controls.
    if (depth > 16)
        return;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // A container is never listed itself, and a hidden or disabled one drops its whole subtree
        // from keyboard navigation.
        if (GetWindowLongPtr(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            if (usable(child))
                collectControls(child, out, depth + 1);
            continue;
        }
        out.push_back(child);
    }
}

LRESULT dialogCode(HWND control, const MSG* message)
{
    // Passing the message lets a control decide by the key at hand; without one it describes
    // itself in general.
    return SendMessage(control, WM_GETDLGCODE, message ? message->wParam : 0, LPARAM(message));
}

// Moves the focus to `control` the way Tab does: an edit gets its whole text selected.
void focusControl(HWND dialog, HWND control)
{
    if (!control)
        return;
    if (dialogCode(control, nullptr) & DLGC_HASSETSEL)
        SendMessage(control, EM_SETSEL, 0, -1);
    SetFocus(control);
    // Looked up after SetFocus, because a focus handler may have destroyed the dialog by then.
    if (auto data = dataOf(dialog))
        data->lastFocus = control;
}

// Tab into a group of radio buttons lands on the checked one.
HWND checkedRadioOf(HWND dialog, HWND control)
{
    if (!control || !(dialogCode(control, nullptr) & DLGC_RADIOBUTTON))
        return control;
    HWND candidate = control;
    // Walks the group until it comes round to `control`, which is returned when nothing is
    // checked. The walk skips unusable items, so `control` must be usable itself to end it; a stop
    // from GetNextDlgTabItem is.
    for (;;) {
        if ((dialogCode(candidate, nullptr) & DLGC_RADIOBUTTON) && SendMessage(candidate, BM_GETCHECK, 0, 0))
            return candidate;
        candidate = GetNextDlgGroupItem(dialog, candidate, false);
        if (!candidate || candidate == control)
            return control;
    }
}

HWND defaultButton(HWND dialog)
{
    // Asked by message so that the dialog procedure can answer in place of the stored id. For id 1
    // the default answer is 0x534B0001: the high word marks it as valid, the low word is the id.
    LRESULT answer = SendMessage(dialog, DM_GETDEFID, 0, 0);
    int id = HIWORD(uintptr_t(answer)) == DC_HASDEFID ? LOWORD(uintptr_t(answer)) : IDOK;
    return GetDlgItem(dialog, id);
}

void pressButton(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    // A disabled button blocks the command, but a missing one does not: Esc still sends IDCANCEL
    // in a dialog without a Cancel button, with a null control handle.
    if (control && !IsWindowEnabled(control))
        return;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(control));
}

LRESULT dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto data = dataOf(dialog);
    // There is no record while CreateWindowEx is still running, so the procedure does not see the
    // creation messages and the defaults below serve them.
    if (data && data->procedure) {
        data->messageResult = 0;
        intptr_t handled = data->procedure(dialog, message, wParam, lParam);
        if (handled) {
            // For these messages the procedure's return value is itself the answer; for the rest
            // it merely says "handled" and the answer is in messageResult.
            switch (message) {
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSTATIC:
            case WM_INITDIALOG:
                return handled;
            default:
                return data->messageResult;
            }
        }
    }
    switch (message) {
    case WM_CLOSE:
        // Closing does not destroy the window here; it becomes a Cancel command and the procedure
        // decides.
        pressButton(dialog, IDCANCEL);
        return 0;
    case DM_GETDEFID:
        return data ? MAKELPARAM(data->defaultId, DC_HASDEFID) : 0;
    case DM_SETDEFID: {
        if (!data)
            return 0;
        HWND old = GetDlgItem(dialog, data->defaultId);
        HWND fresh = GetDlgItem(dialog, int(wParam));
        data->defaultId = int(wParam);
        // The old button loses its default look before the new one gains it, and controls that do
        // not report themselves as push buttons keep their style.
        if (old && (dialogCode(old, nullptr) & DLGC_DEFPUSHBUTTON))
            SendMessage(old, BM_SETSTYLE, BS_PUSHBUTTON, 1);
        if (fresh && (dialogCode(fresh, nullptr) & DLGC_UNDEFPUSHBUTTON))
            SendMessage(fresh, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
        return 1;
    }
    case WM_NEXTDLGCTL: {
        // With lParam set, wParam is the handle of the control to focus; otherwise wParam is a
        // direction, nonzero meaning backwards.
        HWND target = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(dialog, GetFocus(), BOOL(wParam));
        focusControl(dialog, target);
        return 0;
    }
    case WM_SETFOCUS: {
        // The dialog passes focus on to the control that had it last, so switching windows returns
        // the user to the same place. A control destroyed or moved elsewhere since then is
        // replaced by the first tab stop.
        HWND target = data && IsWindow(data->lastFocus) && IsChild(dialog, data->lastFocus)
            ? data->lastFocus
            : GetNextDlgTabItem(dialog, nullptr, false);
        if (target)
            SetFocus(target);
        return 0;
    }
    case WM_NCDESTROY: {
        std::shared_ptr<DialogData> gone;
        {
            std::lock_guard guard(dialogsLock);
            auto it = dialogs.find(dialog);
            if (it != dialogs.end()) {
                gone = it->second;
                dialogs.erase(it);
            }
        }
        // Erasing the entry first means the font is deleted once, and outside the lock. The child
        // windows that used the font are already gone when WM_NCDESTROY arrives.
        if (gone && gone->font)
            DeleteObject(gone->font);
        return DefWindowProc(dialog, message, wParam, lParam);
    }
    }
    return DefWindowProc(dialog, message, wParam, lParam);
}

void registerDialogClass()
{
    // The static initializer runs once even if several threads create their first dialog together.
    static bool done = [] {
        registerControlClasses();
        RegisterClass({ 0, dialogProc, reinterpret_cast<HBRUSH>(uintptr_t(COLOR_BTNFACE + 1)), kDialogClass });
        return true;
    }();
    (void)done;
}

// Base units of a font as the dialog manager derives them: the average width
// of the Latin letters, rounded, and the cell height.
void baseUnitsOf(HFONT font, int& x, int& y)
{
    // Set first, so each failure below leaves usable units behind.
    x = kFallbackBaseX;
    y = kFallbackBaseY;
    if (!font || !font->resolved)
        return;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return;
    SelectObject(dc, font);
    TEXTMETRIC metrics;
    SIZE extent;
    if (GetTextMetrics(dc, &metrics) && GetTextExtentPoint32(dc, kAlphabet, &extent) && extent.cx > 0
        && metrics.height > 0) {
        // The sample has 52 letters, so this is the width over 52, rounded: 338 pixels give 13,
        // then 14 / 2 = 7, for an average of 6.5.
        x = (extent.cx / 26 + 1) / 2;
        y = metrics.height;
    }
    DeleteDC(dc);
}

int scaleX(int units, int base)
{
    // Four horizontal units make one base width, so 50 units at base 6 are 300 / 4 = 75 pixels.
    // The product is taken in 64 bits because it can exceed int.
    return int((long long)units * base / 4);
}
int scaleY(int units, int base)
{
    // Eight vertical units make one base height; the fraction is cut off, so 14 units at base 13
    // are 182 / 8 = 22 pixels.
    return int((long long)units * base / 8);
}

std::u16string canonicalClass(std::u16string_view name)
{
    std::u16string upper(name);
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    // "Button" becomes "BUTTON", while a class name outside these three keeps the caller's
    // spelling.
    for (std::u16string_view known : { u"BUTTON", u"EDIT", u"STATIC" })
        if (upper == known)
            return upper;
    return std::u16string(name);
}

} // namespace

HWND createDialogIndirect(const DialogTemplate& dialog, HWND owner, DLGPROC procedure, LPARAM initParam)
{
    registerDialogClass();
    if (owner && !IsWindow(owner))
        return nullptr;
    auto data = std::make_shared<DialogData>();
    data->procedure = procedure;
    // Points to pixels, rounded: 8 points give (768 + 36) / 72 = 11, passed as -11 because a
    // negative height means character height rather than cell height.
    data->font = CreateFont(
        -(dialog.fontPoints * kDotsPerInch + kPointsPerInch / 2) / kPointsPerInch, 0, 400, false, dialog.fontFace);
    baseUnitsOf(data->font, data->baseX, data->baseY);

    int width = std::clamp(scaleX(dialog.cx, data->baseX), 1, kMaxWindowSize);
    int height = std::clamp(scaleY(dialog.cy, data->baseY), 1, kMaxWindowSize);
    int x = scaleX(dialog.x, data->baseX);
    int y = scaleY(dialog.y, data->baseY);
    // Created hidden so that the controls and WM_INITDIALOG are done before anything shows.
    DWORD style = dialog.style & ~DWORD(WS_VISIBLE);
    if (!(style & WS_CHILD)) {
        style |= WS_POPUP;
        // Stays zero without an owner, which makes the template position a screen position; with
        // one, the position counts from the owner's top-level window.
        RECT frame {};
        if (owner)
            GetWindowRect(GetAncestor(owner, GA_ROOT) ? GetAncestor(owner, GA_ROOT) : owner, &frame);
        if (dialog.style & DS_CENTER) {
            if (!owner)
                frame = { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
            // An owner spanning 100 to 900 and a dialog 300 wide give 100 + (800 - 300) / 2 = 350.
            x = frame.left + (frame.right - frame.left - width) / 2;
            y = frame.top + (frame.bottom - frame.top - height) / 2;
        } else {
            x += frame.left;
            y += frame.top;
        }
    }
    HWND window = CreateWindowEx(dialog.exStyle | WS_EX_CONTROLPARENT, kDialogClass, dialog.caption, style, x, y, width,
        height, owner, 0, nullptr);
    if (!window) {
        // The record is not in the map yet, so WM_NCDESTROY cannot free the font for this path.
        // Once it is registered below, destroying the window does.
        if (data->font)
            DeleteObject(data->font);
        return nullptr;
    }
    {
        std::lock_guard guard(dialogsLock);
        dialogs[window] = data;
    }
    SendMessage(window, WM_SETFONT, WPARAM(data->font), 0);
    for (const DialogTemplateItem& item : dialog.items) {
        // The style is forced to a child window whatever the template says, and the id is cut to
        // 16 bits, so -1 arrives as 65535.
        HWND control = CreateWindowEx(item.exStyle, canonicalClass(item.className), item.text,
            (item.style | WS_CHILD) & ~DWORD(WS_POPUP), scaleX(item.x, data->baseX), scaleY(item.y, data->baseY),
            std::min(scaleX(item.cx, data->baseX), kMaxWindowSize),
            std::min(scaleY(item.cy, data->baseY), kMaxWindowSize), window, uintptr_t(uint16_t(item.id)), nullptr);
        if (!control) {
            // One control that cannot be made fails the whole dialog.
            DestroyWindow(window);
            return nullptr;
        }
        SendMessage(control, WM_SETFONT, WPARAM(data->font), 0);
        // The class must be checked as well, since the same low style bits mean other things
        // elsewhere: 1 is also ES_CENTER on an edit. With several default buttons the last one
        // wins.
        if ((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && canonicalClass(item.className) == u"BUTTON")
            data->defaultId = item.id;
    }
    HWND first = GetNextDlgTabItem(window, nullptr, false);
    // A nonzero answer asks for the default focus; zero means the procedure has placed it itself.
    // Without a procedure the default applies.
    bool setFocus = SendMessage(window, WM_INITDIALOG, WPARAM(first), initParam) || !procedure;
    // The procedure may have closed the dialog or enabled and hidden controls, so the window is
    // checked and the first stop is looked up again.
    if (setFocus && IsWindow(window))
        focusControl(window, GetNextDlgTabItem(window, nullptr, false));
    if (!IsWindow(window))
        return nullptr;
    if (dialog.style & WS_VISIBLE)
        ShowWindow(window, SW_SHOW);
    return window;
}

intptr_t dialogBoxIndirect(const DialogTemplate& dialog, HWND owner, DLGPROC procedure, LPARAM initParam)
{
    HWND ownerTop = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (owner && !ownerTop)
        ownerTop = owner;
    DialogTemplate hidden = dialog;
    // WS_CHILD goes so that the dialog is a top-level popup: as a child of the owner it would be
    // disabled along with it.
    hidden.style &= ~DWORD(WS_VISIBLE | WS_CHILD);
    HWND window = createDialogIndirect(hidden, ownerTop, procedure, initParam);
    if (!window)
        return -1;
    auto data = dataOf(window);
    if (!data)
        return -1;
    // Until here the dialog counts as modeless, during WM_INITDIALOG too. An EndDialog called
    // there hides it and sets `ended`, so it is neither shown nor looped over below.
    data->modal = true;
    // An owner that was already disabled, say by an outer modal dialog, is left alone now and not
    // enabled afterwards.
    bool ownerWasEnabled = ownerTop && IsWindowEnabled(ownerTop);
    if (ownerWasEnabled)
        EnableWindow(ownerTop, false);
    if (!data->ended) {
        ShowWindow(window, SW_SHOW);
        SetActiveWindow(window);
        if (GetFocus() != window && !IsChild(window, GetFocus()))
            SetFocus(window);
    }
    MSG message;
    while (!data->ended && IsWindow(window)) {
        // No window filter, so the thread's other windows and timers are served as well.
        if (!GetMessage(&message, nullptr, 0, 0)) {
            PostQuitMessage(int(message.wParam)); // for the application's own loop
            break;
        }
        bool input = (message.message >= WM_KEYDOWN && message.message <= WM_SYSCHAR)
            || (message.message >= WM_MOUSEMOVE && message.message <= WM_MOUSEWHEEL);
        if (input && ownerTop && (message.hwnd == ownerTop || IsChild(ownerTop, message.hwnd)))
            continue; // the owner is disabled while the dialog runs: its waiting input is dropped
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }
    // The owner is enabled before the dialog is destroyed; otherwise it could not take the
    // activation and another window would get it.
    if (ownerWasEnabled && IsWindow(ownerTop))
        EnableWindow(ownerTop, true);
    // A window destroyed without EndDialog, or a quit message, yields -1.
    intptr_t result = data->ended ? data->result : -1;
    if (IsWindow(window)) {
        if (ownerTop && IsWindow(ownerTop))
            SetActiveWindow(ownerTop);
        DestroyWindow(window);
    }
    return result;
}

HWND CreateDialogParamW(HINSTANCE module, UINT templateId, HWND owner, DLGPROC procedure, LPARAM initParam)
{
    const DialogTemplate* dialog = findDialogTemplate(module, templateId);
    return dialog ? createDialogIndirect(*dialog, owner, procedure, initParam) : nullptr;
}

intptr_t DialogBoxParamW(HINSTANCE module, UINT templateId, HWND owner, DLGPROC procedure, LPARAM initParam)
{
    const DialogTemplate* dialog = findDialogTemplate(module, templateId);
    return dialog ? dialogBoxIndirect(*dialog, owner, procedure, initParam) : -1;
}

BOOL EndDialog(HWND dialog, intptr_t result)
{
    auto data = dataOf(dialog);
    if (!data)
        return false;
    data->result = result;
    // Just a flag: a modal dialog is destroyed by its loop once the current handler has returned,
    // so the procedure may go on using the window after this call.
    data->ended = true;
    if (!data->modal)
        ShowWindow(dialog, SW_HIDE);
    PostMessage(dialog, WM_NULL, 0, 0); // wakes the modal loop
    return true;
}

BOOL isModelessDialog(HWND window)
{
    auto data = dataOf(window);
    return data && !data->modal;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> controls;
    collectControls(dialog, controls);
    std::vector<HWND> stops;
    for (HWND c : controls)
        if ((styleOf(c) & WS_TABSTOP) && usable(c))
            stops.push_back(c);
    if (stops.empty())
        return nullptr;
    auto here = std::find(controls.begin(), controls.end(), control);
    // A null or unknown `control` means "start from the end": the first stop, or the last when
    // going backwards.
    if (here == controls.end())
        return previous ? stops.back() : stops.front();
    // Step through all controls from `control`, so one that is not a stop itself still has a place.
    size_t count = controls.size();
    size_t index = size_t(here - controls.begin());
    // The last step comes back to `control`, so a sole tab stop is its own successor. Adding
    // `count` keeps the unsigned index from wrapping: from 0 of 5 backwards is (0 + 5 - 1) % 5 =
    // 4.
    for (size_t step = 1; step <= count; ++step) {
        size_t next = previous ? (index + count - step) % count : (index + step) % count;
        HWND candidate = controls[next];
        if ((styleOf(candidate) & WS_TABSTOP) && usable(candidate))
            return candidate;
    }
    return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> controls;
    collectControls(dialog, controls);
    auto here = std::find(controls.begin(), controls.end(), control);
    if (here == controls.end())
        return nullptr;
    size_t index = size_t(here - controls.begin());
    size_t first = index;
    // A group runs from the nearest WS_GROUP control at or before this one up to the next
    // WS_GROUP. With the style on 1 and 4 and the index at 2, it is [1, 4); forward from 3 wraps
    // to 1.
    while (first > 0 && !(styleOf(controls[first]) & WS_GROUP))
        --first;
    size_t last = index + 1;
    while (last < controls.size() && !(styleOf(controls[last]) & WS_GROUP))
        ++last;
    size_t count = last - first;
    for (size_t step = 1; step < count; ++step) {
        size_t offset = index - first;
        size_t next = first + (previous ? (offset + count - step) % count : (offset + step) % count);
        if (usable(controls[next]))
            return controls[next];
    }
    return control;
}

BOOL IsDialogMessageW(HWND dialog, const MSG* message)
{
    if (!message || !IsWindow(dialog) || (message->hwnd != dialog && !IsChild(dialog, message->hwnd)))
        return false;
    HWND target = message->hwnd;
    UINT m = message->message;
    if (m == WM_KEYDOWN) {
        LRESULT code = dialogCode(target, message);
        if (!(code & DLGC_WANTALLKEYS)) {
            switch (message->wParam) {
            case VK_TAB:
                // Leaving the switch lets the key fall through to the normal dispatch at the end,
                // so the control gets it.
                if (code & DLGC_WANTTAB)
                    break;
                focusControl(
                    dialog, checkedRadioOf(dialog, GetNextDlgTabItem(dialog, target, GetKeyState(VK_SHIFT) < 0)));
                return true;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if (code & DLGC_WANTARROWS)
                    break;
                bool back = message->wParam == VK_LEFT || message->wParam == VK_UP;
                // Labels in a group take no focus: step over them.
                HWND next = GetNextDlgGroupItem(dialog, target, back);
                // Coming back to `target` ends the walk, so a group with nothing but labels
                // besides it leaves the focus where it is.
                while (next && next != target && (dialogCode(next, nullptr) & DLGC_STATIC))
                    next = GetNextDlgGroupItem(dialog, next, back);
                if (next && next != target) {
                    SetFocus(next);
                    if (auto data = dataOf(dialog))
                        data->lastFocus = next;
                    LRESULT nextCode = dialogCode(next, nullptr);
                    // Automatic radio buttons are clicked, which checks them and notifies the
                    // dialog; other controls just receive the focus.
                    if ((nextCode & DLGC_RADIOBUTTON) && (styleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        SendMessage(next, BM_CLICK, 0, 0);
                }
                return true;
            }
            case VK_RETURN: {
                // Enter on a focused push button presses that button, not the default one.
                if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                    if (IsWindowEnabled(target))
                        pressButton(dialog, GetDlgCtrlID(target));
                    return true;
                }
                HWND button = defaultButton(dialog);
                // A disabled default button swallows the key; a default id without a control falls
                // back to IDOK.
                if (button && !IsWindowEnabled(button))
                    return true;
                pressButton(dialog, button ? GetDlgCtrlID(button) : IDOK);
                return true;
            }
            case VK_ESCAPE:
                pressButton(dialog, IDCANCEL);
                return true;
            }
        }
    }
    if (m == WM_CHAR) {
        LRESULT code = dialogCode(target, message);
        WPARAM c = message->wParam;
        // Mirrors the WM_KEYDOWN conditions: Tab is left to a control wanting tabs or all keys,
        // Enter and Esc to one wanting all keys. Other characters go on to the control.
        bool keyOfTheDialog = c == u'\t' ? !(code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
            : (c == u'\r' || c == 0x1B)  ? !(code & DLGC_WANTALLKEYS)
                                         : false;
        if (keyOfTheDialog)
            return true; // its WM_KEYDOWN already acted
    }
    TranslateMessage(message);
    DispatchMessage(message);
    return true;
}

BOOL SetDlgItemTextW(HWND dialog, int id, std::u16string_view text)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control)
        return false;
    // A view need not end in a null, which WM_SETTEXT requires; the copy lives until SendMessage
    // returns.
    std::u16string copy(text);
    return BOOL(SendMessage(control, WM_SETTEXT, 0, LPARAM(copy.c_str())));
}

UINT GetDlgItemTextW(HWND dialog, int id, char16_t* buffer, int capacity)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control || !buffer || capacity <= 0) {
        // Leaves an empty string rather than stale contents when the control is missing.
        if (buffer && capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    return UINT(SendMessage(control, WM_GETTEXT, WPARAM(capacity), LPARAM(buffer)));
}

std::u16string getDlgItemText(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? GetWindowText(control) : std::u16string();
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    // The same bits read two ways: 0xFFFFFFFF is written as "-1" when signed and "4294967295"
    // otherwise.
    std::string digits = isSigned ? std::to_string(int(value)) : std::to_string(value);
    return SetDlgItemTextW(dialog, id, std::u16string(digits.begin(), digits.end()));
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    // Failure also returns 0, so `translated` is what tells it from a real zero.
    if (translated)
        *translated = false;
    std::u16string text = getDlgItemText(dialog, id);
    size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (isSigned && i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    long long value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
        value = value * 10 + (text[i] - u'0');
        // Checked after each digit, so `value` cannot overflow however long the text is.
        if (value > (isSigned ? 0x80000000ll : 0xFFFFFFFFll))
            return 0;
    }
    while (i < text.size() && text[i] == u' ')
        ++i;
    // The whole text must be a number with nothing but spaces around it. The loop admits
    // 2147483648 for the sake of the negative limit; without a minus sign it is refused here.
    if (digits == 0 || i != text.size() || (isSigned && !negative && value > 0x7FFFFFFF))
        return 0;
    if (translated)
        *translated = true;
    return negative ? UINT(-value) : UINT(value);
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND control = GetDlgItem(dialog, id);
    // A missing control answers 0, so IsDlgButtonChecked reports it as unchecked.
    return control ? SendMessage(control, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control)
        return false;
    SendMessage(control, BM_SETCHECK, check, 0);
    return true;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    return UINT(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    if (first > last)
        return false;
    bool any = false;
    std::vector<HWND> controls;
    collectControls(dialog, controls);
    for (HWND control : controls) {
        int id = GetDlgCtrlID(control);
        if (id < first || id > last)
            continue;
        // Selection goes by id range, not by WS_GROUP, so a `check` outside the range unchecks
        // every button found in it.
        SendMessage(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
        any = true;
    }
    return any;
}

BOOL MapDialogRect(HWND dialog, RECT* rect)
{
    auto data = dataOf(dialog);
    if (!data || !rect)
        return false;
    // With base units 6 and 13, the rectangle (4, 8, 40, 16) becomes (6, 13, 60, 26).
    rect->left = scaleX(rect->left, data->baseX);
    rect->right = scaleX(rect->right, data->baseX);
    rect->top = scaleY(rect->top, data->baseY);
    rect->bottom = scaleY(rect->bottom, data->baseY);
    return true;
}

void setDialogMessageResult(HWND dialog, LRESULT result)
{
    if (auto data = dataOf(dialog))
        data->messageResult = result;
}

} // namespace win
