/*
 * Carries a system bus signal into a thread's message queue. watch() opens the bus, registers
 * onPrepareForSleep and adds the bus descriptor to the calling thread's queue descriptors; when it
 * becomes readable, process() runs the handler, which posts the message. stop() undoes these steps
 * and serves the failed set-up, the lost bus and the destructor alike.
 */
#include "ui/SleepNotice.h"

#include "common/base/Log.h"
#include "platform/win/Message.h"

#include <systemd/sd-bus.h>

namespace ui {

namespace {
constexpr win::UINT WM_POWERBROADCAST = 0x0218;
constexpr win::WPARAM PBT_APMSUSPEND = 4;

int onPrepareForSleep(sd_bus_message* message, void* data, sd_bus_error*)
{
    // An int, not a bool: sd-bus writes a "b" as four bytes.
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) < 0)
        return 0; // not the signal's shape: ignored
    // The signal carries true before the sleep and false after waking; only true is posted.
    if (sleeping)
        win::PostThreadMessage(static_cast<SleepNotice*>(data)->owner(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    return 0;
}
} // namespace

std::unique_ptr<SleepNotice> SleepNotice::watch()
{
    std::unique_ptr<SleepNotice> notice(new SleepNotice);
    if (sd_bus_open_system(&notice->bus_) < 0) {
        notice->bus_ = nullptr;
        return nullptr;
    }
    // Only logind's own signal counts: the sender must own its well-known name.
    const int matched
        = sd_bus_match_signal(notice->bus_, &notice->match_, "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "PrepareForSleep", onPrepareForSleep, notice.get());
    notice->fd_ = sd_bus_get_fd(notice->bus_);
    if (matched < 0 || notice->fd_ < 0) {
        logPrintf(gNoticeChannel, u"no sleep notices: the system bus refused the watch\n");
        notice->stop();
        return nullptr;
    }
    // Set before process() can run the handler, which reads owner() to know where to post.
    notice->owner_ = win::GetCurrentThreadId();
    SleepNotice* self = notice.get();
    // The raw pointer stays good when the unique_ptr moves, and stop() removes the descriptor
    // before the object goes.
    win::addQueueDescriptor(notice->fd_, [self] { self->process(); });
    notice->polled_ = true;
    notice->process(); // what arrived while the watch was set up
    return notice;
}

SleepNotice::~SleepNotice()
{
    stop();
}

void SleepNotice::stop()
{
    if (!bus_)
        return;
    if (polled_)
        win::removeQueueDescriptor(fd_);
    polled_ = false;
    match_ = sd_bus_slot_unref(match_);
    bus_ = sd_bus_flush_close_unref(bus_);
    fd_ = -1;
}

void SleepNotice::process()
{
    int result = 0;
    while (bus_ && (result = sd_bus_process(bus_, nullptr)) > 0) { }
    if (bus_ && result < 0) {
        // A closed connection stays readable: stop polling it.
        logPrintf(gNoticeChannel, u"no more sleep notices: the system bus went away\n");
        stop();
    }
}

void SleepNotice::settle()
{
    if (!bus_)
        return;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr, &reply, "")
        >= 0)
        sd_bus_message_unref(reply);
    // Signals that arrive while the call waits for its reply are queued by the bus library and
    // handled here.
    process();
}

} // namespace ui
