// Drawables packets: the map layer of one quad-tree tile and one layer
// channel (streets, polylines, areas, sites and landmarks), turned into a
// list of map elements in the packet node's arena.
//
// A drawables packet is a flat packet of kind 4 whose records are element
// groups. Each record (at least 52 bytes are read; the server writes 56) is
// the header image of an embedded flat packet:
//   offset  4  u32  element type: 2 or 7 streets, 3 or 8 sites, 5 polylines,
//                   6 areas, 9 landmarks; other types are skipped
//   offset 12  u32  element record count
//   offset 16  u32  element record size in bytes
//   offset 24  u32  size of the group's second area
//   offset 44  u32  offset of the group's element records   } both from the
//   offset 48  u32  offset of the group's second area       } outer second area
//   the other words are not read
//
// Element records (offsets from the record start; string, array and block
// fields are offsets into the group's second area, names 8 bytes further in;
// strings are 8-bit and NUL-terminated; a point is three little-endian
// doubles: longitude/180, latitude/180, altitude):
//   line (street, polyline, area), 20 bytes read:
//     0 name   4 texture id   8 u16 point count n   12 n points   16 style
//   site, 32 bytes read:
//     0 name   4 texture id   8 u16 n   12 n points   16 first link
//     20 style   24 address   28 phone
//   landmark, 36 bytes read:
//     0 name   4 u16 n   6 not read   8 n points   12 icon texture name
//     16 style   20 text   24 u32 value   28 data block   32 u32 block size
// Texts of types 2, 3, 5 and 6 are Latin-1; those of 7, 8 and 9 UTF-8 (a
// text holding a character outside the 16-bit range becomes empty).
//
// The packet is never written. Every group, record, string, point array and
// block is proved to lie inside its area before any element is made, and the
// bytes the references name together are held to a budget proportional to
// the packet, so that overlapping references cannot multiply the work.
//
// Runs on the fetcher's worker (or the thread completing a blocking load): no
// GL, no registry reads, no label listed (elements make their labels
// unlisted). What a decode needs of the settings comes
// in a DrawablesDecodeSettings copy the main thread publishes.
#pragma once

#include "common/base/Vec3d.h"
#include "common/dbase/FlatPacket.h"
#include "common/dbase/PacketVisitor.h"
#include "common/shell/CacheNodeId.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Allocator;
class mwDrawable;

// Element types of the groups.
enum DrawableElementType : uint32_t {
    kElementStreets = 2,
    kElementSites = 3,
    kElementPolyLines = 5,
    kElementAreas = 6,
    kElementStreetsUtf8 = 7,
    kElementSitesUtf8 = 8,
    kElementLandmarks = 9,
};

constexpr uint32_t kDrawablesGroupBytesRead = 52; // up to the second-area offset at 48
constexpr uint32_t kLineRecordBytesRead = 20;
constexpr uint32_t kSiteRecordBytesRead = 32;
constexpr uint32_t kLandmarkRecordBytesRead = 36;
constexpr uint32_t kPacketPointBytes = 24; // three doubles

// Local copies of element records. Strings are the bytes before their NUL;
// points are pointCount x 24 bytes. Everything points into the packet and is
// valid only during the visit.
struct PacketLineRecord {
    std::string_view name;
    int32_t texId = 0;
    uint16_t pointCount = 0;
    const uint8_t* points = nullptr;
    uint32_t style = 0;
};
struct StreetRecord : PacketLineRecord { };
struct PolyLineRecord : PacketLineRecord { };
struct AreaRecord : PacketLineRecord { };

struct SiteRecord {
    std::string_view name;
    int32_t texId = 0;
    uint16_t pointCount = 0;
    const uint8_t* points = nullptr;
    std::string_view link;
    uint32_t style = 0;
    std::string_view address;
    std::string_view phone;
};

struct LandmarkRecord {
    std::string_view name;
    uint16_t pointCount = 0;
    const uint8_t* points = nullptr;
    std::string_view iconName;
    uint32_t style = 0;
    std::string_view text;
    uint32_t value = 0;
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
};

// Percent-encodes URL text (the HTTP layer's encoder); nothing when it
// refuses a character.
using QueryEncoder = std::optional<std::string> (*)(std::string_view text, bool keepReserved);

// What a decode reads of the settings, copied by the main thread.
struct DrawablesDecodeSettings {
    // Host of the web search a site without a link of its own points to;
    // empty: such sites get no link.
    std::u16string webSearchHost;
    // Null: no web-search links.
    QueryEncoder encodeQuery = nullptr;
};

// Longest web-search link, and longest quoted name in it, in characters.
constexpr size_t kMaxSearchLinkLength = 2047;

// The web-search link of a site: http://<host>/search?q= and the quoted name
// as percent-encoded UTF-8, every reserved character encoded. The encoder
// takes the printable ASCII; other bytes are written as %XX here, since the
// encoder refuses them. Characters that do not fit whole within
// kMaxSearchLinkLength are left off. Empty without host or encoder.
std::u16string makeSearchLink(std::u16string_view name, const DrawablesDecodeSettings& settings);

// The referent of a drawables packet: its elements in packet order, linked
// through nextElement (head null for a packet without elements), with the
// tile corner and level their geometry is built against. From the arena.
struct DrawableList {
    mwDrawable* head = nullptr;
    mwDrawable* tail = nullptr;
    uint32_t count = 0;
    Vec3d tileCorner; // unit-globe Cartesian lower corner of the tile
    int level = 0; // the tile's digit count
    bool geometryPrepared = false; // by prepareDrawablesGeometry, main thread
};

// Makes the map elements of one packet. A visitor lives for one decode.
class DrawablePacketVisitor : public DefaultPacketVisitor {
public:
    // Elements come from arena (null: the C heap).
    DrawablePacketVisitor(
        Allocator* arena, int level, const Vec3d& tileCorner, const DrawablesDecodeSettings& settings);
    // Deletes the elements not taken with takeElements.
    ~DrawablePacketVisitor() override;

    int32_t visitStreets(const StreetRecord* streets, int count) override;
    int32_t visitStreetsUtf8(const StreetRecord* streets, int count) override;
    int32_t visitPolyLines(const PolyLineRecord* lines, int count) override;
    int32_t visitAreas(const AreaRecord* areas, int count) override;
    int32_t visitSites(const SiteRecord* sites, int count) override;
    int32_t visitSitesUtf8(const SiteRecord* sites, int count) override;
    int32_t visitLandmarks(const LandmarkRecord* landmarks, int count) override;

    // Gives element its texture id, style and points (copied into the arena)
    // and appends it to the list. False, with the list unchanged and the
    // element still the caller's, when the points cannot be had.
    bool addElement(mwDrawable* element, const Vec3d* points, uint32_t count, int32_t texId, uint32_t style);

    // Hands over the list made so far; the visitor then holds nothing.
    mwDrawable* takeElements();
    uint32_t elementCount() const { return count_; }

private:
    template <typename Element, typename Record> void visitLines(const Record* records, int count, bool utf8);
    void visitSiteRecords(const SiteRecord* sites, int count, bool utf8);

    Allocator* arena_;
    int level_;
    Vec3d tileCorner_;
    const DrawablesDecodeSettings& settings_;
    mwDrawable* head_ = nullptr;
    mwDrawable* tail_ = nullptr;
    uint32_t count_ = 0;
};

enum class DrawablesWalk {
    kDone, // every group of a known type was visited
    kWrongKind, // not a drawables packet: nothing visited
    kMalformed, // a reference outside its area, or over the budget: nothing visited
    kNoMemory, // the walk's own records could not be had: nothing visited
};

// Proves the whole packet sound, then hands each group of a known type with
// records to the visitor's operation for its type, in packet order.
DrawablesWalk walkDrawables(const FlatPacket& packet, PacketVisitor& visitor);

// The referent of a drawables node: inflates data (temporary buffer from
// scratch, or the C heap), walks it and returns the list from arena. A
// sound packet without elements gives an empty list, not null: it loaded.
// Null, with the invalid-packet notice where one is due, when the packet
// cannot be read; nothing is left allocated then.
DrawableList* createDrawablesReferent(const CacheNodeId& id, const uint8_t* data, size_t size, Allocator* arena,
    Allocator* scratch, const DrawablesDecodeSettings& settings);

// Deletes every element of the list, then the list. Null does nothing.
void destroyDrawablesReferent(DrawableList* list);

// Main thread: gives every element of the list its vertex array and geometry
// (prepareElementGeometry with the list's tile corner and level), once: every
// user of a list from the node cache calls it before touching the elements,
// and only the first call does the work.
void prepareDrawablesGeometry(DrawableList* list);

// The unit-globe Cartesian lower corner of the tile an id names.
Vec3d tileCornerOf(const CacheNodeId& id);
