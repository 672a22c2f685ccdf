// Quadtree packets from a hostile server against the real node cache: how
// many nodes a packet may name, what happens when packets name one node more
// often than its 16-bit reference count holds, how the cache's table copes
// with a packet naming many layers at one place, and bodies above the cache
// pool's region size.
#include "common/base/MemoryBlock.h"
#include "common/dbase/QuadTreePacket.h"
#include "common/shell/CacheNodeId.h"
#include "data/CacheNodetype.h"
#include "data/NodeCache.h"
#include "data/NodeCacheSettings.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr uint16_t kQuadTreeKey = 0x0102;
constexpr uint32_t kRecordBytes = 32;

void put(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes)
{
    if (out.size() < at + bytes)
        out.resize(at + bytes, 0);
    for (int i = 0; i < bytes; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

struct Layer {
    uint16_t channel;
    uint16_t version;
};

// A raw (uncompressed) quadtree packet of `records` records in preorder: a
// full tree whose inner nodes have four children, every record naming the
// same layers, whose arrays all records share. padding adds bytes to the
// second area, to make a large packet.
std::vector<uint8_t> layerPacket(uint32_t records, const std::vector<Layer>& layers, size_t padding = 0)
{
    // Full trees in preorder: a record has children while the records that
    // follow it can fill four subtrees of the next smaller full size.
    std::vector<uint8_t> flags(records, 0);
    std::vector<uint32_t> sizes { 1 }; // records in a full tree of each height
    while (sizes.back() < records)
        sizes.push_back(1 + 4 * sizes.back());
    EXPECT_EQ(sizes.back(), records) << "records must fill a full tree";
    struct Span {
        uint32_t first;
        size_t height;
    };
    std::vector<Span> pending { { 0, sizes.size() - 1 } };
    while (!pending.empty()) {
        const Span span = pending.back();
        pending.pop_back();
        flags[span.first] = kQuadLayers;
        if (span.height == 0)
            continue;
        flags[span.first] |= kQuadChildMask;
        for (uint32_t child = 0; child < 4; ++child)
            pending.push_back({ span.first + 1 + child * sizes[span.height - 1], span.height - 1 });
    }

    std::vector<uint8_t> second(padding, 0x5A);
    const uint32_t channels = uint32_t(second.size());
    for (const Layer& layer : layers)
        put(second, second.size(), layer.channel, 2);
    const uint32_t versions = uint32_t(second.size());
    for (const Layer& layer : layers)
        put(second, second.size(), layer.version, 2);

    std::vector<uint8_t> packet;
    const uint32_t secondOffset = 32 + records * kRecordBytes;
    const uint32_t header[8] = { 32301, 1, 0, records, kRecordBytes, secondOffset, uint32_t(second.size()), 0 };
    for (int i = 0; i < 8; ++i)
        put(packet, size_t(i) * 4, header[i], 4);
    for (uint32_t i = 0; i < records; ++i) {
        const size_t at = 32 + size_t(i) * kRecordBytes;
        put(packet, at, flags[i], 1);
        put(packet, at + 8, uint32_t(layers.size()), 2);
        put(packet, at + 12, channels, 4);
        put(packet, at + 16, versions, 4);
        put(packet, at + kRecordBytes - 1, 0, 1);
    }
    packet.insert(packet.end(), second.begin(), second.end());
    return packet;
}

std::vector<Layer> sameLayer(size_t count)
{
    return std::vector<Layer>(count, Layer { 9, 1 });
}

class QuadTreeNames : public testing::Test {
protected:
    QuadTreeNames()
    {
        registerNodeTypes();
        registerPacketBuilders();
    }
    ~QuadTreeNames() override
    {
        for (CacheNode* node : packets_) {
            NodeResult loaded { node, node->referent ? kStatusSuccess : kErrDecodeFailed, true };
            cache.completeRequests(&loaded, 1);
            cache.releaseNode(node);
        }
        cache.flushUnpinned(); // unloads every tree, which gives back what it named
        EXPECT_EQ(cache.listCount(NodeCache::kLoadedList), 0u);
        EXPECT_EQ(cache.listCount(NodeCache::kActiveList), 0u);
    }

    // Populates the quadtree node of the given version (at the globe's top)
    // with packet; its tree, or null when the packet was refused.
    QuadTreeNode* populate(uint16_t version, const std::vector<uint8_t>& packet)
    {
        CacheNode* node = cache.getNode(makeCacheNodeId(2, 1, version, 0, nullptr, 0));
        EXPECT_NE(node, nullptr);
        if (node == nullptr)
            return nullptr;
        packets_.push_back(node);
        MemoryBlock* data = node->type->allocateData(cache, *node, packet.size(), 8);
        EXPECT_NE(data, nullptr) << packet.size() << " bytes";
        if (data == nullptr)
            return nullptr;
        std::memcpy(data->data, packet.data(), packet.size());
        data->size = packet.size();
        const Status status = cache.populateNode(node, data);
        data->release();
        EXPECT_EQ(status == kStatusSuccess, node->referent != nullptr);
        return static_cast<QuadTreeNode*>(node->referent);
    }

    NodeCache cache { NodeCacheSettings {} };

private:
    std::vector<CacheNode*> packets_;
};

TEST_F(QuadTreeNames, PacketsNamingTooManyNodesAreRefusedAndLeaveNothingReferenced)
{
    constexpr uint32_t kPerNode = QuadTreePacketVisitor::kMaxLayersPerNode;
    struct Case {
        const char* what;
        uint32_t records;
        size_t layers;
        bool decodes;
    } const cases[] = {
        { "as many layers as a node may name", 1, kPerNode, true },
        { "one layer more", 1, kPerNode + 1, false },
        { "the 16-bit count's worth at one node", 1, 65535, false },
        { "21 nodes naming the most each", 21, kPerNode, true },
        { "85 nodes naming the most each: past the packet's bound", 85, kPerNode, false },
    };
    uint16_t version = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuadTreeNode* tree = populate(version++, layerPacket(c.records, sameLayer(c.layers)));
        EXPECT_EQ(tree != nullptr, c.decodes);
        if (tree != nullptr) {
            EXPECT_EQ(tree->layerCount, c.layers);
        }
    }
    // Only the trees that decoded hold the layer node (each of its
    // records once per layer slot); the refused packets gave theirs back.
    CacheNode* layer = cache.getNode(makeCacheNodeId(3, 1, 1, 0, nullptr, 9));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->referenceCount.load(), kPerNode + 1 + kPerNode); // the root records of cases 1 and 4, and ours
    cache.releaseNode(layer);
}

TEST_F(QuadTreeNames, AReferenceCountIsNeverTakenPastItsRange)
{
    // Packet versions naming one layer node at the top of the globe: 64 of
    // them hold 65,536 references' worth.
    constexpr uint32_t kPerPacket = QuadTreePacketVisitor::kMaxLayersPerNode;
    constexpr uint32_t kPackets = 65536 / kPerPacket;
    std::vector<QuadTreeNode*> trees;
    for (uint16_t version = 1; version <= kPackets; ++version) {
        trees.push_back(populate(version, layerPacket(1, sameLayer(kPerPacket))));
        ASSERT_NE(trees.back(), nullptr);
    }
    CacheNode* layer = trees.front()->layerNodes[0];
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->referenceCount.load(), std::numeric_limits<uint16_t>::max());
    // The last packet got one slot less: the one reference the count has no room for.
    const QuadTreeNode* last = trees.back();
    EXPECT_EQ(last->layerNodes[kPerPacket - 1], nullptr);
    EXPECT_EQ(last->layerNodes[kPerPacket - 2], layer);
    EXPECT_EQ(cache.getNode(layer->id), nullptr);
    // Every other slot of every tree still holds the node, and releasing the
    // trees gives back exactly what they hold (the fixture's teardown checks
    // that nothing stays referenced).
    for (const QuadTreeNode* tree : trees)
        EXPECT_EQ(tree->layerNodes[0], layer);
}

TEST_F(QuadTreeNames, ManyLayersAtOnePlaceAreFoundWithoutWalkingLongChains)
{
    struct Case {
        const char* what;
        bool channels; // distinct channels, else distinct versions of one channel
    } const cases[] = { { "distinct channels", true }, { "distinct versions", false } };
    uint16_t version = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Layer> layers;
        for (uint16_t i = 0; i < QuadTreePacketVisitor::kMaxLayersPerNode; ++i)
            layers.push_back(c.channels ? Layer { i, 1 } : Layer { 1, uint16_t(i + 1) });
        const uint32_t lookups = cache.tableLookups();
        const uint32_t probes = cache.tableProbes();
        ASSERT_NE(populate(version++, layerPacket(1, layers)), nullptr);
        // With a hash that leaves channel or version out, every lookup
        // passes all the layers named before it: half a million steps here.
        const uint32_t looked = cache.tableLookups() - lookups;
        EXPECT_GE(looked, layers.size());
        EXPECT_LE(cache.tableProbes() - probes, looked);
    }
}

TEST_F(QuadTreeNames, BodiesUpToTheFetchersCapFitTheCache)
{
    // Types without a node arena take bodies from the data heap.
    for (uint16_t key : { uint16_t(0x0401), kQuadTreeKey, uint16_t(0x0103), uint16_t(0x0107) }) {
        CacheNodetype* type = findCacheNodetype(key);
        ASSERT_NE(type, nullptr);
        CacheNodeId id;
        id.words[0] = uint32_t(key) << 16;
        CacheNode* node = cache.getNode(id);
        ASSERT_NE(node, nullptr);
        for (size_t size : { size_t(300) << 10, size_t(2) << 20, size_t(8) << 20 }) {
            MemoryBlock* block = type->allocateData(cache, *node, size, 4096);
            ASSERT_NE(block, nullptr) << std::hex << key << std::dec << ": " << size << " bytes";
            std::memset(block->data, 0xA5, size); // every byte is there
            block->release();
        }
        cache.releaseNode(node);
    }
    // A raw quadtree packet of a megabyte decodes.
    QuadTreeNode* tree = populate(1, layerPacket(1, sameLayer(2), size_t(1) << 20));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->layerCount, 2u);
}

} // namespace
