// FlatPacketWriter: lays out one flat packet (quadtree and drawables
// packets) the way the program's FlatPacket view reads it:
//   offset  0  u32  magic 32301         offset  4  u32  kind
//   offset  8  u32  0                   offset 12  u32  record count
//   offset 16  u32  record size         offset 20  u32  second-area offset
//   offset 24  u32  second-area size    offset 28  u32  0 (records follow the header)
//   offset 32       the records, then the second area, 8-byte aligned
// Records refer to the second area by byte offsets from its start; the
// writer of each packet kind fills them in.
#pragma once

#include "PacketBytes.h"

#include <cstdint>

namespace globepack {

struct FlatPacketParts {
    uint32_t kind = 0;
    uint32_t recordSize = 0;
    Bytes records; // record count x record size bytes
    Bytes secondArea;
};

// The packet bytes; the record count is records.size() / recordSize.
Bytes writeFlatPacket(const FlatPacketParts& parts);

} // namespace globepack
