// One DiskCache shared by several threads, as the fetcher's pump worker, the
// main thread and the statistics worker share it: stores, reads, deletes,
// checkpoints and resizes at once. Every read gives exactly the bytes stored
// or a miss, a thread finds what it stored and did not delete, and the file
// is consistent afterwards. Run under ThreadSanitizer as well.
#include "common/dbase/DiskCacheTestSupport.h"
#include "support/dbase/FaultInjectingFileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <random>
#include <set>
#include <thread>

using namespace dctest;

namespace {

constexpr uint64_t kMegabyte = 1u << 20;
constexpr uint32_t kWorkers = 4;
constexpr uint32_t kOpsPerWorker = 300;

DiskCacheId threadId(uint32_t worker, uint32_t n)
{
    return makeId(n * 2654435761u, worker, 0x7EAD);
}
uint32_t threadLength(uint32_t n)
{
    return n % 5 == 0 ? 3000 + n % 7000 : 100 + n % 900;
}

struct WorkerResult {
    std::set<uint32_t> kept; // stored, never deleted
    uint32_t wrongBytes = 0;
};

// The main thread's checkpoint, resize and verify run once per this many
// worker operations: each round walks the whole cache under its lock, and
// unpaced rounds starve the workers (minutes under ThreadSanitizer).
constexpr uint32_t kOpsPerMainRound = 16;

// Stores its own entries, deletes some, reads its own and its neighbour's.
void work(DiskCache& cache, uint16_t source, uint32_t worker, WorkerResult* result, std::atomic<uint32_t>* progress)
{
    std::mt19937 pick(worker + 1);
    for (uint32_t n = 0; n < kOpsPerWorker; ++n) {
        DiskCacheId id = threadId(worker, n);
        if (storeBytes(cache, source, id, patternFor(id, threadLength(n))) == kStatusSuccess)
            result->kept.insert(n);
        if (n % 4 == 3) {
            uint32_t victim = pick() % (n + 1);
            cache.deleteEntry(source, threadId(worker, victim));
            result->kept.erase(victim);
        }
        uint32_t other = (worker + 1) % kWorkers;
        uint32_t m = pick() % (n + 1);
        std::vector<uint8_t> bytes;
        if (fetchBytes(cache, source, threadId(other, m), &bytes) == kStatusSuccess
            && bytes != patternFor(threadId(other, m), threadLength(m)))
            ++result->wrongBytes;
        progress->fetch_add(1, std::memory_order_release);
    }
}

TEST(DiskCacheThreads, SharedCacheUnderConcurrentCallers)
{
    const struct {
        const char* name;
        uint64_t failedWrite; // 0: none
    } cases[] = { { "no fault", 0 }, { "one failed write on the way", 400 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory("threads");
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        if (c.failedWrite)
            fileSystem.arm(c.failedWrite, FaultMode::failOneWrite);
        DiskCacheOptions options;
        options.fileSystem = &fileSystem;
        options.pageFrames = 48; // eviction from every thread
        DiskCache cache(directory.wide(), 32 * kMegabyte, options);
        uint16_t source = cache.registerSource(u"host", 80);
        ASSERT_NE(source, 0);

        std::vector<WorkerResult> results(kWorkers);
        std::latch start(kWorkers + 1);
        std::atomic<bool> done { false };
        std::atomic<uint32_t> progress { 0 };
        std::vector<std::thread> threads;
        for (uint32_t worker = 0; worker < kWorkers; ++worker)
            threads.emplace_back([&, worker] {
                start.arrive_and_wait();
                work(cache, source, worker, &results[worker], &progress);
            });
        // The main thread's part: checkpoints, limit changes, sources.
        std::thread main([&] {
            start.arrive_and_wait();
            uint32_t nextRound = 0;
            for (uint32_t round = 0; !done.load(); ++round) {
                while (progress.load(std::memory_order_acquire) < nextRound && !done.load())
                    std::this_thread::yield();
                nextRound = progress.load(std::memory_order_acquire) + kOpsPerMainRound;
                cache.checkpoint();
                cache.resize((round % 2 ? 48 : 40) * kMegabyte);
                cache.registerSource(u"statistics", uint16_t(round % 3));
                std::vector<std::string> problems;
                cache.verify(&problems);
            }
        });
        for (std::thread& thread : threads)
            thread.join();
        done.store(true);
        main.join();

        if (c.failedWrite) {
            EXPECT_TRUE(fileSystem.fired());
        }
        EXPECT_TRUE(cache.isOpen());
        EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
        for (uint32_t worker = 0; worker < kWorkers; ++worker) {
            EXPECT_EQ(results[worker].wrongBytes, 0u) << "worker " << worker;
            for (uint32_t n = 0; n < kOpsPerWorker; ++n) {
                std::vector<uint8_t> bytes;
                Status status = fetchBytes(cache, source, threadId(worker, n), &bytes);
                if (status == kStatusSuccess) {
                    EXPECT_EQ(bytes, patternFor(threadId(worker, n), threadLength(n))) << worker << "/" << n;
                } else if (!c.failedWrite) {
                    // Without a fault nothing stored goes missing (40 MB hold every entry).
                    EXPECT_EQ(results[worker].kept.count(n), 0u) << worker << "/" << n << " lost";
                }
            }
        }
    }
}

} // namespace
