// Words of the kit's binary records: 32-bit values in the machine's byte
// order, reversed when the record is written or read for the other order;
// every value in a record starts on a multiple of 4 bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace kit {

inline uint32_t roundUpToRecordWord(uint32_t bytes)
{
    return (bytes + 3u) & ~3u;
}

inline uint32_t loadRecordWord(const uint8_t* at, bool swap)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return swap ? __builtin_bswap32(value) : value;
}

inline void storeRecordWord(uint8_t* at, uint32_t value, bool swap)
{
    if (swap)
        value = __builtin_bswap32(value);
    std::memcpy(at, &value, sizeof value);
}

} // namespace kit
