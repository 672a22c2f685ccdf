// The zlib wrapper of server packets (quadtree, drawables and terrain packets,
// the database root).
//
// Wrapped packet, 8-byte header then the stream:
//   offset 0  u32  magic 0x7468DEAD, little-endian; read as 0xADDE6874 the
//                  packet was written in the other byte order and the size
//                  field is byte-swapped too
//   offset 4  u32  uncompressed size in bytes, at most kMaxInflatedPacketBytes
//   offset 8  ...  zlib stream (RFC 1950)
//
// Any thread may call it; it keeps no state.
#pragma once

#include "common/base/Status.h"

#include <cstddef>
#include <cstdint>

class Allocator;

constexpr uint32_t kPacketWrapperMagic = 0x7468DEAD;
constexpr uint32_t kPacketWrapperMagicSwapped = 0xADDE6874;
constexpr size_t kPacketWrapperHeaderSize = 4 + 4; // magic, uncompressed size
// No packet the server makes inflates to more than 128 KiB.
constexpr uint32_t kMaxInflatedPacketBytes = 0x20000;

// Inflates a wrapped packet into a buffer from the allocator (or the C heap;
// release it with releaseDecodedBuffer). 0xE0000001 when the packet is not
// wrapped, announces too much or is corrupt: callers then use the packet bytes
// as they are. 0xE0000006 out of memory. The packet is never changed.
Status inflatePacket(const uint8_t* packet, size_t length, Allocator* allocator, uint8_t** data, size_t* dataLength);
