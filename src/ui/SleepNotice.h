// The system's notice that it is about to sleep: logind's PrepareForSleep
// signal on the system bus, handed to the watching thread's queue as the
// thread message WM_POWERBROADCAST PBT_APMSUSPEND, which the pump already
// answers. The bus is read from that thread's wait (win::addQueueDescriptor).
// No system bus means no notices; a bus that goes away stops the watch.
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>

struct sd_bus;
struct sd_bus_slot;

namespace ui {

class SleepNotice {
public:
    // Watches from the calling thread; null when the system bus cannot be reached.
    static std::unique_ptr<SleepNotice> watch();
    ~SleepNotice();
    SleepNotice(const SleepNotice&) = delete;
    SleepNotice& operator=(const SleepNotice&) = delete;

    // False once the bus went away (no descriptor is polled any more).
    bool connected() const { return bus_ != nullptr; }
    // Tests: a round trip to the bus, then every notice it brought.
    void settle();
    // The thread whose queue gets the notices.
    win::DWORD owner() const { return owner_; }

private:
    SleepNotice() = default;
    void process();
    void stop();

    sd_bus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    int fd_ = -1;
    bool polled_ = false; // fd_ is among the watching thread's descriptors
    win::DWORD owner_ = 0; // the watching thread
};

} // namespace ui
