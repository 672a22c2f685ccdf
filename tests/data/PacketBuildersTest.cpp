/*
 * Feeds hand-made quadtree and terrain packets to a NodeCache and checks the referents that the
 * registered builders make of them. Both tests follow one path: get a node, allocate its data
 * through its type, fill in the packet, call populateNode, then drop the data. A refused packet
 * must leave the node without a referent. An accepted one is inspected, reported complete,
 * released and then unloaded by updateFrame. Each case has a cache of its own, so the list counts
 * start afresh.
 */
#include "data/PacketBuilders.h"
#include "common/base/MemoryBlock.h"
#include "common/dbase/QuadTreePacket.h"
#include "common/dbase/TerrainPacket.h"
#include "common/shell/CacheNodeId.h"
#include "data/CacheNodetype.h"
#include "data/NodeCache.h"
#include "data/NodeCacheSettings.h"
#include "data/NodeTypeTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Appends the low bytes of value, least significant first, whatever the host's byte order:
// put(out, 300, 2) adds 0x2c, 0x01. bytes must not exceed 4, the width of value.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A flat quadtree packet: the root with children 0 and 1 and its terrain;
// child 0 names two drawables layers; child 1 continues in another packet.
// Records are 32 bytes: flags, unused, child packet version, imagery
// version, terrain version, layer count, unused, channels offset, versions
// offset, 8 attribute bytes, an extra byte, padding.
std::vector<uint8_t> quadTreePacket(uint8_t layerCount)
{
    struct Record {
        uint8_t flags;
        uint16_t child, imagery, terrain, layers;
        uint32_t channels, versions;
    } const records[] = {
        { 0x03 | 0x80, 0, 0, 4, 0, 0, 0 },
        { 0x20, 0, 30, 0, layerCount, 8, 12 },
        { 0x10, 1, 0, 0, 0, 0, 0 },
    };
    std::vector<uint8_t> body;
    for (const Record& r : records) {
        const size_t at = body.size();
        put(body, r.flags, 1);
        put(body, 0, 1);
        put(body, r.child, 2);
        put(body, r.imagery, 2);
        put(body, r.terrain, 2);
        put(body, r.layers, 2);
        put(body, 0, 2);
        put(body, r.channels, 4);
        put(body, r.versions, 4);
        for (uint8_t b = 1; b <= 8; ++b)
            put(body, b, 1);
        put(body, 7, 1);
        // The fields above take 29 bytes, so this adds 3 bytes of filler and keeps each record at
        // a multiple of 32.
        body.resize(at + 32, 0xcc);
    }
    // Child 0's offsets count from the start of this second part: eight zero bytes, two 16-bit
    // channels at 8, two versions at 12, 16 bytes in all. A layer count of 200 would need 400
    // bytes for the channels alone.
    std::vector<uint8_t> second(8, 0);
    put(second, 12, 2); // channels
    put(second, 40, 2);
    put(second, 1, 2); // versions
    put(second, 1, 2);
    std::vector<uint8_t> packet;
    // The sixth word is where the second part starts, 32 + 3 * 32 = 128, and the seventh is its
    // size, 16. The casts are needed because braces do not allow size_t to narrow to 32 bits.
    const uint32_t header[8]
        = { 32301, 1, 0, uint32_t(std::size(records)), 32, uint32_t(32 + body.size()), uint32_t(second.size()), 0 };
    for (uint32_t word : header)
        put(packet, word, 4);
    packet.insert(packet.end(), body.begin(), body.end());
    packet.insert(packet.end(), second.begin(), second.end());
    return packet;
}

TEST(PacketBuildersTest, QuadTreePacketsPopulateTheirNodeAndGiveBackWhatTheyName)
{
    registerNodeTypes();
    registerPacketBuilders();
    struct Case {
        const char* what;
        uint8_t layerCount;
        bool decodes;
    } const cases[] = {
        { "two layers", 2, true },
        { "layers past the packet's end", 200, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> packet = quadTreePacket(c.layerCount);
        NodeCache cache(NodeCacheSettings {});
        CacheNode* node = cache.getNode(makeCacheNodeId(2, 1, 1, 0, nullptr, 0));
        ASSERT_NE(node, nullptr);
        MemoryBlock* data = node->type->allocateData(cache, *node, packet.size(), 8);
        ASSERT_NE(data, nullptr);
        std::memcpy(data->data, packet.data(), packet.size());
        const Status status = cache.populateNode(node, data);
        data->release();
        if (!c.decodes) {
            EXPECT_NE(status, kStatusSuccess);
            EXPECT_EQ(node->referent, nullptr);
            // Nothing the refused packet named stays referenced.
            EXPECT_EQ(cache.listCount(NodeCache::kActiveList), 1u);
            cache.releaseNode(node);
            continue;
        }
        ASSERT_EQ(status, kStatusSuccess);
        auto* tree = static_cast<QuadTreeNode*>(node->referent);
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tree->child(0), nullptr);
        ASSERT_NE(tree->child(1), nullptr);
        EXPECT_NE(tree->terrainNode, nullptr);
        ASSERT_EQ(tree->child(0)->layerCount, 2u);
        EXPECT_NE(tree->child(0)->layerNodes[0], nullptr);
        EXPECT_NE(tree->child(0)->layerNodes[1], nullptr);
        EXPECT_NE(tree->child(1)->childPacket(), nullptr);
        // The packet names other nodes (children, terrain or layers), each
        // held by the tree while it is loaded.
        EXPECT_GT(cache.listCount(NodeCache::kActiveList), 1u);
        // Plays the fetcher's part and reports the load as finished; the false says that no
        // failure is permanent. The test's own reference has to go as well before updateFrame can
        // unload the node.
        NodeResult loaded { node, kStatusSuccess, false };
        cache.completeRequests(&loaded, 1);
        cache.releaseNode(node);
        cache.updateFrame(); // unloads the tree, which gives back its nodes
        EXPECT_EQ(cache.listCount(NodeCache::kLoadedList), 0u);
        EXPECT_EQ(cache.listCount(NodeCache::kActiveList), 0u);
    }
    setReferentBuilder(0x0102, nullptr);
}

TEST(PacketBuildersTest, TerrainPacketsPopulateTheirNodeWithTwentySlots)
{
    registerNodeTypes();
    registerPacketBuilders();
    setTerrainDecodeSettings(TerrainDecodeSettings {});
    struct Case {
        const char* what;
        size_t size; // of an all-zero packet: twenty empty entries take 80 bytes
        bool decodes;
    } const cases[] = {
        { "twenty empty meshes", 80, true },
        { "cut inside the length words", 40, false },
    };
    const uint8_t digits[] = { 1, 3 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeCache cache(NodeCacheSettings {});
        CacheNode* node = cache.getNode(makeCacheNodeId(7, 1, 5, 2, digits, 0));
        ASSERT_NE(node, nullptr);
        MemoryBlock* data = node->type->allocateData(cache, *node, c.size, 8);
        ASSERT_NE(data, nullptr);
        // Every length word is zero. At 80 bytes all twenty 4-byte words are present; at 40 only
        // ten are, so the packet ends before the eleventh slot.
        std::memset(data->data, 0, c.size);
        const Status status = cache.populateNode(node, data);
        data->release();
        if (!c.decodes) {
            EXPECT_NE(status, kStatusSuccess);
            EXPECT_EQ(node->referent, nullptr);
            cache.releaseNode(node);
            continue;
        }
        ASSERT_EQ(status, kStatusSuccess);
        auto** meshes = static_cast<mwTerrainMesh**>(node->referent);
        ASSERT_NE(meshes, nullptr);
        // Empty meshes still count as a success: the slot array exists and its entries are null,
        // whereas a refused packet leaves the referent itself null.
        for (int slot = 0; slot < kTerrainMeshSlots; ++slot)
            EXPECT_EQ(meshes[slot], nullptr) << slot;
        NodeResult loaded { node, kStatusSuccess, false };
        cache.completeRequests(&loaded, 1);
        cache.releaseNode(node);
        cache.updateFrame(); // unloads through the builder
        EXPECT_EQ(cache.listCount(NodeCache::kLoadedList), 0u);
    }
}

} // namespace
