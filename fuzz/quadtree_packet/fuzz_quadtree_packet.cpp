// Decodes arbitrary bytes as a quadtree packet the way the node cache does,
// with a node source that checks every reference and an arena that fails
// after a chosen number of requests. Input:
//   byte  0     digit count of the packet's id (may be past 32)
//   bytes 1-8   words 2 and 3 of the id (its digits), little-endian
//   byte  9     arena requests before failures start (0: never fail)
//   byte 10...  the packet, wrapped or flat
// Whatever the bytes, nothing may be read outside them, and once the tree is
// released no reference or allocation may be left.
#include "../PacketFuzzSupport.h"
#include "common/base/TaggedMemory.h"
#include "common/dbase/FlatPacket.h"
#include "common/dbase/QuadTreePacket.h"

#include <cstdint>
#include <cstdlib>
#include <set>

using fuzz_support::FailingArena;
using fuzz_support::readWord;

namespace {

constexpr size_t kPrefixBytes = 10;

class CheckingNodes : public PacketNodeSource {
public:
    CacheNode* getNode(const CacheNodeId& id) override
    {
        if (id.digitCount() > CacheNodeId::kMaxDigits)
            std::abort(); // ids of a packet never pass level 32
        auto* node = reinterpret_cast<CacheNode*>(new char[1]);
        live_.insert(node);
        return node;
    }
    void releaseNode(CacheNode* node) override
    {
        if (live_.erase(node) != 1)
            std::abort(); // released twice or never handed out
        delete[] reinterpret_cast<char*>(node);
    }
    bool empty() const { return live_.empty(); }

private:
    std::set<CacheNode*> live_;
};

// Nodes in the tree; the tree never holds more than the packet's records.
size_t countNodes(const QuadTreeNode* node)
{
    if (!node)
        return 0;
    size_t count = 1;
    for (int i = 0; i < 4; ++i)
        count += countNodes(node->child(i));
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kPrefixBytes)
        return 0;
    CacheNodeId id = makeCacheNodeId(kQuadTreeNodeType, kFlatfileTypeVersion, 1, 0, nullptr, 0);
    id.words[1] = data[0];
    id.words[2] = readWord(data + 1);
    id.words[3] = readWord(data + 5);
    CheckingNodes nodes;
    FailingArena arena(data[9]);
    const uint8_t* packet = data + kPrefixBytes;
    const size_t packetSize = size - kPrefixBytes;
    QuadTreeNode* root = createQuadTreeReferent(nodes, id, packet, packetSize, &arena, nullptr);
    if (root) {
        FlatPacket view;
        // A flat packet bounds the tree by its record count; a wrapped one
        // was inflated first and is not looked at here.
        if (view.open(packet, packetSize) == 0 && countNodes(root) > view.recordCount())
            std::abort();
    }
    releaseQuadTree(nodes, root);
    if (!nodes.empty() || !arena.empty())
        std::abort();
    return 0;
}
