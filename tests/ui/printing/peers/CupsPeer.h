// A private CUPS scheduler for one test: cupsd in the foreground on a free
// loopback port, with its configuration, spool, cache, state and logs in a
// scratch folder of its own, and one queue of the cups-pdf driver that
// writes what it prints into `out()`.
//
// cups-pdf only runs with root's rights (it ends with "CUPS-PDF cannot be
// called without root privileges!" otherwise) and reads its settings only
// from /etc/cups, where a file named after the device URI's path
// (cups-pdf-<queue>.conf) sets the output folder of one queue: the peer
// writes that file for its uniquely named queue and removes it again.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace printtest {

namespace fs = std::filesystem;

// Calls `done` at each change of `folder` until it answers true or the time
// is up.
inline bool waitInFolder(const fs::path& folder, const std::function<bool()>& done, int milliseconds)
{
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0)
        inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        pollfd event { watch, POLLIN, 0 };
        poll(&event, watch >= 0 ? 1 : 0, 250);
        char drain[4096];
        while (watch >= 0 && read(watch, drain, sizeof drain) > 0) { }
        ok = done();
    }
    if (watch >= 0)
        close(watch);
    return ok;
}

class CupsPeer {
public:
    static constexpr int kStartMilliseconds = 30000;

    CupsPeer()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/cups_peer.XXXXXX";
        top_ = mkdtemp(pattern.data());
        queue_ = "ov3dpdf" + std::to_string(getpid());
        for (const char* folder : { "conf/ppd", "spool/tmp", "cache", "state", "log", "out", "pdf-spool" })
            fs::create_directories(top_ / folder);
        // The filters run as the scheduler's user lp: they must reach the spool.
        chmod(top_.c_str(), 0755);
        chmod((top_ / "spool").c_str(), 0755);
        chmod((top_ / "spool/tmp").c_str(), 01777);
        port_ = freePort();
        write(top_ / "conf/cupsd.conf",
            "Listen 127.0.0.1:" + std::to_string(port_)
                + "\nLogLevel debug\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        const std::string t = top_.string();
        write(top_ / "conf/cups-files.conf",
            "ServerRoot " + t + "/conf\nRequestRoot " + t + "/spool\nTempDir " + t + "/spool/tmp\nCacheDir " + t
                + "/cache\nStateDir " + t + "/state\nErrorLog " + t + "/log/error_log\nAccessLog " + t
                + "/log/access_log\nPageLog " + t + "/log/page_log\nPrintcap " + t
                + "/state/printcap\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n");
        std::error_code error;
        fs::copy_file("/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd", top_ / "conf/ppd" / (queue_ + ".ppd"), error);
        EXPECT_FALSE(error) << "the cups-pdf driver (printer-driver-cups-pdf) is missing: " << error.message();
        write(top_ / "conf/printers.conf",
            "<DefaultPrinter " + queue_ + ">\nInfo " + kDescription + "\nDeviceURI cups-pdf:/" + queue_
                + "\nState Idle\nAccepting Yes\nShared No\n</DefaultPrinter>\n");
        driverConf_ = fs::path("/etc/cups") / ("cups-pdf-" + queue_ + ".conf");
        write(driverConf_,
            "Out " + t + "/out\nAnonDirName " + t + "/out\nSpool " + t + "/pdf-spool\nLog " + t + "/log\nGrp root\n");
        start();
    }
    ~CupsPeer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code error;
        fs::remove(driverConf_, error);
        if (!::testing::Test::HasFailure())
            fs::remove_all(top_, error);
        else
            std::fprintf(stderr, "kept %s\n", top_.c_str());
    }

    static constexpr const char* kDescription = "Test PDF queue";
    bool running() const { return ready_; }
    const std::string& queue() const { return queue_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    fs::path out() const { return top_ / "out"; }
    std::string log() const
    {
        std::ifstream in(top_ / "log/error_log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The PDFs cups-pdf has written so far.
    std::vector<fs::path> printed() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(out()))
            if (entry.path().extension() == ".pdf")
                files.push_back(entry.path());
        return files;
    }

private:
    static void write(const fs::path& path, const std::string& text)
    {
        std::ofstream file(path);
        file << text;
        EXPECT_TRUE(file.good()) << "cannot write " << path;
    }
    static int freePort()
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        close(s);
        return ntohs(address.sin_port);
    }
    bool accepts() const
    {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port_));
        const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(s);
        return connected;
    }
    void start()
    {
        std::vector<std::string> arguments { "/usr/sbin/cupsd", "-f", "-c", (top_ / "conf/cupsd.conf").string(), "-s",
            (top_ / "conf/cups-files.conf").string() };
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(
            &actions, 1, (top_ / "log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cupsd (package cups) could not be started";
            return;
        }
        // The scheduler writes its state as it comes up; it is ready once
        // it takes connections.
        ready_ = waitInFolder(
                     top_ / "log",
                     [this] {
                         if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                             pid_ = -1; // ended: nothing to wait for
                         return pid_ < 0 || accepts();
                     },
                     kStartMilliseconds)
            && accepts();
        EXPECT_TRUE(ready_) << "cupsd did not come up: " << log();
    }

    fs::path top_;
    fs::path driverConf_;
    std::string queue_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace printtest
