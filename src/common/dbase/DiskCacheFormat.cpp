/*
 * Translates between the cache file's fixed byte layouts and C++ structs, and searches the block
 * bitmap of a cluster. The functions work on memory the caller supplies and do no I/O. One table,
 * kLayoutFields, both fills a new header and checks a loaded one, so the two can't drift apart.
 * After a change to a header's summed bytes, sealHeader must run again or headerChecksumValid
 * fails.
 */
#include "common/dbase/DiskCacheFormat.h"

namespace dcformat {

uint32_t byteSum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += data[i];
    return sum;
}

namespace {

struct HeaderField {
    size_t offset;
    uint32_t value;
};

// The fixed fields of the header, in file order.
constexpr HeaderField kLayoutFields[] = {
    { 4, kMagic },
    { 8, kVersion },
    { 12, kRevision },
    { 16, 9 },
    { 20, 18 },
    { 24, 12 },
    { 28, kFirstMapPage },
    { 32, kMapPages },
    { 36, kMaxClusters },
    { 40, kFirstBitmapPage },
    { 44, kBitmapPages },
    { 48, kFirstHashPage },
    { 52, kHashPages },
    { 56, kHashSlots },
    { 60, kFirstLogBlock },
    { 64, kLogBlocks },
};

} // namespace

// sizeLimit is stored as given, so it must already be in range and a multiple of kClusterSize, or
// headerLayoutValid rejects the page.
void buildHeader(uint8_t* page, uint32_t sizeLimit)
{
    // Leaves the last source id and the source slots at 0, which headerLayoutValid accepts.
    std::memset(page, 0, kPageSize);
    for (const HeaderField& field : kLayoutFields)
        store32(page + field.offset, field.value);
    // Starts at 1 because headerLayoutValid refuses 0.
    store32(page + kHeaderNextSideFile, 1);
    store32(page + kHeaderSizeLimit, sizeLimit);
    store32(page + kHeaderTargetSize, sizeLimit);
    sealHeader(page);
}

void sealHeader(uint8_t* header)
{
    // The sum sits in the first four bytes and leaves itself out, so sealing twice gives the same
    // result.
    store32(header, byteSum(header + 4, kHeaderBytes - 4));
}

bool headerIdentityValid(const uint8_t* header)
{
    return load32(header + 4) == kMagic && load32(header + 8) == kVersion && load32(header + 12) == kRevision;
}

bool headerChecksumValid(const uint8_t* header)
{
    return load32(header) == byteSum(header + 4, kHeaderBytes - 4);
}

bool headerLayoutValid(const uint8_t* header)
{
    // The log2 fields are informative only.
    for (const HeaderField& field : kLayoutFields)
        if (field.offset >= 28 && load32(header + field.offset) != field.value)
            return false;
    for (size_t offset : { kHeaderSizeLimit, kHeaderTargetSize }) {
        uint32_t size = load32(header + offset);
        if (size < kMinSizeLimit || size > kMaxSizeLimit || size % kClusterSize != 0)
            return false;
    }
    if (load32(header + kHeaderLastSource) > kMaxSourceId || load32(header + kHeaderNextSideFile) == 0)
        return false;
    for (uint32_t slot = 0; slot < kSourceSlots; ++slot)
        if (load16(header + kHeaderSources + slot * kSourceSlotSize) > kMaxSourceId)
            return false;
    return true;
}

ClusterMapEntry readMapEntry(const uint8_t* p)
{
    ClusterMapEntry entry;
    entry.generation = load32(p);
    entry.flags = load16(p + 4);
    entry.freeBlocks = load16(p + 6);
    entry.longestRun = load16(p + 8);
    entry.lastUse = load32(p + 12);
    return entry;
}

void writeMapEntry(uint8_t* p, const ClusterMapEntry& entry)
{
    store32(p, entry.generation);
    store16(p + 4, entry.flags);
    store16(p + 6, entry.freeBlocks);
    store16(p + 8, entry.longestRun);
    // readMapEntry skips these two bytes; writing 0 keeps stale memory out of the file.
    store16(p + 10, 0);
    store32(p + 12, entry.lastUse);
}

DirectoryEntry readDirectoryEntry(const uint8_t* p)
{
    DirectoryEntry entry;
    entry.generation = load32(p);
    std::memcpy(entry.id, p + 4, 16);
    // The low 22 bits are the block and the next 9 the count: 0x00C00005 reads as block 5, 3
    // blocks.
    uint32_t where = load32(p + 20);
    entry.block = where & 0x3FFFFF;
    entry.blocks = where >> 22 & 0x1FF;
    entry.hash = load16(p + 24);
    // Bit 0 is the side-file flag and the other 15 the source: 11 means source 5 in a side file.
    uint16_t bits = load16(p + 26);
    entry.sideFile = bits & 1;
    entry.source = bits >> 1;
    return entry;
}

void writeDirectoryEntry(uint8_t* p, const DirectoryEntry& entry)
{
    store32(p, entry.generation);
    std::memcpy(p + 4, entry.id, 16);
    // The count has only 9 bits, so a side file of 1000 blocks reads back as 488.
    store32(p + 20, (entry.block & 0x3FFFFF) | (entry.blocks % kBlocksPerCluster) << 22);
    store16(p + 24, entry.hash);
    store16(p + 26, uint16_t(entry.source << 1 | (entry.sideFile ? 1 : 0)));
}

// Orders by id bytes, then by source; 0 means both are equal.
int compareKey(const uint8_t* idA, uint16_t sourceA, const uint8_t* idB, uint16_t sourceB)
{
    int order = std::memcmp(idA, idB, 16);
    if (order != 0)
        return order;
    return sourceA < sourceB ? -1 : sourceA > sourceB ? 1 : 0;
}

uint16_t entryHash(const uint8_t* id)
{
    uint32_t sum = load32(id) + load32(id + 4) + load32(id + 8) + load32(id + 12);
    // The remainder is taken before the mask: a sum of 0x28000 leaves 0x8001, then 1. The source
    // plays no part, so one id under two sources hashes alike and compareKey has to separate them.
    return uint16_t(sum % 0x1FFFF & 0x7FFF);
}

// A set bit is a block in use. With only blocks 0-2 and 5-9 free, the results are 8 and 5.
void countFree(const uint8_t* bitmap, uint16_t* freeBlocks, uint16_t* longestRun)
{
    uint16_t count = 0, longest = 0, run = 0;
    for (uint32_t i = 0; i < kBlocksPerCluster; ++i) {
        if (testBit(bitmap, i)) {
            run = 0;
            continue;
        }
        ++count;
        if (++run > longest)
            longest = run;
    }
    *freeBlocks = count;
    *longestRun = longest;
}

int findRun(const uint8_t* bitmap, uint32_t n)
{
    int best = -1;
    // One more than the longest possible run, so a wholly free cluster still qualifies.
    uint32_t bestLength = kBlocksPerCluster + 1;
    uint32_t i = 0;
    while (i < kBlocksPerCluster) {
        if (testBit(bitmap, i)) {
            ++i;
            continue;
        }
        uint32_t start = i;
        while (i < kBlocksPerCluster && !testBit(bitmap, i))
            ++i;
        uint32_t length = i - start;
        // Best fit: the shortest run that holds n blocks wins, which spares the long ones, and the
        // strict comparison keeps the earliest of equals. For n = 3 with free runs of 10 at 0, 4
        // at 20 and 4 at 40, the result is 20; with no run long enough it stays -1.
        if (length >= n && length < bestLength) {
            best = int(start);
            bestLength = length;
        }
    }
    return best;
}

} // namespace dcformat
