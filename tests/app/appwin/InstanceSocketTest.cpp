// The instance socket between real processes: a second start finds, raises
// and hands over to the first; peers of another user, peers that send bad
// bytes or nothing at all are refused without holding the server up.
#include "platform/instance/InstanceSocket.h"
#include "platform/instance/PrivateFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::InstanceCommand;
using platform::InstanceServer;

// Each test works in a scratch folder of its own, so no test meets another's socket. The commands
// are collected in the order in which the server reports them.
class InstanceSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array. The
        // assignment to scratch copies the name before the array goes out of scope.
        char pattern[] = "/tmp/instance.XXXXXX";
        scratch = mkdtemp(pattern);
        // Only named here, not created: listen() has to make the folder and its parents, and the
        // first test looks at the mode it gives.
        folder = (scratch / "Quorvex" / "Product").string();
    }
    void TearDown() override { fs::remove_all(scratch); }

    std::unique_ptr<InstanceServer> listen()
    {
        // received has no lock, so the tests rely on the callback running in the thread that
        // services the server.
        return InstanceServer::listen(folder, [this](InstanceCommand command) { received.push_back(command); });
    }
    // Serves until `count` commands arrived or the child ended.
    void serveUntil(InstanceServer& server, size_t count, pid_t child)
    {
        int status = 0;
        while (received.size() < count) {
            // Serving in short slices lets the loop look at the child in between, so a child that
            // ends without sending does not leave it waiting for ever.
            server.serviceFor(100);
            // With WNOHANG waitpid returns 0 at once while the child runs. When it returns the pid
            // the child has been reaped and cannot be waited for again, so the status is kept for
            // finish().
            if (waitpid(child, &status, WNOHANG) == child) {
                // One more pass takes in what the child sent just before it ended.
                server.service();
                childStatus = status;
                return;
            }
        }
    }
    // Returns the raw wait status, to be read with WIFEXITED and WEXITSTATUS. A second waitpid on
    // a reaped child would fail and leave status at 0, which reads as a good exit.
    int finish(pid_t child)
    {
        if (childStatus)
            return *childStatus;
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }
    // Connects as a raw peer (for bytes no client would send).
    int rawPeer()
    {
        // Zeroed, so that the path copied in below ends with a zero byte. The path must be shorter
        // than sun_path.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::string path = folder + "/" + platform::kInstanceSocketName;
        std::copy(path.begin(), path.end(), address.sun_path);
        int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
        // On a local stream socket connect returns once the connection is queued, before the
        // server accepts it. A test can therefore connect first and service afterwards in one
        // thread.
        EXPECT_EQ(connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return descriptor;
    }

    fs::path scratch;
    std::string folder;
    std::vector<InstanceCommand> received;
    // Set only when serveUntil() has reaped the child; empty tells finish() to wait for it.
    std::optional<int> childStatus;
};

TEST_F(InstanceSocket, SecondProcessFindsRaisesAndHandsOver)
{
    auto server = listen();
    ASSERT_NE(server, nullptr);
    struct stat info { };
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    pid_t child = fork();
    if (child == 0) {
        // The && chain stops at the first failure, so exit code 0 means that all three commands
        // succeeded.
        bool ok = platform::sendInstanceCommand(folder, InstanceCommand::find)
            && platform::sendInstanceCommand(folder, InstanceCommand::raise)
            && platform::sendInstanceCommand(folder, InstanceCommand::handOver);
        // _exit skips destructors and exit handlers. If the child returned instead, it would go on
        // with the parent's test and remove the scratch folder in TearDown.
        _exit(ok ? 0 : 1);
    }
    serveUntil(*server, 3, child);
    int status = finish(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(received,
        (std::vector<InstanceCommand> { InstanceCommand::find, InstanceCommand::raise, InstanceCommand::handOver }));
    EXPECT_EQ(server->refusedCount(), 0u);
}

TEST_F(InstanceSocket, PeerOfAnotherUserIsRefused)
{
    ASSERT_EQ(geteuid(), 0u) << "changing user needs root, as on the test machines";
    auto server = listen();
    ASSERT_NE(server, nullptr);
    // Open the way so the stranger's connection reaches the uid check.
    chmod(folder.c_str(), 0755);
    // Goes from the Quorvex folder up to scratch and stops before /tmp. scratch needs it too,
    // because mkdtemp creates it with mode 0700.
    for (fs::path up = fs::path(folder).parent_path(); up != scratch.parent_path(); up = up.parent_path())
        chmod(up.c_str(), 0755);
    chmod((folder + "/" + platform::kInstanceSocketName).c_str(), 0777);
    pid_t child = fork();
    if (child == 0) {
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(platform::sendInstanceCommand(folder, InstanceCommand::raise, 5000) ? 1 : 0);
    }
    // No command should arrive, so this normally runs until the child has ended.
    serveUntil(*server, 1, child);
    int status = finish(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not change user; 1: the stranger was served";
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(server->refusedCount(), 1u);
}

TEST_F(InstanceSocket, SilentAndMalformedPeersDoNotHoldTheServer)
{
    auto server = listen();
    ASSERT_NE(server, nullptr);
    std::vector<int> silent;
    // Two more than the server keeps waiting, so it has to drop at least two of them to stay
    // within its limit.
    for (size_t i = 0; i < platform::kMaxPendingConnections + 2; ++i)
        silent.push_back(rawPeer());
    server->service(); // never blocks on the silent ones
    std::vector<uint8_t> good = platform::encodeInstanceMessage(InstanceCommand::raise);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    int tooLong = rawPeer();
    send(tooLong, longer.data(), longer.size(), 0);
    // A message in two pieces is still one message.
    int split = rawPeer();
    // 3 bytes of 8: the server has to keep them with this connection and wait, neither refusing
    // the message nor losing the piece before the next service().
    send(split, good.data(), 3, 0);
    server->service();
    send(split, good.data() + 3, good.size() - 3, 0);
    server->service();
    char answer = 0;
    EXPECT_EQ(recv(split, &answer, 1, 0), 1);
    EXPECT_EQ(answer, platform::kInstanceAccepted);
    EXPECT_EQ(received, std::vector<InstanceCommand> { InstanceCommand::raise });
    // 0 is the end of the stream: the server has closed the connection without writing to it.
    EXPECT_EQ(recv(tooLong, &answer, 1, 0), 0) << "a refused peer gets no answer";
    // Two silent peers over the limit and the long message make 3. It is a lower bound, since the
    // two later connections need places as well.
    EXPECT_GE(server->refusedCount(), 3u) << "the oldest silent peers and the long message";
    for (int descriptor : silent)
        close(descriptor);
    close(tooLong);
    close(split);
}

TEST_F(InstanceSocket, OneListenerAtATimeAndStaleSocketsAreReplaced)
{
    auto first = listen();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(listen(), nullptr) << "a live instance keeps its socket";
    std::string path = first->socketPath();
    // A crashed instance leaves the file behind; the next start replaces it.
    int leftover = dup(first->listenDescriptor());
    first.reset();
    EXPECT_FALSE(fs::exists(path));
    close(leftover);
    {
        int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), address.sun_path);
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // bind created the socket file and close does not remove it, which leaves a file with
        // nobody listening behind it.
        close(stale);
    }
    auto second = listen();
    ASSERT_NE(second, nullptr);
    // The client needs its own thread, because it waits for an answer that this thread gives by
    // servicing the server.
    std::thread client([&] { EXPECT_TRUE(platform::sendInstanceCommand(folder, InstanceCommand::find)); });
    while (received.empty())
        second->serviceFor(100);
    client.join();
    EXPECT_FALSE(platform::sendInstanceCommand((scratch / "nobody").string(), InstanceCommand::find, 100));
}

TEST_F(InstanceSocket, FolderOthersCanEnterIsRefused)
{
    fs::create_directories(folder);
    // Set after creation, since the umask would take bits away from the mode create_directories
    // uses.
    chmod(folder.c_str(), 0777);
    EXPECT_EQ(listen(), nullptr);
    EXPECT_FALSE(platform::preparePrivateFolder("relative/folder"));
    EXPECT_FALSE(platform::preparePrivateFolder(""));
}

struct ParseCase {
    std::vector<uint8_t> bytes;
    std::optional<InstanceCommand> command;
};

TEST(InstanceMessage, OnlyExactMessagesParse)
{
    // The cases differ from the valid message in one place each: the letters, the fifth byte (1
    // passes, 2 does not), the command byte (0 and 4 lie just outside the range), the zero at the
    // end, or the length, with 7 and 9 bytes on either side of 8.
    const ParseCase cases[] = {
        { { 'O', 'V', '3', 'I', 1, 1, 0, 0 }, InstanceCommand::find },
        { { 'O', 'V', '3', 'I', 1, 3, 0, 0 }, InstanceCommand::handOver },
        { { 'O', 'V', '3', 'I', 1, 4, 0, 0 }, std::nullopt },
        { { 'O', 'V', '3', 'I', 1, 0, 0, 0 }, std::nullopt },
        { { 'O', 'V', '3', 'I', 2, 1, 0, 0 }, std::nullopt },
        { { 'O', 'V', '3', 'I', 1, 1, 0, 1 }, std::nullopt },
        { { 'o', 'V', '3', 'I', 1, 1, 0, 0 }, std::nullopt },
        { { 'O', 'V', '3', 'I', 1, 1, 0 }, std::nullopt },
        { { 'O', 'V', '3', 'I', 1, 1, 0, 0, 0 }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(platform::parseInstanceMessage(c.bytes.data(), c.bytes.size()), c.command) << c.bytes.size();
    // A length of 8 alone would pass the size check, so the null pointer has to be caught before a
    // byte is read.
    EXPECT_EQ(platform::parseInstanceMessage(nullptr, 8), std::nullopt);
}

TEST(InstanceFolder, RuntimeFolderFirstThenTheConfigFolder)
{
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, which may invalidate the pointers from getenv. After this
    // the pointers serve only to tell an unset variable from an empty one.
    std::string runtime = savedRuntime ? savedRuntime : "";
    std::string config = savedConfig ? savedConfig : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(platform::instanceFolder("P"), "/run/user/1000/Quorvex/P");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
    EXPECT_EQ(platform::instanceFolder("P"), "/home/u/.cfg/Quorvex/P");
    setenv("XDG_RUNTIME_DIR", "relative", 1); // not absolute: ignored
    EXPECT_EQ(platform::instanceFolder("P"), "/home/u/.cfg/Quorvex/P");
    // A variable that was unset is removed again instead of being set to an empty text, so later
    // tests find the environment as it was.
    savedRuntime ? setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    savedConfig ? setenv("XDG_CONFIG_HOME", config.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
}

} // namespace
