// The named-timer queue over a fake thread timer and clock: which timer is
// armed after each operation, and which callbacks a fire runs.
#include "app/NamedTimerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <string>
#include <vector>

namespace {

// A thread timer and clock driven by hand. Time moves only when a test changes seconds or calls
// goOff(), and the host never calls the queue: the test passes the id to fire() itself.
class FakeTimerHost final : public TimerHost {
public:
    uintptr_t arm(uint32_t milliseconds) override
    {
        EXPECT_EQ(live, 0u) << "a second thread timer armed while one is live";
        // Ids count up from 1 and are not reused, so 0 can mean that no timer is armed and an old
        // id never equals the live one.
        live = ++lastId;
        liveDelay = milliseconds;
        liveSince = seconds;
        return live;
    }
    void kill(uintptr_t id) override
    {
        EXPECT_EQ(id, live) << "killed a timer that is not the armed one";
        live = 0;
    }
    double now() const override { return seconds; }

    // Moves the clock to the armed timer's due time; its id.
    uintptr_t goOff()
    {
        EXPECT_NE(live, 0u);
        // The delay is in milliseconds and the clock in seconds: 1000 armed at 5000.0 goes off at
        // 5001.0. The timer stays live, as it is for the queue to kill it.
        seconds = liveSince + liveDelay * 0.001;
        return live;
    }

    double seconds = 5000.0;
    uintptr_t lastId = 0;
    uintptr_t live = 0;
    uint32_t liveDelay = 0;
    double liveSince = 0;
};

struct Fired {
    std::vector<std::u16string> names;
    std::vector<void*> values;
};

void record(const std::u16string& name, void* user)
{
    auto* fired = static_cast<Fired*>(user);
    fired->names.push_back(name);
}

class NamedTimerTest : public ::testing::Test {
protected:
    FakeTimerHost host;
    // Declared after host and so destroyed before it, because the queue's destructor kills the
    // armed timer through the host.
    NamedTimerQueue queue { host };
    Fired fired;
};

TEST_F(NamedTimerTest, EarlierEntryRearmsAndLaterOneFollows)
{
    queue.schedule(u"A", 300000, record, &fired);
    EXPECT_EQ(host.liveDelay, 300000u);
    queue.schedule(u"B", 1000, record, &fired);
    EXPECT_EQ(host.liveDelay, 1000u);
    queue.fire(host.goOff());
    EXPECT_EQ(fired.names, std::vector<std::u16string> { u"B" });
    ASSERT_NE(host.live, 0u);
    // B fired at 5001 and A is due at 5300, so 299 seconds are left, not the 300 first asked for.
    EXPECT_EQ(host.liveDelay, 299000u);
    EXPECT_EQ(queue.pendingCount(), 1u);
}

TEST_F(NamedTimerTest, RescheduleReplacesTheEntry)
{
    Fired other;
    queue.schedule(u"A", 1000, record, &fired);
    queue.schedule(u"A", 2000, record, &other);
    EXPECT_EQ(queue.pendingCount(), 1u);
    // Still the first entry: the timer was re-armed for the new deadline,
    // which calls the new callback with the new value, once.
    EXPECT_EQ(host.liveDelay, 2000u);
    queue.fire(host.goOff());
    EXPECT_EQ(other.names, std::vector<std::u16string> { u"A" });
    EXPECT_TRUE(fired.names.empty());
    EXPECT_EQ(host.live, 0u);
}

TEST_F(NamedTimerTest, CancellingTheEarliestArmsForTheNext)
{
    queue.schedule(u"A", 1000, record, &fired);
    queue.schedule(u"B", 5000, record, &fired);
    EXPECT_TRUE(queue.cancel(u"A"));
    EXPECT_FALSE(queue.cancel(u"A"));
    ASSERT_NE(host.live, 0u);
    // The clock has not moved, so B still has its whole delay ahead.
    EXPECT_EQ(host.liveDelay, 5000u);
    EXPECT_TRUE(queue.cancel(u"B"));
    EXPECT_EQ(host.live, 0u);
    EXPECT_FALSE(queue.cancel(u"nothing"));
}

TEST_F(NamedTimerTest, EntriesWithinAMillisecondFireTogether)
{
    queue.schedule(u"A", 1000, record, &fired);
    host.seconds += 0.0005;
    queue.schedule(u"B", 1000, record, &fired);
    host.seconds += 0.0004;
    queue.schedule(u"C", 1000, record, &fired); // 0.9 ms after A: within the slack
    host.seconds += 0.0006;
    queue.schedule(u"D", 1000, record, &fired); // 1.5 ms after A: the next round
    // A is due at 5001.0, and the clock is set to just that time. B and C are 0.5 and 0.9 ms later
    // and run in the same round, in order of their deadlines.
    queue.fire(host.goOff());
    EXPECT_EQ(fired.names, (std::vector<std::u16string> { u"A", u"B", u"C" }));
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_NE(host.live, 0u);
}

TEST_F(NamedTimerTest, ZeroDelayArmsTheShortestTimer)
{
    queue.schedule(u"A", 0, record, &fired);
    // A delay of 0 is raised to 1 ms, and the callback still waits for fire() instead of running
    // inside schedule().
    EXPECT_EQ(host.liveDelay, 1u);
    queue.fire(host.goOff());
    EXPECT_EQ(fired.names.size(), 1u);
}

TEST_F(NamedTimerTest, MovingTheOnlyEntryLaterRearmsForIt)
{
    queue.schedule(u"A", 1000, record, &fired);
    uintptr_t first = host.live;
    queue.schedule(u"A", 10000, record, &fired);
    // A new id shows that the old timer was killed and another armed in its place.
    EXPECT_NE(host.live, first);
    EXPECT_EQ(host.liveDelay, 10000u);
}

TEST_F(NamedTimerTest, EarliestMovedLaterLeavesTheOldTimerWhichFiresNothing)
{
    queue.schedule(u"A", 1000, record, &fired);
    queue.schedule(u"B", 5000, record, &fired);
    uintptr_t armed = host.live;
    // A moves from 5001 to 5010, which makes B, due at 5005, the first. The timer for 5001 stays
    // armed: going off early does no harm, because fire() looks at the deadlines again.
    queue.schedule(u"A", 10000, record, &fired);
    EXPECT_EQ(host.live, armed);
    EXPECT_EQ(host.liveDelay, 1000u);
    queue.fire(host.goOff());
    EXPECT_TRUE(fired.names.empty());
    // At 5001 nothing is due, so the queue arms for what is left until B: 5005 - 5001 = 4 seconds.
    EXPECT_EQ(host.liveDelay, 4000u);
    queue.fire(host.goOff());
    EXPECT_EQ(fired.names, std::vector<std::u16string> { u"B" });
}

struct SelfScheduler {
    NamedTimerQueue* queue;
    int calls = 0;
};

void scheduleAgain(const std::u16string& name, void* user)
{
    auto* self = static_cast<SelfScheduler*>(user);
    ++self->calls;
    // Runs inside fire(), so the queue has to allow schedule() from a callback, for the very name
    // that is being fired.
    self->queue->schedule(name, 1000, scheduleAgain, user);
}

TEST_F(NamedTimerTest, CallbackSchedulingItsOwnNameFiresInALaterRound)
{
    SelfScheduler self { &queue };
    queue.schedule(u"GPSTracking", 1000, scheduleAgain, &self);
    queue.fire(host.goOff());
    EXPECT_EQ(self.calls, 1);
    // The new entry is due at 5002, one second after this round, so it waits. Firing it at once
    // would never come to an end.
    EXPECT_EQ(queue.pendingCount(), 1u);
    ASSERT_NE(host.live, 0u);
    queue.fire(host.goOff());
    EXPECT_EQ(self.calls, 2);
}

TEST_F(NamedTimerTest, StaleTimerIdsAreIgnored)
{
    queue.schedule(u"A", 1000, record, &fired);
    uintptr_t armed = host.goOff();
    // goOff() has moved the clock, so A is due by now; only the wrong id keeps its callback from
    // running.
    queue.fire(armed + 7);
    queue.fire(0);
    EXPECT_TRUE(fired.names.empty());
    EXPECT_EQ(host.live, armed);
}

void cancelOther(const std::u16string&, void* user)
{
    static_cast<NamedTimerQueue*>(user)->cancel(u"B");
}

TEST_F(NamedTimerTest, CallbackMayCancelAnotherPendingEntry)
{
    queue.schedule(u"A", 1000, cancelOther, &queue);
    queue.schedule(u"B", 2000, record, &fired);
    queue.fire(host.goOff());
    EXPECT_EQ(queue.pendingCount(), 0u);
    // The callback removed the last entry, so the timer to arm must be chosen after the callbacks
    // have run, not before.
    EXPECT_EQ(host.live, 0u);
}

TEST(NamedTimerDestruction, DropsPendingCallbacksAndKillsTheTimer)
{
    FakeTimerHost host;
    Fired fired;
    {
        // The inner scope ends the queue before host and fired, so both can still be examined
        // afterwards.
        NamedTimerQueue queue(host);
        queue.schedule(u"A", 1000, record, &fired);
    }
    EXPECT_EQ(host.live, 0u);
    EXPECT_TRUE(fired.names.empty());
}

} // namespace

namespace {

void countCalls(const std::u16string&, void* user)
{
    ++*static_cast<std::atomic<int>*>(user);
}

// Several threads schedule and cancel while the owner fires: every entry
// fires once or is cancelled, and one timer at most is ever armed (the fake
// host checks that on each arm).
TEST(NamedTimerThreads, ConcurrentSchedulingKeepsTheQueueWhole)
{
    FakeTimerHost host;
    NamedTimerQueue queue(host);
    std::atomic<int> calls { 0 };
    std::atomic<int> cancelled { 0 };
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // T, a letter per thread and i as one character give 600 different names, so no
                // entry replaces another. For i = 0 the last character is zero, which a u16string
                // counts like any other.
                std::u16string name = u"T" + std::u16string(1, char16_t(u'a' + t)) + std::u16string(1, char16_t(i));
                queue.schedule(name, uint32_t(i % 7), countCalls, &calls);
                // Cancels i = 0, 3, ... 198, which is 67 names per thread and 201 in all. Only a
                // cancel that found its entry is counted.
                if (i % 3 == 0 && queue.cancel(name))
                    ++cancelled;
            }
        });
    // The threads are joined before the clock moves and before the first fire(), so host.seconds
    // is never changed while they read it.
    for (auto& thread : threads)
        thread.join();
    // The clock moves past every deadline; fire until the queue is empty.
    host.seconds += 1.0;
    // The limit of 10 rounds turns a queue that never empties into a failed check instead of an
    // endless loop.
    for (int round = 0; round < 10 && queue.pendingCount() > 0; ++round)
        queue.fire(queue.armedTimer());
    EXPECT_EQ(queue.pendingCount(), 0u);
    // 600 in all: if each cancel finds its entry, 201 are cancelled and 399 fire. An entry lost or
    // fired twice changes the sum.
    EXPECT_EQ(calls.load() + cancelled.load(), 3 * kPerThread);
    EXPECT_EQ(queue.armedTimer(), 0u);
}

} // namespace
