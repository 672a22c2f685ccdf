// What a pass of the main loop costs besides drawing: the pump with a frame
// wanted (nothing waiting), the change queue, the navigation commands, the
// view update with the program's cameras and view footprint, the provider
// table's sighting of provider 0 and its usage tick, and the copyright
// overlay's update. It is timed beside a bare clear-and-swap frame of an
// 800 x 700 window on the X display, in the same run (run it under
// xvfb-run). Goal: the pass costs at most 5% of the bare frame ("share").
#include "app/AppServices.h"
#include "app/MainLoop.h"
#include "common/base/Utf8.h"
#include "common/dbase/AttributionOverlay.h"
#include "common/registry/Arena.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "data/ProviderTable.h"
#include "features/ViewFootprint.h"
#include "globe/ChannelLodTable.h"
#include "kit/core/KitStartup.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "navigation/Cameras.h"
#include "navigation/InputSettings.h"
#include "navigation/NavigationCommands.h"
#include "platform/gl/GlApi.h"
#include "platform/waker/Waker.h"
#include "platform/win/Message.h"
#include "ui/UiApplication.h"
#include "win32OGL/igOglVisualContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 700;

KitCoreStartup gKit;
double gBareFrameSeconds = 0.0;

class NoDrawing final : public FrameDrawer {
public:
    void beginFrame() override { }
    void drawScene() override { }
    void drawScreenOverlay() override { }
    void endFrame() override { }
};

// The program's registry, cameras, provider table, channel table,
// attribution overlay and an application object without a window.
struct LoopWorld {
    LoopWorld()
    {
        char pattern[] = "/tmp/app_loop.XXXXXX";
        top = mkdtemp(pattern);
        // The provider table keeps its counters in the user's registry: ours.
        setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
        std::filesystem::create_directories(top / "i");
        std::filesystem::create_directories(top / "u");
        changeCounter = 1;
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((top / "i").string()), fromUtf8((top / "u").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        root = arena->root;
        setInputSettingsRoot(root);
        mainThreadId.store(1);
        win::attachWaker(&mainThreadWaker());
        application = std::make_unique<UiApplication>(bindPumpSettings(root), UiApplicationHooks {});
        metresToRadii = static_cast<float>(0.001 / 6378.137);
        createCameras(root, programTerrainQuery());
        ProviderTableSettings settings;
        for (int id = 0; id < 8; ++id)
            settings.providers.push_back({ id, false, u"(c) provider", -1, id });
        providers = std::make_unique<ProviderTable>(settings, ProviderTableEnvironment {});
        installDrawingServices(root, nullptr, providers.get());
        createChannelTable(root);
        createAttributionOverlay();
        footprint = std::make_unique<ViewFootprint>(FootprintSettings::bind(root));
        updater = std::make_unique<ViewFootprintUpdater>(*footprint);

        hooks.markProviders = [this] {
            providers->markVisible(0);
            attributionOverlay()->update();
            providers->markVisibleUsed();
            providers->updateUsage();
        };
        hooks.applicationStep = [this] {
            const int result = application->Run(0);
            queue.dispatch();
            applyNavigationSettings();
            return result;
        };
        hooks.updateChannels = [] { channelTable()->update(false); };
        hooks.updateFootprint = [this] { updater->update(); };
    }
    ~LoopWorld()
    {
        updater.reset();
        destroyAttributionOverlay();
        destroyChannelTable();
        removeDrawingServices();
        providers.reset();
        destroyCameras();
        application.reset();
        win::attachWaker(nullptr);
        mainThreadId.store(0);
        setInputSettingsRoot(nullptr);
        block.reset();
        arena.reset();
        std::filesystem::remove_all(top);
    }

    std::filesystem::path top;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    mwValue* root = nullptr;
    std::unique_ptr<UiApplication> application;
    std::unique_ptr<ProviderTable> providers;
    std::unique_ptr<ViewFootprint> footprint;
    std::unique_ptr<ViewFootprintUpdater> updater;
    mwChangeQueue queue;
    MainLoopHooks hooks;
};

void BareFrame(benchmark::State& state)
{
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    const Window window
        = XCreateSimpleWindow(display, RootWindow(display, DefaultScreen(display)), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    GlxDevice device;
    auto* context = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
    igRenderDestinationDescription description;
    description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
    description.width = kWidth;
    description.height = kHeight;
    description.parameter = 1.0f;
    bool ready = openGlxDevice(display, window, device) == kStatusSuccess && context != nullptr;
    if (ready) {
        context->createRenderDestination(&description);
        context->setWindowHandle(reinterpret_cast<void*>(window));
        context->setDeviceContext(&device);
        igDisplayProperties properties;
        properties.swapInterval = 0;
        context->setDisplayProperties(&properties);
        ready = context->initializeContext() == kSuccess;
    }
    if (!ready) {
        state.SkipWithError("no GL context on the display");
    } else {
        const auto begin = std::chrono::steady_clock::now();
        for (auto _ : state) {
            context->beginFrame();
            gl().ClearColor(0.2f, 0.2f, 0.2f, 1.0f);
            gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            context->endFrame();
        }
        gl().Finish();
        gBareFrameSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count()
            / static_cast<double>(state.iterations());
    }
    if (context != nullptr)
        context->release();
    destroyGlxWindow(device);
    XDestroyWindow(display, window);
    closeGlxDisplay(display);
}

void LoopPassWithoutDrawing(benchmark::State& state)
{
    LoopWorld world;
    NoDrawing drawer;
    MainLoop loop(world.root, drawer, world.hooks);
    loop.defaultPlacemarkPasses = 0;
    if (mwValue* draw = world.root->find(u"model.draw"))
        draw->setBool(true);
    // A still view: the schema's autopilot and offset values count as already
    // used, so no flight starts (a flight moves the view and every pass pays for
    // that, as a drawn frame would many times over).
    for (const char16_t* path : { u"export.autopilot.longitude", u"export.autopilot.latitude",
             u"export.autopilot.altitude", u"export.autopilot.attitude", u"export.autopilot.rotatude",
             u"export.autopilot.velocitude", u"gui.dlon", u"gui.dlat" }) {
        if (mwValue* value = world.root->find(path))
            value->changeStamp = value->evaluationStamp;
    }
    mwValue* freeRun = world.root->find(u"state.freeRun");
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A frame is always wanted, so the pump returns without waiting.
        freeRun->setBool(true);
        benchmark::DoNotOptimize(loop.runPass());
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double pass = elapsed / static_cast<double>(state.iterations());
    // The library first runs the loop a few times to size the measured run;
    // those short runs hold the cold first passes, so only a run that lasted
    // most of the minimum time is judged (an error would end the benchmark
    // on its first, one-pass run).
    if (gBareFrameSeconds > 0.0 && elapsed >= 0.5) {
        state.counters["share"] = pass / gBareFrameSeconds;
        state.counters["bare_frame_us"] = gBareFrameSeconds * 1e6;
        state.counters["pass_us"] = pass * 1e6;
        if (pass / gBareFrameSeconds > 0.05)
            state.SkipWithError(("goal missed: a pass takes " + std::to_string(pass * 1e6)
                + " us, more than 5% of a bare "
                  "frame of "
                + std::to_string(gBareFrameSeconds * 1e6) + " us")
                                    .c_str());
    }
}

BENCHMARK(BareFrame)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(LoopPassWithoutDrawing)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
