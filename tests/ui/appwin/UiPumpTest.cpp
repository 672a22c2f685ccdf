// The embedded pump: when Run returns, what a message asks for, what is
// swallowed, and that it blocks (never spins) while nothing is wanted.
#include "PumpFixture.h"

#include "common/registry/Value.h"
#include "platform/win/Controls.h"
#include "platform/win/Menu.h"

#include <thread>

namespace pumptest {
namespace {

using namespace win;

// Nothing is queued and no frame is wanted, so only the wake can end Run(0). It works whether the
// worker wakes before or during the wait. The wake counts as a reason to draw: both freeRun and
// draw are set afterwards.
TEST_F(PumpTest, ThreadWakeFromAnotherThreadEndsABlockedRun)
{
    start();
    std::thread worker([] { mainThreadWaker().wake(); });
    EXPECT_EQ(application->Run(0), 0);
    worker.join();
    EXPECT_TRUE(settings.freeRun->getBool());
    EXPECT_TRUE(settings.draw->getBool());
    EXPECT_GE(windowLog.drains, 1);
}

// With a limit of one, Run gives 0 when it handled a message, and -1 when the queue is empty and a
// frame is wanted. Two messages therefore take two calls, and the third finds nothing.
TEST_F(PumpTest, RunWithLimitOneGivesZeroOrMinusOne)
{
    start();
    PostMessage(main, WM_USER, 0, 0);
    PostMessage(main, WM_USER + 1, 0, 0);
    EXPECT_EQ(application->Run(1), 0);
    // The second message must still be waiting here, which shows that the limit stops the pass
    // after one.
    EXPECT_EQ(messagesOf(main), std::vector<UINT> { WM_USER });
    EXPECT_EQ(application->Run(1), 0);
    // Nothing waits and a frame is wanted (the messages asked for one).
    EXPECT_EQ(application->Run(1), -1);
    EXPECT_EQ(application->Run(0), -1);
}

// Any one of these five settings is enough to keep Run from blocking. Each is set alone and
// cleared again, so that no value can hide the failure of the next.
TEST_F(PumpTest, HeldMouseButtonsAndAnimationReturnWithoutAMessage)
{
    start();
    mwValue* wanting[]
        = { settings.freeRun, settings.draw, settings.mouseLeft, settings.mouseRight, settings.mouseMiddle };
    for (mwValue* value : wanting) {
        idle();
        value->setBool(true);
        EXPECT_EQ(application->Run(0), -1) << toUtf8(value->getPath());
        value->setBool(false);
    }
}

// The number of queued packets, then what one timer tick should leave behind: the freeRun setting
// and the steps and stops counted by the window.
struct TimerCase {
    int queued;
    bool freeRun;
    int steps;
    int stops;
};

// With no packets the tick stops the window's work and wants nothing. With three it makes one
// step, not three, and sets freeRun so that the pump keeps going. Unlike other messages, a tick
// never sets draw by itself.
TEST_F(PumpTest, WindowTimerWantsAFrameOnlyWhilePacketsAreQueued)
{
    start();
    const TimerCase cases[] = { { 0, false, 0, 1 }, { 3, true, 1, 0 } };
    for (const TimerCase& c : cases) {
        windowLog = {};
        settings.queuedCount->setInt(c.queued);
        idle();
        ASSERT_NE(SetTimer(main, 1, 55, nullptr), 0u);
        // The test clock moves by exactly the timer's interval, so one tick is due without any
        // real waiting.
        clock.advance(55);
        EXPECT_EQ(application->Run(1), 0);
        // Removed so that the next case does not start with a timer already running.
        KillTimer(main, 1);
        EXPECT_FALSE(settings.draw->getBool()) << c.queued;
        EXPECT_EQ(settings.freeRun->getBool(), c.freeRun) << c.queued;
        EXPECT_EQ(windowLog.steps, c.steps);
        EXPECT_EQ(windowLog.stops, c.stops);
    }
}

// Which locks are on, the system command posted, and whether the pump should keep it from the
// window.
struct SwallowCase {
    bool lockExit;
    bool lockResize;
    WPARAM command;
    bool swallowed;
};

TEST_F(PumpTest, LockedFrameSwallowsItsSystemCommands)
{
    constexpr WPARAM SC_NEXTWINDOW = 0xF040, SC_PREVWINDOW = 0xF050, SC_KEYMENU = 0xF100, SC_HOTKEY = 0xF150;
    // The exit lock holds back only SC_CLOSE, and the resize lock the other commands listed,
    // except SC_MAXIMIZE, which passes even with both locks on. The pump has to mask the low four
    // bits before comparing: SC_RESTORE is 0xF120, so 0xF122 must be treated as the same command.
    const SwallowCase cases[] = {
        { true, false, SC_CLOSE, true },
        { false, false, SC_CLOSE, false },
        { false, true, SC_CLOSE, false },
        { false, true, SC_MINIMIZE, true },
        { false, true, SC_KEYMENU, true },
        { false, true, SC_HOTKEY, true },
        { false, true, SC_NEXTWINDOW, true },
        { false, true, SC_PREVWINDOW, true },
        { false, true, SC_RESTORE | 0x2, true }, // the low bits carry no command
        { true, false, SC_MINIMIZE, false },
        { true, true, SC_MAXIMIZE, false },
    };
    start();
    // The window answers system commands itself, so a dispatched one is seen and nothing closes.
    hook(main, [](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
        result = 0;
        return message == WM_SYSCOMMAND;
    });
    for (const SwallowCase& c : cases) {
        settings.lockExit->setBool(c.lockExit);
        settings.lockResize->setBool(c.lockResize);
        idle();
        clear();
        PostMessage(main, WM_SYSCOMMAND, c.command, 0);
        // A swallowed message counts against the limit like a dispatched one, so the result is 0
        // in both cases.
        EXPECT_EQ(application->Run(1), 0);
        std::vector<UINT> seen = messagesOf(main);
        bool dispatched = std::find(seen.begin(), seen.end(), UINT(WM_SYSCOMMAND)) != seen.end();
        EXPECT_EQ(dispatched, !c.swallowed) << std::hex << c.command << " " << c.lockExit << c.lockResize;
        // A swallowed command still asks for a frame.
        EXPECT_TRUE(settings.draw->getBool());
    }
    EXPECT_TRUE(IsWindow(main));
}

// No hook answers for the window here, so the command takes its real course: the first close is
// held back by the lock, and the second, posted after unlocking, destroys the window.
TEST_F(PumpTest, LockExitKeepsTheWindowAgainstTheSystemMenuClose)
{
    start();
    settings.lockExit->setBool(true);
    PostMessage(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    application->Run(1);
    EXPECT_TRUE(IsWindow(main));
    settings.lockExit->setBool(false);
    PostMessage(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    application->Run(1);
    EXPECT_FALSE(IsWindow(main));
}

// The message that should end the minimised wait, posted to the thread's queue when the last field
// is true and to the window otherwise.
struct RestoreCase {
    UINT message;
    WPARAM wParam;
    bool thread;
};

// A wanted frame does not end the wait while minimised, or Run would give -1 at once. A restoring
// message gives 1 and clears isMinimized, whether it came through the window or the thread.
TEST_F(PumpTest, MinimisedRunWaitsForARestoreMaximiseOrWake)
{
    const RestoreCase cases[] = {
        { WM_SYSCOMMAND, SC_RESTORE, false },
        { WM_SYSCOMMAND, SC_MAXIMIZE, false },
        { WM_APP, 1, false },
        { WM_APP, 1, true },
        { WM_APP, 7, true },
    };
    start();
    hook(main, [](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
        result = 0;
        return message == WM_SYSCOMMAND;
    });
    // Taken here because inside the poster the same call would name the poster's own thread.
    DWORD mainThread = GetCurrentThreadId();
    for (const RestoreCase& c : cases) {
        settings.isMinimized->setBool(true);
        settings.draw->setBool(true);
        // A message that restores nothing, then (from another thread) one that does.
        PostMessage(main, WM_USER, 0, 0);
        // Starts after WM_USER is queued, so Run meets the useless message first and has to go on
        // waiting.
        std::thread poster([&] {
            if (c.thread)
                PostThreadMessage(mainThread, c.message, c.wParam, 0);
            else
                PostMessage(main, c.message, c.wParam, 0);
        });
        EXPECT_EQ(application->Run(0), 1) << c.message << " " << c.wParam;
        // Joined before the next case, because the poster refers to the current one.
        poster.join();
        EXPECT_FALSE(settings.isMinimized->getBool());
    }
    // Minimised, only the limit ends a pass.
    settings.isMinimized->setBool(true);
    settings.draw->setBool(true);
    PostMessage(main, WM_USER, 0, 0);
    EXPECT_EQ(application->Run(1), 0);
    EXPECT_TRUE(settings.isMinimized->getBool());
}

// Both messages work by either road, one copy sent to the window and one to the thread. Value 4
// stops the demo and 7 does not, so five messages give two hand-overs and two stops.
TEST_F(PumpTest, HandOverAndSuspendReachTheirHooks)
{
    int handOvers = 0;
    int tourStops = 0;
    UiApplicationHooks hooks;
    hooks.handOffArguments = [&] { ++handOvers; };
    hooks.stopDemoMode = [&] { ++tourStops; };
    start(std::move(hooks));
    PostMessage(main, WM_APP, 2, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_APP, 2, 0);
    PostMessage(main, 0x0218, 4, 0); // WM_POWERBROADCAST, suspending
    PostThreadMessage(GetCurrentThreadId(), 0x0048, 4, 0); // WM_POWER
    PostMessage(main, 0x0218, 7, 0); // another power event
    // A pass that reaches its limit gives the limit less one: 4 for five messages, as Run(1) gives
    // 0.
    EXPECT_EQ(application->Run(5), 4);
    EXPECT_EQ(handOvers, 2);
    EXPECT_EQ(tourStops, 2);
}

// A quit message does not tear anything down here; it becomes the exit setting.
TEST_F(PumpTest, QuitMessageAsksTheProgramToExit)
{
    start();
    PostQuitMessage(0);
    application->Run(0);
    EXPECT_TRUE(settings.exit->getBool());
}

// The user pointer must be the address of an int that outlives the timer.
void countFired(const std::u16string&, void* user)
{
    ++*static_cast<int*>(user);
}

// The first timer is due at exactly 300 and fires once, while the one at 100000 stays pending.
// Cancelling works only while a timer exists, so the second attempt fails. The cancel also comes
// before the counter it points to goes out of scope.
TEST_F(PumpTest, NamedTimerFiresFromInsideRun)
{
    start();
    int fired = 0;
    EXPECT_TRUE(application->SetTimer(u"DemoIdleTimeout", 300, countFired, &fired));
    EXPECT_TRUE(application->SetTimer(u"DemoJumpTimeout", 100000, countFired, &fired));
    clock.advance(300);
    settings.freeRun->setBool(true); // return once the queue is empty
    application->Run(0);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(application->CancelTimer(u"DemoJumpTimeout"));
    EXPECT_FALSE(application->CancelTimer(u"DemoJumpTimeout"));
}

TEST_F(PumpTest, InputListenerNeedsTheMainFrameAndNoneMeansTheNullListener)
{
    UiApplicationHooks hooks;
    hooks.makeMainWindow = [this] { return std::make_unique<PlainMainWindow>(windowLog, view); };
    // Never initialised and without a window, so it has no place to keep a listener: setting one
    // is refused and reading gives null.
    UiApplication early(settings, hooks);
    NullInputListener mine;
    EXPECT_FALSE(early.SetInputListener(&mine));
    EXPECT_EQ(early.GetInputListener(), nullptr);
    EXPECT_EQ(early.GetMainWindow(), nullptr);
    start();
    EXPECT_TRUE(application->SetInputListener(&mine));
    EXPECT_EQ(application->GetInputListener(), &mine);
    EXPECT_TRUE(application->SetInputListener(nullptr));
    // Null does not leave the frame without a listener. One that ignores everything is installed,
    // so callers need no null check.
    InputListener* installed = application->GetInputListener();
    ASSERT_NE(installed, nullptr);
    EXPECT_NE(installed, &mine);
    EXPECT_NE(dynamic_cast<NullInputListener*>(installed), nullptr);
}

// Right and bottom are edges rather than sizes, so this rectangle is 640 wide and 400 high.
TEST_F(PumpTest, MainWindowGetsTheFrameStylesAndRectangle)
{
    start();
    EXPECT_EQ(windowLog.style, 0x860B0000u);
    EXPECT_EQ(windowLog.exStyle, 0x50000u);
    EXPECT_EQ(windowLog.rect.left, 10);
    EXPECT_EQ(windowLog.rect.top, 20);
    EXPECT_EQ(windowLog.rect.right, 650);
    EXPECT_EQ(windowLog.rect.bottom, 420);
    EXPECT_TRUE(IsWindowVisible(main));
}

TEST_F(PumpTest, FacadeReachesTheMainWindowThroughTheApplication)
{
    start();
    application->ShowMainWindowMaximized();
    EXPECT_EQ(windowLog.maximized, 1);
    EXPECT_EQ(application->GetMainFrame(), application->mainWindow());
}

// Whether to paint at once and whether to go below the direct children, then which of the two
// lower windows should have been painted when the call returns.
struct InvalidateCase {
    bool update;
    bool recurse;
    bool childPainted;
    bool grandchildPainted;
};

// Update paints the direct child at once, and recurse extends that to the grandchild. Without
// update neither is painted yet, whatever recurse says. The parent itself is never painted, and a
// handle that names no window gives false.
TEST_F(PumpTest, ChildWindowsAreInvalidatedAndUpdatedOnRequest)
{
    const InvalidateCase cases[] = {
        { true, true, true, true }, { true, false, true, false },
        { false, true, false, false }, // invalidated only: painted at the next pump
    };
    HWND parent = make(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = make(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 100, 100, parent, 1);
    HWND grandchild = make(WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, child, 2);
    for (const InvalidateCase& c : cases) {
        // Lets paints left from creation or from the previous case run and then drops them, so
        // that only paints caused by the call are counted.
        pump();
        clear();
        EXPECT_TRUE(invalidateChildWindows(parent, true, c.update, c.recurse));
        auto painted = [&](HWND window) {
            std::vector<UINT> seen = messagesOf(window);
            return std::find(seen.begin(), seen.end(), UINT(WM_PAINT)) != seen.end();
        };
        EXPECT_EQ(painted(child), c.childPainted) << c.update << c.recurse;
        EXPECT_EQ(painted(grandchild), c.grandchildPainted) << c.update << c.recurse;
        EXPECT_FALSE(painted(parent));
    }
    EXPECT_FALSE(invalidateChildWindows(reinterpret_cast<HWND>(uintptr_t(0xDEAD0)), true, true, true));
}

// Of the languages tried, only "jp" has its own bundle; "de" falls back to the same one as "en".
TEST(UiApplicationModule, LanguagePicksTheBundle)
{
    EXPECT_EQ(UiApplication::resourceModuleName("jp"), u"orrinres_j");
    EXPECT_EQ(UiApplication::resourceModuleName("en"), u"orrinres");
    EXPECT_EQ(UiApplication::resourceModuleName("de"), u"orrinres");
}

} // namespace
} // namespace pumptest
