#include "data/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A work item the test drives: each run can be held at a gate, and the test
// waits for runs to start or end by spinning on counters (no sleeps).
class GatedWork final : public PumpWork {
public:
    bool pumpWork() override
    {
        started.fetch_add(1);
        while (gateClosed.load()) {
            if (pool && pool->stopping())
                sawStopping.store(true);
            std::this_thread::yield();
        }
        finished.fetch_add(1);
        return true;
    }
    void waitStarted(int n)
    {
        while (started.load() < n)
            std::this_thread::yield();
    }
    void waitFinished(int n)
    {
        while (finished.load() < n)
            std::this_thread::yield();
    }

    std::atomic<bool> gateClosed { false };
    std::atomic<bool> sawStopping { false };
    std::atomic<int> started { 0 };
    std::atomic<int> finished { 0 };
    WorkerPool* pool = nullptr;
};

TEST(WorkerPoolTest, StartRunsEveryWorkerAndAStartedPoolCannotStartAgain)
{
    GatedWork work;
    WorkerPool pool(&work, 3);
    EXPECT_EQ(pool.runningWorkers(), 0u);
    pool.wake(); // before start: nothing
    pool.setPeriod(WorkerPool::kWaitForever);
    ASSERT_EQ(pool.start(), kStatusSuccess);
    EXPECT_EQ(pool.runningWorkers(), 3u) << "start returns once every worker runs";
    EXPECT_EQ(pool.start(), kErrObjectActive);
    EXPECT_EQ(pool.stop(), kStatusSuccess);
    EXPECT_EQ(pool.runningWorkers(), 0u);
    EXPECT_EQ(work.started.load(), 0) << "never woken, never run";
    EXPECT_EQ(pool.start(), kErrObjectActive) << "a stopped pool is only destroyed";
}

TEST(WorkerPoolTest, ThreeWakesWhileWaitingGiveOneRunAtOnceAndOneMore)
{
    GatedWork work;
    WorkerPool pool(&work, 1);
    pool.setPeriod(WorkerPool::kWaitForever);
    ASSERT_EQ(pool.start(), kStatusSuccess);
    work.gateClosed = true;
    pool.wake();
    work.waitStarted(1); // released at once
    pool.wake();
    pool.wake(); // counted no further
    work.gateClosed = false;
    work.waitFinished(2); // the second run starts without waiting
    // A third run would need another wake; make one and see it is the only one.
    work.gateClosed = true;
    pool.wake();
    work.waitStarted(3);
    EXPECT_EQ(work.started.load(), 3);
    work.gateClosed = false;
    work.waitFinished(3);
    pool.stop();
    EXPECT_EQ(work.finished.load(), 3);
}

TEST(WorkerPoolTest, StopWhileTheWorkerRunsReturnsAfterTheItemAndRunsNoMore)
{
    for (uint32_t workers : { 1u, 3u }) {
        SCOPED_TRACE(workers);
        GatedWork work;
        WorkerPool pool(&work, workers);
        work.pool = &pool;
        pool.setPeriod(WorkerPool::kWaitForever);
        ASSERT_EQ(pool.start(), kStatusSuccess);
        work.gateClosed = true;
        pool.wake();
        work.waitStarted(static_cast<int>(workers));
        std::atomic<bool> stopped { false };
        std::thread stopper([&] {
            pool.stop();
            stopped = true;
        });
        while (!work.sawStopping.load())
            std::this_thread::yield();
        EXPECT_FALSE(stopped.load()) << "stop returned while an item was running";
        work.gateClosed = false;
        stopper.join();
        EXPECT_EQ(pool.runningWorkers(), 0u);
        EXPECT_EQ(work.finished.load(), static_cast<int>(workers));
        EXPECT_EQ(work.started.load(), static_cast<int>(workers)) << "no item starts once stop was asked";
    }
}

TEST(WorkerPoolTest, ZeroPeriodRunsWithoutWakesAndWorkersMeetAtTheBarrier)
{
    // Three workers with no wait: they run round after round, meeting at the
    // barrier, until stopped; stop must not leave one stuck at the barrier.
    GatedWork work;
    WorkerPool pool(&work, 3);
    pool.setPeriod(0);
    ASSERT_EQ(pool.start(), kStatusSuccess);
    work.waitFinished(30);
    pool.stop();
    EXPECT_EQ(pool.runningWorkers(), 0u);
    EXPECT_EQ(work.started.load(), work.finished.load());
}

TEST(WorkerPoolTest, DestroyingARunningPoolStopsItFirst)
{
    GatedWork work;
    {
        WorkerPool pool(&work, 2);
        pool.setPeriod(0);
        ASSERT_EQ(pool.start(), kStatusSuccess);
        work.waitFinished(4);
    }
    EXPECT_EQ(work.started.load(), work.finished.load());
}

} // namespace
