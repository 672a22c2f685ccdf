// PacketFixupTable and PacketFieldCopy: the per-record-kind tables through
// which packet records are read.
//
// A fix-up table lists the 32-bit fields of a record kind that hold byte
// offsets into the packet's second area, each with a function that tells from
// the record how many bytes the target occupies (a count times an element
// width, a string's length plus one, a stored size). Offsets are never turned
// into addresses in the buffer: checkAll() proves that every reference of
// every record lands inside the second area, and target() hands out the
// bounded bytes of one of them. Element names of drawables packets count
// from 8 bytes into the second area (PacketReferenceBase::kNames).
//
// A field-copy table copies fields of a packet record into a fixed local
// record; a packet record may be longer than what the reader knows (the
// extra bytes are skipped) but never shorter.
//
// Each table is made once per record kind (a function-local static) and never
// changed afterwards, so any number of threads may read through it.
#pragma once

#include "common/dbase/FlatPacket.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

// What a size function returns when the record it reads makes no sense.
constexpr uint64_t kPacketTargetInvalid = ~uint64_t(0);

// Bytes the target of one reference occupies, read from the record (whose
// first PacketFixupTable::recordBytesRead() bytes are there to read).
using PacketTargetSize = uint64_t (*)(std::span<const uint8_t> record);

struct PacketFixup {
    uint32_t fieldOffset; // the u32 offset field inside the record
    PacketTargetSize targetSize;
};

enum class PacketReferenceBase {
    kSecondArea, // arrays, nested record arrays, nested second areas
    kNames, // element names of drawables packets: second area + kNameBaseOffset
};

class PacketFixupTable {
public:
    // Names are stored after an 8-byte prefix of the second area.
    static constexpr uint64_t kNameBaseOffset = 8;

    // recordBytesRead: how many leading bytes of a record the offsets and the
    // size functions read; records shorter than that are refused.
    PacketFixupTable(uint32_t recordBytesRead, std::initializer_list<PacketFixup> entries);

    // True when every record of the view is at least recordBytesRead() long
    // and every reference of every record lies inside the second area. A
    // packet for which this is false is invalid.
    bool checkAll(const FlatPacket& packet, PacketReferenceBase base) const;

    // The bytes entry `entry` of record `record` refers to; nothing when the
    // record, the entry or the reference is out of range.
    std::optional<std::span<const uint8_t>> target(
        const FlatPacket& packet, uint32_t record, size_t entry, PacketReferenceBase base) const;

    uint32_t recordBytesRead() const { return recordBytesRead_; }
    size_t size() const { return entries_.size(); }

private:
    std::optional<std::span<const uint8_t>> resolve(const FlatPacket& packet, std::span<const uint8_t> record,
        const PacketFixup& entry, PacketReferenceBase base) const;

    uint32_t recordBytesRead_;
    std::vector<PacketFixup> entries_;
};

struct PacketFieldCopyEntry {
    uint32_t destinationOffset;
    uint32_t sourceOffset;
    uint32_t width;
};

class PacketFieldCopy {
public:
    // localSize: the size of the local record every copy fills.
    PacketFieldCopy(size_t localSize, std::initializer_list<PacketFieldCopyEntry> entries);

    // Copies the listed fields of a packet record into local (localSize
    // bytes). False, with local untouched, when the record is too short for
    // one of them.
    bool copy(std::span<const uint8_t> record, void* local) const;

    // The leading record bytes the copies read.
    uint32_t recordBytesRead() const { return recordBytesRead_; }

private:
    size_t localSize_;
    uint32_t recordBytesRead_ = 0;
    std::vector<PacketFieldCopyEntry> entries_;
};
