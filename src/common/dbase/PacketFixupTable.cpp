/*
 * Reads packet records through tables of field positions, refusing whatever would fall outside a
 * record or the second area. Both checkAll() and target() go through resolve(), which takes the
 * target's size from the entry, reads the 32-bit offset and lets the packet bound the range, so
 * the two judge a reference alike. PacketFieldCopy works out at construction how far its entries
 * reach into a record, and copy() tests that one number before it writes anything.
 */
#include "common/dbase/PacketFixupTable.h"

#include <cassert>
#include <cstring>

PacketFixupTable::PacketFixupTable(uint32_t recordBytesRead, std::initializer_list<PacketFixup> entries)
    : recordBytesRead_(recordBytesRead)
    , entries_(entries)
{
    for ([[maybe_unused]] const PacketFixup& entry : entries_) {
        assert(uint64_t(entry.fieldOffset) + 4 <= recordBytesRead_);
        assert(entry.targetSize);
    }
}

std::optional<std::span<const uint8_t>> PacketFixupTable::resolve(
    const FlatPacket& packet, std::span<const uint8_t> record, const PacketFixup& entry, PacketReferenceBase base) const
{
    // The size function and the offset read below rely on these bytes being there, so this test
    // has to come first.
    if (record.size() < recordBytesRead_)
        return std::nullopt;
    const uint64_t size = entry.targetSize(record);
    if (size == kPacketTargetInvalid)
        return std::nullopt;
    // Held in 64 bits so that adding the name base cannot wrap: 0xFFFFFFFF + 8 stays 0x100000007
    // instead of becoming offset 7.
    uint64_t offset = readPacketU32(record.data() + entry.fieldOffset);
    if (base == PacketReferenceBase::kNames)
        offset += kNameBaseOffset;
    return packet.secondAreaBytes(offset, size);
}

bool PacketFixupTable::checkAll(const FlatPacket& packet, PacketReferenceBase base) const
{
    if (!packet.isOpen())
        return false;
    if (packet.recordCount() > 0 && packet.recordSize() < recordBytesRead_)
        return false;
    for (uint32_t index = 0; index < packet.recordCount(); ++index) {
        const std::span<const uint8_t> record = packet.record(index);
        for (const PacketFixup& entry : entries_) {
            if (!resolve(packet, record, entry, base))
                return false;
        }
    }
    return true;
}

std::optional<std::span<const uint8_t>> PacketFixupTable::target(
    const FlatPacket& packet, uint32_t record, size_t entry, PacketReferenceBase base) const
{
    if (entry >= entries_.size() || record >= packet.recordCount())
        return std::nullopt;
    return resolve(packet, packet.record(record), entries_[entry], base);
}

PacketFieldCopy::PacketFieldCopy(size_t localSize, std::initializer_list<PacketFieldCopyEntry> entries)
    : localSize_(localSize)
    , entries_(entries)
{
    for (const PacketFieldCopyEntry& entry : entries_) {
        assert(uint64_t(entry.destinationOffset) + entry.width <= localSize_);
        // Keeps the furthest end, whatever the order of the entries: 4-byte fields at 12 and 4 end
        // at 16 and 8, giving 16.
        const uint64_t end = uint64_t(entry.sourceOffset) + entry.width;
        assert(end <= UINT32_MAX);
        if (end > recordBytesRead_)
            recordBytesRead_ = uint32_t(end);
    }
}

bool PacketFieldCopy::copy(std::span<const uint8_t> record, void* local) const
{
    if (record.size() < recordBytesRead_)
        return false;
    auto* out = static_cast<uint8_t*>(local);
    for (const PacketFieldCopyEntry& entry : entries_)
        std::memcpy(out + entry.destinationOffset, record.data() + entry.sourceOffset, entry.width);
    return true;
}
