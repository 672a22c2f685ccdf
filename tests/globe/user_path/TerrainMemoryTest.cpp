// The node cache's budget covers every byte a terrain node holds: the mesh
// points and every array built from them (positions, texture coordinates,
// skirts, faces). Terrain nodes held by references, as the quad tree holds
// them, are unloaded until what they really hold fits the budget.
#include "common/base/MemoryBlock.h"
#include "common/dbase/TerrainPacket.h"
#include "common/shell/CacheNodeId.h"
#include "data/CacheNodetype.h"
#include "data/NodeCache.h"
#include "data/NodeCacheSettings.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kSide = 100; // vertices along a mesh edge
constexpr uint32_t kTerrainType = 7;

void put(std::vector<uint8_t>& out, const void* value, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(value);
    out.insert(out.end(), p, p + bytes);
}

// A terrain packet whose first slot holds a kSide x kSide grid (the other
// nineteen empty); level 9 tile size.
std::vector<uint8_t> terrainPacket()
{
    std::vector<uint8_t> mesh;
    const double originX = 0.25, originY = 0.125, step = 2.0 / 512 / (kSide - 1);
    const int32_t vertices = kSide * kSide, faces = 2 * (kSide - 1) * (kSide - 1), level = 9;
    for (double d : { originX, originY, step, step })
        put(mesh, &d, 8);
    for (int32_t i : { vertices, faces, level })
        put(mesh, &i, 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const uint8_t xy[2] = { uint8_t(x), uint8_t(y) };
            const float z = 1e-5f * float((x * 7 + y * 3) % 11);
            put(mesh, xy, 2);
            put(mesh, &z, 4);
        }
    }
    for (int y = 0; y + 1 < kSide; ++y) {
        for (int x = 0; x + 1 < kSide; ++x) {
            const uint16_t a = uint16_t(y * kSide + x), b = uint16_t(a + 1), c = uint16_t(a + kSide),
                           d = uint16_t(c + 1);
            for (uint16_t index : { a, b, d, a, d, c })
                put(mesh, &index, 2);
        }
    }
    std::vector<uint8_t> packet;
    const uint32_t length = uint32_t(mesh.size());
    put(packet, &length, 4);
    packet.insert(packet.end(), mesh.begin(), mesh.end());
    const uint32_t empty = 0;
    for (int slot = 1; slot < kTerrainMeshSlots; ++slot)
        put(packet, &empty, 4);
    return packet;
}

// What a terrain referent holds: points and every array of its meshes.
size_t bytesHeld(void* referent)
{
    size_t bytes = 0;
    auto** meshes = static_cast<mwTerrainMesh**>(referent);
    for (int slot = 0; slot < kTerrainMeshSlots; ++slot) {
        const mwTerrainMesh* mesh = meshes[slot];
        if (mesh == nullptr)
            continue;
        bytes += sizeof(mwTerrainMesh) + mesh->localPt.count * sizeof(Vec3d);
        bytes += mesh->positions().capacity() * sizeof(Vec3f) + mesh->texCoords().capacity() * sizeof(float)
            + mesh->skirt().capacity() * sizeof(Vec3d) + mesh->skirtTexCoords().capacity() * sizeof(float)
            + mesh->indices().capacity() * sizeof(uint16_t);
    }
    return bytes;
}

class TerrainMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerNodeTypes();
        registerPacketBuilders();
        setTerrainDecodeSettings(TerrainDecodeSettings {});
    }

    // A loaded terrain node with one reference, as the quad tree holds it.
    CacheNode* load(NodeCache& cache, uint32_t serial)
    {
        uint8_t digits[8];
        for (int i = 0; i < 8; ++i)
            digits[i] = uint8_t((serial >> (2 * i)) & 3);
        CacheNode* node = cache.getNode(makeCacheNodeId(kTerrainType, 1, 5, 8, digits, 0));
        EXPECT_NE(node, nullptr);
        if (node == nullptr)
            return nullptr;
        MemoryBlock* data = node->type->allocateData(cache, *node, packet.size(), 8);
        EXPECT_NE(data, nullptr);
        std::memcpy(data->data, packet.data(), packet.size());
        EXPECT_EQ(cache.populateNode(node, data), kStatusSuccess);
        data->release();
        NodeResult loaded { node, kStatusSuccess, false };
        cache.completeRequests(&loaded, 1);
        return node;
    }

    std::vector<uint8_t> packet = terrainPacket();
    double now = 0;
};

TEST_F(TerrainMemoryTest, TheCacheCountsEveryByteOfATerrainNodesMeshes)
{
    NodeCache cache(NodeCacheSettings {}, [this] { return now; });
    CacheNode* node = load(cache, 1);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->referent, nullptr);
    const size_t held = bytesHeld(node->referent);
    EXPECT_GE(cache.statistics().nodeBytes, held);
    cache.releaseNode(node);
}

TEST_F(TerrainMemoryTest, ReferencedTerrainIsUnloadedUntilWhatItHoldsFitsTheBudget)
{
    NodeCacheSettings settings;
    settings.memoryUsageMegabytes = 16;
    NodeCache cache(settings, [this] { return now; });
    std::vector<CacheNode*> nodes;
    for (uint32_t serial = 0; serial < 100; ++serial) {
        nodes.push_back(load(cache, serial));
        ASSERT_NE(nodes.back(), nullptr);
    }
    // Past the pin window, nothing used since: the memory pass may unload.
    for (int frame = 0; frame < 20; ++frame) {
        now += 1.0 / 60;
        cache.updateFrame();
    }
    size_t held = 0;
    for (CacheNode* node : nodes)
        held += node->referent != nullptr ? bytesHeld(node->referent) : 0;
    EXPECT_LE(held, size_t(16) << 20) << "bytes the loaded terrain nodes hold";
    EXPECT_GT(held, size_t(8) << 20) << "the budget is used, not emptied";
    for (CacheNode* node : nodes)
        cache.releaseNode(node);
}

} // namespace
