/*
 * Decodes a quadtree packet into a linked tree of nodes that hold references to cache items.
 * createQuadTreeReferent inflates the data and opens it as a flat packet, and walkQuadTree checks
 * its offsets before Walk recurses through the records. For each record Walk calls the visitor,
 * which allocates a node, links it under the top of its stack and takes references; endQuadNode
 * pops that stack once the children are done. The finished tree leaves through takeRoot. A tree
 * that is not taken goes back through releaseQuadTree when the visitor is destroyed.
 */
#include "common/dbase/QuadTreePacket.h"

#include "common/base/LittleEndian.h"
#include "common/base/Log.h"
#include "common/base/Status.h"
#include "common/base/TaggedMemory.h"
#include "common/dbase/ImageDecoding.h"
#include "common/dbase/PacketFixupTable.h"
#include "common/dbase/PacketInflate.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

PacketNodeSource::~PacketNodeSource() = default;

namespace {

// Both layer arrays hold n u16 values. A record without layers is not
// expected to carry a meaningful count or offsets, so they are not checked.
uint64_t layerArrayBytes(std::span<const uint8_t> record)
{
    if (!(record[0] & kQuadLayers))
        return 0;
    // A count of 3 gives 6 bytes.
    return uint64_t(readU16(record.data() + 8)) * 2;
}

const PacketFixupTable& quadTreeFixups()
{
    static const PacketFixupTable table(kQuadTreeRecordBytesRead, { { 12, layerArrayBytes }, { 16, layerArrayBytes } });
    return table;
}
// These index the entries in the order quadTreeFixups lists them: offset 12 is entry 0, offset 16
// entry 1. Reordering one without the other would swap channels and versions.
constexpr size_t kChannelsEntry = 0;
constexpr size_t kVersionsEntry = 1;

// Gives back what the node refers to, not the node itself or its child nodes. It also has to work
// on a node whose visit failed halfway, hence the null tests and the loop over layerCount, which
// counts the slots filled so far.
void releaseNodeReferences(PacketNodeSource& nodes, QuadTreeNode* node)
{
    if (node->terrainNode)
        nodes.releaseNode(node->terrainNode);
    for (uint32_t i = 0; i < node->layerCount; ++i) {
        if (node->layerNodes[i])
            nodes.releaseNode(node->layerNodes[i]);
    }
    tagFree(node->layerNodes);
    if (CacheNode* packet = node->childPacket())
        nodes.releaseNode(packet);
}

// Keeps references to the packet and the visitor, so both must outlive it. Position is implied by
// preorder: one cursor moves forward through the records and the flags alone say whose child the
// next record is.
class Walk {
public:
    Walk(const FlatPacket& packet, PacketVisitor& visitor, const uint8_t* digits)
        : packet_(packet)
        , visitor_(visitor)
    {
        if (digits)
            std::memcpy(path_, digits, sizeof path_);
    }

    // Takes one record for the node, then recurses for its children. With flags 0x05 the next
    // record is child 0, and child 2 starts where child 0's subtree ended. False ends the whole
    // walk and leaves the open nodes without their endQuadNode.
    bool visit(int childIndex, int level, int nesting)
    {
        if (cursor_ >= packet_.recordCount() || level > kPacketPathDigits
            || nesting >= QuadTreePacketVisitor::kMaxDepth)
            return false;
        const uint32_t index = cursor_++;
        const std::span<const uint8_t> bytes = packet_.record(index);
        const auto channels = quadTreeFixups().target(packet_, index, kChannelsEntry, PacketReferenceBase::kSecondArea);
        const auto versions = quadTreeFixups().target(packet_, index, kVersionsEntry, PacketReferenceBase::kSecondArea);
        if (bytes.size() < kQuadTreeRecordBytesRead || !channels || !versions)
            return false;
        // Without the layer flag the count stays 0 and both pointers stay null, because those
        // record fields were not checked.
        QuadTreeNodeRecord record;
        record.flags = bytes[0];
        record.childPacketVersion = readU16(&bytes[2]);
        record.imageryVersion = readU16(&bytes[4]);
        record.terrainVersion = readU16(&bytes[6]);
        if (record.flags & kQuadLayers) {
            record.layerCount = readU16(&bytes[8]);
            record.layerChannels = channels->data();
            record.layerVersions = versions->data();
        }
        std::memcpy(record.imageryAttributes, &bytes[20], sizeof record.imageryAttributes);
        record.imageryExtra = bytes[28];
        // The result is not ours to judge; a visitor that failed ignores
        // the rest of the walk, and its owner asks it afterwards.
        visitor_.visitQuadNode(record, childIndex, level, path_);
        // When the subtree continues in another packet, the child bits are ignored and no records
        // are consumed for them. The visitor has by then used the node's child slots for the
        // packet form.
        if (!(record.flags & kQuadChildPacket)) {
            for (int i = 0; i < 4; ++i) {
                if (!(record.flags & (1 << i)))
                    continue;
                if (level >= kPacketPathDigits)
                    return false; // no digit left for the child
                // The path is shared by the whole recursion. From level 3, child 2 sets path_[3] =
                // 2 and is visited at level 4. Digits beyond the current level may be left over
                // from an earlier sibling's subtree.
                path_[level] = uint8_t(i);
                if (!visit(i, level + 1, nesting + 1))
                    return false;
            }
        }
        visitor_.endQuadNode();
        return true;
    }

private:
    const FlatPacket& packet_;
    PacketVisitor& visitor_;
    uint8_t path_[kPacketPathDigits] = {};
    // Next record to read. Records left over when the walk ends do not make it fail.
    uint32_t cursor_ = 0;
};

void logInvalidQuadTreePacket(const CacheNodeId& id)
{
    logPrintf(
        gNoticeChannel, u"mwQuadTreeCacheNodeType::createReferent(): Found an invalid packet that failed to load\n");
    logPrintf(gNoticeChannel, u"-->           level: %d\n", int(id.digitCount()));
    logPrintf(gNoticeChannel, u"-->         channel: %d\n", int(id.channel()));
    logPrintf(gNoticeChannel, u"--> Traversal guide: %04X-%04X-%04X-%04X\n", id.words[0], id.words[1], id.words[2],
        id.words[3]);
}

} // namespace

// Common form of the wide and compact records, so that one visit serves both. Its pointers borrow
// from the caller's record and are valid only during the call.
struct QuadTreePacketVisitor::Fields {
    uint8_t flags;
    uint16_t childPacketVersion;
    uint16_t imageryVersion;
    uint16_t terrainVersion;
    uint16_t layerCount;
    const uint8_t* channels;
    const uint8_t* versions;
    int layerWidth; // bytes per channel and version: 2 wide, 1 compact
    const uint8_t* imageryAttributes;
    uint8_t imageryExtra;
};

QuadTreePacketVisitor::QuadTreePacketVisitor(PacketNodeSource& nodes, Allocator* arena)
    : nodes_(nodes)
    , arena_(arena)
{
}

QuadTreePacketVisitor::~QuadTreePacketVisitor()
{
    releaseQuadTree(nodes_, root_);
}

// Clearing root_ is what keeps the destructor from releasing the tree just handed over. The name
// count, terrain versions and failure are not reset, so the visitor is not ready for a second
// packet.
QuadTreeNode* QuadTreePacketVisitor::takeRoot()
{
    QuadTreeNode* root = root_;
    root_ = nullptr;
    depth_ = 0;
    return root;
}

int32_t QuadTreePacketVisitor::visitQuadNode(
    const QuadTreeNodeRecord& node, int childIndex, int level, const uint8_t (&path)[kPacketPathDigits])
{
    // The initializers follow the member order of Fields; the literal 2 is layerWidth.
    const Fields fields { node.flags, node.childPacketVersion, node.imageryVersion, node.terrainVersion,
        node.layerCount, node.layerChannels, node.layerVersions, 2, node.imageryAttributes, node.imageryExtra };
    return visit(fields, childIndex, level, path);
}

int32_t QuadTreePacketVisitor::visitQuadNodeCompact(
    const QuadTreeNodeCompactRecord& node, int childIndex, int level, const uint8_t (&path)[kPacketPathDigits])
{
    const Fields fields { node.flags, node.childPacketVersion, node.imageryVersion, node.terrainVersion,
        node.layerCount, node.layerChannels, node.layerVersions, 1, node.imageryAttributes, 0 };
    return visit(fields, childIndex, level, path);
}

int32_t QuadTreePacketVisitor::fail(int32_t failure)
{
    failure_ = failure;
    return failure;
}

CacheNode* QuadTreePacketVisitor::name(const CacheNodeId& id)
{
    if (names_ >= kMaxNamesPerPacket) {
        fail(kMalformed);
        return nullptr;
    }
    // Counted before the lookup, so an id the cache has no node for uses up the budget too. Such a
    // null is not a failure; the node just keeps an empty reference.
    ++names_;
    return nodes_.getNode(id);
}

int32_t QuadTreePacketVisitor::visit(
    const Fields& record, int childIndex, int level, const uint8_t (&path)[kPacketPathDigits])
{
    // The first failure sticks: Walk carries on regardless, and later records must not add to the
    // tree.
    if (failure_ != 0)
        return failure_;
    // level + 1 indexes the terrain versions; the digits hold 32 levels.
    if (level < 0 || level > kPacketPathDigits || childIndex < 0 || childIndex > 3 || depth_ >= kMaxDepth
        || (depth_ == 0 && root_))
        return fail(kMalformed);
    // A layer flag with a count of 0 is treated as no layers, so no array is allocated and the
    // pointers may be null.
    const bool layers = (record.flags & kQuadLayers) && record.layerCount > 0;
    if (layers && (!record.channels || !record.versions || record.layerCount > kMaxLayersPerNode))
        return fail(kMalformed);
    void* memory = tagAllocFrom(sizeof(QuadTreeNode), arena_);
    if (!memory)
        return fail(kOutOfMemory);
    auto* node = new (memory) QuadTreeNode;
    // Linked before anything that can fail, so the tree always holds it.
    if (depth_ > 0)
        stack_[depth_ - 1]->children[childIndex] = node;
    else
        root_ = node;
    stack_[depth_++] = node;

    // Entry level holds what the parent stored, or 0 for the first node of a packet. If a level 4
    // node has terrain version 7, it stores 7 in entry 5; its child at level 5 then names version
    // 7 at level 4 (5 & ~1), even without a terrain flag of its own.
    const uint16_t inherited = terrainVersions_[level];
    if ((record.flags & kQuadTerrain) || inherited != 0) {
        // Terrain packets exist at even levels; an odd level shares its parent's.
        const uint16_t version = (level & 1) ? inherited : record.terrainVersion;
        node->terrainNode
            = name(makeCacheNodeId(kTerrainNodeType, kFlatfileTypeVersion, version, uint32_t(level) & ~1u, path, 0));
        // At level 32 this writes entry 33, the last of the 34.
        terrainVersions_[level + 1] = record.terrainVersion;
    } else {
        // The entry is shared by all nodes of this level, so it must be cleared or the children
        // would inherit the version of an earlier sibling.
        terrainVersions_[level + 1] = 0;
    }

    if (layers) {
        void* array = tagAllocFrom(sizeof(CacheNode*) * record.layerCount, arena_);
        if (!array)
            return fail(kOutOfMemory);
        // Attached before it is filled, so that release frees the array if a later name fails. Its
        // slots are uninitialized until then, which is why layerCount grows with the loop.
        node->layerNodes = static_cast<CacheNode**>(array);
        for (uint32_t i = 0; i < record.layerCount && failure_ == 0; ++i) {
            // Layer 3 lies at byte 6 in the wide form and at byte 3 in the compact one.
            const uint8_t* channel = record.channels + i * record.layerWidth;
            const uint8_t* version = record.versions + i * record.layerWidth;
            const uint16_t channelValue = record.layerWidth == 2 ? readU16(channel) : *channel;
            const uint16_t versionValue = record.layerWidth == 2 ? readU16(version) : *version;
            node->layerNodes[i] = name(makeCacheNodeId(
                kDrawablesNodeType, kFlatfileTypeVersion, versionValue, uint32_t(level), path, channelValue));
            node->layerCount = i + 1; // what release must give back so far
        }
    }

    if (record.flags & kQuadImagery) {
        node->imageryPresent = 1;
        node->imageryVersion = record.imageryVersion;
        std::memcpy(node->imageryAttributes, record.imageryAttributes, sizeof node->imageryAttributes);
        node->imageryExtra = record.imageryExtra;
    }

    // The child packet is named by this node's own level and path, because its first record
    // describes this same position again. The two marks alone identify the form, so it holds even
    // when the name in word 2 is null.
    if (record.flags & kQuadChildPacket) {
        node->children[0] = QuadTreeNode::kPacketFormMark;
        node->children[1] = QuadTreeNode::kPacketFormMark;
        node->children[2] = name(makeCacheNodeId(
            kQuadTreeNodeType, kFlatfileTypeVersion, record.childPacketVersion, uint32_t(level), path, 0));
        node->children[3] = nullptr;
    }
    return failure_;
}

int32_t QuadTreePacketVisitor::endQuadNode()
{
    // After a failure visits may push nothing while Walk still ends each node, so there can be
    // more pops than pushes; the test keeps the depth from going negative.
    if (depth_ > 0)
        --depth_;
    return 0;
}

QuadTreeWalk walkQuadTree(const FlatPacket& packet, PacketVisitor& visitor, int startLevel, const uint8_t* digits)
{
    // Tested first because the fixup table describes the record layout of this kind only.
    if (packet.kind() != kFlatPacketKindQuadTree)
        return QuadTreeWalk::kWrongKind;
    // Proves every record long enough and every layer array inside the
    // second area before anything is visited.
    if (!quadTreeFixups().checkAll(packet, PacketReferenceBase::kSecondArea) || startLevel < 0)
        return QuadTreeWalk::kMalformed;
    Walk walk(packet, visitor, digits);
    return walk.visit(0, startLevel, 0) ? QuadTreeWalk::kDone : QuadTreeWalk::kMalformed;
}

void unpackPathDigits(const CacheNodeId& id, uint8_t (&digits)[kPacketPathDigits])
{
    for (uint32_t i = 0; i < kPacketPathDigits; ++i)
        digits[i] = uint8_t(id.digit(i));
}

QuadTreeNode* createQuadTreeReferent(PacketNodeSource& nodes, const CacheNodeId& id, const uint8_t* data, size_t size,
    Allocator* arena, Allocator* scratch)
{
    uint8_t* inflated = nullptr;
    size_t inflatedSize = 0;
    const Status status = inflatePacket(data, size, scratch, &inflated, &inflatedSize);
    // An invalid-argument status is not fatal here: the data is then read as it came, without
    // inflating. Any other error gives null without the notice.
    if (status != kStatusSuccess && status != kErrInvalidArgument)
        return nullptr;
    const uint8_t* bytes = status == kStatusSuccess ? inflated : data;
    const size_t length = status == kStatusSuccess ? inflatedSize : size;

    uint8_t digits[kPacketPathDigits];
    unpackPathDigits(id, digits);

    QuadTreeNode* root = nullptr;
    FlatPacket packet;
    if (packet.open(bytes, length) != 0 || id.digitCount() > kPacketPathDigits) {
        logInvalidQuadTreePacket(id);
    } else {
        QuadTreePacketVisitor visitor(nodes, arena);
        const QuadTreeWalk walk = walkQuadTree(packet, visitor, id.digitCount(), digits);
        // A finished walk does not mean a complete tree, since Walk ignores visit results; both
        // outcomes have to be checked. Running out of memory or a packet of another kind returns
        // null without the notice.
        if ((walk == QuadTreeWalk::kMalformed && !visitor.failed())
            || visitor.failure() == QuadTreePacketVisitor::kMalformed)
            logInvalidQuadTreePacket(id);
        else if (walk == QuadTreeWalk::kDone && !visitor.failed())
            root = visitor.takeRoot();
        // Otherwise the visitor's destructor gives back the partial tree.
    }
    // Closed before the buffer it was opened on is released. The tree survives both, as its nodes
    // hold copied values and cache references, not pointers into the packet.
    packet.close();
    if (inflated)
        releaseDecodedBuffer(inflated, scratch);
    return root;
}

void releaseQuadTree(PacketNodeSource& nodes, QuadTreeNode* root)
{
    if (!root)
        return;
    // The tree is at most 33 levels deep; an explicit stack keeps the
    // release independent of it all the same.
    QuadTreeNode* pending[QuadTreePacketVisitor::kMaxDepth * 3 + 4];
    int count = 0;
    pending[count++] = root;
    while (count > 0) {
        QuadTreeNode* node = pending[--count];
        // In the packet form the child words are marks and a cache node, not tree nodes, so they
        // must not be followed; releaseNodeReferences gives the cache node back.
        if (!node->continuesInPacket()) {
            // Each node popped adds at most four, a net gain of three, so 32 nested parents need
            // at most 1 + 32 * 3 = 97 of the 100 slots. Pushing from 3 down makes child 0 come off
            // first.
            for (int i = 3; i >= 0; --i) {
                if (node->children[i]) {
                    assert(count < int(std::size(pending)));
                    pending[count++] = static_cast<QuadTreeNode*>(node->children[i]);
                }
            }
        }
        // The children are already on the stack and the references are read from the node, so both
        // steps have to come before its memory is freed.
        releaseNodeReferences(nodes, node);
        node->~QuadTreeNode();
        tagFree(node);
    }
}
