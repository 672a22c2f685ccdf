// DrawablesPacket: the map-layer packet of one tile and channel, written and
// read back. It is a flat packet of kind 4 whose records are 56-byte images
// of flat-packet views, one per element group:
//   offset  0  u32  32301          offset  4  u32  element type
//   offset 12  u32  element count  offset 16  u32  element record size
//   offset 24  u32  size of the group's second area
//   offset 44  u32  offset of the group's element records  } from the start of
//   offset 48  u32  offset of the group's second area      } the outer second area
//   (every other field 0)
// Element types: 2 streets, 7 streets with UTF-8 names, 3 sites, 8 sites with
// UTF-8 texts, 5 polylines, 6 areas, 9 landmarks (UTF-8).
//
// Element records hold offsets into their group's second area: names count
// from 8 bytes into it, everything else from its start. Strings are 8-bit,
// zero-terminated; points are three doubles (longitude/180, latitude/180,
// altitude), 24 bytes each.
//   street, polyline, area (20 bytes): name 0, texture id 4, u16 point count 8,
//       points 12, style 16
//   site (32 bytes): name 0, texture id 4, u16 point count 8, points 12,
//       first link 16, style 20, address 24, phone 28
//   landmark (36 bytes): name 0, u16 point count 4, points 8, icon name 12,
//       style 16, text 20, u32 value 24, data block 28, u32 block size 32
#pragma once

#include "PacketBytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace globepack {

enum DrawableType : uint32_t {
    kDrawableStreets = 2,
    kDrawableSites = 3,
    kDrawablePolyLines = 5,
    kDrawableAreas = 6,
    kDrawableStreetsUtf8 = 7,
    kDrawableSitesUtf8 = 8,
    kDrawableLandmarks = 9,
};

constexpr uint32_t kDrawableGroupRecordSize = 56;

using GlobePoint = std::array<double, 3>; // longitude/180, latitude/180, altitude

struct DrawableElement {
    std::string name;
    uint32_t textureId = 0; // not stored for landmarks
    uint32_t style = 0;
    std::vector<GlobePoint> points;
    std::string link, address, phone; // sites
    std::string icon, text; // landmarks
    uint32_t value = 0; // landmarks
    Bytes data; // landmarks
    friend bool operator==(const DrawableElement&, const DrawableElement&) = default;
};

struct DrawableGroup {
    uint32_t type = 0;
    // Bytes per element record; 0 takes the smallest the type needs. A larger
    // size pads every record (readers skip what they do not know).
    uint32_t recordSize = 0;
    std::vector<DrawableElement> elements;
    friend bool operator==(const DrawableGroup&, const DrawableGroup&) = default;
};

// The smallest record of an element type; 0 for a type readers do not know.
uint32_t drawableRecordSize(uint32_t type);

// Whether an element can be written in a group of the type (its strings,
// point count and coordinates), whatever else the packet holds.
bool drawableElementFits(const DrawableElement& element, uint32_t type);

// The unwrapped packet. Nothing when a group is empty or of an unknown type,
// a record size is too small, a string holds a zero byte (or, in the UTF-8
// types, is not UTF-8 of at most three bytes a character), an element has
// more than 65535 points or non-finite coordinates, or the packet would
// inflate past what the readers accept.
std::optional<Bytes> writeDrawablesPacket(const std::vector<DrawableGroup>& groups);

// Parse-back of an unwrapped packet: every group with its record size, as
// written; nothing when the packet is malformed. Groups of unknown types are
// kept with their type and no elements.
std::optional<std::vector<DrawableGroup>> readDrawablesPacket(const uint8_t* data, size_t size);

} // namespace globepack
