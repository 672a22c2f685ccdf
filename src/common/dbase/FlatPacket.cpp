/*
 * Checks the bounds of a packet on opening, then hands out spans of the buffer without copying.
 * Both ways of opening leave the same state, a base pointer with two offsets and a size, so the
 * accessors need not know which was used. Until an open succeeds they return nothing.
 */
#include "common/dbase/FlatPacket.h"

int FlatPacket::open(const uint8_t* buffer, size_t size)
{
    close();
    buffer_ = buffer;
    size_ = size;
    if (!buffer || size < kFlatPacketHeaderSize || readPacketU32(buffer) != kFlatPacketMagic)
        return -1;
    Header header;
    // Listed in packet order, since entry i is filled from byte 4 * i.
    uint32_t* fields[] = { &header.magic, &header.kind, &header.unused, &header.recordCount, &header.recordSize,
        &header.secondAreaOffset, &header.secondAreaSize, &header.bytesBeforeRecords };
    static_assert(sizeof fields / sizeof fields[0] * 4 == kFlatPacketHeaderSize);
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        *fields[i] = readPacketU32(buffer + 4 * i);

    // 64-bit sums: no 32-bit field can wrap them.
    const uint64_t recordsOffset = kFlatPacketHeaderSize + uint64_t(header.bytesBeforeRecords);
    const uint64_t recordsEnd = recordsOffset + uint64_t(header.recordCount) * header.recordSize;
    // Two 56-byte records right after the header end at 32 + 112 = 144. A second area that starts
    // exactly at size is accepted as empty.
    if (recordsEnd > size || header.secondAreaOffset > size)
        return -1;
    // Records that claim a size but hold nothing cannot be read field by field.
    if (header.recordCount > 0 && header.recordSize == 0)
        return -1;
    header_ = header;
    recordsOffset_ = size_t(recordsOffset);
    secondAreaOffset_ = header.secondAreaOffset;
    open_ = true;
    return 0;
}

int FlatPacket::openEmbedded(uint32_t kind, std::span<const uint8_t> records, uint32_t count, uint32_t recordSize,
    std::span<const uint8_t> secondArea)
{
    close();
    if (uint64_t(count) * recordSize != records.size() || (count > 0 && recordSize == 0))
        return -1;
    // The view measures both areas from the lower of their starts; the second
    // area runs to the view's end, as in a packet of its own.
    const uint8_t* base
        = records.data() != nullptr && records.data() < secondArea.data() ? records.data() : secondArea.data();
    if (base == nullptr)
        return -1;
    buffer_ = base;
    recordsOffset_ = size_t(records.data() != nullptr ? records.data() - base : 0);
    secondAreaOffset_ = size_t(secondArea.data() - base);
    // With records at byte 200 and a 100-byte second area at 500, base is at 200, the offsets are
    // 0 and 300, and size_ is 400. If the second area comes first, size_ can end before the
    // records, which record() does not test against it.
    size_ = secondAreaOffset_ + secondArea.size();
    header_.magic = kFlatPacketMagic;
    header_.kind = kind;
    header_.recordCount = count;
    header_.recordSize = recordSize;
    header_.secondAreaSize = uint32_t(secondArea.size());
    open_ = true;
    return 0;
}

void FlatPacket::close()
{
    header_ = Header {};
    buffer_ = nullptr;
    size_ = 0;
    recordsOffset_ = 0;
    secondAreaOffset_ = 0;
    open_ = false;
}

std::span<const uint8_t> FlatPacket::record(uint32_t index) const
{
    if (!open_ || index >= header_.recordCount)
        return {};
    return { buffer_ + recordsOffset_ + size_t(index) * header_.recordSize, header_.recordSize };
}

std::span<const uint8_t> FlatPacket::secondArea() const
{
    if (!open_)
        return {};
    return { buffer_ + secondAreaOffset_, size_ - secondAreaOffset_ };
}

std::optional<std::span<const uint8_t>> FlatPacket::secondAreaBytes(uint64_t offset, uint64_t size) const
{
    const std::span<const uint8_t> area = secondArea();
    // Subtracting after the offset check cannot wrap, while offset + size could. In a 100-byte
    // area, offset 90 with size 20 fails because 20 > 10; offset 100 with size 0 gives an empty
    // span, not nullopt.
    if (!open_ || offset > area.size() || size > area.size() - offset)
        return std::nullopt;
    return area.subspan(size_t(offset), size_t(size));
}
