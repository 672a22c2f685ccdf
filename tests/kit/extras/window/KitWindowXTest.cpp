// The kit window opened on Xvfb through the window layer's X backend, with
// keys and pointer events injected by a second connection through XTest.
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "platform/winx11/X11Backend.h"
#include "win32OGL/igOglVisualContext.h"
#include "win32OGL/igWin32Window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 448;

// The callbacks below append to this list in the order they are called. They are plain functions
// with no access to the fixture, so the record lives at file scope and has to be cleared before a
// step whose whole list is compared.
std::vector<std::string> gEvents;
igMouse* gLastMouse = nullptr;

void onKeyDown(igObject*, int key)
{
    gEvents.push_back("down " + std::to_string(key));
}
void onKeyUp(igObject*, int key)
{
    gEvents.push_back("up " + std::to_string(key));
}
// The position is recorded as delivered, with y counted upwards: client point (100, 48) in the 448
// high window shows up as "move 100 400".
void onMotion(igObject*, void* mouse)
{
    gLastMouse = static_cast<igMouse*>(mouse);
    gEvents.push_back("move " + std::to_string(gLastMouse->_positionX) + " " + std::to_string(gLastMouse->_positionY));
}
void onButtonDown(igObject*, void*, int button)
{
    gEvents.push_back("press " + std::to_string(button));
}
void onButtonUp(igObject*, void*, int button)
{
    gEvents.push_back("release " + std::to_string(button));
}

class KitWindowXTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();
        igWin32Window::getClassMeta();
        user_ = XOpenDisplay(nullptr);
        ASSERT_NE(user_, nullptr) << "these tests need an X server in $DISPLAY";
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(user_, &event, &error, &major, &minor)) << "the X server lacks XTEST";
        // Gives each test the same pointer position to start from. The sync makes the server
        // handle the move before the backend connects.
        XTestFakeMotionEvent(user_, DefaultScreen(user_), 1200, 1000, CurrentTime);
        XSync(user_, False);
        backend_ = win::X11Backend::open(nullptr);
        ASSERT_NE(backend_, nullptr);
        // The window class gets a bare pointer while backend_ keeps the ownership, so TearDown has
        // to clear this pointer before it destroys the backend.
        igWin32Window::setBackend(backend_.get());

        manager_ = static_cast<igDefaultInterfaceManager*>(igInterfaceManager::getClassMeta()->createInstance());
        manager_->_keyDownFunction = &onKeyDown;
        manager_->_keyUpFunction = &onKeyUp;
        manager_->_mouseMotionFunction = &onMotion;
        manager_->_mouseButtonDownFunction = &onButtonDown;
        manager_->_mouseButtonUpFunction = &onButtonUp;
        window_ = igWin32Window::create();
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(window_->open("extra window", kWidth, kHeight));
        manager_->addDevice(window_);
        win::SetActiveWindow(window_->_hWindow);
        win::SetFocus(window_->_hWindow);
        ASSERT_TRUE(win::GetWindowRect(window_->_hWindow, &place_));
        // The predicate never holds, so this serves for the full 200 ms and lets the events of
        // opening and focusing arrive before they are thrown away.
        serve([] { return false; }, std::chrono::milliseconds(200));
        gEvents.clear();
    }

    // Runs even when an assertion ended SetUp early, hence the null checks. The manager lets go of
    // its devices before the window is released, and the window goes before the backend it was
    // opened through.
    void TearDown() override
    {
        if (manager_ != nullptr) {
            manager_->removeAllDevices();
            manager_->release();
        }
        if (window_ != nullptr)
            window_->release();
        igWin32Window::setBackend(nullptr);
        backend_.reset();
        if (user_ != nullptr)
            XCloseDisplay(user_);
        coreShutdown();
    }

    // Serves the connection and pumps the window until done holds or the
    // time runs out; waits only on the connection in between.
    bool serve(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // The round trip brings in what the server has sent so far without discarding it, so
            // the two calls below work on current events.
            XSync(backend_->display(), False);
            backend_->processEvents();
            manager_->processEvents();
            if (done())
                return true;
            // The 20 ms cap keeps the loop turning when the connection is quiet, so done and the
            // deadline are still checked.
            pollfd fd { ConnectionNumber(backend_->display()), POLLIN, 0 };
            poll(&fd, 1, 20);
        }
        return done();
    }

    // Stops at count or more, so a surplus event does not hang the wait; the callers compare the
    // exact list afterwards.
    bool serveUntilEvents(size_t count)
    {
        return serve([count] { return gEvents.size() >= count; });
    }

    void key(KeySym symbol, bool down)
    {
        // XTest takes a keycode, so the symbol is looked up in the server's current layout. No
        // modifier is pressed along with it: XK_a means the plain A key.
        XTestFakeKeyEvent(user_, XKeysymToKeycode(user_, symbol), down ? True : False, CurrentTime);
        XSync(user_, False);
    }

    void moveTo(int clientX, int clientY)
    {
        // XTest moves in root coordinates, so the window's corner is added: with the window at
        // (50, 20), client point (10, 0) becomes (60, 20).
        XTestFakeMotionEvent(user_, DefaultScreen(user_), place_.left + clientX, place_.top + clientY, CurrentTime);
        XSync(user_, False);
    }

    // Moves the pointer to a client point, waits until the window has seen
    // it there, and forgets the events so far.
    void settlePointer(int clientX, int clientY)
    {
        moveTo(clientX, clientY);
        const std::string expected = "move " + std::to_string(clientX) + " " + std::to_string(kHeight - clientY);
        // Looks at the newest event alone, since other positions may be reported on the way to the
        // target.
        EXPECT_TRUE(serve([&expected] { return !gEvents.empty() && gEvents.back() == expected; }));
        gEvents.clear();
    }

    // Takes X button numbers, which start at 1. The kit numbers differ: X buttons 1 and 3 are
    // reported as 0 and 1.
    void button(unsigned number, bool down)
    {
        XTestFakeButtonEvent(user_, number, down ? True : False, CurrentTime);
        XSync(user_, False);
    }

    Display* user_ = nullptr;
    std::unique_ptr<win::X11Backend> backend_;
    igDefaultInterfaceManager* manager_ = nullptr;
    igWin32Window* window_ = nullptr;
    win::RECT place_ {};
};

struct KeyCase {
    KeySym symbol;
    int code;
};

TEST_F(KitWindowXTest, KeysArriveAsKitKeyCodes)
{
    ASSERT_NE(window_->getVisualContext(), nullptr);
    settlePointer(kWidth / 2, kHeight / 2);
    // Letters are expected as their upper-case code whatever the shift state, and keypad keys keep
    // codes of their own: Return gives 13 but keypad Enter 155. F1 to F12 span 172 to 183 without
    // a gap.
    const KeyCase cases[] = {
        { XK_Escape, 27 },
        { XK_a, 65 },
        { XK_5, 53 },
        { XK_F1, 172 },
        { XK_F12, 183 },
        { XK_Left, 128 },
        { XK_Prior, 136 },
        { XK_Return, 13 },
        { XK_KP_Decimal, 154 },
        { XK_KP_Enter, 155 },
        { XK_Delete, 133 },
        { XK_KP_Add, 156 },
        { XK_semicolon, 59 },
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(XKeysymToString(c.symbol));
        gEvents.clear();
        key(c.symbol, true);
        key(c.symbol, false);
        EXPECT_TRUE(serveUntilEvents(2));
        EXPECT_EQ(
            gEvents, (std::vector<std::string> { "down " + std::to_string(c.code), "up " + std::to_string(c.code) }));
    }
}

TEST_F(KitWindowXTest, ShiftComesThroughTheModifierPollOnly)
{
    settlePointer(kWidth / 2, kHeight / 2);
    key(XK_Shift_L, true);
    // The press has to be seen before the release is sent. A polled modifier that went down and up
    // between two polls would leave no trace.
    EXPECT_TRUE(serveUntilEvents(1));
    key(XK_Shift_L, false);
    EXPECT_TRUE(serveUntilEvents(2));
    // Served a little longer: no key message adds a code of its own.
    serve([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(gEvents, (std::vector<std::string> { "down 202", "up 202" }));
}

TEST_F(KitWindowXTest, MousePositionsCountFromTheBottomAndCapturesNest)
{
    moveTo(10, 0);
    // The top client row maps to 448 - 0 = 448, the full height and not 447.
    ASSERT_TRUE(serve([] { return !gEvents.empty() && gEvents.back() == "move 10 448"; }))
        << (gEvents.empty() ? "no events" : gEvents.back());
    ASSERT_NE(gLastMouse, nullptr);
    EXPECT_FALSE(gLastMouse->_isNormal);

    settlePointer(100, 48);
    button(1, true);
    button(3, true);
    EXPECT_TRUE(serve([] { return gEvents.size() >= 2; }));
    // Each pressed button adds one to the count, and the capture is held until the count is back
    // at zero. Releasing the first button must therefore leave the window as the capture holder.
    EXPECT_EQ(window_->_captureCount, 2);
    EXPECT_EQ(win::GetCapture(), window_->_hWindow);
    button(1, false);
    EXPECT_TRUE(serve([] { return gEvents.size() >= 3; }));
    EXPECT_EQ(win::GetCapture(), window_->_hWindow) << "released at the first of two releases";
    button(3, false);
    EXPECT_TRUE(serve([] { return gEvents.size() >= 4; }));
    EXPECT_EQ(window_->_captureCount, 0);
    EXPECT_EQ(win::GetCapture(), nullptr);
    EXPECT_EQ(gEvents, (std::vector<std::string> { "press 0", "press 1", "release 0", "release 1" }));
    // Button events must not disturb the last reported position, which is still 448 - 48 = 400.
    EXPECT_TRUE(gLastMouse == nullptr || gLastMouse->_positionY == kHeight - 48);
}

} // namespace
