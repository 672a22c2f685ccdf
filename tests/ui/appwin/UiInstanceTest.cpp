// A second process reaches the running application object through its
// instance socket, polled by the same wait as the window's messages.
#include "PumpFixture.h"

#include "common/registry/Value.h"
#include "platform/instance/InstanceSocket.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pumptest {
namespace {

// The child sends find, raise and handOver in that order while the parent runs the pump, so one
// hand-over is both the last effect expected and the sign that the loops can stop.
TEST_F(PumpTest, SecondProcessWakesRaisesAndHandsOverToABlockedRun)
{
    std::string folder = (top / "runtime" / "Quorvex" / "Product").string();
    int handOvers = 0;
    UiApplicationHooks hooks;
    hooks.instanceFolder = folder;
    hooks.handOffArguments = [&] { ++handOvers; };
    start(std::move(hooks));
    pid_t child = fork();
    if (child == 0) {
        // Each command is sent only if the one before it succeeded, so exit status 0 means all
        // three did.
        bool ok = platform::sendInstanceCommand(folder, platform::InstanceCommand::find)
            && platform::sendInstanceCommand(folder, platform::InstanceCommand::raise)
            && platform::sendInstanceCommand(folder, platform::InstanceCommand::handOver);
        // _exit skips the static destructors and stream flushing of the forked copy, which belong
        // to the parent test run.
        _exit(ok ? 0 : 1);
    }
    // The child's end also wakes the wait, so a failing child cannot hang the test.
    int childEnd = int(syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(childEnd, 0);
    bool ended = false;
    win::addQueueDescriptor(childEnd, [&] {
        ended = true;
        // With a frame wanted, Run returns on an empty queue instead of blocking again.
        settings.draw->setBool(true);
    });
    while (handOvers == 0 && !ended)
        application->Run(0);
    // If the child's end was seen first, its hand-over may still be waiting. Run(1) gives 0 for
    // each message handled and -1 once none is left, which ends the loop.
    while (handOvers == 0 && application->Run(1) == 0) { }
    // Unregistered before it is closed, so the wait never polls a dead descriptor.
    win::removeQueueDescriptor(childEnd);
    close(childEnd);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(windowLog.raised, 1);
    EXPECT_EQ(handOvers, 1);
    EXPECT_EQ(win::GetForegroundWindow(), main);
}

TEST_F(PumpTest, SocketLivesWithTheMainWindow)
{
    std::string folder = (top / "runtime" / "Quorvex" / "Product").string();
    UiApplicationHooks hooks;
    hooks.instanceFolder = folder;
    start(std::move(hooks));
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + platform::kInstanceSocketName));
    // Destroying the application takes the socket file with it, after which a sender finds nobody
    // to answer and reports failure.
    application.reset();
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + platform::kInstanceSocketName));
    EXPECT_FALSE(platform::sendInstanceCommand(folder, platform::InstanceCommand::find, 100));
}

} // namespace
} // namespace pumptest
