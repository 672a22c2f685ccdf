// The node cache's per-frame work: getReferent on loaded nodes, as the
// traversal asks for them every frame, against an unordered_map lookup of the
// same ids in the same run; and updateFrame unloading thousands of nodes
// within its time budget, frame after frame.
#include "common/base/BoundaryTagHeap.h"
#include "common/base/Clock.h"
#include "common/base/MemoryBlock.h"
#include "data/CacheNodetype.h"
#include "data/NodeCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint8_t kBenchType = 9;
constexpr size_t kReferentBytes = 8192; // a small terrain or imagery packet

class BenchNodetype final : public CacheNodetype {
public:
    BenchNodetype()
        : CacheNodetype(kBenchType, 1, false)
    {
    }
    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock&) override
    {
        void* referent = cache.getNodeArena(&node)->allocate(kReferentBytes);
        if (referent)
            std::memset(referent, 0x5A, kReferentBytes);
        return referent;
    }
    void destroyReferent(NodeCache&, CacheNode&, void*) override { }
};

BenchNodetype& benchType()
{
    static BenchNodetype* type = [] {
        auto* made = new BenchNodetype;
        registerCacheNodetype(made);
        return made;
    }();
    return *type;
}

CacheNodeId benchId(uint32_t index)
{
    uint8_t digits[16];
    for (uint32_t i = 0; i < 16; ++i)
        digits[i] = static_cast<uint8_t>((index >> (30 - 2 * i)) & 3);
    return makeCacheNodeId(kBenchType, 1, 1, 16, digits, 0);
}

void load(NodeCache& cache, CacheNode* node)
{
    cache.markRequested(0, &node, 1);
    MemoryBlock* data = node->type->allocateData(cache, *node, 4096, 8);
    cache.populateNode(node, data);
    data->release();
    NodeResult result { node, kStatusSuccess, false };
    cache.completeRequests(&result, 1);
}

NodeCacheSettings benchSettings()
{
    NodeCacheSettings settings;
    settings.memoryUsageMegabytes = 256; // no memory pass during the lookups
    return settings;
}

struct IdHash {
    size_t operator()(const CacheNodeId& id) const { return benchType().hashId(id); }
};

constexpr uint32_t kFrameNodes = 10000;

void BM_GetReferentLoaded(benchmark::State& state)
{
    benchType();
    NodeCache cache(benchSettings());
    std::vector<CacheNode*> nodes;
    for (uint32_t i = 0; i < kFrameNodes; ++i) {
        nodes.push_back(cache.getNode(benchId(i * 2654435761u)));
        load(cache, nodes.back());
    }
    for (auto _ : state) {
        for (CacheNode* node : nodes)
            benchmark::DoNotOptimize(cache.getReferent(node, 0));
    }
    state.SetItemsProcessed(state.iterations() * kFrameNodes);
    for (CacheNode* node : nodes)
        cache.releaseNode(node);
}
BENCHMARK(BM_GetReferentLoaded);

void BM_UnorderedMapLookupSameIds(benchmark::State& state)
{
    benchType();
    std::unordered_map<CacheNodeId, void*, IdHash> map;
    std::vector<CacheNodeId> ids;
    static char referents[kFrameNodes];
    for (uint32_t i = 0; i < kFrameNodes; ++i) {
        ids.push_back(benchId(i * 2654435761u));
        map.emplace(ids.back(), &referents[i]);
    }
    for (auto _ : state) {
        for (const CacheNodeId& id : ids)
            benchmark::DoNotOptimize(map.find(id)->second);
    }
    state.SetItemsProcessed(state.iterations() * kFrameNodes);
}
BENCHMARK(BM_UnorderedMapLookupSameIds);

// Each iteration loads range(0) nodes, lets them all go and runs frames until
// every one is unloaded and its record freed. Counters: frames it took, and
// the mean and longest updateFrame. The budget is unloadSeconds (0.5 ms).
void BM_UpdateFramePurge(benchmark::State& state)
{
    benchType();
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    NodeCache cache(benchSettings());
    double frames = 0;
    double longest = 0;
    double total = 0;
    double overBudget = 0; // frames longer than the budget plus 0.1 ms
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CacheNode*> nodes;
        for (uint32_t i = 0; i < count; ++i) {
            nodes.push_back(cache.getNode(benchId(i)));
            load(cache, nodes.back());
        }
        for (CacheNode* node : nodes)
            cache.releaseNode(node);
        state.ResumeTiming();
        while (cache.statistics().nodeCount > 0) {
            const double start = getSeconds();
            cache.updateFrame();
            const double took = getSeconds() - start;
            longest = std::max(longest, took);
            overBudget += took > 0.0006;
            total += took;
            ++frames;
        }
    }
    state.counters["frames"] = frames / static_cast<double>(state.iterations());
    state.counters["mean_frame_ms"] = 1000 * total / frames;
    state.counters["longest_frame_ms"] = 1000 * longest;
    state.counters["frames_over_0.6ms"] = overBudget / frames;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UpdateFramePurge)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
