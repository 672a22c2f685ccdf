// Terrain packets decoded per second, as the fetcher's worker decodes them:
// twenty meshes of 17 x 17 vertices (512 faces each), flat and zlib-wrapped;
// one large mesh whose faces arrive shuffled, so that the face sort shows;
// and height queries against a decoded mesh.
#include "common/base/TaggedMemory.h"
#include "common/dbase/PacketInflate.h"
#include "common/dbase/TerrainPacket.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

class HeapArena : public Allocator {
public:
    void* allocate(size_t size) override { return std::malloc(size); }
    void free(void* block) override { std::free(block); }
};

// Appends the value's raw bytes in host order. It goes through memcpy because the offset need not
// be aligned: the one-byte coordinates in encodeGrid can leave the end at an address unfit for a
// float.
template <typename T> void put(Bytes& out, T value)
{
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// Writes four doubles, three int32 counts, then 6 bytes a vertex and three 16-bit indices a face.
// For k = 17 that is 32 + 12 + 289 * 6 + 512 * 6 = 4,850 bytes. k must be at least 2, as the step
// divides by k - 1, and at most 256, as a coordinate is one byte.
Bytes encodeGrid(int k, int level, bool shuffled)
{
    Bytes out;
    // k vertices span k - 1 gaps. At level 6 a tile is 2 / 64 = 1/32 wide, so with k = 17 the step
    // is 1/512.
    const double step = 2.0 / std::ldexp(1.0, level) / (k - 1);
    put(out, -1.0);
    put(out, -0.5);
    put(out, step);
    put(out, step);
    std::vector<uint16_t> faces;
    for (int y = 0; y + 1 < k; ++y)
        for (int x = 0; x + 1 < k; ++x) {
            const uint16_t a = uint16_t(y * k + x);
            // Both triangles share the diagonal from a to a + k + 1 and wind the same way. The
            // first cell for k = 17 gives 0, 1, 18 and 0, 18, 17.
            faces.insert(
                faces.end(), { a, uint16_t(a + 1), uint16_t(a + k + 1), a, uint16_t(a + k + 1), uint16_t(a + k) });
        }
    if (shuffled) {
        std::vector<size_t> order(faces.size() / 3);
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // The fixed seed repeats the same order on each run, so timings can be compared.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        std::vector<uint16_t> copy;
        // Indices move in threes, so the faces change places but keep their corners and winding.
        for (size_t f : order)
            copy.insert(copy.end(), faces.begin() + long(3 * f), faces.begin() + long(3 * f + 3));
        faces = copy;
    }
    put(out, int32_t(k * k));
    put(out, int32_t(faces.size() / 3));
    put(out, int32_t(level));
    for (int y = 0; y < k; ++y)
        for (int x = 0; x < k; ++x) {
            out.push_back(uint8_t(x));
            out.push_back(uint8_t(y));
            put(out, float(0.0001 * std::sin(x * 0.3) * std::cos(y * 0.2)));
        }
    for (uint16_t i : faces)
        put(out, i);
    return out;
}

Bytes terrainPacket()
{
    Bytes out;
    const Bytes mesh = encodeGrid(17, 6, false);
    // Each slot holds the same mesh behind its own byte count.
    for (int slot = 0; slot < kTerrainMeshSlots; ++slot) {
        put(out, uint32_t(mesh.size()));
        out.insert(out.end(), mesh.begin(), mesh.end());
    }
    return out;
}

Bytes wrap(const Bytes& flat)
{
    uLongf bound = compressBound(uLong(flat.size()));
    Bytes out(8 + bound);
    // bound goes in as the room available and comes back as the length used, so the second resize
    // cuts off the unused tail.
    compress2(out.data() + 8, &bound, flat.data(), uLong(flat.size()), 6);
    out.resize(8 + bound);
    const uint32_t header[2] = { kPacketWrapperMagic, uint32_t(flat.size()) };
    std::memcpy(out.data(), header, 8);
    return out;
}

CacheNodeId tile()
{
    // Six digits, to match the level 6 that terrainPacket gives its meshes.
    const uint8_t digits[6] = { 0, 1, 2, 3, 0, 1 };
    return makeCacheNodeId(7, 1, 0, 6, digits, 0);
}

void decode(benchmark::State& state, const Bytes& packet)
{
    HeapArena arena;
    for (auto _ : state) {
        mwTerrainMesh** meshes = createTerrainReferent(tile(), packet.data(), packet.size(), &arena, nullptr, {});
        if (meshes == nullptr) {
            state.SkipWithError("the packet did not decode");
            return;
        }
        benchmark::DoNotOptimize(meshes[19]->faceCount());
        // Freed inside the timed loop, so the figure covers decoding and release, and memory does
        // not pile up over the iterations.
        destroyTerrainReferent(meshes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // Counts the packet as passed in, so the wrapped run reports compressed bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet.size()));
}

void BM_DecodeTerrainPacketFlat(benchmark::State& state)
{
    decode(state, terrainPacket());
}
BENCHMARK(BM_DecodeTerrainPacketFlat);

void BM_DecodeTerrainPacketWrapped(benchmark::State& state)
{
    decode(state, wrap(terrainPacket()));
}
BENCHMARK(BM_DecodeTerrainPacketWrapped);

// 100 x 100 vertices, 19,602 faces in random order: the sort dominates.
void BM_UncompressShuffledLargeMesh(benchmark::State& state)
{
    const Bytes mesh = encodeGrid(100, 6, true);
    for (auto _ : state) {
        mwTerrainMesh terrain;
        benchmark::DoNotOptimize(terrain.uncompress(mesh.data(), mesh.size(), nullptr, {}));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_UncompressShuffledLargeMesh);

void BM_HeightQuery(benchmark::State& state)
{
    const Bytes bytes = encodeGrid(17, 6, true);
    mwTerrainMesh mesh;
    mesh.uncompress(bytes.data(), bytes.size(), nullptr, {});
    // The width of a level 6 tile, equal to the mesh's 16 steps of 1/512, so the points fall
    // within the grid.
    const double tile = 2.0 / 64;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> along(0.0, tile);
    std::vector<Vec3d> points(1024);
    for (Vec3d& p : points)
        p.set(-1.0 + along(random), -0.5 + along(random), 0);
    size_t i = 0;
    for (auto _ : state) {
        Vec3d result;
        // The 1,024 points are a power of two, so the mask wraps the index without a division.
        benchmark::DoNotOptimize(mesh.getElevation(points[i++ & 1023], &result));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_HeightQuery);

} // namespace
