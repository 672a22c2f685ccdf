// The visibility and level-of-detail traversal: quadrant masks, desired
// depths, refinement, the longitude wrap, request priorities, synchronised
// mode and the depth limit.
#include "SyntheticGlobe.h"
#include "common/registry/Value.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"
#include "globe/QuadTreeNodes.h"
#include "globe/TerrainManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace globetest;

// The digits of the tiles containing (x, y), depth levels deep.
Path traversalPathTo(double x, double y, int depth)
{
    // Digits run counterclockwise from the lower left: 0 lower left, 1 lower right, 2 upper right,
    // 3 upper left. For (0.3, 0.1) the first centre is (0, 0), giving 2; the box shrinks to 0..1
    // and its centre (0.5, 0.5) gives 0; then (0.25, 0.25) gives 1 and (0.375, 0.125) gives 0.
    Path path;
    double x0 = -1, y0 = -1, x1 = 1, y1 = 1;
    for (int d = 0; d < depth; ++d) {
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        // A point on a centre line belongs to the right or upper tile, so y = 0.0 starts in the
        // upper half of the root.
        const bool right = x >= cx, up = y >= cy;
        path.push_back(static_cast<uint8_t>(up ? (right ? 2 : 3) : (right ? 1 : 0)));
        (right ? x0 : x1) = cx;
        (up ? y0 : y1) = cy;
    }
    return path;
}

// A chain of in-memory nodes along path below root; returns the nodes by depth.
std::vector<QuadTreeNode*> buildChain(QuadTreeNode* root, const Path& path)
{
    // The root sits at index 0, so an index into the result is a depth, and a path of n digits
    // yields n + 1 nodes.
    std::vector<QuadTreeNode*> nodes { root };
    for (uint8_t digit : path) {
        QuadTreeNode* child = newLocalNode();
        setChild(nodes.back(), digit, child);
        nodes.push_back(child);
    }
    return nodes;
}

TEST(QuadrantMaskTest, Table)
{
    struct Case {
        const char* what;
        double cx, cy, minX, minY, maxX, maxY;
        // Bit d stands for the quadrant with digit d, the same numbering as in traversalPathTo:
        // the right half is bits 1 and 2, which is 6, and the left half is bits 0 and 3, which is
        // 9.
        uint32_t mask;
    };
    // The two limits in y differ. A box reaching exactly 1e-9 above the centre gets no upper half,
    // while one reaching exactly 1e-9 below it still gets the lower half. A point box on the
    // centre line therefore meets neither condition and ends with mask 0.
    const Case cases[] = {
        { "box around the centre", 0, 0, -0.1, -0.1, 0.1, 0.1, 15 },
        { "right half only", 0, 0, 0.05, -0.1, 0.1, 0.1, 6 },
        { "left half only", 0, 0, -0.1, -0.1, -0.05, 0.1, 9 },
        { "upper right", 0, 0, 0.05, 0.05, 0.1, 0.1, 4 },
        { "lower left", 0, 0, -0.1, -0.1, -0.05, -0.05, 1 },
        { "box beside the tile on the right still takes the right half", 0, 0, 5, -0.1, 6, 0.1, 6 },
        { "centre exactly on max y - 1e-9: no upper half", 0, 0, -0.1, -0.1, 0.1, 1e-9, 3 },
        { "just above it: upper half", 0, 0, -0.1, -0.1, 0.1, 3e-9, 15 },
        { "centre on min y + 1e-9: lower half kept", 0, 0, -0.1, -1e-9, 0.1, 0.1, 15 },
        { "point box on the centre line: no quadrant", 0, 0, 0.1, 0, 0.1, 0, 0 },
        { "point box left of centre, on the line", 0, 0, -0.1, 0, -0.1, 0, 0 },
        { "point box upper left", 0, 0, -0.1, 0.2, -0.1, 0.2, 8 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(quadrantMask(c.cx, c.cy, c.minX, c.minY, c.maxX, c.maxY), c.mask) << c.what;
}

TEST(RequestPriorityTest, RuleAndClamp)
{
    struct Case {
        int8_t offset;
        int32_t scale;
        uint8_t level;
        int expected;
    };
    // The expected value is offset + scale x level, held within -128..127: 2 + 4 x 8 = 34, and 10
    // + 5 x 30 = 160 becomes 127. Level 250 read as a signed byte is -6, so -100 - 6 = -106.
    const Case cases[] = {
        { 0, 3, 0, 0 },
        { 0, 3, 4, 12 },
        { 2, 4, 8, 34 },
        { 10, 5, 30, 127 }, // clamped high
        { 0, 3, 200, -128 }, // the level byte is signed: -56 x 3, clamped low
        { -100, 1, 250, -106 },
        { 0, 128, 4, 127 }, // a scale above 127 is the top priority
        { 5, 127, 1, 127 },
    };
    for (const Case& c : cases) {
        CacheNode node;
        // The level is taken from the second word of the node's id, so nothing else in the node
        // has to be filled in.
        node.id.words[1] = c.level;
        EXPECT_EQ(requestPriority(PriorityRule { c.offset, c.scale }, &node), c.expected)
            << int(c.offset) << " " << c.scale << " " << int(c.level);
    }
}

class TraversalTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so settings changed through world do not
    // carry over to the next one.
    GlobeWorld world { GlobeShape {} };
};

TEST_F(TraversalTest, DesiredDepthFromTheNearestTilePoint)
{
    // Nodes above depth 5 have their wanted depth raised to at least 5, so the depth-5 tile is the
    // first one whose value shows the plain formula.
    struct Case {
        double altitude;
        int additionalLevels;
        float desired; // the wanted depth of the depth-5 tile, visited first in the frame
    };
    // The values follow 5 - log2(altitude) + additionalLevels. Altitude 0.25 gives 5 + 2 = 7, two
    // additional levels make it 9, and 1/1024 gives 5 + 10 = 15.
    const Case cases[] = {
        { 1.0, 0, 5.0f },
        { 0.5, 0, 6.0f },
        { 0.25, 0, 7.0f },
        { 0.25, 2, 9.0f },
        { 1.0 / 1024, 0, 15.0f },
    };
    const double x = 0.3, y = 0.1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude);
        LocalQuadTree tree;
        const std::vector<QuadTreeNode*> chain = buildChain(tree.getRoot(), traversalPathTo(x, y, 10));
        world.placeCamera(x, y, c.altitude, 1e-4);
        world.at(u"terrain.additionalLevels")->setInt(c.additionalLevels);
        // The camera and the settings are in place before the frame advances. The walk then stamps
        // the nodes it visits with the current frame number, which is how the checks tell a
        // visited node from an untouched one.
        world.nextFrame();
        tree.needsRedraw();
        EXPECT_NEAR(chain[5]->wantedDepth, c.desired, 1e-4);
        // Depth 5 goes on only when desired exceeds 5.
        EXPECT_EQ(chain[6]->frameStamp == globeFrame(), c.desired > 5.0f);
        // Depths 0-3 always refine with at least 5.
        for (int d = 0; d < 4; ++d) {
            EXPECT_GE(chain[d]->wantedDepth, 5.0f) << d;
            // The refined nibble has one bit per child digit. Each node of the chain has a single
            // child, so just that child's bit is expected: for digits 2, 0, 1, 0 the nibbles are
            // 4, 1, 2, 1.
            EXPECT_EQ(nibble(chain[d]->flags, kRefinedShift), 1u << traversalPathTo(x, y, 10)[d]) << d;
        }
    }
}

TEST_F(TraversalTest, ShallowDepthsRefineWhateverTheDistance)
{
    LocalQuadTree tree;
    const Path path = traversalPathTo(-0.4, 0.2, 8);
    const std::vector<QuadTreeNode*> chain = buildChain(tree.getRoot(), path);
    // 5 - log2(30) is about 0.09, far below every depth checked here, so refinement down to depth
    // 4 can come only from the fixed minimum.
    world.placeCamera(-0.4, 0.2, 30.0, 1e-4); // desired about 0
    world.nextFrame();
    tree.needsRedraw();
    // The wanted depth is exactly 5 here because the minimum replaces the much smaller computed
    // value.
    for (int d = 0; d < 5; ++d)
        EXPECT_EQ(chain[d]->wantedDepth, 5.0f) << d;
    for (int d = 0; d < 4; ++d)
        EXPECT_NE(nibble(chain[d]->flags, kRefinedShift), 0u) << d;
    EXPECT_EQ(chain[5]->frameStamp, globeFrame()); // visited, but not within the level of detail
    // The nibble records children that accepted their level of detail, not children that were
    // looked at: depth 5 was visited and turned down, so its parent keeps no bit for it.
    EXPECT_EQ(nibble(chain[4]->flags, kRefinedShift), 0u);
    EXPECT_NE(chain[6]->frameStamp, globeFrame());
}

TEST_F(TraversalTest, DeepNodesLookAtChildrenOnlyAboveTheirDepth)
{
    // With blendSubLevels 0, depth 12 descends when desired > 12.
    struct Case {
        double altitude;
        float blendSubLevels;
        bool depth12Refined;
    };
    // 2^-7 puts the desired depth at 5 + 7 = 12. One percent higher gives about 11.986 and one
    // percent lower about 12.014, so the cases straddle the strict comparison. In the last one
    // 11.986 + 0.5 exceeds 12.
    const Case cases[] = {
        { std::ldexp(1.0, -7) * 1.01, 0.0f, false }, // desired just below 12
        { std::ldexp(1.0, -7), 0.0f, false }, // exactly 12: returns 0
        { std::ldexp(1.0, -7) * 0.99, 0.0f, true },
        { std::ldexp(1.0, -7) * 1.01, 0.5f, true }, // the offset lets it go on
    };
    const double x = 0.11, y = -0.21;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude);
        LocalQuadTree tree;
        const std::vector<QuadTreeNode*> chain = buildChain(tree.getRoot(), traversalPathTo(x, y, 16));
        mwTerrainManager terrain(nullptr);
        // The services hold a plain pointer to this local manager, so it has to be cleared at the
        // end of each round, before the manager is destroyed.
        globeServices().terrain = &terrain;
        world.placeCamera(x, y, c.altitude, 1e-6);
        world.at(u"terrain.blendSubLevels")->setFloat(c.blendSubLevels);
        world.nextFrame();
        terrain.beginFrame();
        tree.needsRedraw();
        // A node's acceptance is stored in its parent, so the answer for depth 12 is read from the
        // nibble at depth 11. The stamp at depth 13 shows separately whether the walk went on.
        EXPECT_EQ(nibble(chain[11]->flags, kRefinedShift) != 0, c.depth12Refined);
        EXPECT_EQ(chain[13]->frameStamp == globeFrame(), c.depth12Refined);
        globeServices().terrain = nullptr;
    }
}

TEST_F(TraversalTest, BoxAcrossTheDateLineIsWalkedTwice)
{
    struct Case {
        double lon;
        double otherSide; // a point across the line that must be reached
    };
    // Longitude runs from -1 to 1, so 0.995 lies 0.005 from the line. The two cases put the camera
    // on either side, since the wrap has to work in both directions.
    const Case cases[] = { { -0.995, 0.995 }, { 0.995, -0.995 } };
    for (const Case& c : cases) {
        LocalQuadTree tree;
        const Path near = traversalPathTo(c.lon, 0.0, 9);
        const Path far = traversalPathTo(c.otherSide, 0.0, 9);
        const std::vector<QuadTreeNode*> nearChain = buildChain(tree.getRoot(), near);
        // The far chain shares nothing below the root.
        const std::vector<QuadTreeNode*> farChain = buildChain(tree.getRoot(), far);
        // The extent 0.02 is larger than the 0.005 left to the line, so the box spills over it.
        // Altitude 1/64 asks for depth 5 + 6 = 11, enough for the near chain's nine levels.
        world.placeCamera(c.lon, 0.0, 1.0 / 64, 0.02);
        world.nextFrame();
        tree.needsRedraw();
        EXPECT_EQ(nearChain[9]->frameStamp, globeFrame());
        EXPECT_EQ(farChain[9]->frameStamp, globeFrame()) << "the wrapped walk reaches across longitude 180";
    }
}

TEST_F(TraversalTest, WithoutRootNothingIsDrawn)
{
    // No tile has a mesh in this world, yet fans are expected once the root packet has arrived, so
    // drawing depends on the root and not on streamed meshes.
    world.shape.hasMesh = [](const Path&, int) { return false; };
    StreamedQuadTree tree;
    mwTerrainManager terrain(nullptr);
    globeServices().terrain = &terrain;
    world.placeCamera(0, 0, 1, 0.5);
    world.nextFrame();
    terrain.beginFrame();
    // The result is true while the root is missing and false once it has been walked. The call
    // also runs the traversal, which is what sends the request for the root.
    EXPECT_TRUE(tree.needsRedraw());
    tree.resetRootTile();
    tree.drawTerrain(nullptr);
    EXPECT_EQ(terrain.fanCount(), 0u);
    // The root is level 0, so its priority is 0 + 3 x 0 = 0. The lookup with at() throws if the
    // packet was not requested at all.
    EXPECT_EQ(world.fetcher->priorities.at("2:r"), 0); // the root packet is asked for
    world.fetcher->serve();
    world.nextFrame();
    terrain.beginFrame();
    EXPECT_FALSE(tree.needsRedraw());
    tree.drawTerrain(nullptr);
    EXPECT_GT(terrain.fanCount(), 0u);
    globeServices().terrain = nullptr;
}

TEST_F(TraversalTest, ChildPacketsAreAskedWithTheirLevelPriority)
{
    StreamedQuadTree tree;
    world.placeCamera(0.1, 0.1, 1.0 / 8, 0.1);
    EXPECT_GT(world.loadAll(tree), 1);
    // Packets start every four levels: level 4 at 0 + 3 x 4.
    bool sawLevel4 = false;
    for (const auto& [id, priority] : world.fetcher->priorities) {
        // An id is "2:", then "r", then one digit per level, so seven characters pick out the
        // packets at level 4.
        if (id.rfind("2:", 0) == 0 && id.size() == 2 + 1 + 4) {
            EXPECT_EQ(priority, 12) << id;
            sawLevel4 = true;
        }
    }
    // Without this check the loop would pass even if no level 4 packet had been requested.
    EXPECT_TRUE(sawLevel4);
}

TEST_F(TraversalTest, SynchronisedFrameIncompleteIsClearedEachFrame)
{
    world.at(u"synchronization.enable")->setBool(true);
    StreamedQuadTree tree;
    mwTerrainManager terrain(nullptr);
    globeServices().terrain = &terrain;
    world.placeCamera(0.2, 0.1, 0.5, 0.1);

    // The root is asked for without blocking, even here.
    world.nextFrame();
    terrain.beginFrame();
    EXPECT_TRUE(tree.needsRedraw());
    EXPECT_EQ(world.fetcher->blockingRequests, 0);
    // A missing root does not count as an incomplete frame; the flag is for requests below it.
    EXPECT_FALSE(globeServices().synchronised.incomplete);
    world.fetcher->serve();

    // Below it, requests block; one that cannot deliver marks the frame incomplete.
    world.fetcher->holdBlocking = true;
    world.nextFrame();
    terrain.beginFrame();
    EXPECT_FALSE(tree.needsRedraw());
    EXPECT_TRUE(globeServices().synchronised.incomplete);
    // The count is kept so that a second walk in the same frame can be shown to add no blocking
    // request once the frame is marked incomplete.
    const int asked = world.fetcher->blockingRequests;
    EXPECT_FALSE(tree.needsRedraw()); // no further blocking work this frame
    EXPECT_EQ(world.fetcher->blockingRequests, asked);

    world.fetcher->holdBlocking = false;
    world.nextFrame();
    terrain.beginFrame();
    // The flag is already down before the walk, so starting a new frame clears it. That lets the
    // next walk issue blocking requests again.
    EXPECT_FALSE(globeServices().synchronised.incomplete);
    EXPECT_FALSE(tree.needsRedraw());
    EXPECT_FALSE(globeServices().synchronised.incomplete) << "a later frame loads again";
    EXPECT_GT(world.fetcher->blockingRequests, asked);
    EXPECT_TRUE(world.fetcher->queued.empty()); // everything below the root was loaded blocking
    globeServices().terrain = nullptr;
}

TEST_F(TraversalTest, NoWalkGoesDeeperThan32)
{
    LocalQuadTree tree;
    const double x = 0.123456, y = 0.0654321;
    const std::vector<QuadTreeNode*> chain = buildChain(tree.getRoot(), traversalPathTo(x, y, 40));
    // Altitude 1e-12 asks for a depth of about 5 + 39.9 = 44.9 and the chain has 40 levels, so
    // neither the level of detail nor a lack of nodes can be what stops the walk at 32.
    world.placeCamera(x, y, 1e-12, 1e-3);
    world.nextFrame();
    tree.needsRedraw();
    EXPECT_EQ(chain[32]->frameStamp, globeFrame());
    EXPECT_NE(chain[33]->frameStamp, globeFrame());
}

TEST_F(TraversalTest, BrokenCameraRefinesOnlyTheFixedLevels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Vec3d cameras[] = { { nan, 0, 0 }, { inf, 0, 0 }, { 0, nan, -inf } };
    for (const Vec3d& eye : cameras) {
        LocalQuadTree tree;
        const std::vector<QuadTreeNode*> chain = buildChain(tree.getRoot(), traversalPathTo(0.3, 0.1, 12));
        world.placeCamera(0.3, 0.1, 0.001, 0.01);
        // The position is overwritten after placeCamera, so the rest of the camera set-up still
        // points at the chain. With a sound position, altitude 0.001 would ask for a depth near
        // 15; the broken one must not get past the fixed levels.
        world.pointer<Vec3d>(u"view.position") = eye;
        world.nextFrame();
        tree.needsRedraw();
        // Depth 5 must be reached and depth 7 must not; depth 6 is left open.
        EXPECT_EQ(chain[5]->frameStamp, globeFrame());
        EXPECT_NE(chain[7]->frameStamp, globeFrame());
    }
}

} // namespace
