// The sleep notice over a bus daemon of the test's own, standing in for the
// system bus: logind's PrepareForSleep(true) reaches the watching thread's
// queue as WM_POWERBROADCAST PBT_APMSUSPEND through the pump's wait; waking
// up, the same signal from anyone but the name's owner, and a malformed one
// do not; no bus means no watch; a bus that dies stops the watch.
#include "ui/SleepNotice.h"
#include "platform/win/Message.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

extern char** environ;

namespace {

constexpr win::UINT WM_POWERBROADCAST = 0x0218;
constexpr win::WPARAM PBT_APMSUSPEND = 4;
constexpr win::UINT kGuardMilliseconds = 30000; // a hung wait fails instead of blocking the run

// dbus-daemon on a socket in a scratch folder, named as the system bus for
// this process while it runs.
class BusDaemon {
public:
    BusDaemon()
    {
        std::string pattern = std::filesystem::temp_directory_path() / "sleep_bus.XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        folder_ = pattern;
        const std::filesystem::path config = folder_ / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type>\n"
                              << "<listen>unix:path=" << (folder_ / "socket").string() << "</listen>\n"
                              << "<auth>EXTERNAL</auth>\n"
                                 "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                                 "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        int ready[2];
        if (pipe(ready) != 0)
            return;
        std::string configArgument = "--config-file=" + config.string();
        std::string printArgument = "--print-address=" + std::to_string(ready[1]);
        std::vector<char*> argv { const_cast<char*>("dbus-daemon"), const_cast<char*>("--nofork"),
            configArgument.data(), printArgument.data(), nullptr };
        if (posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        close(ready[1]);
        std::string address;
        char c;
        pollfd readable { ready[0], POLLIN, 0 };
        while (pid_ > 0 && poll(&readable, 1, 30000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(ready[0]);
        if (!address.empty())
            setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        running_ = !address.empty();
    }
    ~BusDaemon()
    {
        kill();
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    bool running() const { return running_; }
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    bool running_ = false;
};

// A client of the test bus that sends PrepareForSleep signals.
class Sender {
public:
    explicit Sender(bool ownsLoginName)
    {
        if (sd_bus_open_system(&bus_) < 0) {
            bus_ = nullptr;
            return;
        }
        if (ownsLoginName) {
            EXPECT_GE(sd_bus_request_name(bus_, "org.freedesktop.login1", 0), 0);
        }
    }
    ~Sender() { sd_bus_flush_close_unref(bus_); }
    bool connected() const { return bus_ != nullptr; }
    void prepareForSleep(bool sleeping)
    {
        EXPECT_GE(sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                      "PrepareForSleep", "b", int(sleeping)),
            0);
        roundTrip();
    }
    void malformed()
    {
        EXPECT_GE(sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                      "PrepareForSleep", "s", "soon"),
            0);
        roundTrip();
    }

private:
    // Once the daemon answers, it has routed everything this client sent before.
    void roundTrip()
    {
        sd_bus_message* reply = nullptr;
        ASSERT_GE(sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetId", nullptr, &reply, ""),
            0);
        sd_bus_message_unref(reply);
    }
    sd_bus* bus_ = nullptr;
};

// The suspend notices waiting on this thread's queue, taken off it.
int takeSuspendNotices()
{
    int notices = 0;
    win::MSG message;
    while (win::PeekMessage(&message, nullptr, 0, 0, win::PM_REMOVE))
        notices += message.hwnd == nullptr && message.message == WM_POWERBROADCAST && message.wParam == PBT_APMSUSPEND;
    return notices;
}

TEST(SleepNotice, OnlyLogindGoingToSleepIsNoticed)
{
    BusDaemon daemon;
    ASSERT_TRUE(daemon.running()) << "dbus-daemon did not start";
    auto notice = ui::SleepNotice::watch();
    ASSERT_NE(notice, nullptr);
    Sender logind(true), impostor(false);
    ASSERT_TRUE(logind.connected() && impostor.connected());
    takeSuspendNotices();

    logind.prepareForSleep(false); // waking up
    impostor.prepareForSleep(true); // not logind
    logind.malformed();
    notice->settle();
    EXPECT_EQ(takeSuspendNotices(), 0);
    EXPECT_TRUE(notice->connected());

    // The real notice arrives through the wait of the thread's pump.
    logind.prepareForSleep(true);
    const uintptr_t guard = win::SetTimer(nullptr, 0, kGuardMilliseconds, nullptr);
    win::MSG message {};
    while (win::GetMessage(&message, nullptr, 0, 0) > 0 && message.message != WM_POWERBROADCAST
        && message.message != win::WM_TIMER) { }
    win::KillTimer(nullptr, guard);
    EXPECT_EQ(message.message, WM_POWERBROADCAST);
    EXPECT_EQ(message.wParam, PBT_APMSUSPEND);
    EXPECT_EQ(message.hwnd, nullptr);
    notice->settle();
    EXPECT_EQ(takeSuspendNotices(), 0); // one signal, one notice
}

TEST(SleepNotice, NoBusMeansNoWatch)
{
    std::string pattern = std::filesystem::temp_directory_path() / "no_bus.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + pattern + "/absent").c_str(), 1);
    EXPECT_EQ(ui::SleepNotice::watch(), nullptr);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::filesystem::remove_all(pattern);
}

TEST(SleepNotice, ABusThatDiesStopsTheWatch)
{
    BusDaemon daemon;
    ASSERT_TRUE(daemon.running()) << "dbus-daemon did not start";
    auto notice = ui::SleepNotice::watch();
    ASSERT_NE(notice, nullptr);
    daemon.kill();
    // The closed connection wakes the wait once; then it is no longer polled.
    const uintptr_t guard = win::SetTimer(nullptr, 0, kGuardMilliseconds, nullptr);
    bool timedOut = false;
    while (!timedOut) {
        win::MSG message;
        if (win::PeekMessage(&message, nullptr, 0, 0, win::PM_REMOVE)) {
            timedOut = message.message == win::WM_TIMER;
            continue;
        }
        if (!notice->connected())
            break;
        win::WaitMessage();
    }
    win::KillTimer(nullptr, guard);
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(notice->connected());
    // A posted message is still served, and nothing is left polling the dead socket.
    win::PostThreadMessage(win::GetCurrentThreadId(), win::WM_APP + 7, 0, 0);
    win::MSG message {};
    ASSERT_TRUE(win::PeekMessage(&message, nullptr, 0, 0, win::PM_REMOVE));
    EXPECT_EQ(message.message, win::WM_APP + 7);
    notice.reset();
}

} // namespace
