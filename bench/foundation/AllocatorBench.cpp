// The heap and cell pool against glibc malloc/free of the same sizes, in the
// same run. Goal: cell-pool allocate+free at least 2x faster than malloc+free
// and no system call once the pools are warm. The allocators' only system
// calls are mmap (a new region), mprotect (committing pages) and madvise
// (decommitting), so the counters "regions" and "commits" (both taken over
// the timed loop) must stay 0.
#include "common/base/BoundaryTagHeap.h"
#include "common/base/CellPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kBatch = 1000; // blocks alive at once in the batch benchmarks

struct PageCounters {
    explicit PageCounters(PageRegionAllocator* pages)
        : pages(pages)
        , regions(pages->regionCount())
        , commits(pages->pagesCommitted())
    {
    }
    void report(benchmark::State& state) const
    {
        state.counters["regions"] = double(pages->regionCount() - regions);
        state.counters["commits"] = double(pages->pagesCommitted() - commits);
    }
    PageRegionAllocator* pages;
    size_t regions;
    size_t commits;
};

// One block allocated and freed at once, over and over.
void BM_CellPoolAllocateFree(benchmark::State& state)
{
    const size_t size = state.range(0);
    CellPool pool(16, 0, nullptr);
    pool.free(pool.allocate(size)); // warm
    const PageCounters counters(getSharedPageAllocator());
    for (auto _ : state) {
        void* cell = pool.allocate(size);
        benchmark::DoNotOptimize(cell);
        pool.free(cell);
    }
    counters.report(state);
}
BENCHMARK(BM_CellPoolAllocateFree)->Arg(16)->Arg(64)->Arg(256);

void BM_HeapAllocateFree(benchmark::State& state)
{
    const size_t size = state.range(0);
    BoundaryTagHeap heap(nullptr);
    void* keep = heap.allocate(1); // keeps the chunk from going back each time
    const PageCounters counters(getSharedPageAllocator());
    for (auto _ : state) {
        void* block = heap.allocate(size);
        benchmark::DoNotOptimize(block);
        heap.free(block);
    }
    counters.report(state);
    heap.free(keep);
}
BENCHMARK(BM_HeapAllocateFree)->Arg(16)->Arg(64)->Arg(256)->Arg(4000);

void BM_MallocFree(benchmark::State& state)
{
    const size_t size = state.range(0);
    for (auto _ : state) {
        void* block = std::malloc(size);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(64)->Arg(256)->Arg(4000);

// kBatch blocks allocated, then freed in the order they came: per-block cost
// when many are alive, as in the request pool and the glyph cache.
template <typename Allocate, typename Free> void oneBatch(std::vector<void*>& blocks, Allocate& allocate, Free& release)
{
    for (void*& block : blocks)
        block = allocate();
    benchmark::DoNotOptimize(blocks.data());
    for (void* block : blocks)
        release(block);
}

// The first batch, outside the timing, warms the pools. Page counters are
// reported for our allocators only (countPages).
template <typename Allocate, typename Free>
void runBatches(benchmark::State& state, bool countPages, Allocate allocate, Free release)
{
    std::vector<void*> blocks(kBatch);
    oneBatch(blocks, allocate, release);
    const PageCounters counters(getSharedPageAllocator());
    for (auto _ : state)
        oneBatch(blocks, allocate, release);
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (countPages)
        counters.report(state);
}

void BM_CellPoolBatch(benchmark::State& state)
{
    const size_t size = state.range(0);
    CellPool pool(16, 0, nullptr);
    runBatches(
        state, true, [&] { return pool.allocate(size); }, [&](void* cell) { pool.free(cell); });
}

void BM_HeapBatch(benchmark::State& state)
{
    const size_t size = state.range(0);
    BoundaryTagHeap heap(nullptr);
    void* keep = heap.allocate(1); // keeps the first chunk between batches
    runBatches(
        state, true, [&] { return heap.allocate(size); }, [&](void* block) { heap.free(block); });
    heap.free(keep);
}

void BM_MallocBatch(benchmark::State& state)
{
    const size_t size = state.range(0);
    runBatches(
        state, false, [&] { return std::malloc(size); }, [](void* block) { std::free(block); });
}

} // namespace

BENCHMARK(BM_CellPoolBatch)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_HeapBatch)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_MallocBatch)->Arg(16)->Arg(64)->Arg(256);
