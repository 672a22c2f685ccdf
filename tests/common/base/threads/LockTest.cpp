#include "common/base/Lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(AtomicOperations, ReturnPreviousValues)
{
    std::atomic<int32_t> counter { 5 };
    EXPECT_EQ(atomicAdd(counter, 3), 5);
    EXPECT_EQ(atomicAdd(counter, -8), 8);
    EXPECT_EQ(counter.load(), 0);

    EXPECT_EQ(compareExchange(counter, 7, 1), 0); // expected 1, held 0: unchanged
    EXPECT_EQ(counter.load(), 0);
    EXPECT_EQ(compareExchange(counter, 7, 0), 0);
    EXPECT_EQ(counter.load(), 7);
}

TEST(Lock, RecursionAndUnlockByNonOwner)
{
    Lock lock;
    lock.lock();
    lock.lock();
    lock.lock();

    int otherResult = 0;
    std::thread other([&] { otherResult = lock.unlock(); });
    other.join();
    EXPECT_EQ(otherResult, -1); // a non-owner changes nothing

    EXPECT_EQ(lock.unlock(), 0);
    EXPECT_EQ(lock.unlock(), 0);
    EXPECT_EQ(lock.unlock(), 0);
    EXPECT_EQ(lock.unlock(), -1); // fourth unlock: no longer the owner

    // Free again: another thread takes it without waiting.
    std::thread taker([&] {
        lock.lock();
        EXPECT_EQ(lock.unlock(), 0);
    });
    taker.join();
}

// Four threads increment a plain counter under the lock; a lost update or a
// second holder shows as a wrong total or a data race under the sanitizers.
TEST(Lock, ContentionAmongFourThreads)
{
    for (int32_t spin : { 0, 100 }) {
        Lock lock(spin);
        int64_t total = 0;
        int holders = 0;
        bool overlapped = false;
        constexpr int kThreads = 4;
        constexpr int kRounds = 20000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int round = 0; round < kRounds; ++round) {
                    ScopedLock hold(lock);
                    if (++holders != 1)
                        overlapped = true;
                    ++total;
                    --holders;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(total, int64_t(kThreads) * kRounds) << "spin " << spin;
        EXPECT_FALSE(overlapped) << "spin " << spin;
    }
}

TEST(Lock, WaiterSleepsUntilOwnerUnlocks)
{
    Lock lock;
    Semaphore started;
    std::atomic<bool> acquired { false };
    lock.lock();
    std::thread waiter([&] {
        started.post();
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    started.wait();
    EXPECT_FALSE(acquired.load()); // cannot have it while we hold it
    EXPECT_EQ(lock.unlock(), 0);
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

TEST(Semaphore, TryWaitCountsAndNeverBlocks)
{
    Semaphore semaphore(0);
    EXPECT_EQ(semaphore.tryWait(), -1);
    semaphore.post();
    EXPECT_EQ(semaphore.tryWait(), 0);
    EXPECT_EQ(semaphore.tryWait(), -1);

    Semaphore two(2);
    EXPECT_EQ(two.tryWait(), 0);
    EXPECT_EQ(two.tryWait(), 0);
    EXPECT_EQ(two.tryWait(), -1);
}

TEST(Semaphore, PostWakesEachWaiterOnce)
{
    Semaphore semaphore(0);
    std::atomic<int> passed { 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            semaphore.wait();
            ++passed;
        });
    }
    for (int i = 0; i < 3; ++i)
        semaphore.post();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(passed.load(), 3);
    EXPECT_EQ(semaphore.tryWait(), -1); // every post was consumed exactly once
}

// Each thread records the round it is in before the barrier; after it, every
// thread must see all parties' records of that round. Many rounds back to back
// show that the barrier is reusable at once: an early arrival of the next round
// must not release a sleeper of the previous one.
TEST(Barrier, ReleasesAllPartiesTogetherAndIsReusable)
{
    constexpr int kParties = 3;
    constexpr int kRounds = 2000;
    Barrier barrier(kParties);
    std::atomic<int> arrived[kRounds] = {};
    std::atomic<bool> early { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < kParties; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                ++arrived[round];
                barrier.wait();
                if (arrived[round].load() != kParties)
                    early = true;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(early.load());
}

TEST(Barrier, HoldsTheFirstArrivalsUntilTheLast)
{
    Barrier barrier(3);
    std::atomic<int> released { 0 };
    std::thread first([&] {
        barrier.wait();
        ++released;
    });
    std::thread second([&] {
        barrier.wait();
        ++released;
    });
    // Neither can pass before this thread, the third party, arrives.
    EXPECT_EQ(released.load(), 0);
    barrier.wait();
    first.join();
    second.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(GlobalLock, OneRecursiveLockSharedByAllThreads)
{
    constexpr int kThreads = 8;
    Barrier start(kThreads);
    int64_t total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.wait();
            for (int round = 0; round < 1000; ++round) {
                lockGlobal();
                lockGlobal(); // recursive, like every Lock
                ++total;
                unlockGlobal();
                unlockGlobal();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(total, int64_t(kThreads) * 1000);
}
