// QuadTreePacketWriter: one quadtree packet from the nodes of a subtree in
// preorder (a node, then the subtrees of its present children in child
// order 0-3), the first node being the one the packet's id names.
//
// Node record, 32 bytes (the reader reads the first 29):
//   offset  0  u8   flags: bit i child i; 0x10 continues in a child packet;
//                   0x20 layers; 0x40 imagery; 0x80 terrain
//   offset  1  u8   0
//   offset  2  u16  child packet version     offset  4  u16  imagery version
//   offset  6  u16  terrain version          offset  8  u16  layer count n
//   offset 10  u16  0
//   offset 12  u32  second-area offset of n u16 channels
//   offset 16  u32  second-area offset of n u16 versions
//   offset 20  8    imagery versions of the eight neighbouring tiles
//   offset 28  u8   data-provider id of the imagery
//   offset 29  3    0
#pragma once

#include "PacketBytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace globepack {

constexpr uint32_t kQuadTreeRecordSize = 32;

struct QuadLayer {
    uint16_t channel = 0;
    uint16_t version = 0;
    friend bool operator==(const QuadLayer&, const QuadLayer&) = default;
};

struct PackedQuadNode {
    uint8_t flags = 0; // the record's flags; the layer bit follows layers
    uint16_t childPacketVersion = 0;
    uint16_t imageryVersion = 0;
    uint16_t terrainVersion = 0;
    std::vector<QuadLayer> layers;
    std::array<uint8_t, 8> imageryNeighbours {};
    uint8_t imageryProvider = 0;
    friend bool operator==(const PackedQuadNode&, const PackedQuadNode&) = default;
};

// The unwrapped packet. Nothing when the nodes do not form one preorder
// subtree (child bits that promise more or fewer records than there are) or
// the packet would inflate past what the readers accept.
std::optional<Bytes> writeQuadTreePacket(const std::vector<PackedQuadNode>& preorder);

// Parse-back: the nodes of an unwrapped packet in record order; nothing when
// it is not a well-formed quadtree packet.
std::optional<std::vector<PackedQuadNode>> readQuadTreePacket(const uint8_t* data, size_t size);

} // namespace globepack
