// The consistency check behind "diskcache fsck": the hash table against the
// directory pages' ranges, each page's order and entries, and the cluster
// bitmaps against what the directory says is in use.
#include "common/dbase/DiskCacheStore.h"

#include <algorithm>
#include <cstdio>

using namespace dcformat;
using namespace dcstore;

namespace {

// Formats one line and appends it to the list. Text beyond 255 characters is cut by snprintf, not
// overrun. The arguments pass through C varargs, so each must match its conversion in the format.
template <typename... Args> void problem(std::vector<std::string>* problems, const char* format, Args... args)
{
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    problems->emplace_back(line);
}

} // namespace

// Builds two block maps from the directory and holds each stored bitmap between them: every block
// in needed must be set, and no block outside owned may be. Findings accumulate so one run reports
// as much as it can; only a closed store or an unreadable hash table ends it early.
bool DiskCacheStore::verify(std::vector<std::string>* problems)
{
    // The caller's list may already hold lines, so the result depends on whether it grew, not on
    // whether it is empty.
    size_t before = problems->size();
    if (!isOpen()) {
        problem(problems, "no cache file is open");
        return false;
    }
    if (!headerChecksumValid(header_) || !headerLayoutValid(header_))
        problem(problems, "header is damaged");

    std::vector<uint32_t> slots(kHashSlots);
    for (uint32_t number = 0; number < kHashPages; ++number) {
        PageRef table;
        if (getPage(kFirstHashPage + number, true, &table) != kStatusSuccess) {
            problem(problems, "cannot read hash table page %u", kFirstHashPage + number);
            return false;
        }
        // Flattens the table so that a slot number indexes it directly, whichever hash page holds
        // the slot.
        for (uint32_t slot = 0; slot < kSlotsPerHashPage; ++slot)
            slots[number * kSlotsPerHashPage + slot] = load32(table.data() + slot * 4);
    }

    // Blocks in use as the directory sees them: metadata, directory pages,
    // valid entries (which must not overlap), and entries of unregistered
    // sources that still hold their blocks.
    std::vector<uint8_t> needed(size_t(kMaxClusters) * kBitmapBytes, 0);
    // Lower and upper bound for the bitmaps. Whatever is set in needed is also set in owned; a
    // block set in owned alone may be in use without being required.
    std::vector<uint8_t> owned(size_t(kMaxClusters) * kBitmapBytes, 0);
    std::fill(needed.begin(), needed.begin() + kMetadataClusters * kBitmapBytes, 0xFF);
    owned = needed;
    size_t entries = 0;

    // Several slots can name one page. Without removing duplicates its entries would be walked
    // again and their blocks reported as claimed twice.
    std::vector<uint32_t> pages(slots);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (uint32_t page : pages) {
        if (!directoryPageNumberValid(page)) {
            problem(problems, "hash table names page %u, which is not a directory page", page);
            continue;
        }
        // Marked before the page is read, so an unreadable page still accounts for its own blocks.
        // The blocks of its entries stay unmarked, though, and can show up again below as blocks
        // no entry uses.
        if (page != kFirstDirectoryPage)
            for (uint32_t b = 0; b < kBlocksPerPage; ++b)
                setBit(needed.data(), page * kBlocksPerPage + b), setBit(owned.data(), page * kBlocksPerPage + b);
        // The pin ends with the inner scope; the checks that follow work on the copy.
        std::vector<uint8_t> copy(kPageSize);
        {
            PageRef directory;
            if (getPage(page, true, &directory) != kStatusSuccess) {
                problem(problems, "cannot read directory page %u", page);
                continue;
            }
            std::copy(directory.data(), directory.data() + kPageSize, copy.begin());
        }
        uint32_t count = load16(copy.data());
        uint32_t low = load16(copy.data() + 2), high = load16(copy.data() + 4);
        // Must come before the loops below: count bounds the reads from the copy.
        if (count > kEntriesPerDirectoryPage || low > high || high >= kHashSlots) {
            problem(problems, "directory page %u has count %u and range %u..%u", page, count, low, high);
            continue;
        }
        // Checks both directions. For a page with range 4..7, slot 5 naming another page and slot
        // 9 naming this one are both mismatches. Only the first is reported.
        for (uint32_t slot = 0; slot < kHashSlots; ++slot)
            if ((slots[slot] == page) != (slot >= low && slot <= high)) {
                problem(problems, "hash slot %u disagrees with directory page %u (%u..%u)", slot, page, low, high);
                break;
            }
        const uint8_t* previous = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* at = copy.data() + kDirectoryHeaderSize + i * kDirectoryEntrySize;
            DirectoryEntry entry = readDirectoryEntry(at);
            // Keys must rise strictly by id and source, so an equal key, a duplicate, is reported
            // too. The shift drops the lowest bit of the stored word, which is not part of the
            // source.
            if (previous && compareKey(previous + 4, uint16_t(load16(previous + 26) >> 1), entry.id, entry.source) >= 0)
                problem(problems, "directory page %u is out of order at entry %u", page, i);
            previous = at;
            // Skipping here keeps a malformed entry's block number from being used as an index
            // into the cluster table.
            if (!entryWellFormed(entry) || entry.hash < low || entry.hash > high) {
                problem(problems, "directory page %u entry %u is malformed", page, i);
                continue;
            }
            if (entry.sideFile)
                continue;
            uint32_t cluster = entry.block / kBlocksPerCluster;
            if (clusters_[cluster].map.generation != entry.generation)
                continue; // stale: its cluster was wiped
            bool valid = entryValid(entry);
            // Valid entries at blocks 100..103 and 102..105 would report 102 and 103. An entry
            // that is not valid sets owned only and never counts as an overlap.
            for (uint32_t b = entry.block; b < entry.block + entry.blocks; ++b) {
                if (valid && testBit(needed.data(), b))
                    problem(problems, "block %u is claimed twice", b);
                if (valid)
                    setBit(needed.data(), b);
                setBit(owned.data(), b);
            }
            entries += valid;
        }
    }

    // Past the limit every cluster is empty; its bitmap was zeroed with the wipe.
    uint32_t limitClusters = uint32_t(sizeLimit() / kClusterSize);
    for (uint32_t cluster = limitClusters; cluster < kMaxClusters; ++cluster) {
        const ClusterMapEntry& map = clusters_[cluster].map;
        if (map.flags != 0 || map.freeBlocks != kBlocksPerCluster || map.longestRun != kBlocksPerCluster
            || testBit(needed.data(), cluster * kBlocksPerCluster))
            problem(problems, "cluster %u past the limit is in use", cluster);
    }
    for (uint32_t cluster = 0; cluster < limitClusters; ++cluster) {
        PageRef page;
        if (getPage(bitmapPageOf(cluster), true, &page) != kStatusSuccess) {
            problem(problems, "cannot read bitmap of cluster %u", cluster);
            break;
        }
        const uint8_t* bitmap = page.data() + bitmapOffsetOf(cluster);
        const uint8_t* mustHave = needed.data() + cluster * kBitmapBytes;
        const uint8_t* mayHave = owned.data() + cluster * kBitmapBytes;
        for (uint32_t i = 0; i < kBitmapBytes; ++i) {
            // With mustHave 0x0F and a bitmap byte of 0x07 the masked value is 0x07, so a needed
            // block is marked free. The break leaves the byte loop only, giving one such line per
            // cluster while the map checks still run.
            if ((bitmap[i] & mustHave[i]) != mustHave[i]) {
                problem(problems, "cluster %u: blocks in use are free in the bitmap", cluster);
                break;
            }
            // With mayHave 0x0F and a bitmap byte of 0x1F, bit 0x10 remains: a block is held that
            // nothing accounts for.
            if ((bitmap[i] & ~mayHave[i]) != 0) {
                problem(problems, "cluster %u: bitmap holds blocks no entry uses", cluster);
                break;
            }
        }
        const ClusterMapEntry& map = clusters_[cluster].map;
        uint16_t freeBlocks = 0, longest = 0;
        // Recounts from the bitmap to test the in-memory map entry. Both figures matter: free runs
        // of 3 and 5 blocks give 8 free with a longest run of 5, which a total alone would not
        // distinguish from a single run of 8.
        countFree(bitmap, &freeBlocks, &longest);
        if (freeBlocks != map.freeBlocks || longest != map.longestRun)
            problem(problems, "cluster %u: map says %u free (run %u), bitmap %u (run %u)", cluster, map.freeBlocks,
                map.longestRun, freeBlocks, longest);
        if (map.flags == 0 && freeBlocks != kBlocksPerCluster)
            problem(problems, "cluster %u is empty but has blocks in use", cluster);
    }
    (void)entries;
    return problems->size() == before;
}
