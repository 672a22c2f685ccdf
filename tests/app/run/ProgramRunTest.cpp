// The program as a user starts it, on the X display of the test run: it
// opens on the bundled globe (frames written by the frame grabber show
// imagery at the centre of the globe's disc and background in the corners),
// ends in order on SIGTERM with a disk cache that checks out, does the same
// over nginx on loopback and says so when the server is down, hands a second
// start's files to the first, recovers after the first was killed, and ends
// in order when its X server dies.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>

namespace {

using namespace programrun;

TEST_F(ProgramRun, OpensOnTheBundledGlobeAndEndsInOrderOnSigterm)
{
    Program program(top, {});
    ASSERT_TRUE(program.started());
    expectGlobe(program);
    expectOrderedShutdown(program);
}

TEST_F(ProgramRun, EndsInOrderWhenItsXServerDies)
{
    OwnXServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    // The kill lands in the middle of a frame; the driver's reaction to its
    // failed drawable query is its own (lost-server.supp), the program's
    // ordered end is what is tested here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":suppressions=" + OV3D_SOURCE_DIR
        + "/tests/app/run/lost-server.supp";
    Program program(top, {}, { { "DISPLAY", server.display() }, { "ASAN_OPTIONS", asanOptions } });
    ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
    server.kill();
    expectOrderedEnd(program);
    EXPECT_NE(program.errors().find("the connection to the X server is lost"), std::string::npos) << program.errors();
}

TEST_F(ProgramRun, OpensOnTheGlobeServedByNginx)
{
    e2etest::NginxPeer nginx(GLOBE);
    ASSERT_TRUE(nginx.start());
    writeUserLocal(
        "[qffdbBackdoor] 0\n[server] { [host] \"127.0.0.1\" [port] " + std::to_string(nginx.port()) + " }\n");
    Program program(top, {});
    expectGlobe(program);
    expectOrderedShutdown(program);
}

TEST_F(ProgramRun, AServerThatIsDownIsToldAndStartUpFails)
{
    const uint16_t port = e2etest::freeLoopbackPort(); // nothing listens there
    writeUserLocal("[qffdbBackdoor] 0\n[server] { [host] \"127.0.0.1\" [port] " + std::to_string(port) + " }\n");
    Program program(top, {});
    EXPECT_EQ(program.wait(), 1) << program.errors();
    EXPECT_NE(program.errors().find("message box: "), std::string::npos) << program.errors();
    EXPECT_NE(program.errors().find("127.0.0.1"), std::string::npos) << program.errors(); // box 40044 names the host
    EXPECT_EQ(program.frames(), 0u);
}

TEST_F(ProgramRun, ASecondStartHandsItsFilesToTheFirstAndAKilledFirstIsRecoveredFrom)
{
    Program first(top, {});
    ASSERT_TRUE(first.waitForFrames(3)) << first.errors();

    const fs::path view = top / "there.mwa";
    std::ofstream(view) << "[autopilot] { \t12.5\t48.25\t0.02\t0\t0 }\r\n";
    const fs::path other = top / "other.mwa";
    std::ofstream(other) << "[autopilot] { \t-70\t-33\t0.02\t0\t0 }\r\n";
    const fs::path secondTop = top / "second";
    fs::create_directories(secondTop);
    for (const char* shared : { "config", "cache", "run" })
        fs::create_directory_symlink(top / shared, secondTop / shared);
    Program second(secondTop, { view.string(), other.string(), "/no/such/third.mwa" });
    EXPECT_EQ(second.wait(), 0) << second.errors();
    EXPECT_EQ(second.frames(), 0u); // it made no window
    EXPECT_TRUE(first.waitForLog("handOffArguments: opening the view file \"" + view.string() + "\"")) << first.log();
    EXPECT_EQ(first.log().find(other.string() + "\""), std::string::npos);

    first.signal(SIGKILL);
    EXPECT_EQ(first.wait(), 128 + SIGKILL);
    fs::remove_all(top / "frames");
    Program third(top, {});
    ASSERT_TRUE(third.waitForFrames(3)) << third.errors();
    expectOrderedShutdown(third);
}

} // namespace
