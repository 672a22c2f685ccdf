// Terrain packets decoded on several workers at once from one shared arena,
// with the log channels open and messages on every decode: each decode gives
// what it gives alone. Run under ThreadSanitizer.
#include "PacketsTestSupport.h"

#include "common/base/Log.h"
#include "common/dbase/TerrainPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>

namespace {

// Writes the value low byte first by shifting, so 0x0102 goes out as 02 01 00 00 whatever the
// host's byte order.
void putU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Copies the value as it lies in memory, so the packet comes out little-endian only on a
// little-endian host; putU32 has no such dependence.
template <typename T> void put(Bytes& out, T value)
{
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// A k x k mesh whose level disagrees with its size (a notice every decode).
Bytes mesh(int k)
{
    Bytes out;
    // Makes the mesh exactly 1.0 wide for every k, while the header below claims level 3, whose
    // tiles are 2 / 2^3 = 0.25 wide.
    const double step = 1.0 / (k - 1);
    put(out, -1.0);
    put(out, -0.5);
    put(out, step);
    put(out, step);
    put(out, int32_t(k * k));
    put(out, int32_t(2 * (k - 1) * (k - 1)));
    put(out, int32_t(3));
    for (int y = 0; y < k; ++y)
        for (int x = 0; x < k; ++x) {
            out.push_back(uint8_t(x));
            out.push_back(uint8_t(y));
            put(out, float(x + y) * 0.001f);
        }
    for (int y = 0; y + 1 < k; ++y)
        for (int x = 0; x + 1 < k; ++x) {
            const uint16_t a = uint16_t(y * k + x);
            for (uint16_t i : { a, uint16_t(a + 1), uint16_t(a + k + 1), a, uint16_t(a + k + 1), uint16_t(a + k) })
                put(out, i);
        }
    return out;
}

// Boils the decoded slots down to one string, so that whole results can be compared with a single
// equality. An empty slot still adds "-;", which keeps a mesh that lands in the wrong slot
// visible. Doubles are compared to the six decimals std::to_string prints.
std::string summary(mwTerrainMesh** meshes)
{
    std::string out;
    for (int slot = 0; slot < kTerrainMeshSlots; ++slot) {
        const mwTerrainMesh* m = meshes[slot];
        if (!m) {
            out += "-;";
            continue;
        }
        Vec3d h;
        // The point lies inside every mesh built above, which spans -1 to 0 in x and -0.5 to 0.5
        // in y.
        const bool hit = m->getElevation(Vec3d { -0.9, -0.4, 0 }, &h);
        out += std::to_string(m->numPt) + "," + std::to_string(m->faceCount()) + "," + std::to_string(hit) + ","
            + std::to_string(h.z) + "," + std::to_string(m->boxMin().x) + ";";
    }
    return out;
}

} // namespace

TEST(TerrainPacketConcurrency, WorkersDecodeAsAlone)
{
    Bytes packet;
    for (int slot = 0; slot < kTerrainMeshSlots; ++slot) {
        // Every third slot holds a mesh of its own size, 3 x 3 in slot 0 and 6 x 6 in slot 3, so
        // swapped results would show.
        const Bytes m = slot % 3 == 0 ? mesh(3 + slot) : Bytes {};
        putU32(packet, uint32_t(m.size()));
        packet.insert(packet.end(), m.begin(), m.end());
    }
    packet.push_back(0xEE); // a trailing-bytes notice too
    const uint8_t digits[2] = { 1, 2 };
    const CacheNodeId id = makeCacheNodeId(7, 1, 0, 2, digits, 0);

    testing::internal::CaptureStdout();
    openLogChannels(u"stderr", true, u"stderr", true);
    (void)testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();

    HostileAllocator arena;
    // The reference comes from a decode on this thread before any worker exists.
    std::string alone;
    {
        mwTerrainMesh** meshes = createTerrainReferent(id, packet.data(), packet.size(), &arena, nullptr, {});
        ASSERT_NE(meshes, nullptr);
        alone = summary(meshes);
        destroyTerrainReferent(meshes);
    }
    constexpr int kWorkers = 4;
    std::string results[kWorkers];
    // Holds each worker until all four have arrived, so that their decodes overlap.
    std::latch start(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        // The worker number is captured by value because the loop goes on changing it. Each worker
        // writes only results[w], so the strings need no lock, and the joins below make them
        // readable here.
        workers.emplace_back([&, w] {
            start.arrive_and_wait();
            for (int round = 0; round < 5; ++round) {
                mwTerrainMesh** meshes = createTerrainReferent(id, packet.data(), packet.size(), &arena, nullptr, {});
                results[w] = meshes ? summary(meshes) : "null";
                // Releasing in every round mixes frees with the other workers' allocations in the
                // shared arena.
                destroyTerrainReferent(meshes);
            }
        });
    }
    for (std::thread& t : workers)
        t.join();
    // The channels are closed before the captured text is collected.
    closeLogChannels();
    const std::string log = testing::internal::GetCapturedStderr();
    for (const std::string& r : results)
        EXPECT_EQ(r, alone);
    EXPECT_EQ(arena.outstanding(), 0u);
    EXPECT_NE(log.find("Tile size is not correct."), std::string::npos);
}
