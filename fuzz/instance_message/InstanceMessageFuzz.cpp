// Bytes a peer sends to the instance socket: the parser alone, then a real
// listening server that must take exactly what the parser takes and answer
// nothing else, whatever the peer sends.
#include "platform/instance/InstanceSocket.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A peer sends at most this much; the server refuses anything past a message anyway.
constexpr size_t kMaxPeerBytes = 64;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Server {
    std::string folder;
    std::unique_ptr<platform::InstanceServer> server;
    int handled = 0;

    Server()
    {
        char pattern[] = "/tmp/instance_fuzz.XXXXXX";
        folder = std::string(mkdtemp(pattern)) + "/socket";
        server = platform::InstanceServer::listen(folder, [this](platform::InstanceCommand) { ++handled; });
        check(server != nullptr);
    }
    ~Server()
    {
        server.reset();
        std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
    }
};

Server& server()
{
    static Server instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool parsed = platform::parseInstanceMessage(data, size).has_value();
    if (size > kMaxPeerBytes)
        return 0;
    Server& s = server();
    int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(peer >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = s.server->socketPath();
    check(path.size() < sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    check(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    if (size > 0)
        check(send(peer, data, size, MSG_NOSIGNAL) == ssize_t(size));
    shutdown(peer, SHUT_WR);
    int before = s.handled;
    // The server answers a whole message at once and refuses the rest at
    // end of input; either way the peer sees its socket closed.
    char answer[2];
    ssize_t got = 0;
    for (int round = 0; round < 100; ++round) {
        s.server->serviceFor(10);
        got = recv(peer, answer, sizeof answer, MSG_DONTWAIT);
        if (got >= 0)
            break;
    }
    close(peer);
    // The server decides on the first 8 bytes plus whether more follow.
    bool whole = size == platform::kInstanceMessageSize && parsed;
    check(s.handled - before == (whole ? 1 : 0));
    check(whole ? (got == 1 && answer[0] == platform::kInstanceAccepted) : got == 0);
    return 0;
}
