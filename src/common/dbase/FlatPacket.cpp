#include "common/dbase/FlatPacket.h"

int FlatPacket::open(const uint8_t* buffer, size_t size)
{
    close();
    buffer_ = buffer;
    size_ = size;
    if (!buffer || size < kFlatPacketHeaderSize || readPacketU32(buffer) != kFlatPacketMagic)
        return -1;
    Header header;
    uint32_t* fields[] = { &header.magic, &header.kind, &header.unused, &header.recordCount, &header.recordSize,
        &header.secondAreaOffset, &header.secondAreaSize, &header.bytesBeforeRecords };
    static_assert(sizeof fields / sizeof fields[0] * 4 == kFlatPacketHeaderSize);
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        *fields[i] = readPacketU32(buffer + 4 * i);

    // 64-bit sums: no 32-bit field can wrap them.
    const uint64_t recordsOffset = kFlatPacketHeaderSize + uint64_t(header.bytesBeforeRecords);
    const uint64_t recordsEnd = recordsOffset + uint64_t(header.recordCount) * header.recordSize;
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
    if (!open_ || offset > area.size() || size > area.size() - offset)
        return std::nullopt;
    return area.subspan(size_t(offset), size_t(size));
}
