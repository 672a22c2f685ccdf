// The status dialog on its own thread, while the test thread (the main
// thread of the program) pumps nothing: the constructor returns with the
// dialog shown, the text is set across threads, Cancel hides it and the next
// message shows it again, Esc does nothing, and destruction returns only once
// the dialog thread has ended, also for a template that is missing.
#include "DialogFixture.h"

#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "ui/StatusDialog.h"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace dialogtest;
using ui::SplashDialog;
using ui::StatusDialog;

constexpr int kCancelTemplate = 900;
constexpr int kMarkerCommand = 0x7777; // posted after the input under test: when it arrives, so has the input
constexpr std::string_view kCancelText
    = "dialog 900 0 0 200 40\n"
      "  caption \"Busy\"\n"
      "  style WS_POPUP|WS_CAPTION|DS_CENTER|DS_SETFONT\n"
      "  font 8 \"MS Shell Dlg\"\n"
      "  control 1007 STATIC \"\" 7 7 186 10 SS_CENTER|SS_NOPREFIX|WS_VISIBLE\n"
      "  control 2 BUTTON \"Cancel\" 75 20 50 14 BS_PUSHBUTTON|WS_TABSTOP|WS_VISIBLE\n"
      "end\n"
      "string 700 \"Working\"\n";

// Set when a dialog thread has finished every step it takes, its
// thread-local objects included. The yields widen the gap between the last
// meeting at the barrier and the thread's end, where a destructor that only
// waited at the barrier would already have returned.
std::atomic<int> gThreadsEnded { 0 };
struct ThreadEndMarker {
    ~ThreadEndMarker()
    {
        for (int i = 0; i < 5000; ++i)
            std::this_thread::yield();
        gThreadsEnded.fetch_add(1);
    }
};

std::unique_ptr<win::WindowBackend> markThreadEnd()
{
    static thread_local ThreadEndMarker marker;
    (void)marker;
    return nullptr;
}

TEST(StatusDialog, ConstructorReturnsWithTheDialogShownOnAThreadOfItsOwn)
{
    SplashDialog splash(bundle().get(), 40021);
    const win::HWND window = splash.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(win::IsWindowVisible(window));
    EXPECT_EQ(win::GetWindowText(window), u"Ostravelian 3D Pelorn");
    EXPECT_NE(win::GetWindowThreadProcessId(window, nullptr), win::GetCurrentThreadId());
}

TEST(StatusDialog, MessagesAreSetFromTheBusyThreadWithFallbacks)
{
    SplashDialog splash(bundle().get(), 1); // no title string 1: the fallback
    const win::HWND window = splash.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(win::GetWindowText(window), u"Quorvex");
    const struct {
        int id;
        std::u16string_view shown;
    } cases[] = {
        { 40069, u"Starting Quorvex" },
        { 40017, u"Loading the globe database..." },
        { 2, u"Quorvex Internal Error" },
    };
    for (const auto& step : cases) {
        splash.ShowMessage(step.id);
        EXPECT_EQ(win::getDlgItemText(window, StatusDialog::kMessageControl), step.shown) << step.id;
        EXPECT_TRUE(win::IsWindowVisible(window));
    }
    splash.Hide();
    EXPECT_FALSE(win::IsWindowVisible(window));
    splash.Show();
    EXPECT_TRUE(win::IsWindowVisible(window));
}

TEST(StatusDialog, DestructionReturnsOnlyAfterTheDialogThreadHasEnded)
{
    const struct {
        int templateId;
        bool made;
    } cases[] = { { SplashDialog::kTemplate, true }, { 4242, false } };
    for (const auto& shown : cases) {
        const int before = gThreadsEnded.load();
        {
            StatusDialog dialog(bundle().get(), shown.templateId, 40021, nullptr, nullptr, markThreadEnd);
            EXPECT_EQ(dialog.window() != nullptr, shown.made);
            dialog.ShowMessage(40017); // no window: nothing happens
        }
        EXPECT_EQ(gThreadsEnded.load(), before + 1) << shown.templateId;
    }
}

TEST(StatusDialog, CancelHidesAndTheNextMessageShowsItAgain)
{
    auto module = moduleFromText(kCancelText);
    StatusDialog dialog(module.get(), kCancelTemplate, 700);
    const win::HWND window = dialog.window();
    ASSERT_NE(window, nullptr);
    for (int round = 0; round < 2; ++round) {
        win::SendMessage(win::GetDlgItem(window, win::IDCANCEL), win::BM_CLICK, 0, 0);
        EXPECT_FALSE(win::IsWindowVisible(window)) << round;
        dialog.ShowMessage(700);
        EXPECT_TRUE(win::IsWindowVisible(window)) << round;
        EXPECT_EQ(win::getDlgItemText(window, StatusDialog::kMessageControl), u"Working");
    }
}

// Commands the dialog procedure saw, and a promise kept when the marker arrives.
std::mutex gCommandsLock;
std::vector<int> gCommands;
std::promise<void>* gMarkerSeen = nullptr;

intptr_t recordingProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (message == win::WM_COMMAND) {
        std::lock_guard guard(gCommandsLock);
        gCommands.push_back(win::LOWORD(wParam));
        if (win::LOWORD(wParam) == kMarkerCommand && gMarkerSeen != nullptr)
            gMarkerSeen->set_value();
    }
    return StatusDialog::defaultProcedure(dialog, message, wParam, lParam);
}

TEST(StatusDialog, EscapeDoesNotCancel)
{
    auto module = moduleFromText(kCancelText);
    // The same key through the dialog-key handling a modal dialog has would
    // cancel: the message below is a real Esc.
    {
        std::lock_guard guard(gCommandsLock);
        gCommands.clear();
    }
    const win::HWND modal = win::CreateDialogParamW(module.get(), kCancelTemplate, nullptr, recordingProcedure, 0);
    ASSERT_NE(modal, nullptr);
    win::ShowWindow(modal, win::SW_SHOW);
    const win::MSG escape { modal, win::WM_KEYDOWN, win::VK_ESCAPE, 0, 0, {} };
    EXPECT_TRUE(win::IsDialogMessageW(modal, &escape));
    {
        std::lock_guard guard(gCommandsLock);
        EXPECT_EQ(gCommands, std::vector<int> { win::IDCANCEL });
        gCommands.clear();
    }
    win::DestroyWindow(modal);

    std::promise<void> markerSeen;
    gMarkerSeen = &markerSeen;
    {
        StatusDialog dialog(module.get(), kCancelTemplate, 700, recordingProcedure);
        const win::HWND window = dialog.window();
        ASSERT_NE(window, nullptr);
        const win::HWND cancel = win::GetDlgItem(window, win::IDCANCEL);
        for (win::HWND target : { window, cancel }) {
            win::PostMessage(target, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
            win::PostMessage(target, win::WM_KEYUP, win::VK_ESCAPE, 0);
        }
        win::PostMessage(window, win::WM_COMMAND, kMarkerCommand, 0);
        ASSERT_EQ(markerSeen.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(win::IsWindowVisible(window));
    }
    gMarkerSeen = nullptr;
    std::lock_guard guard(gCommandsLock);
    EXPECT_EQ(gCommands, std::vector<int> { kMarkerCommand });
}

} // namespace
