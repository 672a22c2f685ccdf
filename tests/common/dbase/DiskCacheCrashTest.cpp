// Crash safety: the file layer stops (or tears its last write) after the n-th
// changing operation, for every n over a workload, as if the machine had
// stopped there. The reopened cache must be consistent, must hold every
// entry a successful checkpoint made durable, and must return for every
// entry either exactly the bytes stored or a miss.
#include "DiskCacheTestSupport.h"

#include "common/dbase/FaultInjectingFileSystem.h"

#include <gtest/gtest.h>

#include <set>

using namespace dctest;

namespace {

constexpr uint64_t kLimit = 32u << 20;

DiskCacheId workloadId(uint32_t n) { return makeId(n * 97 + 5, 0xC0DE); }
// Mostly single-block entries keep the operation count small; every tenth spans several blocks.
uint32_t workloadLength(uint32_t n) { return n % 10 == 0 ? 1000 + n * 131 % 3000 : n * 37 % 470; }

struct Outcome {
    std::set<uint32_t> durable; // stored, and a checkpoint since returned success
};

constexpr uint32_t kPreloaded = 140;

// Stores past the first directory split (at the 147th entry, in a transaction
// larger than the log buffer), deletes, a checkpoint, more stores and reads,
// on a file that already holds entries 0..139.
Outcome runWorkload(DiskCache& cache)
{
    Outcome outcome;
    uint16_t source = cache.registerSource(u"host", 80);
    std::set<uint32_t> stored;
    for (uint32_t n = 0; n < kPreloaded; ++n)
        stored.insert(n);
    auto store = [&](uint32_t n) {
        if (storeBytes(cache, source, workloadId(n), patternFor(workloadId(n), workloadLength(n))) == kStatusSuccess)
            stored.insert(n);
    };
    auto remove = [&](uint32_t n) {
        cache.deleteEntry(source, workloadId(n));
        stored.erase(n);
        outcome.durable.erase(n);
    };
    for (uint32_t n = kPreloaded; n < 165; ++n)
        store(n);
    for (uint32_t n = 0; n < 10; ++n)
        remove(n);
    if (cache.checkpoint() == kStatusSuccess)
        outcome.durable = stored;
    for (uint32_t n = 165; n < 190; ++n)
        store(n);
    for (uint32_t n = 10; n < 20; ++n)
        remove(n);
    std::vector<uint8_t> bytes;
    for (uint32_t n = 100; n < 120; ++n)
        fetchBytes(cache, source, workloadId(n), &bytes);
    return outcome;
}

void checkAfterCrash(const ScratchDirectory& directory, const Outcome& outcome)
{
    // Unarmed: the real files, minus the disk syncs a test does not need.
    FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
    DiskCacheOptions options;
    options.fileSystem = &fileSystem;
    DiskCache cache(directory.wide(), kLimit, options);
    ASSERT_TRUE(cache.isOpen());
    ASSERT_FALSE(cache.rebuiltAtOpen());
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
    uint16_t source = cache.registerSource(u"host", 80);
    for (uint32_t n = 0; n < 190; ++n) {
        std::vector<uint8_t> bytes;
        Status status = fetchBytes(cache, source, workloadId(n), &bytes);
        if (status == kStatusSuccess) {
            ASSERT_EQ(bytes, patternFor(workloadId(n), workloadLength(n))) << "entry " << n;
        } else {
            ASSERT_EQ(outcome.durable.count(n), 0u) << "entry " << n << " was durable, status " << std::hex << status;
        }
    }
}

void crashAtEveryOperation(bool tear)
{
    ScratchDirectory directory(tear ? "crash-tear" : "crash-stop");
    std::string base = directory.file("base.dat");
    // The same starting file for every run, made once.
    {
        DiskCache cache(directory.wide(), kLimit);
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t n = 0; n < kPreloaded; ++n)
            ASSERT_EQ(storeBytes(cache, source, workloadId(n), patternFor(workloadId(n), workloadLength(n))),
                      kStatusSuccess);
    }
    std::filesystem::rename(directory.file("cache.dat"), base);

    // A full run counts the operations to cover.
    uint64_t total = 0;
    {
        std::filesystem::copy_file(base, directory.file("cache.dat"));
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        DiskCacheOptions options;
        options.fileSystem = &fileSystem;
        {
            DiskCache cache(directory.wide(), kLimit, options);
            runWorkload(cache);
        }
        total = fileSystem.operations();
    }
    ASSERT_GT(total, 50u);
    for (uint64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE("crash at operation " + std::to_string(n));
        for (const auto& item : std::filesystem::directory_iterator(directory.path())) {
            if (item.path() != base)
                std::filesystem::remove(item.path());
        }
        std::filesystem::copy_file(base, directory.file("cache.dat"));
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        fileSystem.arm(n, tear);
        DiskCacheOptions options;
        options.fileSystem = &fileSystem;
        Outcome outcome;
        {
            DiskCache cache(directory.wide(), kLimit, options);
            outcome = runWorkload(cache);
        }
        checkAfterCrash(directory, outcome);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(DiskCacheCrash, StoppedWritesAtEveryOperation) { crashAtEveryOperation(false); }

TEST(DiskCacheCrash, TornWriteAtEveryOperation) { crashAtEveryOperation(true); }

// A long run wraps the redo log many times; a crash at its end (nothing more
// reaches the disk) must still recover.
TEST(DiskCacheCrash, CrashAfterTheLogWrapped)
{
    ScratchDirectory directory("crash-wrapped");
    FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
    DiskCacheOptions options;
    options.fileSystem = &fileSystem;
    std::set<uint32_t> durable;
    {
        DiskCache cache(directory.wide(), kLimit, options);
        uint16_t source = cache.registerSource(u"host", 80);
        std::set<uint32_t> stored;
        for (uint32_t n = 0; n < 3000; ++n) {
            uint32_t k = n % 1200;
            if (n >= 1200 && n % 3 == 0) {
                cache.deleteEntry(source, workloadId(k));
                stored.erase(k);
                durable.erase(k);
                continue;
            }
            if (storeBytes(cache, source, workloadId(k), patternFor(workloadId(k), workloadLength(k))) == kStatusSuccess)
                stored.insert(k);
            if (n == 2000) {
                ASSERT_EQ(cache.checkpoint(), kStatusSuccess);
                durable = stored;
            }
        }
        fileSystem.arm(1, false);
    }
    DiskCache cache(directory.wide(), kLimit);
    ASSERT_FALSE(cache.rebuiltAtOpen());
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
    uint16_t source = cache.registerSource(u"host", 80);
    for (uint32_t k = 0; k < 1200; ++k) {
        std::vector<uint8_t> bytes;
        Status status = fetchBytes(cache, source, workloadId(k), &bytes);
        if (status == kStatusSuccess) {
            ASSERT_EQ(bytes, patternFor(workloadId(k), workloadLength(k))) << k;
        } else {
            ASSERT_EQ(durable.count(k), 0u) << k;
        }
    }
}

} // namespace
