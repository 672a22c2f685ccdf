// Tessellation: blended vertices, poles, terrain meshes and their edge
// masks, the mesh-set bit, and the crack test over a tree of mixed
// refinement and terrain fallback.
#include "SyntheticGlobe.h"
#include "common/base/GlobeMath.h"
#include "common/dbase/mwMesh.h"
#include "common/registry/Value.h"
#include "globe/FanPatterns.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"
#include "globe/QuadTreeNodes.h"
#include "globe/TerrainManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace globetest;

constexpr double kPi = 3.141592653589793;

class TessellationTest : public ::testing::Test {
protected:
    void SetUp() override { globeServices().terrain = &terrain; }
    void TearDown() override { globeServices().terrain = nullptr; }

    // One frame: traversal, delivery of what it asked, tessellation.
    void frame(mwQuadTree& tree)
    {
        world.nextFrame();
        terrain.beginFrame();
        tree.needsRedraw();
        tree.resetRootTile();
        tree.drawTerrain(nullptr);
        terrain.drawFrame();
    }
    // Frames until nothing more loads, then one more.
    void settle(mwQuadTree& tree)
    {
        for (int i = 0; i < 64; ++i) {
            frame(tree);
            if (world.fetcher->serve() == 0)
                break;
        }
        frame(tree);
    }

    GlobeWorld world { GlobeShape {} };
    mwTerrainManager terrain { nullptr };
};

TEST_F(TessellationTest, BlendFactorFromWantedDepth)
{
    struct Case {
        int depth;
        float wanted;
        float t;
    };
    const Case cases[] = { { 6, 6.0f, 0.0f }, { 6, 5.0f, 0.0f }, { 6, 6.25f, 0.25f }, { 6, 7.0f, 1.0f },
        { 6, 9.0f, 1.0f }, { 2, 5.0f, 1.0f } };
    const Vec3d origin { 0.5, 0.25, -0.5 };
    for (const Case& c : cases) {
        TessellationContext context;
        context.depth = c.depth;
        const double a0 = 0.2, a1 = 0.4, b = 0.3;
        context.setCornerVertex(1, a0, b, 0.0, 0, 0, origin);
        context.setCornerVertex(3, a1, b, 0.0, 1, 0, origin);
        const double ac = (a0 + a1) / 2;
        context.setBlendVertex(
            2, 1, 3, std::cos(ac), std::sin(ac), std::cos(b), std::sin(b), 0.0, 0.5f, 0.0f, c.wanted, origin);
        const Vec3d sphere = spherePoint(std::cos(ac), std::sin(ac), std::cos(b), std::sin(b), 0.0);
        const TileVertex& p1 = context.vertices[1];
        const TileVertex& p3 = context.vertices[3];
        const double mx = (p1.x + p3.x) / 2, my = (p1.y + p3.y) / 2, mz = (p1.z + p3.z) / 2;
        const TileVertex& v = context.vertices[2];
        EXPECT_NEAR(v.x, c.t * (sphere.x - origin.x) + (1 - c.t) * mx, 1e-6) << c.depth << " " << c.wanted;
        EXPECT_NEAR(v.y, c.t * (sphere.y - origin.y) + (1 - c.t) * my, 1e-6);
        EXPECT_NEAR(v.z, c.t * (sphere.z - origin.z) + (1 - c.t) * mz, 1e-6);
        EXPECT_EQ(v.u, 0.5f);
    }
}

TEST_F(TessellationTest, PolesDropTheNeighbourAcrossThem)
{
    // A tile refined into four leaf children, with a northern neighbour
    // whose lower children are refined too: the upper children keep their
    // top midpoints only while that neighbour is not across a pole.
    struct Case {
        double b1;
        bool topMidpoints;
    };
    const Case cases[] = { { kPi / 2, false }, { kPi / 2 - 0.1, true } };
    for (const Case& c : cases) {
        world.nextFrame();
        terrain.beginFrame();
        const int32_t now = globeFrame();
        QuadTreeNode node, north, children[4], northChildren[4];
        node.frameStamp = north.frameStamp = now;
        node.flags = 0xF | 0xF << kRefinedShift;
        north.flags = 0xF | 0x3 << kRefinedShift;
        node.wantedDepth = north.wantedDepth = 7.0f;
        for (int i = 0; i < 4; ++i) {
            node.children[i] = &children[i];
            north.children[i] = &northChildren[i];
            children[i].frameStamp = northChildren[i].frameStamp = now;
            children[i].flags = 0xF;
            children[i].wantedDepth = 7.0f;
        }
        TessellationContext context;
        context.depth = 6;
        context.neighbours[kNorth] = &north;
        context.neighbourBits = 1u << kNorth;
        const double a0 = 0.1, a1 = 0.3, b0 = c.b1 - 0.2;
        context.setCornerVertex(1, a0, b0, 0, 0, 0, {});
        context.setCornerVertex(3, a1, b0, 0, 1, 0, {});
        context.setCornerVertex(5, a1, c.b1, 0, 1, 1, {});
        context.setCornerVertex(7, a0, c.b1, 0, 0, 1, {});
        tessellate(&node, context, a0, b0, a1, c.b1, 0, 0, 1, 1);
        ASSERT_EQ(terrain.fanCount(), 4u); // children 0, 1, 2, 3 in order
        const uint16_t* indices = terrain.indices();
        uint32_t first = 0;
        for (uint32_t f = 0; f < 4; ++f) {
            bool hasTop = false;
            for (uint32_t k = 1; k < terrain.fans()[f].indexCount; ++k)
                hasTop |= indices[first + k] == 9 * f + 6;
            EXPECT_EQ(hasTop, f < 2 || c.topMidpoints) << "child " << f << " b1 " << c.b1;
            first += terrain.fans()[f].indexCount;
        }
    }
}

TEST_F(TessellationTest, FourMeshQuadrantsGiveAOneIndexFanAndFourMeshes)
{
    world.shape.hasMesh = [](const Path&, int) { return true; };
    world.at(u"export.legend.terrainStreaming")->setBool(true);
    StreamedQuadTree tree;
    world.placeCamera(0.1, 0.05, 0.3, 0.2);
    settle(tree);
    ASSERT_GT(terrain.fanCount(), 0u);
    for (uint32_t i = 0; i < terrain.fanCount(); ++i)
        EXPECT_EQ(terrain.fans()[i].indexCount, 1u) << "every leaf quadrant has a mesh: the centre alone";
    // Tiles are told apart by their anchor; some tile hands over all four quadrants.
    std::map<std::tuple<double, double, double>, int> perTile;
    for (uint32_t i = 0; i < terrain.meshCount(); ++i) {
        const Vec3d& a = terrain.meshes()[i].anchor;
        ++perTile[{ a.x, a.y, a.z }];
    }
    int fourMeshTiles = 0;
    for (const auto& [anchor, count] : perTile) {
        EXPECT_LE(count, 4);
        fourMeshTiles += count == 4;
    }
    EXPECT_GT(fourMeshTiles, 0);
    for (uint32_t i = 0; i < terrain.meshCount(); ++i)
        EXPECT_EQ(terrain.meshes()[i].level, mwTerrainManager::kUntexturedLevel);
}

// Mesh presence by tile: a band of terrain with holes, so that tiles
// refine into children without meshes (fallback) and neighbours differ.
bool bandedMeshes(const Path& tile, int quadrant)
{
    if (tile.size() < 3)
        return true;
    int sum = quadrant;
    for (uint8_t d : tile)
        sum += d;
    return tile.size() < 7 ? sum % 5 != 0 : sum % 7 != 0;
}

// The globe box of each mesh, from its bounds.
struct MeshBox {
    double x0, y0, x1, y1;
    uint32_t edges;
};

TEST_F(TessellationTest, EdgeMasksMarkSidesWithoutAMeshOfTheSameSize)
{
    world.shape.hasMesh = bandedMeshes;
    world.at(u"export.legend.terrainStreaming")->setBool(true);
    StreamedQuadTree tree;
    world.placeCamera(0.05, 0.02, 0.2, 0.3);
    settle(tree);
    std::vector<MeshBox> boxes;
    for (uint32_t i = 0; i < terrain.meshCount(); ++i) {
        double minX, minY, minZ, maxX, maxY, maxZ;
        terrain.meshes()[i].mesh->getBounds(minX, minY, minZ, maxX, maxY, maxZ);
        boxes.push_back({ minX, minY, maxX, maxY, terrain.meshes()[i].edgeMask });
    }
    ASSERT_GT(boxes.size(), 8u);
    auto near = [](double a, double b) { return std::fabs(a - b) < 1e-12; };
    int checkedSides = 0;
    for (const MeshBox& m : boxes) {
        for (int side = 0; side < 4; ++side) {
            bool shared = false;
            for (const MeshBox& o : boxes) {
                if (!near(o.x1 - o.x0, m.x1 - m.x0))
                    continue;
                const bool sameColumn = near(o.x0, m.x0), sameRow = near(o.y0, m.y0);
                shared |= (side == kSouth && sameColumn && near(o.y1, m.y0))
                    || (side == kNorth && sameColumn && near(o.y0, m.y1))
                    || (side == kEast && sameRow && near(o.x0, m.x1)) || (side == kWest && sameRow && near(o.x1, m.x0));
            }
            EXPECT_EQ(((m.edges >> side) & 1) == 0, shared) << "mesh " << m.x0 << "," << m.y0 << " side " << side;
            ++checkedSides;
        }
    }
    EXPECT_GT(checkedSides, 0);
}

TEST_F(TessellationTest, MeshBitsAreEachNodesOwnAfterTheFrame)
{
    // Odd tiles that are child 1 have no meshes, their siblings all four: a
    // sibling refreshed with the wrong quadrant index takes the other's
    // bits. (Child 1 falls back to its parent's mesh, so the traversal
    // never reads the bits of the tiles below it.)
    world.shape.hasMesh = [](const Path& tile, int) { return tile.size() % 2 == 0 || tile.back() != 1; };
    world.at(u"export.legend.terrainStreaming")->setBool(true);
    StreamedQuadTree tree;
    world.placeCamera(-0.3, 0.1, 0.05, 0.1);
    settle(tree);
    int checked = 0;
    struct Walk {
        static void visit(QuadTreeNode* node, Path path, int32_t frame, int& checked)
        {
            if (node == nullptr || node->frameStamp != frame)
                return;
            for (size_t length = 1; length < path.size(); length += 2)
                if (path[length - 1] == 1)
                    return; // below a tile that fell back
            // Nodes the traversal went into (beyond its level-of-detail test) hold fresh bits.
            const bool odd = path.size() % 2 == 1;
            if (nibble(node->flags, kDescendShift) != 0) {
                const uint32_t expected = odd && path.back() == 1 ? 0u : 0xFu;
                EXPECT_EQ(nibble(node->flags, kMeshShift), expected) << pathText(path);
                ++checked;
            }
            QuadTreeNode* children[4];
            getChildren(node, children);
            for (uint8_t i = 0; i < 4; ++i) {
                Path next = path;
                next.push_back(i);
                visit(children[i], next, frame, checked);
            }
        }
    };
    Walk::visit(tree.getRoot(), {}, globeFrame(), checked);
    EXPECT_GT(checked, 8);
}

TEST_F(TessellationTest, MeshSetChangesSetBit20)
{
    world.shape.hasMesh = [](const Path&, int) { return true; };
    world.at(u"export.legend.terrainStreaming")->setBool(true);
    StreamedQuadTree tree;
    world.placeCamera(0.2, 0.2, 0.5, 0.2);
    settle(tree);
    QuadTreeNode* root = tree.getRoot();
    ASSERT_NE(root, nullptr);
    auto changedNodes = [&] {
        int count = 0;
        struct Walk {
            static void visit(QuadTreeNode* node, int depth, int& count)
            {
                if (node == nullptr || depth > 12)
                    return;
                count += (node->flags & kMeshSetChanged) != 0;
                QuadTreeNode* children[4];
                getChildren(node, children);
                for (QuadTreeNode* child : children)
                    visit(child, depth + 1, count);
            }
        };
        Walk::visit(root, 0, count);
        return count;
    };
    EXPECT_GT(changedNodes(), 0);
    tree.draw(nullptr, 0, 0); // the layer draw clears it
    EXPECT_EQ(changedNodes(), 0);
    frame(tree);
    EXPECT_EQ(changedNodes(), 0) << "the same mesh set again";
    world.at(u"export.legend.terrainStreaming")->setBool(false);
    frame(tree);
    EXPECT_GT(changedNodes(), 0) << "meshes gone";
}

// Terrain west of x = 0.03 with holes in the finer levels: fans east of
// the line and beside the holes, meshes west of it, and children falling
// back to their parents' meshes where a hole opens.
bool westernTerrain(const Path& tile, int quadrant)
{
    double x0 = -1, x1 = 1;
    int sum = quadrant;
    Path quadrantPath = tile;
    quadrantPath.push_back(static_cast<uint8_t>(quadrant));
    for (uint8_t d : quadrantPath) {
        const double cx = (x0 + x1) / 2;
        (d == 0 || d == 3 ? x1 : x0) = cx;
        sum += d * 3 + 1;
    }
    if (x1 > 0.03)
        return false;
    return tile.size() < 6 || sum % 5 != 0;
}

// Every tile edge has its midpoint on both sides or on neither. Fans are
// read back from the terrain manager; texture coordinates name the points
// exactly (tile coordinates are dyadic). An edge is a pair of tile corners;
// a fan either runs straight from one to the other or through the
// midpoint. No edge may be drawn both ways, and the midpoint of an edge
// drawn straight may be no fan's vertex.
void expectNoCracks(const mwTerrainManager& terrain)
{
    using Point = std::pair<long long, long long>;
    auto key = [](const TileVertex& v) {
        return Point(std::llround(double(v.u) * (1 << 30)), std::llround(double(v.v) * (1 << 30)));
    };
    auto edgeKey = [](Point a, Point b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
    std::set<Point> used;
    std::set<std::pair<Point, Point>> straight, split;
    std::vector<Point> straightMidpoints;
    const TileVertex* vertices = terrain.vertices();
    const uint16_t* indices = terrain.indices();
    uint32_t first = 0;
    for (uint32_t f = 0; f < terrain.fanCount(); ++f) {
        const uint32_t count = terrain.fans()[f].indexCount;
        for (uint32_t k = 1; k < count; ++k)
            used.insert(key(vertices[indices[first + k]]));
        for (uint32_t k = 1; k + 1 < count; ++k) {
            const int a = indices[first + k] % 9, b = indices[first + k + 1] % 9;
            const TileVertex* tile = vertices + 9 * f;
            if (a == 0 || b == 0)
                continue; // a spoke across an uncovered quadrant
            if (a % 2 == 1 && b % 2 == 1) {
                straight.insert(edgeKey(key(tile[a]), key(tile[b])));
                const TileVertex& p = tile[a];
                const TileVertex& q = tile[b];
                TileVertex mid;
                mid.u = float((double(p.u) + q.u) / 2);
                mid.v = float((double(p.v) + q.v) / 2);
                straightMidpoints.push_back(key(mid));
            } else if (a % 2 == 1) { // corner then midpoint: the edge on to the next corner
                split.insert(edgeKey(key(tile[a]), key(tile[b == 8 ? 1 : b + 1])));
            }
        }
        first += count;
    }
    // Where each shared point lies: every fan that names it puts it at one
    // place, and every mesh is drawn where its own points are.
    std::map<Point, Vec3d> placed;
    for (uint32_t i = 0; i < terrain.vertexCount(); ++i) {
        const TileVertex& v = vertices[i];
        const auto [at, fresh] = placed.emplace(key(v), Vec3d { v.x, v.y, v.z });
        if (!fresh)
            EXPECT_LT(
                std::fabs(at->second.x - v.x) + std::fabs(at->second.y - v.y) + std::fabs(at->second.z - v.z), 1e-6)
                << "a shared point lies at two places at " << v.u << "," << v.v;
    }
    for (uint32_t i = 0; i < terrain.meshCount(); ++i) {
        const TerrainMeshEntry& entry = terrain.meshes()[i];
        if (entry.mesh->positions().empty())
            continue;
        Vec3d truth = entry.mesh->localPt.points[0];
        geoToCartesian(truth);
        const Vec3f local = entry.mesh->positions()[0];
        const Vec3d drawn { entry.anchor.x + local.x, entry.anchor.y + local.y, entry.anchor.z + local.z };
        EXPECT_LT(std::fabs(drawn.x - truth.x) + std::fabs(drawn.y - truth.y) + std::fabs(drawn.z - truth.z), 1e-6)
            << "a mesh drawn away from its points at " << entry.mesh->localPt.points[0].x << ","
            << entry.mesh->localPt.points[0].y;
    }
    for (const auto& edge : straight)
        EXPECT_EQ(split.count(edge), 0u) << "edge drawn with and without its midpoint at "
                                         << edge.first.first / double(1 << 30) << ","
                                         << edge.first.second / double(1 << 30);
    for (const Point& midpoint : straightMidpoints)
        EXPECT_EQ(used.count(midpoint), 0u)
            << "T-junction at " << midpoint.first / double(1 << 30) << "," << midpoint.second / double(1 << 30);
    EXPECT_GT(straight.size() + split.size(), 0u);
}

TEST_F(TessellationTest, NoCracksOverMixedRefinementAndFallback)
{
    struct Case {
        const char* what;
        bool streaming;
        double lon, lat, altitude, box;
        float blendSubLevels = 0.0f; // refines early: corners of blended midpoints
    };
    const Case cases[] = {
        { "plain sphere, low", false, 0.05, 0.02, 0.02, 0.1 },
        { "plain sphere, high", false, -0.3, 0.1, 1.5, 0.5 },
        { "terrain edge with holes, low", true, 0.03, 0.02, 0.01, 0.1 },
        { "terrain edge with holes, higher", true, 0.03, 0.02, 0.08, 0.3 },
        { "near a pole", true, 0.3, 0.45, 0.05, 0.1 },
        { "across the date line", true, 0.999, -0.1, 0.03, 0.05 },
        { "terrain refined early", true, 0.03, 0.02, 0.01, 0.1, 0.9f },
        { "across the date line, refined early", true, 0.999, -0.1, 0.03, 0.05, 0.9f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.shape.hasMesh = westernTerrain;
        world.at(u"export.legend.terrainStreaming")->setBool(c.streaming);
        world.at(u"terrain.blendSubLevels")->setFloat(c.blendSubLevels);
        StreamedQuadTree tree;
        world.placeCamera(c.lon, c.lat, c.altitude, c.box);
        settle(tree);
        ASSERT_GT(terrain.fanCount(), 0u);
        expectNoCracks(terrain);
    }
}

} // namespace
