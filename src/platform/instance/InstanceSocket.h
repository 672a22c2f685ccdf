// The instance socket: the running program listens on a Unix-domain socket
// in its private instance folder; a second start connects, sends one
// command and waits for the answer. Only a peer of the same user is served
// (SO_PEERCRED), and the client trusts only a server of its own user.
//
// A command is 8 bytes; the answer is one byte:
//   offset 0  4 bytes  magic "OV3I"
//   offset 4  1 byte   version, 1
//   offset 5  1 byte   command: 1 find, 2 raise the main window, 3 arguments handed over
//   offset 6  2 bytes  zero
// answer: 'A' when the command was taken. Anything else is refused: the
// connection is closed without an answer.
//
// The server runs on the thread that polls its descriptors (the main thread
// in the program); the client calls are blocking with a bounded wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class InstanceCommand : uint8_t { find = 1, raise = 2, handOver = 3 };

constexpr size_t kInstanceMessageSize = 8; // magic 4, version 1, command 1, reserved 2
constexpr uint8_t kInstanceVersion = 1;
constexpr char kInstanceAccepted = 'A';
// The socket's file name in the instance folder.
constexpr const char* kInstanceSocketName = "instance.sock";
// Connections the server keeps open waiting for their 8 bytes; the oldest
// is dropped beyond this, so a peer that never writes cannot pile them up.
constexpr size_t kMaxPendingConnections = 8;

// The 8 bytes of a command.
std::vector<uint8_t> encodeInstanceMessage(InstanceCommand command);
// The command of exactly one well-formed message; none for anything else.
std::optional<InstanceCommand> parseInstanceMessage(const uint8_t* bytes, size_t size);

class InstanceServer {
public:
    using Handler = std::function<void(InstanceCommand)>;
    // Where the server's descriptors are polled: add (descriptor, its
    // readable callback) and remove. Empty: the owner calls service().
    struct Watch {
        std::function<void(int, std::function<void()>)> add;
        std::function<void(int)> remove;
    };

    // Listens in `folder` (made private first). Null when the folder is not
    // private, another instance listens there already, or the socket cannot
    // be made. A stale socket file left by a dead instance is replaced.
    static std::unique_ptr<InstanceServer> listen(const std::string& folder, Handler handler, Watch watch = {});
    // Stops listening and removes the socket file when it is still ours.
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Accepts waiting peers and serves every complete message; never blocks.
    void service();
    // Blocks up to timeoutMs for activity, then services (tests and tools).
    void serviceFor(int timeoutMs);
    int listenDescriptor() const { return listener_; }
    // Peers refused for their uid or their bytes.
    size_t refusedCount() const { return refused_; }
    const std::string& socketPath() const { return path_; }

private:
    InstanceServer(std::string path, int listener, Handler handler, Watch watch);
    struct Pending {
        int descriptor;
        std::vector<uint8_t> bytes;
    };
    void accept();
    void read(int descriptor);
    void close(size_t index);

    std::string path_;
    int listener_;
    uint64_t inode_ = 0;
    Handler handler_;
    Watch watch_;
    std::vector<Pending> pending_;
    size_t refused_ = 0;
};

// Sends one command to the instance listening in `folder`; true when it
// answered that it took it. Waits timeoutMs for the answer; then, while the
// instance lives (our connection stays open: a busy instance's socket holds
// it until its loop serves it), asks keepWaiting, waits another timeoutMs
// when it says so, and so on. A closed connection (the instance refused us or
// died) ends the wait at once.
bool sendInstanceCommand(const std::string& folder, InstanceCommand command, int timeoutMs = 2000,
    const std::function<bool()>& keepWaiting = {});

} // namespace platform
