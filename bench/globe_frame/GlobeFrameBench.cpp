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
// In those three views terrain streaming is off: the globe is drawn as the
// tessellation's fans, the geometry the plain list repeats.
//
// BM_Flight flies what a user flies, terrain streaming on, with the texture
// options the program picks on its first run and the program's memory
// budget: turns, tilts, zooms to the ground and back, across the date line
// and over the north pole, one unsynchronised frame per step. It reports the
// warm static frame of its start view (static_ms, a median), the flight's
// worst frame and 99th percentile beside it, and the process's resident
// memory. Goals on llvmpipe at 800 x 600: worst_ms under 50, p99_ms at most
// 1.5 x static_ms. BM_FlightMemory flies the same flight twelve times:
// rss_mb_N is the resident memory after loop N, and from the tenth loop on
// it stays within 5 % (growth = last loop / tenth loop).
#include "GlobeSource.h"
#include "ViewPicker.h"
#include "app/AppServices.h"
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
#include "features/ViewFootprint.h"
#include "features/gui/Frame.h"
#include "globe/Atmosphere.h"
#include "globe/ChannelLodTable.h"
#include "globe/ClipTexture.h"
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
#include "win32OGL/DriverHeapPolicy.h"
#include "win32OGL/igOglVisualContext.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
constexpr double kDegree = M_PI / 180.0;
// The program's memory budget ("Memory Usage") unless the user changes it.
constexpr int32_t kProgramMemoryMegabytes = 32;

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
        // The texture options of the program's first run (applyFirstRunTextureDefaults).
        setNumber(u"export.options.tex1.clipSize", 512);
        setNumber(u"export.options.anisotropyFrac", 1);
        metresToRadii = static_cast<float>(0.001 / 6378.137);
        view = std::make_unique<ViewState>(buildViewMatrix(kStartViewRecord), arena.root, nullptr);
        view->setViewport(kViewWidth, kViewHeight, kFieldOfView, true);
        view->publish();
        // Start-up's order: the database root before the window.
        failure = source.open(GlobeSourceOptions { OV3D_BENCH_GLOBE, OV3D_FLATFILE_PLUGIN, {}, {} }, arena.root);
        if (!failure.empty())
            return;
        source.cache->setMemoryUsageMegabytes(kProgramMemoryMegabytes);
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
        // The map layers' weights, as the program makes and steps them.
        createChannelTable(arena.root);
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
        destroyChannelTable();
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

    void setTerrainStreaming(bool on)
    {
        frame_settings::setNumber(u"export.legend.terrainStreaming", on ? 1 : 0);
        if (ClipTexture* clip = clipTexture())
            clip->setTerrainStreaming(on);
    }

    void look(const ViewRecord& record)
    {
        view->setViewMatrix(buildFocusViewMatrix(record));
        view->publish();
        // Past a pole the record's latitude goes on beyond 90 degrees: the
        // ground point is on the other side, half a turn round.
        double lat = std::remainder(record.b, 2 * M_PI), lon = record.a;
        if (std::fabs(lat) > M_PI / 2) {
            lat = std::copysign(M_PI, lat) - lat;
            lon += M_PI;
        }
        Vec3d centre { std::remainder(lon, 2 * M_PI) / M_PI, lat / M_PI, 0.0 };
        ViewPicker picker(*view);
        view->commit();
        footprint.update(picker);
        geoToCartesian(centre);
        circleCentre = centre;
    }

    // One frame of the main loop; whether the root was there before it.
    bool frame(igOglVisualContext& context)
    {
        frameStep = 1.0 / 60.0;
        changeCounter.fetch_add(1);
        if (ChannelLodTable* channels = channelTable())
            channels->update(false);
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

// The value below which the fraction of values lies (nearest rank); 0 for none.
double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    const size_t rank = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
    return values[rank];
}

// Resident memory now, and the peak so far, in megabytes.
double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(getpagesize()) / 1048576.0;
}

double peakResidentMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The flight: key views (longitude, latitude, degrees; range, radii; tilt and
// heading, degrees), each reached from the one before in so many frames,
// every number moving linearly. It turns the heading in place (where a turn
// once stalled every frame after it), tilts, zooms to the ground and back,
// crosses the date line low and tilted, and passes over the north pole by
// letting the latitude run on past 90 degrees.
struct FlightKey {
    double lon, lat, range, tilt, heading;
    int frames; // from the key before
};
constexpr FlightKey kFlight[] = {
    { 20, 10, 3.0, 0, 0, 0 }, { 20, 10, 0.3, 0, 0, 60 }, // zoom in
    { 20, 10, 0.3, 0, 120, 40 }, // turn in place
    { 20, 10, 0.05, 45, 200, 60 }, // tilt and zoom
    { 60, 20, 0.05, 45, 270, 60 }, // pan east
    { 170, -3, 0.45, 24, 31, 80 }, // towards the date line
    { 200, -3, 0.45, 24, 31, 60 }, // across it
    { 190, -3, 0.002, 70, 90, 80 }, // down to the ground, tilted
    { 190, -3, 0.002, 70, 300, 60 }, // turn on the ground
    { 190, 40, 0.3, 20, 0, 80 }, // up and north
    { 190, 80, 0.2, 30, 0, 40 }, { 190, 110, 0.2, 30, 0, 60 }, // over the pole
    { 190, 110, 3.0, 0, 0, 60 }, // back to space
};

ViewRecord flightView(const FlightKey& from, const FlightKey& to, double t)
{
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return ViewRecord { mix(from.lon, to.lon) * kDegree, mix(from.lat, to.lat) * kDegree, mix(from.range, to.range),
        mix(from.tilt, to.tilt) * kDegree, mix(from.heading, to.heading) * kDegree, 0.0, 0.0 };
}

ViewRecord flightStart()
{
    return flightView(kFlight[0], kFlight[0], 0.0);
}

World& world()
{
    // The program's heap policy, set before anything draws: without it the
    // flight times glibc handing llvmpipe's binning memory back to the
    // kernel after every frame, not what a user's frames cost.
    static bool heap = (keepHeapForTheDriver(), true);
    (void)heap;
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
    w.setTerrainStreaming(false);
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
    const double frameMedian = percentile(frameTimes, 0.5), plainMedian = percentile(plainTimes, 0.5);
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

// One flight, each frame timed as the main loop's frame; the frame times.
std::vector<double> fly(World& w, igOglVisualContext& context)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    for (size_t k = 1; k < std::size(kFlight); ++k) {
        for (int i = 1; i <= kFlight[k].frames; ++i) {
            w.look(flightView(kFlight[k - 1], kFlight[k], static_cast<double>(i) / kFlight[k].frames));
            const auto start = Clock::now();
            w.frame(context);
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    return times;
}

// The warm static frame of the flight's start view, terrain streaming on: a median.
double staticFrame(World& w, igOglVisualContext& context)
{
    w.look(flightStart());
    w.warm(context);
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        const auto start = Clock::now();
        w.frame(context);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return percentile(times, 0.5);
}

void BM_Flight(benchmark::State& state)
{
    World& w = world();
    if (!w.failure.empty()) {
        state.SkipWithError(w.failure.c_str());
        return;
    }
    w.setTerrainStreaming(true);
    igOglVisualContext& context = w.window->context();
    const double still = staticFrame(w, context);
    std::vector<double> all;
    for (auto _ : state) {
        w.look(flightStart());
        w.frame(context);
        const std::vector<double> times = fly(w, context);
        double total = 0;
        for (double t : times)
            total += t;
        state.SetIterationTime(total);
        all.insert(all.end(), times.begin(), times.end());
    }
    const double p99 = percentile(all, 0.99);
    state.counters["frames"] = static_cast<double>(all.size());
    state.counters["static_ms"] = 1000.0 * still;
    state.counters["median_ms"] = 1000.0 * percentile(all, 0.5);
    state.counters["p99_ms"] = 1000.0 * p99;
    state.counters["worst_ms"] = 1000.0 * (all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()));
    state.counters["p99_over_static"] = still > 0 ? p99 / still : 0.0;
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
}

void BM_FlightMemory(benchmark::State& state)
{
    World& w = world();
    if (!w.failure.empty()) {
        state.SkipWithError(w.failure.c_str());
        return;
    }
    constexpr int kLoops = 12;
    constexpr int kSettledLoop = 10;
    w.setTerrainStreaming(true);
    igOglVisualContext& context = w.window->context();
    for (auto _ : state) {
        double settled = 0, last = 0;
        for (int loop = 1; loop <= kLoops; ++loop) {
            w.look(flightStart());
            w.frame(context);
            fly(w, context);
            last = residentMegabytes();
            if (loop == kSettledLoop)
                settled = last;
            state.counters["rss_mb_" + std::to_string(loop)] = last;
        }
        state.counters["growth"] = settled > 0 ? last / settled : 0.0;
        const NodeCacheStatistics statistics = w.source.cache->statistics();
        state.counters["cache_mb"] = static_cast<double>(statistics.nodeBytes) / 1048576.0;
        state.counters["budget_mb"] = kProgramMemoryMegabytes;
    }
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
}

BENCHMARK(BM_FrameSpace)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRegional)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLowTilted)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flight)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FlightMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
