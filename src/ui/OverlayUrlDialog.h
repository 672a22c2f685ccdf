// The open-address dialog of the overlays pane: one edit for an "http:"
// address of a picture. OK with any other text says so (box 40161) and
// keeps the dialog open. Main thread, modal.
#pragma once

#include "platform/win/ResourceBundle.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>

namespace ui {

constexpr int kOverlayUrlDialog = 235;
constexpr int kOverlayUrlEdit = 1943;
// The edit's text is read up to this many characters.
constexpr int kOverlayUrlCapacity = 1024;

// Runs the dialog; true with the address when closed with OK.
bool askOverlayAddress(const win::ResourceModule* module, win::HWND owner, std::u16string& address);

// Tests: called with the dialog once it is set up (the modal loop then
// serves what the hook posted). Returns the previous hook.
std::function<void(win::HWND dialog)> setOverlayUrlDialogTestHook(std::function<void(win::HWND dialog)> hook);

} // namespace ui
