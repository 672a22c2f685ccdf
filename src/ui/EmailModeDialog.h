// The e-mail dialog: asks whether the view goes out as a picture or as a
// place file, and leaves the answer in root.send.mode (0 the picture, 1 the
// view file, -1 cancelled) for the mail sending that the main loop starts.
// Main thread, modal.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>

namespace ui {

constexpr int kEmailModeDialog = 123;
constexpr int kEmailPictureRadio = 1403;
constexpr int kEmailViewFileRadio = 1404;

// root.send.mode's values.
constexpr int kSendPicture = 0;
constexpr int kSendViewFile = 1;
constexpr int kSendCancelled = -1;

// Runs the dialog owned by owner: it opens with the picture chosen
// (root.send.mode 0), each radio button sets the mode, OK keeps it and
// Cancel sets -1. A dialog that cannot be made counts as cancelled. True
// when the mode is not -1 afterwards.
bool runEmailModeDialog(win::HWND owner);

// The e-mail command of the frame and the navigation panel: unless
// root.gui.lockEmail, stops the view, runs the dialog and, unless it was
// cancelled, sets root.userRequest to 4 so that the main loop captures the
// view and sends it. True when the request was made.
bool requestEmailOfView(win::HWND owner);

// Tests: called with the dialog once it is set up (the modal loop then
// serves what the hook posted). Returns the previous hook.
std::function<void(win::HWND dialog)> setEmailModeDialogTestHook(std::function<void(win::HWND dialog)> hook);

} // namespace ui
