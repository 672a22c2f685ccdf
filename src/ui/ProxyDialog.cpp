/*
 * Asks for proxy credentials in a dialog that lives entirely on the calling thread. A run opens
 * the thread's display, creates the dialog with a pointer to the caller's record, lets a test hook
 * drive it, then pumps its messages until a button is pressed. The dialog procedure never destroys
 * the window: it copies the edits into the record and sets the result, which ends the loop, and
 * the run then blanks and destroys the dialog. The test hook is shared by the threads and guarded
 * by a lock.
 */
#include "ui/ProxyDialog.h"

#include "common/base/Log.h"
#include "platform/win/Backend.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <cstring>
#include <mutex>

namespace ui {

namespace {

constexpr int kOk = 1;
constexpr int kCancelled = 2;

// Guards gTestHook, which one thread may replace while a dialog starts on another.
std::mutex gTestHookLock;
std::function<void(win::HWND)> gTestHook;

// Hands out a copy, so the hook runs without the lock held and may itself call
// setProxyDialogTestHook without a deadlock.
std::function<void(win::HWND)> currentTestHook()
{
    std::lock_guard guard(gTestHookLock);
    return gTestHook;
}

ProxyCredentialsRecord* recordOf(win::HWND dialog)
{
    return reinterpret_cast<ProxyCredentialsRecord*>(win::GetWindowLongPtr(dialog, win::GWLP_USERDATA));
}

// Records the answer and detaches the record. With the user data back at 0, a second button press
// finds no record and cannot overwrite the result; on cancel the edits are not read.
void finish(win::HWND dialog, ProxyCredentialsRecord& record, int result)
{
    if (result == kOk) {
        win::GetDlgItemTextW(dialog, kProxyUserControl, record.user, int(kProxyCredentialCapacity));
        win::GetDlgItemTextW(dialog, kProxyPasswordControl, record.password, int(kProxyCredentialCapacity));
    }
    record.result = result;
    win::SetWindowLongPtr(dialog, win::GWLP_USERDATA, 0);
}

intptr_t proxyProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (message == win::WM_INITDIALOG) {
        auto* record = reinterpret_cast<ProxyCredentialsRecord*>(lParam);
        if (record == nullptr) {
            logPrintf(gErrorChannel, u"Proxy auth: could not set info property on dialog\n");
            return 1;
        }
        win::SetDlgItemTextW(dialog, kProxyRealmControl, record->realm);
        win::SetDlgItemTextW(dialog, kProxyHostControl, record->host);
        for (int edit : { kProxyUserControl, kProxyPasswordControl }) {
            win::SetDlgItemTextW(dialog, edit, u"");
            win::SendDlgItemMessageW(dialog, edit, win::EM_LIMITTEXT, kProxyCredentialLength, 0);
        }
        // Attached last: a WM_COMMAND sent while the edits are being filled finds no record and is
        // left unhandled.
        win::SetWindowLongPtr(dialog, win::GWLP_USERDATA, reinterpret_cast<intptr_t>(record));
        return 1;
    }
    if (message != win::WM_COMMAND)
        return 0;
    ProxyCredentialsRecord* record = recordOf(dialog);
    if (record == nullptr)
        return 0;
    switch (win::LOWORD(wParam)) {
    case win::IDOK:
        finish(dialog, *record, kOk);
        return 1;
    case win::IDCANCEL:
        finish(dialog, *record, kCancelled);
        return 1;
    default:
        return 0;
    }
}

// Overwrites what the edits hold before they go, so the secret does not
// linger in the freed text of a control.
void blankEdits(win::HWND dialog)
{
    for (int edit : { kProxyUserControl, kProxyPasswordControl }) {
        const std::u16string shown = win::getDlgItemText(dialog, edit);
        win::SetDlgItemTextW(dialog, edit, std::u16string(shown.size(), u' '));
        win::SetDlgItemTextW(dialog, edit, u"");
    }
}

void runLoop(win::HWND dialog, ProxyCredentialsRecord& record)
{
    win::MSG message {};
    // Ends when finish has set a result, or when the window was destroyed without one.
    while (record.result == 0 && win::IsWindow(dialog)) {
        // Zero means WM_QUIT, which GetMessage delivers despite the window filter; a negative
        // value is an error and ends the loop without reposting.
        const win::BOOL got = win::GetMessage(&message, dialog, 0, 0);
        if (got <= 0) {
            if (got == 0)
                win::PostQuitMessage(int(message.wParam)); // for the thread's own loop, if it has one
            break;
        }
        if (!win::IsDialogMessageW(dialog, &message)) {
            win::TranslateMessage(&message);
            win::DispatchMessage(&message);
        }
    }
}

} // namespace

// The record's result must be 0 on entry, or the loop ends before the user can answer. The display
// is declared before the dialog is made and so outlives its destruction.
int runProxyCredentialsDialog(const win::ResourceModule* module, ProxyCredentialsRecord& record, char16_t* user,
    char16_t* password, const ThreadDisplayOpener& openDisplay)
{
    std::unique_ptr<win::WindowBackend> display = openDisplay ? openDisplay() : nullptr;
    const std::function<void(win::HWND)> hook = currentTestHook();
    win::HWND dialog = nullptr;
    if (display != nullptr || hook)
        dialog = win::CreateDialogParamW(
            module, kProxyDialogTemplate, nullptr, proxyProcedure, reinterpret_cast<win::LPARAM>(&record));
    if (dialog != nullptr) {
        win::ShowWindow(dialog, win::SW_SHOWNORMAL);
        win::SetForegroundWindow(dialog);
        if (hook)
            hook(dialog);
        if (display != nullptr)
            runLoop(dialog, record);
        if (win::IsWindow(dialog)) {
            blankEdits(dialog);
            win::DestroyWindow(dialog);
        }
    }
    // A result still 0, from a dialog that was never made, left open by the hook or ended by
    // WM_QUIT, counts as cancelled.
    const int result = record.result == kOk ? kOk : kCancelled;
    if (result == kOk && user != nullptr && password != nullptr) {
        // The whole array is copied, not just the text, so the caller's buffer must have the full
        // capacity.
        std::memcpy(user, record.user, sizeof record.user);
        std::memcpy(password, record.password, sizeof record.password);
    }
    // explicit_bzero, because a plain memset of memory not read again may be optimised away.
    explicit_bzero(record.user, sizeof record.user);
    explicit_bzero(record.password, sizeof record.password);
    return result;
}

int askProxyCredentialsDialog(const win::ResourceModule* module, std::u16string_view realm, std::u16string_view host,
    char16_t* user, char16_t* password, const ThreadDisplayOpener& openDisplay)
{
    ProxyCredentialsRecord record;
    record.realm = realm;
    record.host = host;
    return runProxyCredentialsDialog(module, record, user, password, openDisplay);
}

std::function<void(win::HWND)> setProxyDialogTestHook(std::function<void(win::HWND)> hook)
{
    std::lock_guard guard(gTestHookLock);
    std::swap(gTestHook, hook);
    return hook;
}

} // namespace ui
