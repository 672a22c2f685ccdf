// Growing and shrinking the size limit of "cache.dat". The target size is
// written first and the current size last, so an open after a crash in
// between finishes the resize. Shrinking runs as a sequence of small
// transactions, each leaving the directory consistent: entries in dropped
// directory pages give their blocks back, the kept pages widen their hash
// ranges before the hash table is pointed at them, and only then are the
// dropped clusters wiped.
#include "common/dbase/DiskCacheStore.h"

#include <algorithm>
#include <set>

using namespace dcformat;
using namespace dcstore;

// Does nothing while the cache is closed. Otherwise the rounded limit is also remembered in
// requestedLimit_, which openOrCreate compares with the header on a later open, so a resize that
// fails here is tried again there.
void DiskCacheStore::resize(uint64_t sizeLimit)
{
    if (!isOpen())
        return;
    uint64_t limit = std::clamp<uint64_t>(sizeLimit, kMinSizeLimit, kMaxSizeLimit);
    // Rounds up to whole clusters: one byte more than three clusters becomes four, an exact
    // multiple stays as it is. The sum is taken in 64 bits and narrowed afterwards.
    requestedLimit_ = uint32_t((limit + kClusterSize - 1) / kClusterSize * kClusterSize);
    applyResize(requestedLimit_);
}

Status DiskCacheStore::applyResize(uint32_t limit)
{
    if (!isOpen())
        return kErrIoFailed;
    uint32_t current = uint32_t(sizeLimit());
    // An equal limit alone is not enough to stop here. If the stored target differs, an earlier
    // resize was cut short, and both header fields have to be written again.
    if (limit == current && load32(header_ + kHeaderTargetSize) == current)
        return kStatusSuccess;
    if (beginTransaction(1) != kStatusSuccess)
        return kErrIoFailed;
    if (setHeader32(kHeaderTargetSize, limit) != kStatusSuccess) {
        abort();
        return kErrIoFailed;
    }
    if (commit() != kStatusSuccess)
        return kErrIoFailed;
    uint32_t kept = limit / kClusterSize;
    if (limit > current) {
        // chooseCluster takes free clusters from the back of the list. Moving the new ones to the
        // front in rising order means older free clusters are used first, then the lowest of the
        // new ones.
        for (uint32_t cluster = current / kClusterSize; cluster < kept; ++cluster)
            if (clusterLists_.listOf(int(cluster)) == kBeyondList)
                clusterLists_.moveToFront(kFreeList, int(cluster));
    } else if (limit < current && shrinkTo(kept) != kStatusSuccess) {
        return kErrIoFailed;
    }
    if (beginTransaction(1) != kStatusSuccess)
        return kErrIoFailed;
    if (setHeader32(kHeaderSizeLimit, limit) != kStatusSuccess) {
        abort();
        return kErrIoFailed;
    }
    if (commit() != kStatusSuccess)
        return kErrIoFailed;
    if (limit < current) {
        uint64_t size = 0;
        if (checkpointLocked() != kStatusSuccess || file_->size(&size) != kStatusSuccess)
            return kErrIoFailed;
        // A file that has not yet grown to the new limit keeps its length; only a longer one is
        // cut.
        if (size > limit && file_->setSize(limit) != kStatusSuccess)
            return kErrIoFailed;
    }
    return kStatusSuccess;
}

// Pages below keptClusters * kPagesPerCluster survive. A failure returns at once and leaves the
// finished transactions in place; applyResize then does not write the new size limit, so the next
// open sees the difference and runs the shrink again.
Status DiskCacheStore::shrinkTo(uint32_t keptClusters)
{
    if (checkpointLocked() != kStatusSuccess)
        return kErrIoFailed;
    uint32_t firstDroppedPage = keptClusters * kPagesPerCluster;
    std::vector<uint32_t> pages;
    if (collectDirectoryPages(&pages) != kStatusSuccess) {
        fail("directory hash table check", true);
        return kErrIoFailed;
    }

    // 1. Entries of dropped directory pages give back their blocks in kept clusters.
    std::vector<uint32_t> sideFiles;
    for (uint32_t page : pages) {
        if (page < firstDroppedPage)
            continue;
        // The entries are copied out so that the directory page is no longer held when the
        // transactions below fetch bitmap and map pages.
        std::vector<DirectoryEntry> entries;
        {
            PageRef directory;
            if (getPage(page, true, &directory) != kStatusSuccess) {
                logError("disk cache: could not fetch directory page %u\n", page);
                return kErrIoFailed;
            }
            uint32_t count = std::min<uint32_t>(load16(directory.data()), kEntriesPerDirectoryPage);
            for (uint32_t i = 0; i < count; ++i)
                entries.push_back(readDirectoryEntry(directoryEntryAt(directory.data(), i)));
        }
        for (const DirectoryEntry& entry : entries) {
            if (!entryWellFormed(entry))
                continue;
            if (entry.sideFile) {
                sideFiles.push_back(entry.block);
                continue;
            }
            uint32_t cluster = entry.block / kBlocksPerCluster;
            // Blocks in a dropped cluster need no freeing, since step 3 wipes it whole. With
            // another generation the cluster has been recycled, and clearing these bits could free
            // blocks of a newer entry.
            if (cluster >= keptClusters || clusters_[cluster].map.generation != entry.generation)
                continue;
            if (beginTransaction(2) != kStatusSuccess)
                return kErrIoFailed;
            if (freeBlocks(entry.block, entry.blocks) != kStatusSuccess) {
                abort();
                return kErrIoFailed;
            }
            if (commit() != kStatusSuccess)
                return kErrIoFailed;
        }
    }

    // 2. Each run of slots on dropped pages goes to the kept page before it
    // (the first kept page for leading slots).
    std::vector<uint32_t> slots(kHashSlots);
    for (uint32_t number = 0; number < kHashPages; ++number) {
        PageRef table;
        if (getPage(kFirstHashPage + number, true, &table) != kStatusSuccess) {
            logError("disk cache: could not fetch hash table page %u\n", kFirstHashPage + number);
            return kErrIoFailed;
        }
        for (uint32_t slot = 0; slot < kSlotsPerHashPage; ++slot)
            slots[number * kSlotsPerHashPage + slot] = load32(table.data() + slot * 4);
    }
    uint32_t firstKept = kFirstDirectoryPage;
    for (uint32_t page : slots) {
        if (page < firstDroppedPage) {
            firstKept = page;
            break;
        }
    }
    // With kept pages A and C and dropped pages B and D, the slots B A A D C become A A A A C. A
    // then covers slots 0 to 3 and C covers slot 4. If no slot names a kept page, all go to
    // kFirstDirectoryPage.
    std::vector<uint32_t> redirected(kHashSlots);
    uint32_t current = firstKept;
    for (uint32_t slot = 0; slot < kHashSlots; ++slot) {
        if (slots[slot] < firstDroppedPage)
            current = slots[slot];
        redirected[slot] = current;
    }
    // Widen the kept pages first: until the table follows, they only cover
    // hashes nobody looks up there.
    for (uint32_t slot = 0; slot < kHashSlots;) {
        uint32_t page = redirected[slot];
        uint32_t low = slot;
        while (slot < kHashSlots && redirected[slot] == page)
            ++slot;
        if (beginTransaction(1) != kStatusSuccess)
            return kErrIoFailed;
        PageRef directory;
        if (getPage(page, true, &directory) != kStatusSuccess) {
            logError("disk cache: could not fetch directory page %u\n", page);
            abort();
            return kErrIoFailed;
        }
        // The range is stored inclusive at both ends, hence slot - 1. Lookup rejects a page whose
        // range misses the hash, so this must be committed before any slot is redirected.
        if (load16(directory.data() + 2) != low || load16(directory.data() + 4) != slot - 1) {
            store16(directory.data() + 2, uint16_t(low));
            store16(directory.data() + 4, uint16_t(slot - 1));
            directory.changed(2, 4);
        }
        directory.reset();
        if (commit() != kStatusSuccess)
            return kErrIoFailed;
    }
    for (uint32_t number = 0; number < kHashPages; ++number) {
        uint32_t first = number * kSlotsPerHashPage;
        // A table page without redirected slots is not written. Between these transactions some
        // slots may still lead to dropped pages, which works because those pages are intact until
        // step 3.
        if (std::equal(slots.begin() + first, slots.begin() + first + kSlotsPerHashPage, redirected.begin() + first))
            continue;
        if (beginTransaction(1) != kStatusSuccess)
            return kErrIoFailed;
        PageRef table;
        if (getPage(kFirstHashPage + number, true, &table) != kStatusSuccess) {
            abort();
            return kErrIoFailed;
        }
        for (uint32_t slot = 0; slot < kSlotsPerHashPage; ++slot)
            store32(table.data() + slot * 4, redirected[first + slot]);
        table.changed(0, kPageSize);
        table.reset();
        if (commit() != kStatusSuccess)
            return kErrIoFailed;
    }

    // 3. Dropped clusters are wiped and leave for the beyond-limit list.
    for (uint32_t cluster = keptClusters; cluster < kMaxClusters; ++cluster) {
        // Kept directory pages may still name blocks in this cluster. The wipe raises its
        // generation, which turns those entries stale, and compactPage drops them later.
        if (clusters_[cluster].map.flags != 0) {
            if (beginTransaction(2) != kStatusSuccess)
                return kErrIoFailed;
            if (wipeCluster(cluster) != kStatusSuccess) {
                abort();
                return kErrIoFailed;
            }
            if (commit() != kStatusSuccess)
                return kErrIoFailed;
        }
        clusterLists_.remove(int(cluster));
        clusterLists_.pushFront(kBeyondList, int(cluster));
    }
    // Side files go last, when no slot leads to their entries any more. A removal that fails is
    // not reported; sweepSideFiles finds the leftover at a later open.
    for (uint32_t number : sideFiles)
        removeSideFile(number);
    return kStatusSuccess;
}
