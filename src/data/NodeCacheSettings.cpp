/*
 * Moves node cache data between the registry and plain structs in both directions. One function
 * fills a snapshot from the registry's cache branch plus one export option, and the other writes
 * the counters back through the registry's setters. Neither keeps state, so a later registry
 * change reaches a snapshot only by reading again.
 */
#include "data/NodeCacheSettings.h"

#include "common/registry/SettingsSchema.h"

#include <algorithm>
#include <limits>

namespace {

// Saturates instead of wrapping, because the registry fields take a signed 32-bit value:
// 3221225472 heap bytes are published as 2147483647, where a bare cast would show a negative
// number.
int32_t clampToInt(uint64_t value)
{
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

} // namespace

NodeCacheSettings readNodeCacheSettings(mwRoot& root)
{
    auto& cache = root.cache;
    NodeCacheSettings settings;
    settings.overheadMargin = cache.overheadMargin.getDouble();
    settings.nodeTableSize = cache.nodeTableSize.getInt();
    settings.nodePoolRegionSize = cache.nodePoolRegionSize.getInt();
    settings.cachePoolRegionSize = cache.cachePoolRegionSize.getInt();
    settings.pinSeconds = cache.pinSeconds.getDouble();
    settings.frameSeconds = cache.frameSeconds.getDouble();
    settings.unloadSeconds = cache.unloadSeconds.getDouble();
    // The memory budget is the one setting taken from the export options, not from root.cache.
    settings.memoryUsageMegabytes = root.export_.options.memoryUsage.getInt();
    settings.texPriOffset = cache.texPriOffset.getInt();
    settings.texPriScale = cache.texPriScale.getInt();
    settings.nodePriOffset = cache.nodePriOffset.getInt();
    settings.nodePriScale = cache.nodePriScale.getInt();
    settings.qtPriOffset = cache.qtPriOffset.getInt();
    settings.qtPriScale = cache.qtPriScale.getInt();
    settings.terrainPriOffset = cache.terrainPriOffset.getInt();
    settings.terrainPriScale = cache.terrainPriScale.getInt();
    return settings;
}

void publishNodeCacheStatistics(const NodeCacheStatistics& statistics, mwRoot& root)
{
    auto& cache = root.cache;
    // Cast, not clamped, so the published frame keeps changing past 2147483647 instead of sticking
    // there.
    cache.cacheFrame.setInt(static_cast<int32_t>(statistics.frame));
    cache.frameRate.setDouble(statistics.frameRate);
    cache.nodeCount.setInt(clampToInt(statistics.nodeCount));
    cache.loadedNodeCount.setInt(clampToInt(statistics.loadedNodeCount));
    cache.qNodeCount.setInt(clampToInt(statistics.quadtreeNodeCount));
    cache.tNodeCount.setInt(clampToInt(statistics.imageryNodeCount));
    cache.queuedCount.setInt(clampToInt(statistics.queuedCount));
    cache.cacheNodeBytes.setInt(clampToInt(statistics.nodeBytes));
    cache.cacheHeapBytes.setInt(clampToInt(statistics.heapBytes));
}
