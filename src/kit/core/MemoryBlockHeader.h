// The header in front of every block a heap pool hands out, and the prefix of
// a multi-block chunk. Both are 16 bytes, so blocks keep the 16-byte alignment
// of the C heap and sizes are full 64-bit values.
//
// Block header, directly before the block:
//   offset -16  8 bytes  requested size in bytes
//   offset  -8  4 bytes  distance in bytes back to the heap allocation
//                        (aligned blocks) or to the chunk prefix (chunk members)
//   offset  -4  4 bytes  flags word:
//                          bit 0      always 1 (marks a header)
//                          bit 1      the block belongs to a multi-block chunk
//                          bit 2      the block is aligned beyond the plain layout
//                          bits 3-5   the pool's registry position, 7 for 7 and more
//                          bits 8-15  the pool's full pool code
//                          bits 16-31 kHeaderMagic
//
// Chunk prefix, at the start of a multi-block heap allocation:
//   offset 0  8 bytes  total of the requested sizes of all blocks
//   offset 8  4 bytes  reserved, 0
//   offset 12 4 bytes  number of blocks still live
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

struct BlockHeader {
    uint64_t size;
    uint32_t distance;
    uint32_t flags;
};

struct ChunkPrefix {
    uint64_t total;
    uint32_t reserved;
    uint32_t liveCount;
};

constexpr size_t kBlockHeaderSize = 16; // size 8 + distance 4 + flags 4
static_assert(sizeof(BlockHeader) == kBlockHeaderSize);
static_assert(sizeof(ChunkPrefix) == kBlockHeaderSize);

constexpr uint32_t kHeaderMarkBit = 1u << 0;
constexpr uint32_t kHeaderMultiBit = 1u << 1;
constexpr uint32_t kHeaderAlignedBit = 1u << 2;
constexpr uint32_t kHeaderPositionShift = 3;
constexpr uint32_t kHeaderPositionMask = 7; // 3 bits; 7 means "7 or more"
constexpr uint32_t kHeaderCodeShift = 8;
constexpr uint32_t kHeaderCodeMask = 0xFF;
constexpr uint32_t kHeaderMagic = 0x6B69; // tells a pool block from a foreign pointer
constexpr uint32_t kHeaderMagicShift = 16;

inline BlockHeader* headerOf(void* block)
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kBlockHeaderSize);
}

inline const BlockHeader* headerOf(const void* block)
{
    return reinterpret_cast<const BlockHeader*>(static_cast<const char*>(block) - kBlockHeaderSize);
}

inline bool isPoolHeader(const BlockHeader& header)
{
    return (header.flags & kHeaderMarkBit) != 0 && (header.flags >> kHeaderMagicShift) == kHeaderMagic;
}

inline uint32_t headerPosition(const BlockHeader& header)
{
    return (header.flags >> kHeaderPositionShift) & kHeaderPositionMask;
}

inline uint32_t headerPoolCode(const BlockHeader& header)
{
    return (header.flags >> kHeaderCodeShift) & kHeaderCodeMask;
}

} // namespace kit
