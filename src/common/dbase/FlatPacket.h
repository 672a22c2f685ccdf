// FlatPacket: the read-only view of one flat packet (quadtree and drawables
// packets), and the bounded accessors every reader of its records goes through.
//
// Packet layout, little-endian:
//   offset  0  u32  magic, kFlatPacketMagic
//   offset  4  u32  kind: 1 quadtree packet, 4 drawables packet (an embedded
//                   element group carries its element type here)
//   offset  8  u32  not interpreted
//   offset 12  u32  record count
//   offset 16  u32  record size in bytes
//   offset 20  u32  offset of the second area from the start of the buffer
//   offset 24  u32  size of the second area (read only for embedded groups)
//   offset 28  u32  bytes between the end of the header and the first record
//   offset 32 + (offset 28)            the records, record size bytes apart
//   offset (offset 20) to the end      the second area: arrays, strings and
//                                      nested records the records refer to by
//                                      byte offsets from its start
//
// References in records stay offsets: the buffer is never written, and every
// reference is resolved through PacketFixupTable against the second area's
// end. open() checks that the record array and the second area lie inside
// the buffer; record() and the fix-up tables check everything inside them.
//
// A view never owns its buffer and belongs to the one call that reads the
// packet; any thread may make one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

constexpr uint32_t kFlatPacketMagic = 32301; // 0x7E2D
constexpr size_t kFlatPacketHeaderSize = 32; // eight u32 fields
constexpr uint32_t kFlatPacketKindQuadTree = 1;
constexpr uint32_t kFlatPacketKindDrawables = 4;

// Little-endian reads at a byte offset; the caller has checked the bounds.
inline uint32_t readPacketU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

class FlatPacket {
public:
    // The header fields, as read on open.
    struct Header {
        uint32_t magic = 0;
        uint32_t kind = 0;
        uint32_t unused = 0;
        uint32_t recordCount = 0;
        uint32_t recordSize = 0;
        uint32_t secondAreaOffset = 0;
        uint32_t secondAreaSize = 0;
        uint32_t bytesBeforeRecords = 0;
    };

    // Views size bytes at buffer. 0 when the magic is right and the record
    // array and the second area lie inside the buffer; -1 otherwise, and the
    // view then holds only the buffer and its size.
    int open(const uint8_t* buffer, size_t size);
    // Views an element group embedded in a drawables packet, whose header
    // image the outer packet holds as a record: count records of recordSize
    // bytes at records, the group's second area at secondArea. Both lie inside
    // one buffer, as the outer packet's fix-ups prove. 0 on success; -1 when
    // the spans cannot hold what the header names.
    int openEmbedded(uint32_t kind, std::span<const uint8_t> records, uint32_t count, uint32_t recordSize,
        std::span<const uint8_t> secondArea);
    // Forgets the buffer; the view never frees it.
    void close();

    const Header& header() const { return header_; }
    uint32_t kind() const { return header_.kind; }
    uint32_t recordCount() const { return header_.recordCount; }
    uint32_t recordSize() const { return header_.recordSize; }
    bool isOpen() const { return open_; }

    // The bytes of record index (record size bytes); empty when out of range.
    std::span<const uint8_t> record(uint32_t index) const;
    // The whole second area.
    std::span<const uint8_t> secondArea() const;
    // size bytes of the second area from offset; nothing unless all of them
    // lie inside it.
    std::optional<std::span<const uint8_t>> secondAreaBytes(uint64_t offset, uint64_t size) const;

private:
    Header header_;
    const uint8_t* buffer_ = nullptr;
    size_t size_ = 0;
    size_t recordsOffset_ = 0;
    size_t secondAreaOffset_ = 0;
    bool open_ = false;
};
