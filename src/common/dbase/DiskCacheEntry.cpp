/*
 * Computes payload checksums and packs or checks the trailer that ends an entry's record.
 * readTrailer only hands out the stored sum; comparing it with checksum() over the payload is left
 * to its caller.
 */
#include "common/dbase/DiskCacheEntry.h"

#include "common/dbase/DiskCacheFormat.h"

#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxhash.h>
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#endif

namespace dcentry {

uint64_t checksum(const uint8_t* data, size_t length, uint64_t seed)
{
#if defined(__x86_64__)
    // Both variants give the same value for the same input, so the choice doesn't affect stored
    // entries.
    return XXH3_64bits_withSeed_dispatch(data, length, seed);
#else
    return XXH3_64bits_withSeed(data, length, seed);
#endif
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

bool readTrailer(
    const uint8_t* trailer, const uint8_t* id, uint16_t source, uint64_t capacity, uint32_t* length, uint64_t* sum)
{
    (void)source;
    if (dcformat::load32(trailer) != kTrailerMagic)
        return false;
    for (int i = 0; i < 16; ++i)
        if (trailer[8 + i] != id[i])
            return false;
    *length = dcformat::load32(trailer + 4);
    *sum = dcformat::load64(trailer + 24);
    // Added in 64 bits so a huge length can't wrap around; a capacity of 512 admits at most 480.
    return uint64_t(*length) + kTrailerSize <= capacity;
}

} // namespace dcentry
