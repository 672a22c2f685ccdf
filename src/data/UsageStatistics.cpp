/*
 * Packs usage counters into checksummed binary records, unpacks them again, builds the Base64
 * cookie, and stores records on a background thread. The stored record's encoder and decoder must
 * agree on the same offsets, so a change to one needs the same change to the other. In the writer,
 * save queues a job, run takes jobs out in order, and write puts each into the store and then the
 * disk cache. One lock guards the queue and the stop flag.
 */
#include "data/UsageStatistics.h"

#include "common/base/Base64.h"
#include "common/base/Log.h"
#include "common/base/MemoryBlock.h"
#include "common/base/ProductIdentity.h"
#include "common/base/WinRegistry.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace {

// Largest record read back from the registry store: far above any real table
// (a thousand providers take 20 KB), so a damaged value cannot make us
// allocate without bound.
constexpr uint32_t kMaxStoredRecordBytes = 1 << 20;

// Written byte by byte, so the order does not depend on the machine: 0x01020304 becomes 04 03 02
// 01.
void putWord(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t wordAt(const uint8_t* data)
{
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16
        | static_cast<uint32_t>(data[3]) << 24;
}

// Sum mod 2^32 of the whole words in [begin, end).
uint32_t wordSum(const uint8_t* begin, const uint8_t* end)
{
    // Zero words add nothing, so the padding does not change the sum. One to three bytes left over
    // at the end are not counted.
    uint32_t sum = 0;
    for (const uint8_t* at = begin; at + 4 <= end; at += 4)
        sum += wordAt(at);
    return sum;
}

std::u16string statisticsKeyPath()
{
    return std::u16string(u"Software\\Quorvex\\") + getProductName();
}

class UserRegistryStore final : public StatisticsStore {
public:
    Status read(std::vector<uint8_t>& out) override
    {
        // The first call only asks for the size, which is checked against the limit before
        // anything is allocated. The second may report another size, and a failed one must leave
        // no half-filled bytes, hence the final resize.
        const std::u16string key = statisticsKeyPath();
        uint32_t size = 0;
        if (regGetBinary(kHiveCurrentUser, key.c_str(), u"PStats", nullptr, &size) != kStatusSuccess || size == 0
            || size > kMaxStoredRecordBytes)
            return kErrInvalidArgument;
        out.resize(size);
        const Status status = regGetBinary(kHiveCurrentUser, key.c_str(), u"PStats", out.data(), &size);
        out.resize(status == kStatusSuccess ? size : 0);
        return status;
    }
    Status write(const uint8_t* data, size_t size) override
    {
        return regSetBinary(
            kHiveCurrentUser, statisticsKeyPath().c_str(), u"PStats", data, static_cast<uint32_t>(size));
    }
};

} // namespace

void encodeStatisticsRecord(const StoredStatistics& statistics, uint8_t* out, size_t size)
{
    const size_t needed = statisticsRecordBytes(statistics.entries.size());
    if (size < needed || size % 4 != 0)
        return;
    // Two entries need 60 bytes; in a 512-byte buffer the other 452 must be zeroed, or leftover
    // memory contents would enter the checksum and the stored record.
    std::memset(out, 0, size);
    putWord(out + 4, kStatisticsVersion);
    putWord(out + 8, statistics.clientId);
    putWord(out + 12, statistics.lastHourTick);
    putWord(out + 16, static_cast<uint32_t>(statistics.entries.size()));
    uint8_t* entry = out + kStatisticsHeaderBytes;
    for (const ProviderUsage& usage : statistics.entries) {
        putWord(entry, static_cast<uint32_t>(usage.id));
        putWord(entry + 4, usage.usedThisHour ? 1 : 0);
        putWord(entry + 8, usage.pickCount);
        putWord(entry + 12, usage.onlineHours);
        putWord(entry + 16, usage.offlineHours);
        entry += kStatisticsEntryBytes;
    }
    putWord(out, wordSum(out + 4, out + size)); // last: it covers everything above
}

bool decodeStatisticsRecord(const uint8_t* data, size_t size, StoredStatistics& out)
{
    if (!data || size < kStatisticsHeaderBytes)
        return false;
    // A buffer of zeros passes the checksum, 0 against 0, and is turned away by the version.
    if (wordAt(data) != wordSum(data + 4, data + size) || wordAt(data + 4) != kStatisticsVersion)
        return false;
    // The checksum is no proof against a record made to pass it: the count
    // must fit the bytes that are there.
    const uint32_t count = wordAt(data + 16);
    // Dividing cannot overflow, as count * 20 could with a 32-bit size_t. A 512-byte record has
    // room for (512 - 20) / 20 = 24 entries, so 24 passes and 25 fails.
    if (count > (size - kStatisticsHeaderBytes) / kStatisticsEntryBytes)
        return false;
    StoredStatistics decoded;
    decoded.clientId = wordAt(data + 8);
    decoded.lastHourTick = wordAt(data + 12);
    decoded.entries.resize(count);
    const uint8_t* entry = data + kStatisticsHeaderBytes;
    for (ProviderUsage& usage : decoded.entries) {
        usage.id = static_cast<int32_t>(wordAt(entry));
        usage.usedThisHour = wordAt(entry + 4) != 0;
        usage.pickCount = wordAt(entry + 8);
        usage.onlineHours = wordAt(entry + 12);
        usage.offlineHours = wordAt(entry + 16);
        entry += kStatisticsEntryBytes;
    }
    out = std::move(decoded);
    return true;
}

std::string encodeStatsCookie(uint32_t clientId, const std::vector<ProviderUsage>& reported)
{
    // Two providers give 20 + 2 * 16 = 52 bytes, which Base64 turns into 72 characters.
    std::vector<uint8_t> record(kStatsCookieHeaderBytes + kStatsCookieEntryBytes * reported.size());
    putWord(&record[4], kStatsCookieMagic);
    putWord(&record[8], kStatisticsVersion);
    putWord(&record[12], clientId);
    putWord(&record[16], static_cast<uint32_t>(reported.size()));
    uint8_t* entry = record.data() + kStatsCookieHeaderBytes;
    for (const ProviderUsage& usage : reported) {
        putWord(entry, static_cast<uint32_t>(usage.id));
        putWord(entry + 4, usage.pickCount);
        putWord(entry + 8, usage.onlineHours);
        putWord(entry + 12, usage.offlineHours);
        entry += kStatsCookieEntryBytes;
    }
    putWord(record.data(), wordSum(record.data() + 4, record.data() + record.size()));
    std::string text(base64EncodedLength(record.size()), '\0');
    size_t written = 0;
    if (base64Encode(record.data(), record.size(), text.data(), &written) != 0) {
        logPrintf(gErrorChannel, u"could not encode stats cookie\n");
        return {};
    }
    text.resize(written);
    return text;
}

uint32_t currentTimeSeconds()
{
    struct Origin {
        std::time_t wall = std::time(nullptr);
        std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    };
    // Both clocks are read once; afterwards only the steady one moves the result. If the system
    // clock is set back during the run, the ticks the provider table compares still do not fall.
    static const Origin origin; // initialised once, thread-safe
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - origin.steady).count();
    return static_cast<uint32_t>(origin.wall + elapsed);
}

StatisticsStore& userRegistryStatisticsStore()
{
    static UserRegistryStore store;
    return store;
}

struct StatisticsWriter::Job {
    MemoryBlock* block;
    uint16_t source;
    bool done = false;
    std::condition_variable finished; // with the writer's lock

    // Runs when the last shared_ptr goes, which may be on the writer thread or on the thread that
    // called save.
    ~Job()
    {
        if (block)
            block->release();
    }
};

StatisticsWriter::StatisticsWriter(DiskCache* diskCache, StatisticsStore* store)
    : disk_(diskCache)
    , store_(store)
{
}

StatisticsWriter::~StatisticsWriter()
{
    stop();
}

Status StatisticsWriter::save(MemoryBlock* block, uint16_t source, bool wait)
{
    // Taken before anything can fail, so the caller may release its own reference whatever is
    // returned; the job's destructor gives this one back.
    block->addRef();
    auto job = std::make_shared<Job>();
    job->block = block;
    job->source = source;
    std::unique_lock<std::mutex> hold(lock_);
    if (!thread_.joinable()) {
        stopping_ = false;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return kErrNoMemory; // the job goes with its last reference
        }
    }
    jobs_.push_back(job);
    wake_.notify_all();
    // Waiting gives up the lock, so the writer can take the job. The local job keeps the condition
    // variable alive after the writer has dropped its reference.
    if (wait)
        job->finished.wait(hold, [&] { return job->done; });
    return kStatusSuccess;
}

void StatisticsWriter::stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!thread_.joinable())
            return;
        stopping_ = true;
        wake_.notify_all();
    }
    // Joined with the lock free: run needs it to take the remaining jobs and to leave, and would
    // otherwise never end.
    thread_.join();
    std::lock_guard<std::mutex> hold(lock_);
    thread_ = std::thread();
}

void StatisticsWriter::run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty())
            return; // a stop was asked and everything queued is written
        std::shared_ptr<Job> job = jobs_.front();
        jobs_.pop_front();
        // Registry and disk work runs unlocked, so a save without wait is not held up behind it.
        hold.unlock();
        write(*job);
        hold.lock();
        // Set under the lock, so a waiting save cannot miss it between its check and its sleep.
        job->done = true;
        job->finished.notify_all();
    }
}

void StatisticsWriter::write(Job& job)
{
    const auto* bytes = static_cast<const uint8_t*>(job.block->data);
    const auto size = static_cast<uint32_t>(job.block->size);
    if (store_ && store_->write(bytes, size) != kStatusSuccess)
        logPrintf(gErrorChannel, u"stats: could not write the statistics to the registry\n");
    if (!disk_)
        return;
    EntryHandle* handle = nullptr;
    if (disk_->openEntry(job.source, kStatisticsCacheId, &handle) == kStatusSuccess) {
        // An entry with enough room is reused, even a larger one; a smaller one is deleted and
        // created anew below with the record's size.
        if (disk_->validateHandle(handle) < size) {
            disk_->closeEntry(handle);
            handle = nullptr;
            disk_->deleteEntry(job.source, kStatisticsCacheId);
        }
    }
    if (!handle && disk_->storeEntry(job.source, kStatisticsCacheId, size, &handle) != kStatusSuccess)
        return;
    const DiskCacheBuffer buffer { static_cast<uint8_t*>(job.block->data), size, size };
    const Status status = disk_->writeEntry(handle, buffer);
    disk_->closeEntry(handle);
    // A partly written entry must not stay for the next loadStats to read.
    if (status != kStatusSuccess)
        disk_->deleteEntry(job.source, kStatisticsCacheId);
}
