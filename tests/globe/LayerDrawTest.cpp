// The layer draw of a tree's visible tiles (two passes split by channel
// level tables, fades, re-seating on changed terrain), the element draw of
// the local trees, element placement, the pick and the terrain-changed test.
#include "SyntheticGlobe.h"
#include "common/base/GlobeMath.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/LabelManager.h"
#include "common/registry/Value.h"
#include "globe/ChannelLodTable.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"
#include "globe/QuadTreeNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace globetest;

constexpr double kX = 0.3, kY = 0.1; // the point the chains run to

// Digits from the root square -1..1 down: 0 lower left, 1 lower right, 2 upper right, 3 upper
// left. A point on a centre line goes right or up, because the comparison is >=. For (0.3, 0.1)
// the path starts 2, 0, 1, 0.
Path pathTo(double x, double y, int depth)
{
    Path path;
    double x0 = -1, y0 = -1, x1 = 1, y1 = 1;
    for (int d = 0; d < depth; ++d) {
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        const bool right = x >= cx, up = y >= cy;
        path.push_back(static_cast<uint8_t>(up ? (right ? 2 : 3) : (right ? 1 : 0)));
        (right ? x0 : x1) = cx;
        (up ? y0 : y1) = cy;
    }
    return path;
}

std::vector<mwDrawable*> gRecordedHits;

// Sets up the layer definitions first, then the ChannelLodTable made from them, and publishes that
// table through globeServices() for the draw. A test that adds a layer or changes a weight
// afterwards has to update or rebuild the table before it draws.
class LayerDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        addLayer(u"borders", 1.0f, 1, u"");
        addLayer(u"roads", 1.0f, 2, u"roads");
        addLayer(u"places", 0.8f, 4, u"");
        world.at(u"export.legend.roads")->setFloat(0.5f);
        addLevels(1, 9.5f);
        channels = std::make_unique<ChannelLodTable>(world.arena->root);
        channels->update(false);
        globeServices().channels = channels.get();
        globeServices().labels = &labels;
        DrawableServices services;
        services.recordHit
            = [](PointerTracker*, mwDrawable* drawable, const Vec3d&) { gRecordedHits.push_back(drawable); };
        setDrawableServices(services);
        gRecordedHits.clear();
    }
    void TearDown() override
    {
        // These services are global and point into the fixture, which is destroyed after this, so
        // they must not stay set. streamedTree is not reset here: a test that sets it has to clear
        // it itself.
        setDrawableServices(DrawableServices {});
        globeServices().channels = nullptr;
        globeServices().labels = nullptr;
    }

    void addLayer(const char16_t* name, float weight, int channel, const char16_t* legend)
    {
        mwValue* def = mwValue::create(gStructType, name, world.at(u"export.layers"), nullptr);
        mwValue::create(gStringType, u"title", def, nullptr)->setString(name);
        mwValue::create(gFloatType, u"weight", def, nullptr)->setFloat(weight);
        mwValue::create(gIntType, u"channel", def, nullptr)->setInt(channel);
        mwValue::create(gStringType, u"icon", def, nullptr)->setString(u"x");
        mwValue::create(gStringType, u"legend", def, nullptr)->setString(legend);
    }
    // Level i of the channel's table is value (entry 23: last).
    void addLevels(int channel, float value, float last = 9.5f)
    {
        mwType* type = findType(u"<mwChannelLOD>");
        if (type == nullptr)
            type = makeTemplateType(u"<mwChannelLOD>", nullptr);
        mwValue* record = mwValue::create(type, u"lod", world.at(u"export.channelLODs"), nullptr);
        mwValue::create(gIntType, u"channelIndex", record, nullptr)->setInt(channel);
        // Entry 23 takes last, not value, so a call that passes another value alone leaves 9.5
        // there. The key is ASCII, which lets it be widened to UTF-16 char by char.
        for (int i = 0; i < 24; ++i) {
            const std::string key = "level" + std::to_string(i);
            const std::u16string wide(key.begin(), key.end());
            mwValue::create(gFloatType, wide.c_str(), record, nullptr)->setFloat(i == 23 ? last : value);
        }
    }

    // A chain of in-memory nodes to (kX, kY), stamped for this frame and
    // descending along the chain, with layers of the given channels at the
    // given depths.
    std::vector<QuadTreeNode*> chain(mwQuadTree& tree, int depth, const std::map<int, std::vector<uint16_t>>& layers)
    {
        const Path path = pathTo(kX, kY, depth);
        std::vector<QuadTreeNode*> nodes { tree.getRoot() };
        for (uint8_t digit : path) {
            QuadTreeNode* child = newLocalNode();
            setChild(nodes.back(), digit, child);
            nodes.push_back(child);
        }
        // Depth d is the index into nodes, which holds depth + 1 entries. The current stamp and
        // the one child bit (digit 2 gives 1 << 2) lead a walk to the next node; the deepest node
        // has no bit and ends it. All nodes get the same wanted depth, 8.5 for a chain of 8.
        for (size_t d = 0; d < nodes.size(); ++d) {
            QuadTreeNode* node = nodes[d];
            node->frameStamp = globeFrame();
            node->wantedDepth = float(depth) + 0.5f;
            node->flags = d < path.size() ? 1u << path[d] : 0u;
            auto found = layers.find(int(d));
            if (found == layers.end())
                continue;
            Path tile(path.begin(), path.begin() + long(d));
            layerArrays.push_back(std::make_unique<CacheNode*[]>(found->second.size()));
            node->layerNodes = layerArrays.back().get();
            node->layerCount = uint32_t(found->second.size());
            for (size_t k = 0; k < found->second.size(); ++k)
                node->layerNodes[k] = world.cache->getNode(
                    makeCacheNodeId(3, 1, 1, uint32_t(tile.size()), tile.data(), found->second[k]));
        }
        return nodes;
    }

    // Both passes, loading the layers first.
    std::vector<DrawableEvent> drawPasses(mwQuadTree& tree, int flags)
    {
        // This draw is there for its requests, as the layers may not be loaded yet. serve()
        // answers them, the events so far are dropped, and the second draw with the same flags is
        // the one measured. Its other events, such as follow, stay in drawableEvents() but are
        // left out of the result.
        tree.draw(nullptr, 0, flags);
        world.fetcher->serve();
        drawableEvents().clear();
        tree.draw(nullptr, 0, flags);
        std::vector<DrawableEvent> draws;
        for (const DrawableEvent& e : drawableEvents())
            if (e.what == "draw")
                draws.push_back(e);
        return draws;
    }

    GlobeWorld world { GlobeShape {} };
    std::vector<std::unique_ptr<CacheNode*[]>> layerArrays; // outlive the trees
    std::unique_ptr<ChannelLodTable> channels;
    LabelManager labels;
};

std::string name(const Path& tile, int channel)
{
    return "layer " + pathText(tile) + " c" + std::to_string(channel);
}

TEST_F(LayerDrawTest, PassesSplitByLevelTables)
{
    LocalQuadTree tree;
    chain(tree, 8, { { 3, { 1, 2, 4 } }, { 7, { 1, 2, 4 } } });
    const Path path = pathTo(kX, kY, 8);
    const Path depth3(path.begin(), path.begin() + 3), depth7(path.begin(), path.begin() + 7);
    struct Case {
        int flags;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // With tables: only channel 1; at depth 7 its level (ceil 9.5 = 10) is not below E = 8.5.
        { 2, { name(depth7, 1), name(depth3, 1) } },
        // Without tables: channels 2 and 4, children first.
        { 0, { name(depth7, 2), name(depth7, 4), name(depth3, 2), name(depth3, 4) } },
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const DrawableEvent& e : drawPasses(tree, c.flags))
            names.push_back(e.name);
        EXPECT_EQ(names, c.names) << "flags " << c.flags;
    }
    // The labels drawn last are anchored at the lower-left corner of their tile.
    double box[4] = { -1, -1, 1, 1 };
    // Both cases end on the depth 3 tile, so its box is rebuilt from the first three digits.
    // Following 2, 0, 1 from the root gives x 0.25..0.5 and y 0..0.25, and the expected anchor is
    // the point (0.25, 0) turned to Cartesian.
    for (size_t d = 0; d < 3; ++d) {
        double child[4];
        childBox(path[d], box[0], box[1], box[2], box[3], child);
        std::copy(child, child + 4, box);
    }
    Vec3d corner { box[0], box[1], 0 };
    geoToCartesian(corner);
    EXPECT_DOUBLE_EQ(labels.positionX, corner.x);
    EXPECT_DOUBLE_EQ(labels.positionY, corner.y);
    EXPECT_DOUBLE_EQ(labels.positionZ, corner.z);
}

TEST_F(LayerDrawTest, FadesOfTheTwoPasses)
{
    struct Case {
        const char* what;
        int depth; // of the layer tile
        float wanted; // its wanted depth (vectors.additionalLevels 0)
        int flags;
        int channel;
        bool drawn;
        float fade;
        int detail;
    };
    // P is the wanted depth minus the tile's depth, and a table level is rounded up before use. At
    // depth 8 wanted to 9.75, P is 1.75, so the fade is 10 - 9.75 = 0.25. Channel 3 has ceil(16.5)
    // = 17: at 16.25 the fade is 0.75 and detail is on, since 17 - 1 = 16 is below 16.25; at 15.5
    // it is not. The depth 8 row has 9 below 9.75 as well, yet expects no detail.
    const Case cases[] = {
        { "depth 3, no table: 1.1 limited to 1", 3, 3.2f, 0, 2, true, 1.0f, 0 },
        { "fade 0.0009 draws nothing", 7, 7.0009f, 0, 2, false, 0, 0 },
        { "fade 0.002", 7, 7.002f, 0, 4, true, 0.002f, 0 },
        { "table pass, P below 1", 7, 7.5f, 2, 1, true, 0.5f, 0 },
        { "table pass, P above 1: level minus E", 8, 9.75f, 2, 1, true, 0.25f, 0 },
        { "table pass, the level below E hides the layer", 9, 10.75f, 2, 1, false, 0, 0 },
        { "table pass from depth 15: detail", 15, 16.25f, 2, 3, true, 0.75f, 1 },
        { "table pass from depth 15: no detail yet", 15, 15.5f, 2, 3, true, 0.5f, 0 },
    };
    addLayer(u"detailed", 1.0f, 3, u"");
    addLevels(3, 16.5f, 16.5f);
    // Assigning frees the table made in SetUp while globeServices() still points to it, so the new
    // pointer has to be published before the next draw.
    channels = std::make_unique<ChannelLodTable>(world.arena->root);
    channels->update(false);
    globeServices().channels = channels.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalQuadTree tree;
        // The chain goes one deeper than the layer tile, so that tile still has a child to descend
        // to. The next line changes the wanted depth of the layer tile alone; the other nodes keep
        // depth + 1.5.
        std::vector<QuadTreeNode*> nodes = chain(tree, c.depth + 1, { { c.depth, { uint16_t(c.channel) } } });
        nodes[size_t(c.depth)]->wantedDepth = c.wanted;
        const std::vector<DrawableEvent> draws = drawPasses(tree, c.flags);
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_NEAR(draws[0].fade, c.fade, 1e-5);
            EXPECT_EQ(draws[0].detail, c.detail);
        }
    }
}

TEST_F(LayerDrawTest, DepthsPastTheLevelTableUseItsLastEntry)
{
    // Channel 3 has a table whose last entry is far above every depth, the
    // rest 0: the detail flag shows which entry depth 26 read.
    addLayer(u"detailed", 1.0f, 3, u"");
    addLevels(3, 0.0f, 1000.0f);
    channels = std::make_unique<ChannelLodTable>(world.arena->root);
    channels->update(false);
    globeServices().channels = channels.get();
    LocalQuadTree tree;
    std::vector<QuadTreeNode*> nodes = chain(tree, 27, { { 26, { 3 } } });
    // Wanted 28 at depth 26 makes P = 2, above 1, so the fade comes from the table. Had depth 26
    // read one of the zero entries, level 0 would lie below 28 and hide the layer.
    nodes[26]->wantedDepth = 28.0f;
    const std::vector<DrawableEvent> draws = drawPasses(tree, 2);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].fade, 1.0f); // ceil(1000) - 28, limited to 1
    EXPECT_EQ(draws[0].detail, 0); // 999 is not below 28
}

TEST_F(LayerDrawTest, WeightZeroIsNeitherDrawnNorPicked)
{
    // The roads layer names this legend value, so 0 hides it although its own weight is still 1.
    // The table takes the change in through update().
    world.at(u"export.legend.roads")->setFloat(0.0f);
    channels->update(false);
    LocalQuadTree tree;
    chain(tree, 6, { { 2, { 2, 4 } }, { 5, { 2, 4 } } });
    const std::vector<DrawableEvent> draws = drawPasses(tree, 0);
    for (const DrawableEvent& e : draws)
        EXPECT_EQ(e.name.find(" c2"), std::string::npos) << e.name;
    EXPECT_EQ(draws.size(), 2u);

    drawableEvents().clear();
    PickRequest request;
    request.x = kX, request.y = kY;
    request.tracker = reinterpret_cast<PointerTracker*>(0x10);
    // The pick works on the layers that drawPasses has loaded. It asks the two channel 4 layers
    // but records one hit, the drawable it returns.
    mwDrawable* hit = tree.pickScreen(request);
    ASSERT_NE(hit, nullptr);
    for (const DrawableEvent& e : drawableEvents())
        EXPECT_EQ(e.name.find(" c2"), std::string::npos) << e.name;
    EXPECT_EQ(drawableEvents().size(), 2u);
    EXPECT_EQ(gRecordedHits, std::vector<mwDrawable*> { hit });
}

TEST_F(LayerDrawTest, NearestPickAlongThePath)
{
    LocalQuadTree tree;
    std::vector<QuadTreeNode*> nodes = chain(tree, 6, {});
    // The second argument is the distance a pick reports, with -1 for a miss. The farther drawable
    // hangs nearer the root, so a pick that stopped at its first hit on the way down would return
    // far.
    RecordingDrawable* far = new RecordingDrawable("far", 9.0);
    RecordingDrawable* nearest = new RecordingDrawable("nearest", 2.0);
    RecordingDrawable* missed = new RecordingDrawable("missed", -1);
    RecordingDrawable* offPath = new RecordingDrawable("offPath", 0.5);
    appendElement(nodes[1], far);
    appendElement(nodes[4], nearest);
    appendElement(nodes[4], missed);
    // A sibling of the path: not asked.
    QuadTreeNode* sibling = newLocalNode();
    // The sibling is stamped like the path and its drawable is the closest at 0.5, so what keeps
    // it out is that the point lies in another quadrant: the path takes child 1 here, the sibling
    // is child 2.
    sibling->frameStamp = globeFrame();
    setChild(nodes[2], (pathTo(kX, kY, 3)[2] + 1) % 4, sibling);
    appendElement(sibling, offPath);
    PickRequest request;
    request.x = kX, request.y = kY;
    request.tracker = reinterpret_cast<PointerTracker*>(0x10);
    EXPECT_EQ(tree.pickScreen(request), nearest);
    EXPECT_EQ(gRecordedHits, std::vector<mwDrawable*> { nearest });
    // The ray pick walks the same path and calls pick on each.
    drawableEvents().clear();
    tree.rayPick(request);
    std::vector<std::string> picked;
    for (const DrawableEvent& e : drawableEvents())
        picked.push_back(e.what + " " + e.name);
    EXPECT_EQ(picked, (std::vector<std::string> { "pick far", "pick nearest", "pick missed" }));
    // Stale stamps (two frames old) end the walk.
    world.nextFrame();
    world.nextFrame();
    gRecordedHits.clear();
    EXPECT_EQ(tree.pickScreen(request), nullptr);
}

TEST_F(LayerDrawTest, UnstampedTilesDrawNothingBelowThem)
{
    LocalQuadTree tree;
    std::vector<QuadTreeNode*> nodes = chain(tree, 6, { { 2, { 2 } }, { 5, { 2 } } });
    // The node at depth 5 still has a current stamp; it is cut off because the walk stops at its
    // parent. For the draw, one frame old is already too old, which leaves the layer at depth 2.
    nodes[4]->frameStamp = globeFrame() - 1;
    const std::vector<DrawableEvent> draws = drawPasses(tree, 0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].name, name(Path(pathTo(kX, kY, 2)), 2));
}

TEST_F(LayerDrawTest, ChangedTerrainReseatsAndIsReportedOncePerCell)
{
    LocalQuadTree tree;
    std::vector<QuadTreeNode*> nodes = chain(tree, 7, { { 2, { 2 } }, { 4, { 2 } }, { 6, { 2 } } });
    // Cleared again at the end, because the tree is local to this test and the global pointer
    // would outlive it. An ASSERT in between would return early and skip that, so the checks here
    // are EXPECTs.
    globeServices().streamedTree = &tree;
    drawPasses(tree, 0); // loads and seats everything
    // Clears what the first draw may have raised, so that the reports below come from the mesh
    // change alone. The child bits share this word and have to stay, or the walk would end at the
    // root.
    for (QuadTreeNode* node : nodes)
        node->flags &= ~kTerrainChanged;

    nodes[4]->flags |= kMeshSetChanged; // the tessellation drew other meshes here
    drawableEvents().clear();
    tree.draw(nullptr, 0, 0);
    // A name without a follow event reads as 0 from the map, so the -1 checks below also fail when
    // a layer was not seated again at all.
    std::map<std::string, int> seatedFrom;
    for (const DrawableEvent& e : drawableEvents())
        if (e.what == "follow")
            seatedFrom[e.name] = e.onTerrain;
    const Path path = pathTo(kX, kY, 7);
    EXPECT_EQ(seatedFrom[name(Path(path.begin(), path.begin() + 6), 2)], -1); // a visited descendant
    EXPECT_EQ(seatedFrom[name(Path(path.begin(), path.begin() + 4), 2)], -1); // the tile itself
    EXPECT_EQ(seatedFrom[name(Path(path.begin(), path.begin() + 2), 2)], -1); // ancestors hear of it too
    EXPECT_EQ(nodes[4]->flags & kMeshSetChanged, 0u);
    // Unchanged, the next draw leaves every seat.
    drawableEvents().clear();
    tree.draw(nullptr, 0, 0);
    for (const DrawableEvent& e : drawableEvents()) {
        if (e.what == "follow") {
            EXPECT_EQ(e.onTerrain, 1) << e.name;
        }
    }

    struct Case {
        int depth;
        bool keep;
    };
    // A call reports the change at its depth and clears it unless keep is set: with keep the three
    // answers run true, true, false, without it true, false, false. The rows use different depths,
    // so none consumes another's flag. Depths 0, 3 and 7 carry no layer of their own, yet the
    // change at depth 4 is reported there too.
    const Case cases[] = { { 0, false }, { 3, true }, { 4, false }, { 7, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const double x = kX, y = kY;
        EXPECT_TRUE(tree.testTerrainChanged(x, y, c.depth, c.keep));
        EXPECT_EQ(tree.testTerrainChanged(x, y, c.depth, false), c.keep);
        EXPECT_FALSE(tree.testTerrainChanged(x, y, c.depth, false));
    }
    // A point on a centre line (several quadrants) or off the chain: false.
    EXPECT_FALSE(tree.testTerrainChanged(-0.7, -0.3, 3, true));
    globeServices().streamedTree = nullptr;
}

TEST_F(LayerDrawTest, InsertAndRemoveElements)
{
    LocalQuadTree tree;
    QuadTreeNode* root = tree.getRoot();
    auto boundsAt = [](double x, double y) {
        BoxQuery box;
        box.set(x - 0.001, y - 0.001, 0, x + 0.001, y + 0.001, 0);
        return box;
    };
    struct Case {
        const char* what;
        double x, y;
        float target;
        int expectedDepth;
    };
    // The descent stops at the target, or at a tile whose centre line passes through the element's
    // place: y = 0 halts at the root, y = 0.5 in the tile 0..1. The size of the box does not stop
    // it: 0.002 wide, it still passes depth 20, where tiles are about 1.9e-6 across.
    const Case cases[] = {
        { "down to the target", kX, kY, 6.0f, 6 },
        { "on the horizontal centre line of the root", 0.3, 0.0, 6.0f, 0 },
        { "on the centre line of a depth-1 tile", 0.3, 0.5, 6.0f, 1 },
        { "no deeper than 32", 0.123456789, 0.0123456789, 100.0f, -1 },
    };
    std::vector<RecordingDrawable*> placed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* element = new RecordingDrawable(c.what);
        ASSERT_TRUE(insertDrawable(root, element, boundsAt(c.x, c.y), c.target, 0.0f, -1, -1, 1, 1));
        placed.push_back(element);
        if (c.expectedDepth < 0) {
            // Tiles shorter than the 1e-9 band around their centre line keep what reaches them.
            EXPECT_GT(element->geometryIndex, 20);
            EXPECT_LE(element->geometryIndex, 32);
            continue;
        }
        EXPECT_EQ(element->geometryIndex, c.expectedDepth);
        // The element's tile: reached through its path, listed there.
        QuadTreeNode* node = root;
        for (uint8_t digit : pathTo(c.x, c.y, c.expectedDepth))
            node = getChild(node, digit);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->elementTail, element);
    }
    EXPECT_FALSE(insertDrawable(root, nullptr, boundsAt(kX, kY), 6.0f, 0.0f, -1, -1, 1, 1));

    // Three in one tile: removing the last fixes the tail, so a later append follows the first.
    auto* second = new RecordingDrawable("second");
    auto* third = new RecordingDrawable("third");
    insertDrawable(root, second, boundsAt(kX, kY), 6.0f, 0.0f, -1, -1, 1, 1);
    insertDrawable(root, third, boundsAt(kX, kY), 6.0f, 0.0f, -1, -1, 1, 1);
    // The list is now first, second, third. Removal gets the same box and target as the insertion,
    // since these lead to the tile in which the element is looked for. With third gone the tail is
    // second, and removing third again finds nothing.
    EXPECT_TRUE(removeDrawable(root, third, boundsAt(kX, kY), 6.0f, 0.0f, -1, -1, 1, 1));
    EXPECT_EQ(third->nextElement, nullptr);
    EXPECT_FALSE(removeDrawable(root, third, boundsAt(kX, kY), 6.0f, 0.0f, -1, -1, 1, 1));
    auto* fourth = new RecordingDrawable("fourth");
    insertDrawable(root, fourth, boundsAt(kX, kY), 6.0f, 0.0f, -1, -1, 1, 1);
    EXPECT_EQ(placed[0]->nextElement, second);
    EXPECT_EQ(second->nextElement, fourth);
    delete third;
    // Removing by a path that leaves the tree answers false.
    RecordingDrawable stranger("stranger");
    // (-0.8, -0.4) falls in the root's lower left quadrant, where this test has placed nothing, so
    // the path ends at the first step.
    EXPECT_FALSE(removeDrawable(root, &stranger, boundsAt(-0.8, -0.4), 6.0f, 0.0f, -1, -1, 1, 1));
}

TEST_F(LayerDrawTest, LocalTreeNodesAreDrawnOnceDespiteTheWrap)
{
    LocalQuadTree tree;
    QuadTreeNode* root = tree.getRoot();
    auto at = [](double x, double y) {
        BoxQuery box;
        box.set(x, y, 0, x, y, 0);
        return box;
    };
    // west and east lie 0.02 apart across the seam where 1 meets -1: -0.99 + 2 = 1.01. The third
    // element has y = 0, on the root's centre line, so it stays at the root.
    insertDrawable(root, new RecordingDrawable("west"), at(-0.99, 0.01), 4.0f, 0.0f, -1, -1, 1, 1);
    insertDrawable(root, new RecordingDrawable("east"), at(0.99, 0.01), 4.0f, 0.0f, -1, -1, 1, 1);
    insertDrawable(root, new RecordingDrawable("root"), at(0.5, 0.0), 4.0f, 0.0f, -1, -1, 1, 1);
    world.placeCamera(-0.99, 0.01, 0.01, 0.05); // the box passes -1
    world.at(u"view.focusLevel")->setFloat(4.0f);
    world.nextFrame();
    drawableEvents().clear();
    tree.drawElements(nullptr, false);
    std::map<std::string, int> draws;
    for (const DrawableEvent& e : drawableEvents())
        if (e.what == "draw")
            ++draws[e.name];
    // A count of 1 rules out both errors: an element that was not drawn reads as 0, one drawn by
    // both walks as 2.
    EXPECT_EQ(draws["west"], 1);
    EXPECT_EQ(draws["east"], 1) << "reached by the wrapped walk";
    EXPECT_EQ(draws["root"], 1) << "the root is on both walks";
    EXPECT_EQ(tree.elementDepthLimit, 6.0f);
}

} // namespace
