// Every packet kind the globe packer writes, read back both by the packer's
// own parse-back and by the program's readers, from tables of cases chosen
// at the limits the readers enforce; and the contents the readers would refuse,
// which the writers must refuse too.
#include "DatabaseRootWriter.h"
#include "DrawablesPacket.h"
#include "GlobePacker.h"
#include "ImageIo.h"
#include "PackFolder.h"
#include "PacketBytes.h"
#include "QuadTreePacketWriter.h"
#include "TerrainPacketWriter.h"

#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/ImageDecoding.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/PacketInflate.h"
#include "common/dbase/QuadTreePacket.h"
#include "common/dbase/TerrainPacket.h"
#include "data/DatabaseRoot.h"
#include "data/NodeDescramble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace globepack;

namespace {

// Hands out distinct fake nodes and remembers each id.
class RecordingNodes : public PacketNodeSource {
public:
    // The nodes stay allocated until here, since releaseNode does nothing, so idOf() works for the
    // whole life of the source.
    ~RecordingNodes() override
    {
        for (auto& [node, id] : ids_)
            delete[] reinterpret_cast<char*>(node);
    }
    CacheNode* getNode(const CacheNodeId& id) override
    {
        // One raw byte serves as a unique handle. It holds no CacheNode and must not be
        // dereferenced.
        auto* node = reinterpret_cast<CacheNode*>(new char[1]);
        ids_[node] = id;
        return node;
    }
    void releaseNode(CacheNode*) override { }
    // The cast only matches the map's key type; nothing is written through it. A node this source
    // did not hand out makes at() throw.
    CacheNodeId idOf(const CacheNode* node) const { return ids_.at(const_cast<CacheNode*>(node)); }

private:
    std::map<CacheNode*, CacheNodeId> ids_;
};

// Inflates a wrapped packet into bytes the caller owns and gives the decoder's buffer back. It
// uses EXPECT because a function with a result cannot contain ASSERT.
Bytes unwrapped(const Bytes& packet)
{
    uint8_t* data = nullptr;
    size_t length = 0;
    EXPECT_EQ(inflatePacket(packet.data(), packet.size(), nullptr, &data, &length), kStatusSuccess);
    Bytes out(data, data + length);
    releaseDecodedBuffer(data, nullptr);
    return out;
}

// Builds a packed node from its flag bits: the low four stand for children 0 to 3, 0x10 for a
// child packet, 0x20 for layers, 0x40 for imagery and 0x80 for terrain. Fields whose bit is clear
// keep their defaults, so a node read back can be compared as a whole.
PackedQuadNode node(uint8_t flags, std::vector<QuadLayer> layers = {})
{
    PackedQuadNode n;
    // The layer bit follows from the list, so flag and list cannot disagree and callers leave 0x20
    // out.
    n.flags = uint8_t(flags | (layers.empty() ? 0 : 0x20));
    n.layers = std::move(layers);
    if (flags & 0x40) {
        n.imageryVersion = 7;
        // Eight different values, so that a lost or swapped byte shows in the comparison.
        n.imageryNeighbours = { 1, 2, 3, 4, 5, 6, 7, 8 };
        n.imageryProvider = 9;
    }
    if (flags & 0x80)
        n.terrainVersion = 5;
    if (flags & 0x10)
        n.childPacketVersion = 3;
    return n;
}

// Takes each list of nodes through the writer twice over: back through the packer's own reader,
// which must return the same list, and then wrapped and scrambled through the program's reader,
// whose tree is compared record by record.
TEST(GlobePackRoundTrip, QuadTreePacketsReadBackThroughTheProgramsWalk)
{
    const uint8_t kDigits[] = { 1, 3 };
    struct Case {
        const char* name;
        std::vector<PackedQuadNode> nodes;
        CacheNodeId id; // the packet's own node
    };
    // A parent with all four child bits set, followed by its four children in quadrant order.
    // Their channels run from 12 to 15, so a layer that ends up at the wrong child is noticed.
    std::vector<PackedQuadNode> wide { node(0x40 | 0x80 | 0x0F) };
    for (int i = 0; i < 4; ++i)
        wide.push_back(node(0x40, { { uint16_t(12 + i), 3 } }));
    // A chain of first children: 31 nodes with a child each and a last one without, 32 records in
    // all.
    std::vector<PackedQuadNode> deep;
    // The walk takes 32 levels below a packet's first record, no more.
    for (int level = 0; level < 31; ++level)
        deep.push_back(node(0x01));
    deep.push_back(node(0x40));
    // In the third case the second node has child bit 0 set, yet no record follows it. Its child
    // packet bit says that its children are stored elsewhere, so two records make a complete
    // packet.
    const Case cases[] = {
        { "a lone root", { node(0) }, makeCacheNodeId(2, 1, 1, 0, nullptr, 0) },
        { "four children with layers", wide, makeCacheNodeId(2, 1, 1, 2, kDigits, 0) },
        { "a child packet cuts the walk", { node(0x80 | 0x02), node(0x40 | 0x10 | 0x01) },
            makeCacheNodeId(2, 1, 1, 0, nullptr, 0) },
        { "32 levels deep", deep, makeCacheNodeId(2, 1, 1, 0, nullptr, 0) },
        { "many layers", { node(0x40, std::vector<QuadLayer>(300, QuadLayer { 65535, 65535 })) },
            makeCacheNodeId(2, 1, 1, 2, kDigits, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Bytes> flat = writeQuadTreePacket(c.nodes);
        ASSERT_TRUE(flat);
        const auto back = readQuadTreePacket(flat->data(), flat->size());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.nodes);

        // Wrapped and scrambled as in the folder, then as the program reads it.
        const Bytes key = makeScrambleKey(11);
        // wrapPacket refuses contents over the inflate limit, so taking its result unchecked
        // relies on these cases staying below it.
        Bytes stored = *wrapPacket(*flat);
        scramble(stored, key);
        descrambleWithKey(stored.data(), stored.size(), key.data(), key.size());
        RecordingNodes nodes;
        QuadTreeNode* root = createQuadTreeReferent(nodes, c.id, stored.data(), stored.size(), nullptr, nullptr);
        ASSERT_NE(root, nullptr);
        // Walk the tree and the packed nodes side by side in preorder.
        size_t index = 0;
        // Visits a node and then its children 0 to 3, the order in which the records lie. The
        // index is shared by the whole recursion and moves on once per node, so tree and list stay
        // in step.
        const auto check = [&](const auto& self, const QuadTreeNode* n, int level) -> void {
            ASSERT_LT(index, c.nodes.size());
            const PackedQuadNode& packed = c.nodes[index++];
            EXPECT_EQ(n->imageryPresent, (packed.flags & 0x40) ? 1u : 0u);
            if (packed.flags & 0x40) {
                EXPECT_EQ(n->imageryVersion, packed.imageryVersion);
                EXPECT_EQ(n->imageryExtra, packed.imageryProvider);
                EXPECT_EQ(0, std::memcmp(n->imageryAttributes, packed.imageryNeighbours.data(), 8));
            }
            ASSERT_EQ(n->layerCount, packed.layers.size());
            for (size_t k = 0; k < packed.layers.size(); ++k) {
                const CacheNodeId layer = nodes.idOf(n->layerNodes[k]);
                EXPECT_EQ(layer.type(), 3);
                EXPECT_EQ(layer.channel(), packed.layers[k].channel);
                EXPECT_EQ(layer.dataVersion(), packed.layers[k].version);
                // A layer belongs to the node itself, so its path is as long as the node's level.
                EXPECT_EQ(layer.digitCount(), level);
            }
            if (packed.flags & 0x80) {
                ASSERT_NE(n->terrainNode, nullptr);
                EXPECT_EQ(nodes.idOf(n->terrainNode).dataVersion(), packed.terrainVersion);
                // Clearing the lowest bit rounds the level down to an even one, because a terrain
                // packet serves two levels: nodes at levels 2 and 3 both refer to a packet at
                // level 2.
                EXPECT_EQ(nodes.idOf(n->terrainNode).digitCount(), level & ~1);
            }
            // The walk ends here even if child bits are set, as those children have no records in
            // this packet. Going on would take the next record for the wrong node.
            if (packed.flags & 0x10) {
                ASSERT_TRUE(n->continuesInPacket());
                const CacheNodeId child = nodes.idOf(n->childPacket());
                EXPECT_EQ(child.type(), 2);
                EXPECT_EQ(child.dataVersion(), packed.childPacketVersion);
                EXPECT_EQ(child.digitCount(), level);
                return;
            }
            for (int d = 0; d < 4; ++d) {
                // Checked in both directions: no child may be missing, and none may appear without
                // its bit.
                EXPECT_EQ(n->child(d) != nullptr, bool(packed.flags & (1 << d)));
                if (n->child(d))
                    self(self, n->child(d), level + 1);
            }
        };
        // Starts at the depth of the packet's own node, which is 2 for the cases with two digits
        // and 0 for the others.
        check(check, root, c.id.digitCount());
        // The whole list must be used up; a subtree the reader skipped would leave records over.
        EXPECT_EQ(index, c.nodes.size());
        releaseQuadTree(nodes, root);
    }
}

TEST(GlobePackRoundTrip, QuadTreeWriterRefusesWhatTheWalkWouldNot)
{
    std::vector<PackedQuadNode> tooDeep;
    // 32 nodes with a child and a leaf below them make 33 levels, one more than the deepest packet
    // the test above accepts.
    for (int level = 0; level < 32; ++level)
        tooDeep.push_back(node(0x01));
    tooDeep.push_back(node(0));
    // The second and third cases miss the balance on either side: 0x03 promises two children but
    // one record follows, while 0x01 promises one and two follow.
    const struct {
        const char* name;
        std::vector<PackedQuadNode> nodes;
    } cases[] = {
        { "no node", {} },
        { "child bits promise more records", { node(0x03), node(0) } },
        { "records nobody's children", { node(0x01), node(0), node(0) } },
        { "nesting past the walk's stack", tooDeep },
        { "layers past the packet's limit", { node(0, std::vector<QuadLayer>(40000, QuadLayer { 1, 1 })) } },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(writeQuadTreePacket(c.nodes)) << c.name;
}

// A mesh with one height throughout. A grid of n cells has n + 1 vertices a side, so 16 cells need
// 17 * 17 = 289 heights.
PackedMesh flatGrid(double x0, double y0, int level, int cells, float z)
{
    return gridMesh(x0, y0, level, cells, std::vector<float>(size_t(cells + 1) * size_t(cells + 1), z));
}

// Every slot of a level-2 packet (digits 1, 2: lower corner (0, -0.5)) a
// grid of cells x cells over its quadrant.
TerrainSlots everySlot(int cells)
{
    TerrainSlots slots;
    for (int q = 0; q < 4; ++q) {
        // Quadrants run counter-clockwise from the lower left: 0 at the corner, 1 to the right, 2
        // diagonally up, 3 above. At level 3 a side is 2 / 2^3 = 0.25.
        const double dx = (q == 1 || q == 2) ? 0.25 : 0, dy = (q == 2 || q == 3) ? 0.25 : 0;
        // Slots 0 to 3 take the four level-3 quadrants. Each has its own height, so meshes that
        // trade places are told apart.
        slots[size_t(q)] = flatGrid(0 + dx, -0.5 + dy, 3, cells, 1e-4f * float(q));
        for (int j = 0; j < 4; ++j) {
            const double cx = (j == 1 || j == 2) ? 0.25 : 0, cy = (j == 2 || j == 3) ? 0.25 : 0;
            // Quadrant q of quadrant j goes into slot 4 + 4 * j + q, at half the offset. For j = 2
            // and q = 1 that is slot 13, with its corner at (0 + 0.25 + 0.125, -0.5 + 0.25) =
            // (0.375, -0.25).
            slots[size_t(4 + 4 * j + q)] = flatGrid(cx + dx / 2, -0.5 + cy + dy / 2, 4, cells, -2e-4f);
        }
    }
    return slots;
}

TEST(GlobePackRoundTrip, TerrainPacketsDecodeIntoTheMeshesPacked)
{
    struct Case {
        const char* name;
        TerrainSlots slots;
        bool fits;
    };
    TerrainSlots sparse;
    // Fills slot 19, the last of the twenty, so the reader has to get past nineteen empty ones to
    // find it.
    sparse[19] = flatGrid(0.125, -0.375, 4, 1, 0.f);
    TerrainSlots tooManyVertices;
    // 256 vertices a side are one more in total than 65,535, the largest 16-bit value.
    tooManyVertices[0] = flatGrid(0, -0.5, 3, 255, 3e-4f); // 65,536 vertices
    // kMaxMeshCells is tried at its value and one above it. If the packer's limit and the room in
    // a packet drift apart, one of the two cases fails.
    const Case cases[] = {
        { "twenty empty slots", TerrainSlots {}, true },
        { "every slot a grid of the packer's density", everySlot(16), true },
        { "every slot as dense as the packer allows", everySlot(kMaxMeshCells), true },
        { "every slot denser than a packet holds", everySlot(kMaxMeshCells + 1), false },
        { "a mesh of more vertices than a count allows", tooManyVertices, false },
        { "only the last slot", sparse, true },
    };
    const uint8_t kDigits[] = { 1, 2 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Bytes> raw = writeTerrainPacket(c.slots);
        ASSERT_EQ(raw.has_value(), c.fits);
        if (!raw)
            continue;
        const auto back = readTerrainPacket(raw->data(), raw->size());
        ASSERT_TRUE(back);
        // Compared exactly, without a tolerance: what the packer's own reader returns must equal
        // what went in.
        EXPECT_EQ(*back, c.slots);

        // Wrapped but not scrambled, since the program's terrain reader starts from descrambled
        // bytes and does the inflating itself.
        const Bytes stored = *wrapPacket(*raw);
        const CacheNodeId id = makeCacheNodeId(7, 1, 1, 2, kDigits, 0);
        mwTerrainMesh** meshes = createTerrainReferent(id, stored.data(), stored.size(), nullptr, nullptr, {});
        ASSERT_NE(meshes, nullptr);
        for (int slot = 0; slot < kTerrainSlots; ++slot) {
            const std::optional<PackedMesh>& packed = c.slots[size_t(slot)];
            // An empty slot must come back as a null mesh, not as a mesh without points.
            ASSERT_EQ(meshes[slot] != nullptr, packed.has_value()) << slot;
            if (!packed)
                continue;
            EXPECT_EQ(meshes[slot]->numPt, packed->vertices.size());
            EXPECT_EQ(size_t(meshes[slot]->faceCount()), packed->faces.size());
            double minX, minY, minZ, maxX, maxY, maxZ;
            meshes[slot]->getBounds(minX, minY, minZ, maxX, maxY, maxZ);
            EXPECT_NEAR(minX, packed->originX, 1e-12);
            EXPECT_NEAR(minY, packed->originY, 1e-12);
            // A mesh of level n is 2 / 2^n wide, so 0.25 at level 3 and 0.125 at level 4.
            EXPECT_NEAR(maxX - minX, std::ldexp(2.0, -packed->level), 1e-10);
            // The grids are flat, so one vertex gives the lowest height of the whole mesh.
            EXPECT_NEAR(minZ, packed->vertices[0].z, 1e-9);
            // Every skirt strip has the edge's vertices: a grid's side each.
            const int side = int(std::lround(std::sqrt(double(packed->vertices.size()))));
            // A strip has two points for each vertex along its edge. With 16 cells a side has 17
            // vertices and each of the four strips 34 points.
            for (int e = 0; e < 4; ++e)
                EXPECT_EQ(meshes[slot]->stripCounts()[e], 2 * side);
        }
        destroyTerrainReferent(meshes);
    }
}

TEST(GlobePackRoundTrip, TerrainWriterRefusesWhatTheReaderWouldNot)
{
    // Starts from a valid grid of 4 cells and lets the case spoil one thing, so the refusal can be
    // put down to that one change.
    const auto with = [](auto change) {
        TerrainSlots slots;
        slots[0] = flatGrid(0, 0, 3, 4, 0.f);
        change(*slots[0]);
        return slots;
    };
    // The grid has 25 vertices, so 25 is the first index out of range. In the second case the
    // vertices still span the 0.25 of level 3 while the mesh claims level 4, whose side is 0.125.
    const struct {
        const char* name;
        TerrainSlots slots;
    } cases[] = {
        { "a face past the last vertex", with([](PackedMesh& m) { m.faces[0][2] = uint16_t(m.vertices.size()); }) },
        { "an extent that is not its level's", with([](PackedMesh& m) { m.level = 4; }) },
        { "a mesh without vertices", with([](PackedMesh& m) { m.vertices.clear(), m.faces.clear(); }) },
        { "more faces than a mesh may have", with([](PackedMesh& m) {
             // The added faces repeat one valid triangle, so the count is the only thing wrong.
             m.faces.resize(size_t(mwTerrainMesh::kMaxFaces) + 1, { 0, 1, 2 });
         }) },
        { "a non-finite origin", with([](PackedMesh& m) { m.originX = NAN; }) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(writeTerrainPacket(c.slots)) << c.name;
}

// Makes an element whose points differ from one another in x and z, so a point that is lost,
// doubled or out of order shows in a comparison.
DrawableElement element(std::string name, size_t points)
{
    DrawableElement e;
    e.name = std::move(name);
    e.textureId = 17;
    // The two bytes differ, so a swapped byte order would not go unnoticed.
    e.style = 0x0102;
    for (size_t i = 0; i < points; ++i)
        e.points.push_back({ -0.5 + 1e-3 * double(i), 0.25, 1e-6 * double(i) });
    return e;
}

TEST(GlobePackRoundTrip, DrawablesPacketsParseBackToWhatWasPacked)
{
    DrawableElement site = element("Bogot\xC3\xA1", 1);
    site.link = "http://example.org/";
    site.address = "Plaza";
    site.phone = "+57 1";
    // A site with a name and nothing else. Packed after a full one, it shows that unset texts stay
    // unset and do not take over those of its neighbour.
    DrawableElement bare = element("Z\xC3\xBCrich", 1);
    DrawableElement landmark = element("peak", 2);
    landmark.textureId = 0; // a landmark record has no texture id
    landmark.icon = "icon";
    landmark.text = "\xE2\x82\xAC 8848";
    // The largest 32-bit value, which a narrower or signed field would not bring back.
    landmark.value = 0xFFFFFFFF;
    // Contains zero bytes on purpose: the length has to be stored, as a terminator would cut the
    // data at its first byte.
    landmark.data = { 0, 1, 2, 0, 255 };
    // The plain street type holds one byte per character, so E9 alone is valid there, while the
    // other needs UTF-8. The split literal is deliberate: written in one piece, the hex escape 9F
    // would also take in the letter e. In the last case the records are 64 and 40 bytes instead of
    // the usual 20 and 36.
    const struct {
        const char* name;
        std::vector<DrawableGroup> groups;
    } cases[] = {
        { "one polyline", { { kDrawablePolyLines, 20, { element("", 2) } } } },
        { "every type",
            { { kDrawableStreets, 20, { element("Rue \xE9t\xE9", 3), element("x", 2) } },
                { kDrawableStreetsUtf8, 20,
                    { element("Stra\xC3\x9F"
                              "e",
                        2) } },
                { kDrawablePolyLines, 20, { element("coast", 4000) } },
                { kDrawableAreas, 20, { element("island", 4) } }, { kDrawableSites, 32, { site } },
                { kDrawableSitesUtf8, 32, { site, bare } }, { kDrawableLandmarks, 36, { landmark } } } },
        { "records longer than the readers know",
            { { kDrawableAreas, 64, { element("a", 3), element("b", 3) } },
                { kDrawableLandmarks, 40, { landmark } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Bytes> raw = writeDrawablesPacket(c.groups);
        ASSERT_TRUE(raw);
        const auto back = readDrawablesPacket(raw->data(), raw->size());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.groups);
        // The records, as the readers step through them, stay inside the packet.
        FlatPacket packet;
        // open() returns 0 when it accepts the packet.
        ASSERT_EQ(packet.open(raw->data(), raw->size()), 0);
        EXPECT_EQ(packet.kind(), 4u);
        // A group becomes one record of the outer packet, however many elements it holds.
        EXPECT_EQ(packet.recordCount(), c.groups.size());
    }
}

// The packer's drawables packets, wrapped as it writes them, become the
// program's map elements: one element per packed one, of the right class,
// with its name and its distinct points, in packet order.
TEST(GlobePackRoundTrip, DrawablesPacketsBecomeTheProgramsMapElements)
{
    DrawableElement site = element("Bogot\xC3\xA1", 1);
    site.address = "Plaza";
    site.phone = "+57 1";
    DrawableElement landmark = element("peak", 2);
    landmark.textureId = 0;
    landmark.icon = "icon";
    landmark.text = "8848";
    const std::vector<DrawableGroup> groups {
        { kDrawableStreets, 20, { element("Rue \xE9t\xE9", 3) } },
        { kDrawableStreetsUtf8, 20,
            { element("Stra\xC3\x9F"
                      "e",
                2) } },
        { kDrawablePolyLines, 20, { element("coast", 300) } },
        { kDrawableAreas, 20, { element("island", 4) } },
        { kDrawableSitesUtf8, 32, { site } },
        { kDrawableLandmarks, 36, { landmark } },
    };
    // Both street types end up as mwStreet and both encodings as UTF-16: the single byte E9 and
    // the pair C3 9F each become one character.
    const struct {
        uint32_t typeCode;
        std::u16string name;
        uint16_t points;
    } expected[] = {
        { mwStreet::kTypeCode, u"Rue \u00E9t\u00E9", 3 },
        { mwStreet::kTypeCode, u"Stra\u00DFe", 2 },
        { mwPolyLine::kTypeCode, u"coast", 300 },
        { mwArea::kTypeCode, u"island", 4 },
        { mwSite::kTypeCode, u"Bogot\u00E1", 1 },
        { mwLandmark::kTypeCode, u"peak", 2 },
    };
    const std::optional<Bytes> raw = writeDrawablesPacket(groups);
    ASSERT_TRUE(raw);
    // The program's reader takes the wrapped form and inflates it, so the flat bytes are not
    // passed on directly.
    const std::optional<Bytes> wrapped = wrapPacket(*raw);
    ASSERT_TRUE(wrapped);
    const uint8_t digits[] = { 0, 1, 2 };
    const CacheNodeId id = makeCacheNodeId(3, 1, 3, 3, digits, 12);
    DrawableList* list
        = createDrawablesReferent(id, wrapped->data(), wrapped->size(), nullptr, nullptr, DrawablesDecodeSettings {});
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, std::size(expected));
    // From here on this name hides the element() helper, which can no longer be called in this
    // test.
    const mwDrawable* element = list->head;
    for (const auto& want : expected) {
        ASSERT_NE(element, nullptr);
        // The name is cut down to one byte per character just for the failure message. The
        // comparison on the next line uses the full UTF-16 text.
        EXPECT_EQ(element->getTypeCode(), want.typeCode) << std::string(want.name.begin(), want.name.end());
        EXPECT_EQ(element->name, want.name);
        EXPECT_EQ(element->numPt, want.points);
        element = element->nextElement;
    }
    // The list has to end right here; the count alone would not show a last link left dangling.
    EXPECT_EQ(element, nullptr);
    destroyDrawablesReferent(list);
}

TEST(GlobePackRoundTrip, DrawablesWriterRefusesWhatTheReadersWouldNot)
{
    // Record size 0 is not itself the fault, since the corruption test below packs valid groups
    // with it. The zero-byte name is built with an explicit length, or it would stop after its
    // first letter. In the last case 6 * 1000 points of three doubles take 144,000 bytes, over the
    // 131,072 a packet may inflate to.
    const struct {
        const char* name;
        std::vector<DrawableGroup> groups;
    } cases[] = {
        { "no group", {} },
        { "an empty group", { { kDrawableAreas, 0, {} } } },
        { "an unknown type", { { 4, 20, { element("a", 2) } } } },
        { "records shorter than the type's", { { kDrawableSites, 20, { element("a", 1) } } } },
        { "a zero byte in a name", { { kDrawablePolyLines, 0, { element(std::string("a\0b", 3), 2) } } } },
        { "a four-byte character in a UTF-8 name", { { kDrawableSitesUtf8, 0, { element("\xF0\x9F\x8C\x8D", 1) } } } },
        { "broken UTF-8", { { kDrawableLandmarks, 0, { element("\xC3", 1) } } } },
        { "more points than a count holds", { { kDrawablePolyLines, 0, { element("a", 65536) } } } },
        { "more than a packet inflates to", { { kDrawablePolyLines, 0, std::vector(6, element("a", 1000)) } } },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(writeDrawablesPacket(c.groups)) << c.name;
}

TEST(GlobePackRoundTrip, DatabaseRootsDecodeWithTheirKeyAndBody)
{
    // The limit on inflated size concerns wrapped bodies alone: 100,000 bytes fit when wrapped,
    // and 0x30000 = 196,608 bytes, well past the limit, are still accepted when stored plain. The
    // versions include 255 and 0xFFFF, the largest their types hold.
    const struct {
        const char* name;
        uint8_t quadtreeVersion;
        uint16_t databaseVersion;
        std::string body;
        bool wrap;
    } cases[] = {
        { "wrapped body", 1, 1, "[export] { [style] { } }", true },
        { "plain body", 1, 0xFFFF, "[export] { }", false },
        { "no body", 255, 0x1234, "", true },
        { "a large wrapped body", 1, 2, std::string(100000, 'q'), true },
        { "a body longer than a packet inflates to, plain", 1, 2, std::string(0x30000, 'p'), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackedDatabaseRoot packed;
        packed.quadtreeVersion = c.quadtreeVersion;
        packed.databaseVersion = c.databaseVersion;
        // Seeded with the database version. Where versions differ between cases, so do the keys,
        // and a key left from an earlier case would be noticed.
        packed.key = makeScrambleKey(c.databaseVersion);
        packed.body = c.body;
        packed.wrapBody = c.wrap;
        const std::optional<Bytes> packet = writeDatabaseRoot(packed);
        ASSERT_TRUE(packet);
        DatabaseRoot root;
        ASSERT_EQ(decodeDatabaseRoot(packet->data(), packet->size(), root), kStatusSuccess);
        EXPECT_EQ(root.quadtreeVersion(), c.quadtreeVersion);
        EXPECT_EQ(root.databaseVersion(), c.databaseVersion);
        EXPECT_TRUE(std::equal(root.key.begin(), root.key.end(), packed.key.begin(), packed.key.end()));
        EXPECT_EQ(root.body, c.body);
    }
    // One object goes through three refusals. Each step first repairs the fault of the one before,
    // so that a single thing is wrong at a time; keep that order when adding a step.
    PackedDatabaseRoot refused;
    refused.key = makeScrambleKey(1);
    refused.body = std::string("a\0b", 3);
    EXPECT_FALSE(writeDatabaseRoot(refused)) << "a zero byte would cut a plain body";
    refused.body = "a";
    refused.key.pop_back();
    EXPECT_FALSE(writeDatabaseRoot(refused)) << "a short key";
    refused.key = makeScrambleKey(1);
    // One byte more than 128 KiB, which is 0x20000 or 131,072 bytes.
    refused.body = std::string(0x20001, 'w');
    EXPECT_FALSE(writeDatabaseRoot(refused)) << "a wrapped body past 128 KiB";
}

// The other tests descramble with a key passed to the call; this one goes through the key the
// program keeps between calls.
TEST(GlobePackRoundTrip, ScramblingIsUndoneByTheProgramsDescrambling)
{
    const Bytes key = makeScrambleKey(3);
    // Covers no data at all, lengths below 8, and lengths such as 13 and 3001 that leave a
    // remainder when divided by 8.
    for (size_t length : { size_t(0), size_t(1), size_t(5), size_t(8), size_t(13), size_t(1016), size_t(3001) }) {
        Bytes data(length);
        for (size_t i = 0; i < length; ++i)
            data[i] = uint8_t(i * 7 + 1);
        Bytes scrambled = data;
        scramble(scrambled, key);
        // Shorter data is not required to change, just to come back intact.
        if (length >= 8) {
            EXPECT_NE(scrambled, data) << length;
        }
        ASSERT_TRUE(setDescrambleKey(key.data(), key.size()));
        descrambleNodeData(scrambled.data(), scrambled.size(), 7);
        // The key outlasts the call that set it, so it is cleared before the check and does not
        // leak into the next length or another test.
        clearDescrambleKey();
        EXPECT_EQ(scrambled, data) << length;
    }
    // Different seeds must give different keys, otherwise the seed would have no effect.
    EXPECT_NE(makeScrambleKey(1), makeScrambleKey(2));
    EXPECT_EQ(makeScrambleKey(1), makeScrambleKey(1)) << "a seed makes the same folder again";
}

TEST(GlobePackRoundTrip, WrappedPacketsInflateToTheirBytesUpToTheLimit)
{
    // Ends exactly at the limit, which still has to pass; the check after the loop takes one byte
    // more.
    for (size_t length : { size_t(1), size_t(4096), size_t(kMaxInflatedPacketBytes) }) {
        Bytes data(length);
        for (size_t i = 0; i < length; ++i)
            data[i] = uint8_t((i * i) >> 3);
        const std::optional<Bytes> wrapped = wrapPacket(data);
        ASSERT_TRUE(wrapped) << length;
        EXPECT_EQ(unwrapped(*wrapped), data) << length;
    }
    // These are equal bytes that would compress to very little, so the refusal has to go by the
    // size before wrapping and not by the size of the result.
    EXPECT_FALSE(wrapPacket(Bytes(kMaxInflatedPacketBytes + 1))) << "the readers refuse 0x20001 bytes";
}

// Encodes a picture whose red tells north from south and whose green is the column number, so the
// decoded buffer shows where a pixel ended up.
TEST(GlobePackRoundTrip, ImageryTilesDecodeAsTheProgramReadsThem)
{
    RgbImage tile(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = tile.at(x, y);
            p[0] = uint8_t(y < 128 ? 200 : 30); // north half light: it must land at the top after the flip
            // Green equals x, which lets a single sample tell its own column.
            p[1] = uint8_t(x);
            p[2] = 90;
        }
    }
    const Bytes jpeg = encodeJpeg(tile, 90);
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    ASSERT_EQ(
        decodeJpegImage(jpeg.data(), jpeg.size(), nullptr, &pixels, &width, &height, 1, true, false), kStatusSuccess);
    // 256 pixels and one of border on either side.
    EXPECT_EQ(width, 258);
    EXPECT_EQ(height, 258);
    // Flipped: the buffer's first rows are the picture's last (southern) rows.
    const auto at = [&](int x, int y) { return pixels + (size_t(y) * 258 + size_t(x)) * 3; };
    // Counting the border, buffer row 10 is picture row 246, in the dark southern half, and row
    // 250 is picture row 6, in the light one. The tolerance of 6 allows for JPEG loss.
    EXPECT_NEAR(at(10, 10)[0], 30, 6);
    EXPECT_NEAR(at(10, 250)[0], 200, 6);
    // Column 201 of the buffer is column 200 of the picture because of the border pixel. The
    // picture is not mirrored sideways, or the value would be near 55.
    EXPECT_NEAR(at(201, 100)[1], 200, 6);
    releaseDecodedBuffer(pixels, nullptr);
}

// packet-dump parses whatever lies in a folder: every corruption of a byte of
// a packet is either refused or read within the packet (the sanitizers
// watch the reads).
TEST(GlobePackRoundTrip, ParseBacksStayInsideCorruptedPackets)
{
    DrawableElement landmark = element("peak", 2);
    landmark.icon = "i";
    landmark.data = { 1, 2, 3 };
    const Bytes drawables = *writeDrawablesPacket({ { kDrawableSitesUtf8, 0, { element("Caf\xC3\xA9", 1) } },
        { kDrawableLandmarks, 0, { landmark } }, { kDrawableAreas, 24, { element("", 3) } } });
    // A small tree with each kind of content: a parent with imagery and two layers, one child with
    // terrain and one that continues in another packet.
    const Bytes quadtree = *writeQuadTreePacket({ node(0x40 | 0x03, { { 1, 1 }, { 5, 1 } }), node(0x80), node(0x10) });
    TerrainSlots slots;
    slots[2] = flatGrid(0, 0, 3, 2, 1e-5f);
    // One mesh sits among the first four slots and one among the later sixteen, so both sizes of
    // mesh are in the bytes being corrupted.
    slots[17] = flatGrid(0.25, 0, 4, 1, 0.f);
    const Bytes terrain = *writeTerrainPacket(slots);
    const struct {
        const char* name;
        // A reference, not a copy: the packets above have to outlive this table.
        const Bytes& packet;
        bool (*parse)(const Bytes&);
    } cases[] = {
        { "drawables", drawables, [](const Bytes& b) { return readDrawablesPacket(b.data(), b.size()).has_value(); } },
        { "quadtree", quadtree, [](const Bytes& b) { return readQuadTreePacket(b.data(), b.size()).has_value(); } },
        { "terrain", terrain, [](const Bytes& b) { return readTerrainPacket(b.data(), b.size()).has_value(); } },
    };
    for (const auto& c : cases) {
        // The intact packet must parse first. If it were refused, the corrupted copies could be
        // turned away at the same early point and the rest would test nothing.
        ASSERT_TRUE(c.parse(c.packet)) << c.name;
        for (size_t at = 0; at < c.packet.size(); ++at) {
            // Tries the two extremes, a small change and a large one. A byte of 0x10 becomes 0x00,
            // 0xFF, 0x11 and 0x90, which turns counts and offsets into zero, huge, just too large
            // and far away.
            for (uint8_t value :
                { uint8_t(0), uint8_t(0xFF), uint8_t(c.packet[at] + 1), uint8_t(c.packet[at] ^ 0x80) }) {
                // Exactly sized copies, so a read past the end is a sanitizer report.
                Bytes corrupt = c.packet;
                corrupt[at] = value;
                // The result is ignored on purpose. A changed coordinate or letter still makes a
                // valid packet, so either answer is right as long as the reads stay inside.
                c.parse(corrupt);
            }
        }
        // Here the answer is fixed: a packet cut at whatever length, down to nothing, has lost
        // part of its contents and must be refused.
        for (size_t length = 0; length < c.packet.size(); ++length)
            EXPECT_FALSE(c.parse(Bytes(c.packet.begin(), c.packet.begin() + std::ptrdiff_t(length))))
                << c.name << " cut to " << length;
    }
}

// Checks the path digits as well as the letters. Level 2, column 2, row 1 has the column bits 1, 0
// and the row bits 0, 1. The pairs (1, 0) and (0, 1) are quadrants 1 and 3, and after the leading
// 0 of the root the name reads 013.
TEST(GlobePackNames, FileNamesAreTheFetchersRequests)
{
    const struct {
        CacheNodeId id;
        bool compressed;
        const char* name;
    } cases[] = {
        { tileNodeId(2, 1, 0, 0, 0), true, "q2-0" },
        { tileNodeId(2, 1, 2, 2, 1), true, "q2-013" },
        { tileNodeId(3, 3, 2, 2, 1, 12), true, "f1c-013-d.12.3" },
        { tileNodeId(7, 5, 2, 2, 1), false, "f1-013-t.5" },
        { tileNodeId(7, 5, 2, 2, 1), true, "f1c-013-t.5" },
        { tileNodeId(5, 7, 3, 1, 2), true, "f1-0031-i.7" },
        { tileNodeId(5, 1, 0, 0, 0), true, "f1-0-i.1" },
    };
    for (const auto& c : cases) {
        // The flag turns f1 into f1c for terrain and drawables. Imagery keeps f1 with the flag
        // set, and quadtree packets have their own q2 form.
        EXPECT_EQ(packetFileName(c.id, c.compressed), c.name);
        int level = 0;
        uint32_t column = 0, row = 0;
        tileOfId(c.id, level, column, row);
        // Takes the id apart into level, column and row and builds it again, so the two
        // conversions must be exact inverses, at level 0 too.
        EXPECT_EQ(tileNodeId(c.id.type(), c.id.dataVersion(), level, column, row, c.id.channel()), c.id) << c.name;
    }
    packetFileName(tileNodeId(2, 1, 0, 0, 0), true); // leave the program's default in force
    EXPECT_EQ(databaseRootFileName(4), "dbRoot.v4");
    EXPECT_EQ(packetFileName(CacheNodeId { { 0x01090000, 0, 0, 0 } }), "") << "an unregistered type has no name";
}

} // namespace
