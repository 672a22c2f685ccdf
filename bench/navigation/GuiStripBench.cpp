// The control strip's share of a frame, on a real X window (Xvfb with
// Mesa's llvmpipe when run by scripts/bench without a display): a strip of
// 100 controls bound to navigation settings, laid out in ten frames and
// skinned, goes through needsRedraw and a full draw (every control stamped,
// as after a window resize) each frame, and the same window's clear and
// swap are timed in the same run. Goal (checked by a person reading the
// numbers, never by a timed test): the strip takes at most a quarter of the
// clear and swap, and allocates nothing per frame.
// The counters: strip_share = strip time / clear-and-swap time;
// allocations_per_frame counts operator new calls inside the strip's part.
// Without an X display the benchmark is skipped with the reason.
#include "common/dbase/DrawableServices.h"
#include "common/dbase/Transformable.h"
#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "features/gui/Frame.h"
#include "features/gui/Scales.h"
#include "globe/TextureTable.h"
#include "kit/core/KitStartup.h"
#include "kit/core/igMath.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "navigation/InputSettings.h"
#include "navigation/MouseNavigation.h"
#include "win32OGL/igOglVisualContext.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

std::atomic<long> gNewCalls { 0 };

} // namespace

// Every operator new of the program is counted; the strip's part reads the
// count before and after.
void* operator new(size_t size)
{
    gNewCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
// GCC takes the replacement pair for a mismatch; both halves are ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
#pragma GCC diagnostic pop

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kStripHeight = 100;
constexpr int kSkinId = 12;

void quiet(RegistryChannel, std::u16string_view, void*) { }

// The kit and its OpenGL visual context class, before any window.
struct Kit {
    Kit()
    {
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();
    }
    KitCoreStartup core; // constructed before the body runs
};

class StripWindow {
public:
    StripWindow() { failure_ = open(); }
    ~StripWindow()
    {
        if (context_)
            context_->release();
        if (!display_)
            return;
        destroyGlxWindow(device_);
        XDestroyWindow(display_, window_);
        closeGlxDisplay(display_);
    }
    const std::string& failure() const { return failure_; }
    igOglVisualContext& context() { return *context_; }

private:
    std::string open()
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            return "no X display (run it under Xvfb)";
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display_, window_);
        XSync(display_, False);
        if (openGlxDevice(display_, window_, device_) != kStatusSuccess)
            return "the X window cannot be a device";
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        if (context_ == nullptr)
            return "no visual context";
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = kWidth;
        description.height = kHeight;
        description.parameter = 1.0f;
        context_->createRenderDestination(&description);
        context_->setWindowHandle(reinterpret_cast<void*>(window_));
        context_->setDeviceContext(&device_);
        if (context_->initializeContext() != kSuccess)
            return "no GL context";
        return {};
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
    std::string failure_;
};

// The settings tree and a strip of 100 controls over it.
class Strip {
public:
    Strip()
    {
        setRegistryLogSink(quiet, nullptr);
        arena.initTables();
        arena.setFolders(u"/nonexistent", u"/nonexistent");
        buildSettingsSchema(&block);
        setInputSettingsRoot(arena.root);
        DrawableServices services;
        fillDrawableServices(services);
        setDrawableServices(services);
        textures.setBitmapFolder(OV3D_RESOURCES);
        setWidgetTextureTable(&textures);
        frameStep = 1.0 / 60.0;
        root = std::make_unique<mwWindow>();
        const char16_t* rates[] = { u"gui.dzoom", u"gui.datt", u"gui.drot", u"gui.dx", u"gui.dy" };
        for (int f = 0; f < 10; ++f) {
            auto* frame = new mwFrame;
            frame->pos.set(-360.0 + 80.0 * f, 0.0, 0.0);
            frame->pack = kPackGrow | kPackShrink;
            root->addChild(frame);
            for (int c = 0; c < 10; ++c) {
                mwWidget* control = makeControl(c, inputSetting(rates[(f + c) % 5]));
                control->pos.set(-30.0 + 16.0 * (c % 5), c < 5 ? 20.0 : -20.0, 0.0);
                control->texId = kSkinId;
                frame->addChild(control);
            }
        }
        root->pos.set(0.0, static_cast<double>(kStripHeight) / kHeight - 1.0, 0.0);
        root->scale.set(2.0 / kWidth, 2.0 / kHeight, 1.0);
        root->update(2);
        stampAll(root.get());
    }
    ~Strip()
    {
        root.reset();
        setWidgetTextureTable(nullptr);
        setDrawableServices(DrawableServices {});
        setInputSettingsRoot(nullptr);
        setRegistryLogSink(nullptr, nullptr);
    }

    static void stampAll(mwDrawable* drawable)
    {
        if ((drawable->getTypeCode() & mwWidget::kTypeCode) == mwWidget::kTypeCode)
            static_cast<mwWidget*>(drawable)->stamp();
        if (drawable->getTypeCode() & mwTransformable::kTypeCode) {
            auto* frame = static_cast<mwTransformable*>(drawable);
            for (uint16_t i = 0; i < frame->childCount; ++i)
                stampAll(frame->children[i]);
        }
    }

    std::unique_ptr<mwWindow> root;

private:
    static mwWidget* makeControl(int kind, mwValue* rate)
    {
        mwWidget* control = nullptr;
        switch (kind) {
        case 0:
        case 5:
            control = new mwButton(rate);
            control->texRect = { 0, 0, 28, 28 };
            break;
        case 1:
            control = new mwCheckBox(inputSetting(u"export.legend.roads"));
            control->texRect = { 28, 0, 80, 20 };
            break;
        case 2:
        case 7:
            control = new mwSlider(rate);
            control->texRect = { 108, 0, 16, 80 };
            break;
        case 3:
            control = new mwBarScale(rate);
            control->texRect = { 0, 84, 100, 16 };
            break;
        case 4:
            control = new mwDrive;
            control->texRect = { 124, 0, 80, 80 };
            break;
        case 6:
            control = new mwCompass(inputSetting(u"model.heading"));
            control->texRect = { 204, 0, 48, 48 };
            break;
        case 8:
            control = new mwDial;
            break;
        default:
            control = new mwScale(rate);
            control->texRect = { 0, 84, 100, 16 };
            break;
        }
        control->size.set(7.0, 18.0, 0.0);
        return control;
    }

    mwArena arena;
    mwRoot block;
    TextureTable textures;
};

void BM_GuiStripAgainstClearAndSwap(benchmark::State& state)
{
    static Kit kit;
    static StripWindow window;
    if (!window.failure().empty()) {
        state.SkipWithError(window.failure().c_str());
        return;
    }
    igOglVisualContext& context = window.context();
    static Strip strip;
    using Clock = std::chrono::steady_clock;
    double stripSeconds = 0, clearSwapSeconds = 0;
    long allocations = 0, frames = 0;
    for (auto _ : state) {
        changeCounter.fetch_add(1);
        const Clock::time_point start = Clock::now();
        context.beginFrame();
        context.setClearColorf(0.1f, 0.1f, 0.2f, 1.0f);
        context.clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
        const Clock::time_point cleared = Clock::now();
        const long before = gNewCalls.load(std::memory_order_relaxed);
        context.loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, igMatrix44fIdentity);
        context.loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
        context.setDepthTestEnabled(false);
        context.setBlendingEnabled(true);
        context.setBlendFunctions(
            IG_GFX_BLENDING_FUNCTION_SOURCE_ALPHA, IG_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
        strip.root->needsRedraw();
        Strip::stampAll(strip.root.get());
        strip.root->draw(&context, 1.0f, 2);
        allocations += gNewCalls.load(std::memory_order_relaxed) - before;
        const Clock::time_point drawn = Clock::now();
        context.endFrame();
        const Clock::time_point swapped = Clock::now();
        stripSeconds += std::chrono::duration<double>(drawn - cleared).count();
        clearSwapSeconds += std::chrono::duration<double>((cleared - start) + (swapped - drawn)).count();
        ++frames;
    }
    if (frames > 0 && clearSwapSeconds > 0) {
        state.counters["strip_share"] = stripSeconds / clearSwapSeconds;
        state.counters["strip_us"] = 1e6 * stripSeconds / frames;
        state.counters["clear_swap_us"] = 1e6 * clearSwapSeconds / frames;
        // The first frame uploads the skin; the rest should allocate nothing.
        state.counters["allocations_per_frame"] = static_cast<double>(allocations) / frames;
    }
}
BENCHMARK(BM_GuiStripAgainstClearAndSwap)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
