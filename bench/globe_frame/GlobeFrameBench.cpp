// Frame time of the 3D view's passes at 800 x 600 on an X display (run it
// under Xvfb with llvmpipe): a space, a regional and a low tilted view, each
// frame all passes, the screen overlay and the swap. Beside each frame the
// same fans are drawn plainly, as one textured triangle list in the same
// window, so "ratio" tells what the passes cost over the bare geometry.
// Goals: frame_ms under 16.7 with 8 cores, ratio at most 2.
//
// The globe is a stand-in until the quad tree and terrain manager are wired:
// a sphere of 64 x 32 tiles, each a textured fan of 17 vertices drawn with
// one call, as the terrain draws its fans.
#include "common/base/GlobeMath.h"
#include "common/base/Matrix44d.h"
#include "common/base/ViewRecord.h"
#include "common/dbase/LabelManager.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "features/SphereEarthPicker.h"
#include "features/ViewFootprint.h"
#include "globe/Atmosphere.h"
#include "globe/FramePasses.h"
#include "globe/FrameSettings.h"
#include "globe/GlobeOverlays.h"
#include "globe/GraphicsStartup.h"
#include "globe/TextureTable.h"
#include "kit/core/KitStartup.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igVertexArray.h"
#include "navigation/ViewState.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <benchmark/benchmark.h>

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
constexpr int kTilesAcross = 64;
constexpr int kTilesDown = 32;
constexpr int kFanRim = 16; // rim vertices of a fan; the first repeats at the end
constexpr int kFanVertices = kFanRim + 2;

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

// The stand-in globe: textured fans, drawn one call per fan, or all of them
// as one triangle list.
class FanGlobe {
public:
    explicit FanGlobe(igVisualContext& context)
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
        igVertexFormat format;
        format.word = igVertexFormat::kPosition | (1u << igVertexFormat::kTextureCoordShift);
        fans_ = igVertexArray::create();
        fans_->configure(&format, kTilesAcross * kTilesDown * kFanVertices, IG_GFX_USAGE_WRITE_ONLY, &context);
        list_ = igVertexArray::create();
        list_->configure(&format, kTilesAcross * kTilesDown * kFanRim * 3, IG_GFX_USAGE_WRITE_ONLY, &context);
    }
    ~FanGlobe()
    {
        fans_->release();
        list_->release();
        image_->release();
        context_.destroyTexture(texture_);
    }

    // Positions relative to origin, as the terrain keeps them.
    void build(const Vec3d& origin)
    {
        uint32_t fanIndex = 0, listIndex = 0;
        auto at = [&](double x, double y, igVec3f& p, igVec2f& t) {
            Vec3d g { x, y, 0.0 };
            t = igVec2f { static_cast<float>(x / 2 + 0.5), static_cast<float>(y / 2 + 0.5) };
            geoToCartesian(g);
            p = igVec3f { static_cast<float>(g.x - origin.x), static_cast<float>(g.y - origin.y),
                static_cast<float>(g.z - origin.z) };
        };
        const double w = 2.0 / kTilesAcross, h = 1.0 / kTilesDown;
        for (int ty = 0; ty < kTilesDown; ++ty) {
            for (int tx = 0; tx < kTilesAcross; ++tx) {
                const double x0 = -1.0 + tx * w, y0 = -0.5 + ty * h;
                igVec3f p[kFanVertices];
                igVec2f t[kFanVertices];
                at(x0 + w / 2, y0 + h / 2, p[0], t[0]);
                for (int k = 0; k <= kFanRim; ++k) {
                    // Round the tile's border, four rim vertices an edge.
                    const int r = k % kFanRim;
                    const int edge = r / 4, step = r % 4;
                    const double s = step / 4.0;
                    const double x = edge == 0 ? x0 + s * w : edge == 1 ? x0 + w : edge == 2 ? x0 + w - s * w : x0;
                    const double y = edge == 0 ? y0 : edge == 1 ? y0 + s * h : edge == 2 ? y0 + h : y0 + h - s * h;
                    at(x, y, p[k + 1], t[k + 1]);
                }
                for (int k = 0; k < kFanVertices; ++k) {
                    fans_->setPosition(fanIndex, p[k]);
                    fans_->setTextureCoord(0, fanIndex++, t[k]);
                }
                for (int k = 1; k <= kFanRim; ++k) {
                    for (int corner : { 0, k, k + 1 }) {
                        list_->setPosition(listIndex, p[corner]);
                        list_->setTextureCoord(0, listIndex++, t[corner]);
                    }
                }
            }
        }
    }

    void drawFans()
    {
        prepare();
        context_.setVertexArray(fans_);
        for (int fan = 0; fan < kTilesAcross * kTilesDown; ++fan)
            context_.drawPrimitives(IG_GFX_DRAW_TRIANGLE_FAN, kFanRim, fan * kFanVertices);
        context_.setVertexArray(nullptr);
    }
    void drawList()
    {
        prepare();
        context_.setVertexArray(list_);
        context_.drawPrimitives(IG_GFX_DRAW_TRIANGLES, kTilesAcross * kTilesDown * kFanRim, 0);
        context_.setVertexArray(nullptr);
    }

private:
    void prepare()
    {
        context_.setTextureEnabled(0, true);
        context_.bindTexture(texture_, 0);
        context_.setColor(0xFFFFFFFF);
    }

    igVisualContext& context_;
    igImage* image_ = nullptr;
    int texture_ = 0;
    igVertexArray* fans_ = nullptr;
    igVertexArray* list_ = nullptr;
};

// Everything one run shares: settings, window, start-up and the renderers.
struct World {
    mwArena arena;
    mwRoot block;
    std::unique_ptr<BenchWindow> window;
    std::unique_ptr<ViewState> view;
    std::unique_ptr<AtmosphereRenderer> atmosphere;
    std::unique_ptr<GlobeOverlays> overlays;
    std::unique_ptr<FanGlobe> globe;
    std::unique_ptr<FramePasses> passes;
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
        setNumber(u"view.orgy", kGuiHeight);
        setNumber(u"gui.orgx", 0);
        setNumber(u"gui.orgy", 0);
        setNumber(u"gui.sizex", kViewWidth);
        setNumber(u"gui.sizey", kGuiHeight);
        setNumber(u"state.intro", 0);
        setNumber(u"circle.enable", 1);
        setNumber(u"circle.radius", 0.05);
        setNumber(u"placementCursor", 1);
        window = std::make_unique<BenchWindow>();
        failure = window->open();
        if (!failure.empty())
            return;
        igOglVisualContext& context = window->context();
        GraphicsOptions options;
        options.iconFolder = "/nonexistent-bench/icons";
        if (initGraphics(&context, options) != kStatusSuccess) {
            failure = "graphics start-up failed";
            return;
        }
        view = std::make_unique<ViewState>(buildViewMatrix(kStartViewRecord), arena.root, nullptr);
        view->setViewport(kViewWidth, kViewHeight, 60.0f, true);
        atmosphere = std::make_unique<AtmosphereRenderer>(&context, &footprint);
        overlays = std::make_unique<GlobeOverlays>(&context);
        globe = std::make_unique<FanGlobe>(context);
        arena.root->find(u"circle.center")->data.p = &circleCentre;
        GlobeScene scene;
        scene.hasRoot = [] { return true; };
        scene.drawTerrain = [this] { globe->drawFans(); };
        passes = std::make_unique<FramePasses>(
            scene, atmosphere.get(), overlays.get(), textureTable(), sceneLabelManager());
    }
    ~World()
    {
        passes.reset();
        globe.reset();
        overlays.reset();
        atmosphere.reset();
        view.reset();
        shutdownGraphics();
    }

    void look(const ViewRecord& record)
    {
        view->setViewMatrix(buildViewMatrix(record));
        view->publish();
        Vec3d centre { record.a / M_PI, record.b / M_PI, 0.0 };
        SphereEarthPicker picker = SphereEarthPicker::lookingDown(centre.x * 180.0, centre.y * 180.0, record.c, 60.0);
        footprint.update(picker);
        geoToCartesian(centre);
        circleCentre = centre;
        globe->build(view->worldOrigin);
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
    GlApi& api = gl();
    using Clock = std::chrono::steady_clock;
    double frameSeconds = 0.0, plainSeconds = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        frameStep = 1.0 / 60.0;
        changeCounter.fetch_add(1);
        w.view->commit();
        context.beginFrame();
        w.passes->prepareFrame();
        w.passes->drawScenePasses(&context, FramePasses::kAllPasses);
        w.passes->drawScreenOverlay(&context, 1);
        api.Finish();
        context.endFrame();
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
        w.globe->drawList();
        context.setTextureEnabled(0, false);
        api.Finish();
        context.endFrame();
        const auto end = Clock::now();

        const double frame = std::chrono::duration<double>(middle - start).count();
        frameSeconds += frame;
        plainSeconds += std::chrono::duration<double>(end - middle).count();
        ++frames;
        state.SetIterationTime(frame);
    }
    if (frames > 0) {
        state.counters["frame_ms"] = 1000.0 * frameSeconds / static_cast<double>(frames);
        state.counters["plain_ms"] = 1000.0 * plainSeconds / static_cast<double>(frames);
        state.counters["ratio"] = plainSeconds > 0.0 ? frameSeconds / plainSeconds : 0.0;
    }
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
    runViews(state, ViewRecord { 0.3, 0.2, 0.002, 1.0, 0.0, 0.0, 0.0 });
}

BENCHMARK(BM_FrameSpace)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRegional)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLowTilted)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
