// The main frame on a real X server (Xvfb with Mesa's software renderer):
// its children where the layout puts them, the globe's GL window showing
// through the frame, the window manager's close, maximise and drags, and the
// notice boxes and busy cursor its watchers drive.
#include "app/UiFacade.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/MessageBox.h"
#include "platform/win/PngFile.h"
#include "platform/win/ResourceBundle.h"
#include "ui/AxHost.h"
#include "ui/LayersWnd.h"
#include "ui/MainFrame.h"
#include "ui/PlaceDialogs.h"
#include "ui/PlacesWnd.h"
#include "ui/RenderWnd.h"
#include "ui/SearchWnd.h"
#include "ui/SkinImage.h"
#include "ui/UiApplication.h"
#include "win32OGL/igOglVisualContext.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/winx11/X11Fixture.h" // gtest before Xlib

#include "platform/glx/GlxDevice.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// Builds the real main frame on an X display, drives it through window messages, settings values
// and fake pointer input, and checks window places, pixels and state. The fixture prepares a
// temporary folder, the settings tree, the resource module and the X backend before a test makes
// its frame, since creating the frame draws on all of them; teardown drops the frame first. What
// the X server or window manager does arrives later, so tests poll with serveUntil rather than
// check once. Expected places mostly come from computeLayout, shifted to the frame's position on
// the screen.
extern char** environ;

namespace {

using namespace x11test;
using namespace mainframe;

// Text is drawn with the fonts the install script installs, and only those.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// A RECT holds edges, not sizes: the frame starts at (30, 20) and its right and bottom edges are
// 830 and 620. The width and height below must stay equal to these differences.
constexpr RECT kFramePlace { 30, 20, 30 + 800, 20 + 600 };
constexpr int kFrameWidth = 800;
constexpr int kFrameHeight = 600;
// A point of the frame's bare background: left of the globe, below the border.
constexpr POINT kBackgroundPoint { 20, 300 };
constexpr uint32_t kFrameColour = 0x333333;
constexpr uint32_t kClearColour = 0x3399FF; // the globe window's probe colour

// The device the render window's visual context draws on: a GLX window in
// the window layer's real X child of the render window.
class GlxRenderDevice : public RenderDevice {
public:
    // A zero parent skips the open call, and a failed open leaves opened_ false; either way
    // deviceContext() returns null instead of a half-made device.
    GlxRenderDevice(X11Backend& backend, HWND window)
    {
        parent_ = backend.realChildWindow(window);
        opened_ = parent_ != 0 && openGlxDevice(backend.display(), parent_, device_) == kStatusSuccess;
    }
    ~GlxRenderDevice() override { destroyGlxWindow(device_); }
    void* deviceContext() override { return opened_ ? &device_ : nullptr; }
    // Hands out the id of the X child window that contains the GLX window, carried in a pointer;
    // it is not an address to follow.
    void* windowHandle() override { return reinterpret_cast<void*>(parent_); }
    void fit() override { fitGlxWindow(device_); }

private:
    GlxDevice device_;
    XWindowId parent_ = 0;
    bool opened_ = false;
};

class FrameOnX : public X11Test {
public:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // asked for here before going on without a display.
        X11Test::SetUp();
        if (HasFatalFailure())
            return;
        coreStartup();
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();

        const char* base = std::getenv("TMPDIR");
        // mkdtemp writes the generated name over the six X characters, so the pattern has to be a
        // writable string.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/mainframe_x.XXXXXX";
        top = mkdtemp(pattern.data());
        std::filesystem::create_directories(top / "install");
        std::filesystem::create_directories(top / "user");
        changeCounter = 1;
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((top / "install").string()), fromUtf8((top / "user").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        // No 3D mouse here: the frame's cases do not depend on the daemon.
        at(u"enableSpaceMouse").setBool(false);

        module = win::openResourceModule(
            std::string(OV3D_SOURCE_DIR) + "/data", "orrinres", "en", std::string(OV3D_BINARY_DIR) + "/data");
        ASSERT_NE(module, nullptr);
        ui::setSkinResourceModule(module);
        setUiResourceModule(module);

        openBackend();
        RenderWndHooks hooks;
        // The hook captures the fixture and reads backend only when a render window asks for its
        // device. The window-manager test depends on this, as it replaces the backend after SetUp.
        hooks.openDevice = [this](HWND window) -> std::unique_ptr<RenderDevice> {
            return std::make_unique<GlxRenderDevice>(*backend, window);
        };
        setRenderWndHooks(std::move(hooks));
    }
    void TearDown() override
    {
        // The frame goes first, while the backend, the skin module and the settings it uses still
        // exist. The modules are unset and the settings freed only after the base class has
        // finished with the display.
        frame.reset();
        setRenderWndHooks({});
        win::setMessageBoxHook({});
        X11Test::TearDown();
        ui::setSkinResourceModule(nullptr);
        setUiResourceModule(nullptr);
        block.reset();
        arena.reset();
        coreShutdown();
        // The id stays 0 unless a test spawned openbox. The guard matters because kill with
        // process id 0 would signal the test's own process group. waitpid then collects the ended
        // child so that no zombie is left.
        if (windowManager > 0) {
            kill(windowManager, SIGTERM);
            waitpid(windowManager, nullptr, 0);
        }
        // The path is still empty when SetUp stopped early, and then there is nothing to remove.
        if (!top.empty())
            std::filesystem::remove_all(top);
    }

    mwValue& at(const char16_t* path)
    {
        mwValue* value = findValue(path);
        EXPECT_NE(value, nullptr) << toUtf8(path);
        static mwValue missing;
        return value ? *value : missing;
    }

    HWND showFrame()
    {
        // The frame stays owned by the fixture; the returned handle can be null, which is why
        // callers assert on it before using it.
        frame = std::make_unique<ui::MainFrame>();
        HWND window = frame->create(u"ov3d", kFramePlace, UiApplication::kMainStyle, UiApplication::kMainExStyle);
        EXPECT_NE(window, nullptr);
        if (window)
            ShowWindow(window, SW_SHOW);
        return window;
    }
    RECT placeOf(HWND window)
    {
        RECT rect {};
        GetWindowRect(window, &rect);
        return rect;
    }
    static bool same(const RECT& a, const RECT& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    static std::string text(const RECT& r)
    {
        return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", "
            + std::to_string(r.bottom) + ")";
    }
    // Where item `item` of a frame at `place` lies on the screen, with the
    // side panel shown or hidden (the data windows exist: every tab setting is on).
    static RECT itemPlaceIn(const RECT& place, int item, bool panelShown = true)
    {
        // computeLayout works from the frame's size alone, with its origin at the frame's corner;
        // the frame's screen position is added afterwards. For the usual place it gets 800 by 600,
        // and every item then moves by (30, 20).
        const Layout layout
            = computeLayout({ place.right - place.left, place.bottom - place.top, panelShown, true, true, true });
        const RECT& r = layout.items[item];
        return { place.left + r.left, place.top + r.top, place.left + r.right, place.top + r.bottom };
    }
    static RECT renderPlaceIn(const RECT& place, bool panelShown = true)
    {
        return itemPlaceIn(place, kRender, panelShown);
    }
    bool checked(HWND window, int item)
    {
        // Children are found by control id, which is kIdBase plus the layout's item index, so one
        // enumeration serves both the layout and the window lookups.
        return SendMessage(GetDlgItem(window, kIdBase + item), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    bool visible(HWND window, int item) { return IsWindowVisible(GetDlgItem(window, kIdBase + item)); }
    // Clears the globe window to the probe colour and presents it.
    void drawProbe()
    {
        igVisualContext* context = frame->renderWindow().GetVisualContext();
        ASSERT_NE(context, nullptr);
        context->beginFrame();
        // The parts match kClearColour: 0x33 is 51, and 51 / 255 is 0.2; 0x99 gives 0.6 and 0xFF
        // gives 1.0. Changing one without the other makes the probe checks fail.
        context->setClearColorf(0x33 / 255.0f, 0x99 / 255.0f, 0xFF / 255.0f, 1.0f);
        context->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR);
        context->endFrame();
    }
    uint32_t pixelAt(int x, int y)
    {
        // Right and bottom edges are exclusive, so this area is exactly one pixel. An empty
        // capture becomes 0xFFFFFFFF, which is neither the frame's colour nor the probe's.
        std::vector<uint32_t> one = screen({ x, y, x + 1, y + 1 });
        return one.empty() ? 0xFFFFFFFF : one[0];
    }
    void saveScreen(const RECT& area, const std::string& name)
    {
        std::vector<uint32_t> pixels = screen(area);
        if (!pixels.empty())
            win::writePng(name, pixels.data(), area.right - area.left, area.bottom - area.top, area.right - area.left);
    }
    void spawnWindowManager()
    {
        char name[] = "openbox";
        char* arguments[] = { name, nullptr };
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A spawned child inherits blocked and ignored signals. Starting it with an empty mask and
        // default actions keeps the SIGTERM sent in TearDown from being blocked or ignored because
        // of the test process's own settings.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // posix_spawnp searches PATH and returns an error number directly rather than setting
        // errno. The attributes are destroyed before the assertion, because a failed ASSERT leaves
        // the function at once.
        const int spawned = posix_spawnp(&windowManager, "openbox", nullptr, &attributes, arguments, environ);
        posix_spawnattr_destroy(&attributes);
        ASSERT_EQ(spawned, 0) << "the window-manager cases need openbox (scripts/packages.d/winx11.txt)";
    }
    // Whether openbox frames our window (it names itself before it manages any).
    bool managed(HWND window)
    {
        ::Window ours = backend->xWindowOf(window), root, parent, *children = nullptr;
        // A window manager that frames a window puts its own window between it and the root, so a
        // parent other than the root means managed. A failed query counts as not managed, which
        // lets callers keep polling.
        unsigned count = 0;
        if (!XQueryTree(user, ours, &root, &parent, &children, &count))
            return false;
        // XQueryTree allocates the child list even though only the parent is wanted, and the
        // caller has to free it.
        if (children)
            XFree(children);
        return parent != root;
    }

    std::filesystem::path top;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    std::shared_ptr<win::ResourceModule> module;
    std::unique_ptr<ui::MainFrame> frame;
    // Process id of the spawned openbox; 0 means that no window manager was started.
    pid_t windowManager = 0;
};

TEST_F(FrameOnX, ShowsTheGlobeWindowInsideItsSkin)
{
    HWND window = showFrame();
    ASSERT_NE(window, nullptr);
    const RECT render = renderPlaceIn(kFramePlace);
    // Painting reaches the screen some time after ShowWindow returns. Waiting for the background
    // colour makes sure that the frame is drawn before the probe is judged.
    ASSERT_TRUE(serveUntil([&] {
        return near(pixelAt(kFramePlace.left + kBackgroundPoint.x, kFramePlace.top + kBackgroundPoint.y), kFrameColour);
    })) << "the frame's background never showed";
    EXPECT_TRUE(same(placeOf(frame->renderWindow().hwnd()), render)) << text(placeOf(frame->renderWindow().hwnd()));

    drawProbe();
    // The probe fills the render window and nothing beyond it.
    const auto probeShows = [&] {
        // Counts mismatches over the whole area, so a single uncovered pixel fails. An empty
        // capture has no mismatches either and is therefore ruled out separately.
        std::vector<uint32_t> inside = screen(render);
        int wrong = 0;
        for (uint32_t pixel : inside)
            wrong += !near(pixel, kClearColour);
        return !inside.empty() && wrong == 0;
    };
    // The result is kept and the picture saved before the expectation is made, so the picture on
    // disk shows the screen as it stood when the wait ended.
    const bool shown = serveUntil(probeShows);
    saveScreen(kFramePlace, "mainframe_screen.png");
    EXPECT_TRUE(shown) << "the globe window's pixels are not the clear colour (mainframe_screen.png)";
    // Samples just outside the left edge and, next, below the bottom edge, each halfway along its
    // side. A GL window that is too large or misplaced would show the probe colour there.
    EXPECT_FALSE(near(pixelAt(render.left - 2, (render.top + render.bottom) / 2), kClearColour));
    EXPECT_FALSE(near(pixelAt((render.left + render.right) / 2, render.bottom + 2), kClearColour));
    EXPECT_TRUE(std::filesystem::exists("mainframe_screen.png"));
}

TEST_F(FrameOnX, MakesItsChildrenWithTheirTextsAndShowsTheFirstDataWindow)
{
    // A non-zero start value makes the later check for 0.0 meaningful: it shows that making the
    // frame reset the radius. The same is done again before the switch to panel 1.
    at(u"export.search.radius").setDouble(5.0);
    HWND window = showFrame();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetDlgItem(window, kIdBase + kRender), frame->renderWindow().hwnd());

    const char16_t* fields[] = { u"street or address", u"city, state, zip/postal", u"country" };
    for (int i = 0; i < 3; ++i) {
        HWND edit = GetDlgItem(window, kIdBase + kAddress0 + i);
        ASSERT_NE(edit, nullptr) << i;
        EXPECT_EQ(GetWindowText(edit), fields[i]);
        EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), ui::MainFrame::kAddressLimit);
        EXPECT_EQ(SendMessage(edit, WM_GETDLGCODE, 0, 0), 0x8D);
        EXPECT_TRUE(IsWindowVisible(edit));
    }
    // Tab in the first field moves on to the next tab stop; the key is not typed.
    HWND street = GetDlgItem(window, kIdBase + kAddress0);
    SetFocus(street);
    // The character goes straight to the edit control, so it is the control's own handling that
    // must move the focus and leave the text alone.
    SendMessage(street, WM_CHAR, VK_TAB, 1);
    EXPECT_NE(GetFocus(), street);
    EXPECT_EQ(GetWindowText(street), fields[0]);

    // Panel 0: data window 0 with its two page tabs, the first checked.
    EXPECT_TRUE(visible(window, kData0));
    EXPECT_FALSE(visible(window, kData1));
    EXPECT_FALSE(visible(window, kData2));
    EXPECT_TRUE(visible(window, kTab0));
    EXPECT_TRUE(visible(window, kTab1));
    EXPECT_FALSE(visible(window, kTab2)) << "data window 0 has two pages";
    EXPECT_TRUE(checked(window, kTab0));
    EXPECT_FALSE(checked(window, kTab1));
    ASSERT_NE(frame->tabButton(0).image(0), nullptr);
    EXPECT_EQ(frame->tabButton(0).image(1), nullptr);
    EXPECT_NE(frame->tabButton(0).image(2), nullptr);
    EXPECT_TRUE(checked(window, kGoToPanelButton));
    EXPECT_EQ(at(u"export.search.radius").getDouble(), 0.0);

    at(u"export.search.radius").setDouble(3.0);
    frame->ShowPanel(1);
    EXPECT_TRUE(checked(window, kFindPanelButton));
    EXPECT_FALSE(checked(window, kGoToPanelButton));
    EXPECT_EQ(at(u"export.search.radius").getDouble(), 0.0);
    EXPECT_TRUE(visible(window, kData1));
    EXPECT_FALSE(visible(window, kData0));
    EXPECT_TRUE(visible(window, kTab1));
    // Data window 1 shows the layers pane, with the business-search pane
    // behind it; the watchers' refreshes reach them through the frame,
    // posted or at once, and find nothing where no pane is.
    ui::CSubViewWnd* layers = frame->dataWindow(1)->pane(0);
    ui::CSubViewWnd* search = frame->dataWindow(1)->pane(1);
    ASSERT_NE(dynamic_cast<ui::CLayersWnd*>(layers), nullptr);
    ASSERT_NE(dynamic_cast<ui::CSearchWnd*>(search), nullptr);
    EXPECT_EQ(ui::frameSearchPane(), search);
    EXPECT_TRUE(IsWindowVisible(layers->window()));
    EXPECT_FALSE(IsWindowVisible(search->window()));
    // Making the frame and switching panels may already have queued refreshes. They are drained
    // here so that the messages counted below come only from the four calls that follow.
    MSG drop;
    for (HWND pane : { layers->window(), search->window() })
        while (PeekMessage(&drop, pane, ui::WM_REFRESHDATA, ui::WM_REFRESHDATA, PM_REMOVE)) { }
    // Of the four calls only the first two name an existing pane, so exactly two messages may
    // appear, in call order. The third argument arrives as lParam, 2 and then 1; data window 2 has
    // no pages and there is no data window 3.
    frame->RefreshDataWindow(1, 0, 2, true);
    frame->RefreshDataWindow(1, 1, 1, true);
    frame->RefreshDataWindow(2, 0, 1, true);
    frame->RefreshDataWindow(3, 0, 1, true);
    MSG posted;
    // The null window in the filter accepts a refresh for any window of this thread, so one sent
    // to the wrong pane would be caught as well.
    ASSERT_TRUE(PeekMessage(&posted, nullptr, ui::WM_REFRESHDATA, ui::WM_REFRESHDATA, PM_REMOVE));
    EXPECT_EQ(posted.hwnd, layers->window());
    EXPECT_EQ(posted.lParam, 2);
    ASSERT_TRUE(PeekMessage(&posted, nullptr, ui::WM_REFRESHDATA, ui::WM_REFRESHDATA, PM_REMOVE));
    EXPECT_EQ(posted.hwnd, search->window());
    EXPECT_EQ(posted.lParam, 1);
    EXPECT_FALSE(PeekMessage(&posted, nullptr, ui::WM_REFRESHDATA, ui::WM_REFRESHDATA, PM_REMOVE));

    // Data window 2 has no pages: no tab shows.
    frame->ShowPanel(2);
    EXPECT_TRUE(visible(window, kData2));
    for (int tab : { kTab0, kTab1, kTab2 })
        EXPECT_FALSE(visible(window, tab)) << tab;

    // The data window's close button hides the panel and unchecks its
    // buttons; the globe takes the panel's room.
    frame->ShowPanel(0);
    // Taken before the panel is closed, so the places before, during and after hiding are all
    // computed from the same frame rectangle.
    const RECT frameRect = placeOf(window);
    EXPECT_TRUE(same(placeOf(frame->renderWindow().hwnd()), renderPlaceIn(frameRect)));
    ui::CDataWnd* data = frame->dataWindow(0);
    ASSERT_NE(data, nullptr);
    // Sends the command that the close button would give, to the data window rather than the
    // frame. The frame has to learn of it from there, and must itself stay open.
    SendMessage(data->window(), WM_COMMAND, ui::CDataWnd::kIdBase + ui::CDataWnd::kClose, 0);
    EXPECT_FALSE(frame->sidePanelShown());
    EXPECT_FALSE(checked(window, kGoToPanelButton));
    for (int item : { kData0, kData1, kData2, kTab0, kTab1, kTab2 })
        EXPECT_FALSE(visible(window, item)) << item;
    EXPECT_TRUE(same(placeOf(frame->renderWindow().hwnd()), renderPlaceIn(frameRect, false)))
        << text(placeOf(frame->renderWindow().hwnd()));
    EXPECT_TRUE(IsWindow(window));
    // Asking for a panel while the side panel is hidden brings the panel back, and the globe gives
    // up the room it had gained.
    frame->ShowPanel(1);
    EXPECT_TRUE(frame->sidePanelShown());
    EXPECT_TRUE(visible(window, kData1));
    EXPECT_TRUE(same(placeOf(frame->renderWindow().hwnd()), renderPlaceIn(frameRect)));

    // The HTML view is made, holds its document's name and stays hidden.
    HWND html = GetDlgItem(window, kIdBase + kHtmlView);
    ASSERT_NE(html, nullptr);
    EXPECT_FALSE(IsWindowVisible(html));
    ASSERT_NE(ui::axHostOf(html), nullptr);
    EXPECT_EQ(ui::axHostOf(html)->controlName(), u"MSHTML:<HTML><BODY></BODY></HTML>");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kIdBase + kHtmlClose)));
}

// At the smallest size the data windows start at x 368, 2 pixels right of
// the globe; with one tab setting off the frame makes none and the globe
// reaches the button column.
TEST_F(FrameOnX, AtTheMinimumSizeTheDataWindowsStandBesideTheGlobeOnlyWithEveryTabSettingOn)
{
    struct Case {
        const char* name;
        const char16_t* off; // the tab setting turned off, or null
    };
    // The order matters: a setting turned off is not turned on again, so the case with every tab
    // on has to run first.
    for (const Case c : { Case { "every tab on", nullptr }, Case { "no overlay tab", u"tabs.enableOverlay" } }) {
        if (c.off)
            at(c.off).setBool(false);
        frame = std::make_unique<ui::MainFrame>();
        const RECT place { 30, 20, 30 + kMinimumWidth, 20 + kMinimumHeight };
        HWND window = frame->create(u"ov3d", place, UiApplication::kMainStyle, UiApplication::kMainExStyle);
        ASSERT_NE(window, nullptr) << c.name;
        ShowWindow(window, SW_SHOW);
        const RECT render = placeOf(frame->renderWindow().hwnd());
        if (c.off) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(frame->dataWindow(i), nullptr) << c.name;
                EXPECT_EQ(GetDlgItem(window, kIdBase + kData0 + i), nullptr) << c.name;
            }
            // Without data windows the globe reaches from x 38 to 600, 562 pixels wide. With them
            // it ends at 366, which leaves it 328 pixels and a gap of 2 before the data windows at
            // 368.
            EXPECT_TRUE(same(render, { 30 + 38, 20 + 52, 30 + 600, 20 + 348 })) << c.name << " " << text(render);
            // Choosing a panel must still check its button when there are no data windows, without
            // showing a tab that would have nothing to switch.
            frame->ShowPanel(1);
            EXPECT_FALSE(visible(window, kTab0)) << c.name;
            EXPECT_TRUE(checked(window, kFindPanelButton)) << c.name;
            continue;
        }
        EXPECT_TRUE(same(render, { 30 + 38, 20 + 52, 30 + 366, 20 + 348 })) << text(render);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(frame->dataWindow(i), nullptr) << i;
            HWND data = GetDlgItem(window, kIdBase + kData0 + i);
            EXPECT_EQ(data, frame->dataWindow(i)->window()) << i;
            const RECT rect = placeOf(data);
            // All three data windows share one rectangle, 215 by 136 pixels, because only one of
            // them is shown at a time.
            EXPECT_TRUE(same(rect, { 30 + 368, 20 + 92, 30 + 583, 20 + 228 })) << i << " " << text(rect);
        }
        // The close button sits in data window 0's top-right corner.
        const RECT close = placeOf(frame->dataWindow(0)->closeButton().window());
        // The button is 14 pixels square: 583 - 569 across and 106 - 92 down, with its top and
        // right edges on those of the data window.
        EXPECT_TRUE(same(close, { 30 + 569, 20 + 92, 30 + 583, 20 + 106 })) << text(close);
        EXPECT_TRUE(IsWindowVisible(frame->dataWindow(0)->closeButton().window()));
        // Assigning a new frame would build it before the old one is destroyed. Resetting here
        // makes sure that the two never exist together; the last case leaves its frame to
        // TearDown.
        frame.reset();
    }
}

TEST_F(FrameOnX, WithoutTheGeocoderTheAddressBoxIsHidden)
{
    // Set before the frame exists, as this test checks which children the frame shows from the
    // start.
    at(u"tabs.enableGeocoder").setBool(false);
    HWND window = showFrame();
    ASSERT_NE(window, nullptr);
    for (int index : { kAddress0, kAddress1, kAddress2, kSearchButton, kClearResults, kSearchLabel })
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kIdBase + index))) << index;
    for (int index : { kTitle, kActivity, kMail, kPrint, kPreferences, kHelp, kExit, kMinimise, kMaximise })
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kIdBase + index))) << index;
    EXPECT_TRUE(IsWindowVisible(frame->renderWindow().hwnd()));
}

TEST_F(FrameOnX, ErrorNoticesAndTheBusyCursorFollowTheWatchedValues)
{
    HWND window = showFrame();
    ASSERT_NE(window, nullptr);
    std::vector<win::MessageBoxRequest> boxes;
    // Answers OK at once, so the notice does not wait for a user, and keeps the request for the
    // checks below.
    win::setMessageBoxHook([&](const win::MessageBoxRequest& box) {
        boxes.push_back(box);
        return IDOK;
    });
    // The percent signs are part of the test: the text must reach the box unchanged, not be
    // treated as a format string. It is stored before start is set, and both changes are handled
    // in the one drain.
    at(u"addressControl.errorMsg").storeString(u"No match for %1 at 100% (%s)");
    at(u"addressControl.start").setBool(true);
    frame->drainChangeQueue();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_EQ(boxes[0].text, u"No match for %1 at 100% (%s)");
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONINFORMATION | MB_OK));
    EXPECT_EQ(boxes[0].caption, formatResourceMessage(ui::MainFrame::kNoticeCaptionId, {}));
    // The caption above is compared with the same resource lookup, so a missing string would give
    // two equal empty texts. This check rules that out.
    EXPECT_FALSE(boxes[0].caption.empty());

    EXPECT_EQ(frame->busyCount(), 1);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, 32650));
    // One start has raised the count to 1. Two finishes arrive, and the count must stop at 0
    // rather than fall to -1, or the next start would not show the busy cursor.
    at(u"addressControl.finish").setBool(true);
    at(u"searchControl.finish").setBool(true); // a finish too many
    frame->drainChangeQueue();
    EXPECT_EQ(frame->busyCount(), 0);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
}

TEST_F(FrameOnX, ClosingFromTheWindowManagerEndsTheProgram)
{
    HWND window = showFrame();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(serveUntil([&] { return backend->xWindowOf(window) != 0; }));
    const ::Window xWindow = backend->xWindowOf(window);
    XEvent message {};
    // This is the message a window manager sends when its close button is used: type WM_PROTOCOLS,
    // format 32, with the WM_DELETE_WINDOW atom as the first data item. It is sent over the test's
    // own connection, so it reaches the backend from outside.
    message.xclient.type = ClientMessage;
    message.xclient.window = xWindow;
    message.xclient.message_type = XInternAtom(user, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(XInternAtom(user, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(user, xWindow, False, NoEventMask, &message);
    XSync(user, False);

    bool quit = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop is written out so that every message taken from the queue can be checked for
    // WM_QUIT. It stops when the window is gone or after five seconds.
    while (IsWindow(window) && std::chrono::steady_clock::now() < deadline) {
        backend->processEvents();
        MSG queued;
        while (PeekMessage(&queued, nullptr, 0, 0, PM_REMOVE)) {
            quit |= queued.message == WM_QUIT;
            DispatchMessage(&queued);
        }
        // Sleeps until the X connection has data, for at most 20 milliseconds, so the loop neither
        // spins nor misses messages that come without X traffic.
        pollfd fd { ConnectionNumber(backend->display()), POLLIN, 0 };
        poll(&fd, 1, 20);
    }
    EXPECT_FALSE(IsWindow(window)) << "WM_DELETE_WINDOW did not close the frame";
    EXPECT_TRUE(at(u"state.exit").getBool());
    // The loop can end with messages still queued, so the rest is searched for WM_QUIT too.
    MSG queued;
    while (PeekMessage(&queued, nullptr, 0, 0, PM_REMOVE))
        quit |= queued.message == WM_QUIT;
    EXPECT_TRUE(quit) << "no WM_QUIT was posted";
}

TEST_F(FrameOnX, UnderAWindowManagerItMaximisesToTheWorkAreaAndDragsByItsBackground)
{
    // No frame exists yet, so the backend can be dropped and opened again around the start of
    // openbox. The spawn returns before openbox is ready, hence the wait that follows.
    backend.reset();
    spawnWindowManager();
    openBackend();
    ASSERT_TRUE(serveUntil([&] { return backend->windowManagerRunning(); })) << "openbox did not start";
    HWND window = showFrame();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(serveUntil([&] { return managed(window); })) << "openbox does not manage the frame";
    const RECT area = backend->workArea();

    backend->maximize(window, true);
    // The frame and the globe inside it are checked in one condition, as the window manager's
    // resize and the child's new layout need not arrive in the same step.
    EXPECT_TRUE(serveUntil([&] {
        return same(placeOf(window), area) && same(placeOf(frame->renderWindow().hwnd()), renderPlaceIn(area));
    })) << text(placeOf(window))
        << " render " << text(placeOf(frame->renderWindow().hwnd()));
    backend->maximize(window, false);
    ASSERT_TRUE(serveUntil([&] { return placeOf(window).right - placeOf(window).left == kFrameWidth; }));
    RECT before = placeOf(window);
    // The window manager may still be moving the restored frame. Reading its place afresh in each
    // pass means that before ends up as a rectangle the globe already fits.
    ASSERT_TRUE(serveUntil([&] {
        before = placeOf(window);
        return same(placeOf(frame->renderWindow().hwnd()), renderPlaceIn(before));
    }));

    // The bare background is the caption; a double click there is swallowed.
    const POINT inside { before.left + kBackgroundPoint.x, before.top + kBackgroundPoint.y };
    EXPECT_EQ(SendMessage(window, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTCAPTION);
    // A return value of 1 marks the message as handled, and the unchanged place below shows that
    // the double click did not maximise the frame.
    EXPECT_EQ(SendMessage(window, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(inside.x, inside.y)), 1);
    EXPECT_TRUE(same(placeOf(window), before));

    // A press on the background drags the window. The drag is a modal loop
    // inside the press's dispatch, so the hand that moves and lets go is
    // another connection, once the loop has taken the pointer.
    const int startX = before.left + kBackgroundPoint.x, startY = before.top + kBackgroundPoint.y;
    // Written by the helper thread and also read by the main thread, hence atomic. It becomes true
    // only once another client is seen holding the pointer.
    std::atomic<bool> grabbed { false };
    std::thread hand([&] {
        // The thread opens a connection of its own, so it shares no Xlib display with the main
        // thread, which is busy in the drag loop.
        Display* second = XOpenDisplay(nullptr);
        if (!second)
            return;
        // The loop grabs the pointer: until then a grab of our own succeeds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!grabbed && std::chrono::steady_clock::now() < deadline) {
            const int answer = XGrabPointer(second, DefaultRootWindow(second), False, ButtonPressMask, GrabModeAsync,
                GrabModeAsync, None, None, CurrentTime);
            // A grab that succeeds means that the drag has not begun. It has to be released at
            // once, or the drag loop could not take the pointer itself.
            if (answer == GrabSuccess)
                XUngrabPointer(second, CurrentTime);
            grabbed = answer == AlreadyGrabbed;
            XSync(second, False);
        }
        // Four steps of 15 and 10 pixels add up to 60 across and 40 down, the offset expected in
        // moved below.
        for (int step = 1; step <= 4; ++step) {
            XTestFakeMotionEvent(second, DefaultScreen(second), startX + 15 * step, startY + 10 * step, CurrentTime);
            XSync(second, False);
        }
        // The button is released even when no grab was seen before the deadline; otherwise it
        // would stay pressed and a drag that did start would not end.
        XTestFakeButtonEvent(second, 1, False, CurrentTime);
        XSync(second, False);
        XCloseDisplay(second);
    });
    fake([&] {
        XTestFakeMotionEvent(user, DefaultScreen(user), startX, startY, CurrentTime);
        XTestFakeButtonEvent(user, 1, True, CurrentTime);
    });
    // All four edges move by the same amount, so a drag that changed the size would fail as well.
    const RECT moved { before.left + 60, before.top + 40, before.right + 60, before.bottom + 40 };
    // An EXPECT and not an ASSERT: leaving the function here would destroy a thread that has not
    // been joined, which ends the process.
    EXPECT_TRUE(serveUntil([&] { return same(placeOf(window), moved); }))
        << text(before) << " -> " << text(placeOf(window));
    hand.join();
    EXPECT_TRUE(grabbed) << "the press on the background started no drag";
}

TEST_F(FrameOnX, TheProgramsApplicationObjectMakesTheFrameAndItsPumpRunsTheWatchers)
{
    UiApplicationHooks hooks;
    // Placed under the fixture's temporary folder, so TearDown removes it with the rest.
    hooks.instanceFolder = (top / "instance").string();
    installUiApplicationFactory(findValue(nullptr), hooks);
    ASSERT_EQ(createUiApplication(), kStatusSuccess);
    ASSERT_EQ(createDisplayWindow(u"ov3d", kFramePlace.left, kFramePlace.top, kFrameWidth, kFrameHeight, SW_SHOW),
        kStatusSuccess);
    // Here the application object owns the frame, and the fixture's own frame pointer stays empty.
    // That is why the test destroys the application itself before TearDown closes the display.
    auto* made = dynamic_cast<ui::MainFrame*>(uiApplication()->GetMainFrame());
    ASSERT_NE(made, nullptr) << "the program's main window is not the main frame";
    EXPECT_EQ(made, ui::MainFrame::current());
    EXPECT_TRUE(IsWindowVisible(uiApplication()->GetMainWindow()));
    EXPECT_NE(getVisualContext(), nullptr);

    at(u"searchControl.start").setBool(true);
    // WM_NULL does nothing by itself; it gives the pump a message to take, so that the pass which
    // also runs the watchers happens.
    PostMessage(uiApplication()->GetMainWindow(), WM_NULL, 0, 0);
    runMessageLoop(1);
    EXPECT_EQ(made->busyCount(), 1) << "the pump did not run the frame's watchers";
    destroyUiApplication();
    EXPECT_EQ(ui::MainFrame::current(), nullptr);
}

TEST_F(FrameOnX, AMailKeepsTheFrameBusyUntilItsEndArrives)
{
    // A mail program that accepts every mail: the view file goes out at once.
    const std::filesystem::path bin = top / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-email") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
    // Copied into a string before PATH is changed, since setenv may invalidate what getenv
    // returned. The copy is also what restores PATH at the end.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    // The folder goes to the front of PATH, so the script made above is found before an installed
    // xdg-email.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    setenv("TMPDIR", top.c_str(), 1);
    HWND window = showFrame();
    ASSERT_NE(window, nullptr);
    at(u"send.mode").setInt(1);
    HWND button = GetDlgItem(window, kIdBase + kMail);
    // Registering the same name gives the same message number throughout the session, so the test
    // can post an end message that the frame recognises.
    const UINT mailSent = RegisterWindowMessage(u"earth_OVMailSent");
    auto pumpUntilIdle = [&] {
        MSG message;
        // GetMessage blocks until something arrives, so the loop waits for the mail's end without
        // polling. Comparing with 0 stops it both on WM_QUIT, which gives 0, and on an error,
        // which gives -1.
        while (frame->busyCount() != 0 && GetMessage(&message, nullptr, 0, 0) > 0)
            DispatchMessage(&message);
    };

    for (int mail = 0; mail < 2; ++mail) {
        // The second mail goes out only when the first one's end freed it.
        ASSERT_TRUE(frame->emailView()) << mail;
        EXPECT_EQ(frame->busyCount(), 1);
        EXPECT_FALSE(IsWindowEnabled(button));
        EXPECT_FALSE(frame->emailView()) << "a second mail while one is in flight";
        // A stray end message changes nothing.
        PostMessage(window, mailSent, 0, 1);
        pumpUntilIdle();
        EXPECT_EQ(frame->busyCount(), 0);
        EXPECT_TRUE(IsWindowEnabled(button));
    }
    // This time no mail is in flight. The stray end must leave the count at 0 and not take it
    // below.
    PostMessage(window, mailSent, 0, 1);
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&message);
    EXPECT_EQ(frame->busyCount(), 0);
    setenv("PATH", path.c_str(), 1);
    unsetenv("TMPDIR");
}

TEST_F(FrameOnX, TheFacadesAddPlacemarkOpensThePlacesPanesAddDialog)
{
    ASSERT_NE(showFrame(), nullptr);
    ASSERT_NE(frame->placesPane(), nullptr);
    std::vector<std::u16string> proposed;
    // The hook runs once for each dialog, so comparing the whole list later shows both that the
    // name reached the edit and that exactly one dialog opened.
    auto previous = ui::setPlaceDialogTestHook([&](int templateId, HWND dialog) {
        EXPECT_EQ(templateId, ui::kAddPlacemarkDialog);
        proposed.push_back(getDlgItemText(dialog, ui::kPlaceNameEdit));
        // Posted rather than sent, so the hook returns first and the cancel is handled when the
        // dialog's messages are next taken from the queue.
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_FALSE(frame->addPlacemark(2.35, 48.85, u"Pont Neuf", u"", u"", 0)) << "cancelled";
    ui::setPlaceDialogTestHook(std::move(previous));
    EXPECT_EQ(proposed, std::vector<std::u16string> { u"Pont Neuf" });
}

} // namespace
