#include "common/dbase/DiskCacheEntry.h"

#include "common/dbase/DiskCacheFormat.h"

namespace dcentry {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;

inline uint64_t rotl(uint64_t x, int r) { return x << r | x >> (64 - r); }
inline uint64_t mixRound(uint64_t lane, uint64_t word) { return rotl(lane + word * kPrime2, 31) * kPrime1; }

} // namespace

uint64_t checksum(const uint8_t* data, size_t length, uint64_t seed)
{
    using dcformat::load64;
    uint64_t lanes[4] = {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
    size_t at = 0;
    for (; at + 32 <= length; at += 32)
        for (int i = 0; i < 4; ++i)
            lanes[i] = mixRound(lanes[i], load64(data + at + 8 * i));
    uint64_t hash = rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) + rotl(lanes[3], 18);
    hash += length;
    for (; at + 8 <= length; at += 8)
        hash = rotl(hash ^ mixRound(0, load64(data + at)), 27) * kPrime1 + kPrime3;
    for (; at < length; ++at)
        hash = rotl(hash ^ data[at] * kPrime3, 11) * kPrime1;
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    return hash;
}

void writeTrailer(uint8_t* trailer, const uint8_t* id, uint16_t source, uint32_t length, uint64_t sum)
{
    (void)source; // part of the checksum's seed
    dcformat::store32(trailer, kTrailerMagic);
    dcformat::store32(trailer + 4, length);
    for (int i = 0; i < 16; ++i)
        trailer[8 + i] = id[i];
    dcformat::store64(trailer + 24, sum);
}

bool readTrailer(const uint8_t* trailer, const uint8_t* id, uint16_t source, uint64_t capacity,
                 uint32_t* length, uint64_t* sum)
{
    (void)source;
    if (dcformat::load32(trailer) != kTrailerMagic)
        return false;
    for (int i = 0; i < 16; ++i)
        if (trailer[8 + i] != id[i])
            return false;
    *length = dcformat::load32(trailer + 4);
    *sum = dcformat::load64(trailer + 24);
    return uint64_t(*length) + kTrailerSize <= capacity;
}

} // namespace dcentry
