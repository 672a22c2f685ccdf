// The byte layout of "cache.dat": constants, little-endian accessors and the
// codecs of its records. Everything here is pure; the engine (DiskCacheStore)
// does the I/O. All integers are little-endian and read and written byte by
// byte, never through a struct.
//
// Units: block 512 bytes (allocation and log unit), page 4096 bytes = 8 blocks
// (metadata I/O unit), cluster 256 KB = 512 blocks = 64 pages (space
// accounting and eviction). At most 8192 clusters (2 GB); a block address
// fits in 22 bits, its cluster is block >> 9.
//
// A new file:
//   page 0          header (1108 bytes, rest zero)
//   pages 1-32      cluster map, 8192 records of 16 bytes, 256 a page
//   pages 33-160    allocation bitmaps, 64 bytes (512 bits) a cluster, 64 a page
//   pages 161-192   directory hash table, 32768 u32 slots, 1024 a page
//   page 193        first directory page, covering hashes 0..0x7FFF
//   blocks 1552-3071 redo log ring (1520 blocks), zero when new
//   from page 384   clusters 6 and up: entry data and further directory pages
// Clusters 0-5 are metadata: flags 0x31, no free block, bitmap all ones.
//
// Header (page 0):
//   0 u32 checksum: byte sum of bytes 4..1107     4 u32 magic 0x87D381C3
//   8 u32 version 1     12 u32 revision 5         16/20/24 u32 log2 block/cluster/page: 9, 18, 12
//   28 u32 first map page 1      32 u32 map pages 32        36 u32 max clusters 8192
//   40 u32 first bitmap page 33  44 u32 bitmap pages 128    48 u32 first hash page 161
//   52 u32 hash pages 32         56 u32 hash slots 0x8000   60 u32 first log block 1552
//   64 u32 log blocks 1520       68 u32 next side-file number (from 1)
//   72 u32 current size limit    76 u32 target size limit (differs only during a resize)
//   80 u32 last assigned source id   84 8 x 128 source slots
// Source slot: 0 u16 id (0 free)  2 u16 key (server port)  4 u32 time registered
//   8 char[120] name, zero padded, at most 119 characters.
// Cluster map entry: 0 u32 generation  4 u16 flags  6 u16 free blocks
//   8 u16 longest free run  10 u16 0  12 u32 time of last use.
// Directory page: 0 u16 count (0..146)  2 u16 lowest hash  4 u16 highest hash
//   6 u16 0  8 146 x 28-byte entries, sorted by the 16 id bytes then source.
// Directory entry: 0 u32 cluster generation (0 for a side file)  4 16 id bytes
//   20 u32 bits 0-21 first block or side-file number, bits 22-30 blocks mod 512
//   24 u16 hash  26 u16 bit 0 side file, bits 1-15 source id.
// Redo log block: 0 u32 byte sum of 4..511  4 u32 transaction id (never 0)
//   8 u32 oldest log position needed  12 u16 page records  14 u8 kind
//   (1 first, 2 continuation, 3 checkpoint)  15 u8 0  16 payload (496 bytes).
// Redo record: 0 u32 magic 0x387D654F  4 u32 page  8 u32 data bytes (16 x units)
//   12 u32 0  16 32-byte unit mask; followed by the changed 16-byte units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace dcformat {

constexpr uint32_t kBlockSize = 512;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kBlocksPerPage = kPageSize / kBlockSize; // 8
constexpr uint32_t kClusterSize = 262144;
constexpr uint32_t kBlocksPerCluster = kClusterSize / kBlockSize; // 512
constexpr uint32_t kPagesPerCluster = kClusterSize / kPageSize; // 64
constexpr uint32_t kMaxClusters = 8192; // 2 GB
constexpr uint32_t kMaxBlocks = kMaxClusters * kBlocksPerCluster; // fits 22 bits

constexpr uint32_t kMagic = 0x87D381C3;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kRevision = 5;
constexpr uint32_t kHeaderBytes = 84 + 8 * 128; // 1108

constexpr uint32_t kMapEntrySize = 16;
constexpr uint32_t kMapEntriesPerPage = kPageSize / kMapEntrySize; // 256
constexpr uint32_t kBitmapBytes = kBlocksPerCluster / 8; // 64
constexpr uint32_t kBitmapsPerPage = kPageSize / kBitmapBytes; // 64
constexpr uint32_t kHashSlots = 0x8000;
constexpr uint32_t kSlotsPerHashPage = kPageSize / 4; // 1024

constexpr uint32_t kFirstMapPage = 1;
constexpr uint32_t kMapPages = (kMaxClusters + kMapEntriesPerPage - 1) / kMapEntriesPerPage;
constexpr uint32_t kFirstBitmapPage = kFirstMapPage + kMapPages;
constexpr uint32_t kBitmapPages = (kMaxClusters + kBitmapsPerPage - 1) / kBitmapsPerPage;
constexpr uint32_t kFirstHashPage = kFirstBitmapPage + kBitmapPages;
constexpr uint32_t kHashPages = (kHashSlots + kSlotsPerHashPage - 1) / kSlotsPerHashPage;
constexpr uint32_t kFirstDirectoryPage = kFirstHashPage + kHashPages;
// The log starts after the first directory page and ends on a cluster boundary.
constexpr uint32_t kFirstLogBlock = (kFirstHashPage + kHashPages) * kBlocksPerPage + kBlocksPerPage;
constexpr uint32_t kLogBlocks = (kFirstLogBlock + 1535) / 512 * 512 - kFirstLogBlock;
constexpr uint32_t kMetadataClusters = (kFirstLogBlock + kLogBlocks) / kBlocksPerCluster;
static_assert(kFirstDirectoryPage == 193 && kFirstLogBlock == 1552 && kLogBlocks == 1520);
static_assert(kMetadataClusters == 6);

constexpr uint32_t kSourceSlots = 8;
constexpr uint32_t kSourceSlotSize = 128;
constexpr uint32_t kSourceNameBytes = 120;
constexpr uint32_t kMaxSourceId = 0x7FFF;

constexpr uint32_t kDirectoryHeaderSize = 8;
constexpr uint32_t kDirectoryEntrySize = 28;
constexpr uint32_t kEntriesPerDirectoryPage = (kPageSize - kDirectoryHeaderSize) / kDirectoryEntrySize; // 146
static_assert(kDirectoryHeaderSize + kEntriesPerDirectoryPage * kDirectoryEntrySize == kPageSize);

// Cluster flags.
constexpr uint16_t kKindMask = 0x0F;
constexpr uint16_t kKindEmpty = 0;
constexpr uint16_t kKindDirectory = 1;
constexpr uint16_t kKindData = 2;
constexpr uint16_t kFlagAllocated = 0x10;
constexpr uint16_t kFlagMetadata = 0x20;
constexpr uint16_t kFlagOpen = 0x40;

// Size limits: 32 MB..2 GB, in whole clusters.
constexpr uint64_t kMinSizeLimit = 0x2000000;
constexpr uint64_t kMaxSizeLimit = 0x80000000;

// Redo log.
constexpr uint32_t kUnitSize = 16;
constexpr uint32_t kUnitsPerPage = kPageSize / kUnitSize; // 256
constexpr uint32_t kLogBlockHeaderSize = 16;
constexpr uint32_t kUnitsPerLogBlock = (kBlockSize - kLogBlockHeaderSize) / kUnitSize; // 31
constexpr uint32_t kRecordHeaderSize = 16 + kUnitsPerPage / 8; // 48
constexpr uint32_t kRecordMagic = 0x387D654F;
constexpr uint8_t kLogFirst = 1;
constexpr uint8_t kLogContinuation = 2;
constexpr uint8_t kLogCheckpoint = 3;

// Little-endian accessors.
inline uint16_t load16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t load64(const uint8_t* p)
{
    return uint64_t(load32(p)) | uint64_t(load32(p + 4)) << 32;
}
inline void store16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void store32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void store64(uint8_t* p, uint64_t v)
{
    store32(p, uint32_t(v));
    store32(p + 4, uint32_t(v >> 32));
}

// The format's only checksum: 32-bit sum of the unsigned bytes.
uint32_t byteSum(const uint8_t* data, size_t length);

// Bit i of a map is bit i mod 8 of byte i / 8 (the same as bit i mod 32 of LE word i / 32).
inline bool testBit(const uint8_t* map, uint32_t i)
{
    return map[i >> 3] >> (i & 7) & 1;
}
inline void setBit(uint8_t* map, uint32_t i)
{
    map[i >> 3] |= uint8_t(1u << (i & 7));
}
inline void clearBit(uint8_t* map, uint32_t i)
{
    map[i >> 3] &= uint8_t(~(1u << (i & 7)));
}

// Hash offset fields.
constexpr size_t kHeaderNextSideFile = 68;
constexpr size_t kHeaderSizeLimit = 72;
constexpr size_t kHeaderTargetSize = 76;
constexpr size_t kHeaderLastSource = 80;
constexpr size_t kHeaderSources = 84;

// Writes a new file's header (checksum included) into page, which must hold kPageSize bytes.
void buildHeader(uint8_t* page, uint32_t sizeLimit);
// Recomputes the checksum at offset 0.
void sealHeader(uint8_t* header);
// Magic, version and revision (the checksum is checked separately, after replay).
bool headerIdentityValid(const uint8_t* header);
bool headerChecksumValid(const uint8_t* header);
// Every region field equals this build's layout and the sizes are in range.
bool headerLayoutValid(const uint8_t* header);

struct ClusterMapEntry {
    uint32_t generation = 1;
    uint16_t flags = 0;
    uint16_t freeBlocks = kBlocksPerCluster;
    uint16_t longestRun = kBlocksPerCluster;
    uint32_t lastUse = 0;
};
ClusterMapEntry readMapEntry(const uint8_t* p);
void writeMapEntry(uint8_t* p, const ClusterMapEntry& entry);

struct DirectoryEntry {
    uint32_t generation = 0;
    uint8_t id[16] = {};
    uint32_t block = 0; // first block, or side-file number
    uint32_t blocks = 0; // length in blocks modulo 512
    uint16_t hash = 0;
    bool sideFile = false;
    uint16_t source = 0;
};
DirectoryEntry readDirectoryEntry(const uint8_t* p);
void writeDirectoryEntry(uint8_t* p, const DirectoryEntry& entry);
// Sort order of a directory page: id bytes unsigned, then source.
int compareKey(const uint8_t* idA, uint16_t sourceA, const uint8_t* idB, uint16_t sourceB);
inline uint8_t* directoryEntryAt(uint8_t* page, uint32_t index)
{
    return page + kDirectoryHeaderSize + index * kDirectoryEntrySize;
}

// Entry hash of the four id words: sum mod 2^32, remainder by 0x1FFFF, low 15 bits.
uint16_t entryHash(const uint8_t* id);

// Free-block count and longest free run of a 64-byte cluster bitmap.
void countFree(const uint8_t* bitmap, uint16_t* freeBlocks, uint16_t* longestRun);
// Start of the smallest free run of at least n blocks (the first of equal
// runs), or -1.
int findRun(const uint8_t* bitmap, uint32_t n);

// Page and offset of per-cluster records.
inline uint32_t mapPageOf(uint32_t cluster)
{
    return kFirstMapPage + cluster / kMapEntriesPerPage;
}
inline uint32_t mapOffsetOf(uint32_t cluster)
{
    return cluster % kMapEntriesPerPage * kMapEntrySize;
}
inline uint32_t bitmapPageOf(uint32_t cluster)
{
    return kFirstBitmapPage + cluster / kBitmapsPerPage;
}
inline uint32_t bitmapOffsetOf(uint32_t cluster)
{
    return cluster % kBitmapsPerPage * kBitmapBytes;
}
inline uint32_t hashPageOf(uint32_t slot)
{
    return kFirstHashPage + slot / kSlotsPerHashPage;
}
inline uint32_t hashOffsetOf(uint32_t slot)
{
    return slot % kSlotsPerHashPage * 4;
}

} // namespace dcformat
