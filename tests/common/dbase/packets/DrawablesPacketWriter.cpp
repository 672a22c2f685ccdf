/*
 * Lays out groups of elements as one flat packet and can wrap it in a zlib envelope. write() takes
 * the groups in order: elementRecord() turns each element into a fixed-size record, appends its
 * points, strings and data to the group's Area and keeps their offsets in the record. The packet
 * is joined last, when all sizes are known: header, group headers, then each group's records and
 * area. Offsets stored in the packet are relative to an area, while those in the returned Layout
 * count from the packet's first byte.
 */
#include "DrawablesPacketWriter.h"

#include <cstring>
#include <zlib.h>

namespace drawables_writer {

namespace {

constexpr uint32_t kMagic = 32301;
constexpr uint32_t kKindDrawables = 4;
constexpr size_t kHeaderBytes = 32;
constexpr size_t kNamePrefix = 8; // names count from 8 bytes into a group's second area

bool isSite(uint32_t type)
{
    return type == 3 || type == 8;
}

bool isLandmark(uint32_t type)
{
    return type == 9;
}

void append(Bytes& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// A group's second area while it is being written; offsets are from its start.
struct Area {
    // The prefix puts every string at 8 or later, so subtracting kNamePrefix from a name's offset
    // cannot wrap below zero.
    Bytes bytes = Bytes(kNamePrefix, 0);

    uint32_t string(const std::string& text)
    {
        const auto at = uint32_t(bytes.size());
        append(bytes, text.data(), text.size());
        bytes.push_back(0);
        return at;
    }
    uint32_t points(const std::vector<Point>& points)
    {
        const auto at = uint32_t(bytes.size());
        for (const Point& p : points) {
            const double xyz[3] = { p.x, p.y, p.z };
            append(bytes, xyz, sizeof xyz); // little-endian host, as the packets are
        }
        return at;
    }
    uint32_t block(const Bytes& data)
    {
        const auto at = uint32_t(bytes.size());
        append(bytes, data.data(), data.size());
        return at;
    }
};

// A field that does not fit in size is dropped without an error, but its string or points still go
// into the area, since the arguments are evaluated before the put runs. For a type 5 element named
// "a" with one point in a fresh area, the point goes to 8, the name to 32, field 0 holds 32 - 8 =
// 24 and the area ends at 34.
Bytes elementRecord(uint32_t type, uint32_t size, const Element& e, Area& area)
{
    Bytes record(size, 0xEE);
    const auto put32 = [&](size_t at, uint32_t v) {
        if (at + 4 <= record.size())
            putU32At(record, at, v);
    };
    const auto put16 = [&](size_t at, uint16_t v) {
        if (at + 2 <= record.size())
            putU16At(record, at, v);
    };
    // Points first and strings last, so the area ends on a string's NUL.
    if (isLandmark(type)) {
        put16(4, uint16_t(e.points.size()));
        put16(6, 0);
        put32(8, area.points(e.points));
        put32(28, area.block(e.data));
        put32(32, uint32_t(e.data.size()));
        put32(0, area.string(e.name) - kNamePrefix);
        put32(12, area.string(e.iconName));
        put32(16, e.style);
        put32(20, area.string(e.text));
        put32(24, e.value);
        return record;
    }
    put32(4, uint32_t(e.texId));
    put16(8, uint16_t(e.points.size()));
    put16(10, 0);
    put32(12, area.points(e.points));
    put32(0, area.string(e.name) - kNamePrefix);
    if (isSite(type)) {
        put32(16, area.string(e.link));
        put32(20, e.style);
        put32(24, area.string(e.address));
        put32(28, area.string(e.phone));
    } else {
        put32(16, e.style);
    }
    return record;
}

} // namespace

// Each size ends right after the last field elementRecord() writes: 28 + 4 for sites, 32 + 4 for
// landmarks, 16 + 4 for the rest, unknown types included. A field added there must raise it here,
// or it is dropped.
uint32_t naturalRecordSize(uint32_t type)
{
    return isSite(type) ? 32 : isLandmark(type) ? 36 : 20;
}

// Does not grow the vector: at() throws std::out_of_range past the end, and the low bytes stored
// before that stay changed.
void putU32At(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = uint8_t(value >> (8 * i));
}

void putU16At(Bytes& bytes, size_t at, uint16_t value)
{
    bytes.at(at) = uint8_t(value);
    bytes.at(at + 1) = uint8_t(value >> 8);
}

uint32_t u32At(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 | uint32_t(bytes.at(at + 2)) << 16
        | uint32_t(bytes.at(at + 3)) << 24;
}

Layout write(const std::vector<Group>& groups)
{
    Layout layout;
    const size_t secondArea = kHeaderBytes + kGroupHeaderBytes * groups.size();
    Bytes outerArea;
    Bytes headers;
    for (const Group& group : groups) {
        const uint32_t recordSize = group.recordSize != 0 ? group.recordSize : naturalRecordSize(group.type);
        Area area;
        Bytes records;
        std::vector<size_t> elementAt;
        const size_t recordsAt = outerArea.size();
        for (const Element& e : group.elements) {
            // Taken before the record is appended, so records.size() is still its start. With one
            // group secondArea is 32 + 56 = 88, and 20-byte records start at 88, 108 and so on.
            elementAt.push_back(secondArea + recordsAt + records.size());
            const Bytes record = elementRecord(group.type, recordSize, e, area);
            records.insert(records.end(), record.begin(), record.end());
        }
        outerArea.insert(outerArea.end(), records.begin(), records.end());
        const size_t areaAt = outerArea.size();
        outerArea.insert(outerArea.end(), area.bytes.begin(), area.bytes.end());

        Bytes header(kGroupHeaderBytes, 0);
        putU32At(header, 0, kMagic);
        putU32At(header, 4, group.type);
        putU32At(header, 12, uint32_t(group.elements.size()));
        putU32At(header, 16, recordSize);
        putU32At(header, 24, uint32_t(area.bytes.size()));
        putU32At(header, 44, uint32_t(recordsAt));
        putU32At(header, 48, uint32_t(areaAt));
        layout.groupHeader.push_back(kHeaderBytes + headers.size());
        headers.insert(headers.end(), header.begin(), header.end());
        layout.elementRecord.push_back(std::move(elementAt));
        layout.groupArea.push_back(secondArea + areaAt);
    }
    Bytes& out = layout.bytes;
    out.resize(kHeaderBytes, 0);
    putU32At(out, 0, kMagic);
    putU32At(out, 4, kKindDrawables);
    putU32At(out, 12, uint32_t(groups.size()));
    putU32At(out, 16, kGroupHeaderBytes);
    putU32At(out, 20, uint32_t(secondArea));
    putU32At(out, 24, uint32_t(outerArea.size()));
    out.insert(out.end(), headers.begin(), headers.end());
    out.insert(out.end(), outerArea.begin(), outerArea.end());
    layout.secondArea = secondArea;
    return layout;
}

Bytes wrap(const Bytes& flat, int level)
{
    // Holds the room available on entry to compress2() and the bytes really written on return,
    // hence the second resize. A failure, such as a level zlib does not accept, gives an empty
    // result.
    uLongf length = compressBound(uLong(flat.size()));
    Bytes out(8 + length);
    putU32At(out, 0, 0x7468DEAD);
    putU32At(out, 4, uint32_t(flat.size()));
    if (compress2(out.data() + 8, &length, flat.data(), uLong(flat.size()), level) != Z_OK)
        return {};
    out.resize(8 + length);
    return out;
}

} // namespace drawables_writer
