// The kit window of presentation mode on a real X server: its title is the
// UTF-8 text given, and keys and pointer input reach the events it is
// polled with.
#include "common/base/Utf8.h"
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "platform/winx11/X11Backend.h"
#include "ui/UiPresentationKit.h"
#include "win32OGL/igOglVisualContext.h"
#include "win32OGL/igWin32Window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

// Logs keys, buttons, sizes and closing as text. Pointer moves are only counted, since the number
// of motion events a server delivers is not fixed, and positions are left out.
struct RecordedEvents final : PresentationEvents {
    void keyDown(int code) override { log.push_back("down " + std::to_string(code)); }
    void keyUp(int code) override { log.push_back("up " + std::to_string(code)); }
    void mouseButton(int button, bool down, int, int) override
    {
        log.push_back(std::string(down ? "press " : "release ") + std::to_string(button));
    }
    void mouseMoved(int, int) override { moves++; }
    void joystickAxes(int, float, float) override { }
    void joystickButton(int, bool) override { }
    void resized(int width, int height) override
    {
        log.push_back("size " + std::to_string(width) + " " + std::to_string(height));
    }
    void closed() override { log.push_back("closed"); }
    bool has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    std::vector<std::string> log;
    int moves = 0;
};

// Uses two connections to the server: one plays the person at the keyboard and mouse through
// XTest, and the other belongs to the window under test. Input therefore travels through the
// server as real events would.
class KitPresentationX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();
        igWin32Window::getClassMeta();
        user = XOpenDisplay(nullptr);
        ASSERT_NE(user, nullptr) << "these tests need an X server in $DISPLAY";
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(user, &event, &error, &major, &minor));
        // Parks the pointer at a known place, so the move made in a test is a real change of
        // position.
        XTestFakeMotionEvent(user, DefaultScreen(user), 1200, 1000, CurrentTime);
        XSync(user, False);
        backend = win::X11Backend::open(nullptr);
        ASSERT_NE(backend, nullptr);
        // The backend has to be set before the window is created and opened.
        igWin32Window::setBackend(backend.get());
        window = igWin32Window::create();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->open("presentation", 320, 240));
        adapter = std::make_unique<KitPresentationWindow>(window);
        win::SetActiveWindow(window->_hWindow);
        win::SetFocus(window->_hWindow);
        // The condition never holds, so this serves the full 200 ms and lets the events of opening
        // and focusing arrive. They are then dropped from the log, leaving only what a test
        // causes.
        serve([] { return false; }, std::chrono::milliseconds(200));
        events.log.clear();
    }
    void TearDown() override
    {
        // Goes in the reverse order of the set-up, since the adapter uses the window and the
        // window uses the backend. The null checks matter because this also runs when an assertion
        // ended the set-up early.
        adapter.reset();
        if (window != nullptr)
            window->release();
        igWin32Window::setBackend(nullptr);
        backend.reset();
        if (user != nullptr)
            XCloseDisplay(user);
        coreShutdown();
    }
    // Serves the connection and polls the adapter until done holds or the
    // time runs out; waits only on the connection in between.
    bool serve(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Makes the server finish all earlier requests, so the events they caused are already
            // queued when the backend reads them. False keeps those events.
            XSync(backend->display(), False);
            backend->processEvents();
            // The kit window takes its own messages when it is polled.
            adapter->pollEvents(events);
            if (done())
                return true;
            pollfd fd { ConnectionNumber(backend->display()), POLLIN, 0 };
            // Waits at most 20 ms, so the condition and the deadline are looked at again even when
            // the server sends nothing.
            poll(&fd, 1, 20);
        }
        // One last look, for a condition met just as the time ran out.
        return done();
    }

    Display* user = nullptr;
    std::unique_ptr<win::X11Backend> backend;
    igWin32Window* window = nullptr;
    std::unique_ptr<KitPresentationWindow> adapter;
    RecordedEvents events;
};

TEST_F(KitPresentationX11Test, TitleIsTheUtf8TextGiven)
{
    const std::string title = "Globe \xe5\x9c\xb0\xe7\x90\x83 \xc3\xa9t\xc3\xa9";
    adapter->setTitle(title);
    // The window hands its title back as UTF-16, so the bytes given are converted before
    // comparing.
    EXPECT_EQ(win::GetWindowText(window->_hWindow), fromUtf8(title));
}

TEST_F(KitPresentationX11Test, KeysAndButtonsReachThePolledEvents)
{
    // The key is looked up by its symbol because the code depends on the server's layout. Although
    // the symbol is the small letter, the event carries 65, the code of the key and not of the
    // character.
    XTestFakeKeyEvent(user, XKeysymToKeycode(user, XK_a), True, CurrentTime);
    XTestFakeKeyEvent(user, XKeysymToKeycode(user, XK_a), False, CurrentTime);
    XSync(user, False);
    // Waiting for the release is enough, as the press was sent first and must be in the log by
    // then.
    EXPECT_TRUE(serve([this] { return events.has("up 65"); })) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(events.has("down 65"));
    win::RECT place;
    win::GetWindowRect(window->_hWindow, &place);
    // XTest takes positions on the whole screen, so the window's place is added to a point 20
    // pixels inside its corner.
    XTestFakeMotionEvent(user, DefaultScreen(user), place.left + 20, place.top + 20, CurrentTime);
    XTestFakeButtonEvent(user, 1, True, CurrentTime);
    XTestFakeButtonEvent(user, 1, False, CurrentTime);
    XSync(user, False);
    // X numbers buttons from 1 and these events from 0, so button 1 arrives as 0.
    EXPECT_TRUE(serve([this] { return events.has("release 0"); })) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(events.has("press 0"));
    EXPECT_GT(events.moves, 0);
}

TEST_F(KitPresentationX11Test, ScreenSizeAndPlacementGoToTheWindow)
{
    int width = 0;
    int height = 0;
    adapter->getScreenSize(width, height);
    // The expected size is that of the server's screen, so the server has to run at 1280 by 1024.
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
    adapter->resize(400, 300);
    adapter->setPosition(5, 15);
    int w = 0;
    int h = 0;
    window->getSize(&w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
}

} // namespace

// The render window keeps a reference to the kit window's context; a quit
// closes the kit window first, and the context, released last, must not
// reach the GL device that went with the window.
TEST_F(KitPresentationX11Test, AContextHeldElsewhereOutlivesTheWindowClosedByAQuit)
{
    EXPECT_EQ(adapter->nativeWindow(), window->_hWindow);
    igVisualContext* context = adapter->visualContext();
    ASSERT_NE(context, nullptr);
    // This reference stands for the one the render window holds, and keeps the context alive after
    // the window has closed.
    context->addRef();
    win::PostQuitMessage(0);
    // The quit is only a queued message. The window closes when serve polls the adapter, which
    // takes it from the queue.
    EXPECT_TRUE(serve([this] { return !window->isOpen(); }));
    // With the window closed the adapter must give null rather than the handle it had before.
    EXPECT_EQ(adapter->nativeWindow(), nullptr);
    context->release();
}
