// Reads of little-endian fields from the byte formats (packets, meshes,
// bitmaps). The caller has checked that the bytes lie inside its buffer.
#pragma once

#include <cstdint>

inline uint16_t readU16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

inline uint32_t readU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
