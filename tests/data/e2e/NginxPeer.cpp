#include "data/e2e/NginxPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2etest {

namespace {

// Longest wait for nginx to come up: it normally takes milliseconds.
constexpr int kStartMilliseconds = 20000;
// Longest wait for nginx to end on SIGTERM.
constexpr int kStopMilliseconds = 5000;

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

uint16_t freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        ::close(probe);
    return port;
}

NginxPeer::NginxPeer(std::string folder)
    : folder_(std::move(folder))
{
    char pattern[] = "/tmp/nginx-peer-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        ADD_FAILURE() << "no folder for nginx";
    runDirectory_ = made ? made : "/tmp";
    port_ = freeLoopbackPort();
    std::filesystem::create_directories(runDirectory_ + "/temp");
    std::ofstream conf(runDirectory_ + "/nginx.conf");
    conf << "daemon off;\n"
            "master_process off;\n"
            "worker_processes 1;\n"
            "pid "
         << runDirectory_ << "/nginx.pid;\n"
         << "error_log " << runDirectory_ << "/error.log;\n"
         << "events { worker_connections 256; }\n"
            "http {\n"
            "  access_log off;\n"
            "  client_body_temp_path "
         << runDirectory_ << "/temp/body;\n"
         << "  proxy_temp_path " << runDirectory_ << "/temp/proxy;\n"
         << "  fastcgi_temp_path " << runDirectory_ << "/temp/fastcgi;\n"
         << "  uwsgi_temp_path " << runDirectory_ << "/temp/uwsgi;\n"
         << "  scgi_temp_path " << runDirectory_ << "/temp/scgi;\n"
         << "  keepalive_requests 100000;\n"
            "  default_type application/octet-stream;\n"
            "  server {\n"
            "    listen 127.0.0.1:"
         << port_ << ";\n"
         << "    root " << folder_
         << ";\n"
         // try_files takes $args as it comes: "?../../etc/passwd" would
         // leave the folder. Only plain file names are looked up.
         << "    location /flatfile {\n"
            "      if ($args !~ \"^[A-Za-z0-9_][A-Za-z0-9._-]*$\") { return 404; }\n"
            "      try_files /$args =404;\n"
            "    }\n"
            "  }\n"
            "}\n";
}

NginxPeer::~NginxPeer()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(runDirectory_, ignored);
}

bool NginxPeer::start()
{
    if (pid_ > 0)
        return true;
    const std::string pidFile = runDirectory_ + "/nginx.pid";
    ::unlink(pidFile.c_str());
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, runDirectory_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ADD_FAILURE() << "cannot watch " << runDirectory_;
        return false;
    }
    const std::string conf = runDirectory_ + "/nginx.conf";
    const std::string errorLog = runDirectory_ + "/error.log";
    const char* argv[] = { "nginx", "-p", runDirectory_.c_str(), "-c", conf.c_str(), "-e", errorLog.c_str(), nullptr };
    // nginx writes to its error log; its standard streams must not hold on
    // to ours (a test runner waits for those to close).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream : { 0, 1, 2 })
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "nginx", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ::close(watch);
        ADD_FAILURE() << "nginx cannot be started (" << std::strerror(spawned) << "); scripts/install-deps installs it";
        return false;
    }
    pid_ = pid;
    // nginx opens its listening socket before it writes the pid file: the
    // file's closing is the moment it accepts connections.
    bool listening = false;
    for (int waited = 0; !listening && waited < kStartMilliseconds;) {
        if (::access(pidFile.c_str(), F_OK) == 0 && !fileText(pidFile).empty()) {
            listening = true;
            break;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        pollfd event { watch, POLLIN, 0 };
        constexpr int kSliceMilliseconds = 250; // bounds the check of a child that died silently
        ::poll(&event, 1, kSliceMilliseconds);
        waited += kSliceMilliseconds;
        char drained[4096];
        while (::read(watch, drained, sizeof drained) > 0) { }
    }
    ::close(watch);
    if (!listening) {
        ADD_FAILURE() << "nginx did not start: " << fileText(errorLog);
        stop();
        return false;
    }
    return true;
}

void NginxPeer::stop()
{
    if (pid_ <= 0)
        return;
    // Fast shutdown: the socket is closed before it exits. nginx without a
    // master process can miss a signal that arrives just before it waits for
    // events with no timer; then it is killed.
    ::kill(pid_, SIGTERM);
    int status = 0;
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    pollfd ended { exited, POLLIN, 0 };
    if (exited < 0 || ::poll(&ended, 1, kStopMilliseconds) != 1)
        ::kill(pid_, SIGKILL);
    if (exited >= 0)
        ::close(exited);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
    pid_ = -1;
}

} // namespace e2etest
