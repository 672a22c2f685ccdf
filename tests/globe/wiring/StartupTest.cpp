// The globe's renderers at start-up over the recording GL: the clip texture
// and the terrain manager made in that order and published to the globe's
// services, a failure leaving nothing made, and the frame passes' globe
// steps finding whatever exists when they run.
#include "../frame/FrameFixture.h"

#include "globe/ClipTexture.h"
#include "globe/GlobeSceneWiring.h"
#include "globe/GlobeServices.h"
#include "globe/GraphicsStartup.h"
#include "globe/QuadTree.h"
#include "globe/TerrainManager.h"
#include "kit/graphics/KitGraphicsStartup.h"

namespace {

class GlobeStartup : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        kitGraphicsStartup();
        context->setupTextureUnits();
        // The services are shared by the whole process, so each test starts from fresh ones. The
        // settings are bound after the reset, which would otherwise wipe them, and belong to this
        // test's own world.
        globeServices() = GlobeServices {};
        globeServices().settings = GlobeSettings::bind(world.root());
    }
    void TearDown() override
    {
        // The renderers go first, while the services still name them and before the base fixture
        // is torn down.
        shutdownGlobeRenderers();
        globeServices() = GlobeServices {};
        FrameFixture::TearDown();
    }
};

TEST_F(GlobeStartup, MakesTheClipTextureThenTheTerrainManagerOrNothing)
{
    struct Case {
        const char* name;
        bool context;
        bool terrainMade;
        Status status;
    };
    // With no context the maker is able to succeed, so the error comes from the missing context
    // alone. In the middle case the maker itself answers null.
    for (const Case& c :
        { Case { "made", true, true, kStatusSuccess }, Case { "no terrain manager", true, false, 0xE0000006 },
            Case { "no context", false, true, kErrInvalidArgument } }) {
        SCOPED_TRACE(c.name);
        LocalQuadTree tree;
        bool clipFirst = false;
        // Runs inside initGlobeRenderers, so it sees the services as they are at the moment the
        // terrain manager is wanted. That is how the order of the two is observed.
        auto maker = [&](igVisualContext* vc) -> mwTerrainManager* {
            clipFirst = globeServices().clipTexture != nullptr;
            return c.terrainMade ? new mwTerrainManager(vc) : nullptr;
        };
        EXPECT_EQ(initGlobeRenderers(c.context ? context : nullptr, *world.block, &tree, maker), c.status);
        if (c.status == kStatusSuccess) {
            EXPECT_TRUE(clipFirst) << "the terrain manager is made after the clip texture";
            ASSERT_NE(terrainManager(), nullptr);
            EXPECT_EQ(globeServices().terrain, terrainManager());
            EXPECT_NE(globeServices().clipTexture, nullptr);
            EXPECT_NE(clipTexture(), nullptr);
        } else {
            // When the maker fails, a clip texture may already have been published, so both the
            // services and the accessors are checked to be empty again.
            EXPECT_EQ(terrainManager(), nullptr);
            EXPECT_EQ(globeServices().terrain, nullptr);
            EXPECT_EQ(globeServices().clipTexture, nullptr);
            EXPECT_EQ(clipTexture(), nullptr);
        }
        shutdownGlobeRenderers();
        EXPECT_EQ(terrainManager(), nullptr);
        EXPECT_EQ(globeServices().terrain, nullptr);
        EXPECT_EQ(globeServices().clipTexture, nullptr);
        shutdownGlobeRenderers(); // nothing left: nothing happens
    }
}

TEST_F(GlobeStartup, MadeTwiceKeepsOneOfEach)
{
    LocalQuadTree tree;
    ASSERT_EQ(initGlobeRenderers(context, *world.block, &tree), kStatusSuccess);
    // No shutdown lies between the two calls: the second must succeed over what the first made,
    // and the services must name the current objects.
    ASSERT_EQ(initGlobeRenderers(context, *world.block, &tree), kStatusSuccess);
    EXPECT_EQ(globeServices().terrain, terrainManager());
    // Compares presence and not the pointers themselves: the services and the accessor must agree
    // on whether there is a clip texture.
    EXPECT_EQ(globeServices().clipTexture != nullptr, clipTexture() != nullptr);
}

TEST_F(GlobeStartup, TheSceneStepsFindWhatExistsWhenTheyRun)
{
    LocalQuadTree tree;
    GlobeScene scene = makeGlobeScene(tree, context);
    // The same scene is run before start-up, between start-up and shutdown, and after shutdown.
    // Its steps must therefore look the renderers up at each call; a pointer kept from when the
    // scene was made would be null or stale.
    auto runAll = [&] {
        ASSERT_TRUE(scene.hasRoot && scene.hasRoot());
        scene.clearFrameIncomplete();
        scene.beginTerrainFrame();
        scene.traverse();
        scene.updateClipTexture();
        scene.drawTerrain();
        scene.drawTerrainFrame();
        scene.drawLayers(2);
        scene.drawLayers(0);
    };
    // Before start-up made them, and after shutdown freed them.
    runAll();
    ASSERT_EQ(initGlobeRenderers(context, *world.block, &tree), kStatusSuccess);
    // Marked by hand so that the run has something to clear. The flag must be down at the end, so
    // no step after clearFrameIncomplete may raise it again over this tree.
    globeServices().synchronised.markIncomplete(1);
    runAll();
    EXPECT_FALSE(globeServices().synchronised.incomplete);
    shutdownGlobeRenderers();
    runAll();
}

} // namespace
