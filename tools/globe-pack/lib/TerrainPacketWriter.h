// TerrainPacketWriter: a terrain packet is twenty entries back to back, each
// a u32 length L and L bytes of one encoded mesh (L = 0: no mesh). Slots 0-3
// hold the quadrants of the packet's even-level tile, slots 4 + 4j to 7 + 4j
// the quadrants of its child j, quadrants in child order (0 lower left,
// 1 lower right, 2 upper right, 3 upper left).
//
// Encoded mesh, little-endian:
//   offset  0  f64  x origin (longitude/180)   offset  8  f64  y origin (latitude/180)
//   offset 16  f64  x step                      offset 24  f64  y step
//   offset 32  i32  vertex count n (<= 65535)   offset 36  i32  face count f (<= 21845)
//   offset 40  i32  level of the mesh: its x extent is 2 / 2^level
//   offset 44       n vertices (u8 x, u8 y, f32 z in earth radii), then f faces
//                   (three u16 vertex indices)
// The reader takes the first and the last vertex for two opposite corners of
// the mesh, so a grid is written from its lower left corner row by row.
#pragma once

#include "PacketBytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace globepack {

constexpr int kTerrainSlots = 20;

struct MeshVertex {
    uint8_t x = 0;
    uint8_t y = 0;
    float z = 0;
    friend bool operator==(const MeshVertex&, const MeshVertex&) = default;
};

struct PackedMesh {
    double originX = 0, originY = 0, stepX = 0, stepY = 0;
    int32_t level = 0;
    std::vector<MeshVertex> vertices;
    std::vector<std::array<uint16_t, 3>> faces;
    friend bool operator==(const PackedMesh&, const PackedMesh&) = default;
};

using TerrainSlots = std::array<std::optional<PackedMesh>, kTerrainSlots>;

// A regular grid mesh of (cells + 1)^2 vertices over the square tile of the
// given level whose lower corner is (x0, y0) (globe units), with heights in
// earth radii row by row from the lower left; two counter-clockwise faces a
// cell. cells is at most 255.
PackedMesh gridMesh(double x0, double y0, int32_t level, int cells, const std::vector<float>& heights);

// The unwrapped packet; nothing when a mesh breaks the reader's limits (too
// many vertices or faces, a face naming a vertex past the last, an empty or
// degenerate grid whose extent disagrees with its level) or the packet
// would inflate past what the readers accept.
std::optional<Bytes> writeTerrainPacket(const TerrainSlots& slots);

// Parse-back of an unwrapped packet; nothing when an entry runs past the
// end, a mesh is malformed, or bytes are left over.
std::optional<TerrainSlots> readTerrainPacket(const uint8_t* data, size_t size);

} // namespace globepack
