// The disk cache's hit path (open, validate, read, close) and miss path
// (store, write, close) for 2-64 KB entries, with the cache half full and
// full, buffered and unbuffered; recovery after a full log; the checkpoint at
// shutdown. The same hit and miss workloads run against SQLite (WAL,
// synchronous=NORMAL) and LMDB (no sync per commit) in the other files.
//
// Goal: both paths at least as fast as SQLite, and hits within 1.5x of LMDB
// (buffered; the hit path times hits only, on ids found present beforehand).
#include "BenchSupport.h"

#include "common/dbase/DiskCache.h"
#include "support/dbase/FaultInjectingFileSystem.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace dcbench;

namespace {

// A cache filled once per (size, fill, unbuffered) and kept for the run.
struct FilledCache {
    std::unique_ptr<Scratch> directory;
    std::unique_ptr<DiskCache> cache;
    uint16_t source = 0;
    uint32_t stored = 0; // ids 0..stored-1 were stored
    uint32_t nextId = 0;
};

FilledCache& filledCache(uint32_t size, bool full, bool unbuffered)
{
    static std::map<std::tuple<uint32_t, bool, bool>, FilledCache> caches;
    FilledCache& filled = caches[{ size, full, unbuffered }];
    if (filled.cache)
        return filled;
    filled.directory = std::make_unique<Scratch>("diskcache");
    DiskCacheOptions options;
    options.unbuffered = unbuffered;
    filled.cache = std::make_unique<DiskCache>(filled.directory->wide(), kCacheBytes, options);
    filled.source = filled.cache->registerSource(u"bench.example", 80);
    uint32_t count = entriesFor(size, full);
    Payload payload(size);
    for (uint32_t n = 0; n < count; ++n)
        storeOne(*filled.cache, filled.source, n, payload);
    filled.cache->checkpoint();
    filled.stored = count;
    filled.nextId = count;
    return filled;
}

// The ids still present: a full cache has recycled whole clusters, and the
// miss path drops old entries at half full. Found once, outside the timing.
std::vector<uint32_t> presentIds(FilledCache& filled, uint32_t size)
{
    std::vector<uint32_t> present;
    uint32_t first = filled.stored > 2 * liveEntries(size) ? filled.stored - 2 * liveEntries(size) : 0;
    for (uint32_t n = first; n < filled.stored; ++n) {
        EntryHandle* handle = nullptr;
        if (filled.cache->openEntry(filled.source, idOf(n), &handle) != kStatusSuccess)
            continue;
        present.push_back(n);
        filled.cache->closeEntry(handle);
    }
    return present;
}

// Hits only: every id asked for is present, and a miss fails the run.
void hitPath(benchmark::State& state)
{
    uint32_t size = uint32_t(state.range(0));
    FilledCache& filled = filledCache(size, state.range(1) != 0, state.range(2) != 0);
    DiskCache& cache = *filled.cache;
    AlignedBuffer buffer(size + 4096);
    std::vector<uint32_t> present = presentIds(filled, size);
    if (present.empty()) {
        state.SkipWithError("no entry present");
        return;
    }
    Random random(7);
    for (auto _ : state) {
        uint32_t n = present[random.next() % present.size()];
        EntryHandle* handle = nullptr;
        if (cache.openEntry(filled.source, idOf(n), &handle) != kStatusSuccess) {
            state.SkipWithError("a present entry missed");
            break;
        }
        uint32_t capacity = cache.validateHandle(handle);
        DiskCacheBuffer block { buffer.data, 0, std::min(capacity, buffer.capacity) };
        Status status = cache.readEntry(handle, block);
        benchmark::DoNotOptimize(block.data[0]);
        cache.closeEntry(handle);
        if (status != kStatusSuccess) {
            state.SkipWithError("a present entry read as a miss");
            break;
        }
    }
    state.counters["entries"] = double(present.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void missPath(benchmark::State& state)
{
    uint32_t size = uint32_t(state.range(0));
    bool full = state.range(1) != 0;
    FilledCache& filled = filledCache(size, full, state.range(2) != 0);
    Payload payload(size);
    uint32_t start = filled.nextId;
    for (auto _ : state) {
        if (storeOne(*filled.cache, filled.source, filled.nextId++, payload) != kStatusSuccess)
            state.SkipWithError("store failed");
        // At half full, stay there: drop an old entry for every new one.
        if (!full)
            filled.cache->deleteEntry(filled.source, idOf(filled.nextId - 1 - entriesFor(size, false)));
    }
    filled.stored = filled.nextId;
    (void)start;
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

// Open after a crash that left a nearly full log: the replay.
void recoveryAfterFullLog(benchmark::State& state)
{
    Scratch directory("recovery");
    std::string base = directory.file("base");
    {
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        DiskCacheOptions options;
        options.fileSystem = &fileSystem;
        DiskCache cache(directory.wide(), kCacheBytes, options);
        uint16_t source = cache.registerSource(u"bench.example", 80);
        Payload payload(2048);
        // About 1.5 log blocks a store: this fills most of the 1520-block log.
        for (uint32_t n = 0; n < 700; ++n)
            storeOne(cache, source, n, payload);
        fileSystem.arm(1, FaultMode::stop); // the crash: nothing more reaches the file
    }
    std::filesystem::copy_file(directory.file("cache.dat"), base);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(
            base, directory.file("cache.dat"), std::filesystem::copy_options::overwrite_existing);
        FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
        DiskCacheOptions options;
        options.fileSystem = &fileSystem;
        state.ResumeTiming();
        {
            DiskCache cache(directory.wide(), kCacheBytes, options);
            benchmark::DoNotOptimize(cache.isOpen());
            state.PauseTiming(); // the closing checkpoint is not measured here
        }
        state.ResumeTiming();
    }
}

// The checkpoint at shutdown after a run of stores.
void checkpointAtShutdown(benchmark::State& state)
{
    Scratch directory("checkpoint");
    DiskCache cache(directory.wide(), kCacheBytes);
    uint16_t source = cache.registerSource(u"bench.example", 80);
    Payload payload(16384);
    uint32_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 300; ++i)
            storeOne(cache, source, n++, payload);
        state.ResumeTiming();
        if (cache.checkpoint() != kStatusSuccess)
            state.SkipWithError("checkpoint failed");
    }
}

void entryArguments(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({ "bytes", "full", "unbuffered" });
    for (int unbuffered : { 0, 1 })
        for (int full : { 0, 1 })
            for (int size : { 2048, 16384, 65536 })
                bench->Args({ size, full, unbuffered });
}

} // namespace

BENCHMARK(hitPath)->Apply(entryArguments);
BENCHMARK(missPath)->Apply(entryArguments);
BENCHMARK(recoveryAfterFullLog)->Unit(benchmark::kMillisecond);
BENCHMARK(checkpointAtShutdown)->Unit(benchmark::kMillisecond);
