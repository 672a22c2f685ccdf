/*
 * Routes the cache commands and the size watch through the node cache to its packet fetcher and
 * that fetcher's disk cache; either may be absent, which the clear reports as an error and the
 * watch ignores.
 */
#include "app/CacheControl.h"

#include "common/dbase/DiskCache.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "data/NodeCache.h"
#include "data/PacketFetcherImpl.h"
#include "globe/TerrainManager.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kMegabyteShift = 20;

} // namespace

void clearMemoryCache(NodeCache& cache)
{
    flushUnpinnedTerrain(cache);
}

Status clearDiskCache(NodeCache& cache)
{
    PacketFetcher* fetcher = cache.fetcher();
    DiskCache* disk = fetcher != nullptr ? fetcher->diskCache() : nullptr;
    if (disk == nullptr)
        return kErrInvalidArgument;
    // Only a PacketFetcherImpl is flushed here; any other fetcher goes straight to the clear.
    if (auto* writer = dynamic_cast<PacketFetcherImpl*>(fetcher))
        writer->flushDiskWrites();
    return disk->clear();
}

int onDiskUsageChanged(const mwValue* value, void*)
{
    // The watch hands a snapshot of the value: read, never written.
    const double megabytes = settingNumber(const_cast<mwValue*>(value), 0);
    NodeCache* cache = getNodeCache();
    PacketFetcher* fetcher = cache != nullptr ? cache->fetcher() : nullptr;
    if (DiskCache* disk = fetcher != nullptr ? fetcher->diskCache() : nullptr) {
        // The clamp comes before the cast because converting a negative double to uint64_t is
        // undefined.
        const double clamped = std::clamp(megabytes, 0.0, double(INT32_MAX));
        // Shifted in 64 bits: 4096 megabytes become 4294967296 bytes, too many for 32.
        disk->resize(uint64_t(clamped) << kMegabyteShift);
    }
    return 0;
}
