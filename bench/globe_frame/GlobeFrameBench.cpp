// Frame time of the 3D view at 800 x 600 on an X display (run it under Xvfb
// with llvmpipe): the bundled globe served from its packed folder by our
// local plug-in, the GUI tree of data/gui.ini in its band under the view, at
// a space, a regional and a low tilted view. Before timing, synchronised
// frames run until one leaves nothing pending (warm); then each timed frame
// is the main loop's: the node cache's update, all passes, the screen
// overlay with the GUI, and the swap. Beside each frame the fans that frame
// drew are drawn plainly, as one textured triangle list in the same window,
// so "ratio" tells what the passes cost over the bare geometry.
// Goals: frame_ms under 16.7 with 8 cores, ratio at most 2.
//
// Terrain streaming is off: the globe is drawn as the tessellation's fans,
// the geometry the plain list repeats.
#include "GlobeSource.h"
#include "app/GuiRoot.h"
#include "common/base/GlobeMath.h"
#include "common/base/Matrix44d.h"
#include "common/base/ViewRecord.h"
#include "common/dbase/Drawable.h"
#include "common/dbase/LabelManager.h"
#include "common/dbase/Transformable.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "data/NodeCache.h"
#include "features/SphereEarthPicker.h"
#include "features/ViewFootprint.h"
#include "features/gui/Frame.h"
#include "globe/Atmosphere.h"
#include "globe/FramePasses.h"
#include "globe/FrameSettings.h"
#include "globe/GlobeOverlays.h"
#include "globe/GlobeSceneWiring.h"
#include "globe/GlobeServices.h"
#include "globe/GraphicsStartup.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "globe/TerrainManager.h"
#include "globe/Tessellation.h"
#include "globe/TextureTable.h"
#include "kit/core/KitStartup.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igVertexArray.h"
#include "navigation/ViewState.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr int kGuiHeight = 40;
constexpr float kFieldOfView = 60.0f;
constexpr int kMaxWarmFrames = 400;

class BenchWindow {
public:
    ~BenchWindow()
    {
        if (context_ != nullptr)
            context_->release();
        if (display_ == nullptr)
            return;
        destroyGlxWindow(device_);
        XDestroyWindow(display_, window_);
        closeGlxDisplay(display_);
    }
    std::string open()
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            return "no X display: run under xvfb-run";
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(
            display_, RootWindow(display_, screen), 0, 0, kViewWidth, kViewHeight + kGuiHeight, 0, 0, 0);
        XMapWindow(display_, window_);
        XSync(display_, False);
        if (openGlxDevice(display_, window_, device_) != kStatusSuccess)
            return "cannot use the X window as a device";
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = kViewWidth;
        description.height = kViewHeight + kGuiHeight;
        description.parameter = 1.0f;
        context_->createRenderDestination(&description);
        context_->setWindowHandle(reinterpret_cast<void*>(window_));
        context_->setDeviceContext(&device_);
        igDisplayProperties properties;
        properties.swapInterval = 0;
        context_->setDisplayProperties(&properties);
        if (context_->initializeContext() != kSuccess)
            return "no GL context";
        return {};
    }
    igOglVisualContext& context() { return *context_; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
};

// The fans of the terrain manager's last frame as one textured triangle
// list, positions as the terrain keeps them (relative to the draw origin).
class PlainFans {
public:
    explicit PlainFans(igVisualContext& context)
        : context_(context)
    {
        constexpr int side = 256;
        std::vector<uint8_t> texels(side * side * 4);
        for (int i = 0; i < side * side; ++i) {
            const bool land = ((i % side) / 16 + (i / side) / 16) % 2 != 0;
            texels[i * 4 + 0] = land ? 40 : 30;
            texels[i * 4 + 1] = land ? 140 : 60;
            texels[i * 4 + 2] = land ? 60 : 160;
            texels[i * 4 + 3] = 255;
        }
        image_ = igImage::create();
        image_->setImage(texels.data(), IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_IMAGE_ORDER_OGL, side, side);
        texture_ = context.createTexture(side, side, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 0, 0);
        context.setTextureMinFilter(texture_, IG_GFX_TEXTURE_FILTER_LINEAR);
        context.setTextureMagFilter(texture_, IG_GFX_TEXTURE_FILTER_LINEAR);
        context.setTextureImage(texture_, image_);
    }
    ~PlainFans()
    {
        if (list_ != nullptr)
            list_->release();
        image_->release();
        context_.destroyTexture(texture_);
    }

    // Takes the fans of the terrain manager's last frame; their count.
    uint32_t take(const mwTerrainManager& terrain)
    {
        const TerrainFan* fans = terrain.fans();
        const TileVertex* vertices = terrain.vertices();
        const uint16_t* indices = terrain.indices();
        std::vector<const TileVertex*> corners;
        uint32_t first = 0;
        for (uint32_t i = 0; i < terrain.fanCount(); ++i) {
            const uint32_t count = fans[i].indexCount;
            for (uint32_t k = 1; count > 2 && k + 1 < count; ++k)
                for (uint32_t corner : { first, first + k, first + k + 1 })
                    corners.push_back(&vertices[indices[corner]]);
            first += count;
        }
        if (list_ != nullptr)
            list_->release();
        list_ = nullptr;
        triangles_ = static_cast<int>(corners.size() / 3);
        if (corners.empty())
            return terrain.fanCount();
        igVertexFormat format;
        format.word = igVertexFormat::kPosition | (1u << igVertexFormat::kTextureCoordShift);
        list_ = igVertexArray::create();
        list_->configure(&format, static_cast<uint32_t>(corners.size()), IG_GFX_USAGE_WRITE_ONLY, &context_);
        for (uint32_t i = 0; i < corners.size(); ++i) {
            list_->setPosition(i, igVec3f { corners[i]->x, corners[i]->y, corners[i]->z });
            list_->setTextureCoord(0, i, igVec2f { corners[i]->u, corners[i]->v });
        }
        return terrain.fanCount();
    }

    void draw()
    {
        if (list_ == nullptr)
            return;
        context_.setTextureEnabled(0, true);
        context_.bindTexture(texture_, 0);
        context_.setColor(0xFFFFFFFF);
        context_.setVertexArray(list_);
        context_.drawPrimitives(IG_GFX_DRAW_TRIANGLES, triangles_, 0);
        context_.setVertexArray(nullptr);
        context_.setTextureEnabled(0, false);
    }

private:
    igVisualContext& context_;
    igImage* image_ = nullptr;
    int texture_ = 0;
    igVertexArray* list_ = nullptr;
    int triangles_ = 0;
};

// Everything one run shares: settings, the streamed globe, window, start-up,
// the GUI tree and the renderers.
struct World {
    mwArena arena;
    mwRoot block;
    GlobeSource source;
    std::unique_ptr<BenchWindow> window;
    std::unique_ptr<ViewState> view;
    std::unique_ptr<AtmosphereRenderer> atmosphere;
    std::unique_ptr<GlobeOverlays> overlays;
    std::unique_ptr<PlainFans> plain;
    std::unique_ptr<FramePasses> passes;
    mwDrawable* gui = nullptr;
    int guiControls = 0;
    bool renderers = false;
    ViewFootprint footprint;
    Vec3d circleCentre;
    std::string failure;

    World()
    {
        arena.initTables();
        arena.setFolders(u"/nonexistent-bench", u"/nonexistent-bench");
        buildSettingsSchema(&block);
        using frame_settings::setNumber;
        setNumber(u"view.sizex", kViewWidth);
        setNumber(u"view.sizey", kViewHeight);
        setNumber(u"view.orgx", 0);
        setNumber(u"view.orgy", kGuiHeight);
        setNumber(u"view.fovx", kFieldOfView);
        setNumber(u"gui.orgx", 0);
        setNumber(u"gui.orgy", 0);
        setNumber(u"gui.sizex", kViewWidth);
        setNumber(u"gui.sizey", kGuiHeight);
        setNumber(u"state.intro", 0);
        setNumber(u"circle.enable", 1);
        setNumber(u"circle.radius", 0.05);
        setNumber(u"placementCursor", 1);
        setNumber(u"export.legend.terrainStreaming", 0);
        metresToRadii = static_cast<float>(0.001 / 6378.137);
        view = std::make_unique<ViewState>(buildViewMatrix(kStartViewRecord), arena.root, nullptr);
        view->setViewport(kViewWidth, kViewHeight, kFieldOfView, true);
        view->publish();
        // Start-up's order: the database root before the window.
        failure = source.open(GlobeSourceOptions { OV3D_BENCH_GLOBE, OV3D_FLATFILE_PLUGIN, {}, {} }, arena.root);
        if (!failure.empty())
            return;
        window = std::make_unique<BenchWindow>();
        failure = window->open();
        if (!failure.empty())
            return;
        igOglVisualContext& context = window->context();
        GraphicsOptions options;
        options.resourceFolder = OV3D_RESOURCE_DIR;
        options.iconFolder = "/nonexistent-bench/icons";
        if (initGraphics(&context, options) != kStatusSuccess) {
            failure = "graphics start-up failed";
            return;
        }
        if (initGlobeRenderers(&context, block, sceneRoots().root3d) != kStatusSuccess) {
            failure = "the clip texture or the terrain manager cannot be made";
            return;
        }
        renderers = true;
        if (!registerWidgetClasses()) {
            failure = "the GUI tree's classes cannot be registered";
            return;
        }
        gui = readGuiTree(OV3D_GUI_FILE);
        const auto* guiFrame = dynamic_cast<const mwTransformable*>(gui);
        if (guiFrame == nullptr || guiFrame->childCount == 0) {
            failure = "the GUI tree " OV3D_GUI_FILE " holds no controls";
            return;
        }
        guiControls = guiFrame->childCount;
        placeGuiTree(gui, kViewWidth, kViewHeight, kGuiHeight);
        atmosphere = std::make_unique<AtmosphereRenderer>(&context, &footprint);
        overlays = std::make_unique<GlobeOverlays>(&context);
        plain = std::make_unique<PlainFans>(context);
        arena.root->find(u"circle.center")->data.p = &circleCentre;
        GlobeScene scene = makeGlobeScene(*sceneRoots().root3d, &context);
        scene.guiNeedsRedraw = [this] { gui->needsRedraw(); };
        scene.drawGui = [this, &context](float weight, int pass) { gui->draw(&context, weight, pass); };
        passes = std::make_unique<FramePasses>(
            scene, atmosphere.get(), overlays.get(), textureTable(), sceneLabelManager());
    }
    ~World()
    {
        passes.reset();
        plain.reset();
        overlays.reset();
        atmosphere.reset();
        delete gui;
        if (renderers)
            shutdownGlobeRenderers();
        if (window != nullptr)
            shutdownGraphics();
        view.reset();
    }

    void look(const ViewRecord& record)
    {
        view->setViewMatrix(buildFocusViewMatrix(record));
        view->publish();
        Vec3d centre { record.a / M_PI, record.b / M_PI, 0.0 };
        SphereEarthPicker picker
            = SphereEarthPicker::lookingDown(centre.x * 180.0, centre.y * 180.0, record.c, kFieldOfView);
        picker.halfWidth = std::tan(view->fovx * M_PI / 360.0);
        picker.halfHeight = std::tan(view->fovy * M_PI / 360.0);
        footprint.update(picker);
        geoToCartesian(centre);
        circleCentre = centre;
    }

    // One frame of the main loop; whether the root was there before it.
    bool frame(igOglVisualContext& context)
    {
        frameStep = 1.0 / 60.0;
        changeCounter.fetch_add(1);
        view->commit();
        const bool hadRoot = sceneRoots().root3d->getRoot() != nullptr;
        context.beginFrame();
        passes->prepareFrame();
        passes->drawScenePasses(&context, FramePasses::kAllPasses);
        passes->drawScreenOverlay(&context, 1);
        gl().Finish();
        context.endFrame();
        source.cache->updateFrame();
        return hadRoot;
    }

    // Synchronised frames until one leaves nothing pending; whether one did.
    bool warm(igOglVisualContext& context)
    {
        frame_settings::setNumber(u"synchronization.enable", 1);
        bool settled = false;
        for (int i = 0; i < kMaxWarmFrames && !settled; ++i)
            settled = frame(context) && !globeServices().synchronised.incomplete;
        frame_settings::setNumber(u"synchronization.enable", 0);
        return settled;
    }
};

World& world()
{
    static KitCoreStartup kit;
    static bool graphics = (kitGraphicsStartup(), igOglVisualContext::getClassMeta(), true);
    (void)graphics;
    static World instance;
    return instance;
}

void runViews(benchmark::State& state, const ViewRecord& record)
{
    World& w = world();
    if (!w.failure.empty()) {
        state.SkipWithError(w.failure.c_str());
        return;
    }
    w.look(record);
    igOglVisualContext& context = w.window->context();
    if (!w.warm(context)) {
        state.SkipWithError("the view still has pending packets after the warm-up frames");
        return;
    }
    w.frame(context);
    const uint32_t fans = w.plain->take(*terrainManager());
    GlApi& api = gl();
    using Clock = std::chrono::steady_clock;
    std::vector<double> frameTimes, plainTimes;
    for (auto _ : state) {
        const auto start = Clock::now();
        w.frame(context);
        const auto middle = Clock::now();

        // The same fans as one textured list, same window, same matrices.
        context.beginFrame();
        context.setViewport(0, kGuiHeight, kViewWidth, kViewHeight);
        context.clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
        igMatrix44f projection {}, model {};
        const Matrix44d& persp = w.view->perspMatrix;
        const Matrix44d& dp = w.view->worldMatrixDP;
        for (int i = 0; i < 16; ++i) {
            projection.m[i] = static_cast<float>(persp.m[i]);
            model.m[i] = static_cast<float>(dp.m[i]);
        }
        context.loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, projection);
        context.loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, model);
        w.plain->draw();
        api.Finish();
        context.endFrame();
        const auto end = Clock::now();

        const double frame = std::chrono::duration<double>(middle - start).count();
        frameTimes.push_back(frame);
        plainTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(frame);
    }
    // Medians: a frame hit by another process's burst moves a mean.
    auto median = [](std::vector<double> values) {
        if (values.empty())
            return 0.0;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    const double frameMedian = median(frameTimes), plainMedian = median(plainTimes);
    state.counters["fans"] = fans;
    state.counters["gui_controls"] = w.guiControls;
    state.counters["frame_ms"] = 1000.0 * frameMedian;
    state.counters["plain_ms"] = 1000.0 * plainMedian;
    state.counters["ratio"] = plainMedian > 0.0 ? frameMedian / plainMedian : 0.0;
}

void BM_FrameSpace(benchmark::State& state)
{
    runViews(state, ViewRecord { 0.3, 0.2, 3.0, 0.0, 0.0, 0.0, 0.0 });
}
void BM_FrameRegional(benchmark::State& state)
{
    runViews(state, ViewRecord { 0.3, 0.2, 0.05, 0.0, 0.0, 0.0, 0.0 });
}
void BM_FrameLowTilted(benchmark::State& state)
{
    runViews(state, ViewRecord { 0.3, 0.2, 0.002, 1.3, 0.0, 0.0, 0.0 });
}

BENCHMARK(BM_FrameSpace)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRegional)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLowTilted)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
