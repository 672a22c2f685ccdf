// The record every entry carries inside its own data, so that a read never
// returns wrong bytes: the file format treats entry data as opaque, and a
// directory entry can outlive the bytes it points to (a cluster recycled or an
// entry rewritten in a transaction that a crash lost). Its last 32 bytes hold
//   0 u32 magic 0x32454344   4 u32 exact length in bytes
//   8 16 bytes id            24 u64 XXH3-64 of the payload, seeded with the
//                                   source id and the length
// The payload starts at byte 0; the bytes between it and the trailer are zero.
// The magic names the checksum too: entries of magic 0x31454344 carry an older
// checksum and read as misses (the data is a cache; it is fetched again).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dcentry {

constexpr uint32_t kTrailerMagic = 0x32454344; // "DCE2"
constexpr uint32_t kTrailerSize = 32;

// Blocks an entry of length payload bytes occupies.
inline uint64_t blocksFor(uint64_t length, uint32_t blockSize = 512)
{
    return (length + kTrailerSize + blockSize - 1) / blockSize;
}

// XXH3-64 of the payload: the widest vector unit the CPU has (SSE2 to
// AVX-512), chosen at run time by the library.
uint64_t checksum(const uint8_t* data, size_t length, uint64_t seed);

// Writes the trailer into the last kTrailerSize bytes of tail.
void writeTrailer(uint8_t* trailer, const uint8_t* id, uint16_t source, uint32_t length, uint64_t sum);
// Checks trailer against id and source; *length receives the exact length,
// which must leave room for the trailer within capacity bytes.
bool readTrailer(
    const uint8_t* trailer, const uint8_t* id, uint16_t source, uint64_t capacity, uint32_t* length, uint64_t* sum);
// Seed of the payload checksum.
inline uint64_t seedFor(uint16_t source, uint32_t length)
{
    return uint64_t(source) << 32 | length;
}

} // namespace dcentry
