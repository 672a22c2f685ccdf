// guiprobe: lays out a GUI tree file ("gui.ini") on an 800 x 600 window as
// the program does (the input handler's layout, a view over a 100-row
// control strip), drives it with pointer actions through the input handler
// and the GUI pointer tracker, draws it with its skin through the program's
// screen-overlay pass and writes the picture as a PPM.
//
//   guiprobe [--resources DIR] [--set PATH=VALUE]... [ACTION]... GUI.INI OUT.ppm
//   guiprobe --roundtrip GUI.INI OUT.ini   writes the tree as read back
//
// Actions, in pixels from the window's top-left corner, run in order:
//   --hover X Y    the pointer moves to (X, Y) with no button down
//   --press X Y    the left button goes down at (X, Y) and stays down
//   --drag X Y     the pointer moves to (X, Y) with the button down
//   --release      the button goes up
// After each action the line "<action> dzoom <root.gui.dzoom>" is printed.
// Settings of --set are parsed into the registry before the file is read.
// Reader messages go to standard error.
#include "common/base/Utf8.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/DrawableText.h"
#include "common/dbase/Transformable.h"
#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "features/gui/Frame.h"
#include "features/gui/GuiTreeLayout.h"
#include "features/gui/Widget.h"
#include "globe/FramePasses.h"
#include "globe/TextureTable.h"
#include "kit/core/KitStartup.h"
#include "kit/core/igMath.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "navigation/InputHandler.h"
#include "navigation/InputSettings.h"
#include "navigation/MouseNavigation.h"
#include "navigation/PointerTracker.h"
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"
#include "win32OGL/igOglVisualContext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kStripHeight = 100; // root.gui.sizey: the control strip under the view
constexpr int kFrames = 3; // a few passes, so uploads and slides settle

void toStandardError(RegistryChannel channel, std::u16string_view text, void*)
{
    if (channel == RegistryChannel::Notice)
        return;
    const std::string bytes = toUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

std::u16string readFile(const char* path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fromUtf8(bytes);
}

// The settings tree with its schema defaults; no settings files are read.
class Registry {
public:
    Registry()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/guiprobe.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            folder = pattern;
        arena.initTables();
        arena.setFolders(fromUtf8(folder), fromUtf8(folder));
        buildSettingsSchema(&block);
        setInputSettingsRoot(arena.root);
    }
    ~Registry()
    {
        setInputSettingsRoot(nullptr);
        if (!folder.empty())
            std::remove(folder.c_str());
    }
    mwValue* root() { return arena.root; }

private:
    std::string folder;
    mwArena arena;
    mwRoot block;
};

class ProbeWindow {
public:
    ~ProbeWindow()
    {
        if (context_)
            context_->release();
        if (!display_)
            return;
        destroyGlxWindow(device_);
        XDestroyWindow(display_, window_);
        closeGlxDisplay(display_);
    }

    std::string open()
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return "no X display";
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
        XStoreName(display_, window_, "guiprobe");
        XMapWindow(display_, window_);
        XSync(display_, False);
        if (openGlxDevice(display_, window_, device_) != kStatusSuccess)
            return "cannot use the X window as a device";
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        if (!context_)
            return "cannot create the visual context";
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = kWidth;
        description.height = kHeight;
        description.parameter = 1.0f;
        destination_ = context_->createRenderDestination(&description);
        context_->setWindowHandle(reinterpret_cast<void*>(window_));
        context_->setDeviceContext(&device_);
        if (context_->initializeContext() != kSuccess)
            return "no GL context";
        return {};
    }

    igOglVisualContext& context() { return *context_; }
    int destination() const { return destination_; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
    int destination_ = -1;
};

struct Action {
    enum Kind { Hover, Press, Drag, Release } kind;
    double x = 0, y = 0;
};

// Where the last press or move was: the release comes there.
double lastX = 0, lastY = 0;

// Pixels from the top-left corner reach the input handler as the render
// window sends them: y from the bottom edge.
void run(const Action& action)
{
    InputHandler& input = getInputHandler();
    const int x = static_cast<int>(action.x), y = kHeight - static_cast<int>(action.y);
    switch (action.kind) {
    case Action::Hover:
    case Action::Drag:
        input.OnMouseMove(x, y, 0.0f, 0.0f);
        break;
    case Action::Press:
        input.OnMouseMove(x, y, 0.0f, 0.0f);
        input.OnMouseButton(0, true, x, y, 0.0f, 0.0f);
        break;
    case Action::Release:
        input.OnMouseButton(0, false, static_cast<int>(lastX), static_cast<int>(lastY), 0.0f, 0.0f);
        break;
    }
    if (action.kind != Action::Release)
        lastX = x, lastY = y;
    static const char* const kNames[] = { "hover", "press", "drag", "release" };
    std::printf("%s dzoom %.9g\n", kNames[action.kind], readDouble(u"gui.dzoom"));
}

bool writePpm(const char* path, const igImage& frame)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    std::fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
    const uint32_t bytes = const_cast<igImage&>(frame).bytesPerPixel();
    // GL rows come bottom first; a PPM is written top first.
    for (int row = kHeight - 1; row >= 0; --row) {
        for (int column = 0; column < kWidth; ++column)
            std::fwrite(frame._pImage + row * frame._bytesPerRow + column * bytes, 1, 3, file);
    }
    return std::fclose(file) == 0;
}

std::string draw(mwTransformable& root, const std::string& resources, const char* outPath)
{
    ProbeWindow window;
    std::string failure = window.open();
    if (!failure.empty())
        return failure;
    igOglVisualContext& context = window.context();
    TextureTable textures;
    textures.setBitmapFolder(resources);
    setWidgetTextureTable(&textures);
    GlobeScene scene;
    scene.guiNeedsRedraw = [&root] { root.needsRedraw(); };
    scene.drawGui = [&root, &context](float weight, int pass) { root.draw(&context, weight, pass); };
    FramePasses passes(scene, nullptr, nullptr, &textures, nullptr);
    igImage* frame = igImage::create();
    std::string result;
    for (int i = 0; i < kFrames && result.empty(); ++i) {
        changeCounter.fetch_add(1);
        if (!context.beginFrame()) {
            result = "cannot begin a frame";
            break;
        }
        context.loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, igMatrix44fIdentity);
        context.loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
        context.setDepthTestEnabled(false);
        context.setCullFaceEnabled(false);
        context.setLightingEnabled(false);
        context.setBlendingEnabled(true);
        context.setBlendFunctions(
            IG_GFX_BLENDING_FUNCTION_SOURCE_ALPHA, IG_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
        context.setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_MODULATE);
        context.setClearColorf(40 / 255.0f, 48 / 255.0f, 64 / 255.0f, 1.0f);
        context.clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
        // The program's screen-overlay pass: the strip cleared, then the
        // whole GUI drawn over the window.
        passes.drawScreenOverlay(&context, 1);
        if (i + 1 == kFrames && !context.readPixelsToImage2(window.destination(), frame, 0, 0, kWidth, kHeight))
            result = "cannot read the frame back";
        context.endFrame();
    }
    if (result.empty() && (!frame->_pImage || frame->bytesPerPixel() < 3))
        result = "the read-back image has no RGB pixels";
    if (result.empty() && !writePpm(outPath, *frame))
        result = std::string("cannot write ") + outPath;
    frame->release();
    setWidgetTextureTable(nullptr);
    return result;
}

int usage()
{
    std::fprintf(stderr,
        "usage: guiprobe [--resources DIR] [--set PATH=VALUE]... [--hover X Y | --press X Y | --drag X Y | "
        "--release]... GUI.INI OUT.ppm\n       guiprobe --roundtrip GUI.INI OUT.ini\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string resources = ".";
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<Action> actions;
    std::vector<const char*> files;
    bool roundTrip = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto coordinates = [&](Action::Kind kind) {
            if (i + 2 >= argc)
                return false;
            actions.push_back({ kind, std::strtod(argv[i + 1], nullptr), std::strtod(argv[i + 2], nullptr) });
            i += 2;
            return true;
        };
        if (arg == "--roundtrip") {
            roundTrip = true;
        } else if (arg == "--resources" && i + 1 < argc) {
            resources = argv[++i];
        } else if (arg == "--set" && i + 1 < argc) {
            const std::string pair = argv[++i];
            const size_t equals = pair.find('=');
            if (equals == std::string::npos)
                return usage();
            settings.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        } else if (arg == "--hover" || arg == "--press" || arg == "--drag") {
            if (!coordinates(arg == "--hover" ? Action::Hover : arg == "--press" ? Action::Press : Action::Drag))
                return usage();
        } else if (arg == "--release") {
            actions.push_back({ Action::Release });
        } else if (!arg.empty() && arg[0] != '-') {
            files.push_back(argv[i]);
        } else {
            return usage();
        }
    }
    if (files.size() != 2u)
        return usage();

    setRegistryLogSink(toStandardError, nullptr);
    KitCoreStartup kit;
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    Registry registry;
    frameStep = 1.0 / 60.0;
    DrawableServices services;
    fillDrawableServices(services);
    setDrawableServices(services);
    registerWidgetClasses();
    for (const auto& [path, value] : settings) {
        mwValue* setting = inputSetting(fromUtf8(path).c_str());
        if (setting == nullptr) {
            std::fprintf(stderr, "guiprobe: no setting %s\n", path.c_str());
            return 1;
        }
        setting->setFromString(fromUtf8(value).c_str());
    }

    bool readable = false;
    const std::u16string text = readFile(files[0], readable);
    if (!readable) {
        std::fprintf(stderr, "guiprobe: cannot read %s\n", files[0]);
        return 1;
    }
    DrawableReader reader(text);
    std::unique_ptr<mwDrawable> tree(readDrawable(reader));
    if (!tree || !(tree->getTypeCode() & mwTransformable::kTypeCode)) {
        std::fprintf(stderr, "guiprobe: %s holds no GUI tree\n", files[0]);
        return 1;
    }
    if (roundTrip) {
        std::u16string written;
        tree->write(written, 0);
        const std::string bytes = toUtf8(written);
        std::ofstream out(files[1], std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return out.good() ? 0 : 1;
    }
    auto& root = static_cast<mwTransformable&>(*tree);
    root.setToggle(true);
    root.update(2);
    // Laid out and handed to the pointer tracker as start-up does once the
    // window exists.
    InputHandler& input = getInputHandler();
    input.OnSize(kWidth, kHeight, 0, 0, kWidth, 0);
    GuiTreeLayout layout(&root);
    attachGuiLayout(input, &layout);
    setGuiRoot(&root);
    input.Enable();
    for (const Action& action : actions)
        run(action);
    const std::string failure = draw(root, resources, files[1]);
    setGuiRoot(nullptr);
    input.guiLayout = nullptr;
    tree.reset();
    setDrawableServices(DrawableServices {});
    if (!failure.empty()) {
        std::fprintf(stderr, "guiprobe: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
