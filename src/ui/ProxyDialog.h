// The proxy credentials dialog: asks the user for a user name and a password
// when the HTTP proxy demands authentication. The HTTP client meets the
// challenge on one of its own threads, so the dialog is made, run and
// destroyed on the calling thread, with a loop that takes that dialog's
// messages only and, where there is a display, a display connection of that
// thread's own. Without a display and without a test hook nobody can answer:
// the dialog counts as cancelled at once, never a blocking wait.
#pragma once

#include "net/NetSettings.h"
#include "platform/win/WinTypes.h"
#include "ui/ThreadDisplay.h"

#include <functional>
#include <string>
#include <string_view>

namespace win {
struct ResourceModule;
}

namespace ui {

// What one run of the dialog keeps. The entered texts live here until they
// are copied out; every unit of them is zeroed before the run returns.
struct ProxyCredentialsRecord {
    std::u16string realm;
    std::u16string host;
    char16_t user[kProxyCredentialCapacity] = {};
    char16_t password[kProxyCredentialCapacity] = {};
    int result = 0; // 0 while the dialog runs, 1 OK, 2 cancel
};

constexpr int kProxyDialogTemplate = 125;
enum : int {
    kProxyRealmControl = 11017,
    kProxyHostControl = 11018,
    kProxyUserControl = 11019,
    kProxyPasswordControl = 11020,
};

// Runs dialog 125 of module for record (realm and host filled in). 1 for OK
// (user and password, caller buffers of kProxyCredentialCapacity units, then
// hold at most 64 characters each, terminated), 2 for cancel or a dialog
// that could not be shown (the buffers untouched). The record's texts are
// zeroed on return.
int runProxyCredentialsDialog(const win::ResourceModule* module, ProxyCredentialsRecord& record, char16_t* user,
    char16_t* password, const ThreadDisplayOpener& openDisplay = {});
// The same with a record of its own: the shell's credentials prompt.
int askProxyCredentialsDialog(const win::ResourceModule* module, std::u16string_view realm, std::u16string_view host,
    char16_t* user, char16_t* password, const ThreadDisplayOpener& openDisplay = {});

// Tests: called on the dialog's thread once the dialog is up, to drive it by
// messages (typing into the edits, pressing its buttons). A dialog the hook
// leaves open without a display ends cancelled. Empty removes the hook;
// returns the previous one.
std::function<void(win::HWND dialog)> setProxyDialogTestHook(std::function<void(win::HWND dialog)> hook);

} // namespace ui
