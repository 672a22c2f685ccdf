// The kit's clock: a high-resolution counter and the conversions between its
// ticks, nanoseconds and seconds that the kit's timers use. The counter is an
// interface so tests can run the clock at any frequency.
//
// A Clock is immutable after construction; reading it is safe from any thread
// whose source is.
#pragma once

#include <cstdint>

namespace kit {

// A free-running counter.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Ticks per second; false when there is no such counter.
    virtual bool frequency(uint64_t* ticksPerSecond) = 0;
    virtual int64_t counter() = 0;
};

// CLOCK_MONOTONIC, one tick per nanosecond.
ClockSource& monotonicClockSource();

class Clock {
public:
    // Reads the source's frequency once. Without one it prints "Cannot find a
    // high resolution clock\n" on standard error and counts 1 tick per second.
    explicit Clock(ClockSource& source);

    // Nanoseconds per tick, truncated.
    int64_t getResolution() const;
    double getResolutionSeconds() const;
    // The counter in nanoseconds.
    int64_t getCurrentTime() const;
    uint64_t getTicksPerSecond() const { return _ticksPerSecond; }

private:
    ClockSource& _source;
    uint64_t _ticksPerSecond;
    float _nanosecondsPerTick;
};

// The process's clock over monotonicClockSource, made on first use.
Clock& kitClock();

// Whole seconds and the nanosecond remainder are converted apart, so large
// values keep their nanosecond digits.
double nanosecondsToSeconds(int64_t nanoseconds);
// Truncates; values beyond the 64-bit range are clamped to it, NaN gives 0.
int64_t secondsToNanoseconds(double seconds);

} // namespace kit
