/*
 * Checks a stopwatch-like timer against a counter that moves only when a test moves it, so elapsed
 * times can be compared exactly. Most of the behaviour is covered by a table of steps that advance
 * the counter, apply one operation and read the timer. Other tests cover conversion to seconds and
 * a counter with an uneven frequency. The last one switches to the real kit clock, where only the
 * direction of time can be checked.
 */
#include "FakeSources.h"
#include "KitFixture.h"

#include "kit/core/igTimer.h"

#include <vector>

namespace {

// A timer over a counter the test moves by hand, one tick per nanosecond.
class TimerTest : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        // Asking the igTimer class for an instance yields an igWin32LongTimer, which the cast
        // relies on and the first test confirms.
        timer = static_cast<igWin32LongTimer*>(igTimer::getClassMeta()->createInstance());
        ASSERT_NE(timer, nullptr);
        timer->setClock(&clock);
    }
    void TearDown() override
    {
        igRelease(timer);
        KitFixture::TearDown();
    }

    // Declared before the clock because members are constructed in order and the clock is built on
    // this counter. At 1,000,000,000 ticks per second, one tick is one nanosecond.
    FakeCounter counter { 1000000000 };
    kit::Clock clock { counter };
    igWin32LongTimer* timer = nullptr;
};

TEST_F(TimerTest, CreatedByTypeAsAStoppedLongTimer)
{
    EXPECT_TRUE(timer->isOfType(igWin32LongTimer::getClassMeta()));
    EXPECT_TRUE(timer->isStopped());
    // The timer is stopped, so moving the counter must not show up as elapsed time.
    counter.value = 5000;
    EXPECT_EQ(timer->getElapsed(), 0);
    EXPECT_EQ(timer->getResetTime(), 0);
}

// Each step moves the clock, applies one operation and reads the timer.
TEST_F(TimerTest, OperationsCountOnlyRunningIntervals)
{
    enum Op { kStart, kStop, kReset, kResetAndStop, kRestart, kNone };
    struct Step {
        int64_t advance;
        Op op;
        int64_t elapsed;
        bool stopped;
    };
    // In the restart case the timer stops at 50, restart loads the reset time 1000 and runs at
    // once, and 25 ticks later it reads 1025. The 10 ticks spent stopped are not counted.
    struct Case {
        const char* name;
        int64_t resetTime;
        std::vector<Step> steps;
    } cases[] = {
        { "start, stop, start", 0,
            { { 100, kStart, 0, false }, { 30, kStop, 30, true }, { 500, kNone, 30, true }, { 0, kStart, 30, false },
                { 20, kNone, 50, false } } },
        { "start while running keeps the start", 0,
            { { 0, kStart, 0, false }, { 40, kStart, 40, false }, { 10, kNone, 50, false } } },
        { "stop while stopped changes nothing", 0, { { 10, kStop, 0, true }, { 10, kStop, 0, true } } },
        { "reset keeps a running timer running", 7,
            { { 0, kStart, 0, false }, { 100, kReset, 7, false }, { 5, kNone, 12, false } } },
        { "reset of a stopped timer", 7,
            { { 0, kStart, 0, false }, { 100, kStop, 100, true }, { 9, kReset, 7, true } } },
        { "reset and stop", 1000,
            { { 0, kStart, 0, false }, { 50, kResetAndStop, 1000, true }, { 50, kNone, 1000, true } } },
        { "restart runs from the reset time", 1000,
            { { 0, kStart, 0, false }, { 50, kStop, 50, true }, { 10, kRestart, 1000, false },
                { 25, kNone, 1025, false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one timer. Resetting to 0 first clears what the last case left. The
        // case's own reset time is set only afterwards, so it stays unused until a step resets:
        // the "reset keeps a running timer running" case still starts at 0, not 7.
        timer->setResetTime(0);
        timer->resetAndStop();
        timer->setResetTime(c.resetTime);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(i);
            // The counter is never set back between cases, so the results must depend on
            // differences and not on absolute readings.
            counter.value += step.advance;
            switch (step.op) {
            case kStart:
                timer->start();
                break;
            case kStop:
                timer->stop();
                break;
            case kReset:
                timer->reset();
                break;
            case kResetAndStop:
                timer->resetAndStop();
                break;
            case kRestart:
                timer->restart();
                break;
            case kNone:
                break;
            }
            EXPECT_EQ(timer->getElapsed(), step.elapsed);
            EXPECT_EQ(timer->isStopped(), step.stopped);
        }
    }
}

TEST_F(TimerTest, ResetTimeInSeconds)
{
    timer->setResetTimeSeconds(1.5);
    // Setting the reset time does not touch the elapsed time by itself; the reset loads it.
    timer->resetAndStop();
    EXPECT_EQ(timer->getElapsed(), 1500000000);
    EXPECT_DOUBLE_EQ(timer->getElapsedSeconds(), 1.5);
    EXPECT_DOUBLE_EQ(timer->getResetTimeSeconds(), 1.5);

    // Large values keep their nanosecond digits in seconds.
    timer->setResetTime(86400LL * 365 * 1000000000 + 1);
    EXPECT_DOUBLE_EQ(timer->getResetTimeSeconds(), 86400.0 * 365 + 1e-9);
}

TEST_F(TimerTest, ResolutionAndReadingsFollowTheCounter)
{
    FakeCounter slow(3579545);
    kit::Clock slowClock(slow);
    timer->setClock(&slowClock);
    // 1,000,000,000 / 3,579,545 is about 279.4 nanoseconds per tick, cut to 279.
    EXPECT_EQ(timer->getResolution(), 279);
    EXPECT_DOUBLE_EQ(timer->getResolutionSeconds(), 279e-9);
    // As many ticks as the frequency make exactly one second.
    slow.value = 3579545;
    EXPECT_EQ(timer->getCurrentTime(), 1000000000);
}

// The kit clock is monotonic: a started timer only ever counts up.
TEST_F(TimerTest, OnTheKitClockElapsedTimeAdvances)
{
    timer->setClock(nullptr);
    timer->start();
    int64_t first = timer->getElapsed();
    EXPECT_GE(first, 0);
    int64_t later = first;
    // Two quick readings may be equal, so this spins until the clock has visibly moved.
    while (later == first)
        later = timer->getElapsed();
    EXPECT_GT(later, first);
    timer->stop();
    // Time may pass between the last reading and the stop, hence "at least". After the stop, two
    // readings must agree.
    int64_t stopped = timer->getElapsed();
    EXPECT_GE(stopped, later);
    EXPECT_EQ(timer->getElapsed(), stopped);
}

} // namespace
