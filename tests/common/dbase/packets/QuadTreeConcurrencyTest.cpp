// Quadtree packets decoded on several workers at once, each first use of the
// shared fix-up table included: every decode gives the tree it gives alone.
// Run under ThreadSanitizer.
#include "PacketsTestSupport.h"

#include "common/dbase/QuadTreePacket.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Thread-safe, like the node cache's getNode and releaseNode.
class SharedNodes : public PacketNodeSource {
public:
    // Released nodes stay in the maps with a count of 0 and are freed only here, so no address is
    // handed out twice and idOf keeps working. The cast restores the type they were allocated
    // with.
    ~SharedNodes() override
    {
        for (auto& [node, references] : live_)
            delete[] reinterpret_cast<char*>(node);
    }
    CacheNode* getNode(const CacheNodeId& id) override
    {
        std::lock_guard lock(mutex_);
        // One byte is enough for a distinct address; the fake never looks inside a node.
        auto* node = reinterpret_cast<CacheNode*>(new char[1]);
        live_[node] = 1;
        ids_[node] = id;
        return node;
    }
    void releaseNode(CacheNode* node) override
    {
        std::lock_guard lock(mutex_);
        // at() throws for a node that was not handed out here, instead of adding an entry for it.
        --live_.at(node);
    }
    CacheNodeId idOf(CacheNode* node)
    {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, because other workers may be inserting meanwhile.
        return ids_.at(node);
    }
    int outstanding()
    {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (auto& [node, references] : live_)
            count += references;
        return count;
    }

private:
    std::mutex mutex_;
    std::map<CacheNode*, int> live_;
    std::map<CacheNode*, CacheNodeId> ids_;
};

// Writes the low width bytes of value, lowest first; out must already reach at + width.
void put(Bytes& out, size_t at, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

// Root with a layer and child 2, which continues in another packet.
Bytes twoNodePacket(uint16_t channel)
{
    constexpr uint32_t kRecordSize = 32;
    // Header, two records, then a 4-byte second area for one channel and one version.
    Bytes packet(kFlatPacketHeaderSize + 2 * kRecordSize + 4, 0);
    put(packet, 0, kFlatPacketMagic, 4);
    put(packet, 4, kFlatPacketKindQuadTree, 4);
    put(packet, 12, 2, 4);
    put(packet, 16, kRecordSize, 4);
    put(packet, 20, kFlatPacketHeaderSize + 2 * kRecordSize, 4);
    put(packet, 24, 4, 4);
    const size_t root = kFlatPacketHeaderSize;
    // Bit 2 (0x04) announces child 2.
    packet[root] = 0x04 | kQuadLayers;
    put(packet, root + 8, 1, 2);
    // Array offsets count from the start of the second area: channels at 0, versions at 2.
    put(packet, root + 12, 0, 4);
    put(packet, root + 16, 2, 4);
    const size_t child = root + kRecordSize;
    packet[child] = kQuadChildPacket;
    put(packet, child + 2, 9, 2);
    put(packet, kFlatPacketHeaderSize + 2 * kRecordSize, channel, 2);
    put(packet, kFlatPacketHeaderSize + 2 * kRecordSize + 2, 4, 2);
    return packet;
}

TEST(QuadTreeConcurrency, WorkersDecodeIndependently)
{
    constexpr int kWorkers = 4;
    constexpr int kRounds = 50;
    SharedNodes nodes;
    std::latch start(kWorkers);
    // Sized before the threads start, and each worker writes only its own slot, so no lock is
    // needed. The main thread reads the slots after the joins.
    std::vector<std::string> failures(kWorkers);
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&, worker] {
            HostileAllocator arena;
            // The channel differs per worker, so a layer that came from another worker's packet
            // can be recognised.
            const Bytes packet = twoNodePacket(uint16_t(100 + worker));
            Bytes broken = packet;
            put(broken, 12, 3, 4); // one record more than there is
            const uint8_t digits[] = { uint8_t(worker % 4) };
            const CacheNodeId id = makeCacheNodeId(kQuadTreeNodeType, kFlatfileTypeVersion, 1, 1, digits, 0);
            // Packets are ready by now, so the first decodes start together and meet at the shared
            // table.
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                QuadTreeNode* root = createQuadTreeReferent(nodes, id, packet.data(), packet.size(), &arena, nullptr);
                if (!root || root->layerCount != 1 || !root->child(2)) {
                    failures[worker] = "valid packet refused";
                    releaseQuadTree(nodes, root);
                    return;
                }
                if (nodes.idOf(root->layerNodes[0]).channel() != 100 + worker)
                    failures[worker] = "layer of another worker";
                releaseQuadTree(nodes, root);
                // A refused packet must also return the nodes it had taken; the outstanding count
                // at the end shows whether it did.
                if (createQuadTreeReferent(nodes, id, broken.data(), broken.size(), &arena, nullptr))
                    failures[worker] = "broken packet accepted";
            }
            // Checked inside the worker, as the arena ends with it.
            if (arena.outstanding() != 0)
                failures[worker] = "arena blocks left";
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (int worker = 0; worker < kWorkers; ++worker)
        EXPECT_EQ(failures[worker], "") << "worker " << worker;
    EXPECT_EQ(nodes.outstanding(), 0);
}

} // namespace
