/*
 * Answers time queries through one shared atomic pointer: the installed clock if set, otherwise
 * the system's monotonic clock.
 */
#include "platform/win/Clock.h"

#include <atomic>
#include <ctime>

namespace win {

namespace {

std::atomic<const MillisecondClock*> installed { nullptr };

uint64_t monotonicMilliseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

} // namespace

uint64_t clockNow()
{
    // Loaded once, so a concurrent setClock(nullptr) cannot turn the pointer null between test and
    // call.
    const MillisecondClock* clock = installed.load(std::memory_order_acquire);
    return clock ? clock->now() : monotonicMilliseconds();
}

void setClock(const MillisecondClock* clock)
{
    installed.store(clock, std::memory_order_release);
}

uint32_t GetTickCount()
{
    // Wraps about every 49.7 days: 4294967301 reads as 5.
    return uint32_t(clockNow());
}

} // namespace win
