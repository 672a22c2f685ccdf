// The 3D mouse against a stand-in daemon: what the window's event reader
// gets for motions, rests, buttons and a daemon that goes away, and that a
// missing library or daemon is simply no device.
#include "platform/spacemouse/SpaceMouse.h"
#include "platform/spacemouse/FakeSpaceDaemon.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <memory>
#include <vector>

namespace {

using spacemouse::Event;

// Every event the device has once its socket is readable (bounded wait).
std::vector<Event> drain(spacemouse::Device& device, size_t expected)
{
    std::vector<Event> events;
    // Each round waits at most 100 ms, so 100 rounds give up after about ten seconds instead of
    // hanging when fewer events come than expected.
    for (int rounds = 0; rounds < 100 && events.size() < expected; ++rounds) {
        if (device.fd() < 0)
            break;
        pollfd p { device.fd(), POLLIN, 0 };
        if (poll(&p, 1, 100) <= 0)
            continue;
        Event event;
        // One wake-up may bring several events, so the device is emptied before the next poll; the
        // result can therefore hold more than expected.
        while (device.next(&event))
            events.push_back(event);
    }
    return events;
}

class SpaceMouseTest : public ::testing::Test {
protected:
    void open()
    {
        ASSERT_EQ(spacemouse::openDevice(&device), 0);
        ASSERT_NE(device, nullptr);
        // Joins the thread that answers the handshake, so the daemon's client socket is set before
        // a test sends through it.
        daemon.connected();
    }
    // Declared before device, so it has set SPNAV_SOCKET before the open and is destroyed after
    // the device has gone.
    FakeSpaceDaemon daemon;
    std::unique_ptr<spacemouse::Device> device;
};

TEST_F(SpaceMouseTest, MotionsRestsAndButtonsArriveAsTheWindowExpectsThem)
{
    open();
    daemon.motion(0, 0, 350, 0, 0, 0);
    daemon.motion(-4, 2, 0, 1, -7, 9);
    daemon.motion(0, 0, 0, 0, 0, 0);
    daemon.button(3, true);
    daemon.button(3, false);
    std::vector<Event> events = drain(*device, 5);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].type, spacemouse::kEventMotion);
    EXPECT_EQ(events[0].axes[2], 350);
    EXPECT_EQ(events[1].type, spacemouse::kEventMotion);
    const int expected[6] = { -4, 2, 0, 1, -7, 9 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(events[1].axes[i], expected[i]) << "axis " << i;
    EXPECT_EQ(events[2].type, spacemouse::kEventZero) << "all six axes at 0 is the cap at rest";
    EXPECT_EQ(events[3].type, spacemouse::kEventButton);
    EXPECT_EQ(events[3].pressed, 3);
    // -1 marks the side that does not apply: the press of button 3 reads 3 and -1, its release -1
    // and 3.
    EXPECT_EQ(events[3].released, -1);
    EXPECT_EQ(events[4].type, spacemouse::kEventButton);
    EXPECT_EQ(events[4].pressed, -1);
    EXPECT_EQ(events[4].released, 3);
}

TEST_F(SpaceMouseTest, DaemonHangingUpGivesOneRestThenNothing)
{
    open();
    daemon.motion(10, 0, 0, 0, 0, 0);
    daemon.hangUp();
    // Asks for three events where two should come: the loop then runs on until fd() is -1, and a
    // second rest event would be caught by the size check.
    std::vector<Event> events = drain(*device, 3);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, spacemouse::kEventMotion);
    EXPECT_EQ(events[1].type, spacemouse::kEventZero);
    EXPECT_EQ(device->fd(), -1);
    Event event;
    EXPECT_FALSE(device->next(&event));
    // The connection is free again: a new daemon can be opened.
    device.reset();
}

TEST_F(SpaceMouseTest, OnlyOneConnectionAtATime)
{
    open();
    std::unique_ptr<spacemouse::Device> second;
    EXPECT_EQ(spacemouse::openDevice(&second), spacemouse::kNoDevice);
    EXPECT_EQ(second, nullptr);
}

TEST(SpaceMouseAbsent, MissingLibraryOrDaemonIsNoDevice)
{
    std::unique_ptr<spacemouse::Device> device;
    EXPECT_EQ(spacemouse::openDevice(&device, "libspnav-not-installed.so.0"), spacemouse::kNoLibrary);
    EXPECT_EQ(device, nullptr);
    // No fixture here, so the test points the variable at a missing socket itself and must unset
    // it afterwards.
    setenv("SPNAV_SOCKET", "/nonexistent/spnav.sock", 1);
    EXPECT_EQ(spacemouse::openDevice(&device), spacemouse::kNoDevice);
    EXPECT_EQ(device, nullptr);
    unsetenv("SPNAV_SOCKET");
}

} // namespace
