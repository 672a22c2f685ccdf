// A second start asks the running instance and waits while it lives: a
// server that serves only after several waits still answers the one command,
// and a server that goes away mid-wait ends the wait with no answer.
#include "platform/instance/InstanceSocket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using platform::InstanceCommand;
using platform::InstanceServer;

class BusyInstance : public ::testing::Test {
protected:
    BusyInstance()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/busy_instance.XXXXXX";
        top = mkdtemp(pattern.data());
        folder = (top / "instance").string();
    }
    ~BusyInstance() override { std::filesystem::remove_all(top); }

    std::filesystem::path top;
    std::string folder;
};

TEST_F(BusyInstance, ABusyServerIsWaitedForUntilItServes)
{
    int served = 0;
    auto server = InstanceServer::listen(folder, [&](InstanceCommand command) {
        EXPECT_EQ(command, InstanceCommand::find);
        ++served;
    });
    ASSERT_NE(server, nullptr);
    // The server's loop is this thread: it serves only when asked to keep waiting the third time.
    int waits = 0;
    EXPECT_TRUE(platform::sendInstanceCommand(folder, InstanceCommand::find, 1, [&] {
        if (++waits == 3)
            server->service();
        return true;
    }));
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(served, 1);
}

TEST_F(BusyInstance, AServerThatGoesAwayEndsTheWait)
{
    auto server = InstanceServer::listen(folder, [](InstanceCommand) { ADD_FAILURE() << "served"; });
    ASSERT_NE(server, nullptr);
    int waits = 0;
    EXPECT_FALSE(platform::sendInstanceCommand(folder, InstanceCommand::find, 1, [&] {
        ++waits;
        server.reset(); // the instance dies with our connection in its queue
        return true;
    }));
    EXPECT_EQ(waits, 1);
}

TEST_F(BusyInstance, WithoutKeepWaitingTheAnswerIsWaitedForOnce)
{
    auto server = InstanceServer::listen(folder, [](InstanceCommand) {});
    ASSERT_NE(server, nullptr);
    EXPECT_FALSE(platform::sendInstanceCommand(folder, InstanceCommand::find, 1));
}

} // namespace
