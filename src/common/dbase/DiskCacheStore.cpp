// The cache engine: opening and rebuilding the file, the directory (lookup,
// insert, compaction, split, purge), block allocation with cluster recycling,
// sources, resizing, side files and the entry data path. Layouts are in
// DiskCacheFormat.h and DiskCacheEntry.h.
#include "common/dbase/DiskCacheStore.h"

#include "common/dbase/DiskCacheEntry.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

using namespace dcformat;
using namespace dcstore;

namespace {

// Pages a transaction may change, per operation: a cluster use is one map
// page; an allocation a map and a bitmap page (twice when it recycles); a
// store adds the directory page and the header.
constexpr uint32_t kTouchPages = 1;
constexpr uint32_t kAllocationPages = 4;
constexpr uint32_t kStorePages = kAllocationPages + 2;
// Clusters scanned for room before a fresh or recycled one is taken.
constexpr int kClusterScan = 64;
// Side files may take at most this share of the size limit.
constexpr uint64_t kSideFileShareDivisor = 2;

// Follows the same rounding as resize(), so that requestedLimit_ can be compared directly with the
// limit in the header.
uint32_t clampLimit(uint64_t limit)
{
    limit = std::clamp<uint64_t>(limit, kMinSizeLimit, kMaxSizeLimit);
    return uint32_t((limit + kClusterSize - 1) / kClusterSize * kClusterSize);
}

} // namespace

// Sets up memory only and touches no file. Several initializers use members set before them (path_
// uses directory_, the frame memory and lists use frames_.size()), so the declaration order in the
// class matters. A frame count of zero or less falls back to kFrames.
DiskCacheStore::DiskCacheStore(
    CacheFileSystem& fileSystem, std::string directory, uint64_t sizeLimit, bool unbuffered, int frames)
    : fs_(fileSystem)
    , directory_(std::move(directory))
    , path_(directory_ + "/cache.dat")
    , requestedLimit_(clampLimit(sizeLimit))
    , unbuffered_(unbuffered)
    , frames_(frames > 0 ? frames : kFrames)
    , frameMemory_(frames_.size() * kPageSize)
    , frameLists_(int(frames_.size()), kFrameLists)
    , logBuffer_(size_t(kLogBufferBlocks) * kBlockSize)
    , clusters_(kMaxClusters)
    , clusterLists_(int(kMaxClusters), kClusterLists)
    , scratch_(2 * kBlockSize)
{
    // One flag per cluster lets touchCluster put a cluster on the touched_ list just once.
    touchedFlags_.assign(kMaxClusters, false);
    resetPageCache();
}

DiskCacheStore::~DiskCacheStore()
{
    close();
}

// sweepSideFiles parses names of this form and builds them again to compare, so the two must
// change together.
std::string DiskCacheStore::sideFilePath(uint32_t number) const
{
    return directory_ + "/cache-" + std::to_string(number) + ".dat";
}

// Reads the copy of the header in memory. This is the limit in force, which can differ from
// requestedLimit_ while a resize is pending.
uint64_t DiskCacheStore::sizeLimit() const
{
    return load32(header_ + kHeaderSizeLimit);
}

// The wall clock is read once and then carried on by the steady clock, so setting the system time
// during a session does not disturb the order of last uses. With base 1000 and start 50.0, a
// reading of 53.7 gives 1003. Times from two sessions can still be out of order.
uint32_t DiskCacheStore::now()
{
    using namespace std::chrono;
    double seconds = duration<double>(steady_clock::now().time_since_epoch()).count();
    if (!clockStarted_) {
        clockStarted_ = true;
        clockBase_ = uint32_t(std::time(nullptr));
        clockStart_ = seconds;
    }
    return clockBase_ + uint32_t(seconds - clockStart_);
}

// ---------------------------------------------------------------- open and close

void DiskCacheStore::open(bool clearRequested)
{
    // A failure is only logged; whether the cache can be used is decided by opening the file in
    // openOrCreate.
    if (fs_.createDirectories(directory_) != kStatusSuccess)
        logError("disk cache: could not create directory %s\n", directory_.c_str());
    openOrCreate(clearRequested);
}

// Serves both open() and clear(). The order is fixed: load the file or rebuild it, finish an
// interrupted resize, apply the requested limit, and sweep side files last, because a shrink can
// drop entries and leave their files without a name in the directory.
Status DiskCacheStore::openOrCreate(bool clearRequested)
{
    failed_ = false;
    rebuilt_ = false;
    CacheFileFlags flags { unbuffered_, true, true };
    Status status = fs_.open(path_, CacheFileOpen::readWrite, flags, &file_);
    if (status == kErrFileNotFound) {
        status = fs_.open(path_, CacheFileOpen::createNew, flags, &file_);
        // The new name must reach the disk too; syncSideFiles syncs the directory while this flag
        // is set.
        namesUnsynced_ = true;
    }
    if (status == kErrInvalidArgument) {
        logError("disk cache: cache file %s is a symbolic link, refusing to use it\n", path_.c_str());
        return status;
    }
    if (status == kErrObjectActive) {
        logError("disk cache: cache file %s is in use by another process\n", path_.c_str());
        return status;
    }
    if (status != kStatusSuccess) {
        logError("disk cache: could not create cache file %s\n", path_.c_str());
        return status;
    }
    uint64_t size = 0;
    // A new file has size 0 and is formatted without being reported as damaged. A size that cannot
    // be read is treated the same way.
    bool fresh = clearRequested || file_->size(&size) != kStatusSuccess || size == 0;
    Status loaded = fresh ? kStatusSuccess : loadFile();
    if (loaded != kStatusSuccess && failed_ && !damaged_) {
        // A write of the load's checkpoint failed, not the file: once more.
        logNotice("disk cache: reloading the cache file after a failed write\n");
        failed_ = false;
        loaded = loadFile();
    }
    if (loaded != kStatusSuccess) {
        logNotice("disk cache: error loading cache file, file cleared\n");
        // Besides recording the rebuild, this keeps a failing sweep further down from rebuilding a
        // second time.
        rebuilt_ = true;
        fresh = true;
    }
    if (!fresh) {
        // Damage the load does not see (a directory or bitmap that disagrees
        // with the rest) would fail the session's first calls: rebuild now.
        std::vector<std::string> problems;
        if (!verify(&problems) || failed_) {
            logNotice("disk cache: cache file is damaged (%s), file cleared\n",
                problems.empty() ? "load" : problems.front().c_str());
            rebuilt_ = true;
            fresh = true;
        }
    }
    if (fresh && rebuildInPlace() != kStatusSuccess)
        return kErrIoFailed;
    // A resize that a crash interrupted is finished first.
    uint32_t target = load32(header_ + kHeaderTargetSize);
    // The stored target comes before the caller's wish. If a crash interrupted a shrink from 8
    // clusters to 4 and the caller now asks for 6, the file is first taken down to 4 and then
    // grown to 6.
    if (target != load32(header_ + kHeaderSizeLimit))
        applyResize(target);
    if (requestedLimit_ != sizeLimit())
        applyResize(requestedLimit_);
    // The sweep walks the whole directory and also recounts the side-file bytes that storeEntry
    // and chooseCluster rely on. If the walk fails, the directory cannot be read through, which is
    // handled as damage.
    if ((sweepSideFiles() != kStatusSuccess || failed_) && !rebuilt_) {
        logNotice("disk cache: cache file is damaged (directory), file cleared\n");
        rebuilt_ = true;
        if (rebuildInPlace() != kStatusSuccess)
            return kErrIoFailed;
        return sweepSideFiles();
    }
    return kStatusSuccess;
}

// A fresh empty file in place of the open one, so the lock is never let go.
Status DiskCacheStore::rebuildInPlace()
{
    // The old state is given up entirely, so marks left by earlier failures must not reach the new
    // file.
    failed_ = damaged_ = reloadNeeded_ = false;
    // closeEntry compares this number with the one in a handle. Without the step, a handle from
    // before the rebuild could lower the open count of a cluster in the new table.
    ++epoch_;
    resetPageCache();
    // The new file goes through the ordinary load, so it has to pass the same checks as an old one
    // and header_ and the cluster table are filled in the usual way.
    if (file_->setSize(0) != kStatusSuccess || formatFile() != kStatusSuccess || loadFile() != kStatusSuccess) {
        logError("disk cache: could not initialize cache file %s\n", path_.c_str());
        // With no usable file the store ends up closed, and removing the file lets the next open
        // start from a new one.
        file_.reset();
        fs_.remove(path_);
        return kErrIoFailed;
    }
    return kStatusSuccess;
}

// What a failed write left on disk is what a crash there would have left:
// reload it, replaying the log. Damage found in the file rebuilds it. A few
// attempts a session, so a disk that keeps failing does not cost a reload
// on every call.
void DiskCacheStore::recoverIfFailed()
{
    constexpr int kMaxRecoveries = 4;
    // recoveries_ counts attempts, successful or not; after the last one a failed store stays
    // failed.
    if (!failed_ || !file_ || recoveries_ >= kMaxRecoveries)
        return;
    ++recoveries_;
    bool damaged = damaged_;
    // Both flags are cleared before the work starts, so what they say afterwards comes from this
    // attempt. The earlier damage mark is kept in the local variable.
    failed_ = damaged_ = false;
    if (!damaged && !reloadNeeded_ && !open_) {
        // The pages and the log buffer still hold every committed change:
        // write them out again, and nothing the callers were told is lost.
        Status status = flushLog();
        if (status == kStatusSuccess && unlaid_)
            status = layOutTransaction(std::move(unlaid_));
        // The checkpoint runs only when nothing is left in unlaid_: a transaction still waiting
        // there would not be covered by it.
        if (status == kStatusSuccess && !unlaid_ && !failed_)
            status = checkpointLocked();
        if (status == kStatusSuccess && !unlaid_ && !failed_) {
            logNotice("disk cache: cache file recovered after a failed write\n");
            return;
        }
        // The memory still holds the committed changes, so the store is marked failed again and
        // nothing is thrown away.
        if (!reloadNeeded_ && !damaged_) {
            failed_ = true; // the next call tries again
            return;
        }
        damaged = damaged_;
        failed_ = damaged_ = false;
    }
    reloadNeeded_ = false;
    ++epoch_;
    // The cluster table is about to be replaced. Defunct handles get size 0 from validateHandle,
    // yet they stay in the map so that their holders can still close them.
    for (auto& item : handles_) {
        item.second->defunct = true;
        item.second->side.reset();
    }
    if (!damaged) {
        logNotice("disk cache: reloading the cache file after a failed write\n");
        std::vector<std::string> problems;
        // The reloaded file is accepted only if load, verification and sweep all succeed and no
        // write failed on the way.
        if (loadFile() == kStatusSuccess && verify(&problems) && !failed_ && sweepSideFiles() == kStatusSuccess
            && !failed_)
            return;
        // A failed write says nothing about the content of the file, so it must not lead to the
        // rebuild below, which would lose every entry.
        if (failed_ && !damaged_) {
            // Another write failed: the file stays as it is, and a later call
            // reloads it again.
            reloadNeeded_ = true;
            return;
        }
    }
    logNotice("disk cache: cache file is damaged, file cleared\n");
    // The new directory names no side files, so this sweep removes all that are left over and sets
    // their byte count to zero.
    if (rebuildInPlace() == kStatusSuccess)
        sweepSideFiles();
}

// Can be called repeatedly. Handles are only marked defunct and remain in the map until
// closeEntry, so a caller may close one after the store. The checkpoint needs the open file and
// the page cache, and therefore comes before both are let go.
void DiskCacheStore::close()
{
    if (!file_)
        return;
    for (auto& item : handles_) {
        item.second->defunct = true;
        item.second->side.reset();
    }
    endSideFileRefusals();
    if (!failed_)
        checkpointLocked();
    // After a failed write the file holds what a crash would have left, and
    // the next open recovers it; damage is found again there and rebuilt.
    file_.reset();
    resetPageCache();
}

// Builds the state in memory from the file. The header is checked twice: before the log is
// replayed only its identity counts, since a crash may have left the page older than its logged
// changes; checksum and layout have to hold afterwards.
Status DiskCacheStore::loadFile()
{
    resetPageCache();
    uint64_t size = 0;
    // A shorter file cannot contain all the fixed pages that the following steps fetch.
    if (file_->size(&size) != kStatusSuccess || size < uint64_t(kMetadataClusters) * kClusterSize) {
        logError("disk cache: could not read file header\n");
        return kErrIoFailed;
    }
    {
        PageRef header;
        if (getPage(0, true, &header) != kStatusSuccess) {
            logError("disk cache: could not read file header\n");
            return kErrIoFailed;
        }
        if (!headerIdentityValid(header.data())) {
            logError("disk cache: invalid file header in cache file\n");
            return kErrIoFailed;
        }
    }
    if (replayLog() != kStatusSuccess)
        return kErrIoFailed;
    {
        PageRef header;
        if (getPage(0, true, &header) != kStatusSuccess)
            return kErrIoFailed;
        if (!headerChecksumValid(header.data()) || !headerLayoutValid(header.data())) {
            logError("disk cache: invalid file header checksum\n");
            return kErrIoFailed;
        }
        // This copy must be in place before buildClusterTable, which asks sizeLimit() where the
        // free clusters end.
        std::memcpy(header_, header.data(), kHeaderBytes);
    }
    if (buildClusterTable() != kStatusSuccess)
        return kErrIoFailed;
    // Replayed pages go to the file now, and a checkpoint block starts the
    // log afresh: ids on from the highest one anywhere in the log, so that
    // no block a lost write left behind can ever continue the new run.
    return checkpointLocked();
}

// Checks every map entry, copies it into clusters_ and then sorts the clusters into lists. The
// header copy must already be loaded.
Status DiskCacheStore::buildClusterTable()
{
    clusterLists_ = IndexLists(int(kMaxClusters), kClusterLists);
    for (uint32_t page = 0; page < kMapPages; ++page) {
        PageRef map;
        if (getPage(kFirstMapPage + page, true, &map) != kStatusSuccess) {
            logError("disk cache: could not fetch cluster map page %u\n", kFirstMapPage + page);
            return kErrIoFailed;
        }
        bool changed = false;
        for (uint32_t i = 0; i < kMapEntriesPerPage; ++i) {
            uint32_t cluster = page * kMapEntriesPerPage + i;
            uint8_t* at = map.data() + i * kMapEntrySize;
            ClusterMapEntry entry = readMapEntry(at);
            uint16_t kind = entry.flags & kKindMask;
            bool metadata = cluster < kMetadataClusters;
            // An entry must have a known kind and no unknown flags, its longest run cannot exceed
            // its free blocks (10 free with a run of 12 is refused), the metadata flag must sit on
            // exactly the metadata clusters, and a cluster without flags must be wholly free.
            if (kind > kKindData || entry.freeBlocks > kBlocksPerCluster || entry.longestRun > entry.freeBlocks
                || (entry.flags & ~(kKindMask | kFlagAllocated | kFlagMetadata | kFlagOpen)) != 0
                || metadata != bool(entry.flags & kFlagMetadata) || (metadata && kind != kKindDirectory)
                || (entry.flags == 0 && entry.freeBlocks != kBlocksPerCluster)) {
                logError("disk cache: could not fetch cluster map page %u\n", kFirstMapPage + page);
                return kErrIoFailed;
            }
            // A flag found here comes from a session that did not close its handles. None of them
            // exists any more, and the open count below starts at zero to match.
            if (entry.flags & kFlagOpen) {
                entry.flags &= uint16_t(~kFlagOpen);
                writeMapEntry(at, entry);
                map.changed(i * kMapEntrySize, kMapEntrySize);
                changed = true;
            }
            clusters_[cluster] = { entry, 0 };
        }
        // The open flags are hints: cleared straight in the file, not logged.
        if (changed
            && (flushLog() != kStatusSuccess || syncFile() != kStatusSuccess
                || writeBack(map.frame()) != kStatusSuccess))
            return kErrIoFailed;
    }
    uint32_t limitClusters = uint32_t(sizeLimit() / kClusterSize);
    std::vector<uint32_t> used;
    // Free clusters are taken from the back: the lowest first, so the file grows in order.
    for (uint32_t cluster = kMetadataClusters; cluster < kMaxClusters; ++cluster) {
        if (clusters_[cluster].map.flags == 0)
            clusterLists_.pushFront(cluster < limitClusters ? kFreeList : kBeyondList, int(cluster));
        else
            used.push_back(cluster);
    }
    // Placing puts each cluster at the front of its list, so going from oldest to newest leaves
    // the oldest at the back, where recycling looks. Times 5, 9 and 7 are placed as 5, 7, 9, and
    // the cluster used at 5 is the first to be recycled.
    std::stable_sort(used.begin(), used.end(),
        [&](uint32_t a, uint32_t b) { return clusters_[a].map.lastUse < clusters_[b].map.lastUse; });
    for (uint32_t cluster : used)
        placeCluster(cluster);
    return kStatusSuccess;
}

// Puts a cluster at the front of the list its flags and handles call for.
void DiskCacheStore::placeCluster(uint32_t cluster)
{
    // Taken off its old list first, since a cluster belongs to one list at a time. Metadata
    // clusters return just below and stay on none, which is why chooseCluster can neither fill nor
    // recycle them.
    clusterLists_.remove(int(cluster));
    const ClusterRecord& record = clusters_[cluster];
    uint16_t flags = record.map.flags;
    if (flags & kFlagMetadata)
        return;
    int list = kDataList;
    // The size limit matters only for empty clusters. A used one stays on the list of its kind
    // even beyond the limit, until shrinkTo wipes it.
    if (flags == 0)
        list = cluster < sizeLimit() / kClusterSize ? kFreeList : kBeyondList;
    else if ((flags & kKindMask) == kKindDirectory)
        list = kDirectoryList;
    else if (record.openHandles > 0)
        list = kOpenList;
    clusterLists_.pushFront(list, int(cluster));
}

// Writes every fixed page straight to the file, past the page cache and the log, so the caller
// must have emptied the cache. rebuildInPlace also cuts the file to zero first, so no old header
// survives if this stops halfway.
Status DiskCacheStore::formatFile()
{
    AlignedBuffer page(kPageSize);
    uint32_t created = now();
    auto writePage = [&](uint32_t number, const char* message) {
        if (file_->writeAt(uint64_t(number) * kPageSize, page.data, kPageSize) == kStatusSuccess)
            return true;
        logError(message, number);
        return false;
    };
    for (uint32_t number = 0; number < kMapPages; ++number) {
        for (uint32_t i = 0; i < kMapEntriesPerPage; ++i) {
            uint32_t cluster = number * kMapEntriesPerPage + i;
            ClusterMapEntry entry;
            // Other clusters keep the defaults of ClusterMapEntry, which must describe a wholly
            // free cluster without flags: buildClusterTable accepts nothing else for an unused
            // one.
            if (cluster < kMetadataClusters) {
                entry.flags = kKindDirectory | kFlagAllocated | kFlagMetadata;
                entry.freeBlocks = entry.longestRun = 0;
                entry.lastUse = created;
            }
            writeMapEntry(page.data + i * kMapEntrySize, entry);
        }
        if (!writePage(kFirstMapPage + number, "disk cache: could not write cluster map page %u\n"))
            return kErrIoFailed;
    }
    for (uint32_t number = 0; number < kBitmapPages; ++number) {
        std::memset(page.data, 0, kPageSize);
        // The metadata clusters come first in the first bitmap page. Their bits are all set, in
        // agreement with the zero free blocks in their map entries.
        if (number == 0)
            std::memset(page.data, 0xFF, kMetadataClusters * kBitmapBytes);
        if (!writePage(kFirstBitmapPage + number, "disk cache: could not write cluster bitmap page %u\n"))
            return kErrIoFailed;
    }
    // At the start every hash leads to the one directory page, whose range is therefore written
    // below as 0 to kHashSlots - 1. Splits later hand parts of the range to new pages.
    for (uint32_t slot = 0; slot < kSlotsPerHashPage; ++slot)
        store32(page.data + slot * 4, kFirstDirectoryPage);
    for (uint32_t number = 0; number < kHashPages; ++number)
        if (!writePage(kFirstHashPage + number, "disk cache: could not write directory hash table page %u\n"))
            return kErrIoFailed;
    std::memset(page.data, 0, kPageSize);
    store16(page.data + 4, uint16_t(kHashSlots - 1));
    if (!writePage(kFirstDirectoryPage, "disk cache: could not write directory page %u\n"))
        return kErrIoFailed;
    std::memset(page.data, 0, kPageSize);
    // The rest of the metadata clusters is written as zeros, so the log area exists in full and
    // holds no old blocks.
    for (uint32_t number = kFirstDirectoryPage + 1; number < kMetadataClusters * kPagesPerCluster; ++number)
        if (!writePage(number, "disk cache: could not write log page %u\n"))
            return kErrIoFailed;
    // The header goes last, after everything it describes is durable.
    if (file_->sync() != kStatusSuccess)
        return kErrIoFailed;
    buildHeader(page.data, requestedLimit_);
    if (!writePage(0, "disk cache: could not write file header page\n") || file_->sync() != kStatusSuccess)
        return kErrIoFailed;
    return kStatusSuccess;
}

// ---------------------------------------------------------------- directory

bool DiskCacheStore::sourcePresent(uint16_t source) const
{
    // Id 0 marks an empty slot. Without this test it would match any free slot and count as
    // registered.
    if (source == 0)
        return false;
    for (uint32_t slot = 0; slot < kSourceSlots; ++slot)
        if (load16(header_ + kHeaderSources + slot * kSourceSlotSize) == source)
            return true;
    return false;
}

// Tells whether an entry could have been written by this code at all; callers other than shrinkTo
// and forEachEntry treat a false result as damage. A well-formed entry can still be stale, which
// is for entryValid to say.
bool DiskCacheStore::entryWellFormed(const DirectoryEntry& entry) const
{
    if (entry.hash != entryHash(entry.id) || entry.source == 0)
        return false;
    if (entry.sideFile)
        return entry.block != 0 && entry.block < load32(header_ + kHeaderNextSideFile);
    uint32_t cluster = entry.block / kBlocksPerCluster;
    // A run must lie within one cluster: three blocks starting at the second last block of a
    // cluster are refused.
    return entry.blocks != 0 && cluster >= kMetadataClusters && cluster < kMaxClusters
        && entry.block % kBlocksPerCluster + entry.blocks <= kBlocksPerCluster;
}

// Call it only for entries that passed entryWellFormed, because the block number is used to index
// clusters_ without a range check.
bool DiskCacheStore::entryValid(const DirectoryEntry& entry) const
{
    if (!sourcePresent(entry.source))
        return false;
    if (entry.sideFile)
        return true;
    const ClusterMapEntry& map = clusters_[entry.block / kBlocksPerCluster].map;
    // An entry made in generation 4 of its cluster goes stale when a wipe raises it to 5. The kind
    // is tested as well, since a recycled cluster may have become a directory cluster.
    return map.generation == entry.generation && (map.flags & kKindMask) == kKindData;
}

// The first directory page lies in the metadata clusters and needs its own case. Others must be in
// a cluster currently marked as directory, so a number pointing into a wiped cluster is caught.
bool DiskCacheStore::directoryPageNumberValid(uint32_t page) const
{
    if (page == kFirstDirectoryPage)
        return true;
    uint32_t cluster = page / kPagesPerCluster;
    return cluster >= kMetadataClusters && cluster < kMaxClusters
        && (clusters_[cluster].map.flags & kKindMask) == kKindDirectory;
}

// Goes from hash slot to directory page to entry. On success or a stale entry result->entry is
// filled; when nothing is found, index is the place where the key belongs. Page, range and count
// are set in each of these cases, and storeEntry uses them to insert or split. The positions hold
// only until the page changes.
Status DiskCacheStore::lookup(uint16_t source, const uint8_t* id, Lookup* result)
{
    result->hash = entryHash(id);
    {
        PageRef table;
        if (getPage(hashPageOf(result->hash), true, &table) != kStatusSuccess)
            return kErrIoFailed;
        result->page = load32(table.data() + hashOffsetOf(result->hash));
    }
    if (!directoryPageNumberValid(result->page)) {
        fail("directory hash table check", true);
        return kErrIoFailed;
    }
    PageRef directory;
    if (getPage(result->page, true, &directory) != kStatusSuccess)
        return kErrIoFailed;
    const uint8_t* data = directory.data();
    result->count = load16(data);
    result->low = load16(data + 2);
    result->high = load16(data + 4);
    // The table and the page must agree on which hashes the page covers. The count is limited here
    // too, so the search below stays within the page.
    if (result->count > kEntriesPerDirectoryPage || result->low > result->hash || result->hash > result->high
        || result->high >= kHashSlots) {
        fail("directory page check", true);
        return kErrIoFailed;
    }
    // Finds the first entry not below the key. With keys 10, 20, 30, 40 a search for 30 tries
    // index 2, then 1, and ends at 2. A search for 25 takes the same steps and also ends at 2,
    // where it would be inserted.
    uint32_t low = 0, high = result->count;
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        const uint8_t* entry = directory.data() + kDirectoryHeaderSize + middle * kDirectoryEntrySize;
        // The source sits in the upper 15 bits of its field, so the lowest bit is shifted out
        // before comparing.
        int order = compareKey(entry + 4, uint16_t(load16(entry + 26) >> 1), id, source);
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    result->index = low;
    if (low == result->count)
        return kErrFileNotFound;
    const uint8_t* at = directoryEntryAt(directory.data(), low);
    DirectoryEntry entry = readDirectoryEntry(at);
    if (compareKey(entry.id, entry.source, id, source) != 0)
        return kErrFileNotFound;
    if (!entryWellFormed(entry)) {
        fail("directory entry check", true);
        return kErrIoFailed;
    }
    result->entry = entry;
    return entryValid(entry) ? kStatusSuccess : kErrEntryDefunct;
}

// A lookup for open and delete: a stale entry compacts its page and is absent.
Status DiskCacheStore::lookupValid(uint16_t source, const uint8_t* id, Lookup* result)
{
    Status status = lookup(source, id, result);
    if (status != kErrEntryDefunct)
        return status;
    // The result of the compaction is not needed, as the stale entry counts as absent either way.
    // The positions in result are out of date from here on.
    compactPage(result->page);
    return kErrFileNotFound;
}

// Needs an open transaction and a position from a lookup made after the last change to the page.
// The caller has ensured there is room; inserting at where.index keeps the entries in the order
// the binary search depends on.
Status DiskCacheStore::insertEntry(const Lookup& where, const DirectoryEntry& entry)
{
    PageRef directory;
    if (getPage(where.page, true, &directory) != kStatusSuccess)
        return kErrIoFailed;
    uint8_t* data = directory.data();
    uint32_t count = load16(data);
    assert(count < kEntriesPerDirectoryPage && where.index <= count);
    uint8_t* at = directoryEntryAt(data, where.index);
    std::memmove(at + kDirectoryEntrySize, at, (count - where.index) * kDirectoryEntrySize);
    writeDirectoryEntry(at, entry);
    store16(data, uint16_t(count + 1));
    directory.changed(0, kDirectoryHeaderSize);
    // With 5 entries and index 2, three entries move up and the changed range covers 6 - 2 = 4
    // slots: the new entry and the moved ones.
    directory.changed(
        kDirectoryHeaderSize + where.index * kDirectoryEntrySize, (count + 1 - where.index) * kDirectoryEntrySize);
    return kStatusSuccess;
}

// Needs an open transaction and an index from a current lookup. Closing the gap keeps the key
// order. With 5 entries and index 2, two move down, the last slot is zeroed and the changed range
// covers three slots. A page that becomes empty keeps its place in the hash table.
Status DiskCacheStore::removeEntryAt(uint32_t page, uint32_t index)
{
    PageRef directory;
    if (getPage(page, true, &directory) != kStatusSuccess)
        return kErrIoFailed;
    uint8_t* data = directory.data();
    uint32_t count = load16(data);
    assert(index < count);
    uint8_t* at = directoryEntryAt(data, index);
    std::memmove(at, at + kDirectoryEntrySize, (count - index - 1) * kDirectoryEntrySize);
    std::memset(directoryEntryAt(data, count - 1), 0, kDirectoryEntrySize);
    store16(data, uint16_t(count - 1));
    directory.changed(0, kDirectoryHeaderSize);
    directory.changed(kDirectoryHeaderSize + index * kDirectoryEntrySize, (count - index) * kDirectoryEntrySize);
    return kStatusSuccess;
}

// Drops stale entries: those of wiped clusters, and those of sources no
// longer registered (whose blocks are freed and side files removed). Side
// entries of registered sources stay.
Status DiskCacheStore::compactPage(uint32_t page)
{
    std::vector<DirectoryEntry> entries, dropped;
    {
        PageRef directory;
        if (getPage(page, true, &directory) != kStatusSuccess)
            return kErrIoFailed;
        uint32_t count = std::min<uint32_t>(load16(directory.data()), kEntriesPerDirectoryPage);
        for (uint32_t i = 0; i < count; ++i)
            entries.push_back(readDirectoryEntry(directoryEntryAt(directory.data(), i)));
    }
    std::vector<DirectoryEntry> kept;
    for (const DirectoryEntry& entry : entries) {
        // All entries are checked before the first change, so a damaged page is reported with
        // nothing modified.
        if (!entryWellFormed(entry)) {
            fail("directory entry check", true);
            return kErrIoFailed;
        }
        if (entryValid(entry))
            kept.push_back(entry);
        else
            dropped.push_back(entry);
    }
    if (dropped.empty())
        return kStatusSuccess;
    // Blocks of unregistered sources' entries, a cluster per transaction.
    std::sort(dropped.begin(), dropped.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        return a.block / kBlocksPerCluster < b.block / kBlocksPerCluster;
    });
    // The sort has brought entries of the same cluster together, and each group shares one
    // transaction of a bitmap page and a map page. Entries in clusters 7, 7 and 9 take two
    // transactions.
    for (size_t i = 0; i < dropped.size();) {
        const DirectoryEntry& first = dropped[i];
        uint32_t cluster = first.block / kBlocksPerCluster;
        bool open = false;
        size_t end = i;
        for (; end < dropped.size() && dropped[end].block / kBlocksPerCluster == cluster; ++end) {
            const DirectoryEntry& entry = dropped[end];
            // For a side file, block is a file number and the cluster computed from it means
            // nothing, so that test must come first. Entries of an older generation own no blocks
            // any more.
            if (entry.sideFile || clusters_[cluster].map.generation != entry.generation)
                continue;
            // Opened at the first entry that really has blocks to free, so a group of purely stale
            // entries costs no transaction.
            if (!open && beginTransaction(2) != kStatusSuccess)
                return kErrIoFailed;
            open = true;
            if (freeBlocks(entry.block, entry.blocks) != kStatusSuccess) {
                abort();
                return kErrIoFailed;
            }
        }
        if (open && commit() != kStatusSuccess)
            return kErrIoFailed;
        i = end;
    }
    if (beginTransaction(1) != kStatusSuccess)
        return kErrIoFailed;
    {
        PageRef directory;
        if (getPage(page, true, &directory) != kStatusSuccess) {
            abort();
            return kErrIoFailed;
        }
        uint8_t* data = directory.data();
        uint32_t before = load16(data);
        // The kept entries are still in their old order, so the page stays sorted. The slots
        // behind them are zeroed, and the changed range reaches to the end of the old entries to
        // include those.
        for (uint32_t i = 0; i < kept.size(); ++i)
            writeDirectoryEntry(directoryEntryAt(data, i), kept[i]);
        std::memset(directoryEntryAt(data, uint32_t(kept.size())), 0, (before - kept.size()) * kDirectoryEntrySize);
        store16(data, uint16_t(kept.size()));
        directory.changed(0, kDirectoryHeaderSize + before * kDirectoryEntrySize);
    }
    if (commit() != kStatusSuccess)
        return kErrIoFailed;
    // Only after the commit, as the files must outlive the entries that name them.
    for (const DirectoryEntry& entry : dropped)
        if (entry.sideFile)
            removeSideFile(entry.block);
    return kStatusSuccess;
}

// Moves the upper part of the page's hash range to a newly allocated page, in a transaction of its
// own. The page needs at least one entry and a range of two or more hashes. Earlier lookup results
// for this page are void afterwards.
Status DiskCacheStore::splitPage(uint32_t page)
{
    std::vector<DirectoryEntry> entries;
    uint16_t low, high;
    {
        PageRef directory;
        if (getPage(page, true, &directory) != kStatusSuccess)
            return kErrIoFailed;
        uint32_t count = load16(directory.data());
        low = load16(directory.data() + 2);
        high = load16(directory.data() + 4);
        for (uint32_t i = 0; i < count; ++i)
            entries.push_back(readDirectoryEntry(directoryEntryAt(directory.data(), i)));
    }
    assert(low < high && !entries.empty());
    // Only this copy of the hashes is sorted. The entries keep their key order, so both pages come
    // out sorted when filled from them.
    std::vector<uint16_t> hashes;
    for (const DirectoryEntry& entry : entries)
        hashes.push_back(entry.hash);
    std::sort(hashes.begin(), hashes.end());
    // The split hash c: the old page keeps low..c, the new one takes c+1..high.
    size_t n = hashes.size();
    size_t b = 0;
    uint32_t c = entries[0].hash;
    // A split may fall only between different hashes, because a hash leads to a single page. The
    // loop ends at the first such boundary at or past the middle. For hashes 1, 1, 2, 3 that is j
    // = 2, which gives c = 1 and two entries on each side.
    for (size_t j = 1; j < n; ++j) {
        if (hashes[j - 1] == hashes[j])
            continue;
        if (j < n / 2 || j < n - b) {
            b = j - 1;
            c = hashes[j - 1];
        }
        if (j >= n / 2)
            break;
    }
    // When every entry shares one hash, isolate it so a purge can follow.
    if (hashes.front() == hashes.back())
        c = hashes.front() > low ? hashes.front() - 1u : hashes.front();
    // Keeps at least one hash for the new page. Take range 10..20 with every entry at hash 15: c
    // becomes 14 and the new page gets 15..20 with all entries. The next split picks c = 15 and
    // leaves a page covering only 15, which purgePage can then handle.
    c = std::clamp<uint32_t>(c, low, high - 1u);

    // The new page takes c + 1..high, and each hash table page touched by that range counts
    // towards the transaction, besides the two directory pages and the allocation.
    uint32_t hashPages = hashPageOf(high) - hashPageOf(c + 1) + 1;
    if (beginTransaction(hashPages + 2 + kAllocationPages) != kStatusSuccess)
        return kErrIoFailed;
    uint32_t block = 0, generation = 0;
    // Directory clusters hand out blocks only here and a whole page at a time, so a run must start
    // on a page boundary. Any other start would make the page number below wrong and is treated as
    // damage.
    if (allocateBlocks(kBlocksPerPage, kKindDirectory, &block, &generation) != kStatusSuccess
        || block % kBlocksPerPage != 0) {
        if (block % kBlocksPerPage != 0)
            fail("directory page allocation", true);
        abort();
        return kErrIoFailed;
    }
    uint32_t newPage = block / kBlocksPerPage;
    {
        PageRef older, newer;
        // The new page is requested with false because its former content is not wanted; both
        // pages are cleared before they are filled.
        if (getPage(page, true, &older) != kStatusSuccess || getPage(newPage, false, &newer) != kStatusSuccess) {
            abort();
            return kErrIoFailed;
        }
        std::memset(older.data(), 0, kPageSize);
        std::memset(newer.data(), 0, kPageSize);
        uint32_t kept = 0, moved = 0;
        for (const DirectoryEntry& entry : entries) {
            if (entry.hash <= c)
                writeDirectoryEntry(directoryEntryAt(older.data(), kept++), entry);
            else
                writeDirectoryEntry(directoryEntryAt(newer.data(), moved++), entry);
        }
        store16(older.data(), uint16_t(kept));
        store16(older.data() + 2, low);
        store16(older.data() + 4, uint16_t(c));
        store16(newer.data(), uint16_t(moved));
        store16(newer.data() + 2, uint16_t(c + 1));
        store16(newer.data() + 4, high);
        older.changed(0, kPageSize);
        newer.changed(0, kPageSize);
    }
    // Slots up to c go on pointing at the old page. The rest are changed one table page at a time,
    // in the same transaction as the two directory pages, so that ranges and slots are committed
    // together.
    for (uint32_t slot = c + 1; slot <= high;) {
        PageRef table;
        if (getPage(hashPageOf(slot), true, &table) != kStatusSuccess) {
            abort();
            return kErrIoFailed;
        }
        uint32_t first = slot;
        for (; slot <= high && hashPageOf(slot) == hashPageOf(first); ++slot)
            store32(table.data() + hashOffsetOf(slot), newPage);
        table.changed(hashOffsetOf(first), (slot - first) * 4);
    }
    logNotice("splitting directory page %u\n", page);
    return commit();
}

// Wipes the least recently used data cluster holding entries of a full page
// that covers a single hash.
Status DiskCacheStore::purgePage(uint32_t page)
{
    std::vector<std::pair<uint32_t, uint32_t>> candidates; // (time of last use, cluster)
    {
        PageRef directory;
        if (getPage(page, true, &directory) != kStatusSuccess)
            return kErrIoFailed;
        uint32_t count = load16(directory.data());
        for (uint32_t i = 0; i < count; ++i) {
            DirectoryEntry entry = readDirectoryEntry(directoryEntryAt(directory.data(), i));
            if (entry.sideFile)
                continue;
            uint32_t cluster = entry.block / kBlocksPerCluster;
            // Only data clusters qualify. Wiping a cluster that meanwhile serves the directory
            // would destroy directory pages.
            if (cluster < kMaxClusters && (clusters_[cluster].map.flags & kKindMask) == kKindData)
                candidates.emplace_back(clusters_[cluster].map.lastUse, cluster);
        }
    }
    // Happens when the page has nothing but side entries, for instance. Wiping clusters cannot
    // make room then, and the store that asked for it fails.
    if (candidates.empty())
        return kErrIoFailed;
    std::sort(candidates.begin(), candidates.end());
    logNotice("gotta purge directory page %u\n", page);
    // The pairs sort by time first, so the front one is the least recently used. The wipe also
    // makes entries on other pages stale, and those on this page still take up slots until
    // storeEntry compacts it.
    uint32_t cluster = candidates.front().second;
    if (beginTransaction(2) != kStatusSuccess)
        return kErrIoFailed;
    if (wipeCluster(cluster) != kStatusSuccess) {
        abort();
        return kErrIoFailed;
    }
    // wipeCluster leaves the lists alone, so the emptied cluster has to be moved to the free list
    // here.
    placeCluster(cluster);
    return commit();
}

// ---------------------------------------------------------------- clusters and blocks

Status DiskCacheStore::writeMap(uint32_t cluster)
{
    // Copies the record in memory to its map page, so the caller changes clusters_ first and calls
    // this inside the transaction.
    PageRef map;
    if (getPage(mapPageOf(cluster), true, &map) != kStatusSuccess)
        return kErrIoFailed;
    writeMapEntry(map.data() + mapOffsetOf(cluster), clusters_[cluster].map);
    map.changed(mapOffsetOf(cluster), kMapEntrySize);
    return kStatusSuccess;
}

// Changes memory only. With two handles open, the first close lowers the count to one and keeps
// the flag; the second clears it, and placeCluster moves the cluster from the open list to the
// data list. A close at count zero changes only the time.
void DiskCacheStore::updateClusterUse(uint32_t cluster, bool opening)
{
    ClusterRecord& record = clusters_[cluster];
    record.map.lastUse = now();
    if (opening) {
        ++record.openHandles;
        record.map.flags |= kFlagOpen;
    } else if (record.openHandles > 0 && --record.openHandles == 0) {
        record.map.flags &= uint16_t(~kFlagOpen);
    }
    placeCluster(cluster);
}

// Opening and closing an entry change only the cluster's time of last use
// and its open flag, which are hints (the flag is cleared at every load and
// the time orders recycling): they are kept in memory and reach the file
// with the next change of the map entry or at the checkpoint, so that the hit
// path writes nothing.
Status DiskCacheStore::touchCluster(uint32_t cluster, bool opening)
{
    updateClusterUse(cluster, opening);
    if (!touchedFlags_[cluster]) {
        touchedFlags_[cluster] = true;
        touched_.push_back(cluster);
    }
    return kStatusSuccess;
}

// Writes out what touchCluster left in memory. Sorting brings clusters of the same map page
// together, so that each page is changed in one transaction however many of its clusters were
// used.
Status DiskCacheStore::saveTouchedClusters()
{
    std::sort(touched_.begin(), touched_.end());
    for (size_t first = 0; first < touched_.size();) {
        // A transaction per cluster-map page.
        size_t end = first;
        while (end < touched_.size() && mapPageOf(touched_[end]) == mapPageOf(touched_[first]))
            ++end;
        if (beginTransaction(kTouchPages) != kStatusSuccess)
            return kErrIoFailed;
        for (size_t i = first; i < end; ++i) {
            touchedFlags_[touched_[i]] = false;
            if (writeMap(touched_[i]) != kStatusSuccess) {
                abort();
                return kErrIoFailed;
            }
        }
        if (commit() != kStatusSuccess)
            return kErrIoFailed;
        first = end;
    }
    touched_.clear();
    return kStatusSuccess;
}

// Rounds up, so a single byte over two clusters counts as three, and no side files count as none.
uint32_t DiskCacheStore::sideFileClusters() const
{
    return uint32_t((sideBytes_ + kClusterSize - 1) / kClusterSize);
}

// Looks for room in used clusters first, then takes a free one, and finally recycles the least
// recently used. It must run inside a transaction, because recycling changes a bitmap page and a
// map page.
Status DiskCacheStore::chooseCluster(uint32_t blocks, uint16_t kind, uint32_t* cluster)
{
    // Starts at the most recently used cluster and gives up after kClusterScan of them, which
    // bounds the cost of an allocation. longestRun answers the question without reading the
    // bitmap.
    auto scan = [&](int list) {
        int scanned = 0;
        for (int c = clusterLists_.front(list); c != IndexLists::kNone && scanned < kClusterScan;
             c = clusterLists_.towardsBack(c), ++scanned) {
            if (clusters_[c].map.longestRun >= blocks) {
                *cluster = uint32_t(c);
                return true;
            }
        }
        return false;
    };
    // Data and directory pages never share a cluster. Data goes to clusters with open handles
    // first, which are also the last to be recycled.
    if (kind == kKindData ? scan(kOpenList) || scan(kDataList) : scan(kDirectoryList))
        return kStatusSuccess;
    // Side files take their share of the limit from the clusters.
    uint32_t inUse = kMetadataClusters
        + uint32_t(
            clusterLists_.count(kOpenList) + clusterLists_.count(kDirectoryList) + clusterLists_.count(kDataList));
    uint32_t limitClusters = uint32_t(sizeLimit() / kClusterSize);
    // Free clusters may be left and still not be available. With a limit of 100 clusters, 70 in
    // use and side files worth 30, the sum reaches the limit and a used cluster is recycled
    // instead.
    if (clusterLists_.count(kFreeList) > 0 && inUse + sideFileClusters() < limitClusters) {
        *cluster = uint32_t(clusterLists_.back(kFreeList));
        return kStatusSuccess;
    }
    // The back of the data list is the least recently used. Clusters with open handles follow only
    // when there is no other, and their handles then fail the generation check. Directory clusters
    // are not considered, as the entries on their pages would be lost.
    int victim = clusterLists_.back(kDataList);
    if (victim == IndexLists::kNone)
        victim = clusterLists_.back(kOpenList);
    if (victim == IndexLists::kNone) {
        logError("disk cache: no cluster can be allocated\n");
        return kErrIoFailed;
    }
    *cluster = uint32_t(victim);
    return wipeCluster(*cluster);
}

// Empties a cluster: its entries go stale through the new generation.
Status DiskCacheStore::wipeCluster(uint32_t cluster)
{
    ClusterRecord& record = clusters_[cluster];
    // Directory entries and handles carry the generation they were made in, so this one step makes
    // all of them stale without visiting any.
    record.map.generation += 1;
    record.map.flags = 0;
    record.map.freeBlocks = record.map.longestRun = kBlocksPerCluster;
    // Handles to the old content may still exist. closeEntry skips them because of their
    // generation, so the count can start from zero for the new use.
    record.openHandles = 0;
    PageRef bitmap;
    if (getPage(bitmapPageOf(cluster), true, &bitmap) != kStatusSuccess)
        return kErrIoFailed;
    std::memset(bitmap.data() + bitmapOffsetOf(cluster), 0, kBitmapBytes);
    bitmap.changed(bitmapOffsetOf(cluster), kBitmapBytes);
    return writeMap(cluster);
}

// Finds a run of free blocks within one cluster and marks it used; this needs a transaction with
// room for kAllocationPages. The block number counts through the whole file: a run at position 5
// of cluster 3 starts at block 3 * kBlocksPerCluster + 5.
Status DiskCacheStore::allocateBlocks(uint32_t blocks, uint16_t kind, uint32_t* block, uint32_t* generation)
{
    assert(blocks >= 1 && blocks <= kBlocksPerCluster);
    uint32_t cluster = 0;
    if (chooseCluster(blocks, kind, &cluster) != kStatusSuccess)
        return kErrIoFailed;
    PageRef page;
    if (getPage(bitmapPageOf(cluster), true, &page) != kStatusSuccess)
        return kErrIoFailed;
    uint8_t* bitmap = page.data() + bitmapOffsetOf(cluster);
    int start = findRun(bitmap, blocks);
    // The map entry promised a run this long. If the bitmap has none, the two disagree and the
    // file is damaged.
    if (start < 0) {
        fail("cluster map check", true);
        return kErrIoFailed;
    }
    for (uint32_t i = 0; i < blocks; ++i)
        setBit(bitmap, uint32_t(start) + i);
    page.changed(bitmapOffsetOf(cluster), kBitmapBytes);
    ClusterRecord& record = clusters_[cluster];
    // Counted afresh from the bitmap instead of adjusted, so that the map entry matches the bits.
    countFree(bitmap, &record.map.freeBlocks, &record.map.longestRun);
    // Only the kind is replaced, so an open flag on the cluster survives. The flags must be set
    // before placeCluster, which picks the list by them.
    record.map.flags = uint16_t((record.map.flags & ~kKindMask) | kFlagAllocated | kind);
    record.map.lastUse = now();
    placeCluster(cluster);
    *block = cluster * kBlocksPerCluster + uint32_t(start);
    *generation = record.map.generation;
    return writeMap(cluster);
}

// The caller must have checked the generation, as the bits of a recycled cluster belong to other
// entries. A cluster that becomes wholly free this way keeps its kind and its list; its room is
// found again by the scan in chooseCluster.
Status DiskCacheStore::freeBlocks(uint32_t block, uint32_t blocks)
{
    uint32_t cluster = block / kBlocksPerCluster;
    PageRef page;
    if (getPage(bitmapPageOf(cluster), true, &page) != kStatusSuccess)
        return kErrIoFailed;
    uint8_t* bitmap = page.data() + bitmapOffsetOf(cluster);
    for (uint32_t i = 0; i < blocks; ++i)
        clearBit(bitmap, block % kBlocksPerCluster + i);
    page.changed(bitmapOffsetOf(cluster), kBitmapBytes);
    ClusterRecord& record = clusters_[cluster];
    countFree(bitmap, &record.map.freeBlocks, &record.map.longestRun);
    return writeMap(cluster);
}

// ---------------------------------------------------------------- header and sources

Status DiskCacheStore::setHeaderField(size_t offset, const uint8_t* bytes, size_t length)
{
    // Fetched before header_ is touched, so a failure here leaves the copy in memory unchanged.
    PageRef page;
    if (getPage(0, true, &page) != kStatusSuccess)
        return kErrIoFailed;
    std::memcpy(header_ + offset, bytes, length);
    // The seal depends on the whole header, so it is renewed with each field. That is why the
    // first four bytes are marked as changed along with the field itself.
    sealHeader(header_);
    std::memcpy(page.data(), header_, kHeaderBytes);
    page.changed(0, 4);
    page.changed(uint32_t(offset), uint32_t(length));
    return kStatusSuccess;
}

Status DiskCacheStore::setHeader32(size_t offset, uint32_t value)
{
    uint8_t bytes[4];
    store32(bytes, value);
    return setHeaderField(offset, bytes, 4);
}

// Returns the id under which entries are stored, or 0 on failure. Name and key together identify a
// source: one already registered keeps its id, and with it its entries, and only its time is
// renewed.
uint16_t DiskCacheStore::registerSource(const std::string& name, uint16_t key)
{
    if (!isOpen() || name.empty() || name.size() >= kSourceNameBytes)
        return 0;
    // A slot holds the id at 0, the key at 2, the time at 4 and the name from 8 on. The zero fill
    // matters, since names are compared over the full field; the length check above leaves at
    // least one zero after the name.
    uint8_t slotBytes[kSourceSlotSize] = {};
    store16(slotBytes + 2, key);
    std::memcpy(slotBytes + 8, name.data(), name.size());
    uint32_t time = now();
    store32(slotBytes + 4, time);

    int chosen = -1;
    for (uint32_t slot = 0; slot < kSourceSlots; ++slot) {
        const uint8_t* at = header_ + kHeaderSources + slot * kSourceSlotSize;
        if (load16(at) != 0 && load16(at + 2) == key && std::memcmp(at + 8, slotBytes + 8, kSourceNameBytes) == 0) {
            if (beginTransaction(1) != kStatusSuccess)
                return 0;
            if (setHeaderField(kHeaderSources + slot * kSourceSlotSize + 4, slotBytes + 4, 4) != kStatusSuccess) {
                abort();
                return 0;
            }
            return commit() == kStatusSuccess ? load16(at) : 0;
        }
    }
    uint32_t oldest = UINT32_MAX;
    for (uint32_t slot = 0; slot < kSourceSlots && chosen < 0; ++slot)
        if (load16(header_ + kHeaderSources + slot * kSourceSlotSize) == 0)
            chosen = int(slot);
    // With all slots taken, the source registered longest ago gives way. Its entries go stale
    // because sourcePresent no longer finds the id, and compactPage later frees their blocks.
    if (chosen < 0) {
        for (uint32_t slot = 0; slot < kSourceSlots; ++slot) {
            uint32_t used = load32(header_ + kHeaderSources + slot * kSourceSlotSize + 4);
            if (used < oldest) {
                oldest = used;
                chosen = int(slot);
            }
        }
    }
    // Next id, 1..0x7FFF, skipping ids still held: the replaced source's
    // entries must not come back under its successor.
    uint32_t id = load32(header_ + kHeaderLastSource);
    // After the highest id the count goes on at 1; if 1 is still held by a slot, 2 is tried next.
    do {
        id = id >= kMaxSourceId ? 1 : id + 1;
    } while (sourcePresent(uint16_t(id)));
    store16(slotBytes, uint16_t(id));
    if (beginTransaction(1) != kStatusSuccess)
        return 0;
    uint8_t counter[4];
    store32(counter, id);
    // Slot and counter go into one transaction. If the slot were saved without the counter, the id
    // could be handed out again too early.
    if (setHeaderField(kHeaderSources + uint32_t(chosen) * kSourceSlotSize, slotBytes, kSourceSlotSize)
            != kStatusSuccess
        || setHeaderField(kHeaderLastSource, counter, 4) != kStatusSuccess) {
        abort();
        return 0;
    }
    return commit() == kStatusSuccess ? uint16_t(id) : 0;
}

// ---------------------------------------------------------------- entries

Status DiskCacheStore::openEntry(uint16_t source, const uint8_t* id, EntryHandle** handle)
{
    *handle = nullptr;
    if (!isOpen())
        return kErrIoFailed;
    Lookup where;
    // Only a valid entry gets a handle. A stale one is compacted away and reported as not found.
    Status status = lookupValid(source, id, &where);
    if (status != kStatusSuccess)
        return status;
    auto entry = std::make_unique<EntryHandle>();
    entry->epoch = epoch_;
    entry->sequence = nextSequence_++;
    std::memcpy(entry->id, id, 16);
    // Generation and block are copied into the handle so that reads need no second lookup;
    // validateHandle compares the generation to notice when the cluster has been recycled.
    entry->generation = where.entry.generation;
    entry->block = where.entry.block;
    entry->blocks = where.entry.blocks;
    entry->source = source;
    entry->sideFile = where.entry.sideFile;
    if (entry->sideFile) {
        uint64_t size = 0;
        // The directory entry holds only the block count modulo kBlocksPerCluster, so the length
        // of a side file has to come from the file. It must be a whole, nonzero number of blocks.
        if (fs_.open(sideFilePath(entry->block), CacheFileOpen::readOnly, { unbuffered_, false }, &entry->side)
                != kStatusSuccess
            || entry->side->size(&size) != kStatusSuccess || size == 0 || size % kBlockSize != 0
            || size > kMaxSizeLimit) {
            logError("disk cache: could not open side file %u\n", entry->block);
            return kErrIoFailed;
        }
        entry->blocks = uint32_t(size / kBlockSize);
    } else if (touchCluster(entry->block / kBlocksPerCluster, true) != kStatusSuccess) {
        return kErrIoFailed;
    }
    *handle = entry.get();
    // The map owns the handle and is keyed by its address, which is also what the caller gets. It
    // stays alive until closeEntry.
    handles_.emplace(entry.get(), std::move(entry));
    return kStatusSuccess;
}

// Reserves room and adds the directory entry; the data comes later through writeEntry on the
// returned handle. An entry opened before that is a miss, because readEntry does not find a
// matching record at its end. An existing valid entry is left alone and reported as
// kErrObjectExists.
Status DiskCacheStore::storeEntry(uint16_t source, const uint8_t* id, uint32_t size, EntryHandle** handle)
{
    *handle = nullptr;
    if (!isOpen())
        return kErrIoFailed;
    if (!sourcePresent(source))
        return kErrInvalidArgument;
    uint64_t blocks = dcentry::blocksFor(size, kBlockSize);
    // Entries of a whole cluster or more live in side files.
    bool side = blocks >= kBlocksPerCluster;
    // With a limit of 100 MB the side files may take 50: if they hold 45 already, another of 6 is
    // refused. The test comes before any change to the directory.
    if (side && (sideBytes_ + blocks * kBlockSize) > sizeLimit() / kSideFileShareDivisor) {
        refuseSideFile(size);
        return kErrIoFailed;
    }
    Lookup where;
    Status status = lookup(source, id, &where);
    if (status == kStatusSuccess)
        return kErrObjectExists;
    if (status != kErrFileNotFound && status != kErrEntryDefunct)
        return status;
    // Each round compacts the page and, if it is still full, splits it or purges it when it covers
    // one hash. Lookup must be repeated after every step, since page and index may have moved. A
    // purge only makes entries stale, so the next round's compaction is what frees the slots. The
    // number of rounds is limited so that a store cannot loop for ever.
    for (int attempt = 0; status == kErrEntryDefunct || where.count >= kEntriesPerDirectoryPage; ++attempt) {
        if (attempt == 8)
            return kErrIoFailed;
        if (compactPage(where.page) != kStatusSuccess)
            return kErrIoFailed;
        status = lookup(source, id, &where);
        if (status != kErrFileNotFound)
            return status == kStatusSuccess ? kErrObjectExists : status;
        if (where.count < kEntriesPerDirectoryPage)
            break;
        Status made = where.low < where.high ? splitPage(where.page) : purgePage(where.page);
        if (made != kStatusSuccess)
            return kErrIoFailed;
        status = lookup(source, id, &where);
        if (status != kErrFileNotFound && status != kErrEntryDefunct)
            return status == kStatusSuccess ? kErrObjectExists : status;
    }

    DirectoryEntry entry;
    std::memcpy(entry.id, id, 16);
    entry.hash = where.hash;
    entry.source = source;
    entry.sideFile = side;
    // For a side file only the remainder is kept: kBlocksPerCluster + 3 blocks are stored as 3.
    // The handle below gets the full count.
    entry.blocks = uint32_t(blocks % kBlocksPerCluster);
    auto opened = std::make_unique<EntryHandle>();
    if (side) {
        entry.block = load32(header_ + kHeaderNextSideFile);
        if (entry.block >= kMaxBlocks)
            return kErrIoFailed;
        namesUnsynced_ = true;
        // The file is made before the entry is committed. A crash in between leaves a file without
        // an entry, which the next sweep removes, while the opposite order could leave an entry
        // without a file. createAlways replaces a leftover of the same number.
        if (fs_.open(sideFilePath(entry.block), CacheFileOpen::createAlways, { unbuffered_, false }, &opened->side)
            != kStatusSuccess) {
            logError("disk cache: could not create side file %u\n", entry.block);
            return kErrIoFailed;
        }
    }
    if (beginTransaction(kStorePages) != kStatusSuccess)
        return kErrIoFailed;
    // Raising the counter in the transaction that adds the entry keeps entryWellFormed true, which
    // requires the file number to be below the counter.
    bool ready = side ? setHeader32(kHeaderNextSideFile, entry.block + 1) == kStatusSuccess
                      : allocateBlocks(uint32_t(blocks), kKindData, &entry.block, &entry.generation) == kStatusSuccess;
    ready = ready && insertEntry(where, entry) == kStatusSuccess;
    if (ready && !side) {
        // The map page is already part of this transaction, so the use is written at once instead
        // of going through touchCluster.
        updateClusterUse(entry.block / kBlocksPerCluster, true);
        ready = writeMap(entry.block / kBlocksPerCluster) == kStatusSuccess;
    }
    if (!ready) {
        abort();
        return kErrIoFailed;
    }
    if (commit() != kStatusSuccess)
        return kErrIoFailed;
    // Counted only after the commit, so a store that failed takes nothing from the side files'
    // share.
    if (side) {
        sideSizes_[entry.block] = blocks * kBlockSize;
        sideBytes_ += blocks * kBlockSize;
        endSideFileRefusals();
    }
    opened->epoch = epoch_;
    opened->sequence = nextSequence_++;
    std::memcpy(opened->id, id, 16);
    opened->generation = entry.generation;
    opened->block = entry.block;
    opened->blocks = uint32_t(blocks);
    opened->source = source;
    opened->sideFile = side;
    *handle = opened.get();
    handles_.emplace(opened.get(), std::move(opened));
    return kStatusSuccess;
}

// Several handles may be open for the same entry, so the whole map is searched. The marked ones
// stay there until their holders close them.
void DiskCacheStore::markHandlesDefunct(uint16_t source, const uint8_t* id)
{
    for (auto& item : handles_)
        if (item.second->source == source && std::memcmp(item.second->id, id, 16) == 0)
            item.second->defunct = true;
}

// Removes a valid entry; a stale or missing one gives kErrFileNotFound. Open handles do not
// prevent it, they just stop working.
Status DiskCacheStore::deleteEntry(uint16_t source, const uint8_t* id)
{
    if (!isOpen())
        return kErrIoFailed;
    Lookup where;
    Status status = lookupValid(source, id, &where);
    if (status != kStatusSuccess)
        return status;
    if (beginTransaction(kStorePages) != kStatusSuccess)
        return kErrIoFailed;
    // Both changes share a transaction. If the blocks were free while the entry still existed, a
    // new entry could be given the same blocks.
    if ((!where.entry.sideFile && freeBlocks(where.entry.block, where.entry.blocks) != kStatusSuccess)
        || removeEntryAt(where.page, where.index) != kStatusSuccess) {
        abort();
        return kErrIoFailed;
    }
    if (commit() != kStatusSuccess)
        return kErrIoFailed;
    // An open handle must never write into blocks that a new entry may get.
    markHandlesDefunct(source, id);
    if (where.entry.sideFile)
        removeSideFile(where.entry.block);
    return kStatusSuccess;
}

// Call it after the transaction that removed the entry has been committed. If the log cannot be
// flushed, the file and its share of sideBytes_ both stay. A number not in sideSizes_ is removed
// all the same.
Status DiskCacheStore::removeSideFile(uint32_t number)
{
    // The entry's removal must be durable before its file goes, or a crash
    // would bring back an entry without its file.
    if (flushLog() != kStatusSuccess || syncFile() != kStatusSuccess)
        return kErrIoFailed;
    auto found = sideSizes_.find(number);
    if (found != sideSizes_.end()) {
        sideBytes_ -= found->second;
        sideSizes_.erase(found);
    }
    namesUnsynced_ = true;
    return fs_.remove(sideFilePath(number));
}

// A side file holds its entry's only copy under a name of its own: the
// checkpoint makes the bytes durable, then the names (a synced file whose
// creation is lost is gone all the same).
Status DiskCacheStore::syncSideFiles()
{
    // writeEntry adds the number at each write, so a file written three times is listed three
    // times. Sorting and removing repeats leaves one sync per file.
    std::sort(unsyncedSideFiles_.begin(), unsyncedSideFiles_.end());
    unsyncedSideFiles_.erase(
        std::unique(unsyncedSideFiles_.begin(), unsyncedSideFiles_.end()), unsyncedSideFiles_.end());
    while (!unsyncedSideFiles_.empty()) {
        uint32_t number = unsyncedSideFiles_.back();
        std::unique_ptr<CacheFile> side;
        // A number no longer in sideSizes_ belongs to a file that has been removed, and there is
        // nothing to sync.
        if (sideSizes_.count(number)
            && (fs_.open(sideFilePath(number), CacheFileOpen::readWrite, {}, &side) != kStatusSuccess
                || side->sync() != kStatusSuccess)) {
            logError("disk cache: could not sync side file %u\n", number);
            return kErrIoFailed;
        }
        // Dropped from the list only after its sync succeeded, so after a failure this file and
        // the remaining ones are tried again.
        unsyncedSideFiles_.pop_back();
    }
    if (namesUnsynced_ && fs_.syncDirectory(directory_) != kStatusSuccess) {
        logError("disk cache: could not sync directory %s\n", directory_.c_str());
        return kErrIoFailed;
    }
    namesUnsynced_ = false;
    return kStatusSuccess;
}

// A full side-file share refuses every large entry the fetcher offers: the
// first refusal of a run is logged as it happens, the rest as one count when
// the run ends (a side file stored, a checkpoint, the close).
void DiskCacheStore::refuseSideFile(uint32_t size)
{
    if (sideFileRefusals_++ == 0)
        logError("disk cache: no room for a side file of %u bytes\n", size);
}

void DiskCacheStore::endSideFileRefusals()
{
    // The first refusal has its own message already: after five refusals this reports four more,
    // after one it reports nothing.
    if (sideFileRefusals_ > 1)
        logError("disk cache: %u more side files found no room\n", sideFileRefusals_ - 1);
    sideFileRefusals_ = 0;
}

// Returns the size of the entry in bytes with its padding, or 0 if the handle cannot be used. The
// pointer is looked up in the map before it is followed, so one that was already closed is not
// read.
uint32_t DiskCacheStore::validateHandle(EntryHandle* handle)
{
    auto found = handles_.find(handle);
    if (!isOpen() || found == handles_.end() || handle->defunct)
        return 0;
    if (!handle->sideFile) {
        const ClusterMapEntry& map = clusters_[handle->block / kBlocksPerCluster].map;
        if (map.generation != handle->generation)
            return 0;
    }
    return handle->blocks * kBlockSize;
}

Status DiskCacheStore::readEntry(EntryHandle* handle, DiskCacheBuffer& buffer)
{
    uint32_t size = validateHandle(handle);
    if (size == 0)
        return kErrIoFailed;
    if (reinterpret_cast<uintptr_t>(buffer.data) % kDirectIoAlignment != 0 || buffer.capacity % kBlockSize != 0
        || buffer.capacity < size)
        return kErrInvalidArgument;
    size_t done = 0;
    CacheFile* file = handle->sideFile ? handle->side.get() : file_.get();
    uint64_t offset = handle->sideFile ? 0 : uint64_t(handle->block) * kBlockSize;
    if (file->readAt(offset, buffer.data, size, &done) != kStatusSuccess || done != size) {
        logError("disk cache: could not read cache file at offset %u\n", uint32_t(offset));
        return kErrIoFailed;
    }
    // The record at the end tells the exact length; a mismatch is a miss.
    uint8_t* trailer = buffer.data + size - dcentry::kTrailerSize;
    uint32_t length = 0;
    uint64_t sum = 0;
    // The order matters. The block count confirms the length before the checksum runs over that
    // many bytes, so a wrong length cannot lead it past the buffer. Data that was never or only
    // partly written fails one of these tests.
    if (!dcentry::readTrailer(trailer, handle->id, handle->source, size, &length, &sum)
        || dcentry::blocksFor(length, kBlockSize) != size / kBlockSize
        || dcentry::checksum(buffer.data, length, dcentry::seedFor(handle->source, length)) != sum) {
        buffer.length = 0;
        return kErrFileNotFound;
    }
    // Cleared so that the caller finds zeros after the data, not the record.
    std::memset(trailer, 0, dcentry::kTrailerSize);
    buffer.length = length;
    return kStatusSuccess;
}

// The data must need exactly the number of blocks reserved by storeEntry. It goes straight to the
// file and not through the log; if a crash loses part of it, the checksum turns the entry into a
// miss.
Status DiskCacheStore::writeEntry(EntryHandle* handle, const DiskCacheBuffer& buffer)
{
    uint32_t size = validateHandle(handle);
    if (size == 0)
        return kErrIoFailed;
    if (reinterpret_cast<uintptr_t>(buffer.data) % kDirectIoAlignment != 0 || buffer.capacity % kBlockSize != 0
        || buffer.length > buffer.capacity)
        return kErrInvalidArgument;
    if (dcentry::blocksFor(buffer.length, kBlockSize) != size / kBlockSize)
        return kErrIoFailed;
    CacheFile* file = handle->sideFile ? handle->side.get() : file_.get();
    uint64_t offset = handle->sideFile ? 0 : uint64_t(handle->block) * kBlockSize;
    // Whole blocks straight from the caller; the last one or two, with the
    // zero tail and the record, through the scratch blocks.
    uint32_t direct = buffer.length / kBlockSize * kBlockSize;
    // Supposing blocks of 4096 bytes, a length of 10000 gives 8192 direct bytes and 1808 left
    // over. If the record fits behind them, size is 12288 and the tail one block. If the data
    // nearly fills its last block, the record needs another one and the tail is two.
    uint32_t tail = size - direct;
    assert(tail >= kBlockSize && tail <= 2 * kBlockSize);
    std::memset(scratch_.data, 0, tail);
    std::memcpy(scratch_.data, buffer.data + direct, buffer.length - direct);
    // Source and length enter the seed, the same way as in readEntry, so bytes belonging to
    // another source or length do not match.
    uint64_t sum = dcentry::checksum(buffer.data, buffer.length, dcentry::seedFor(handle->source, buffer.length));
    dcentry::writeTrailer(scratch_.data + tail - dcentry::kTrailerSize, handle->id, handle->source, buffer.length, sum);
    if ((direct > 0 && file->writeAt(offset, buffer.data, direct) != kStatusSuccess)
        || file->writeAt(offset + direct, scratch_.data, tail) != kStatusSuccess) {
        logError("disk cache: could not write cache file at offset %u, %d\n", uint32_t(offset), errno);
        return kErrIoFailed;
    }
    // Side files are separate from cache.dat and need a sync of their own, which syncSideFiles
    // does from this list.
    if (handle->sideFile)
        unsyncedSideFiles_.push_back(handle->block);
    unsynced_ = true;
    orderedUnsynced_ = true;
    return kStatusSuccess;
}

// Ends the life of a handle; defunct ones must be closed as well. A pointer that handles_ does not
// contain is ignored without being followed.
void DiskCacheStore::closeEntry(EntryHandle* handle)
{
    auto found = handles_.find(handle);
    if (found == handles_.end())
        return;
    // Ownership is taken out first, so the handle can still be read after its map node is gone and
    // is freed on return.
    std::unique_ptr<EntryHandle> owned = std::move(found->second);
    handles_.erase(found);
    // A deleted entry's handle still holds its cluster open; one from before
    // a reload or clear belongs to a cluster table that is gone.
    if (owned->sideFile || owned->epoch != epoch_ || !isOpen())
        return;
    uint32_t cluster = owned->block / kBlocksPerCluster;
    // After a recycle the open count belongs to the cluster's new content, and lowering it for an
    // old handle would be wrong.
    if (clusters_[cluster].map.generation == owned->generation)
        touchCluster(cluster, false);
}

Status DiskCacheStore::checkpoint()
{
    return checkpointLocked();
}

// Empties the cache by closing it and opening it with a forced rebuild, at the size it has now.
// Handles from before are defunct and belong to an older epoch.
Status DiskCacheStore::clear()
{
    if (!isOpen())
        return kErrIoFailed;
    // The rebuild formats the file with requestedLimit_, so this keeps the present size.
    requestedLimit_ = uint32_t(sizeLimit());
    // The registered sources outlive the clear: whoever registered one keeps
    // storing under its id, which a new file that forgot it would refuse.
    uint8_t sources[kSourceSlots * kSourceSlotSize];
    uint8_t lastSource[4];
    std::memcpy(sources, header_ + kHeaderSources, sizeof sources);
    std::memcpy(lastSource, header_ + kHeaderLastSource, sizeof lastSource);
    // The numbers are copied because the files are removed after the close. Removing them by
    // number does not depend on the directory listing that sweepSideFiles needs.
    std::vector<uint32_t> sides;
    for (auto& item : sideSizes_)
        sides.push_back(item.first);
    close();
    namesUnsynced_ = true;
    for (uint32_t number : sides)
        fs_.remove(sideFilePath(number));
    sideSizes_.clear();
    sideBytes_ = 0;
    const Status opened = openOrCreate(true);
    if (opened != kStatusSuccess)
        return opened;
    if (beginTransaction(1) != kStatusSuccess)
        return kErrIoFailed;
    // Restores sources and id counter in one transaction. With the counter lost, a new source
    // could get an id that was in use before the clear.
    if (setHeaderField(kHeaderSources, sources, sizeof sources) != kStatusSuccess
        || setHeaderField(kHeaderLastSource, lastSource, sizeof lastSource) != kStatusSuccess) {
        abort();
        return kErrIoFailed;
    }
    return commit();
}

// ---------------------------------------------------------------- directory walk, side files

Status DiskCacheStore::collectDirectoryPages(std::vector<uint32_t>* pages)
{
    pages->clear();
    for (uint32_t number = 0; number < kHashPages; ++number) {
        PageRef table;
        if (getPage(kFirstHashPage + number, true, &table) != kStatusSuccess)
            return kErrIoFailed;
        for (uint32_t slot = 0; slot < kSlotsPerHashPage; ++slot) {
            uint32_t page = load32(table.data() + slot * 4);
            // Neighbouring slots mostly repeat the same page, so repeats are skipped early. Slots
            // 5 5 9 9 5 give 5 9 5, and the sort below reduces that to 5 9.
            if (pages->empty() || pages->back() != page)
                pages->push_back(page);
        }
    }
    std::sort(pages->begin(), pages->end());
    pages->erase(std::unique(pages->begin(), pages->end()), pages->end());
    // A single bad number fails the whole walk, so callers get only pages that are the first
    // directory page or lie in directory clusters.
    for (uint32_t page : *pages)
        if (!directoryPageNumberValid(page))
            return kErrIoFailed;
    return kStatusSuccess;
}

// Visits every entry on every directory page, stale ones included, with their validity worked out.
// The page list is taken once at the start, and visit gets copies while no page is held.
Status DiskCacheStore::forEachEntry(const std::function<void(const DiskCacheEntryInfo&)>& visit)
{
    if (!isOpen())
        return kErrIoFailed;
    std::vector<uint32_t> pages;
    if (collectDirectoryPages(&pages) != kStatusSuccess)
        return kErrIoFailed;
    for (uint32_t page : pages) {
        std::vector<DirectoryEntry> entries;
        {
            PageRef directory;
            if (getPage(page, true, &directory) != kStatusSuccess)
                return kErrIoFailed;
            uint32_t count = std::min<uint32_t>(load16(directory.data()), kEntriesPerDirectoryPage);
            for (uint32_t i = 0; i < count; ++i)
                entries.push_back(readDirectoryEntry(directoryEntryAt(directory.data(), i)));
        }
        for (const DirectoryEntry& entry : entries)
            visit({ entry, page, entryWellFormed(entry) && entryValid(entry) });
    }
    return kStatusSuccess;
}

// Side files no valid entry names are left from crashes or dropped entries.
Status DiskCacheStore::sweepSideFiles()
{
    // The byte count is built anew from the files found, so nothing from an earlier state is
    // carried over.
    sideSizes_.clear();
    sideBytes_ = 0;
    if (!isOpen())
        return kErrIoFailed;
    std::set<uint32_t> live;
    if (forEachEntry([&](const DiskCacheEntryInfo& info) {
            if (info.valid && info.entry.sideFile)
                live.insert(info.entry.block);
        })
        != kStatusSuccess)
        return kErrIoFailed;
    std::vector<std::string> names;
    // A directory that cannot be listed is not damage to the cache file. Leftover files then wait
    // for a later sweep.
    if (fs_.list(directory_, &names) != kStatusSuccess)
        return kStatusSuccess;
    for (const std::string& name : names) {
        unsigned number = 0;
        int consumed = 0;
        // The name must match to the last character and be the one sideFilePath would build.
        // "cache-007.dat" parses as 7 but is not the name of side file 7; without the comparison,
        // a foreign file could cause the real one to be removed.
        if (std::sscanf(name.c_str(), "cache-%u.dat%n", &number, &consumed) != 1 || size_t(consumed) != name.size()
            || name != "cache-" + std::to_string(number) + ".dat")
            continue;
        if (!live.count(number)) {
            namesUnsynced_ = true;
            fs_.remove(sideFilePath(number));
            continue;
        }
        std::unique_ptr<CacheFile> side;
        uint64_t size = 0;
        // The size is taken from the file itself, since the directory entry does not hold the full
        // block count.
        if (fs_.open(sideFilePath(number), CacheFileOpen::readOnly, {}, &side) == kStatusSuccess
            && side->size(&size) == kStatusSuccess) {
            sideSizes_[number] = size;
            sideBytes_ += size;
        }
    }
    return kStatusSuccess;
}
