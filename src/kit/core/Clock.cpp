/*
 * Turns a counter's ticks into nanoseconds and converts between nanoseconds and seconds. A Clock
 * reads the frequency once, in its constructor, and scales each later reading by it in 128-bit
 * integers; kitClock() shares one Clock over the CLOCK_MONOTONIC source.
 */
#include "kit/core/Clock.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace kit {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

class MonotonicClock final : public ClockSource {
public:
    bool frequency(uint64_t* ticksPerSecond) override
    {
        *ticksPerSecond = kNanosecondsPerSecond;
        return true;
    }
    int64_t counter() override
    {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return int64_t { now.tv_sec } * kNanosecondsPerSecond + now.tv_nsec;
    }
};

// Keeps a result beyond 64 bits at the nearest limit instead of letting the cast wrap it.
int64_t clampToInt64(__int128 value)
{
    if (value > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

} // namespace

ClockSource& monotonicClockSource()
{
    static MonotonicClock source;
    return source;
}

Clock::Clock(ClockSource& source)
    : _source(source)
    , _ticksPerSecond(0)
{
    if (!source.frequency(&_ticksPerSecond) || _ticksPerSecond == 0) {
        std::fputs("Cannot find a high resolution clock\n", stderr);
        // Keeps the divisions here and in getCurrentTime() away from zero.
        _ticksPerSecond = 1;
    }
    _nanosecondsPerTick = static_cast<float>(static_cast<double>(kNanosecondsPerSecond) / _ticksPerSecond);
}

int64_t Clock::getResolution() const
{
    // At 3,579,545 ticks per second the factor is about 279.37 and this gives 279; a counter
    // faster than 1 GHz gives 0.
    return static_cast<int64_t>(_nanosecondsPerTick);
}

double Clock::getResolutionSeconds() const
{
    return nanosecondsToSeconds(getResolution());
}

// Exact integer conversion: a float factor would lose whole milliseconds on
// counters that have run for days.
int64_t Clock::getCurrentTime() const
{
    // In 64 bits the product would overflow once a nanosecond counter passed about 9.2 seconds.
    __int128 ticks = _source.counter();
    return clampToInt64(ticks * kNanosecondsPerSecond / static_cast<__int128>(_ticksPerSecond));
}

Clock& kitClock()
{
    static Clock clock(monotonicClockSource());
    return clock;
}

double nanosecondsToSeconds(int64_t nanoseconds)
{
    // Division and remainder both truncate toward zero, so negative values work too:
    // -1,500,000,000 gives -1 + -0.5.
    return static_cast<double>(nanoseconds / kNanosecondsPerSecond)
        + static_cast<double>(nanoseconds % kNanosecondsPerSecond) * 1e-9;
}

int64_t secondsToNanoseconds(double seconds)
{
    double nanoseconds = seconds * static_cast<double>(kNanosecondsPerSecond);
    // Only NaN differs from itself; it has to go first, since both range tests below are false for
    // it.
    if (nanoseconds != nanoseconds)
        return 0;
    // 2^63 is exactly representable; anything at or above it is out of range.
    constexpr double kLimit = 9223372036854775808.0;
    if (nanoseconds >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (nanoseconds < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(nanoseconds);
}

} // namespace kit
