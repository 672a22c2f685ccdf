/*
 * Serialises one flat packet in a single pass, then fills in the second area's offset once the
 * padding after the records is known.
 */
#include "FlatPacketWriter.h"

#include "common/dbase/FlatPacket.h"

#include <cassert>

namespace globepack {

Bytes writeFlatPacket(const FlatPacketParts& parts)
{
    // The size must be nonzero, since it divides the record count below.
    assert(parts.recordSize > 0 && parts.records.size() % parts.recordSize == 0);
    Bytes out;
    out.reserve(kFlatPacketHeaderSize + parts.records.size() + parts.secondArea.size() + 8);
    putU32(out, kFlatPacketMagic);
    putU32(out, parts.kind);
    putU32(out, 0);
    putU32(out, uint32_t(parts.records.size() / parts.recordSize));
    putU32(out, parts.recordSize);
    putU32(out, 0); // second-area offset, below
    putU32(out, uint32_t(parts.secondArea.size()));
    putU32(out, 0);
    out.insert(out.end(), parts.records.begin(), parts.records.end());
    padTo(out, 8);
    // One 20-byte record ends at 52, so the second area starts at 56.
    setU32(out, 20, uint32_t(out.size()));
    out.insert(out.end(), parts.secondArea.begin(), parts.secondArea.end());
    return out;
}

} // namespace globepack
