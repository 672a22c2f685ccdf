/*
 * Turns a drawables packet into a linked list of map elements for one tile.
 * createDrawablesReferent() inflates and opens the bytes, and walkDrawables() reads the groups
 * into plain records, checking the references as it goes. Only when the whole packet has passed
 * does the visitor see a record, so a malformed packet yields no elements at all. The visitor
 * builds elements in the arena and owns them until takeElements() hands the chain to the list.
 * prepareDrawablesGeometry() finishes the list later on the main thread, and
 * destroyDrawablesReferent() frees it.
 */
#include "common/dbase/DrawablesPacket.h"

#include "common/base/GlobeMath.h"
#include "common/base/LittleEndian.h"
#include "common/base/Log.h"
#include "common/base/RefString.h"
#include "common/base/Status.h"
#include "common/base/TaggedMemory.h"
#include "common/base/Utf8.h"
#include "common/dbase/ImageDecoding.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/PacketFixupTable.h"
#include "common/dbase/PacketInflate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace {

uint64_t readU64(const uint8_t* bytes)
{
    // The low word comes first; both halves are widened before the shift so that no bits are lost.
    return uint64_t(readPacketU32(bytes)) | uint64_t(readPacketU32(bytes + 4)) << 32;
}

// ---- fix-up tables

// A string needs at least its terminator inside the area; how far it runs is
// found by the reader, which looks for the NUL within the area and the budget.
uint64_t stringBytes(std::span<const uint8_t>)
{
    return 1;
}
uint64_t linePoints(std::span<const uint8_t> record)
{
    return uint64_t(readU16(record.data() + 8)) * kPacketPointBytes;
}
uint64_t landmarkPoints(std::span<const uint8_t> record)
{
    return uint64_t(readU16(record.data() + 4)) * kPacketPointBytes;
}
uint64_t landmarkBlock(std::span<const uint8_t> record)
{
    return readPacketU32(record.data() + 32);
}
uint64_t groupRecords(std::span<const uint8_t> record)
{
    // Multiplied in 64 bits: 65536 records of 65536 bytes would come out as 0 in 32 bits and pass
    // any bounds check.
    return uint64_t(readPacketU32(record.data() + 12)) * readPacketU32(record.data() + 16);
}
uint64_t groupSecondArea(std::span<const uint8_t> record)
{
    return readPacketU32(record.data() + 24);
}

const PacketFixupTable& groupFixups()
{
    // A group header names its records at offset 44, sized by count times record size, and its own
    // second area at 48, sized by the field at 24.
    static const PacketFixupTable table(kDrawablesGroupBytesRead, { { 44, groupRecords }, { 48, groupSecondArea } });
    return table;
}
// Positions in the list given to groupFixups(); they must change together with its order.
constexpr size_t kGroupRecordsEntry = 0;
constexpr size_t kGroupSecondAreaEntry = 1;

const PacketFixupTable& lineFixups()
{
    static const PacketFixupTable table(kLineRecordBytesRead, { { 12, linePoints } });
    return table;
}
const PacketFixupTable& siteFixups()
{
    // The order matters to readSites(), which asks for the points as entry 1. The strings are
    // listed so that checkAll() tests their offsets; their text is read through
    // GroupReader::string().
    static const PacketFixupTable table(
        kSiteRecordBytesRead, { { 16, stringBytes }, { 12, linePoints }, { 24, stringBytes }, { 28, stringBytes } });
    return table;
}
const PacketFixupTable& landmarkFixups()
{
    // readLandmarks() asks for the data block as entry 2 and the points as entry 3, so a new entry
    // belongs at the end.
    static const PacketFixupTable table(kLandmarkRecordBytesRead,
        { { 12, stringBytes }, { 20, stringBytes }, { 28, landmarkBlock }, { 8, landmarkPoints } });
    return table;
}
// Names sit at offset 0 of every element record.
const PacketFixupTable& nameFixups(uint32_t recordBytesRead)
{
    static const PacketFixupTable line(kLineRecordBytesRead, { { 0, stringBytes } });
    static const PacketFixupTable site(kSiteRecordBytesRead, { { 0, stringBytes } });
    static const PacketFixupTable landmark(kLandmarkRecordBytesRead, { { 0, stringBytes } });
    // The tables are told apart by record size alone; anything that is neither a site nor a
    // landmark gets the line table.
    return recordBytesRead == kSiteRecordBytesRead    ? site
        : recordBytesRead == kLandmarkRecordBytesRead ? landmark
                                                      : line;
}

// ---- the walk

// Bytes the references of one packet may name together: every reference of a
// sound packet names bytes of its own, so a packet reads its second area
// about once. Sharing is allowed up to a few times over; beyond that a packet
// that points every record at the same long text would cost time and memory
// quadratic in its size.
constexpr uint64_t kBudgetPerPacketByte = 4;
// Keeps small packets from being refused for modest sharing: a 100 KB second area would earn only
// 400 KB, so it gets this 1 MB instead, while a 1 MB area gets 4 MB.
constexpr uint64_t kBudgetFloor = 1 << 20;

// Resolves the references of one group's records and charges their bytes to the budget. The budget
// is held by reference because all groups of a packet draw on the same one. What it hands out
// points into the packet's bytes and is not a copy, so those bytes must outlast the records.
class GroupReader {
public:
    GroupReader(const FlatPacket& group, uint64_t& budget)
        : group_(group)
        , budget_(budget)
    {
    }

    // The NUL-terminated string the u32 at fieldOffset names.
    bool string(std::span<const uint8_t> record, uint32_t fieldOffset, PacketReferenceBase base, std::string_view& out)
    {
        // Kept in 64 bits so that adding the name base to a large 32-bit offset cannot wrap back
        // into the area.
        uint64_t offset = readPacketU32(record.data() + fieldOffset);
        if (base == PacketReferenceBase::kNames)
            offset += PacketFixupTable::kNameBaseOffset;
        const std::span<const uint8_t> area = group_.secondArea();
        // An offset equal to the size is refused too, which leaves at least one byte for the
        // subtraction below.
        if (offset >= area.size())
            return false;
        // Only as far as the budget reaches: a packet over budget is refused
        // before its last text is scanned to the end.
        const uint64_t room = std::min<uint64_t>(area.size() - offset, budget_);
        const auto* start = area.data() + offset;
        const auto* end = static_cast<const uint8_t*>(std::memchr(start, 0, size_t(room)));
        // No terminator within reach means either a text that runs off the area or a spent budget.
        // With no budget left the room is 0 and the search finds nothing.
        if (end == nullptr)
            return false;
        // The terminator is charged as well, so "Main" costs 5 and even empty strings use up
        // budget. The search was limited to the budget, so this cannot go below zero.
        budget_ -= uint64_t(end - start) + 1;
        out = std::string_view(reinterpret_cast<const char*>(start), size_t(end - start));
        return true;
    }

    // The bytes entry of the record's fix-up table names.
    bool target(const PacketFixupTable& table, uint32_t index, size_t entry, const uint8_t*& out)
    {
        const auto bytes = table.target(group_, index, entry, PacketReferenceBase::kSecondArea);
        // Compared before subtracting, because the unsigned budget would otherwise wrap to a huge
        // value.
        if (!bytes || bytes->size() > budget_)
            return false;
        budget_ -= bytes->size();
        out = bytes->data();
        return true;
    }

private:
    const FlatPacket& group_;
    uint64_t& budget_;
};

// One group's local records, made and proved before anything is visited.
struct Group {
    // Decides which one of the vectors below is filled; the others stay empty.
    uint32_t type = 0;
    std::vector<StreetRecord> streets;
    std::vector<PolyLineRecord> polyLines;
    std::vector<AreaRecord> areas;
    std::vector<SiteRecord> sites;
    std::vector<LandmarkRecord> landmarks;
};

template <typename Record> bool readLines(const FlatPacket& group, GroupReader& reader, std::vector<Record>& out)
{
    // Sized once and filled in place. After a failure the vector holds half-read records, which is
    // harmless only because walkDrawables() then drops all groups unvisited.
    out.resize(group.recordCount());
    for (uint32_t i = 0; i < group.recordCount(); ++i) {
        const std::span<const uint8_t> bytes = group.record(i);
        Record& r = out[i];
        r.texId = int32_t(readPacketU32(&bytes[4]));
        r.pointCount = readU16(&bytes[8]);
        r.style = readPacketU32(&bytes[16]);
        // The name is measured from the name base, the points from the start of the second area.
        // Both must resolve, or the whole packet is refused.
        if (!reader.string(bytes, 0, PacketReferenceBase::kNames, r.name)
            || !reader.target(lineFixups(), i, 0, r.points))
            return false;
    }
    return true;
}

bool readSites(const FlatPacket& group, GroupReader& reader, std::vector<SiteRecord>& out)
{
    out.resize(group.recordCount());
    for (uint32_t i = 0; i < group.recordCount(); ++i) {
        const std::span<const uint8_t> bytes = group.record(i);
        SiteRecord& r = out[i];
        r.texId = int32_t(readPacketU32(&bytes[4]));
        r.pointCount = readU16(&bytes[8]);
        r.style = readPacketU32(&bytes[20]);
        // Link, address and phone are plain second-area strings, unlike the name. An empty string
        // is valid here, and an empty link later makes the visitor build a search link.
        if (!reader.string(bytes, 0, PacketReferenceBase::kNames, r.name)
            || !reader.target(siteFixups(), i, 1, r.points)
            || !reader.string(bytes, 16, PacketReferenceBase::kSecondArea, r.link)
            || !reader.string(bytes, 24, PacketReferenceBase::kSecondArea, r.address)
            || !reader.string(bytes, 28, PacketReferenceBase::kSecondArea, r.phone))
            return false;
    }
    return true;
}

bool readLandmarks(const FlatPacket& group, GroupReader& reader, std::vector<LandmarkRecord>& out)
{
    out.resize(group.recordCount());
    for (uint32_t i = 0; i < group.recordCount(); ++i) {
        const std::span<const uint8_t> bytes = group.record(i);
        LandmarkRecord& r = out[i];
        r.pointCount = readU16(&bytes[4]);
        r.style = readPacketU32(&bytes[16]);
        r.value = readPacketU32(&bytes[24]);
        r.dataSize = readPacketU32(&bytes[32]);
        // The data size was read from offset 32, the same field that landmarkBlock() uses to size
        // the target, so the pointer covers dataSize bytes.
        if (!reader.string(bytes, 0, PacketReferenceBase::kNames, r.name)
            || !reader.target(landmarkFixups(), i, 3, r.points)
            || !reader.string(bytes, 12, PacketReferenceBase::kSecondArea, r.iconName)
            || !reader.string(bytes, 20, PacketReferenceBase::kSecondArea, r.text)
            || !reader.target(landmarkFixups(), i, 2, r.data))
            return false;
    }
    return true;
}

// Picks the table by record layout: the UTF-8 variants differ only in how their text is decoded
// later. Null marks an unknown type, whose group is skipped and does not fail the packet.
const PacketFixupTable* fixupsFor(uint32_t type)
{
    switch (type) {
    case kElementStreets:
    case kElementStreetsUtf8:
    case kElementPolyLines:
    case kElementAreas:
        return &lineFixups();
    case kElementSites:
    case kElementSitesUtf8:
        return &siteFixups();
    case kElementLandmarks:
        return &landmarkFixups();
    default:
        return nullptr;
    }
}

// Reads and proves every group of a known type. False when a reference lies
// outside its area or the packet is over its budget.
bool readGroups(const FlatPacket& packet, std::vector<Group>& groups)
{
    // Has to come first: the loop below relies on the headers' references to records and areas
    // having been checked.
    if (!groupFixups().checkAll(packet, PacketReferenceBase::kSecondArea))
        return false;
    const uint64_t areaSize = packet.secondArea().size();
    uint64_t budget = std::max(kBudgetFloor, kBudgetPerPacketByte * areaSize);
    uint64_t recordBytes = 0;
    for (uint32_t index = 0; index < packet.recordCount(); ++index) {
        const std::span<const uint8_t> header = packet.record(index);
        const uint32_t type = readPacketU32(&header[4]);
        const uint32_t count = readPacketU32(&header[12]);
        const uint32_t recordSize = readPacketU32(&header[16]);
        const PacketFixupTable* fixups = fixupsFor(type);
        // Skipped groups add nothing to the record total and draw nothing from the budget.
        if (fixups == nullptr || count == 0)
            continue;
        // Groups of a sound packet hold records of their own: together no
        // more than the second area.
        recordBytes += uint64_t(count) * recordSize;
        // The running total catches groups that overlap. In a second area of 6000 bytes, two
        // groups of 100 records of 40 bytes fit one by one, but their 8000 bytes together are
        // refused.
        if (recordBytes > areaSize)
            return false;
        const auto records = groupFixups().target(packet, index, kGroupRecordsEntry, PacketReferenceBase::kSecondArea);
        const auto area = groupFixups().target(packet, index, kGroupSecondAreaEntry, PacketReferenceBase::kSecondArea);
        FlatPacket group;
        // The order counts: the optionals are tested before they are dereferenced, and the group
        // must be open before its records can be checked. Names get a check of their own because
        // they are measured from another base.
        if (!records || !area || group.openEmbedded(type, *records, count, recordSize, *area) != 0
            || !fixups->checkAll(group, PacketReferenceBase::kSecondArea)
            || !nameFixups(fixups->recordBytesRead()).checkAll(group, PacketReferenceBase::kNames))
            return false;
        // A new reader for the group, but the budget carries on from what earlier groups left.
        GroupReader reader(group, budget);
        Group& out = groups.emplace_back();
        out.type = type;
        bool read = false;
        switch (type) {
        case kElementStreets:
        case kElementStreetsUtf8:
            read = readLines(group, reader, out.streets);
            break;
        case kElementPolyLines:
            read = readLines(group, reader, out.polyLines);
            break;
        case kElementAreas:
            read = readLines(group, reader, out.areas);
            break;
        case kElementSites:
        case kElementSitesUtf8:
            read = readSites(group, reader, out.sites);
            break;
        // Only landmarks get here, since fixupsFor() has filtered out unknown types. A type added
        // there needs its own case here, or its records would be read as landmarks.
        default:
            read = readLandmarks(group, reader, out.landmarks);
            break;
        }
        if (!read)
            return false;
    }
    return true;
}

// ---- texts

constexpr size_t kMaxTextLength = RefString::kMaxRefStringLength - 1;

std::u16string decodeText(std::string_view bytes, bool utf8)
{
    std::u16string text;
    // Without UTF-8 a byte becomes the character of the same value, so 0xE9 gives U+00E9 and the
    // length does not change.
    if (!utf8) {
        const size_t length = std::min(bytes.size(), kMaxTextLength);
        text.resize(length);
        for (size_t i = 0; i < length; ++i)
            text[i] = char16_t(uint8_t(bytes[i]));
        return text;
    }
    text = fromUtf8(bytes);
    // Characters take one to three bytes; a text with a four-byte one (a
    // surrogate pair here) is not shown at all.
    for (char16_t c : text) {
        // With surrogates ruled out, the cut below cannot split a pair.
        if (c >= 0xD800 && c <= 0xDFFF)
            return {};
    }
    if (text.size() > kMaxTextLength)
        text.resize(kMaxTextLength);
    return text;
}

// False means that the text could not be stored; the callers then drop the element, not the
// packet.
bool setText(RefString& out, const std::u16string& text, Allocator* arena)
{
    return out.assign(text.c_str(), arena) == kStatusSuccess;
}

// Points as doubles; false when one is not finite (such an element would
// reach the vertex arrays and the culling boxes as NaN).
bool readPoints(const uint8_t* bytes, uint32_t count, std::vector<Vec3d>& out)
{
    // The caller's vector is reused from element to element. After a false return it holds a mix
    // of new and old points and must not be used.
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes + size_t(i) * kPacketPointBytes;
        // The three coordinates are the bit patterns of doubles, so any value can turn up,
        // including NaN and infinity.
        out[i] = Vec3d { std::bit_cast<double>(readU64(p)), std::bit_cast<double>(readU64(p + 8)),
            std::bit_cast<double>(readU64(p + 16)) };
        if (!std::isfinite(out[i].x) || !std::isfinite(out[i].y) || !std::isfinite(out[i].z))
            return false;
    }
    return true;
}

void dropConsecutiveDuplicates(std::vector<Vec3d>& points)
{
    // Compacts in place: kept is the next place to write and does not pass i. The comparison is
    // with the last point kept, so A A B A becomes A B A; a return to an earlier point stays.
    size_t kept = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (kept > 0 && points[i].x == points[kept - 1].x && points[i].y == points[kept - 1].y
            && points[i].z == points[kept - 1].z)
            continue;
        points[kept++] = points[i];
    }
    points.resize(kept);
}

void logInvalidPacket(const CacheNodeId& id)
{
    logPrintf(
        gNoticeChannel, u"mwDrawableCacheNodeType::createReferent(): Found an invalid packet that failed to load\n");
    logPrintf(gNoticeChannel, u"-->           level: %d\n", int(id.digitCount()));
    logPrintf(gNoticeChannel, u"-->         channel: %d\n", int(id.channel()));
    logPrintf(gNoticeChannel, u"--> Traversal guide: %04X-%04X-%04X-%04X\n", id.words[0], id.words[1], id.words[2],
        id.words[3]);
}

} // namespace

// ---- web-search links

std::u16string makeSearchLink(std::u16string_view name, const DrawablesDecodeSettings& settings)
{
    // An empty result means that there is no link; the visitor stores it as an empty url.
    if (settings.webSearchHost.empty() || settings.encodeQuery == nullptr)
        return {};
    std::u16string link = u"http://" + settings.webSearchHost + u"/search?q=";
    if (link.size() > kMaxSearchLinkLength)
        return {};
    std::u16string quoted = u"\"" + std::u16string(name) + u"\"";
    // The limit counts the quotation marks too, so a very long name loses its end and the closing
    // mark.
    if (quoted.size() > kMaxSearchLinkLength)
        quoted.resize(kMaxSearchLinkLength); // as the quoted text's own buffer would
    for (size_t i = 0; i < quoted.size();) {
        // One character at a time (a surrogate pair is one), so that the link
        // ends on a whole character.
        const size_t units = (quoted[i] >= 0xD800 && quoted[i] <= 0xDBFF && i + 1 < quoted.size()) ? 2 : 1;
        const std::string bytes = toUtf8(std::u16string_view(quoted).substr(i, units));
        i += units;
        std::u16string encoded;
        for (const char c : bytes) {
            const auto byte = uint8_t(c);
            std::optional<std::string> ascii;
            // The encoder is given one printable ASCII character at a time. Other bytes, and those
            // for which it returns nothing, are written as percent and two hex digits: U+00E9 is
            // the bytes C3 A9 and becomes %C3%A9.
            if (byte >= 0x20 && byte < 0x7F)
                ascii = settings.encodeQuery(std::string_view(&c, 1), false);
            if (ascii) {
                encoded.append(ascii->begin(), ascii->end());
            } else {
                static constexpr char16_t kHex[] = u"0123456789ABCDEF";
                encoded += { u'%', kHex[byte >> 4], kHex[byte & 15] };
            }
        }
        // A character goes in whole or not at all. With four units left, the six of %C3%A9 do not
        // fit and the link ends before them.
        if (link.size() + encoded.size() > kMaxSearchLinkLength)
            break;
        link += encoded;
    }
    return link;
}

// ---- the visitor

DrawablePacketVisitor::DrawablePacketVisitor(
    Allocator* arena, int level, const Vec3d& tileCorner, const DrawablesDecodeSettings& settings)
    : arena_(arena)
    , level_(level)
    , tileCorner_(tileCorner)
    , settings_(settings)
{
}

// Frees only elements that were not taken; after takeElements() the chain is empty.
DrawablePacketVisitor::~DrawablePacketVisitor()
{
    // The next pointer is read first because it is gone once the element is deleted.
    for (mwDrawable* element = head_; element != nullptr;) {
        mwDrawable* next = element->nextElement;
        delete element;
        element = next;
    }
}

// Passes ownership of the chain to the caller. The count is reset as well, so elementCount() has
// to be read before this call.
mwDrawable* DrawablePacketVisitor::takeElements()
{
    mwDrawable* head = head_;
    head_ = tail_ = nullptr;
    count_ = 0;
    return head;
}

// Takes ownership only when it returns true. On false the element is not in the chain and the
// caller must delete it.
bool DrawablePacketVisitor::addElement(
    mwDrawable* element, const Vec3d* points, uint32_t count, int32_t texId, uint32_t style)
{
    if (element->localPt.assign(points, count, arena_) != 0)
        return false;
    element->texId = texId;
    element->style = int32_t(style);
    // Fits, because the callers' counts start as 16-bit packet fields and only shrink from there.
    element->numPt = uint16_t(count);
    // The vertex array and the geometry against the tile corner are made on
    // the main thread (prepareDrawablesGeometry): kit objects and the label
    // manager's lists are not the worker's to touch.
    element->nextElement = nullptr;
    // Appending at the tail keeps the elements in packet order.
    if (tail_ != nullptr)
        tail_->nextElement = element;
    else
        head_ = element;
    tail_ = element;
    ++count_;
    return true;
}

template <typename Element, typename Record>
void DrawablePacketVisitor::visitLines(const Record* records, int count, bool utf8)
{
    // Declared outside the loop so that its memory is reused from line to line.
    std::vector<Vec3d> points;
    for (int i = 0; i < count; ++i) {
        const Record& r = records[i];
        if (!readPoints(r.points, r.pointCount, points))
            continue;
        // Only streets are thinned out. A street needs two points that differ: P P shrinks to one
        // point and is skipped, whereas a polyline or an area with a single point is kept.
        if constexpr (std::is_same_v<Element, mwStreet>) {
            dropConsecutiveDuplicates(points);
            if (points.size() < 2)
                continue;
        }
        if (points.empty())
            continue;
        // Declared outside the try so that the handler can delete a half-made element. If the
        // allocation itself threw, it is still null and the delete does nothing.
        Element* element = nullptr;
        try {
            element = new (arena_) Element();
            element->name = decodeText(r.name, utf8);
        } catch (const std::bad_alloc&) {
            delete element;
            continue;
        }
        if (!addElement(element, points.data(), uint32_t(points.size()), r.texId, r.style))
            delete element;
    }
}

int32_t DrawablePacketVisitor::visitStreets(const StreetRecord* streets, int count)
{
    // The last argument selects the text decoding: false takes a byte as a character, true reads
    // UTF-8. A skipped street does not show in the result, which is 0 either way.
    visitLines<mwStreet>(streets, count, false);
    return 0;
}

int32_t DrawablePacketVisitor::visitStreetsUtf8(const StreetRecord* streets, int count)
{
    visitLines<mwStreet>(streets, count, true);
    return 0;
}

int32_t DrawablePacketVisitor::visitPolyLines(const PolyLineRecord* lines, int count)
{
    visitLines<mwPolyLine>(lines, count, false);
    return 0;
}

int32_t DrawablePacketVisitor::visitAreas(const AreaRecord* areas, int count)
{
    visitLines<mwArea>(areas, count, false);
    return 0;
}

void DrawablePacketVisitor::visitSiteRecords(const SiteRecord* sites, int count, bool utf8)
{
    std::vector<Vec3d> points;
    for (int i = 0; i < count; ++i) {
        const SiteRecord& r = sites[i];
        // Such a site is skipped alone; the loop goes on with the next one.
        if (!readPoints(r.points, r.pointCount, points) || points.empty())
            continue;
        mwSite* site = nullptr;
        try {
            site = new (arena_) mwSite();
            site->name = decodeText(r.name, utf8);
            // A link from the packet wins. Otherwise one is built from the name just decoded, so
            // the name must be set first.
            const std::u16string link
                = r.link.empty() ? makeSearchLink(site->name, settings_) : decodeText(r.link, utf8);
            // A site with any text missing is dropped whole. It is not in the chain yet, so it is
            // deleted here.
            if (!setText(site->phone, decodeText(r.phone, utf8), arena_)
                || !setText(site->address, decodeText(r.address, utf8), arena_) || !setText(site->url1, link, arena_)) {
                delete site;
                continue;
            }
        } catch (const std::bad_alloc&) {
            delete site;
            continue;
        }
        if (!addElement(site, points.data(), uint32_t(points.size()), r.texId, r.style))
            delete site;
    }
}

int32_t DrawablePacketVisitor::visitSites(const SiteRecord* sites, int count)
{
    visitSiteRecords(sites, count, false);
    return 0;
}

int32_t DrawablePacketVisitor::visitSitesUtf8(const SiteRecord* sites, int count)
{
    visitSiteRecords(sites, count, true);
    return 0;
}

// Builds landmarks much as sites are built, but with all texts read as UTF-8 and an optional block
// of raw data copied along.
int32_t DrawablePacketVisitor::visitLandmarks(const LandmarkRecord* landmarks, int count)
{
    std::vector<Vec3d> points;
    for (int i = 0; i < count; ++i) {
        const LandmarkRecord& r = landmarks[i];
        if (!readPoints(r.points, r.pointCount, points) || points.empty())
            continue;
        mwLandmark* landmark = nullptr;
        try {
            landmark = new (arena_) mwLandmark();
            landmark->name = decodeText(r.name, true);
            landmark->value = r.value;
            if (!setText(landmark->iconName, decodeText(r.iconName, true), arena_)
                || !setText(landmark->text, decodeText(r.text, true), arena_)) {
                delete landmark;
                continue;
            }
            if (r.dataSize > 0) {
                // Copied because the packet's bytes may be released as soon as decoding ends. The
                // size is set only after the copy, so it does not describe a block that is not
                // there.
                landmark->dataBlock = tagAllocFrom(r.dataSize, arena_);
                if (landmark->dataBlock == nullptr) {
                    delete landmark;
                    continue;
                }
                std::memcpy(landmark->dataBlock, r.data, r.dataSize);
                landmark->dataSize = r.dataSize;
            }
        } catch (const std::bad_alloc&) {
            delete landmark;
            continue;
        }
        // Landmarks take their icon by name, so texture id 0.
        if (!addElement(landmark, points.data(), uint32_t(points.size()), 0, r.style))
            delete landmark;
    }
    return 0;
}

// ---- walk, referent

DrawablesWalk walkDrawables(const FlatPacket& packet, PacketVisitor& visitor)
{
    if (!packet.isOpen() || packet.kind() != kFlatPacketKindDrawables)
        return DrawablesWalk::kWrongKind;
    // Everything is read before the first visit. If the last group is malformed, the visitor has
    // not been called for the earlier ones either.
    std::vector<Group> groups;
    try {
        if (!readGroups(packet, groups))
            return DrawablesWalk::kMalformed;
    } catch (const std::bad_alloc&) {
        // Kept apart from kMalformed so that createDrawablesReferent() does not log a sound packet
        // as invalid when memory ran out.
        return DrawablesWalk::kNoMemory;
    }
    for (const Group& g : groups) {
        // Groups are visited in packet order, and the visitor's return values are not looked at.
        switch (g.type) {
        case kElementStreets:
            visitor.visitStreets(g.streets.data(), int(g.streets.size()));
            break;
        case kElementStreetsUtf8:
            visitor.visitStreetsUtf8(g.streets.data(), int(g.streets.size()));
            break;
        case kElementPolyLines:
            visitor.visitPolyLines(g.polyLines.data(), int(g.polyLines.size()));
            break;
        case kElementAreas:
            visitor.visitAreas(g.areas.data(), int(g.areas.size()));
            break;
        case kElementSites:
            visitor.visitSites(g.sites.data(), int(g.sites.size()));
            break;
        case kElementSitesUtf8:
            visitor.visitSitesUtf8(g.sites.data(), int(g.sites.size()));
            break;
        case kElementLandmarks:
            visitor.visitLandmarks(g.landmarks.data(), int(g.landmarks.size()));
            break;
        }
    }
    return DrawablesWalk::kDone;
}

Vec3d tileCornerOf(const CacheNodeId& id)
{
    // A digit adds one bit to x and to y: 0 is (0,0), 1 is (1,0), 2 is (1,1) and 3 is (0,1). The
    // loop length does not depend on the level, so one scale serves all ids.
    double x = 0, y = 0;
    for (uint32_t i = 0; i < CacheNodeId::kMaxDigits; ++i) {
        const uint32_t d = id.digit(i);
        x = 2 * x + ((d == 1 || d == 2) ? 1 : 0);
        y = 2 * y + ((d == 2 || d == 3) ? 1 : 0);
    }
    // Maps the integers to the range from -1 to just under 1. With 32 digits, a 2 followed by
    // zeros gives x = y = 2^31, which lands on 0, the middle of the range.
    Vec3d corner { x * std::ldexp(1.0, -31) - 1, y * std::ldexp(1.0, -31) - 1, 0 };
    geoToCartesian(corner);
    return corner;
}

// Makes the finished list for a tile, or returns null. Elements and list come from arena, the
// inflated bytes from scratch, and the scratch buffer is given back before the return. The caller
// owns the result and frees it with destroyDrawablesReferent().
DrawableList* createDrawablesReferent(const CacheNodeId& id, const uint8_t* data, size_t size, Allocator* arena,
    Allocator* scratch, const DrawablesDecodeSettings& settings)
{
    if (data == nullptr && size != 0)
        return nullptr;
    uint8_t* inflated = nullptr;
    size_t inflatedSize = 0;
    const Status status = inflatePacket(data, size, scratch, &inflated, &inflatedSize);
    // An invalid-argument status is not a failure here: the bytes are then taken as they came,
    // without inflating. Other errors end the decoding.
    if (status != kStatusSuccess && status != kErrInvalidArgument)
        return nullptr;
    const uint8_t* bytes = status == kStatusSuccess ? inflated : data;
    const size_t length = status == kStatusSuccess ? inflatedSize : size;

    DrawableList* list = nullptr;
    FlatPacket packet;
    // A packet that does not open and an id with too many digits are both logged and give null.
    if (packet.open(bytes, length) != 0 || id.digitCount() > CacheNodeId::kMaxDigits) {
        logInvalidPacket(id);
    } else {
        // The list first: an arena that cannot hold it has no room for
        // elements either, and none are made only to be deleted again.
        void* memory = tagAllocFrom(sizeof(DrawableList), arena);
        if (memory != nullptr) {
            const Vec3d corner = tileCornerOf(id);
            DrawablePacketVisitor visitor(arena, id.digitCount(), corner, settings);
            const DrawablesWalk walk = walkDrawables(packet, visitor);
            if (walk == DrawablesWalk::kMalformed)
                logInvalidPacket(id);
            if (walk == DrawablesWalk::kDone) {
                // The object is constructed only now; until here the memory is raw, which is why
                // the other branch frees it without calling a destructor. A packet without usable
                // groups still gets here and gives an empty list, not null.
                list = new (memory) DrawableList;
                // Read before takeElements(), which sets the visitor's count to zero.
                list->count = visitor.elementCount();
                list->head = visitor.takeElements();
                // Walks to the last element to find the tail; for an empty list the tail keeps its
                // initial value.
                for (mwDrawable* e = list->head; e != nullptr; e = e->nextElement)
                    list->tail = e;
                list->tileCorner = corner;
                list->level = id.digitCount();
            } else {
                tagFree(memory);
            }
        }
    }
    // The packet may still refer to the inflated buffer, so it is closed before that buffer is
    // released.
    packet.close();
    if (inflated)
        releaseDecodedBuffer(inflated, scratch);
    return list;
}

void destroyDrawablesReferent(DrawableList* list)
{
    if (list == nullptr)
        return;
    for (mwDrawable* element = list->head; element != nullptr;) {
        mwDrawable* next = element->nextElement;
        delete element;
        element = next;
    }
    // The list was placed in memory from tagAllocFrom(), so its destructor is called by hand and
    // the memory goes back through tagFree(), not delete.
    list->~DrawableList();
    tagFree(list);
}

void prepareDrawablesGeometry(DrawableList* list)
{
    // The flag makes repeated calls harmless: a second call for the same list returns here, so the
    // geometry is not prepared twice.
    if (list == nullptr || list->geometryPrepared)
        return;
    list->geometryPrepared = true;
    // Uses the corner and level stored at decoding time, so neither the id nor the packet is
    // needed any more.
    for (mwDrawable* element = list->head; element != nullptr; element = element->nextElement)
        prepareElementGeometry(*element, list->tileCorner, list->level);
}
