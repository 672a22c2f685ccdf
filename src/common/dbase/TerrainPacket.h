// Terrain packets: twenty encoded meshes (a u32 length L, then L bytes; L = 0
// leaves the slot empty), decoded into twenty mwTerrainMesh drawables in
// five groups of four: the tile's quadrants, then those of its children 0-3.
// Runs on the fetcher's worker: no GL, settings come as a snapshot.
#pragma once

#include "common/dbase/mwMesh.h"
#include "common/shell/CacheNodeId.h"

#include <cstddef>
#include <cstdint>

class Allocator;

constexpr int kTerrainMeshSlots = 20;

// The twenty slots (null for an empty one), from arena; null when the packet
// does not inflate, its id is deeper than 32 digits, or an entry runs past
// the packet's end. Scratch holds the inflated bytes for the call.
mwTerrainMesh** createTerrainReferent(const CacheNodeId& id, const uint8_t* data, size_t size, Allocator* arena,
    Allocator* scratch, const TerrainDecodeSettings& settings);
// Deletes every mesh and gives the array back.
void destroyTerrainReferent(mwTerrainMesh** meshes);
