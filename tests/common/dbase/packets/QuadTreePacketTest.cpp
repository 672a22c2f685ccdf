// Quadtree packets: the tree and ids a packet yields, the terrain rule, the
// request names, and packets that lie about their counts, offsets, depth or
// length, decoded with an arena that fails on demand.
#include "PacketsTestSupport.h"

#include "common/base/Log.h"
#include "common/dbase/PacketInflate.h"
#include "common/dbase/QuadTreePacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Hands out distinct fake nodes, remembers the id of each and insists that
// every reference comes back exactly once.
class RecordingNodes : public PacketNodeSource {
public:
    ~RecordingNodes() override
    {
        for (auto& [node, entry] : handed_)
            delete[] reinterpret_cast<char*>(node);
    }
    CacheNode* getNode(const CacheNodeId& id) override
    {
        // A refusal records nothing, so there is no reference to give back.
        if (refuse)
            return nullptr;
        auto* node = reinterpret_cast<CacheNode*>(new char[1]);
        handed_[node] = { id, 1 };
        return node;
    }
    // The entry is kept with a count of 0 instead of being erased. That tells a second release
    // from a release of an unknown node, and the address cannot come round again because the byte
    // is freed only in the destructor.
    void releaseNode(CacheNode* node) override
    {
        auto found = handed_.find(node);
        ASSERT_NE(found, handed_.end()) << "released a node never handed out";
        ASSERT_EQ(found->second.references, 1) << "released twice";
        found->second.references = 0;
    }
    // ASSERT needs a void function, so an unknown node is reported with EXPECT and answered with a
    // default id.
    CacheNodeId idOf(const CacheNode* node) const
    {
        auto found = handed_.find(const_cast<CacheNode*>(node));
        EXPECT_NE(found, handed_.end());
        return found == handed_.end() ? CacheNodeId {} : found->second.id;
    }
    // Counts are 0 or 1, so the sum is the number of nodes not yet released.
    int outstanding() const
    {
        int count = 0;
        for (auto& [node, entry] : handed_)
            count += entry.references;
        return count;
    }
    bool refuse = false;

private:
    struct Entry {
        CacheNodeId id;
        int references;
    };
    std::map<CacheNode*, Entry> handed_;
};

// One record before encoding. buildPacket places the layer arrays and fills in their count and
// offsets, unless an override below is set. Designated initializers must follow the order of these
// fields.
struct Node {
    uint8_t flags = 0;
    uint16_t childPacketVersion = 0;
    uint16_t imageryVersion = 0;
    uint16_t terrainVersion = 0;
    std::vector<std::pair<uint16_t, uint16_t>> layers = {}; // channel, version
    uint8_t attributes[8] = {};
    uint8_t extra = 0;
    // Raw overrides for hostile records.
    int64_t layerCountOverride = -1;
    // 64 bits wide, so that -1 can mean unset while any 32-bit value, 0xFFFFFFFE included, can
    // still be forced into the record.
    int64_t channelsOffsetOverride = -1;
    int64_t versionsOffsetOverride = -1;
};

// Little-endian, low 16 bits only: 0x1234 is stored as 0x34, 0x12. The buffer must already be long
// enough.
void quadTreePacketPutU16(Bytes& out, size_t at, uint32_t value)
{
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}
void quadTreePacketPutU32(Bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

// Settings for the packet as a whole. A recordCountOverride of -1 writes the true number of nodes;
// another value changes the header and adds no records.
struct PacketShape {
    uint32_t kind = 1;
    uint32_t recordSize = 32;
    uint32_t bytesBeforeRecords = 0;
    int64_t recordCountOverride = -1;
};

// A flat packet of the nodes in the given (preorder) order.
Bytes buildPacket(const std::vector<Node>& nodes, const PacketShape& shape = {})
{
    // It also makes the first channel offset 8 instead of 0, so a decoder that ignored offsets
    // would read 0xA5A5.
    Bytes second(8, 0xA5); // something before the first array
    // Bytes that are not filled in below, such as 1, 10 and 11 of a record, stay 0xCC, so a
    // decoder that used them would show.
    Bytes records(size_t(shape.recordSize) * nodes.size(), 0xCC);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        const size_t at = i * shape.recordSize;
        // Offsets are relative to the start of the second area. If the first node has two layers,
        // its channels start at 8 and its versions at 12, and the next node's channels at 16.
        const uint32_t channels = uint32_t(second.size());
        for (auto [channel, version] : node.layers) {
            second.push_back(uint8_t(channel));
            second.push_back(uint8_t(channel >> 8));
        }
        const uint32_t versions = uint32_t(second.size());
        for (auto [channel, version] : node.layers) {
            second.push_back(uint8_t(version));
            second.push_back(uint8_t(version >> 8));
        }
        // A record this short cannot take the fields below: for the last one, the writes would run
        // past the end of records. With a record size of 0 there is not even room for the flags.
        if (shape.recordSize < kQuadTreeRecordBytesRead) {
            if (shape.recordSize > 0)
                records[at] = node.flags;
            continue;
        }
        records[at] = node.flags;
        quadTreePacketPutU16(records, at + 2, node.childPacketVersion);
        quadTreePacketPutU16(records, at + 4, node.imageryVersion);
        quadTreePacketPutU16(records, at + 6, node.terrainVersion);
        quadTreePacketPutU16(records, at + 8,
            node.layerCountOverride >= 0 ? uint32_t(node.layerCountOverride) : uint32_t(node.layers.size()));
        quadTreePacketPutU32(
            records, at + 12, node.channelsOffsetOverride >= 0 ? uint32_t(node.channelsOffsetOverride) : channels);
        quadTreePacketPutU32(
            records, at + 16, node.versionsOffsetOverride >= 0 ? uint32_t(node.versionsOffsetOverride) : versions);
        std::memcpy(&records[at + 20], node.attributes, 8);
        records[at + 28] = node.extra;
    }
    Bytes packet(kFlatPacketHeaderSize, 0);
    // Counted from the start of the packet, unlike the layer offsets. The sum must match the order
    // of the inserts below: header, leading bytes, records, second area.
    const uint32_t secondOffset = uint32_t(kFlatPacketHeaderSize + shape.bytesBeforeRecords + records.size());
    quadTreePacketPutU32(packet, 0, kFlatPacketMagic);
    quadTreePacketPutU32(packet, 4, shape.kind);
    quadTreePacketPutU32(
        packet, 12, shape.recordCountOverride >= 0 ? uint32_t(shape.recordCountOverride) : uint32_t(nodes.size()));
    quadTreePacketPutU32(packet, 16, shape.recordSize);
    quadTreePacketPutU32(packet, 20, secondOffset);
    quadTreePacketPutU32(packet, 24, uint32_t(second.size()));
    quadTreePacketPutU32(packet, 28, shape.bytesBeforeRecords);
    // Filler that is neither zero nor a plausible record, so reading records straight after the
    // header gives wrong values.
    packet.insert(packet.end(), shape.bytesBeforeRecords, 0xEE);
    packet.insert(packet.end(), records.begin(), records.end());
    packet.insert(packet.end(), second.begin(), second.end());
    return packet;
}

// The level is the number of digits, so {} names the root and { 1, 2 } the node at level 2 reached
// through child 1 and then child 2.
CacheNodeId idAt(uint32_t type, uint16_t version, std::vector<uint8_t> digits, uint16_t channel = 0)
{
    return makeCacheNodeId(type, 1, version, uint32_t(digits.size()), digits.data(), channel);
}

// One decode with its fakes; the tree is released when the fixture goes.
struct QuadTreePacketDecode {
    RecordingNodes nodes;
    HostileAllocator arena;
    HostileAllocator scratch;
    QuadTreeNode* root = nullptr;

    // Call it once per object: root holds one tree, and only that one is released at the end.
    QuadTreeNode* run(const Bytes& packet, const CacheNodeId& id)
    {
        root = createQuadTreeReferent(nodes, id, packet.data(), packet.size(), &arena, &scratch);
        return root;
    }
    // Runs after a failed ASSERT as well, while the fakes are still alive. For a refused packet
    // root is null, so the counts then show whether the failed decode gave back its nodes and
    // blocks by itself.
    ~QuadTreePacketDecode()
    {
        releaseQuadTree(nodes, root);
        EXPECT_EQ(nodes.outstanding(), 0);
        EXPECT_EQ(arena.outstanding(), 0u);
        EXPECT_EQ(scratch.outstanding(), 0u);
        EXPECT_FALSE(arena.foreignRelease());
    }
};

// Accepts null and passes it on, so a walk can step past the last node without a check of its own.
QuadTreeNode* child(const QuadTreeNode* node, int i)
{
    return node ? node->child(i) : nullptr;
}

TEST(QuadTreePacket, BuildsTheSubtreeWithItsIds)
{
    // Root packet at level 0: children 1 and 3; child 1 has child 2, which
    // continues in another packet; child 3 has layers and imagery.
    Node root { .flags = 0x0A | kQuadTerrain, .terrainVersion = 9 };
    Node one { .flags = 0x04 };
    Node oneTwo { .flags = 0x0F | kQuadChildPacket, .childPacketVersion = 77 };
    // A channel of 0x1234 and a version of 0xFFFF need both bytes of their 16-bit fields, so a
    // decoder that read one byte would fail.
    Node three { .flags = kQuadLayers | kQuadImagery,
        .imageryVersion = 300,
        .layers = { { 12, 3 }, { 0x1234, 0xFFFF } },
        .attributes = { 1, 2, 3, 4, 5, 6, 7, 8 },
        .extra = 42 };
    // A sibling after a packet-form node proves its children bits were not
    // followed: with them, the walk would run out of records.
    QuadTreePacketDecode decode;
    // Records are in preorder: child 1 and all below it come before child 3. The id says version
    // 5, which none of the records use, so a version taken from the packet's own id would show.
    const QuadTreeNode* tree = decode.run(buildPacket({ root, one, oneTwo, three }), idAt(2, 5, {}));
    ASSERT_NE(tree, nullptr);

    EXPECT_EQ(tree->frameStamp, -100);
    EXPECT_EQ(child(tree, 0), nullptr);
    EXPECT_EQ(child(tree, 2), nullptr);
    ASSERT_NE(tree->terrainNode, nullptr);
    EXPECT_EQ(decode.nodes.idOf(tree->terrainNode), idAt(7, 9, {}));

    const QuadTreeNode* nodeOne = child(tree, 1);
    ASSERT_NE(nodeOne, nullptr);
    // Level 1 shares its parent's terrain packet.
    ASSERT_NE(nodeOne->terrainNode, nullptr);
    EXPECT_EQ(decode.nodes.idOf(nodeOne->terrainNode), idAt(7, 9, {}));

    const QuadTreeNode* packetForm = child(nodeOne, 2);
    ASSERT_NE(packetForm, nullptr);
    EXPECT_TRUE(packetForm->continuesInPacket());
    // Bit 3 is set in the flags, yet no child may be made from it, as the node continues
    // elsewhere.
    EXPECT_EQ(packetForm->children[3], nullptr);
    ASSERT_NE(packetForm->childPacket(), nullptr);
    // The id of the continuing packet has the node's own path and the version from its record, 77.
    EXPECT_EQ(decode.nodes.idOf(packetForm->childPacket()), idAt(2, 77, { 1, 2 }));
    EXPECT_EQ(packetForm->terrainNode, nullptr); // level 2, parent recorded 0

    const QuadTreeNode* nodeThree = child(tree, 3);
    ASSERT_NE(nodeThree, nullptr);
    EXPECT_EQ(nodeThree->imageryPresent, 1u);
    EXPECT_EQ(nodeThree->imageryVersion, 300u);
    EXPECT_EQ(nodeThree->imageryExtra, 42);
    EXPECT_EQ(nodeThree->imageryAttributes[7], 8);
    ASSERT_EQ(nodeThree->layerCount, 2u);
    EXPECT_EQ(decode.nodes.idOf(nodeThree->layerNodes[0]), idAt(3, 3, { 3 }, 12));
    EXPECT_EQ(decode.nodes.idOf(nodeThree->layerNodes[1]), idAt(3, 0xFFFF, { 3 }, 0x1234));
    EXPECT_EQ(tree->imageryPresent, 0u);
    EXPECT_EQ(tree->layerNodes, nullptr);
}

// In these cases a node gets terrain when its own flag is set or its parent's was. An even level
// then uses its own path and recorded version; an odd level uses its parent's path and the version
// its parent recorded, or 0 if the packet holds no parent.
TEST(QuadTreePacket, TerrainFollowsTheLevelRule)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> packetDigits; // the packet's own node
        std::vector<Node> chain; // each the only child 0 of the previous
        std::vector<int64_t> terrainVersions; // per chain node, -1 none
    };
    // In the third case the root gives 4. Level 1 records 8 but uses its parent's 4. Level 2 has
    // no flag, yet gets a node because its parent has one, with its own version 0 and not the 8.
    const Case cases[] = {
        { "even flag then odd inherits", {},
            { { .flags = 0x01 | kQuadTerrain, .terrainVersion = 4 }, { .flags = 0x01 }, { .flags = 0 } },
            { 4, 4, -1 } },
        { "odd flag without parent gets 0", { 2 }, { { .flags = kQuadTerrain, .terrainVersion = 6 } }, { 0 } },
        { "odd record version passed down", {},
            { { .flags = 0x01 | kQuadTerrain, .terrainVersion = 4 },
                { .flags = 0x01 | kQuadTerrain, .terrainVersion = 8 }, { .flags = 0 } },
            { 4, 4, 0 } }, // an even level takes its own version
        { "no flag, nothing recorded", { 0, 1 }, { { .flags = 0x01, .terrainVersion = 3 }, { .flags = 0 } },
            { -1, -1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuadTreePacketDecode decode;
        const QuadTreeNode* node = decode.run(buildPacket(c.chain), idAt(2, 1, c.packetDigits));
        ASSERT_NE(node, nullptr);
        std::vector<uint8_t> digits = c.packetDigits;
        // node and digits move down together, one child 0 per step, so digits is always the path
        // of node.
        for (size_t i = 0; i < c.chain.size(); ++i, node = child(node, 0), digits.push_back(0)) {
            ASSERT_NE(node, nullptr);
            if (c.terrainVersions[i] < 0) {
                EXPECT_EQ(node->terrainNode, nullptr) << "node " << i;
                continue;
            }
            ASSERT_NE(node->terrainNode, nullptr) << "node " << i;
            // Clearing the lowest bit rounds the length down to even: a path of 3 digits is cut to
            // 2, its parent's, and a path of 2 stays whole.
            std::vector<uint8_t> even(digits.begin(), digits.begin() + (digits.size() & ~size_t(1)));
            EXPECT_EQ(decode.nodes.idOf(node->terrainNode), idAt(7, uint16_t(c.terrainVersions[i]), even))
                << "node " << i;
        }
    }
}

TEST(QuadTreePacket, LongRecordsAndLeadingBytesAreSkipped)
{
    QuadTreePacketDecode decode;
    // Each 64-byte record has 0xCC from byte 29 on, so a decoder that stepped by 32 would read the
    // second version as 0xCCCC, not 12.
    const Bytes packet = buildPacket(
        { { .flags = 0x01 | kQuadImagery, .imageryVersion = 11 }, { .flags = kQuadImagery, .imageryVersion = 12 } },
        { .recordSize = 64, .bytesBeforeRecords = 20 });
    const QuadTreeNode* tree = decode.run(packet, idAt(2, 1, { 3, 3, 3 }));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->imageryVersion, 11u);
    ASSERT_NE(child(tree, 0), nullptr);
    EXPECT_EQ(child(tree, 0)->imageryVersion, 12u);
}

TEST(QuadTreePacket, WrappedPacketsAreInflated)
{
    const Bytes flat = buildPacket({ { .flags = kQuadChildPacket, .childPacketVersion = 3 } });
    QuadTreePacketDecode decode;
    // The size field holds the inflated length, not the length of the zlib stream.
    const QuadTreeNode* tree
        = decode.run(wrapPacket(kPacketWrapperMagic, uint32_t(flat.size()), flat), idAt(2, 1, { 1 }));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(decode.nodes.idOf(tree->childPacket()), idAt(2, 3, { 1 }));
    // Inflating has to draw on the scratch allocator; a count of 0 would mean the memory came from
    // somewhere else.
    EXPECT_GT(decode.scratch.requests(), 0u);
}

TEST(QuadTreePacket, CompactRecordsAreWidened)
{
    RecordingNodes nodes;
    HostileAllocator arena;
    // Compact records hold 8-bit channels and versions. Values above 127, here and in the fields
    // below, would turn into large 16-bit numbers if they were widened with a sign.
    const uint8_t channels[] = { 7, 200 };
    const uint8_t versions[] = { 1, 255 };
    QuadTreeNodeCompactRecord record;
    record.flags = kQuadLayers | kQuadImagery | kQuadChildPacket | kQuadTerrain;
    record.childPacketVersion = 250;
    record.imageryVersion = 201;
    record.terrainVersion = 202;
    record.layerCount = 2;
    record.layerChannels = channels;
    record.layerVersions = versions;
    record.imageryAttributes[0] = 9;
    // Only the first two digits count, because the node is visited at level 2.
    uint8_t path[kPacketPathDigits] = { 2, 1 };
    {
        QuadTreePacketVisitor visitor(nodes, &arena);
        ASSERT_EQ(visitor.visitQuadNodeCompact(record, 0, 2, path), 0);
        // takeRoot hands the tree over, so it is released below and not by the visitor.
        QuadTreeNode* node = visitor.takeRoot();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->imageryVersion, 201u);
        EXPECT_EQ(node->imageryExtra, 0);
        EXPECT_EQ(node->imageryAttributes[0], 9);
        // Level 2 is even, so terrain keeps the full path and the version from this record.
        EXPECT_EQ(nodes.idOf(node->terrainNode), idAt(7, 202, { 2, 1 }));
        EXPECT_EQ(nodes.idOf(node->childPacket()), idAt(2, 250, { 2, 1 }));
        EXPECT_EQ(nodes.idOf(node->layerNodes[1]), idAt(3, 255, { 2, 1 }, 200));
        releaseQuadTree(nodes, node);
    }
    EXPECT_EQ(nodes.outstanding(), 0);
    EXPECT_EQ(arena.outstanding(), 0u);
}

// The visitor is called directly here, with arguments that the packet walk is not meant to pass,
// so its own checks have to refuse them.
TEST(QuadTreePacket, VisitorRefusesWhatNoWalkProduces)
{
    struct Case {
        const char* name;
        int childIndex;
        int level;
        bool secondRoot;
    };
    const Case cases[] = {
        { "negative level", 0, -1, false },
        { "level past the digits", 0, 33, false },
        { "child index 4", 4, 1, false },
        { "second root", 0, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingNodes nodes;
        HostileAllocator arena;
        uint8_t path[kPacketPathDigits] = {};
        QuadTreeNodeRecord record;
        // With terrain set, a node that is built takes a reference, so one left behind shows up in
        // the count.
        record.flags = kQuadTerrain;
        record.terrainVersion = 1;
        {
            QuadTreePacketVisitor visitor(nodes, &arena);
            // The first root is accepted and closed, so the next visit at level 0 would start a
            // second tree.
            if (c.secondRoot) {
                ASSERT_EQ(visitor.visitQuadNode(record, 0, 0, path), 0);
                visitor.endQuadNode();
            }
            EXPECT_EQ(visitor.visitQuadNode(record, c.childIndex, c.level, path), QuadTreePacketVisitor::kMalformed);
            EXPECT_TRUE(visitor.failed());
        }
        // The first tree of the second root case was never taken, so the visitor must have
        // released it on leaving the block above.
        EXPECT_EQ(nodes.outstanding(), 0);
        EXPECT_EQ(arena.outstanding(), 0u);
    }
}

// A chain of `length` nodes, each the only child 0 of the previous.
std::vector<Node> chain(int length)
{
    std::vector<Node> nodes(size_t(length), Node { .flags = 0x01 | kQuadTerrain, .terrainVersion = 2 });
    // The last node drops its child bit; otherwise the walk would look for one record more than
    // there is.
    nodes.back().flags = kQuadTerrain;
    return nodes;
}

TEST(QuadTreePacket, HostilePacketsAreRefused)
{
    const Bytes good = buildPacket({ { .flags = 0x01 }, { .flags = 0 } });
    // Each call patches a fresh copy, so the cases do not build on one another. The header keeps
    // the record count at byte 12 and the offset of the second area at byte 20.
    auto patched = [&](size_t at, uint32_t value) {
        Bytes bytes = good;
        quadTreePacketPutU32(bytes, at, value);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes packet;
        std::vector<uint8_t> digits;
        bool noticed; // the invalid-packet notice is due
    };
    const std::vector<uint8_t> none;
    // The packet's own node is at level 31, so a chain of three reaches level 33, one too deep,
    // though its nesting is shallow.
    const std::vector<uint8_t> deep(31, 1);
    // Several values fit only if the sum is done in 32 bits. 0x80000001 records of 32 bytes come
    // to 0x1000000020, which wraps to 32, and the offset 0xFFFFFFFE plus 2 bytes wraps to 0. With
    // one layer the second area has 12 bytes, so a 2-byte channel array at 11 ends one byte past
    // it. Records of 28 bytes lack the byte at offset 28. A packet of another kind is refused
    // without a notice.
    const Case cases[] = {
        { "bad magic", patched(0, 0x7E2E), none, true },
        { "drawables kind", buildPacket({ { .flags = 0 } }, { .kind = 4 }), none, false },
        { "no records", buildPacket({}), none, true },
        { "count past the buffer", patched(12, 3), none, true },
        { "count wrapping", patched(12, 0x80000001), none, true },
        { "records shorter than read", buildPacket({ { .flags = 0 } }, { .recordSize = 28 }), none, true },
        { "zero record size", buildPacket({ { .flags = 0 } }, { .recordSize = 0, .recordCountOverride = 1 }), none,
            true },
        { "second area past the end", patched(20, uint32_t(good.size() + 1)), none, true },
        { "child bits beyond the records", buildPacket({ { .flags = 0x0F } }), none, true },
        { "layer count past the area",
            buildPacket({ { .flags = kQuadLayers, .layers = { { 1, 1 } }, .layerCountOverride = 0xFFFF } }), none,
            true },
        { "layer offset past the area",
            buildPacket({ { .flags = kQuadLayers, .layers = { { 1, 1 } }, .versionsOffsetOverride = 0xFFFFFFFE } }),
            none, true },
        { "layer array straddling the end",
            buildPacket({ { .flags = kQuadLayers, .layers = { { 1, 1 } }, .channelsOffsetOverride = 11 } }), none,
            true },
        { "nesting 33 below the first record", buildPacket(chain(34)), none, true },
        { "level past 32", buildPacket(chain(3)), deep, true },
        { "id deeper than 32 digits", good, std::vector<uint8_t>(40, 0), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures whatever opening the channels prints, to keep it out of the test output.
        testing::internal::CaptureStdout();
        openLogChannels(nullptr, true, u"stderr", true);
        (void)testing::internal::GetCapturedStdout();
        // The notice channel was opened on stderr, so the capture must be running before the
        // decode.
        testing::internal::CaptureStderr();
        {
            QuadTreePacketDecode decode;
            const CacheNodeId id = idAt(2, 1, c.digits, 5);
            EXPECT_EQ(decode.run(c.packet, id), nullptr);
        }
        closeLogChannels();
        const std::string notice = testing::internal::GetCapturedStderr();
        // Compares both ways: a missing notice fails, and so does one that was not due.
        EXPECT_EQ(notice.find("Found an invalid packet that failed to load") != std::string::npos, c.noticed) << notice;
        if (c.noticed) {
            EXPECT_NE(notice.find("-->         channel: 5\n"), std::string::npos) << notice;
            EXPECT_NE(notice.find("--> Traversal guide: "), std::string::npos) << notice;
        }
    }
}

TEST(QuadTreePacket, DeepestLegalPacketsDecode)
{
    // 32 levels of nesting from level 0 reach level 31, and one level from
    // 31 reaches level 32: both inside the limits.
    struct Case {
        const char* name;
        std::vector<Node> nodes;
        std::vector<uint8_t> digits;
    };
    // The nesting limit and the level limit are separate, so each is reached on its own: 32
    // records from level 0 end at level 31, while two records from level 31 end at level 32.
    const Case cases[] = {
        { "32 nested from the root", chain(32), {} },
        { "down to level 32", chain(2), std::vector<uint8_t>(31, 2) },
        { "a node at level 32", chain(1), std::vector<uint8_t>(32, 3) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuadTreePacketDecode decode;
        const QuadTreeNode* node = decode.run(buildPacket(c.nodes), idAt(2, 1, c.digits));
        ASSERT_NE(node, nullptr);
        int depth = 0;
        while (child(node, 0)) {
            node = child(node, 0);
            ++depth;
        }
        // Counts steps, not nodes: a chain of 32 gives 31. A smaller number would mean that the
        // decoder stopped early without refusing the packet.
        EXPECT_EQ(depth, int(c.nodes.size()) - 1);
        EXPECT_NE(node->terrainNode, nullptr);
    }
}

TEST(QuadTreePacket, EveryTruncationIsRefusedOrWhole)
{
    // Layers, a continuing packet, terrain and two children, so that cuts fall in the header, in
    // different records and in the layer arrays.
    const Bytes packet = buildPacket({ { .flags = 0x03 | kQuadLayers, .layers = { { 1, 2 }, { 3, 4 } } },
        { .flags = kQuadChildPacket | kQuadTerrain, .terrainVersion = 1 },
        { .flags = kQuadLayers, .layers = { { 5, 6 } } } });
    testing::internal::CaptureStdout();
    openLogChannels(nullptr, true, nullptr, true); // no notice channel: quiet
    (void)testing::internal::GetCapturedStdout();
    for (size_t length = 0; length < packet.size(); ++length) {
        SCOPED_TRACE(length);
        // An exact-size copy, so a read past the end is caught.
        QuadTreePacketDecode decode;
        const Bytes cut(packet.begin(), packet.begin() + long(length));
        // Even a cut of one byte must be refused: the last byte belongs to the second area, whose
        // length the header states.
        EXPECT_EQ(decode.run(cut, idAt(2, 1, { 0 })), nullptr);
    }
    // The loop stops one byte short of the full length, so this proves that the refusals come from
    // the cuts and not from the packet.
    QuadTreePacketDecode whole;
    EXPECT_NE(whole.run(packet, idAt(2, 1, { 0 })), nullptr);
}

TEST(QuadTreePacket, ArenaFailureAtAnyPointLeavesNothingBehind)
{
    // Child bits 0 and 2, with layers on all three nodes, so failures can strike while earlier
    // nodes already hold references.
    const Bytes packet = buildPacket({ { .flags = 0x05 | kQuadTerrain | kQuadLayers, .layers = { { 1, 2 } } },
        { .flags = kQuadChildPacket | kQuadLayers, .layers = { { 3, 4 }, { 5, 6 } } },
        { .flags = kQuadImagery | kQuadLayers, .layers = { { 7, 8 } } } });
    size_t needed = 0;
    {
        QuadTreePacketDecode decode;
        ASSERT_NE(decode.run(packet, idAt(2, 1, {})), nullptr);
        // A decode that succeeds tells how many requests there are, and the loop below then fails
        // each of them in turn.
        needed = decode.arena.requests();
    }
    ASSERT_GT(needed, 0u);
    for (size_t failAt = 1; failAt <= needed; ++failAt) {
        SCOPED_TRACE(failAt);
        QuadTreePacketDecode decode;
        // failAfter is the number of requests that still succeed, so failAt 3 lets two through. It
        // cannot express failing the first, as 0 means never; that round refuses by size instead.
        decode.arena.failAfter = failAt - 1 == 0 ? 0 : failAt - 1;
        if (failAt == 1)
            decode.arena.refuseAbove = 0; // the very first request fails
        // The fixture's destructor makes the other half of the check: no nodes or blocks may be
        // left.
        EXPECT_EQ(decode.run(packet, idAt(2, 1, {})), nullptr);
    }
}

TEST(QuadTreePacket, NodesTheCacheCannotSupplyStayNull)
{
    QuadTreePacketDecode decode;
    // Null nodes must not be released either: releaseNode would report one as never handed out
    // when the tree goes.
    decode.nodes.refuse = true;
    const QuadTreeNode* tree = decode.run(
        buildPacket({ { .flags = kQuadTerrain | kQuadLayers, .terrainVersion = 1, .layers = { { 1, 1 } } } }),
        idAt(2, 1, {}));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->terrainNode, nullptr);
    // The count still covers the layer without a node, so users of layerNodes have to expect null
    // entries.
    ASSERT_EQ(tree->layerCount, 1u);
    EXPECT_EQ(tree->layerNodes[0], nullptr);
}

TEST(FlatfileRequestName, LayerIdWordsMatchTheRequest)
{
    const CacheNodeId id = idAt(3, 3, { 1, 3 }, 12);
    // Type and version are both 3 here, so this word would not show the two being swapped.
    EXPECT_EQ(id.words[0], 1u << 24 | 3u << 16 | 3u);
    // Channel 12 in the upper half and level 2, the number of path digits, in the lower:
    // 0x000C0002.
    EXPECT_EQ(id.words[1], 12u << 16 | 2u);
}

} // namespace
