/*
 * Turns a terrain packet into its array of mesh slots. createTerrainReferent() inflates the
 * packet, or takes the bytes as they came when inflatePacket() answers kErrInvalidArgument, and
 * decodeMeshes() then steps through the length-prefixed entries, placing each mesh relative to a
 * corner of its tile. Any failure on the way gives up the whole array through
 * destroyTerrainReferent(), so a caller gets a complete referent or null.
 */
#include "common/dbase/TerrainPacket.h"

#include "common/base/GlobeMath.h"
#include "common/base/LittleEndian.h"
#include "common/base/Log.h"
#include "common/base/Status.h"
#include "common/base/TaggedMemory.h"
#include "common/dbase/ImageDecoding.h"
#include "common/dbase/PacketInflate.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

mwTerrainMesh** decodeMeshes(
    const CacheNodeId& id, const uint8_t* bytes, size_t length, Allocator* arena, const TerrainDecodeSettings& settings)
{
    // The tile's lower corner and half size.
    double x = 0, y = 0;
    // Each digit picks a quadrant, counted from the lower left: 1 and 2 lie right, 2 and 3 lie up.
    // After all the doublings the first digit weighs 2^31, which the scaling below maps to 1: a
    // first digit of 1 followed by zeros gives x = 0, y = -1.
    for (uint32_t i = 0; i < CacheNodeId::kMaxDigits; ++i) {
        const uint32_t d = id.digit(i);
        x = 2 * x + ((d == 1 || d == 2) ? 1 : 0);
        y = 2 * y + ((d == 2 || d == 3) ? 1 : 0);
    }
    x = x * std::ldexp(1.0, -31) - 1;
    y = y * std::ldexp(1.0, -31) - 1;
    const double h = std::ldexp(1.0, -int(id.digitCount()));
    Vec3d origins[4] = { { x, y, 0 }, { x + h, y, 0 }, { x + h, y + h, 0 }, { x, y + h, 0 } };
    for (Vec3d& o : origins)
        geoToCartesian(o);

    auto** meshes = static_cast<mwTerrainMesh**>(tagAllocFrom(kTerrainMeshSlots * sizeof(mwTerrainMesh*), arena));
    if (meshes == nullptr)
        return nullptr;
    // Cleared first, so that destroyTerrainReferent() can run on a partly filled array.
    std::memset(meshes, 0, kTerrainMeshSlots * sizeof(mwTerrainMesh*));
    size_t consumed = 0;
    for (int slot = 0; slot < kTerrainMeshSlots; ++slot) {
        // consumed never exceeds length, so this subtraction cannot wrap; comparing an entry with
        // what is left also avoids an overflowing sum.
        if (length - consumed < 4) {
            destroyTerrainReferent(meshes);
            return nullptr;
        }
        const uint32_t entry = readU32(bytes + consumed);
        consumed += 4;
        if (entry == 0)
            continue;
        if (entry > length - consumed) {
            destroyTerrainReferent(meshes);
            return nullptr;
        }
        // An exhausted arena or heap gives no referent rather than a
        // half-built one.
        try {
            auto* mesh = new (arena) mwTerrainMesh();
            // Stored before decoding, so that a mesh whose uncompress() throws is still deleted
            // with the array.
            meshes[slot] = mesh;
            mesh->uncompress(bytes + consumed, entry, arena, settings);
            // Slots 0 to 7, the tile's quadrants and child 0, share the lower corner; each later
            // group of four takes its own child's corner.
            const int group = slot < 8 ? 0 : slot < 12 ? 1 : slot < 16 ? 2 : 3;
            mesh->updateGeometry(origins[group], -1);
        } catch (const std::bad_alloc&) {
            destroyTerrainReferent(meshes);
            return nullptr;
        }
        consumed += entry;
    }
    if (consumed < length) {
        logPrintf(gNoticeChannel, u"mwTerrainCacheNodeType::createReferent(): %d bytes processed out of %d\n",
            int(consumed), int(length > 0x7FFFFFFF ? 0x7FFFFFFF : length));
    }
    return meshes;
}

} // namespace

mwTerrainMesh** createTerrainReferent(const CacheNodeId& id, const uint8_t* data, size_t size, Allocator* arena,
    Allocator* scratch, const TerrainDecodeSettings& settings)
{
    if (id.digitCount() > CacheNodeId::kMaxDigits || (data == nullptr && size != 0))
        return nullptr;
    uint8_t* inflated = nullptr;
    size_t inflatedSize = 0;
    const Status status = inflatePacket(data, size, scratch, &inflated, &inflatedSize);
    if (status != kStatusSuccess && status != kErrInvalidArgument)
        return nullptr;
    const uint8_t* bytes = status == kStatusSuccess ? inflated : data;
    const size_t length = status == kStatusSuccess ? inflatedSize : size;
    mwTerrainMesh** meshes = bytes != nullptr ? decodeMeshes(id, bytes, length, arena, settings) : nullptr;
    // Released after success and failure alike, so no mesh may keep a pointer into these bytes.
    if (inflated)
        releaseDecodedBuffer(inflated, scratch);
    return meshes;
}

void destroyTerrainReferent(mwTerrainMesh** meshes)
{
    if (meshes == nullptr)
        return;
    for (int slot = 0; slot < kTerrainMeshSlots; ++slot) {
        // The values 0 and 1 both count as no mesh and are passed over.
        if (reinterpret_cast<uintptr_t>(meshes[slot]) > 1)
            delete meshes[slot];
    }
    tagFree(meshes);
}
