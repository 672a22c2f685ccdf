// The frame driver over the recording GL: graphics start-up's base state and
// grey frame, the scene passes' order and the state they leave behind, the
// terrain-off path, the GUI area's first clears, the logo's clock, the
// synchronised-mode flag, and every setting the driver reads being there.
#include "FrameFixture.h"

#include "common/dbase/LabelManager.h"
#include "common/registry/Value.h"
#include "globe/Atmosphere.h"
#include "globe/FootprintSamples.h"
#include "globe/FramePasses.h"
#include "globe/GlobeOverlays.h"
#include "globe/GraphicsStartup.h"
#include "globe/TextureTable.h"
#include "kit/graphics/igVertexArray.h"

#include <map>

namespace {

// Drives FramePasses with a scene made of callbacks that write to a log, over a real visual
// context whose GL calls are recorded. SetUp starts the graphics and then builds the atmosphere,
// the overlays and the passes on top of them. A test changes settings or fixture members, calls
// frame() or drawScreenOverlay(), and compares three things: the log for the order of the scene's
// work, the recorded GL calls for what was drawn, and snapshots of the context for what was left
// behind. prepareFrame() comes before drawScenePasses() in each frame.
class FramePassesTest : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        world.at(u"view.geolocation")->data.p = &geolocation;
        // The intro is off by default here so that logo entries do not turn up in the logs of the
        // other tests.
        world.at(u"state.intro")->setBool(false);
        GraphicsOptions options;
        options.iconFolder = world.folder.string() + "/icons";
        options.bitmapFolder = world.folder.string();
        options.resourceFolder = world.folder.string();
        // The bitmap has to be on disk before initGraphics() runs, since that call is given this
        // folder to read from.
        writeBytes(world.folder.string() + "/png-142.png", solidPng(64, 64, 255, 255, 255, 255));
        ASSERT_EQ(initGraphics(context, options), kStatusSuccess);
        footprint.sampleCount = FootprintSamples::kSampleCount;
        footprint.anyMiss = 1;
        atmosphere = std::make_unique<AtmosphereRenderer>(context, &footprint);
        overlays = std::make_unique<GlobeOverlays>(context);
        // The callback reads the member when it is called, so a test can take the root away after
        // the passes have been built.
        scene.hasRoot = [this] { return hasRoot; };
        scene.beginTerrainFrame = [this] { log.push_back("begin terrain frame"); };
        scene.traverse = [this] { log.push_back("traverse"); };
        scene.clearFrameIncomplete = [this] { log.push_back("clear frame incomplete"); };
        scene.updateClipTexture = [this] { log.push_back("clip texture"); };
        scene.drawTerrain = [this] { log.push_back("tessellate"); };
        scene.drawTerrainFrame = [this] { log.push_back("terrain"); };
        // The depth test and the fade value are changed for the layers and put back afterwards, so
        // they can be seen only from inside this callback; that is why they go into the log entry.
        scene.drawLayers = [this](int pass) {
            log.push_back("layers " + std::to_string(pass) + (context->getDepthTestEnabled() ? " depth" : " no depth")
                + " fade " + std::to_string(static_cast<int>(world.at(u"vectors.fadeOut.channel1")->getFloat())));
        };
        scene.drawSearchAndPlacemarks = [this] { log.push_back("search and placemarks"); };
        scene.motionModelOverlay = [this] { log.push_back("motion model"); };
        scene.guiNeedsRedraw = [this] { log.push_back("gui redraw"); };
        scene.drawGui = [this](float weight, int pass) {
            log.push_back("gui " + std::to_string(static_cast<int>(weight)) + " " + std::to_string(pass));
        };
        scene.showLogo = [this](bool shown) { log.push_back(shown ? "logo shown" : "logo hidden"); };
        passes = std::make_unique<FramePasses>(
            scene, atmosphere.get(), overlays.get(), textureTable(), sceneLabelManager(), [this] { return now; });
    }
    void TearDown() override
    {
        // The passes hold plain pointers to the atmosphere, the overlays and the graphics
        // singletons, so they are destroyed first. The context goes last, in the base class.
        passes.reset();
        overlays.reset();
        atmosphere.reset();
        shutdownGraphics();
        FrameFixture::TearDown();
    }

    // Every state a pass may touch, and the tops of the three stacks.
    struct Snapshot {
        // All values are flattened into doubles, so a single comparison covers flags, modes,
        // matrices and the vertex array's address. Booleans and floats convert without loss.
        std::vector<double> values;
        bool operator==(const Snapshot&) const = default;
        // GoogleTest finds this function by name lookup and uses it to print the values when two
        // snapshots differ.
        friend void PrintTo(const Snapshot& s, std::ostream* out) { *out << testing::PrintToString(s.values); }
    };
    Snapshot snapshot()
    {
        Snapshot s;
        auto add = [&](double v) { s.values.push_back(v); };
        add(context->getTextureEnabled(0));
        add(context->getCullFaceEnabled());
        add(context->getDepthTestEnabled());
        add(context->getDepthFunction());
        add(context->getDepthWriteEnabled());
        add(context->getLightingEnabled());
        add(context->getBlendingEnabled());
        add(context->getFogEnabled());
        add(context->getAlphaTestEnabled());
        add(context->getVertexBlendingEnabled());
        add(context->getSpecularEnabled());
        add(context->getRenderMode());
        add(context->getShadingMode());
        add(context->getClearDepth());
        add(context->getColor());
        bool mask[4];
        context->getColorMask(&mask[0], &mask[1], &mask[2], &mask[3]);
        for (bool m : mask)
            add(m);
        add(reinterpret_cast<uintptr_t>(context->getVertexArray()));
        // Only the current matrix of each stack is read. An extra push that leaves the same matrix
        // on top would not show up here.
        for (int stack : { IG_GFX_MATRIX_STACK_MODELVIEW, IG_GFX_MATRIX_STACK_TEXTURE_0 }) {
            igMatrix44f m {};
            context->getMatrix(stack, &m);
            for (float v : m.m)
                add(v);
        }
        return s;
    }

    void frame(int flags = FramePasses::kAllPasses)
    {
        // prepareFrame() is part of every frame, even with flags 0, so work logged for a frame
        // without passes may come from either call.
        passes->prepareFrame();
        passes->drawScenePasses(context, flags);
    }

    Vec3d geolocation { 0.0, 0.0, 1.0 };
    FootprintSamples footprint;
    std::unique_ptr<AtmosphereRenderer> atmosphere;
    std::unique_ptr<GlobeOverlays> overlays;
    GlobeScene scene;
    std::unique_ptr<FramePasses> passes;
    std::vector<std::string> log;
    bool hasRoot = true;
    double now = 50.0;
};

TEST_F(FramePassesTest, StartUpLeavesTheBaseStateAndOneGreyFrame)
{
    // Nothing is called before these checks: they look at the context as initGraphics() left it in
    // SetUp.
    EXPECT_NE(sceneLabelManager(), nullptr);
    EXPECT_NE(textureTable(), nullptr);
    EXPECT_TRUE(context->getDepthTestEnabled());
    EXPECT_TRUE(context->getBlendingEnabled());
    EXPECT_FALSE(context->getTextureEnabled(0));
    EXPECT_TRUE(context->getTextureMatrixEnabled(0));
    EXPECT_FALSE(context->getCullFaceEnabled());
    EXPECT_EQ(context->getColorMaterialMode(), IG_GFX_MATERIAL_COMPONENT_AMBIENT_AND_DIFFUSE);
    // The capacity is a minimum, so a context that offers more passes as well.
    EXPECT_GE(context->getMatrixStackCapacity(IG_GFX_MATRIX_STACK_MODELVIEW), 30);
    EXPECT_EQ(context->getClearDepth(), 1.0);
    float r = 0, g = 0, b = 0, a = 0;
    context->getClearColorf(&r, &g, &b, &a);
    EXPECT_FLOAT_EQ(r, 0.2f);
    EXPECT_FLOAT_EQ(g, 0.2f);
    EXPECT_FLOAT_EQ(b, 0.2f);
    int x = -1, y = -1, width = 0, height = 0;
    context->getViewport(&x, &y, &width, &height);
    // The GUI strip below the view is cleared too.
    EXPECT_EQ(width, world.at(u"view.sizex")->getInt());
    // The height is the view plus the GUI strip, so a viewport of the view alone would fail here.
    EXPECT_EQ(height, world.at(u"view.sizey")->getInt() + world.at(u"gui.sizey")->getInt());
}

TEST_F(FramePassesTest, StartUpReportsASingletonThatCannotBeMade)
{
    // SetUp has already started the graphics, so they are shut down before start-up is tried again
    // with failing factories.
    shutdownGraphics();
    shutdownGraphics(); // nothing left: nothing happens
    struct Case {
        const char* name;
        bool labels, textures;
    };
    for (const Case& c : { Case { "no label manager", false, true }, Case { "no texture table", true, false } }) {
        SCOPED_TRACE(c.name);
        GraphicsOptions options;
        options.iconFolder = world.folder.string() + "/icons";
        // A factory that returns null stands for a singleton that cannot be made; the other
        // factory of the pair still succeeds.
        options.makeLabelManager = [&] { return c.labels ? new LabelManager : nullptr; };
        options.makeTextureTable = [&] { return c.textures ? new TextureTable : nullptr; };
        EXPECT_NE(initGraphics(context, options), kStatusSuccess);
        // Both must be null, including the one whose factory worked: a failed start-up leaves no
        // half-built pair behind.
        EXPECT_EQ(sceneLabelManager(), nullptr);
        EXPECT_EQ(textureTable(), nullptr);
        shutdownGraphics();
    }
}

struct PassCase {
    const char* name;
    int flags;
    bool terrain;
    std::vector<std::string> log;
};

TEST_F(FramePassesTest, PassesRunInOrderAndLeaveTheContextAsTheyFoundIt)
{
    // Terrain off differs in three ways: the "terrain" entry is gone, the layers draw without the
    // depth test, and their fade value is 256 instead of 16. With flags 0 the four leading entries
    // remain. With flags 1 the layers and overlays are still drawn but the terrain is not,
    // although the setting has it on.
    const PassCase cases[] = {
        { "all passes, terrain on", 7, true,
            { "begin terrain frame", "traverse", "clip texture", "tessellate", "terrain", "layers 2 depth fade 16",
                "layers 0 depth fade 16", "search and placemarks", "motion model" } },
        { "all passes, terrain off", 7, false,
            { "begin terrain frame", "traverse", "clip texture", "tessellate", "layers 2 no depth fade 256",
                "layers 0 no depth fade 256", "search and placemarks", "motion model" } },
        { "no passes, terrain on", 0, true, { "begin terrain frame", "traverse", "clip texture", "tessellate" } },
        { "no passes, terrain off", 0, false, { "begin terrain frame", "traverse", "clip texture", "tessellate" } },
        { "background only", 1, true,
            { "begin terrain frame", "traverse", "clip texture", "tessellate", "layers 2 depth fade 16",
                "layers 0 depth fade 16", "search and placemarks", "motion model" } },
    };
    // The circle and the placement cursor are switched on so that the overlays produce draws that
    // can be counted: the circle's line strip and the centre mark's quad.
    world.at(u"circle.enable")->setBool(true);
    world.at(u"circle.radius")->setDouble(0.1);
    world.at(u"placementCursor")->setBool(true);
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        world.at(u"export.legend.terrain")->setFloat(c.terrain ? 1.0f : 0.0f);
        log.clear();
        gl->clearCalls();
        // The snapshot is taken after the settings are changed and right before the frame, so any
        // difference comes from the passes themselves.
        const Snapshot before = snapshot();
        frame(c.flags);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(log, c.log);
        // The fade values are the settings' again.
        EXPECT_FLOAT_EQ(world.at(u"vectors.fadeOut.channel1")->getFloat(), 16.0f);
        const auto draws = drawsOf(gl->calls());
        // Flags 7 and 1 both give two quads, one for the background under bit 1 and one for the
        // centre mark under bits 1 or 2. Flags 0 gives none.
        const size_t quads = std::count(draws.begin(), draws.end(), "GL_TRIANGLE_STRIP 4");
        // The background quad, and the centre mark with the overlays.
        EXPECT_EQ(quads, (c.flags & 1 ? 1u : 0u) + (c.flags & 3 ? 1u : 0u));
        // The circle is drawn as one strip of 79 vertices whenever the overlays run.
        EXPECT_EQ(std::count(draws.begin(), draws.end(), "GL_LINE_STRIP 79"), c.flags & 3 ? 1 : 0);
        // The draw origin is shared by the whole scene, so it must be back at zero when the passes
        // are done.
        EXPECT_EQ(sceneDrawOrigin.x, 0.0);
    }
}

TEST_F(FramePassesTest, TheBackgroundTakesTheMapColourWithTerrainOff)
{
    // The two colours have no byte in common apart from the alpha, so a match on one cannot come
    // from the other.
    world.at(u"view.backgroundColor")->setUint(0xFF102030);
    world.at(u"view.mapColor")->setUint(0xFF405060);
    for (bool terrain : { true, false }) {
        SCOPED_TRACE(terrain);
        world.at(u"export.legend.terrain")->setFloat(terrain ? 1.0f : 0.0f);
        gl->clearCalls();
        frame();
        // The quad's colours reach GL as bytes R, G, B, A of the packed word.
        bool found = false;
        for (const GlCall& call : gl->calls()) {
            // The context may pass a colour by pointer or as four values, and both forms count.
            if (call.entry != GlEntry::Color4ubv && call.entry != GlEntry::Color4ub)
                continue;
            const std::string text = call.text();
            // The lowest byte of the word is red: 0xFF102030 gives 0x30, 0x20, 0x10, which is 48,
            // 32, 16, and 0xFF405060 gives 96, 80, 64.
            found = found || text.find(terrain ? "48, 32, 16" : "96, 80, 64") != std::string::npos;
        }
        EXPECT_TRUE(found) << testing::PrintToString(gl->callTexts());
    }
}

TEST_F(FramePassesTest, TheGuiAreaIsClearedInTheFirstTwoOverlaysWhateverTheCaller)
{
    std::vector<std::string> gui;
    // Four calls, all asking for weight 0, show the change after the second: the first two still
    // reach the GUI with weight 1 and clear its area, the later ones pass the 0 through and draw
    // nothing of their own.
    for (int call = 0; call < 4; ++call) {
        log.clear();
        gl->clearCalls();
        const Snapshot before = snapshot();
        passes->drawScreenOverlay(context, 0);
        EXPECT_EQ(snapshot(), before);
        const auto draws = drawsOf(gl->calls());
        // The GUI callback writes the last entry of the log. The callback itself draws nothing, so
        // any recorded draw belongs to the clear.
        gui.push_back(log.back() + (draws.empty() ? "" : " cleared"));
    }
    EXPECT_EQ(gui, (std::vector<std::string> { "gui 1 2 cleared", "gui 1 2 cleared", "gui 0 2", "gui 0 2" }));
    log.clear();
    // Past the first two calls the caller's weight is used as given, so asking for 1 yields 1.
    passes->drawScreenOverlay(context, 1);
    EXPECT_EQ(log.back(), "gui 1 2");
}

TEST_F(FramePassesTest, TheClearCoversTheWholeStripWhereTheGuiIsNarrowerThanTheView)
{
    // At a third of the view's width, a clear sized by the GUI's own width could not match the
    // strip expected below.
    world.at(u"gui.sizex")->setInt(world.at(u"view.sizex")->getInt() / 3);
    gl->clearCalls();
    // The fixture is new, so this is the first overlay call, one of the two that clear.
    passes->drawScreenOverlay(context, 1);
    std::vector<std::string> viewports;
    for (const GlCall& call : gl->calls()) {
        if (call.entry == GlEntry::Viewport)
            viewports.push_back(call.text());
    }
    const std::string strip = "glViewport(" + std::to_string(world.at(u"gui.orgx")->getInt()) + ", "
        + std::to_string(world.at(u"gui.orgy")->getInt()) + ", " + std::to_string(world.at(u"view.sizex")->getInt())
        + ", " + std::to_string(world.at(u"gui.sizey")->getInt()) + ")";
    // This has to stop the test, because front() on an empty vector is undefined.
    ASSERT_FALSE(viewports.empty());
    // The clear sets its viewport before the GUI is drawn, so it is the first one recorded.
    EXPECT_EQ(viewports.front(), strip);
}

TEST_F(FramePassesTest, TheLogoShowsForFiveSecondsOfTheInjectedClock)
{
    world.at(u"state.intro")->setBool(true);
    // The clock starts at 50. At 55.0 exactly five seconds have passed and the logo still stands;
    // 55.01 is the first time beyond that. The frames at 52 and 60 must log nothing, so each
    // change is reported once.
    const double times[] = { 50.0, 52.0, 55.0, 55.01, 60.0 };
    std::vector<std::string> seen;
    for (double t : times) {
        // The passes read this member through the clock callback, so setting it moves their time
        // without waiting.
        now = t;
        log.clear();
        frame();
        for (const std::string& entry : log) {
            if (entry.rfind("logo", 0) == 0)
                seen.push_back(entry + " at " + std::to_string(static_cast<int>(t * 100)));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string> { "logo shown at 5000", "logo hidden at 5501" }));
    // The driver writes the setting back to false once the logo is hidden.
    EXPECT_FALSE(world.at(u"state.intro")->getBool());
}

TEST_F(FramePassesTest, SynchronisedFramesClearTheIncompleteFlagAndAbsentRootsSkipTheScene)
{
    world.at(u"synchronization.enable")->setBool(true);
    log.clear();
    passes->prepareFrame();
    passes->prepareFrame();
    // Two prepared frames give two entries, so the flag is cleared in each synchronised frame and
    // not just in the first.
    EXPECT_EQ(std::count(log.begin(), log.end(), "clear frame incomplete"), 2);
    world.at(u"synchronization.enable")->setBool(false);
    log.clear();
    passes->prepareFrame();
    EXPECT_EQ(std::count(log.begin(), log.end(), "clear frame incomplete"), 0);

    hasRoot = false;
    log.clear();
    const Snapshot before = snapshot();
    frame();
    EXPECT_EQ(snapshot(), before);
    // Without a root the terrain, layer and search callbacks are all skipped, but the motion
    // model's overlay still runs, and the context is still left as it was.
    EXPECT_EQ(log, std::vector<std::string> { "motion model" });
}

TEST_F(FramePassesTest, TheCentreMarkUsesTheCrosshairCellAndKeepsItsArray)
{
    world.at(u"placementCursor")->setBool(true);
    world.at(u"view.ratio")->setFloat(0.5f);
    // Two frames are drawn so that the use count below shows the texture being used once per
    // frame.
    frame();
    frame();
    mwTexture* crosshair = textureTable()->getByGid(776, nullptr);
    EXPECT_FALSE(crosshair->isUnavailable());
    EXPECT_TRUE(crosshair->bound);
    EXPECT_EQ(crosshair->useCount, 2u);
}

TEST_F(FramePassesTest, EverySettingTheDriverReadsExists)
{
    // These paths are kept by hand, so a setting newly read by the driver has to be added here for
    // the check to cover it.
    const char16_t* paths[] = { u"authInfo.cookie", u"circle.center", u"circle.color", u"circle.enable",
        u"circle.radius", u"export.legend.terrain", u"export.legend.terrainStreaming", u"export.options.Atmosphere",
        u"export.options.Labels/Icons Size", u"export.options.anisotropyFrac", u"export.options.terrain.elevationScale",
        u"gui.orgx", u"gui.orgy", u"gui.sizex", u"gui.sizey", u"machineCapability.fogSupport", u"measurement.begin",
        u"measurement.color", u"measurement.distance", u"measurement.enable", u"measurement.end", u"model.flattening",
        u"model.radius", u"overlay.color", u"overlay.east", u"overlay.enable", u"overlay.north", u"overlay.points",
        u"overlay.south", u"overlay.updated", u"overlay.west", u"polyline.color", u"polyline.control",
        u"polyline.distance", u"polyline.edit", u"polyline.enable", u"polyline.numControls", u"server.host",
        u"state.intro", u"state.texturing", u"synchronization.enable", u"vectors.antiZFightingFrustumScale",
        u"vectors.fadeOut.channel0", u"vectors.fadeOut.channel4", u"view.backgroundColor", u"view.dAltitude",
        u"view.far", u"view.fovx", u"view.fovy", u"view.geolocation", u"view.mapColor", u"view.near", u"view.orgx",
        u"view.orgy", u"view.perspMatrix", u"view.ratio", u"view.right", u"view.scalingRatio", u"view.sizex",
        u"view.sizey", u"view.up", u"view.visibilityLimit", u"view.worldMatrix", u"view.worldMatrixDP",
        u"view.worldOrigin", u"placementCursor" };
    for (const char16_t* path : paths)
        EXPECT_NE(world.at(path), nullptr) << toUtf8(path);
}

} // namespace
