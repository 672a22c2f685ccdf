// A small modeless dialog showing one line of progress while the thread that
// made it is busy and pumps no messages (start-up: the database root's load,
// the graphics' start). The dialog runs on a thread of its own, with its own
// message loop and display connection, so it keeps painting; the creating
// thread only changes its text and shows or hides it. The two threads meet
// on a barrier when the dialog exists and when its loop has ended, and the
// destructor joins the dialog thread before the barrier goes away.
//
// Construct, use and destroy on one thread. The loop does no dialog-key
// handling: Esc does not cancel. A Cancel button (command 2) hides the
// dialog; the next ShowMessage shows it again.
#pragma once

#include "app/UiFacade.h"
#include "common/base/Lock.h"
#include "platform/win/Dialog.h"
#include "ui/ThreadDisplay.h"

#include <atomic>
#include <string>
#include <thread>

namespace win {
struct ResourceModule;
}

namespace ui {

class StatusDialog {
public:
    // Control that shows the message.
    static constexpr int kMessageControl = 1007;

    // Makes dialog templateId of module (no owner) on the dialog thread,
    // titled with string titleId, and returns once it exists and is shown,
    // or could not be made (window() is then null). A null procedure selects
    // defaultProcedure. centreOver, when given, is the window whose centre
    // the dialog's centre is put on.
    StatusDialog(const win::ResourceModule* module, int templateId, int titleId, win::DLGPROC procedure = nullptr,
        win::HWND centreOver = nullptr, ThreadDisplayOpener openDisplay = {});
    // Ends the dialog's loop and returns once the dialog thread has ended.
    virtual ~StatusDialog();
    StatusDialog(const StatusDialog&) = delete;
    StatusDialog& operator=(const StatusDialog&) = delete;

    // Shows string stringId (fallback "Quorvex Internal Error"), on top and
    // without activating it, and logs the text shown ("status: ..."); the
    // show call's result.
    virtual int ShowMessage(int stringId);
    // Shows without activating; hides. The show call's result.
    virtual int Show();
    virtual int Hide();

    win::HWND window() const { return window_.load(); }

    // The dialog procedure used when none is given: WM_COMMAND goes to the
    // object's command handler (Cancel hides the dialog), WM_QUIT ends it.
    static intptr_t defaultProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

private:
    void threadBody();
    intptr_t onCommand(win::HWND dialog, win::WPARAM wParam);
    void centre(win::HWND dialog);

    const win::ResourceModule* module_;
    int templateId_;
    win::DLGPROC procedure_;
    win::HWND centreOver_;
    ThreadDisplayOpener openDisplay_;
    std::u16string title_;
    std::atomic<win::HWND> window_ { nullptr };
    std::atomic<win::DWORD> threadId_ { 0 };
    Barrier barrier_ { 2 };
    std::thread thread_;
};

// The start-up splash: template 142, one line of progress in control 1007;
// the facade's splash.
class SplashDialog final : public StatusDialog, public UiSplash {
public:
    static constexpr int kTemplate = 142;
    SplashDialog(const win::ResourceModule* module, int titleId, ThreadDisplayOpener openDisplay = {});

    int showMessage(int stringId) override { return ShowMessage(stringId); }
    int hide() override { return Hide(); }
};

} // namespace ui
