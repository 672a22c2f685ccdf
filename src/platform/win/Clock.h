// The window layer's time source: milliseconds on CLOCK_MONOTONIC, behind an
// interface so that tests drive timers, double clicks and message times with
// a clock of their own. Any thread may read it; install a clock before the
// windows that use it exist.
#pragma once

#include <cstdint>

namespace win {

class MillisecondClock {
public:
    virtual ~MillisecondClock() = default;
    virtual uint64_t now() const = 0;
};

// The clock in use (CLOCK_MONOTONIC unless a test installed one).
uint64_t clockNow();
// Installs a clock (null restores the monotonic one). The caller keeps it alive.
void setClock(const MillisecondClock* clock);
// Milliseconds as Win32 reports them: the clock's low 32 bits.
uint32_t GetTickCount();

} // namespace win
