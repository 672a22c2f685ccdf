// The 3D mouse through the window, against a stand-in daemon: motions with x
// negated, exactly one all-zero motion when the cap comes to rest after
// moving (and when the daemon goes away meanwhile), buttons, and silence
// when there is no library.
#include "RenderWndFixture.h"

#include "platform/spacemouse/FakeSpaceDaemon.h"

#include <gtest/gtest.h>

namespace {

class RenderWndSpaceMouseTest : public RenderWndTest {
protected:
    void SetUp() override
    {
        RenderWndTest::SetUp();
        renderWndHooks().openSpaceMouse = nullptr; // the real library, to the stand-in daemon
    }
    void TearDown() override
    {
        if (timer_ != 0)
            win::KillTimer(nullptr, timer_);
        RenderWndTest::TearDown();
    }
    // Runs the queue until the listener holds `count` calls; a thread timer
    // bounds each wait, and the rounds bound the whole.
    std::vector<std::string> waitFor(size_t count, int rounds = 100)
    {
        if (timer_ == 0)
            timer_ = win::SetTimer(nullptr, 0, 50, nullptr);
        for (int round = 0; round < rounds && listener.calls.size() < count; ++round) {
            win::WaitMessage();
            pump();
        }
        return listener.take();
    }

    FakeSpaceDaemon daemon;

private:
    uintptr_t timer_ = 0;
};

TEST_F(RenderWndSpaceMouseTest, RestAfterMovingStopsTheViewOnce)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(window->hasSpaceMouse());
    daemon.connected();
    daemon.motion(7, 0, 0, 0, 0, 0);
    daemon.motion(0, 0, 0, 0, 0, 0);
    daemon.motion(0, 0, 0, 0, 0, 0);
    daemon.button(2, true);
    daemon.button(2, false);
    daemon.motion(-3, 4, 5, -6, 7, 8);
    daemon.motion(0, 0, 0, 0, 0, 0);
    std::vector<std::string> calls = waitFor(6);
    EXPECT_EQ(calls,
        (std::vector<std::string> { "space -7 0 0 0 0 0", "space 0 0 0 0 0 0", "spacedown 2", "spaceup 2",
            "space 3 4 5 -6 7 8", "space 0 0 0 0 0 0" }));
}

TEST_F(RenderWndSpaceMouseTest, RestWithoutMovingSendsNothing)
{
    ASSERT_TRUE(create());
    daemon.connected();
    daemon.motion(0, 0, 0, 0, 0, 0);
    daemon.button(1, true);
    EXPECT_EQ(waitFor(1), (std::vector<std::string> { "spacedown 1" }));
}

TEST_F(RenderWndSpaceMouseTest, DaemonGoingAwayWhileMovingStopsTheView)
{
    ASSERT_TRUE(create());
    daemon.connected();
    daemon.motion(0, 0, 0, 0, 0, 12);
    daemon.hangUp();
    EXPECT_EQ(waitFor(2), (std::vector<std::string> { "space 0 0 0 0 0 12", "space 0 0 0 0 0 0" }));
    EXPECT_TRUE(waitFor(1, 4).empty()) << "nothing more from a closed connection";
}

TEST_F(RenderWndTest, NoSpaceMouseLibraryIsQuiet)
{
    ASSERT_TRUE(create());
    EXPECT_FALSE(window->hasSpaceMouse());
    EXPECT_EQ(errorLogText(), "");
}

TEST_F(RenderWndSpaceMouseTest, SettingOffOpensNoDevice)
{
    findValue(u"enableSpaceMouse")->setBool(false);
    ASSERT_TRUE(create());
    EXPECT_FALSE(window->hasSpaceMouse());
}

} // namespace
