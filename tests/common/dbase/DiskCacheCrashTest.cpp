// Crash safety: the file layer stops (or tears its last write) after the n-th
// changing operation, for every n over a workload, as if the machine had
// stopped there; or it keeps any subset of the writes since the last sync,
// in any order; or it fails one write and lets the later ones succeed. The
// reopened cache must be consistent, must hold every entry a successful
// checkpoint made durable, and must return for every entry either exactly
// the bytes stored or a miss.
#include "DiskCacheTestSupport.h"

#include "common/dbase/DiskCacheFormat.h"
#include "support/dbase/FaultInjectingFileSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <utility>

using namespace dctest;

namespace {

constexpr uint64_t kLimit = 32u << 20;

DiskCacheId workloadId(uint32_t n)
{
    return makeId(n * 97 + 5, 0xC0DE);
}
// Entries of a cluster or more live in side files of their own.
constexpr uint32_t kSideFileEntry = 256 * 1024;

// Mostly single-block entries keep the operation count small; every tenth
// spans several blocks, and three of those written by the workload itself
// (two before its checkpoint, one after) go to side files.
uint32_t workloadLength(uint32_t n)
{
    if (n == 150 || n == 160 || n == 180)
        return kSideFileEntry + n * 1000;
    return n % 10 == 0 ? 1000 + n * 131 % 3000 : n * 37 % 470;
}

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

void crashAtEveryOperation(FaultMode mode, const char* name)
{
    ScratchDirectory directory(name);
    std::string base = directory.file("base.dat");
    // The same starting file for every run, made once.
    {
        DiskCache cache(directory.wide(), kLimit);
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t n = 0; n < kPreloaded; ++n)
            ASSERT_EQ(
                storeBytes(cache, source, workloadId(n), patternFor(workloadId(n), workloadLength(n))), kStatusSuccess);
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
        fileSystem.arm(n, mode, n);
        DiskCacheOptions options;
        options.fileSystem = &fileSystem;
        Outcome outcome;
        {
            DiskCache cache(directory.wide(), kLimit, options);
            outcome = runWorkload(cache);
        }
        fileSystem.settleCrash();
        checkAfterCrash(directory, outcome);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(DiskCacheCrash, StoppedWritesAtEveryOperation)
{
    crashAtEveryOperation(FaultMode::stop, "crash-stop");
}

TEST(DiskCacheCrash, TornWriteAtEveryOperation)
{
    crashAtEveryOperation(FaultMode::tear, "crash-tear");
}

// Many log flushes between two syncs here (the page cache holds the whole
// directory): the crash keeps some of them and loses others.
TEST(DiskCacheCrash, SubsetOfTheUnsyncedWritesAtEveryOperation)
{
    crashAtEveryOperation(FaultMode::loseUnsynced, "crash-subset");
}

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
            if (storeBytes(cache, source, workloadId(k), patternFor(workloadId(k), workloadLength(k)))
                == kStatusSuccess)
                stored.insert(k);
            if (n == 2000) {
                ASSERT_EQ(cache.checkpoint(), kStatusSuccess);
                durable = stored;
            }
        }
        fileSystem.arm(1, FaultMode::stop);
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

// Between the engine and the fault layer: notes the fault layer's operation
// number of every write (with its offset) and every sync, so a test can find
// where the engine wrote pages back.
class OperationLog final : public CacheFileSystem {
public:
    struct Operation {
        uint64_t number;
        bool sync;
        uint64_t offset;
    };

    explicit OperationLog(FaultInjectingFileSystem& inner)
        : inner_(inner)
    {
    }
    Status open(
        const std::string& path, CacheFileOpen mode, CacheFileFlags flags, std::unique_ptr<CacheFile>* file) override
    {
        std::unique_ptr<CacheFile> opened;
        Status status = inner_.open(path, mode, flags, &opened);
        if (status == kStatusSuccess)
            *file = std::make_unique<File>(*this, std::move(opened));
        return status;
    }
    Status remove(const std::string& path) override { return inner_.remove(path); }
    Status list(const std::string& directory, std::vector<std::string>* names) override
    {
        return inner_.list(directory, names);
    }
    Status createDirectories(const std::string& directory) override { return inner_.createDirectories(directory); }
    Status syncDirectory(const std::string& directory) override { return inner_.syncDirectory(directory); }

    std::vector<Operation> operations;

private:
    class File final : public CacheFile {
    public:
        File(OperationLog& log, std::unique_ptr<CacheFile> inner)
            : log_(log)
            , inner_(std::move(inner))
        {
        }
        Status readAt(uint64_t offset, void* data, size_t length, size_t* done) override
        {
            return inner_->readAt(offset, data, length, done);
        }
        Status writeAt(uint64_t offset, const void* data, size_t length) override
        {
            Status status = inner_->writeAt(offset, data, length);
            log_.operations.push_back({ log_.inner_.operations(), false, offset });
            return status;
        }
        Status sync() override
        {
            Status status = inner_->sync();
            log_.operations.push_back({ log_.inner_.operations(), true, 0 });
            return status;
        }
        Status size(uint64_t* bytes) override { return inner_->size(bytes); }
        Status setSize(uint64_t bytes) override { return inner_->setSize(bytes); }

    private:
        OperationLog& log_;
        std::unique_ptr<CacheFile> inner_;
    };

    FaultInjectingFileSystem& inner_;
};

// The first run of page write-backs: two or more writes outside the log
// (entry data is never written in such a run) that end in a sync. Returns the
// operation numbers from the one before the run (the sync that made the log
// durable, or the last log write) to the next sync after the run's own: the
// pages, the sync that makes them durable, the marker naming the new replay
// start and the sync that makes that durable. {0, 0} when there is none.
std::pair<uint64_t, uint64_t> firstWriteBackRun(const std::vector<OperationLog::Operation>& operations)
{
    const uint64_t logStart = uint64_t(dcformat::kFirstLogBlock) * dcformat::kBlockSize;
    const uint64_t logEnd = logStart + uint64_t(dcformat::kLogBlocks) * dcformat::kBlockSize;
    auto isPage = [&](const OperationLog::Operation& operation) {
        return !operation.sync && (operation.offset < logStart || operation.offset >= logEnd);
    };
    for (size_t i = 1; i < operations.size(); ++i) {
        if (!operations[i].sync)
            continue;
        size_t first = i;
        while (first > 0 && isPage(operations[first - 1]))
            --first;
        if (i - first < 2 || first == 0)
            continue;
        for (size_t k = i + 1; k < operations.size(); ++k)
            if (operations[k].sync)
                return { operations[first - 1].number, operations[k].number };
    }
    return { 0, 0 };
}

// New entries until the redo log runs short: the reservation writes every
// logged transaction's pages back under one sync, then moves the replay start.
// A crash anywhere in it, keeping any subset of the unsynced writes, must
// leave a consistent file that still holds every entry it held before.
TEST(DiskCacheCrash, CrashWhileTheLogMakesRoomKeepsEveryEarlierEntry)
{
    ScratchDirectory directory("crash-reserve");
    std::string base = directory.file("base.dat");
    {
        DiskCache cache(directory.wide(), kLimit);
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t n = 0; n < kPreloaded; ++n)
            ASSERT_EQ(
                storeBytes(cache, source, workloadId(n), patternFor(workloadId(n), workloadLength(n))), kStatusSuccess);
    }
    std::filesystem::rename(directory.file("cache.dat"), base);
    auto freshCopy = [&] {
        for (const auto& item : std::filesystem::directory_iterator(directory.path()))
            if (item.path() != base)
                std::filesystem::remove(item.path());
        std::filesystem::copy_file(base, directory.file("cache.dat"));
    };
    auto store = [](DiskCache& cache, uint16_t source, uint32_t n) {
        return storeBytes(cache, source, workloadId(n), patternFor(workloadId(n), workloadLength(n)));
    };

    // A run without faults finds how many stores reach the reservation and
    // where its operations lie.
    constexpr uint32_t kMaxStores = 4000;
    uint32_t stores = 0;
    std::pair<uint64_t, uint64_t> window;
    {
        freshCopy();
        FaultInjectingFileSystem faults(posixCacheFileSystem());
        OperationLog log(faults);
        DiskCacheOptions options;
        options.fileSystem = &log;
        DiskCache cache(directory.wide(), kLimit, options);
        uint16_t source = cache.registerSource(u"host", 80);
        while (firstWriteBackRun(log.operations).first == 0 && stores < kMaxStores)
            ASSERT_EQ(store(cache, source, kPreloaded + stores++), kStatusSuccess);
        stores += 4; // a few commits after it
        window = firstWriteBackRun(log.operations);
    }
    ASSERT_NE(window.first, 0u) << "no reservation within " << kMaxStores << " stores";

    for (uint64_t at = window.first; at <= window.second + 1; ++at) {
        SCOPED_TRACE("crash at operation " + std::to_string(at));
        freshCopy();
        FaultInjectingFileSystem faults(posixCacheFileSystem());
        faults.arm(at, FaultMode::loseUnsynced, at);
        {
            DiskCacheOptions options;
            options.fileSystem = &faults;
            DiskCache cache(directory.wide(), kLimit, options);
            uint16_t source = cache.registerSource(u"host", 80);
            for (uint32_t n = 0; n < stores; ++n)
                store(cache, source, kPreloaded + n);
        }
        ASSERT_TRUE(faults.fired());
        faults.settleCrash();

        DiskCache cache(directory.wide(), kLimit);
        ASSERT_TRUE(cache.isOpen());
        ASSERT_FALSE(cache.rebuiltAtOpen());
        ASSERT_EQ(problemsOf(cache), std::vector<std::string>());
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t n = 0; n < kPreloaded + stores; ++n) {
            std::vector<uint8_t> bytes;
            Status status = fetchBytes(cache, source, workloadId(n), &bytes);
            if (status == kStatusSuccess) {
                ASSERT_EQ(bytes, patternFor(workloadId(n), workloadLength(n))) << "entry " << n;
            } else {
                ASSERT_GE(n, kPreloaded) << "entry " << n << " was in the file before, status " << std::hex << status;
            }
        }
    }
}

// Opening writes too (the replayed pages and a checkpoint): a write failing
// there costs the session nothing and the file none of its entries.
TEST(DiskCacheCrash, FailedWriteWhileOpeningKeepsEveryEntry)
{
    ScratchDirectory directory("crash-open");
    std::string base = directory.file("base.dat");
    {
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        DiskCacheOptions options;
        options.fileSystem = &fileSystem;
        DiskCache cache(directory.wide(), kLimit, options);
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t n = 0; n < 40; ++n)
            ASSERT_EQ(
                storeBytes(cache, source, workloadId(n), patternFor(workloadId(n), workloadLength(n))), kStatusSuccess);
        ASSERT_EQ(cache.checkpoint(), kStatusSuccess);
        for (uint32_t n = 40; n < 60; ++n) // log records the next open replays
            storeBytes(cache, source, workloadId(n), patternFor(workloadId(n), workloadLength(n)));
        fileSystem.arm(1, FaultMode::stop); // no closing checkpoint
    }
    std::filesystem::rename(directory.file("cache.dat"), base);
    uint64_t openingWrites = 0;
    {
        std::filesystem::copy_file(base, directory.file("cache.dat"));
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        DiskCacheOptions options;
        options.fileSystem = &fileSystem;
        DiskCache cache(directory.wide(), kLimit, options);
        openingWrites = fileSystem.writes();
    }
    ASSERT_GT(openingWrites, 0u);
    for (uint64_t n = 1; n <= openingWrites; ++n) {
        SCOPED_TRACE("failed write " + std::to_string(n));
        std::filesystem::remove(directory.file("cache.dat"));
        std::filesystem::copy_file(base, directory.file("cache.dat"));
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        fileSystem.arm(n, FaultMode::failOneWrite);
        DiskCacheOptions options;
        options.fileSystem = &fileSystem;
        DiskCache cache(directory.wide(), kLimit, options);
        ASSERT_TRUE(fileSystem.fired());
        ASSERT_TRUE(cache.isOpen());
        EXPECT_FALSE(cache.rebuiltAtOpen());
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t k = 0; k < 60; ++k) {
            std::vector<uint8_t> bytes;
            Status status = fetchBytes(cache, source, workloadId(k), &bytes);
            ASSERT_TRUE(status == kStatusSuccess || k >= 40) << k;
            if (status == kStatusSuccess) {
                ASSERT_EQ(bytes, patternFor(workloadId(k), workloadLength(k))) << k;
            }
        }
        EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
    }
}

// ---------------------------------------------------------------- large workloads

// A page cache of 48 frames (the largest transaction, a split over the whole
// hash table, needs about 40) under a directory of far more pages, so that
// every part of the workload evicts and writes pages back.
constexpr int kSmallPageCache = 48;
constexpr uint32_t kBaseEntries = 5000;
constexpr uint32_t kSteps = 700;
constexpr uint32_t kAllIds = kBaseEntries + kSteps;
constexpr uint32_t kCheckpointEvery = 50;

DiskCacheId spreadId(uint32_t n)
{
    return makeId(n * 2654435761u, n, 0xBA5E);
}
// Every fiftieth entry the workload stores is 256 KB or more, in a side file.
uint32_t spreadLength(uint32_t n)
{
    if (n >= kBaseEntries && n % 50 == 0)
        return kSideFileEntry + n % 7 * 40000;
    return n % 7 == 0 ? 700 + n * 13 % 2000 : n * 29 % 400;
}
std::vector<uint8_t> spreadBytes(uint32_t n)
{
    return patternFor(spreadId(n), spreadLength(n));
}

DiskCacheOptions smallCache(CacheFileSystem* fileSystem)
{
    DiskCacheOptions options;
    options.fileSystem = fileSystem;
    options.pageFrames = kSmallPageCache;
    return options;
}

// Reads back n: exactly its bytes, or a miss (never other bytes).
::testing::AssertionResult exactOrMiss(DiskCache& cache, uint16_t source, uint32_t n, bool* present)
{
    std::vector<uint8_t> bytes;
    Status status = fetchBytes(cache, source, spreadId(n), &bytes);
    *present = status == kStatusSuccess;
    if (status == kStatusSuccess && bytes != spreadBytes(n))
        return ::testing::AssertionFailure() << "entry " << n << " read back other bytes";
    return ::testing::AssertionSuccess();
}

struct Ledger {
    std::set<uint32_t> durable; // must survive
    uint64_t failures = 0; // calls that reported a failure
};

// Stores, deletes and reads spread over the whole directory, with a
// checkpoint now and then (each starts a run of log flushes between two
// syncs). An entry is durable once a checkpoint succeeded after its store
// with no failure reported in between (a failure may cost what a crash
// there would); a deleted entry no longer has to be there.
Ledger runSpreadWorkload(DiskCache& cache)
{
    Ledger ledger;
    for (uint32_t n = 0; n < kBaseEntries; ++n)
        ledger.durable.insert(n);
    std::set<uint32_t> pending;
    uint16_t source = cache.registerSource(u"host", 80);
    std::mt19937 pick(7);
    auto failed = [&](Status status) {
        if (status != kStatusSuccess && status != kErrFileNotFound && status != kErrObjectExists) {
            ++ledger.failures;
            pending.clear();
        }
    };
    for (uint32_t step = 0; step < kSteps; ++step) {
        uint32_t n = pick() % kBaseEntries;
        switch (step % 5) {
        case 0:
        case 1:
        case 2: {
            uint32_t fresh = kBaseEntries + step;
            Status status = storeBytes(cache, source, spreadId(fresh), spreadBytes(fresh));
            failed(status);
            if (status == kStatusSuccess)
                pending.insert(fresh);
            break;
        }
        case 3:
            failed(cache.deleteEntry(source, spreadId(n)));
            ledger.durable.erase(n);
            break;
        case 4: {
            bool present = false;
            EXPECT_TRUE(exactOrMiss(cache, source, n, &present));
            break;
        }
        }
        if (step % kCheckpointEvery == kCheckpointEvery - 1 || step + 1 == kSteps) {
            Status status = cache.checkpoint();
            failed(status);
            if (status == kStatusSuccess)
                ledger.durable.insert(pending.begin(), pending.end());
            pending.clear();
        }
    }
    return ledger;
}

class LargeWorkload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory_ = new ScratchDirectory("crash-large");
        DiskCache cache(directory_->wide(), kLimit, smallCache(nullptr));
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t n = 0; n < kBaseEntries; ++n)
            ASSERT_EQ(storeBytes(cache, source, spreadId(n), spreadBytes(n)), kStatusSuccess);
        std::filesystem::rename(directory_->file("cache.dat"), directory_->file("base.dat"));
    }
    static void TearDownTestSuite()
    {
        delete directory_;
        directory_ = nullptr;
    }

    void freshCopy()
    {
        for (const auto& item : std::filesystem::directory_iterator(directory_->path()))
            if (item.path().filename() != "base.dat")
                std::filesystem::remove(item.path());
        std::filesystem::copy_file(directory_->file("base.dat"), directory_->file("cache.dat"));
    }

    // Opens what the trial left with the real files and checks it.
    void checkReopened(const Ledger& ledger)
    {
        DiskCache cache(directory_->wide(), kLimit, smallCache(nullptr));
        ASSERT_TRUE(cache.isOpen());
        ASSERT_FALSE(cache.rebuiltAtOpen());
        EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t n = 0; n < kAllIds; ++n) {
            bool present = false;
            ASSERT_TRUE(exactOrMiss(cache, source, n, &present));
            ASSERT_TRUE(present || !ledger.durable.count(n)) << "durable entry " << n << " is lost";
        }
    }

    // Counts what the workload does with no fault: changing operations with the
    // close, writes without it.
    void countOperations(uint64_t* operations, uint64_t* writes)
    {
        freshCopy();
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        {
            DiskCache cache(directory_->wide(), kLimit, smallCache(&fileSystem));
            std::set<uint32_t> pages;
            cache.forEachEntry([&](const DiskCacheListing& entry) { pages.insert(entry.page); });
            ASSERT_GT(pages.size(), size_t(kSmallPageCache)) << "the directory must not fit the page cache";
            runSpreadWorkload(cache);
            *writes = fileSystem.writes(); // the failed-write trials stop before closing
        }
        *operations = fileSystem.operations();
    }

    static ScratchDirectory* directory_;
};

ScratchDirectory* LargeWorkload::directory_ = nullptr;

uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr uint64_t kTrials = 24;

TEST_F(LargeWorkload, CrashKeepsAnySubsetOfTheUnsyncedWrites)
{
    uint64_t operations = 0, writes = 0;
    ASSERT_NO_FATAL_FAILURE(countOperations(&operations, &writes));
    for (uint64_t seed = 1; seed <= kTrials; ++seed) {
        uint64_t at = 1 + mix(seed) % operations;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", crash at operation " + std::to_string(at));
        freshCopy();
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        fileSystem.arm(at, FaultMode::loseUnsynced, seed);
        Ledger ledger;
        {
            DiskCache cache(directory_->wide(), kLimit, smallCache(&fileSystem));
            ledger = runSpreadWorkload(cache);
        }
        ASSERT_TRUE(fileSystem.fired());
        fileSystem.settleCrash();
        ASSERT_NO_FATAL_FAILURE(checkReopened(ledger));
    }
}

// The session goes on with a cache after the failed write; then the machine
// stops, keeping any subset of the unsynced writes.
TEST_F(LargeWorkload, OneFailedWriteThenACrashLosesNothingStored)
{
    uint64_t operations = 0, writes = 0;
    ASSERT_NO_FATAL_FAILURE(countOperations(&operations, &writes));
    for (uint64_t seed = 1; seed <= kTrials; ++seed) {
        uint64_t at = 1 + mix(seed + 1000) % writes;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", failed write " + std::to_string(at));
        freshCopy();
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        fileSystem.arm(at, FaultMode::failOneWrite, seed);
        Ledger ledger;
        {
            DiskCache cache(directory_->wide(), kLimit, smallCache(&fileSystem));
            ledger = runSpreadWorkload(cache);
            EXPECT_TRUE(cache.isOpen());
            EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
            fileSystem.stopNow();
        }
        ASSERT_TRUE(fileSystem.fired());
        fileSystem.settleCrash();
        ASSERT_NO_FATAL_FAILURE(checkReopened(ledger));
    }
}

} // namespace
