// The kit's heap pool against glibc malloc for the same sizes, one block at a
// time and in batches. Goal: pool allocate+free no slower than malloc+free.
#include "kit/core/igMallocMemoryPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Number of blocks held at once in the batch benchmarks.
constexpr int kBatch = 1000;

// Sets up just enough of the kit for one pool, without coreStartup. The registries are created
// before the pool is registered in them, and the pool is active before it becomes the current one.
// On destruction the registries go first, because the destructor body runs before the pool member
// is destroyed.
struct RegisteredPool {
    RegisteredPool()
    {
        igMemoryPool::createRegistries();
        pool.activate();
        igMemoryPool::registerPool(&pool);
        igMemoryPool::setCurrentPool(&pool);
        igMemoryPool::setBootstrapped(true);
    }
    ~RegisteredPool() { igMemoryPool::destroyRegistries(); }
    igMallocMemoryPool pool;
};

void BM_PoolAllocateFree(benchmark::State& state)
{
    // Made before the loop, so setting up the pool is not timed.
    RegisteredPool registered;
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = registered.pool.allocate(size);
        benchmark::DoNotOptimize(block);
        registered.pool.free(block);
    }
}

void BM_MallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        // Without this the compiler may remove a malloc and free pair whose block is never used,
        // leaving an empty loop.
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void BM_PoolAllocateFreeBatch(benchmark::State& state)
{
    RegisteredPool registered;
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        // All 1,000 blocks are taken before the first is freed, and they are freed in the order
        // they were allocated. The pool therefore cannot serve each request with the block it has
        // just got back, as it could in the single-block benchmark.
        for (void*& block : blocks)
            block = registered.pool.allocate(size);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
            registered.pool.free(block);
    }
    // One item is one allocate and free pair, so the item rate can be set against the single-block
    // runs, where one iteration is one pair.
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MallocFreeBatch(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    // The pointer array is allocated once, outside the loop, so its own storage does not count
    // against malloc.
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (void*& block : blocks)
            block = std::malloc(size);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

// Pool and malloc versions take the same three sizes, from 16 bytes to 64 KiB. A size added to one
// needs adding to its counterpart to stay comparable.
BENCHMARK(BM_PoolAllocateFree)->Arg(16)->Arg(64)->Arg(65536);
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(64)->Arg(65536);
BENCHMARK(BM_PoolAllocateFreeBatch)->Arg(16)->Arg(64)->Arg(65536);
BENCHMARK(BM_MallocFreeBatch)->Arg(16)->Arg(64)->Arg(65536);
