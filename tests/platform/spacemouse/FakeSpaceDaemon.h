// A stand-in for spacenavd on a UNIX socket of its own, found by the client
// library through $SPNAV_SOCKET. It answers the library's protocol offer with
// the original protocol (eight 32-bit words per event: type 0 motion with x,
// y, z, rx, ry, rz and the period; 1 press and 2 release with the button),
// then sends what the test tells it, and can hang up at any moment.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

class FakeSpaceDaemon {
public:
    // Word the library sends first: a magic and the protocol it would like.
    static constexpr uint32_t kProtocolOffer = 0x7FAA5500;

    FakeSpaceDaemon()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/spacedaemon.XXXXXX";
        folder_ = mkdtemp(pattern.data());
        path_ = folder_ + "/spnav.sock";
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0)
            std::abort();
        setenv("SPNAV_SOCKET", path_.c_str(), 1);
        // The library waits for the answer inside its open call: answer from a thread.
        handshake_ = std::thread([this] {
            client_ = accept(listener_, nullptr, nullptr);
            uint32_t offer = 0;
            if (client_ >= 0 && recv(client_, &offer, sizeof offer, MSG_WAITALL) == sizeof offer
                && (offer & 0xFFFFFF00u) == kProtocolOffer)
                send(client_, &kProtocolOffer, sizeof kProtocolOffer, MSG_NOSIGNAL);
        });
    }
    ~FakeSpaceDaemon()
    {
        // A client that never connected: let the accept end.
        shutdown(listener_, SHUT_RDWR);
        if (handshake_.joinable())
            handshake_.join();
        hangUp();
        close(listener_);
        unsetenv("SPNAV_SOCKET");
        std::filesystem::remove_all(folder_);
    }

    // After the library's open returned: the handshake is over.
    void connected()
    {
        if (handshake_.joinable())
            handshake_.join();
    }
    void motion(int x, int y, int z, int rx, int ry, int rz) { put({ 0, x, y, z, rx, ry, rz, 16 }); }
    void button(int number, bool pressed) { put({ pressed ? 1 : 2, number, 0, 0, 0, 0, 0, 0 }); }
    void hangUp()
    {
        connected();
        if (client_ >= 0)
            close(client_);
        client_ = -1;
    }

private:
    struct Words {
        int32_t w[8];
    };
    void put(Words words)
    {
        connected();
        if (send(client_, words.w, sizeof words.w, MSG_NOSIGNAL) != sizeof words.w)
            std::abort();
    }

    std::string folder_;
    std::string path_;
    int listener_ = -1;
    int client_ = -1;
    std::thread handshake_;
};
