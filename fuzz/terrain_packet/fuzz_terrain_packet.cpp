// Decodes arbitrary bytes as a terrain packet the way the node cache does,
// with an arena that fails after a chosen number of requests, then asks every
// mesh it made for heights, nearest points and ray hits. Input:
//   byte  0     digit count of the packet's id (may be past 32)
//   bytes 1-8   words 2 and 3 of the id (its digits), little-endian
//   byte  9     arena requests before failures start (0: never fail)
//   byte 10...  the packet, wrapped or flat
// Whatever the bytes, nothing may be read outside them, every face index
// stays below the vertex count, and once the meshes are destroyed no
// allocation may be left.
#include "../PacketFuzzSupport.h"
#include "common/base/TaggedMemory.h"
#include "common/dbase/TerrainPacket.h"

#include <cstdint>
#include <cstdlib>

using fuzz_support::FailingArena;
using fuzz_support::readWord;

namespace {

constexpr size_t kPrefixBytes = 10;

void query(const mwTerrainMesh& mesh)
{
    for (uint16_t index : mesh.indices()) {
        if (index >= mesh.numPt)
            std::abort();
    }
    if (mesh.indices().size() != 3 * size_t(mesh.faceCount()))
        std::abort();
    double x0, y0, z0, x1, y1, z1;
    mesh.getBounds(x0, y0, z0, x1, y1, z1);
    Vec3d result;
    mesh.getElevation(Vec3d { (x0 + x1) / 2, (y0 + y1) / 2, 0 }, &result);
    mesh.getElevation(Vec3d { x0, y1, 0 }, nullptr);
    Vec3f nearest, normal, hit;
    float distance = 0;
    mesh.closestPoint(Vec3f { 0.01f, 0.02f, 0.03f }, nearest, normal);
    mesh.intersectRay(Vec3f { 0, 0, 1 }, Vec3f { 0, 0, -1 }, distance, &hit);
    mesh.intersectBounds(Vec3f { 2, 2, 2 }, Vec3f { -1, -1, -1 }, distance);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kPrefixBytes)
        return 0;
    CacheNodeId id = makeCacheNodeId(7, 1, 0, 0, nullptr, 0);
    id.words[1] = data[0];
    id.words[2] = readWord(data + 1);
    id.words[3] = readWord(data + 5);
    FailingArena arena(data[9]);
    mwTerrainMesh** meshes = createTerrainReferent(id, data + kPrefixBytes, size - kPrefixBytes, &arena, nullptr, {});
    if (meshes) {
        for (int slot = 0; slot < kTerrainMeshSlots; ++slot) {
            if (meshes[slot])
                query(*meshes[slot]);
        }
    }
    destroyTerrainReferent(meshes);
    if (!arena.empty())
        std::abort();
    return 0;
}
