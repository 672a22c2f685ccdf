// The program as a user starts it, on the X display of the test run: it
// opens on the bundled globe (frames written by the frame grabber show
// imagery at the centre of the globe's disc and background in the corners),
// ends in order on SIGTERM with a disk cache that checks out, does the same
// over nginx on loopback and says so when the server is down, ends at once on
// SIGTERM while it waits for a server that never answers, hands a second
// start's files to the first, recovers after the first was killed, and ends
// in order when its X server dies.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The settings files are read before the log channels they name can open:
// what a hostile local.ini is refused (a number out of range, templates of
// clones that would multiply into hundreds of millions of values) still
// reaches the error log, and the program opens on the globe.
TEST_F(ProgramRun, RefusalsOfAHostileLocalIniReachTheErrorLog)
{
    // The user's local.ini stands in for the installation's, which names the bundled globe.
    std::string local = readText(fs::path(GLOBE).parent_path() / "local.ini");
    ASSERT_NE(local.find("qffdbPath"), std::string::npos);
    local += "[siteTypeVersion] 99999999999\n[templates] {\n"
             "<mwTemplate> [<t0>] { <mwInt> [a] [b] [c] [d] [e] [f] [g] [h] [i] [j] }\n";
    for (int level = 1; level <= 8; ++level)
        local += "<mwTemplate> [<t" + std::to_string(level) + ">] { <t" + std::to_string(level - 1)
            + "> [a] [b] [c] [d] [e] [f] [g] [h] [i] [j] }\n";
    writeUserLocal(local + "}\n");
    Program program(top, {});
    ASSERT_TRUE(program.started());
    expectGlobe(program);
    const std::string errors = readText(top / "err.txt");
    EXPECT_NE(errors.find("refused 99999999999 for siteTypeVersion"), std::string::npos) << program.errors();
    EXPECT_NE(errors.find("every further new entry of this read"), std::string::npos) << program.errors();
    expectOrderedShutdown(program);
}

// A server on loopback that takes connections (the kernel completes them)
// and never reads or answers.
class SilentServer {
public:
    SilentServer()
    {
        socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(socket_, 16) != 0 || getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (socket_ >= 0)
            close(socket_);
    }
    uint16_t port() const { return port_; }
    // True once a client's connection waits in the queue (never taken).
    bool waitForClient(int milliseconds)
    {
        pollfd pending { socket_, POLLIN, 0 };
        return poll(&pending, 1, milliseconds) == 1;
    }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

TEST_F(ProgramRun, TheExitRequestEndsTheWaitForAServerThatNeverAnswers)
{
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    writeUserLocal(
        "[qffdbBackdoor] 0\n[server] { [host] \"127.0.0.1\" [port] " + std::to_string(server.port()) + " }\n");
    Program program(top, {});
    ASSERT_TRUE(server.waitForClient(kStartMilliseconds)) << program.errors();
    ASSERT_TRUE(program.waitForLog("Attempting to load the dbroot.v")) << program.log();
    // The answer's own time-out lies minutes away; the exit comes at once.
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30000), 1) << program.errors();
    EXPECT_EQ(program.frames(), 0u);
    EXPECT_EQ(program.errors().find("message box: "), std::string::npos) << program.errors();
    EXPECT_NE(program.log().find("exit requested while the database root loaded"), std::string::npos) << program.log();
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
