// The render window on the X server with Mesa's GL: it makes its context on
// its own window and reports it, refuses a context without a depth buffer,
// turns XTest keys and clicks into the listener's streams, lets a floating
// child take the left clicks over it, follows sizes with its GL window, and
// its frame is captured as drawn.
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "kit/core/KitStartup.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "platform/gl/GlApi.h"
#include "platform/winx11/X11Fixture.h"
#include "ui/FrameCap.h"
#include "ui/RenderWnd.h"
#include "win32OGL/igOglVisualContext.h"
#include "win32OGL/igWin32Window.h"

#include <filesystem>
#include <fstream>
#include <sstream>

// X headers after GoogleTest's: Xlib's None macro would rename its names.
#include "platform/glx/GlxDisplay.h"

// A GL context whose window destination reports no depth bits.
class DepthlessContext : public igOglVisualContext {
    IG_DECLARE_CLASS(DepthlessContext)
    int getRenderDestinationDepthBits(int) override { return 0; }
};
IG_DEFINE_CLASS(DepthlessContext, igOglVisualContext, false, nullptr, nullptr, nullptr)

namespace {

using namespace x11test;

// A RECT holds edges, not a size, so this is a 400 x 300 window with its corner at screen (40,
// 30).
constexpr RECT kTop { 40, 30, 440, 330 }; // the top-level on the screen
// Relative to the top-level, which is a popup at kTop, so client (0, 0) of the render window is at
// screen (60, 60).
constexpr RECT kRender { 20, 30, 220, 180 }; // the render window in it: 200 x 150

// Turns key and button calls into text that a test can compare whole, and only counts moves. The
// pixel variants stay empty, so one click leaves two entries in buttons, a down and an up.
class Recorder final : public InputListener {
public:
    std::vector<std::string> keys, buttons;
    int moves = 0;
    void OnKey(uint32_t code, bool down) override
    {
        // The longest text is 0x, eight hex digits, a space and "down", 15 characters and the
        // terminator, so 40 is ample.
        char text[40];
        std::snprintf(text, sizeof text, "0x%x %s", code, down ? "down" : "up");
        keys.push_back(text);
    }
    void OnMove(int, int) override { }
    void OnSize(int, int, int, int, int, int) override { }
    void OnMouseButtonPixels(int, bool, int, int) override { }
    void OnMouseButton(int button, bool down, int x, int y, float fx, float fy) override
    {
        // A stream prints six significant digits and drops trailing zeros, which is why the
        // expected texts read -1 and -0.986667.
        std::ostringstream text;
        text << button << (down ? " down " : " up ") << x << " " << y << " " << fx << " " << fy;
        buttons.push_back(text.str());
    }
    void OnMouseMovePixels(int, int) override { }
    void OnMouseMove(int, int, float, float) override { ++moves; }
    void OnJoystickAxes(int, float, float) override { }
    void OnJoystickButtonUp(int) override { }
    void OnJoystickButtonDown(int) override { }
    void OnSpaceMouseMotion(int, int, int, int, int, int) override { }
    void OnSpaceMouseButtonUp(int) override { }
    void OnSpaceMouseButtonDown(int) override { }
};

// Gives each test its own settings tree, scratch folder, log and X backend. SetUp goes in order of
// need: the settings schema is built before findValue looks anything up, and the hooks are in
// place before a test creates the render window. Tests call create() themselves, so they can still
// change a setting or a hook first.
class RenderWndGlTest : public X11Test {
public:
    void SetUp() override
    {
        X11Test::SetUp();
        const char* base = std::getenv("TMPDIR");
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable string.
        // An unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/renderwnd_gl.XXXXXX";
        scratch = mkdtemp(pattern.data());
        std::filesystem::create_directories(scratch / "install");
        std::filesystem::create_directories(scratch / "user");
        changeCounter = 1;
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((scratch / "install").string()), fromUtf8((scratch / "user").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        // Off, so that no test here depends on a 3D mouse device.
        findValue(u"enableSpaceMouse")->setBool(false);
        noticeLog = scratch / "notice.log";
        // The notices go to a file in the scratch folder, which the context test reads back.
        openLogChannels(u"stderr", true, fromUtf8(noticeLog.string()).c_str(), true);
        kitGraphicsStartup();
        DepthlessContext::getClassMeta();
        openBackend();
        RenderWndHooks hooks;
        // Error boxes are recorded by message number instead of being shown, so a refusal can be
        // checked without anyone there to close a box.
        hooks.showErrorBox = [this](int message, int, unsigned) { errorBoxes.push_back(message); };
        // The hook stands in for the lock and has to run the change itself; without that call a
        // resize would be counted but not carried out.
        hooks.underNodeCacheLock = [this](const std::function<void()>& change) {
            ++lockedChanges;
            change();
        };
        // Like the two hooks above it captures the fixture, so the hooks must not outlive it;
        // TearDown puts empty ones back.
        hooks.openDevice = [this](HWND window) { return openX11RenderDevice(*backend, window); };
        setRenderWndHooks(hooks);
        top = make(WS_POPUP, kTop.left, kTop.top, kTop.right - kTop.left, kTop.bottom - kTop.top);
        ShowWindow(top, SW_SHOW);
    }
    // The order matters: the render window goes while its top-level, the backend and the hooks
    // still exist, the settings go after the windows, and the log is closed before its folder is
    // removed.
    void TearDown() override
    {
        window.reset();
        keepGlDriversLoaded(); // the backend's display closes without knowing GLX used it
        X11Test::TearDown(); // destroys the top-level, then the backend
        setRenderWndHooks({});
        closeLogChannels();
        block.reset();
        arena.reset();
        std::filesystem::remove_all(scratch);
    }
    bool create()
    {
        // The listener is set before Create so that it also hears what is reported during
        // creation. The result is false when Create gives no window, as in the depth buffer test.
        window = std::make_unique<CRenderWnd>();
        window->SetInputListener(&listener);
        return window->Create(top, kRender, 5) != nullptr;
    }
    // Screen point of a client point of the render window.
    static int sx(int x) { return kTop.left + kRender.left + x; }
    static int sy(int y) { return kTop.top + kRender.top + y; }
    // Buttons have X numbers here, 1 for left and 3 for right, while the listener reports them as
    // 0 and 1. The pointer is moved first because a faked button acts wherever the pointer is.
    // CurrentTime is 0, which XTest takes as no delay.
    void click(unsigned button, int x, int y)
    {
        fake([&] {
            XTestFakeMotionEvent(user, DefaultScreen(user), sx(x), sy(y), CurrentTime);
            XTestFakeButtonEvent(user, button, True, CurrentTime);
            XTestFakeButtonEvent(user, button, False, CurrentTime);
        });
    }
    void key(KeySym symbol, bool down)
    {
        // XTest presses physical keys, so the symbol is mapped to a keycode, and Shift has to be
        // pressed as a key of its own.
        fake([&] { XTestFakeKeyEvent(user, XKeysymToKeycode(user, symbol), down, CurrentTime); });
    }

    // Members are destroyed in reverse order, so the kit, declared first, outlives the arena, the
    // settings and the window below it.
    KitCoreStartup kit;
    std::filesystem::path scratch, noticeLog;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    Recorder listener;
    std::unique_ptr<CRenderWnd> window;
    HWND top = nullptr;
    std::vector<int> errorBoxes;
    int lockedChanges = 0;
};

TEST_F(RenderWndGlTest, MakesItsContextReportsItAndCapturesItsFrame)
{
    ASSERT_TRUE(create());
    igVisualContext* context = window->GetVisualContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(errorBoxes.empty());
    // The bit counts depend on the visual the server offers, so they are only required to be
    // positive; the log is then checked against the same depth value.
    EXPECT_GT(findValue(u"view.colorBits")->getInt(), 0);
    EXPECT_GT(findValue(u"view.depthBits")->getInt(), 0);
    EXPECT_FALSE(findValue(u"state.exit")->getBool());
    std::ifstream in(noticeLog);
    std::string notice((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(notice.find("Rendering Destination Information:\n"), std::string::npos) << notice;
    EXPECT_NE(notice.find(" -   Depth bits: " + std::to_string(findValue(u"view.depthBits")->getInt()) + "\n"),
        std::string::npos);

    // A known frame: red on the left, blue on the right, a green bottom band.
    ASSERT_TRUE(context->beginFrame());
    GlApi* gl = currentGlApi();
    ASSERT_NE(gl, nullptr);
    // A clear ignores the viewport but respects the scissor box, so each clear below fills just
    // its own band.
    gl->Enable(GL_SCISSOR_TEST);
    struct Band {
        int x, y, width, height;
        float r, g, b;
    };
    // GL counts y from the bottom. Green comes last and covers the lowest 30 rows of both red and
    // blue, so the order of the bands matters.
    for (const Band& band :
        { Band { 0, 0, 100, 150, 1, 0, 0 }, Band { 100, 0, 100, 150, 0, 0, 1 }, Band { 0, 0, 200, 30, 0, 1, 0 } }) {
        gl->Scissor(band.x, band.y, band.width, band.height);
        gl->ClearColor(band.r, band.g, band.b, 1);
        gl->Clear(GL_COLOR_BUFFER_BIT);
    }
    gl->Disable(GL_SCISSOR_TEST);
    FrameCap capture(context, window->hwnd(), nullptr);
    ASSERT_TRUE(capture.capture(0, 0, 200, 150));
    // The 200 x 150 area is scaled to 700 wide, a factor of 3.5, and the height follows as 525.
    ASSERT_EQ(capture.width(), 700);
    ASSERT_EQ(capture.height(), 700 * 150 / 200);
    // Pixels lie row by row, 700 to a row, with row 0 at the top; the mask drops the top byte and
    // leaves red, green and blue.
    auto at = [&](int x, int y) { return capture.pixels()[size_t(y) * 700 + size_t(x)] & 0xFFFFFF; };
    EXPECT_TRUE(near(at(100, 100), 0xFF0000));
    EXPECT_TRUE(near(at(600, 100), 0x0000FF));
    // Row 500 of 525 comes from row 142 of 150 counted from the top, inside the green band that
    // starts at row 120. An image upside down would show red or blue here.
    EXPECT_TRUE(near(at(350, 500), 0x00FF00)) << "the band drawn at the bottom is at the bottom";
    context->endFrame();
}

TEST_F(RenderWndGlTest, ContextWithoutDepthBufferIsRefused)
{
    // Replaces only the making of the context, after SetUp and before create(). The window then
    // reads 0 depth bits and gives up.
    renderWndHooks().createVisualContext = []() -> igVisualContext* { return DepthlessContext::create(); };
    EXPECT_FALSE(create());
    // Comparing the whole list also proves that the box came up only once.
    EXPECT_EQ(errorBoxes, std::vector<int> { 40119 });
    EXPECT_TRUE(findValue(u"state.exit")->getBool());
}

TEST_F(RenderWndGlTest, XTestKeysAndClicksReachTheListener)
{
    ASSERT_TRUE(create());
    click(1, 0, 0); // the top-left pixel: x 0, y the height, fx -1, fy 1
    // Faked input travels through the X server and arrives later, so the test serves events until
    // both halves of the click are in.
    ASSERT_TRUE(serveUntil([&] { return listener.buttons.size() >= 2; }));
    EXPECT_EQ(listener.buttons, (std::vector<std::string> { "0 down 0 150 -1 1", "0 up 0 150 -1 1" }));
    click(3, 100, 149); // the bottom row: y 1
    ASSERT_TRUE(serveUntil([&] { return listener.buttons.size() >= 4; }));
    // The list is not cleared, so the second click starts at index 2. y is 150 - 149 = 1, fx is 2
    // * 100 / 200 - 1 = 0 and fy is 2 * 1 / 150 - 1 = -0.986667.
    EXPECT_EQ(listener.buttons[2], "1 down 100 1 0 -0.986667");
    EXPECT_GT(listener.moves, 0);

    key(XK_Shift_L, true);
    key(XK_a, true);
    key(XK_a, false);
    key(XK_Shift_L, false);
    ASSERT_TRUE(serveUntil([&] { return listener.keys.size() >= 4; }));
    // The codes carry more than the key: 0x20000 is set in the three calls made while Shift is
    // down and gone from its release, and 0x80000 is set in the two releases.
    EXPECT_EQ(listener.keys, (std::vector<std::string> { "0x200ca down", "0x20041 down", "0xa0041 up", "0x800ca up" }));
}

// The floating child's procedure: records the left clicks it is given.
std::vector<std::string> gFloatCalls;
// Handles just the two left button messages, setting the result and returning true; for others it
// returns false and leaves the result alone.
bool recordFloat(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result)
{
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONUP)
        return false;
    gFloatCalls.push_back(std::to_string(message) + " " + std::to_string(GET_X_LPARAM(lParam)) + " "
        + std::to_string(GET_Y_LPARAM(lParam)));
    result = 0;
    return true;
}

TEST_F(RenderWndGlTest, FloatingChildTakesTheLeftClicksOverItsShape)
{
    ASSERT_TRUE(create());
    // 40 x 30 over the render window at its client (20, 10); its left half is shaped in.
    HWND child = make(WS_CHILD | WS_VISIBLE, kRender.left + 20, kRender.top + 10, 40, 30, top);
    hook(child, recordFloat);
    SetWindowRgn(child, CreateRectRgn(0, 0, 20, 30), true);
    ASSERT_NE(backend->floatChild(child), 0u);
    window->setFloatingChild(child);
    gFloatCalls.clear();

    click(1, 25, 15);
    ASSERT_TRUE(serveUntil([&] { return gFloatCalls.size() >= 2; }));
    // The child gets its own client coordinates: (25, 15) less its corner (20, 10) is (5, 5).
    EXPECT_EQ(gFloatCalls[0], std::to_string(WM_LBUTTONDOWN) + " 5 5");
    EXPECT_TRUE(listener.buttons.empty());
    click(3, 25, 15);
    // 50 - 20 = 30 is inside the child's width of 40 but past the 20 columns its region keeps.
    click(1, 50, 15); // over the part shaped away
    // Four entries are the right click's pair and then the left click's pair, both passed to the
    // render window.
    ASSERT_TRUE(serveUntil([&] { return listener.buttons.size() >= 4; }));
    EXPECT_EQ(listener.buttons[0].substr(0, 7), "1 down ");
    EXPECT_EQ(listener.buttons[2].substr(0, 7), "0 down ");
    EXPECT_EQ(gFloatCalls.size(), 2u);
}

TEST_F(RenderWndGlTest, ResizesMoveTheDestinationViewportAndGlWindow)
{
    ASSERT_TRUE(create());
    igVisualContext* context = window->GetVisualContext();
    // Creation may already have made changes under the lock, so only the increase counts.
    const int before = lockedChanges;
    MoveWindow(window->hwnd(), kRender.left, kRender.top, 300, 220, true);
    ASSERT_TRUE(serveUntil([&] { return window->clientWidth() == 300; }));
    EXPECT_GT(lockedChanges, before);
    int width = 0, height = 0;
    context->getRenderDestinationSize(window->GetRenderDestination(), &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 220);
    int vx, vy, vw, vh;
    context->getViewport(&vx, &vy, &vw, &vh);
    EXPECT_EQ(vw, 300);
    EXPECT_EQ(vh, 220);
    // The GL window inside the render window's X window took the size too.
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    const XWindowId real = backend->realChildWindow(window->hwnd());
    ASSERT_TRUE(XQueryTree(backend->display(), real, &root, &parent, &children, &count));
    ASSERT_EQ(count, 1u);
    XWindowAttributes attributes;
    XGetWindowAttributes(backend->display(), children[0], &attributes);
    // XQueryTree allocates the list of children, and the caller frees it once the last read is
    // done.
    XFree(children);
    EXPECT_EQ(attributes.width, 300);
    EXPECT_EQ(attributes.height, 220);
}

class SizeRecorder final : public NullInputListener {
public:
    void OnSize(int w, int h, int sx, int sy, int sr, int sh) override
    {
        sizes.push_back(std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(sx) + " "
            + std::to_string(sy) + " " + std::to_string(sr) + " " + std::to_string(sh));
    }
    std::vector<std::string> sizes;
};

TEST_F(RenderWndGlTest, SeparateWindowDrawsInAKitWindowOfItsOwn)
{
    // Set before Create, which opens the kit window on this backend.
    igWin32Window::setBackend(backend.get());
    findValue(u"separateWindow")->setBool(true);
    findValue(u"export.options.screenResX")->setInt(320);
    findValue(u"export.options.screenResY")->setInt(240);
    SizeRecorder sizes;
    window = std::make_unique<CRenderWnd>();
    window->SetInputListener(&sizes);
    window->setControlStripRect({ 10, 100, 90, 140 });
    ASSERT_NE(window->Create(top, kRender, 5), nullptr);
    igWin32Window* kitWindow = window->GetKitWindow();
    ASSERT_NE(kitWindow, nullptr);
    EXPECT_TRUE(kitWindow->isOpen());
    // There is one context, the kit window's, and the render window hands out that one and its
    // current destination.
    EXPECT_EQ(window->GetVisualContext(), kitWindow->getVisualContext());
    EXPECT_EQ(window->GetRenderDestination(), kitWindow->getVisualContext()->getCurrentRenderDestination());
    EXPECT_GT(findValue(u"view.depthBits")->getInt(), 0);
    EXPECT_TRUE(errorBoxes.empty());
    // The kit window follows the render window's size; the listener hears
    // the strip's right and bottom edges only.
    MoveWindow(window->hwnd(), kRender.left, kRender.top, 240, 160, true);
    ASSERT_TRUE(serveUntil([&] { return window->clientWidth() == 240; }));
    int width = 0, height = 0;
    kitWindow->getSize(&width, &height);
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 160);
    ASSERT_FALSE(sizes.sizes.empty());
    // The strip was set to left 10, top 100, right 90, bottom 140; the first two are reported as 0
    // here.
    EXPECT_EQ(sizes.sizes.back(), "240 160 0 0 90 140");
    // The render window closes and releases its kit window when it goes.
    window.reset();
    // Cleared after the render window has released its kit window, and before TearDown destroys
    // the backend it points to.
    igWin32Window::setBackend(nullptr);
}

} // namespace
