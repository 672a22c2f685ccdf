// The program as a user drives it, on the X display of the test run: keys
// typed through XTest move the view the way their arrows point.
#include "ProgramHarness.h"
#include "XUser.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace programrun;

// An ordered end takes well under this even under the sanitizers; a loop that
// never sees the request never ends.
constexpr int kEndMilliseconds = 10000;

struct ExitView {
    double longitude = NAN, latitude = NAN, level = NAN, heading = NAN, tilt = NAN;
};

// The view the program logged on its way out.
bool viewAtExit(const std::string& log, ExitView& view)
{
    const size_t at = log.find("the view at exit: ");
    return at != std::string::npos
        && std::sscanf(log.c_str() + at, "the view at exit: longitude %lf latitude %lf level %lf heading %lf tilt %lf",
               &view.longitude, &view.latitude, &view.level, &view.heading, &view.tilt)
        == 5;
}

TEST_F(ProgramRun, HoldingUpMovesTheViewNorth)
{
    User user;
    ASSERT_TRUE(user.connected()) << "these tests need an X server with XTest in $DISPLAY";
    Program program(top, {});
    ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
    user.movePointer(640, 400); // over the view: the keyboard follows the pointer without a window manager
    // Twelve frames of a held key: a frame turns by a tenth of a second of
    // the pan rate at most (under 7 degrees from the start view's height),
    // so the view stays short of the pole.
    const size_t before = program.frames();
    user.key(XK_Up, true);
    const bool moved = program.waitForFrames(before + 12);
    user.key(XK_Up, false);
    ASSERT_TRUE(moved) << program.errors();
    program.signal(SIGTERM);
    expectOrderedEnd(program, kEndMilliseconds);
    ExitView view;
    ASSERT_TRUE(viewAtExit(program.log(), view)) << program.log();
    EXPECT_GT(view.latitude, 0.01) << program.log();
    EXPECT_LT(view.latitude, 89.0);
    EXPECT_LT(std::fabs(std::remainder(view.heading, 360.0)), 1.0) << "the heading spun instead";
}

// Box 40044 waits for an answer when the data server is down; SIGTERM ends
// the box's own loop and the failed start-up runs its end: the start-up lock
// is released and the disk cache it opened checks out.
TEST_F(ProgramRun, SigtermWhileAStartUpBoxIsOpenEndsInOrder)
{
    User user;
    ASSERT_TRUE(user.connected()) << "these tests need an X server with XTest in $DISPLAY";
    const uint16_t port = e2etest::freeLoopbackPort(); // nothing listens there
    writeUserLocal("[qffdbBackdoor] 0\n[server] { [host] \"127.0.0.1\" [port] " + std::to_string(port) + " }\n");
    Program program(top, {}, {}, { "OV3D_SCRIPTED_BOXES" });
    ASSERT_NE(user.waitForWindow("Ostravelian 3D Pelorn"), 0u) << program.errors();
    ASSERT_TRUE(program.running());
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(kEndMilliseconds), 1) << "the box kept the program asleep\n" << program.errors();
    EXPECT_EQ(program.frames(), 0u);
    expectCacheChecksOut();
}

// Another client destroys the main window (X lets any client do that): the
// program ends the way closing the window ends it.
TEST_F(ProgramRun, AMainWindowDestroyedByAnotherClientEndsTheProgramInOrder)
{
    User user;
    ASSERT_TRUE(user.connected()) << "these tests need an X server with XTest in $DISPLAY";
    // The destroy may land in the middle of a frame, where the software
    // driver's reaction to its failed drawable query is its own
    // (lost-server.supp); the program's ordered end is what is tested here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":suppressions=" + OV3D_SOURCE_DIR
        + "/tests/app/run/lost-server.supp";
    Program program(top, {}, { { "ASAN_OPTIONS", asanOptions } });
    ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
    const Window main = user.waitForWindow("Quorvex PL");
    ASSERT_NE(main, 0u) << program.errors();
    XDestroyWindow(user.display(), main);
    XSync(user.display(), False);
    expectOrderedEnd(program, kEndMilliseconds);
}

// A view file named at the first start (no settings of the user's yet) is
// flown to: the flight that ends is the file's, and the view stays over it,
// not where the program starts (the far side of the globe).
TEST_F(ProgramRun, AViewFileGivenAtTheFirstStartIsFlownTo)
{
    ASSERT_FALSE(fs::exists(userFolder()));
    const fs::path sahara = top / "sahara.mwa";
    std::ofstream(sahara) << "[autopilot] { \t13\t23\t0.3\t0\t0 }\r\n";
    Program program(top, { sahara.string() });
    ASSERT_TRUE(program.waitForLog("handOffArguments: opening the view file")) << program.log();
    ASSERT_TRUE(program.waitForLog("the autopilot arrived at")) << program.log() << program.errors();
    program.signal(SIGTERM);
    expectOrderedEnd(program, kEndMilliseconds);
    const std::string log = program.log();
    ExitView view;
    ASSERT_TRUE(viewAtExit(log, view)) << log;
    EXPECT_NEAR(view.longitude, 13, 0.01) << log;
    EXPECT_NEAR(view.latitude, 23, 0.01);
    const size_t arrival = log.find("the autopilot arrived at");
    EXPECT_EQ(log.find("the autopilot arrived at", arrival + 1), std::string::npos) << "a second flight\n" << log;
}

// Presentation mode: the view in the scene-graph kit's own window, which the
// program makes on its X backend; it draws, and SIGTERM ends it in order.
TEST_F(ProgramRun, PresentationModeOpensTheKitWindowAndEndsInOrder)
{
    // The user's file stands in for the installation's: the bundled globe's lines come along.
    writeUserLocal(
        readText(fs::path(GLOBE).parent_path() / "local.ini") + "[export] { [options] { [presentationMode] 1 } }\n");
    Program program(top, {});
    ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
    ASSERT_TRUE(program.running()) << program.errors();
    program.signal(SIGTERM);
    expectOrderedEnd(program, kEndMilliseconds);
}

// The main thread's sleeps so far: each wake-up from a wait ends one.
long mainThreadWakeUps(pid_t pid)
{
    const std::string status = readText("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("voluntary_ctxt_switches:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen("voluntary_ctxt_switches:"));
}

// An idle viewer sleeps until input, a timer with work or a delivery: over a
// stretch with nothing to draw it wakes a few times, not 18 times a second.
TEST_F(ProgramRun, AnIdleProgramSleeps)
{
    Program program(top, {});
    expectGlobe(program);
    // Idle: a whole stretch passes without a frame (the imagery has arrived).
    constexpr int kStretchMilliseconds = 3000;
    bool idle = false;
    for (int attempt = 0; attempt < 20 && !idle; ++attempt) {
        const size_t frames = program.frames();
        ASSERT_EQ(program.wait(kStretchMilliseconds), -1) << program.errors();
        idle = program.frames() == frames;
    }
    ASSERT_TRUE(idle) << "the program kept drawing";
    const long before = mainThreadWakeUps(program.pid());
    ASSERT_EQ(program.wait(kStretchMilliseconds), -1) << program.errors();
    const long after = mainThreadWakeUps(program.pid());
    ASSERT_GE(before, 0);
    // A 55 ms timer alone would wake it 54 times; the main frame's 1 s timer 3 times.
    EXPECT_LT(after - before, 20) << "the idle program woke " << after - before << " times in " << kStretchMilliseconds
                                  << " ms";
    program.signal(SIGTERM);
    expectOrderedEnd(program, kEndMilliseconds);
}

class SecondStart : public ProgramRun {
protected:
    // A second start in a folder of its own that shares the first's user
    // settings, cache and instance folder.
    fs::path secondTop()
    {
        const fs::path folder = top / "second";
        fs::create_directories(folder);
        for (const char* shared : { "config", "cache", "run" })
            if (!fs::exists(folder / shared))
                fs::create_directory_symlink(top / shared, folder / shared);
        return folder;
    }
};

// A FIFO handed to the running program is refused without opening it for
// reading (which would wait for a writer for ever), and SIGTERM still ends it.
TEST_F(SecondStart, AHandedOverFifoIsRefusedAndTheFirstStillEndsInOrder)
{
    Program first(top, {});
    ASSERT_TRUE(first.waitForFrames(3)) << first.errors();
    const fs::path fifo = top / "pipe.mwa";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Program second(secondTop(), { fifo.string() });
    EXPECT_EQ(second.wait(kEndMilliseconds), 0) << second.errors();
    EXPECT_TRUE(waitUntil(top, [&] { return first.errors().find("is not a regular file") != std::string::npos; }))
        << first.errors();
    first.signal(SIGTERM);
    expectOrderedEnd(first, kEndMilliseconds);
}

// A running program too busy to answer (stopped here) is waited for: the
// second start never opens a viewer of its own, and hands its file over once
// the first answers.
TEST_F(SecondStart, ABusyFirstInstanceIsWaitedForNotDoubled)
{
    Program first(top, {});
    ASSERT_TRUE(first.waitForFrames(3)) << first.errors();
    const fs::path view = top / "there.mwa";
    std::ofstream(view) << "[autopilot] { \t12.5\t48.25\t0.02\t0\t0 }\r\n";
    first.signal(SIGSTOP);
    Program second(secondTop(), { view.string() });
    EXPECT_TRUE(second.waitForLog("the running instance is busy: waiting for it to answer")) << second.log();
    EXPECT_TRUE(second.running());
    EXPECT_EQ(second.frames(), 0u);
    first.signal(SIGCONT);
    EXPECT_EQ(second.wait(kStartMilliseconds), 0) << second.errors();
    EXPECT_EQ(second.frames(), 0u); // it made no window
    EXPECT_TRUE(first.waitForLog("handOffArguments: opening the view file \"" + view.string() + "\"")) << first.log();
    first.signal(SIGTERM);
    expectOrderedEnd(first, kEndMilliseconds);
}

} // namespace
