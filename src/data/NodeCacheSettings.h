// The node cache's view of the registry: the settings it reads, copied on
// the main thread into a snapshot (the cache's users on other threads never
// touch the registry), and the counters it publishes, written on the main
// thread by updateFrame.
#pragma once

#include <cstdint>

struct mwRoot;

// What the cache reads of root.cache and root.export.options, copied on the
// main thread.
struct NodeCacheSettings {
    double overheadMargin = 0.025; // share of the budget the cache pool may use
    int32_t nodeTableSize = 0x10000; // node table size hint
    int32_t nodePoolRegionSize = 0x400000; // node pool region bytes
    int32_t cachePoolRegionSize = 0x40000; // cache pool region bytes
    double pinSeconds = 0.1; // how long a used node is safe from the memory pass
    double frameSeconds = 1.0 / 60.0; // nominal frame time for pinSeconds
    double unloadSeconds = 0.0005; // time budget of one purge
    int32_t memoryUsageMegabytes = 32; // memory budget, at least 16
    int32_t texPriOffset = 1, texPriScale = 4; // priority rules, clamped when the cache is made
    int32_t nodePriOffset = 2, nodePriScale = 4;
    int32_t qtPriOffset = 0, qtPriScale = 3;
    int32_t terrainPriOffset = 0, terrainPriScale = 4;
};

// Counters the cache keeps; updateFrame publishes them.
struct NodeCacheStatistics {
    uint32_t frame = 0;
    double frameRate = 0;
    uint32_t nodeCount = 0;
    uint32_t loadedNodeCount = 0;
    uint32_t quadtreeNodeCount = 0;
    uint32_t imageryNodeCount = 0;
    uint32_t queuedCount = 0;
    uint64_t nodeBytes = 0;
    uint64_t heapBytes = 0;
    uint64_t committedBytes = 0; // both pools' committed pages (not published)
};

// The snapshot of root.cache and root.export.options "Memory Usage".
NodeCacheSettings readNodeCacheSettings(mwRoot& root);
// Writes the counters to root.cache (cacheFrame, frameRate, nodeCount,
// loadedNodeCount, qNodeCount, tNodeCount, queuedCount, cacheNodeBytes,
// cacheHeapBytes) with change notification. Main thread.
void publishNodeCacheStatistics(const NodeCacheStatistics& statistics, mwRoot& root);
