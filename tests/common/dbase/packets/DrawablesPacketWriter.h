// A writer of drawables packets for tests, fixtures and seed corpora: element
// groups in, packet bytes out, with the place of every field a test may want
// to break. It writes what a server writes: a flat packet of kind 4 whose
// 56-byte records are the header images of the groups, each group's element
// records followed by its second area in the outer second area, names 8
// bytes into the group's second area. Nothing here reads packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drawables_writer {

using Bytes = std::vector<uint8_t>;

struct Point {
    double x = 0; // longitude / 180
    double y = 0; // latitude / 180
    double z = 0; // altitude
};

// One element; which fields are written depends on the group's type.
struct Element {
    std::string name; // bytes as stored (Latin-1 or UTF-8)
    int32_t texId = 0; // not written for landmarks
    uint32_t style = 0;
    std::vector<Point> points;
    // Sites.
    std::string link;
    std::string address;
    std::string phone;
    // Landmarks.
    std::string iconName;
    std::string text;
    uint32_t value = 0;
    Bytes data;
};

struct Group {
    uint32_t type = 0; // 2/7 streets, 3/8 sites, 5 polylines, 6 areas, 9 landmarks, anything else
    std::vector<Element> elements;
    // Bytes per element record; 0 writes the fields the type has (20 lines,
    // 32 sites, 36 landmarks and for unknown types). Extra bytes are 0xEE.
    uint32_t recordSize = 0;
};

// Where the writer put things, as byte offsets into the packet.
struct Layout {
    Bytes bytes;
    size_t secondArea = 0; // start of the outer second area
    std::vector<size_t> groupHeader; // each group's 56-byte record
    std::vector<std::vector<size_t>> elementRecord; // each element record of each group
    std::vector<size_t> groupArea; // start of each group's second area
};

constexpr uint32_t kGroupHeaderBytes = 56;

// The bytes of a record of the given type when recordSize is 0.
uint32_t naturalRecordSize(uint32_t type);

// The packet. The last byte written is referenced by the last group's last
// string, so that every shorter prefix misses something it names.
Layout write(const std::vector<Group>& groups);

// Little-endian stores into a packet.
void putU32At(Bytes& bytes, size_t at, uint32_t value);
void putU16At(Bytes& bytes, size_t at, uint16_t value);
uint32_t u32At(const Bytes& bytes, size_t at);

// The zlib wrapper the server puts around packets, at a zlib compression
// level (-1 zlib's default; 0 stored blocks, the same bytes from any zlib).
Bytes wrap(const Bytes& flat, int level = -1);

} // namespace drawables_writer
