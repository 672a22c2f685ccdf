/*
 * Checks how a clock turns counter ticks into nanoseconds and seconds, using a fake counter whose
 * frequency and value each test sets. The clock takes its frequency from the counter when it is
 * built, and later readings follow the counter's current value. The conversions must truncate,
 * stay exact over long runs and clamp at the ends of the 64-bit range. The last test reads the
 * process-wide clock, so it checks order and sign instead of exact times.
 */
#include "FakeSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The resolution is the whole nanoseconds in one tick: 1000000000 / 3579545 is 279.36 and gives
// 279, and a counter faster than 1 GHz gives 0. The value in seconds is derived from that
// truncated number.
TEST(ClockTest, ResolutionFollowsTheCounterFrequency)
{
    struct Case {
        uint64_t ticksPerSecond;
        int64_t resolution;
    } cases[] = { { 3579545, 279 }, { 1000000000, 1 }, { 1000, 1000000 }, { 3000000000, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticksPerSecond);
        FakeCounter counter(c.ticksPerSecond);
        kit::Clock clock(counter);
        EXPECT_EQ(clock.getResolution(), c.resolution);
        EXPECT_DOUBLE_EQ(clock.getResolutionSeconds(), c.resolution * 1e-9);
    }
}

TEST(ClockTest, WithoutACounterFrequencyOneTickIsASecond)
{
    FakeCounter counter(0);
    // Capturing starts before the clock is built, because the constructor prints the message.
    testing::internal::CaptureStderr();
    kit::Clock clock(counter);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot find a high resolution clock\n");
    EXPECT_EQ(clock.getTicksPerSecond(), 1u);
    counter.value = 7;
    EXPECT_EQ(clock.getCurrentTime(), 7000000000);
    // At one tick a second this reading times 1000000000 is far beyond 64 bits.
    counter.value = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(clock.getCurrentTime(), std::numeric_limits<int64_t>::max()) << "clamped, not wrapped";
}

// Readings convert exactly, also after the counter has run for days.
TEST(ClockTest, CurrentTimeIsExactNanoseconds)
{
    FakeCounter counter(3579545);
    kit::Clock clock(counter);
    // Multiplying by the truncated resolution would drift: 3579545 * 279 is 998693055, not a full
    // second. Thirty days of ticks times 1000000000 is about 9.3e21, which a plain 64-bit product
    // cannot hold.
    struct Case {
        int64_t ticks;
        int64_t nanoseconds;
    } cases[] = {
        { 0, 0 },
        { 1, 279 },
        { 3579545, 1000000000 },
        { 3579545LL * 86400 * 30, 86400LL * 30 * 1000000000 },
        { 3579545LL * 86400 * 30 + 1, 86400LL * 30 * 1000000000 + 279 },
    };
    for (const Case& c : cases) {
        counter.value = c.ticks;
        EXPECT_EQ(clock.getCurrentTime(), c.nanoseconds) << c.ticks << " ticks";
    }
}

TEST(ClockTest, SecondsConversionsKeepDigitsAndClamp)
{
    struct ToSeconds {
        int64_t nanoseconds;
        double seconds;
    } toSeconds[] = {
        { 1500000000, 1.5 },
        { -2250000000, -2.25 },
        { 1, 1e-9 },
        { 86400LL * 1000000000 * 365 + 7, 31536000.000000007 },
    };
    for (const ToSeconds& c : toSeconds) {
        EXPECT_DOUBLE_EQ(kit::nanosecondsToSeconds(c.nanoseconds), c.seconds) << c.nanoseconds;
    }

    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // The largest 64-bit count is about 9.22e18 nanoseconds, so 9.3e9 seconds clamps in either
    // direction, as infinity does. A tenth of a nanosecond truncates to 0, and NaN, which has no
    // order to clamp by, also gives 0.
    struct ToNanoseconds {
        double seconds;
        int64_t nanoseconds;
    } toNanoseconds[] = {
        { 1.5, 1500000000 },
        { -0.25, -250000000 },
        { 1e-10, 0 },
        { 9.3e9, kMax },
        { -9.3e9, kMin },
        { HUGE_VAL, kMax },
        { -HUGE_VAL, kMin },
        { std::nan(""), 0 },
    };
    for (const ToNanoseconds& c : toNanoseconds) {
        EXPECT_EQ(kit::secondsToNanoseconds(c.seconds), c.nanoseconds) << c.seconds;
    }
}

TEST(ClockTest, ProcessClockRunsInNanoseconds)
{
    kit::Clock& clock = kit::kitClock();
    EXPECT_EQ(clock.getResolution(), 1);
    int64_t first = clock.getCurrentTime();
    int64_t second = clock.getCurrentTime();
    EXPECT_GT(first, 0);
    // Two readings may fall in the same nanosecond, so equal is allowed but going back is not.
    EXPECT_GE(second, first);
}

} // namespace
