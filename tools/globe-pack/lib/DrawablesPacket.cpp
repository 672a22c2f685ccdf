/*
 * Packs groups of map elements into one flat packet and parses such a packet back. For each group,
 * writeElement appends fixed-size records while a GroupWriter collects the strings, points and
 * blocks they refer to; writeDrawablesPacket then places both in the outer second area and emits a
 * header record with their offsets. Reading walks the same path backwards, checking offsets inside
 * a group's area before use. elementFits guards writing, so that the casts and zero-terminated
 * strings in writeElement lose nothing.
 */
#include "DrawablesPacket.h"

#include "FlatPacketWriter.h"

#include "common/dbase/FlatPacket.h"
#include "common/dbase/PacketInflate.h"

#include <cmath>
#include <cstring>

namespace globepack {

namespace {

constexpr uint32_t kNameBase = 8; // names count from 8 bytes into the group's second area
constexpr uint32_t kMaxPoints = 0xFFFF; // the count is a u16
constexpr size_t kPointBytes = 3 * 8;

// Types whose strings must pass isShortUtf8. Landmarks have no 8-bit variant, so they are on the
// list; strings of other types are checked for zero bytes only.
bool isUtf8Type(uint32_t type)
{
    return type == kDrawableStreetsUtf8 || type == kDrawableSitesUtf8 || type == kDrawableLandmarks;
}

// UTF-8 of one to three bytes a character (the readers empty a text with a
// four-byte character), no overlong forms, no surrogates.
bool isShortUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t length;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else {
            return false;
        }
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            code = code << 6 | (s[i + k] & 0x3F);
        }
        // C0 80 would decode to 0 and E0 80 80 likewise, both below the smallest code their length
        // may carry; ED A0 80 gives 0xD800, a surrogate.
        if ((length == 2 && code < 0x80) || (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))))
            return false;
        i += length;
    }
    return true;
}

// A zero byte inside the text would end it early for stringAt, which stops at the first zero.
bool stringFits(const std::string& text, uint32_t type)
{
    return text.find('\0') == std::string::npos && (!isUtf8Type(type) || isShortUtf8(text));
}

// One group's element records and second area.
class GroupWriter {
public:
    // The first bytes stay zero and unused, so a name never starts below kNameBase and the
    // subtraction in name() cannot wrap.
    GroupWriter() { area_.assign(kNameBase, 0); }

    // The first name added lands at 8 and is stored as 0; readElement adds kNameBase back.
    uint32_t name(const std::string& text) { return string(text) - kNameBase; }

    uint32_t string(const std::string& text)
    {
        const uint32_t at = uint32_t(area_.size());
        area_.insert(area_.end(), text.begin(), text.end());
        area_.push_back(0);
        return at;
    }

    // Returns the offset after padding. An area of 11 bytes is padded to 16, so the doubles are
    // 8-byte aligned within it, and the area itself is later placed on an 8-byte boundary. An
    // empty list still gives an offset, which pointsAt accepts with a count of 0.
    uint32_t points(const std::vector<GlobePoint>& points)
    {
        padTo(area_, 8);
        const uint32_t at = uint32_t(area_.size());
        for (const GlobePoint& p : points) {
            for (double v : p)
                putF64(area_, v);
        }
        return at;
    }

    uint32_t block(const Bytes& data)
    {
        padTo(area_, 8);
        const uint32_t at = uint32_t(area_.size());
        area_.insert(area_.end(), data.begin(), data.end());
        return at;
    }

    Bytes& area() { return area_; }

private:
    Bytes area_;
};

// All six strings are checked, also the ones the type does not store, so a polyline with a bad
// link is refused as well. The point limit protects the u16 cast in writeElement, where 65536
// would become 0.
bool elementFits(const DrawableElement& e, uint32_t type)
{
    if (e.points.size() > kMaxPoints)
        return false;
    for (const GlobePoint& p : e.points) {
        for (double v : p) {
            if (!std::isfinite(v))
                return false;
        }
    }
    for (const std::string* text : { &e.name, &e.link, &e.address, &e.phone, &e.icon, &e.text }) {
        if (!stringFits(*text, type))
            return false;
    }
    return e.data.size() <= kMaxInflatedPacketBytes;
}

// The puts must follow the record layout exactly, since fields are found by position alone, and
// readElement has to change along with them. Strings, points and blocks go to the group's area;
// only their offsets and sizes enter the record.
void writeElement(Bytes& records, GroupWriter& group, const DrawableElement& e, uint32_t type, uint32_t recordSize)
{
    const size_t start = records.size();
    const uint16_t count = uint16_t(e.points.size());
    switch (type) {
    case kDrawableSites:
    case kDrawableSitesUtf8:
        putU32(records, group.name(e.name));
        putU32(records, e.textureId);
        putU16(records, count);
        putU16(records, 0);
        putU32(records, group.points(e.points));
        putU32(records, group.string(e.link));
        putU32(records, e.style);
        putU32(records, group.string(e.address));
        putU32(records, group.string(e.phone));
        break;
    case kDrawableLandmarks:
        putU32(records, group.name(e.name));
        putU16(records, count);
        putU16(records, 0);
        putU32(records, group.points(e.points));
        putU32(records, group.string(e.icon));
        putU32(records, e.style);
        putU32(records, group.string(e.text));
        putU32(records, e.value);
        putU32(records, group.block(e.data));
        putU32(records, uint32_t(e.data.size()));
        break;
    default: // streets, polylines, areas
        putU32(records, group.name(e.name));
        putU32(records, e.textureId);
        putU16(records, count);
        putU16(records, 0);
        putU32(records, group.points(e.points));
        putU32(records, e.style);
        break;
    }
    // Pads to the group's record size, which the caller has checked to be no smaller than the
    // fields; the reader relies on an equal stride.
    while (records.size() - start < recordSize)
        putU8(records, 0);
}

// A zero-terminated string at offset of area; nothing when it runs off the end.
std::optional<std::string> stringAt(std::span<const uint8_t> area, uint64_t offset)
{
    if (offset >= area.size())
        return std::nullopt;
    const auto* begin = area.data() + offset;
    // The search is limited to the rest of the area, so a missing terminator is an error instead
    // of a read past the end.
    const void* end = std::memchr(begin, 0, area.size() - offset);
    if (!end)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(begin), size_t(static_cast<const uint8_t*>(end) - begin));
}

std::optional<std::vector<GlobePoint>> pointsAt(std::span<const uint8_t> area, uint64_t offset, uint32_t count)
{
    // Comparing with what is left after offset, in 64 bits, avoids an overflowing sum. An offset
    // equal to the size passes when count is 0.
    if (offset > area.size() || uint64_t(count) * kPointBytes > area.size() - offset)
        return std::nullopt;
    std::vector<GlobePoint> points(count);
    for (uint32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k)
            points[i][k] = getF64(area.data() + offset + i * kPointBytes + 8 * k);
    }
    return points;
}

// r must hold at least drawableRecordSize(type) bytes, because the fixed positions are read
// unchecked; readDrawablesPacket ensures it.
std::optional<DrawableElement> readElement(std::span<const uint8_t> r, std::span<const uint8_t> area, uint32_t type)
{
    DrawableElement e;
    auto take = [&](std::string& into, uint64_t offset) {
        auto text = stringAt(area, offset);
        if (text)
            into = std::move(*text);
        return bool(text);
    };
    std::optional<std::vector<GlobePoint>> points;
    // Widened before adding, as a stored offset near 2^32 would otherwise wrap round to the start
    // of the area.
    bool ok = take(e.name, uint64_t(getU32(&r[0])) + kNameBase);
    switch (type) {
    case kDrawableSites:
    case kDrawableSitesUtf8:
        e.textureId = getU32(&r[4]);
        points = pointsAt(area, getU32(&r[12]), getU16(&r[8]));
        ok = ok && take(e.link, getU32(&r[16])) && take(e.address, getU32(&r[24])) && take(e.phone, getU32(&r[28]));
        e.style = getU32(&r[20]);
        break;
    case kDrawableLandmarks: {
        points = pointsAt(area, getU32(&r[8]), getU16(&r[4]));
        ok = ok && take(e.icon, getU32(&r[12])) && take(e.text, getU32(&r[20]));
        e.style = getU32(&r[16]);
        e.value = getU32(&r[24]);
        const uint64_t at = getU32(&r[28]), size = getU32(&r[32]);
        if (at > area.size() || size > area.size() - at)
            return std::nullopt;
        e.data.assign(area.data() + at, area.data() + at + size);
        break;
    }
    default:
        e.textureId = getU32(&r[4]);
        points = pointsAt(area, getU32(&r[12]), getU16(&r[8]));
        e.style = getU32(&r[16]);
        break;
    }
    if (!ok || !points)
        return std::nullopt;
    e.points = std::move(*points);
    return e;
}

} // namespace

bool drawableElementFits(const DrawableElement& element, uint32_t type)
{
    return drawableRecordSize(type) != 0 && elementFits(element, type);
}

uint32_t drawableRecordSize(uint32_t type)
{
    switch (type) {
    case kDrawableStreets:
    case kDrawableStreetsUtf8:
    case kDrawablePolyLines:
    case kDrawableAreas:
        return 20;
    case kDrawableSites:
    case kDrawableSitesUtf8:
        return 32;
    case kDrawableLandmarks:
        return 36;
    default:
        return 0;
    }
}

std::optional<Bytes> writeDrawablesPacket(const std::vector<DrawableGroup>& groups)
{
    FlatPacketParts outer;
    outer.kind = kFlatPacketKindDrawables;
    outer.recordSize = kDrawableGroupRecordSize;
    for (const DrawableGroup& group : groups) {
        const uint32_t smallest = drawableRecordSize(group.type);
        const uint32_t recordSize = group.recordSize ? group.recordSize : smallest;
        if (smallest == 0 || recordSize < smallest || group.elements.empty())
            return std::nullopt;
        Bytes records;
        // A new writer per group, because element offsets count from the group's own area.
        GroupWriter writer;
        for (const DrawableElement& e : group.elements) {
            if (!elementFits(e, group.type))
                return std::nullopt;
            writeElement(records, writer, e, group.type, recordSize);
        }
        // A single polyline puts 20 bytes of records at 0, and its area then begins at 24.
        padTo(outer.secondArea, 8);
        const uint32_t recordsAt = uint32_t(outer.secondArea.size());
        outer.secondArea.insert(outer.secondArea.end(), records.begin(), records.end());
        padTo(outer.secondArea, 8);
        const uint32_t areaAt = uint32_t(outer.secondArea.size());
        outer.secondArea.insert(outer.secondArea.end(), writer.area().begin(), writer.area().end());
        if (outer.secondArea.size() > kMaxInflatedPacketBytes)
            return std::nullopt;

        const size_t start = outer.records.size();
        putU32(outer.records, kFlatPacketMagic);
        putU32(outer.records, group.type);
        putU32(outer.records, 0);
        putU32(outer.records, uint32_t(group.elements.size()));
        putU32(outer.records, recordSize);
        putU32(outer.records, 0);
        putU32(outer.records, uint32_t(writer.area().size()));
        // The seven fields so far take 28 bytes; four zero words bring the header to 44, where the
        // two offsets belong, and the last word completes 56 bytes.
        while (outer.records.size() - start < 44)
            putU32(outer.records, 0);
        putU32(outer.records, recordsAt);
        putU32(outer.records, areaAt);
        putU32(outer.records, 0);
    }
    if (outer.records.empty())
        return std::nullopt;
    Bytes packet = writeFlatPacket(outer);
    if (packet.size() > kMaxInflatedPacketBytes)
        return std::nullopt;
    return packet;
}

std::optional<std::vector<DrawableGroup>> readDrawablesPacket(const uint8_t* data, size_t size)
{
    FlatPacket packet;
    if (packet.open(data, size) != 0 || packet.kind() != kFlatPacketKindDrawables
        || packet.recordSize() < kDrawableGroupRecordSize)
        return std::nullopt;
    std::vector<DrawableGroup> groups;
    for (uint32_t i = 0; i < packet.recordCount(); ++i) {
        const std::span<const uint8_t> header = packet.record(i);
        DrawableGroup group;
        group.type = getU32(&header[4]);
        const uint32_t count = getU32(&header[12]);
        group.recordSize = getU32(&header[16]);
        const uint32_t smallest = drawableRecordSize(group.type);
        // The record layout of an unknown type is not known either, so the group is kept without
        // following its offsets.
        if (smallest == 0) {
            groups.push_back(std::move(group));
            continue;
        }
        // The product is taken in 64 bits, where two u32 factors cannot overflow.
        const auto records = packet.secondAreaBytes(getU32(&header[44]), uint64_t(count) * group.recordSize);
        const auto area = packet.secondAreaBytes(getU32(&header[48]), getU32(&header[24]));
        if (!records || !area || group.recordSize < smallest)
            return std::nullopt;
        for (uint32_t k = 0; k < count; ++k) {
            auto element
                = readElement(records->subspan(size_t(k) * group.recordSize, group.recordSize), *area, group.type);
            if (!element)
                return std::nullopt;
            group.elements.push_back(std::move(*element));
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace globepack
