// Feeds arbitrary bytes to the stored usage-statistics reader, as the
// registry store or the disk cache hand a record back. A record is either
// refused or holds no more entries than its bytes can, and what it holds
// survives being written again.
#include "data/UsageStatistics.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StoredStatistics stored;
    if (!decodeStatisticsRecord(data, size, stored))
        return 0;
    if (statisticsRecordBytes(stored.entries.size()) > size)
        std::abort();
    std::vector<uint8_t> again((statisticsRecordBytes(stored.entries.size()) + 3) / 4 * 4);
    encodeStatisticsRecord(stored, again.data(), again.size());
    StoredStatistics reread;
    if (!decodeStatisticsRecord(again.data(), again.size(), reread) || reread.entries.size() != stored.entries.size()
        || reread.clientId != stored.clientId || reread.lastHourTick != stored.lastHourTick)
        std::abort();
    for (size_t i = 0; i < stored.entries.size(); ++i) {
        const ProviderUsage& a = stored.entries[i];
        const ProviderUsage& b = reread.entries[i];
        if (a.id != b.id || a.usedThisHour != b.usedThisHour || a.pickCount != b.pickCount
            || a.onlineHours != b.onlineHours || a.offlineHours != b.offlineHours)
            std::abort();
    }
    return 0;
}
