// Feeds arbitrary bytes to the flat packet view the way a packet reader does:
// open, check every reference of a record kind with arrays and names, then
// read every record through a field copy and every reference through the
// table. Nothing may be read outside the buffer.
#include "common/dbase/FlatPacket.h"
#include "common/dbase/PacketFixupTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Record kind: u32 array offset, u32 count of 8-byte elements, u32 name
// offset, u32 name length (without its end), u16 flags.
constexpr uint32_t kRecordBytes = 18;

uint64_t arrayBytes(std::span<const uint8_t> record)
{
    return uint64_t(readPacketU32(record.data() + 4)) * 8;
}
uint64_t nameBytes(std::span<const uint8_t> record)
{
    return uint64_t(readPacketU32(record.data() + 12)) + 1;
}

struct LocalRecord {
    uint32_t arrayOffset;
    uint32_t count;
    uint32_t nameOffset;
    uint32_t nameLength;
    uint16_t flags;
};

uint8_t sum(std::span<const uint8_t> bytes)
{
    uint8_t total = 0;
    for (uint8_t byte : bytes)
        total = uint8_t(total + byte);
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const PacketFixupTable table(kRecordBytes, { { 0, arrayBytes }, { 8, nameBytes } });
    static const PacketFieldCopy copy(
        sizeof(LocalRecord), { { 0, 0, 4 }, { 4, 4, 4 }, { 8, 8, 4 }, { 12, 12, 4 }, { 16, 16, 2 } });
    FlatPacket packet;
    if (packet.open(data, size) != 0)
        return 0;
    volatile uint8_t sink = sum(packet.secondArea());
    for (const PacketReferenceBase base : { PacketReferenceBase::kSecondArea, PacketReferenceBase::kNames }) {
        if (!table.checkAll(packet, base))
            continue;
        for (uint32_t i = 0; i < packet.recordCount(); ++i) {
            LocalRecord local;
            if (!copy.copy(packet.record(i), &local))
                std::abort(); // checkAll proved the records long enough
            for (size_t entry = 0; entry < table.size(); ++entry) {
                const auto target = table.target(packet, i, entry, base);
                if (!target)
                    std::abort(); // checkAll proved every reference inside
                // The ends only: records may all name the whole area.
                if (!target->empty())
                    sink = sink ^ target->front() ^ target->back();
            }
        }
    }
    (void)sink;
    return 0;
}
