#include "app/AppMain.h"

#include "app/AppIdentity.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "app/BusinessSearch.h"
#include "app/CacheControl.h"
#include "app/DatabaseRootLoading.h"
#include "app/FrameGrabber.h"
#include "app/Geocoder.h"
#include "app/GpsReceiver.h"
#include "app/GuiRoot.h"
#include "app/HandOff.h"
#include "app/IdleTour.h"
#include "app/LengthUnits.h"
#include "app/MachineReport.h"
#include "app/MailSending.h"
#include "app/MainLoop.h"
#include "app/PlacesFiles.h"
#include "app/ProgramData.h"
#include "app/ScriptedBoxes.h"
#include "app/StartupLock.h"
#include "app/StreamingSettings.h"
#include "app/UiFacade.h"
#include "common/base/Clock.h"
#include "common/base/Folders.h"
#include "common/base/Log.h"
#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "common/dbase/AttributionOverlay.h"
#include "common/dbase/GlyphCache.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/Transformable.h"
#include "common/registry/Arena.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "common/shell/SeamRegistry.h"
#include "common/shell/ShellServices.h"
#include "data/DatabaseRoot.h"
#include "data/DatabaseRootLoadSettings.h"
#include "data/NodeCache.h"
#include "data/ProviderTable.h"
#include "features/EarthPicker.h"
#include "features/ViewFootprint.h"
#include "features/gui/Frame.h"
#include "globe/Atmosphere.h"
#include "globe/ChannelLodTable.h"
#include "globe/FramePasses.h"
#include "globe/GlDriverReport.h"
#include "globe/GlobeOverlays.h"
#include "globe/GlobeSceneWiring.h"
#include "globe/GraphicsStartup.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "kit/graphics/igVisualContext.h"
#include "navigation/Cameras.h"
#include "navigation/InputHandler.h"
#include "navigation/InputSettings.h"
#include "navigation/MotionModel.h"
#include "navigation/NavigationCommands.h"
#include "navigation/PlaceCycling.h"
#include "navigation/ViewState.h"
#include "platform/gl/GlApi.h"
#include "platform/waker/Waker.h"
#include "platform/win/Message.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

std::atomic<bool> gExitSignalled { false };
Waker* gSignalWaker = nullptr;

void onExitSignal(int)
{
    gExitSignalled.store(true, std::memory_order_relaxed);
    // A menu, box or dialog may hold the main thread in its own loop: the
    // quit ends it, where the wake alone would only be dispatched there.
    win::requestQuit(0);
    if (gSignalWaker != nullptr)
        gSignalWaker->wake(); // a write(2): safe in a handler
}

// Error boxes of start-up: caption 40045, stop icon, in front.
constexpr win::UINT kStopBox = 0x10 | 0x40000 | 0x10000; // MB_ICONSTOP | MB_TOPMOST | MB_SETFOREGROUND

mwValue* find(mwValue* root, const char16_t* path)
{
    return root != nullptr ? root->find(path) : nullptr;
}

double number(mwValue* root, const char16_t* path, double fallback)
{
    return settingNumber(root, path, fallback);
}

std::u16string text(mwValue* root, const char16_t* path)
{
    return settingText(root, path);
}

// Both change stamps at the change counter: the value counts as evaluated.
void markCurrent(mwValue* value)
{
    if (value == nullptr)
        return;
    value->changeStamp = value->evaluationStamp = changeCounter.load();
}

// Sets, notifies and marks current (both stamps at the change counter), so
// the value's operator does not recompute it.
void setCurrent(mwValue* value, double number)
{
    setSettingNumber(value, number);
    markCurrent(value);
}

// What a pass draws with.
class ProgramDrawer final : public FrameDrawer {
public:
    ProgramDrawer(igVisualContext* context, FramePasses& passes, mwValue* root)
        : context_(context)
        , passes_(passes)
        , grabber_(root)
    {
    }

    void beginFrame() override
    {
        context_->beginFrame();
        if (GlyphCache* glyphs = currentGlyphCache())
            glyphs->beginFrame();
    }
    void drawScene() override
    {
        passes_.prepareFrame();
        passes_.drawScenePasses(context_, FramePasses::kAllPasses);
        if (AttributionOverlay* attribution = attributionOverlay())
            attribution->draw(context_);
    }
    void drawScreenOverlay() override { passes_.drawScreenOverlay(context_, 1); }
    void endFrame() override
    {
        if (GlyphCache* glyphs = currentGlyphCache())
            glyphs->endFrame();
        if (NodeCache* cache = getNodeCache())
            cache->updateFrame();
        grabber_.endFrame();
        context_->endFrame();
    }

private:
    igVisualContext* context_;
    FramePasses& passes_;
    FrameGrabber grabber_;
};

// Everything start-up makes, torn down in the fixed order of shutdown.
struct Program {
    mwArena* arena = nullptr;
    mwValue* root = nullptr;
    mwRoot* block = nullptr;
    std::vector<std::u16string> files;
    igVisualContext* context = nullptr;
    std::unique_ptr<ViewFootprint> footprint;
    std::unique_ptr<AtmosphereRenderer> atmosphere;
    std::unique_ptr<GlobeOverlays> overlays;
    std::unique_ptr<FramePasses> passes;
    std::unique_ptr<mwChangeQueue> changeQueue;
    bool graphicsUp = false;
};

// A start-up step failed: the lock is released and the UI object goes (the
// rest of what start-up made ends with the process).
void releaseAndFail(StartupLock& lock)
{
    lock.release();
    destroyUiApplication();
}

int applicationStep(mwChangeQueue* queue)
{
    const int result = runMessageLoop(0);
    if (queue != nullptr)
        queue->dispatch();
    applyNavigationSettings();
    return result;
}

} // namespace

bool applyFirstRunTextureDefaults(mwValue* root, float driverMaxAnisotropy)
{
    if (number(root, u"loadedMyOptions", 0) != 0 || number(root, u"machineCapability.totalSystemMemory", 0) < 255
        || number(root, u"machineCapability.maxTextureSize", 0) < 1024
        || number(root, u"export.options.tex1.clipSize", 0) >= 1024)
        return false;
    setCurrent(find(root, u"export.options.tex1.clipSize"), 512);
    setCurrent(find(root, u"export.options.tex1.clipSizeRequested"), 512);
    setCurrent(find(root, u"export.options.anisotropyFrac"), driverMaxAnisotropy);
    setCurrent(find(root, u"export.options.anisotropyFracRequested"), driverMaxAnisotropy);
    return true;
}

std::vector<std::string> makeArgumentVector(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    arguments.push_back(toUtf8(getApplicationId()));
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr)
            arguments.emplace_back(argv[i]);
    }
    return arguments;
}

bool takeUseCurrentDirectory(std::vector<std::string>& arguments)
{
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "-usecwd") {
            arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

GlyphCacheSettings correctGlyphCacheSettings(
    int mapWidth, int mapHeight, int mapNumLods, int fontMapCount, int iconMapCount, bool japanese)
{
    auto pageSize = [](int size) {
        if (size <= 0 || size > 1024)
            return 1024;
        if (size < 256)
            return 256;
        int power = 256;
        while (power < size)
            power *= 2;
        return power;
    };
    GlyphCacheSettings out;
    out.pageWidth = pageSize(mapWidth);
    out.pageHeight = pageSize(mapHeight);
    out.levels = mapNumLods <= 0 ? 3 : (mapNumLods > 5 ? 5 : mapNumLods);
    out.fontPages = fontMapCount <= 0 ? (japanese ? 2 : 1) : (fontMapCount > 8 ? 8 : fontMapCount);
    out.iconPages = iconMapCount <= 0 ? 2 : (iconMapCount > 8 ? 8 : iconMapCount);
    return out;
}

void installExitSignals()
{
    gSignalWaker = &mainThreadWaker();
    struct sigaction action { };
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool exitRequestedBySignal()
{
    return gExitSignalled.load(std::memory_order_relaxed);
}

void requestExit()
{
    gExitSignalled.store(true, std::memory_order_relaxed);
    win::requestQuit(0);
    mainThreadWaker().wake();
}

void clearExitRequest()
{
    gExitSignalled.store(false, std::memory_order_relaxed);
}

int appMain(int argc, const char* const* argv, const std::function<void(mwValue* root)>& installUi)
{
    // 1. Floating-point exceptions stay masked (the default); no SIGFPE
    // handler is installed: returning from one re-runs the trapping
    // instruction forever.
    installExitSignals();

    // 2. "-usecwd".
    std::vector<std::string> arguments = makeArgumentVector(argc, argv);
    if (takeUseCurrentDirectory(arguments))
        setUseCurrentDirectory(true);

    // 3. The registry. The main thread is named and the change counter is 1
    // before it is built, so the first read of every value runs its operator
    // and changes made while building wake this thread.
    mainThreadId.store(static_cast<uint64_t>(gettid()));
    if (changeCounter.load() == 0)
        changeCounter.store(1);
    std::vector<const char*> narrow;
    for (const std::string& argument : arguments)
        narrow.push_back(argument.c_str());
    narrow.push_back(nullptr);
    Program program;
    registerSiteMetaOffsets(); // before the schema builds the site templates
    mwArenaSteps steps;
    steps.runSchema = runSettingsSchema;
    setArenaSteps(steps);
    program.arena = startArena(static_cast<int>(arguments.size()), narrow.data(), &program.files);
    if (program.arena == nullptr || program.arena->root == nullptr || program.arena->rootBlock == nullptr)
        return 1;
    program.root = program.arena->root;
    installScriptedBoxes();
    setInputSettingsRoot(program.root);
    program.block = program.arena->rootBlock;
    mwValue* root = program.root;

    // 4. Name and version.
    if (mwValue* name = find(root, u"appName"))
        name->setString(getApplicationId());
    if (mwValue* version = find(root, u"appVersion"))
        version->setString(getProgramVersion());

    // Only the files the command line named are handed over (never option words).
    std::vector<std::u16string> handOff { getApplicationId() };
    handOff.insert(handOff.end(), program.files.begin(), program.files.end());

    // 5, 6. One instance.
    StartupLock& lock = startupLock();
    lock.acquire();
    if (findRunningInstance()) {
        lock.release();
        bringOtherInstanceToFront();
        pushMWAFile(handOff);
        return 0;
    }
    // The only instance: what earlier runs attached to e-mails is no longer read.
    sweepMailAttachments();

    // 7. The install root is the current directory from here on.
    if (const char16_t* install = getInstallRoot(); install != nullptr && chdir(toUtf8(install).c_str()) != 0)
        logPrintf(gErrorChannel, u"cannot change to the install folder %s\n", install);

    // 8. The UI application and the input listener.
    const std::string installFolder = toUtf8(getInstallRoot());
    setUiResourceLocation(installFolder + "/data", toUtf8(getUiLanguage()), installFolder + "/generated");
    if (installUi)
        installUi(root);
    createUiApplication();
    registerInputListener(&getInputHandler());

    // 9. A planet server chosen in the options.
    if (const std::u16string planet = text(root, u"export.options.planetServer"); !planet.empty()) {
        root->readUserFile(u"server.ini");
        if (mwValue* host = find(root, u"server.host"))
            host->setString(planet.c_str());
        if (mwValue* prefs = find(root, u"serverPrefs"))
            prefs->writeUserFile(u"server.ini", true);
    }

    // 10, 11. Splash; graphics capabilities; the database root.
    showSplash(40069);
    setSplashText(40017);
    applyGraphicsCapabilities(root);
    program.changeQueue = std::make_unique<mwChangeQueue>();
    applyHttpSettings(root, program.changeQueue.get());
    NodeCache* cache = createProgramNodeCache(*program.block, root);
    if (cache == nullptr || loadProgramDatabaseRoot(*cache, root) != kStatusSuccess) {
        releaseAndFail(lock);
        return 1;
    }

    // 12, 13.
    if (mwValue* separate = find(root, u"separateWindow"))
        separate->setBool(number(root, u"export.options.presentationMode", 0) != 0);
    if (const std::u16string crash = text(root, u"fatalCrashMsg"); !crash.empty()) {
        showErrorBox(40144, 40045, kStopBox, { crash });
        releaseAndFail(lock);
        return 1;
    }

    // 14. Places repaired.
    repairPlaceFiles(root);

    // 15. Banner.
    logPrintf(
        gNoticeChannel, u"Quorvex Corp. Quorvex %s (%s)\n", text(root, u"appVersion").c_str(), getBuildDate().c_str());

    // 16. The display.
    setSplashText(40018);
    const Status display = createDisplayWindow(getDisplayTitle(), 0, 0,
        static_cast<int>(number(root, u"view.sizex", 800)), static_cast<int>(number(root, u"view.sizey", 600)), 5);
    if (display != kStatusSuccess) {
        logPrintf(gNoticeChannel, u"Failed to create display. Aborting\n");
        hideSplash();
        showErrorBox(display == kUiWindowNotCreated ? 40086 : 40087, 40045, kStopBox);
        releaseAndFail(lock);
        return 1;
    }

    // 17. Graphics.
    setSplashText(40018);
    program.context = getVisualContext();
    if (program.context == nullptr) {
        releaseAndFail(lock);
        return 1;
    }
    reportGlDriver(gl(), static_cast<float>(number(root, u"export.options.anisotropyFrac", 0)));
    GraphicsOptions graphics;
    graphics.resourceFolder = installFolder + "/generated/resources";
    graphics.bitmapFolder = installFolder + "/generated/resources"; // the control strip's skin
    if (initGraphics(program.context, graphics) != kStatusSuccess) {
        releaseAndFail(lock);
        return 1;
    }
    program.graphicsUp = true;

    // 18. The machine report.
    if (!reportMachineConfiguration(root, program.context)) {
        shutdownGraphics();
        releaseAndFail(lock);
        return 1;
    }

    // 19. First-run texture defaults.
    applyFirstRunTextureDefaults(root, driverMaxAnisotropy());

    // 20. Provider table; the input handler.
    setSplashText(40020);
    ProviderTable* providers = createProgramProviderTable(*program.block, root);
    getInputHandler().Enable();

    // 21. The planet's radius.
    applyPlanetRadius(number(root, u"model.radius", 6378.137));
    // Every settings source has been read by now (the database root and the
    // usage statistics' cookie last): streaming's copies are made from them,
    // and kept current from here on.
    watchStreamingSettings(*program.block, program.changeQueue.get(), cache, programFetcherSettings());

    // 22. Singletons.
    createCameras(root, programTerrainQuery());
    program.footprint = std::make_unique<ViewFootprint>(FootprintSettings::bind(root));
    program.atmosphere = std::make_unique<AtmosphereRenderer>(program.context, program.footprint.get());
    createSceneRoots(*programDatabaseRoot());
    registerWidgetClasses();
    createGuiRoot(root, getInstallRoot());
    createChannelTable(root);
    installDrawingServices(root, program.context, providers);
    installNavigationSeams(guiRoot(), providers);
    if (initGlobeRenderers(program.context, *program.block, sceneRoots().root3d) != kStatusSuccess) {
        releaseAndFail(lock);
        return 1;
    }
    createAttributionOverlay();
    startGpsTracking(root);
    const GlyphCacheSettings glyphs
        = correctGlyphCacheSettings(static_cast<int>(number(root, u"glyphInfo.mapWidth", 0)),
            static_cast<int>(number(root, u"glyphInfo.mapHeight", 0)),
            static_cast<int>(number(root, u"glyphInfo.mapNumLods", 0)),
            static_cast<int>(number(root, u"glyphInfo.fontMapCount", 0)),
            static_cast<int>(number(root, u"glyphInfo.iconMapCount", 0)), getUiLanguage() == u"jp");
    getGlyphCache(program.context, static_cast<uint32_t>(glyphs.pageWidth), static_cast<uint32_t>(glyphs.pageHeight),
        glyphs.levels, static_cast<uint32_t>(glyphs.fontPages), static_cast<uint32_t>(glyphs.iconPages));

    // 23. Change queue and watchers.
    mainChangeQueue = program.changeQueue.get();
    ViewControllerHooks hooks;
    hooks.saveMyPlaces = onSaveMyPlaces;
    hooks.saveRecentPlaces = onSaveRecentPlaces;
    hooks.onDiskUsageChanged = onDiskUsageChanged;
    installBusinessSearch(hooks, program.changeQueue.get());
    installGeocoder(root, program.changeQueue.get());
    hooks.requestGeocode = requestGeocode;
    hooks.showGeocodeResult = showGeocodeResult;
    installIdleTour(root);
    wireViewControllerCallbacks(program.changeQueue.get(), hooks);
    // The watch hears of changes only: the size the user's options gave
    // applies from the start too.
    if (mwValue* diskUsage = find(root, u"export.options.Disk Usage"))
        onDiskUsageChanged(diskUsage, nullptr);
    for (const auto& [name, set] : { std::pair { "ViewControllerHooks::saveMyPlaces", hooks.saveMyPlaces != nullptr },
             std::pair { "ViewControllerHooks::saveRecentPlaces", hooks.saveRecentPlaces != nullptr },
             std::pair { "ViewControllerHooks::onDiskUsageChanged", hooks.onDiskUsageChanged != nullptr },
             std::pair { "ViewControllerHooks::requestBusinessListings", hooks.requestBusinessListings != nullptr },
             std::pair { "ViewControllerHooks::showBusinessResults", hooks.showBusinessResults != nullptr },
             std::pair { "ViewControllerHooks::clearBusinessResults", hooks.clearBusinessResults != nullptr },
             std::pair { "ViewControllerHooks::requestGeocode", hooks.requestGeocode != nullptr },
             std::pair { "ViewControllerHooks::showGeocodeResult", hooks.showGeocodeResult != nullptr } })
        registerSeam(name, SeamNeed::Filled, [set = set] { return set; });
    installMapElementServices(root, program.changeQueue.get());
    markCurrent(find(root, u"state.exit"));
    // The wiring took the fly-to target as it stands for no request, with
    // both of its stamps at this tick; a write in the same tick would read as
    // taken too. A new tick, so that the view file handed over below flies.
    changeCounter.fetch_add(1);

    // 24. The fetcher.
    cache->setFetcherRunning(true);

    // 25. Hand over the command line's files to this very window.
    lock.release();
    destroySplash();
    lock.acquire();
    if (storeHandOff(handOff))
        handOffArguments();
    lock.release();

    // 26, 27.
    if (number(root, u"gui.lockResize", 0) != 0)
        showMainWindowMaximized();
    changeCounter.fetch_add(1);

    // 28. The main loop.
    GlobeScene scene = makeGlobeScene(*sceneRoots().root3d, program.context);
    scene.motionModelOverlay = drawMotionModelOverlay;
    registerSeam(
        "GlobeScene::motionModelOverlay", SeamNeed::Filled, [set = bool(scene.motionModelOverlay)] { return set; });
    registerSeam("GlobeScene::drawSearchAndPlacemarks", SeamNeed::Filled,
        [set = bool(scene.drawSearchAndPlacemarks)] { return set; });
    scene.guiNeedsRedraw = [] {
        if (mwDrawable* gui = guiRoot())
            gui->needsRedraw();
    };
    scene.drawGui = [context = program.context](float weight, int pass) {
        if (mwDrawable* gui = guiRoot())
            gui->draw(context, weight, pass);
    };
    scene.showLogo = [](bool shown) {
        mwTransformable* gui = dynamic_cast<mwTransformable*>(guiRoot());
        if (mwDrawable* logo = gui != nullptr ? gui->findChild(u"zoredoz") : nullptr)
            logo->mode = shown ? (logo->mode & ~kGuiHiddenBit) : (logo->mode | kGuiHiddenBit);
    };
    program.overlays = std::make_unique<GlobeOverlays>(program.context);
    program.passes = std::make_unique<FramePasses>(
        scene, program.atmosphere.get(), program.overlays.get(), textureTable(), sceneLabelManager());
    ProgramDrawer drawer(program.context, *program.passes, root);
    ViewFootprintUpdater footprintUpdater(*program.footprint);
    MainLoopHooks loopHooks;
    mwValue* exitValue = find(root, u"state.exit");
    loopHooks.markProviders = [providers] {
        if (providers == nullptr)
            return;
        providers->markVisible(0);
        if (AttributionOverlay* attribution = attributionOverlay())
            attribution->update();
        providers->markVisibleUsed();
        providers->updateUsage();
    };
    loopHooks.applicationStep = [&program, exitValue] {
        const int result = applicationStep(program.changeQueue.get());
        if (exitRequestedBySignal() && exitValue != nullptr)
            exitValue->setBool(true);
        return result;
    };
    loopHooks.updateChannels = [] {
        if (ChannelLodTable* channels = channelTable())
            channels->update(false);
    };
    loopHooks.captureFrame = [](int x, int y, int width, int height) { return captureFrame(x, y, width, height); };
    loopHooks.deliverCapture = [](int request) {
        if (request == 3)
            printCapturedFrame();
        else if (request == 4)
            emailCapturedFrame();
        else if (request == 5)
            saveCapturedFrame();
    };
    loopHooks.showErrorBox = [](int id) { showErrorBox(id, 40045, kStopBox); };
    loopHooks.notifyUserActivity
        = [](bool active, bool keepTour) { shellServices().notifyUserActivity(active, keepTour); };
    loopHooks.updateFootprint = [&footprintUpdater] { footprintUpdater.update(); };
    MainLoop loop(root, drawer, std::move(loopHooks));
    // Start-up is done: a seam left empty is named in the log.
    registerProgramSeams();
    logPrintf(gNoticeChannel, u"%S\n", seamReport().c_str());
    for (const std::string& name : unsetSeams())
        logPrintf(gErrorChannel, u"the seam %S is not filled\n", name.c_str());
    if (exitRequestedBySignal() && exitValue != nullptr)
        exitValue->setBool(true);
    loop.run();

    // 29. Shutdown. Where the user left the view goes to the log first: a
    // support request starts from it.
    logPrintf(gNoticeChannel, u"the view at exit: longitude %.6f latitude %.6f level %.4f heading %.4f tilt %.4f\n",
        number(root, u"model.longitude", 0), number(root, u"model.latitude", 0), number(root, u"model.level", 0),
        number(root, u"model.heading", 0), number(root, u"model.attitude", 0));
    logPrintf(gNoticeChannel, u"shutting down: statistics, fetcher, disk cache\n");
    stopProgramData();
    stopGpsTracking();
    // Their client threads end here, while the change queue they post to lives.
    resetBusinessSearch();
    stopGeocoder();
    logPrintf(gNoticeChannel, u"shutting down: renderers and scene\n");
    program.passes.reset();
    program.overlays.reset();
    shutdownGlobeRenderers();
    removeNavigationSeams();
    destroyGuiRoot();
    destroySceneRoots();
    program.atmosphere.reset();
    program.footprint.reset();
    destroyCameras();
    destroyAttributionOverlay();
    // The node cache goes before the graphics and the glyph cache: its map
    // elements hold labels of the scene's label manager and glyph strings.
    logPrintf(gNoticeChannel, u"shutting down: node cache\n");
    destroyProgramData();
    removeDrawingServices();
    destroyChannelTable();
    shutdownGraphics();
    destroyGlyphCache();
    mainChangeQueue = nullptr;
    destroyUiApplication();
    setInputSettingsRoot(nullptr);
    logPrintf(gNoticeChannel, u"shutdown complete\n");
    return 0;
}
