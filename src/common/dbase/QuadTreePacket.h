// Quadtree packets: the structure of the globe's quad tree, one subtree per
// packet, turned into a tree of QuadTreeNode records whose references to
// other server items (child quadtree packets, terrain and drawables packets)
// are CacheNode handles. Also the request names of the flat-file packet types.
//
// A quadtree packet is a flat packet of kind 1 whose records are the nodes of
// one subtree in preorder: a node, then the subtrees of its present children
// in child order 0-3. The first record is the node the packet's own id names.
//
// Node record, wide form (little-endian):
//   offset  0  u8   flags: bit i child i present; 0x10 the subtree continues
//                   in a child quadtree packet; 0x20 map layers; 0x40 imagery;
//                   0x80 terrain
//   offset  1  u8   not read
//   offset  2  u16  version of the child quadtree packet (with 0x10)
//   offset  4  u16  imagery version (with 0x40)
//   offset  6  u16  terrain version
//   offset  8  u16  layer count n (with 0x20)
//   offset 10  u16  not read
//   offset 12  u32  second-area offset of n u16 layer channels
//   offset 16  u32  second-area offset of n u16 layer versions
//   offset 20  8    imagery versions of the eight neighbouring tiles (0x40)
//   offset 28  u8   data-provider id of the tile's imagery (0x40)
//   offset 29       to the end of the record: not read
//
// Everything here runs on the fetcher's worker (or the thread completing a
// blocking load): no GL, no registry. The node cache is reached through the
// PacketNodeSource seam and settings arrive as arguments.
#pragma once

#include "common/dbase/FlatPacket.h"
#include "common/dbase/PacketVisitor.h"
#include "common/shell/CacheNodeId.h"

#include <cstddef>
#include <cstdint>

class Allocator;
struct CacheNode;

// Record flags.
constexpr uint8_t kQuadChildMask = 0x0F;
constexpr uint8_t kQuadChildPacket = 0x10;
constexpr uint8_t kQuadLayers = 0x20;
constexpr uint8_t kQuadImagery = 0x40;
constexpr uint8_t kQuadTerrain = 0x80;

// The wide record bytes the walk reads: up to and including the extra byte.
constexpr uint32_t kQuadTreeRecordBytesRead = 29;

// Node types of the ids a quadtree packet names (all of type version 1).
constexpr uint32_t kQuadTreeNodeType = 2;
constexpr uint32_t kDrawablesNodeType = 3;
constexpr uint32_t kTerrainNodeType = 7;
constexpr uint32_t kFlatfileTypeVersion = 1;

// Local copy of a wide record. The layer arrays point at n little-endian u16
// values inside the packet's second area, checked to lie inside it; they are
// valid only during the visit.
struct QuadTreeNodeRecord {
    uint8_t flags = 0;
    uint16_t childPacketVersion = 0;
    uint16_t imageryVersion = 0;
    uint16_t terrainVersion = 0;
    uint16_t layerCount = 0;
    const uint8_t* layerChannels = nullptr;
    const uint8_t* layerVersions = nullptr;
    uint8_t imageryAttributes[8] = {};
    uint8_t imageryExtra = 0;
};

// The compact form: 8-bit values, n u8 channels and versions; no extra byte.
struct QuadTreeNodeCompactRecord {
    uint8_t flags = 0;
    uint8_t childPacketVersion = 0;
    uint8_t imageryVersion = 0;
    uint8_t terrainVersion = 0;
    uint8_t layerCount = 0;
    const uint8_t* layerChannels = nullptr;
    const uint8_t* layerVersions = nullptr;
    uint8_t imageryAttributes[8] = {};
};

// The node cache as the packet decoders see it. getNode returns the node of
// an id with one more reference (null when none can be had); releaseNode
// gives such a reference back. Called from the decoding thread.
class PacketNodeSource {
public:
    virtual ~PacketNodeSource();
    virtual CacheNode* getNode(const CacheNodeId& id) = 0;
    virtual void releaseNode(CacheNode* node) = 0;
};

// One node of the globe quad tree, allocated (tagged) from the packet node's
// arena. The fields the quad tree's traversal owns start out cleared.
struct QuadTreeNode {
    // Children 0-3 (null when absent); or, when the subtree continues in
    // another packet, the packet form: words 0 and 1 kPacketFormMark, word 2
    // the child packet's CacheNode, word 3 null.
    void* children[4] = {};
    int32_t frameStamp = kNewFrameStamp;
    void* elementHead = nullptr;
    void* elementTail = nullptr;
    uint32_t imageryPresent = 0;
    uint32_t imageryVersion = 0;
    CacheNode* terrainNode = nullptr;
    uint32_t layerCount = 0;
    CacheNode** layerNodes = nullptr; // layerCount entries, same arena
    uint32_t flags = 0;
    float wantedDepth = 0;
    uint8_t imageryAttributes[8] = {};
    void* localMeshBlock = nullptr;
    uint8_t imageryExtra = 0;

    static constexpr int32_t kNewFrameStamp = -100;
    static inline void* const kPacketFormMark = reinterpret_cast<void*>(uintptr_t(1));

    bool continuesInPacket() const { return children[0] == kPacketFormMark && children[1] == kPacketFormMark; }
    // Child i, null when absent or when the node has the packet form.
    QuadTreeNode* child(int i) const { return continuesInPacket() ? nullptr : static_cast<QuadTreeNode*>(children[i]); }
    CacheNode* childPacket() const { return continuesInPacket() ? static_cast<CacheNode*>(children[2]) : nullptr; }
};

// Builds the tree nodes of one packet. A visitor lives for one decode.
class QuadTreePacketVisitor : public DefaultPacketVisitor {
public:
    // Nodes come from arena (null: the C heap).
    QuadTreePacketVisitor(PacketNodeSource& nodes, Allocator* arena);
    // Gives back whatever a walk left behind that was not taken with takeRoot.
    ~QuadTreePacketVisitor() override;

    int32_t visitQuadNode(
        const QuadTreeNodeRecord& node, int childIndex, int level, const uint8_t (&path)[kPacketPathDigits]) override;
    int32_t visitQuadNodeCompact(const QuadTreeNodeCompactRecord& node, int childIndex, int level,
        const uint8_t (&path)[kPacketPathDigits]) override;
    int32_t endQuadNode() override;

    // Results of visitQuadNode besides 0.
    static constexpr int32_t kOutOfMemory = -2;
    static constexpr int32_t kMalformed = -3; // bad level, child index or nesting

    // Hands over the tree built so far (the visitor then owns nothing).
    QuadTreeNode* takeRoot();
    // True when a visit failed; the tree is then incomplete.
    bool failed() const { return failure_ != 0; }
    // Why: kOutOfMemory or kMalformed (0 while none failed).
    int32_t failure() const { return failure_; }

    static constexpr int kMaxDepth = 32;
    static constexpr int kTerrainLevels = 34; // levels 0 to 33
    // Every node a packet names (layers, terrain, child packets) costs a
    // lookup in the node cache and one of that node's references, whose
    // count is 16 bits wide. A server's data names a few dozen layers per
    // node; these bounds keep the work of one packet small and leave one
    // packet unable to take half of any node's count.
    static constexpr uint32_t kMaxLayersPerNode = 1024;
    static constexpr uint32_t kMaxNamesPerPacket = 32768;

private:
    struct Fields;
    int32_t visit(const Fields& fields, int childIndex, int level, const uint8_t (&path)[kPacketPathDigits]);
    int32_t fail(int32_t failure);
    // The node of id with a reference, counted against kMaxNamesPerPacket;
    // null when the cache has none to give, or past the bound (failed then).
    CacheNode* name(const CacheNodeId& id);

    PacketNodeSource& nodes_;
    Allocator* arena_;
    QuadTreeNode* root_ = nullptr;
    QuadTreeNode* stack_[kMaxDepth] = {};
    int depth_ = 0;
    uint16_t terrainVersions_[kTerrainLevels] = {};
    uint32_t names_ = 0;
    int32_t failure_ = 0;
};

// Outcome of a walk.
enum class QuadTreeWalk {
    kDone, // every node reached was visited
    kWrongKind, // not a quadtree packet: nothing visited
    kMalformed, // references outside the packet, too few records, too deep
};

// Walks an open quadtree packet, calling the visitor's node operations in
// preorder. digits: the 32 path digits of the packet's node (null: all 0),
// startLevel its digit count. The packet is never written; nodes past level
// 32, nesting deeper than 32 below the first record and a walk that would
// run past the record count make the packet malformed.
QuadTreeWalk walkQuadTree(const FlatPacket& packet, PacketVisitor& visitor, int startLevel, const uint8_t* digits);

// The referent of a quadtree packet node: inflates data (temporary buffer
// from scratch, or the C heap), walks it and returns the root tree node,
// with nodes from arena. Null, with the invalid-packet notice where one is
// due, for a packet that cannot be read; nothing is left allocated or
// referenced then.
QuadTreeNode* createQuadTreeReferent(PacketNodeSource& nodes, const CacheNodeId& id, const uint8_t* data, size_t size,
    Allocator* arena, Allocator* scratch);

// Gives back the references and memory of a tree createQuadTreeReferent made
// (children of the packet form are other packets' trees and are left alone).
// Null does nothing.
void releaseQuadTree(PacketNodeSource& nodes, QuadTreeNode* root);

// The 32 path digits of an id, one a byte.
void unpackPathDigits(const CacheNodeId& id, uint8_t (&digits)[kPacketPathDigits]);
