// The terrain manager: its fixed tables, frustum planes, drawing over the
// recording GL (levels, untextured, overlays), ground clearance, picks and
// the heights it reports, and the mesh table across a cache flush.
#include "globe/TerrainManager.h"
#include "SyntheticGlobe.h"
#include "common/base/GlobeMath.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/dbase/OverlayTexture.h"
#include "common/registry/Value.h"
#include "globe/ClipTextureHook.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"
#include "kit/core/igCore.h"
#include "support/gl/RecordingGlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

using namespace globetest;

// Stands in for the clip texture with fixed sizes and counters. Any box gets the same finest
// level, so all tiles of a test fall on level 3 unless it changes level; stopByte is what the next
// update reports.
class FakeClipTexture : public ClipTextureHook {
public:
    int levelCount() const override { return 24; }
    int levelOffset() const override { return 0; }
    int clipLevelCount() const override { return 8; }
    void markTile(int, double, double, double, double, uint32_t, const uint8_t (&)[8], uint8_t) override { ++marks; }
    void requestWholeLevel(int, uint32_t) override { ++wholeLevels; }
    void setCentre(double u, double v) override { centreU = u, centreV = v; }
    uint8_t update(bool force) override
    {
        // Adds 1 for a forced update and 0 for others.
        forced += force;
        return stopByte;
    }
    int finestLevelFor(double, double, double, double) override { return level; }
    void setLevelTextureMatrix(igVisualContext*, int forLevel) override { levelMatrices.push_back(forLevel); }

    int level = 3;
    int marks = 0, wholeLevels = 0, forced = 0;
    uint8_t stopByte = 0;
    double centreU = -1, centreV = -1;
    std::vector<int> levelMatrices;
};

// Binding succeeds and is counted, so a test can tell one bind from several drawing passes.
class CountingOverlay : public mwOverlayTexture {
public:
    bool bindTexture(igVisualContext*) override
    {
        ++binds;
        return true;
    }
    int binds = 0;
};

class TerrainManagerTest : public ::testing::Test {
protected:
    // Runs after world is constructed. GlobeWorld's constructor assigns a fresh GlobeServices,
    // which would wipe a pointer installed earlier.
    void SetUp() override { globeServices().terrain = &terrain; }
    void TearDown() override { globeServices().terrain = nullptr; }

    // A tessellation context whose nine vertices are numbered by u.
    static TessellationContext numbered()
    {
        TessellationContext context;
        for (int i = 0; i < 9; ++i)
            context.vertices[i].u = float(i);
        return context;
    }

    // Declared before terrain, so the settings and services exist when the manager is made and are
    // still there when it is destroyed.
    GlobeWorld world { GlobeShape {} };
    mwTerrainManager terrain { nullptr };
};

// Fills the fan table to its limit, then past it. A full fan takes nine vertices and ten indices:
// 2999 fans make 26991 vertices, and the 3000th brings 27000 vertices and 30000 indices. The five
// after that must be refused and counted without changing the table.
TEST_F(TerrainManagerTest, FanTableAndArrayLimits)
{
    const std::string logPath = world.folder + "/errors.log";
    openLogChannels(fromUtf8(logPath).c_str(), true, nullptr, false);
    terrain.beginFrame();
    const TessellationContext context = numbered();
    for (uint32_t i = 0; i + 1 < mwTerrainManager::kMaxFans; ++i)
        terrain.addTriangles(15 + 16 * 15, context);
    EXPECT_EQ(terrain.vertexCount(), 26991u);
    terrain.addTriangles(15 + 16 * 15, context); // exactly at the limit: accepted
    EXPECT_EQ(terrain.vertexCount(), 27000u);
    EXPECT_EQ(terrain.fanCount(), 3000u);
    EXPECT_EQ(terrain.indexCount(), 30000u);
    for (int i = 0; i < 5; ++i)
        terrain.addTriangles(3, context); // the 3001st and on
    EXPECT_EQ(terrain.fanCount(), 3000u);
    EXPECT_EQ(terrain.fansRefusedFull(), 5u);
    // The last fan's indices point at its own nine vertices.
    const uint16_t* last = terrain.indices() + 29990;
    // The last fan begins at vertex 2999 * 9 = 26991. Its tenth index repeats its second vertex,
    // which closes the ring around the centre.
    EXPECT_EQ(last[0], 26991);
    EXPECT_EQ(last[9], 26992);
    terrain.drawFrame();
    // The second frame refuses no fans, so it must add no line of its own to the log.
    terrain.beginFrame();
    terrain.drawFrame();
    // Closed before the file is read, so that what was logged is in it.
    closeLogChannels();

    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    EXPECT_NE(log.find("Fan buffer full (5 fans dropped)"), std::string::npos) << log;
    // The first and last occurrence being the same means the message was written once, not once
    // per refused fan.
    EXPECT_EQ(log.find("Fan buffer full"), log.rfind("Fan buffer full")) << "one line a frame:\n" << log;
}

TEST_F(TerrainManagerTest, FrustumPlanesOfAKnownProjection)
{
    // Camera at the origin looking down -z, 90 degrees, near 1, far 10.
    Matrix44d& view = world.pointer<Matrix44d>(u"view.worldMatrixDP");
    view.makeTranslation(0, 0, 0);
    Matrix44d& projection = world.pointer<Matrix44d>(u"view.perspMatrix");
    const double n = 1, f = 10;
    projection.set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (n + f) / (n - f), -1, 0, 0, 2 * n * f / (n - f), 0);
    terrain.beginFrame();
    const FrustumPlanes& planes = terrain.frustum();
    ASSERT_EQ(planes.count, 6);
    struct Case {
        double x, y, z;
        bool inside;
    };
    // At z = -5 the sides of a 90 degree view lie 5 units from the axis, so 4 and -4.5 are inside
    // while 6 and 5.5 are outside.
    const Case cases[] = {
        { 0, 0, -5, true }, { 4, 0, -5, true }, { 0, -4.5, -5, true }, { 0, 0, 5, false }, // behind
        { 6, 0, -5, false }, // right of the 45-degree side
        { 0, 5.5, -5, false }, { 0, 0, -0.5, false }, // before the near plane
        { 0, 0, -11, false }, // past the far plane
    };
    for (const Case& c : cases) {
        bool inside = true;
        for (int i = 0; i < planes.count; ++i) {
            const FrustumPlane& p = planes.planes[i];
            // Plane normals point inwards: a point is inside when no plane gives a negative value.
            inside &= p.a * c.x + p.b * c.y + p.c * c.z + p.d >= 0;
        }
        EXPECT_EQ(inside, c.inside) << c.x << " " << c.y << " " << c.z;
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Matrices from which no planes can be drawn must leave a count of 0, not planes with
    // meaningless coefficients. The projection set above gave six, so a stale result would show.
    const double broken[][16] = {
        { 0 }, // singular
        { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, nan, -1, 0, 0, 1, 0 },
        { 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, // rank deficient
    };
    for (const auto& elements : broken) {
        projection.setComponents(elements);
        terrain.beginFrame();
        EXPECT_EQ(terrain.frustum().count, 0);
    }
}

// With no mesh the ground is sea level. The change is altitude minus clearance when the point is
// raised, so a negative value means upwards: -2e-6 with clearance 1e-6 gives -3e-6.
TEST_F(TerrainManagerTest, ClampToGroundWithoutTerrain)
{
    struct Case {
        double altitude, clearance, expectedChange;
        bool raised;
    };
    const Case cases[] = {
        { 0.5e-6, 1e-6, -0.5e-6, true }, // 0.5 c above sea level goes to c
        { -2e-6, 1e-6, -3e-6, true },
        { 2e-6, 1e-6, 0.0, false },
    };
    for (const Case& c : cases) {
        terrain.beginFrame();
        // Starts at a value no case expects, so the third case also proves that 0 is written when
        // nothing is raised.
        double change = 99;
        EXPECT_EQ(terrain.clampToGround({ 0.1, 0.2, c.altitude }, c.clearance, &change), c.raised);
        EXPECT_NEAR(change, c.expectedChange, 1e-15);
    }
}

TEST_F(TerrainManagerTest, PickTakesTheNearestMesh)
{
    terrain.beginFrame();
    // Two meshes over the same ground, one higher.
    const double x0 = 0.1, y0 = 0.1, x1 = 0.1 + 1.0 / 64, y1 = 0.1 + 1.0 / 64;
    RecordingMesh low(x0, y0, x1, y1, 0.001f, 6, "low", x0, y0);
    RecordingMesh high(x0, y0, x1, y1, 0.004f, 6, "high", x0, y0);
    Vec3d anchor { x0, y0, 0 };
    geoToCartesian(anchor);
    // The anchor is the same corner that both meshes were built relative to; with another one
    // their positions would be shifted.
    terrain.setTileLevel(0, 0, 1, 1, anchor);
    terrain.addTerrainMesh(&low, 0, 0, 1, 1, 0);
    terrain.addTerrainMesh(&high, 0, 0, 1, 1, 0);
    Vec3d above { (x0 + x1) / 2, (y0 + y1) / 2, 0.1 }, below { (x0 + x1) / 2, (y0 + y1) / 2, -0.1 };
    geoToCartesian(above);
    geoToCartesian(below);
    Vec3d hit, centre;
    ASSERT_TRUE(terrain.pick(above, below, &hit, &centre));
    // The flat faces are chords below the corners' height; the higher mesh is hit first.
    const double radius = std::sqrt(hit.x * hit.x + hit.y * hit.y + hit.z * hit.z);
    // A box 1/64 wide spans about 0.049 radians, so its middle sinks some 0.0006 below the
    // corners. The high mesh is hit near 1.0034, while the low one cannot reach above 1.001.
    EXPECT_GT(radius, 1.003);
    EXPECT_LT(radius, 1.004);
    EXPECT_NEAR(centre.x, (x0 + x1) / 2, 1e-9);
    EXPECT_NEAR(centre.y, (y0 + y1) / 2, 1e-9);
    // A ray that misses both leaves the marker point.
    Vec3d elsewhere { -0.5, -0.2, 0.1 }, elsewhereBelow { -0.5, -0.2, -0.1 };
    geoToCartesian(elsewhere);
    geoToCartesian(elsewhereBelow);
    // hit still holds the point found before, with coordinates near 1 at most, so 123 shows that a
    // miss overwrites it. The centre may be null.
    EXPECT_FALSE(terrain.pick(elsewhere, elsewhereBelow, &hit, nullptr));
    EXPECT_EQ(hit.x, 123);
}

// Covers the globe with flat meshes and loads what one camera needs before each test, so the tests
// start from a settled picture with streaming on.
class TerrainOnGlobeTest : public TerrainManagerTest {
protected:
    void SetUp() override
    {
        TerrainManagerTest::SetUp();
        // Set after the world was built, which works because the builders read its shape anew for
        // each packet.
        world.shape.hasMesh = [](const Path&, int) { return true; };
        world.shape.meshHeight = kHeight;
        world.at(u"export.legend.terrainStreaming")->setBool(true);
        globeServices().streamedTree = &tree;
        world.placeCamera(kLon, kLat, 0.05, 0.1);
        // Each frame can name packets that were unknown before the last delivery, so frames and
        // deliveries alternate until a frame queues nothing, with 64 as a bound.
        for (int i = 0; i < 64; ++i) {
            frame();
            if (world.fetcher->serve() == 0)
                break;
        }
        frame();
        frame(); // the stamps of the previous frame are those clampToGround reads
    }
    void TearDown() override
    {
        globeServices().streamedTree = nullptr;
        TerrainManagerTest::TearDown();
    }
    // The order is that of a real frame: the counter moves on, beginFrame empties the manager's
    // tables, the traversal asks for what is missing, drawTerrain hands in the loaded tiles, and
    // drawFrame comes last.
    void frame()
    {
        world.nextFrame();
        terrain.beginFrame();
        tree.needsRedraw();
        tree.resetRootTile();
        tree.drawTerrain(nullptr);
        terrain.drawFrame();
    }

    static constexpr float kHeight = 0.002f;
    static constexpr double kLon = 0.1, kLat = 0.05;
    // A member of the derived fixture, so it is destroyed before terrain and world, while the
    // cache its nodes came from still exists.
    StreamedQuadTree tree;
};

// The ground height must not depend on the side the point is on, whereas getElevation returns true
// below the ground and gives altitude minus ground: 0.0015 over ground at 0.002 gives -0.0005.
TEST_F(TerrainOnGlobeTest, HeightsAboveAndBelowTheMesh)
{
    ASSERT_GT(terrain.meshCount(), 0u);
    struct Case {
        double altitude;
        bool below;
    };
    const Case cases[] = { { 0.0, true }, { 0.0015, true }, { 0.003, false }, { 0.5, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude);
        // Covered: the height of the ground, whichever side the point is on.
        EXPECT_NEAR(terrain.terrainHeightAt({ kLon, kLat, c.altitude }), kHeight, 1e-7);
        double difference = 0;
        bool found = false;
        EXPECT_EQ(tree.getElevation({ kLon, kLat, c.altitude }, &difference, nullptr, -1, &found), c.below);
        EXPECT_TRUE(found);
        EXPECT_NEAR(difference, c.altitude - kHeight, 1e-7);
    }
    // Without terrain streaming no mesh answers: the point's own altitude.
    world.at(u"export.legend.terrainStreaming")->setBool(false);
    EXPECT_EQ(terrain.terrainHeightAt({ kLon, kLat, 0.25 }), 0.25);
}

// With clearance 0.0005, a point 0.00025 above the mesh is raised by the missing 0.00025, reported
// as negative, and one 0.0015 above is left alone.
TEST_F(TerrainOnGlobeTest, ClampToGroundAboveTheMesh)
{
    const double c = 0.0005;
    double change = 0;
    EXPECT_TRUE(terrain.clampToGround({ kLon, kLat, kHeight + 0.5 * c }, c, &change));
    EXPECT_NEAR(change, -0.5 * c, 1e-5); // the faces are chords: close to, not exactly, the height
    EXPECT_FALSE(terrain.clampToGround({ kLon, kLat, kHeight + 3 * c }, c, &change));
}

// The manager keeps pointers to meshes owned by terrain packets, so a flush that frees the packets
// must also empty its table at once, without waiting for the next beginFrame.
TEST_F(TerrainOnGlobeTest, FlushForgetsTheBorrowedMeshes)
{
    ASSERT_GT(terrain.meshCount(), 0u);
    flushUnpinnedTerrain(*world.cache);
    EXPECT_EQ(terrain.meshCount(), 0u);
    // Nothing freed is read: the picks and clearance see no mesh.
    Vec3d above { kLon, kLat, 0.1 }, below { kLon, kLat, -0.1 };
    geoToCartesian(above);
    geoToCartesian(below);
    Vec3d hit;
    EXPECT_FALSE(terrain.pick(above, below, &hit, nullptr));
    double change = 0;
    // The result is not checked; the call is here to run the clearance code against the emptied
    // table.
    terrain.clampToGround({ kLon, kLat, 0.01 }, 0.0005, &change);
    // The next frames load the terrain again.
    for (int i = 0; i < 8; ++i) {
        frame();
        world.fetcher->serve();
    }
    frame();
    EXPECT_GT(terrain.meshCount(), 0u);
}

// Drawing over the recording GL.
class TerrainDrawTest : public ::testing::Test {
protected:
    // The recording GL is in place before the context is created, and the manager gets its context
    // at construction and its buffers last. TearDown undoes this in reverse.
    void SetUp() override
    {
        coreStartup();
        igOglVisualContext::getClassMeta();
        gl = std::make_unique<RecordingGlApi>();
        context = igVisualContext::create(nullptr);
        ASSERT_NE(context, nullptr);
        terrain = std::make_unique<mwTerrainManager>(context);
        globeServices().terrain = terrain.get();
        terrain->allocateBuffers();
    }
    void TearDown() override
    {
        globeServices().terrain = nullptr;
        globeServices().clipTexture = nullptr;
        // The list holds pointers to overlays local to the test body, which are gone by now, so it
        // is emptied before anything else is torn down.
        overlayTextures().clear();
        terrain.reset();
        context->release();
        gl.reset();
        coreShutdown();
    }
    // Fans drawn: the context sends each as one glBegin(GL_TRIANGLE_FAN) block.
    size_t drawCalls() const
    {
        size_t fans = 0;
        // RecordingMesh::draw sends nothing to GL, so meshes do not add to this count and are
        // checked through their own draws.
        for (const std::string& call : gl->callTexts(GlEntry::Begin))
            fans += call == "glBegin(GL_TRIANGLE_FAN)";
        return fans;
    }

    GlobeWorld world { GlobeShape {} };
    std::unique_ptr<RecordingGlApi> gl;
    igVisualContext* context = nullptr;
    std::unique_ptr<mwTerrainManager> terrain;
    // Not installed by SetUp; tests that want texturing put it into the services themselves.
    FakeClipTexture clip;
};

// Of three fans added, the one with mask 0 is kept but not sent, which leaves two blocks. The mesh
// goes to the same untextured level and is drawn once with the edge mask 5 it was added with.
TEST_F(TerrainDrawTest, UntexturedWithoutAClipTexture)
{
    terrain->beginFrame();
    TessellationContext fan;
    terrain->setTileLevel(0, 0, 1, 1, {});
    terrain->addTriangles(15, fan); // four quadrants
    terrain->addTriangles(0, fan); // the centre alone: stored, never drawn
    terrain->addTriangles(1, fan);
    RecordingMesh mesh(0, 0, 0.25, 0.25, 0, 3, "m", 0, 0);
    terrain->addTerrainMesh(&mesh, 0, 0, 1, 1, 5);
    EXPECT_EQ(terrain->currentTileLevel(), mwTerrainManager::kUntexturedLevel);
    EXPECT_EQ(terrain->meshes()[0].level, mwTerrainManager::kUntexturedLevel);
    // Forgets calls made during setup, so that drawFrame's alone are counted.
    gl->clearCalls();
    terrain->drawFrame();
    EXPECT_EQ(drawCalls(), 2u);
    EXPECT_EQ(mesh.draws, std::vector<int> { 5 });
}

TEST_F(TerrainDrawTest, OverlaysPastTheDateLineAreDrawnTwice)
{
    struct Case {
        double east, west;
        int passes;
    };
    // East 170 and west -10 stay within 180 degrees either way and need one pass. East 190 or west
    // -190 reaches over the date line, so the overlay is drawn a second time for the part on the
    // other side.
    const Case cases[] = { { 170, -10, 1 }, { 190, 10, 2 }, { 10, -190, 2 } };
    globeServices().clipTexture = &clip;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.east);
        CountingOverlay overlay;
        overlay.enabled = overlay.loaded = true;
        overlay.eastDegrees = c.east;
        overlay.westDegrees = c.west;
        CountingOverlay hidden; // not loaded: not drawn
        hidden.enabled = true;
        // Replaces the whole list on each turn, so it does not keep pointers to the previous
        // case's overlays.
        overlayTextures() = { &overlay, &hidden };
        terrain->beginFrame();
        ASSERT_TRUE(terrain->useClipTexture());
        TessellationContext fan;
        terrain->setTileLevel(0, 0, 1, 1, {});
        terrain->addTriangles(15, fan);
        RecordingMesh mesh(0, 0, 0.25, 0.25, 0, 3, "m", 0, 0);
        terrain->addTerrainMesh(&mesh, 0, 0, 1, 1, 0);
        gl->clearCalls();
        // The clip texture outlives the cases, so its record is cleared for each, while overlays
        // and mesh start anew.
        clip.levelMatrices.clear();
        terrain->drawFrame();
        // For east 190 this is one fan for level 3 and two for the overlay, 3 in all.
        EXPECT_EQ(drawCalls(), size_t(1 + c.passes)) << "the fan per level, then once per overlay pass";
        EXPECT_EQ(mesh.draws.size(), size_t(1 + c.passes));
        // One bind serves both passes.
        EXPECT_EQ(overlay.binds, 1);
        EXPECT_EQ(hidden.binds, 0);
        EXPECT_EQ(clip.levelMatrices, (std::vector<int> { 3, 3 })); // fans, then meshes, of level 3
    }
}

// With synchronisation on, the update is forced, and a nonzero answer marks the frame incomplete.
// A further call in that frame must not reach the clip texture, so forced stays at 1. beginFrame
// clears the mark and allows one more update, which answers 0 and leaves the frame complete.
TEST_F(TerrainDrawTest, SynchronisedClipUpdateStopsTheFrame)
{
    globeServices().clipTexture = &clip;
    world.at(u"synchronization.enable")->setBool(true);
    clip.stopByte = 1;
    terrain->beginFrame();
    terrain->updateClipTexture();
    EXPECT_EQ(clip.forced, 1);
    EXPECT_TRUE(globeServices().synchronised.incomplete);
    terrain->updateClipTexture(); // nothing more this frame
    EXPECT_EQ(clip.forced, 1);
    clip.stopByte = 0;
    terrain->beginFrame();
    EXPECT_FALSE(globeServices().synchronised.incomplete);
    terrain->updateClipTexture();
    EXPECT_EQ(clip.forced, 2);
    EXPECT_FALSE(globeServices().synchronised.incomplete);
}

} // namespace
