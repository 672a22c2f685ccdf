// UsageStatistics: the per-provider usage counters as they are stored and as
// they are sent, and the writer thread that stores them. The provider table
// (ProviderTable.h) counts on the main thread, fills a record and hands it to
// the writer; the writer puts it into the user's registry store and into the
// disk cache and never touches the settings registry.
//
// Stored record (little-endian u32 words, zero-padded to a multiple of the
// disk cache's sector size):
//   offset  0   checksum: sum mod 2^32 of every later word of the padded record
//   offset  4   version, 1
//   offset  8   client id
//   offset 12   last hour tick (seconds since 1970)
//   offset 16   n, number of entries
//   offset 20 + 20i  entry i: id, used this hour (0 or 1), pick count,
//                    online hours, offline hours
//
// Cookie record (Base64 with "=" padding, sent as the second cookie):
//   offset  0   checksum: sum mod 2^32 of the words from offset 4 to the end
//   offset  4   magic 0x73827D36
//   offset  8   version, 1
//   offset 12   client id
//   offset 16   m, number of entries
//   offset 20 + 16i  entry i: id, pick count, online hours, offline hours
#pragma once

#include "common/base/Status.h"
#include "common/dbase/DiskCache.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MemoryBlock;

constexpr uint32_t kStatisticsVersion = 1;
constexpr size_t kStatisticsHeaderBytes = 20; // checksum, version, client id, hour tick, count
constexpr size_t kStatisticsEntryBytes = 20; // id, used flag, picks, online hours, offline hours
constexpr uint32_t kStatsCookieMagic = 0x73827D36;
constexpr size_t kStatsCookieHeaderBytes = 20; // checksum, magic, version, client id, count
constexpr size_t kStatsCookieEntryBytes = 16; // id, picks, online hours, offline hours

// The disk-cache id of the stored record: type 10 (no registered node type),
// version 1, data version 1.
constexpr DiskCacheId kStatisticsCacheId { { 0x010A0001, 0, 0, 0 } };

struct ProviderUsage {
    int32_t id = -1;
    bool usedThisHour = false;
    uint32_t pickCount = 0;
    uint32_t onlineHours = 0;
    uint32_t offlineHours = 0;
};

struct StoredStatistics {
    uint32_t clientId = 0;
    uint32_t lastHourTick = 0;
    std::vector<ProviderUsage> entries;
};

// The stored record of statistics in size bytes (the caller's buffer, which
// must be a multiple of 4 and hold the record); the padding is zeroed.
void encodeStatisticsRecord(const StoredStatistics& statistics, uint8_t* out, size_t size);
// Bytes the stored record needs before padding.
constexpr size_t statisticsRecordBytes(size_t entries)
{
    return kStatisticsHeaderBytes + kStatisticsEntryBytes * entries;
}
// Reads a stored record of size bytes. False (out untouched) for a wrong
// checksum or version, or for an entry count the record's size cannot hold.
bool decodeStatisticsRecord(const uint8_t* data, size_t size, StoredStatistics& out);

// The cookie record of the reporting providers, Base64-encoded.
std::string encodeStatsCookie(uint32_t clientId, const std::vector<ProviderUsage>& reported);

// Seconds since 1970: the wall clock read once, at the first call, plus the
// whole seconds a monotonic clock has counted since. Any thread.
uint32_t currentTimeSeconds();

// Where the writer keeps its copy outside the disk cache; the program's is the
// binary value "PStats" of the product's key in the user's registry store.
class StatisticsStore {
public:
    virtual ~StatisticsStore() = default;
    virtual Status read(std::vector<uint8_t>& out) = 0;
    virtual Status write(const uint8_t* data, size_t size) = 0;
};
StatisticsStore& userRegistryStatisticsStore();

// The statistics writer: one thread, started by the first save, that writes
// each queued record to the store and to the disk cache under (source,
// kStatisticsCacheId). A failing store does not keep the record from the disk
// cache, nor the other way round. save and stop are called from one thread
// (the main thread); the writer thread only writes.
class StatisticsWriter {
public:
    StatisticsWriter(DiskCache* diskCache, StatisticsStore* store);
    // Finishes the queued records, then ends the thread.
    ~StatisticsWriter();
    StatisticsWriter(const StatisticsWriter&) = delete;
    StatisticsWriter& operator=(const StatisticsWriter&) = delete;

    // Queues block (one reference is taken) for source; with wait, returns
    // once it has been written. 0, or kErrNoMemory when the thread cannot start.
    Status save(MemoryBlock* block, uint16_t source, bool wait);
    // Writes what is queued and ends the thread; later saves start it again.
    void stop();

private:
    struct Job;
    void run();
    void write(Job& job);

    DiskCache* disk_;
    StatisticsStore* store_;
    std::mutex lock_; // the statistics lock: jobs and the thread state
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> jobs_; // oldest first
    bool stopping_ = false;
    std::thread thread_;
};
