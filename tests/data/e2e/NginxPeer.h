// nginx on a loopback port with a private configuration, serving a packed
// globe folder as a data server would:
//   location /flatfile { try_files /$args =404; }   packets by request name,
//                                                    plain file names only
//   everything else from the folder                 the database root
// nginx runs in the foreground as our child. start returns once it listens
// (nginx writes its pid file after it has bound its socket), stop once it
// has exited, so a connection made after stop is refused. A missing or
// failing nginx fails the test.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace e2etest {

// A loopback port free at the time of the call (bound once to learn its
// number); nothing listens there until someone binds it.
uint16_t freeLoopbackPort();

class NginxPeer {
public:
    // Serves folder; the port is chosen free now and kept across restarts.
    explicit NginxPeer(std::string folder);
    ~NginxPeer();
    NginxPeer(const NginxPeer&) = delete;
    NginxPeer& operator=(const NginxPeer&) = delete;

    // True once nginx listens; false (and a test failure) when it cannot.
    bool start();
    void stop();
    uint16_t port() const { return port_; }
    bool running() const { return pid_ > 0; }

private:
    std::string folder_;
    std::string runDirectory_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

} // namespace e2etest
