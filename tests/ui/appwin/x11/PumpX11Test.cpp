// The pump on a real X connection: input that reached the client before Run
// (already read into Xlib's queue, so the connection is quiet) still ends a
// blocked Run at once; so does new input while it waits.
#include "../PumpFixture.h"
#include "platform/winx11/X11Backend.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pumptest {
namespace {

// Ends a Run that would otherwise block for good, so a fault fails the test
// instead of hanging it. Never fires when the pump is right.
class Watchdog {
public:
    Watchdog()
        : thread([this] {
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, std::chrono::seconds(10), [this] { return finished; })) {
                fired = true;
                mainThreadWaker().wake();
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }
    std::atomic<bool> fired { false };

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

class PumpX11Test : public PumpTest {
public:
    void SetUp() override
    {
        PumpTest::SetUp();
        user = XOpenDisplay(nullptr);
        ASSERT_NE(user, nullptr) << "these tests need an X server in $DISPLAY";
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(user, &event, &error, &major, &minor));
        // The pointer starts away from the window.
        XTestFakeMotionEvent(user, DefaultScreen(user), 900, 900, CurrentTime);
        XSync(user, False);
        backend = win::X11Backend::open(nullptr);
        ASSERT_NE(backend, nullptr);
    }
    void TearDown() override
    {
        application.reset();
        PumpTest::TearDown();
        backend.reset();
        if (user != nullptr)
            XCloseDisplay(user);
    }
    // Serves the connection until the main window is on the screen.
    void mapped()
    {
        for (int round = 0; round < 200 && !win::IsWindowVisible(main); ++round)
            settle();
        XSync(backend->display(), False);
        backend->processEvents();
        settle();
    }
    bool saw(win::UINT message)
    {
        for (win::UINT m : messagesOf(main))
            if (m == message)
                return true;
        return false;
    }

    Display* user = nullptr;
    std::unique_ptr<win::X11Backend> backend;
};

TEST_F(PumpX11Test, InputAlreadyReadFromTheConnectionEndsABlockedRun)
{
    start();
    mapped();
    win::RECT place;
    win::GetWindowRect(main, &place);
    XTestFakeMotionEvent(user, DefaultScreen(user), place.left + 30, place.top + 30, CurrentTime);
    XSync(user, False);
    // The backend's round trip reads the motion into Xlib's queue: the socket
    // has nothing more to say, and only a pump that looks at the queue first
    // sees it.
    XSync(backend->display(), False);
    ASSERT_GT(XEventsQueued(backend->display(), QueuedAlready), 0);
    Watchdog watchdog;
    application->Run(0);
    EXPECT_FALSE(watchdog.fired) << "Run slept on a quiet socket while input waited in Xlib's queue";
    EXPECT_TRUE(saw(win::WM_MOUSEMOVE));
    EXPECT_TRUE(settings.draw->getBool());
}

TEST_F(PumpX11Test, InputArrivingWhileBlockedEndsRun)
{
    start();
    mapped();
    win::RECT place;
    win::GetWindowRect(main, &place);
    Display* mover = user;
    int x = place.left + 40;
    int y = place.top + 40;
    Watchdog watchdog;
    // The motion is made from another thread, possibly after Run blocked.
    std::thread input([mover, x, y] {
        XTestFakeMotionEvent(mover, DefaultScreen(mover), x, y, CurrentTime);
        XSync(mover, False);
    });
    while (!saw(win::WM_MOUSEMOVE) && !watchdog.fired) {
        idle();
        application->Run(0);
    }
    input.join();
    EXPECT_FALSE(watchdog.fired);
    EXPECT_TRUE(saw(win::WM_MOUSEMOVE));
}

} // namespace
} // namespace pumptest
