// The cell pool's per-thread caches: cells that cross threads, threads that
// end holding cells, pools that die while other threads still cache them.
#include "common/base/AllocatorTestSupport.h"

#include "common/base/CellPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace {

// A thread that stays alive between the jobs it is given; run waits for the
// job to finish.
class Worker {
public:
    Worker()
        : thread_([this] { loop(); })
    {
    }
    ~Worker()
    {
        run({});
        thread_.join();
    }

    void run(std::function<void()> job)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        const bool last = !job;
        job_ = std::move(job);
        pending_ = true;
        changed_.notify_all();
        if (!last)
            changed_.wait(hold, [this] { return !pending_; });
    }

private:
    void loop()
    {
        for (;;) {
            std::unique_lock<std::mutex> hold(mutex_);
            changed_.wait(hold, [this] { return pending_; });
            if (!job_)
                return;
            job_();
            pending_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool pending_ = false;
    std::thread thread_;
};

std::vector<void*> allocateCells(CellPool& pool, size_t size, int count)
{
    std::vector<void*> cells;
    for (int i = 0; i < count; ++i)
        cells.push_back(pool.allocate(size));
    return cells;
}

void freeCells(CellPool& pool, const std::vector<void*>& cells)
{
    for (void* cell : cells)
        pool.free(cell);
}

bool disjoint(std::vector<void*> a, std::vector<void*> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<void*> common;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
    return common.empty();
}

TEST(CellPoolThreads, CellsFreedOnAnotherThreadAreServedAgain)
{
    // Cells made on one thread and freed on another, in both directions,
    // across several sizes: once the threads are gone, the same number of
    // cells needs no new chunk.
    PageAllocatorHandle pages = makePageAllocator(0);
    CellPool pool(16, 0, pages.get());
    const size_t sizes[] = { 0, 16, 40, 200, 512, 900 };
    for (size_t size : sizes) {
        std::vector<void*> cells;
        std::thread maker([&] {
            for (int i = 0; i < 500; ++i) {
                auto* cell = static_cast<unsigned char*>(pool.allocate(size));
                ASSERT_NE(cell, nullptr);
                std::memset(cell, i & 0xFF, size);
                cells.push_back(cell);
            }
        });
        maker.join();
        ASSERT_EQ(std::set<void*>(cells.begin(), cells.end()).size(), cells.size()) << size;
        const size_t pagesUsed = pages->pagesInUse();
        std::thread freer([&] {
            for (size_t i = 0; i < cells.size(); ++i) {
                const auto* cell = static_cast<const unsigned char*>(cells[i]);
                for (size_t j = 0; j < size; ++j)
                    ASSERT_EQ(cell[j], i & 0xFF) << "size " << size;
                pool.free(cells[i]);
            }
        });
        freer.join();
        std::vector<void*> again = allocateCells(pool, size, 500);
        EXPECT_EQ(pages->pagesInUse(), pagesUsed) << size;
        EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), again.size()) << size;
        std::thread([&] { freeCells(pool, again); }).join();
    }
}

TEST(CellPoolThreads, ProducersAndConsumersPassCellsAround)
{
    // Cells handed from producer threads to consumer threads through a queue:
    // a cell served twice or returned to the wrong place shows up as a
    // damaged stamp.
    PageAllocatorHandle pages = makePageAllocator(0);
    CellPool pool(8, 0, pages.get());
    constexpr int kProducers = 2;
    constexpr int kCellsEach = 20000;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<unsigned char*, size_t>> queue;
    int producersLeft = kProducers;
    std::vector<int> damaged(2 * kProducers, 0);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kCellsEach; ++i) {
                const size_t size = 1 + (i * 7 + p) % 300;
                auto* cell = static_cast<unsigned char*>(pool.allocate(size));
                if (!cell) {
                    ++damaged[p];
                    continue;
                }
                std::memset(cell, static_cast<int>(size & 0xFF), size);
                // Some cells go straight back on the thread that made them.
                if (i % 5 == 0) {
                    pool.free(cell);
                    continue;
                }
                std::lock_guard<std::mutex> hold(mutex);
                queue.emplace_back(cell, size);
                ready.notify_one();
            }
            std::lock_guard<std::mutex> hold(mutex);
            --producersLeft;
            ready.notify_all();
        });
    }
    for (int c = 0; c < kProducers; ++c) {
        threads.emplace_back([&, c] {
            for (;;) {
                std::unique_lock<std::mutex> hold(mutex);
                ready.wait(hold, [&] { return !queue.empty() || producersLeft == 0; });
                if (queue.empty())
                    return;
                const auto [cell, size] = queue.front();
                queue.pop_front();
                hold.unlock();
                for (size_t j = 0; j < size; ++j)
                    if (cell[j] != (size & 0xFF)) {
                        ++damaged[kProducers + c];
                        break;
                    }
                pool.free(cell);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < damaged.size(); ++t)
        EXPECT_EQ(damaged[t], 0) << "thread " << t;
}

TEST(CellPoolThreads, CachedCellsGoBackWhenTheirHolderLetsGo)
{
    // A holder frees cells into its cache, then ends or flushes; another
    // thread must then get those very cells rather than new ones.
    enum class LetGo { ThreadEnds, Flush };
    for (LetGo letGo : { LetGo::ThreadEnds, LetGo::Flush }) {
        PageAllocatorHandle pages = makePageAllocator(0);
        CellPool pool(16, 0, pages.get());
        std::vector<void*> held;
        auto hold = [&] {
            held = allocateCells(pool, 32, 20);
            freeCells(pool, held);
            if (letGo == LetGo::Flush)
                pool.flushThreadCache();
        };
        if (letGo == LetGo::ThreadEnds)
            std::thread(hold).join();
        else
            hold();
        const size_t pagesUsed = pages->pagesInUse();
        std::vector<void*> taken;
        std::thread([&] {
            taken = allocateCells(pool, 32, 40);
            freeCells(pool, taken);
        }).join();
        EXPECT_EQ(pages->pagesInUse(), pagesUsed);
        for (void* cell : held)
            EXPECT_NE(std::find(taken.begin(), taken.end(), cell), taken.end())
                << (letGo == LetGo::Flush ? "flush" : "thread end") << " lost a cached cell";
    }
}

TEST(CellPoolThreads, ACellCachedByOneThreadCannotBeFreedAgainByAnother)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    CellPool pool(16, 0, pages.get());
    Worker worker;
    void* cell = pool.allocate(24);
    worker.run([&] { pool.free(cell); }); // now in the worker's cache
    pool.free(cell); // refused
    void* mine = pool.allocate(24);
    void* theirs = nullptr;
    worker.run([&] { theirs = pool.allocate(24); });
    EXPECT_EQ(theirs, cell);
    EXPECT_NE(mine, theirs);
    pool.free(mine);
    worker.run([&] { pool.free(theirs); });
}

TEST(CellPoolThreads, ADeadPoolsCacheIsNeverServedByItsSuccessor)
{
    // A pool dies while a live thread caches some of its cells, and a new
    // pool is built in the same place over the same pages: the thread must
    // not hand out the dead pool's cells, which the new pool serves anew.
    PageAllocatorHandle pages = makePageAllocator(0);
    alignas(CellPool) unsigned char place[sizeof(CellPool)];
    Worker worker;
    auto* pool = new (place) CellPool(16, 0, pages.get());
    worker.run([&] { freeCells(*pool, allocateCells(*pool, 48, 10)); });
    pool->~CellPool();
    EXPECT_EQ(pages->pagesInUse(), 0u);

    pool = new (place) CellPool(16, 0, pages.get());
    const std::vector<void*> mine = allocateCells(*pool, 48, 40);
    std::vector<void*> theirs;
    worker.run([&] { theirs = allocateCells(*pool, 48, 10); });
    EXPECT_TRUE(disjoint(mine, theirs));
    freeCells(*pool, mine);
    worker.run([&] { freeCells(*pool, theirs); });
    pool->~CellPool();
    EXPECT_EQ(pages->pagesInUse(), 0u);
}

TEST(CellPoolThreads, AThreadUsingManyPoolsKeepsEachPoolsCells)
{
    // More pools than a thread keeps caches for, used in turn: caches that
    // make room for others return their cells, so each pool keeps to its
    // one chunk per class.
    PageAllocatorHandle pages = makePageAllocator(0);
    std::vector<std::unique_ptr<CellPool>> pools;
    for (int i = 0; i < 12; ++i)
        pools.push_back(std::make_unique<CellPool>(16, 0, pages.get()));
    for (int round = 0; round < 20; ++round) {
        for (auto& pool : pools) {
            std::vector<void*> cells = allocateCells(*pool, 64, 30);
            for (void* cell : cells)
                std::memset(cell, round, 64);
            freeCells(*pool, cells);
        }
    }
    EXPECT_EQ(pages->pagesInUse(), pools.size());
    pools.clear();
    EXPECT_EQ(pages->pagesInUse(), 0u);
}

} // namespace
