// The navigation panel over the null window backend, driven as the user
// drives it: presses routed to its buttons and sliders (the controls take
// the capture and report their own state), the pump's poll run pass after
// pass, and the settings it writes read back. The e-mail question, the
// options dialog and the tilt are services the test records.
#include "../../platform/win/WindowFixture.h"
#include "../dialogs/DialogFixture.h"

#include "app/UiFacade.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "ui/EmailModeDialog.h"
#include "ui/NavigationPanel.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace wintest;
using ui::NavigationPanel;
namespace fs = std::filesystem;

// Each test gets its own temporary folder, settings tree and parent window, while the panel itself
// waits for open(). A test can therefore set what the panel should find when it is made, such as
// the joystick flag or the layer values, before calling open(), and change other settings
// afterwards.
class NavigationPanelTest : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/navpanel.XXXXXX";
        top = mkdtemp(pattern);
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((top / "install").string()), fromUtf8((top / "user").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        // Borrowed from the arena and read once the schema is built; the pointer is good only
        // until TearDown resets the block and the arena.
        root = arena->root;
        parent = make(WS_POPUP | WS_VISIBLE, 400, 300, 320, 240);
    }
    void TearDown() override
    {
        // The panel goes first, while its windows and the settings it was given still exist. The
        // hooks are cleared because they outlive a test, and the file dialog hook may hold
        // references to a test's locals. The tree and its arena go after the windows, in the
        // reverse order of SetUp.
        panel.reset();
        setFileDialogHook({});
        setUiResourceModule(nullptr);
        WindowTest::TearDown();
        block.reset();
        arena.reset();
        fs::remove_all(top);
    }

    // Makes the panel as the settings stand and shows it.
    void open()
    {
        // Both services only record. The lambdas capture the fixture, which outlives the panel
        // because TearDown resets the panel first. ASSERT_TRUE below needs a function returning
        // void, which is why open() hands nothing back.
        ui::NavigationPanelServices services;
        services.tilt = [this](double degrees) { tilts.push_back(degrees); };
        services.showOptions = [this](HWND owner) {
            optionOwners.push_back(owner);
            return true;
        };
        panel = std::make_unique<NavigationPanel>(root, dialogtest::bundle().get(), std::move(services));
        ASSERT_TRUE(panel->create(parent));
        panel->show(true);
        pump();
    }
    mwValue* value(std::u16string_view path)
    {
        // A wrong path is reported by its name here, before a caller uses the pointer.
        mwValue* found = root->find(path);
        EXPECT_NE(found, nullptr) << toUtf8(path);
        return found;
    }
    double number(std::u16string_view path) { return value(path)->getDouble(); }
    void pump()
    {
        // Runs until the queue is empty, including messages that handlers post on the way, so the
        // effects of an input can be checked as soon as this returns.
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
    }
    // Looks in the panel unless another dialog, such as the print dialog, is given.
    HWND control(int id, HWND dialog = nullptr) { return GetDlgItem(dialog != nullptr ? dialog : panel->window(), id); }
    POINT centreOf(HWND window)
    {
        // Screen coordinates, which is what the routing functions are fed throughout.
        RECT rect {};
        EXPECT_TRUE(GetWindowRect(window, &rect));
        return { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 };
    }
    // A press and, apart, its release; the clock moves on so that no two
    // presses of a test make a double click.
    void press(POINT at)
    {
        clock.advance(1000);
        routePointerMove(at.x, at.y);
        routeButton(MouseButton::left, true, at.x, at.y);
        pump();
    }
    void release(POINT at)
    {
        routeButton(MouseButton::left, false, at.x, at.y);
        pump();
    }
    void click(HWND window)
    {
        // The point is taken once, before the press, so the release lands on the same spot even if
        // the press changes the window.
        const POINT at = centreOf(window);
        press(at);
        release(at);
    }
    // Drags the slider's thumb until the slider stands at `position` or just
    // past it (a pixel may span several steps); the button stays down.
    // Returns where the pointer is.
    POINT dragSlider(int id, int position)
    {
        HWND slider = control(id);
        RECT thumb {};
        // The thumb rectangle comes in the slider's client coordinates and has to be converted
        // before the pointer can be routed there. The press must hit the thumb itself for the
        // moves that follow to drag it.
        SendMessage(slider, TBM_GETTHUMBRECT, 0, LPARAM(&thumb));
        POINT at { (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2 };
        ClientToScreen(slider, &at);
        press(at);
        RECT bounds {};
        GetWindowRect(slider, &bounds);
        // The sign of the target picks the direction: 50 drags right until the slider reads 50 or
        // more, -40 drags left until it reads -40 or less. The pointer moves one pixel at a time
        // and stops at the slider's edge, where the failure below is reported.
        const int step = position > 0 ? 1 : -1;
        for (int x = at.x; x >= bounds.left && x < bounds.right; x += step) {
            routePointerMove(x, at.y);
            pump();
            const LRESULT reached = SendMessage(slider, TBM_GETPOS, 0, 0);
            if (step > 0 ? reached >= position : reached <= position)
                return { x, at.y };
        }
        ADD_FAILURE() << "slider " << id << " never reached " << position;
        return at;
    }
    // Puts one known value in all four rates, so that a later check can tell a rate the panel
    // wrote from one it left alone. The tests use 0.125 and 0.25, which binary floating point
    // holds exactly and which differ from what the panel writes.
    void setRates(double rate)
    {
        for (const char16_t* path : { u"gui.dx", u"gui.dy", u"gui.drot", u"gui.dzoom" })
            value(path)->setDouble(rate);
    }

    fs::path top;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    mwValue* root = nullptr;
    HWND parent = nullptr;
    // Null until open() is called.
    std::unique_ptr<NavigationPanel> panel;
    std::vector<double> tilts;
    std::vector<HWND> optionOwners;
};

TEST_F(NavigationPanelTest, AHeldButtonWritesItsOneRateOnEveryPassAndReleaseZeroesAllFour)
{
    // Opposite buttons share a rate and differ only in sign; gui.dzoom belongs to none of them.
    const struct {
        int button;
        const char16_t* rate;
        double expected;
    } cases[] = {
        { NavigationPanel::kRight, u"gui.dx", 0.5 },
        { NavigationPanel::kLeft, u"gui.dx", -0.5 },
        { NavigationPanel::kUp, u"gui.dy", 0.5 },
        { NavigationPanel::kDown, u"gui.dy", -0.5 },
        { NavigationPanel::kTurnPlus, u"gui.drot", 30.0 },
        { NavigationPanel::kTurnMinus, u"gui.drot", -30.0 },
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const POINT at = centreOf(control(c.button));
        press(at);
        // The button must hold the capture by now, or the passes below would not be testing a held
        // button.
        ASSERT_EQ(GetCapture(), control(c.button));
        for (int pass = 0; pass < 3; ++pass) {
            // Whatever else wrote the rates in between, the held button's
            // rate is written again; the others are left alone.
            setRates(0.125);
            panel->poll();
            EXPECT_EQ(number(c.rate), c.expected);
            for (const char16_t* other : { u"gui.dx", u"gui.dy", u"gui.drot", u"gui.dzoom" })
                if (std::u16string_view(other) != c.rate)
                    EXPECT_EQ(number(other), 0.125) << toUtf8(other);
        }
        release(at);
        // The rates are made non-zero again after the release, so the zeros can only come from the
        // single idle pass that follows.
        setRates(0.125);
        panel->poll();
        for (const char16_t* path : { u"gui.dx", u"gui.dy", u"gui.drot", u"gui.dzoom" })
            EXPECT_EQ(number(path), 0.0) << toUtf8(path);
    }
    EXPECT_TRUE(tilts.empty());
}

TEST_F(NavigationPanelTest, WithTheJoystickOnThePanelNeitherSteersNorResets)
{
    // Set before open(), so the panel is created with the joystick already on.
    value(u"joystick")->setBool(true);
    open();
    for (int id : { NavigationPanel::kUp, NavigationPanel::kDown, NavigationPanel::kLeft, NavigationPanel::kRight,
             NavigationPanel::kTurnPlus, NavigationPanel::kTurnMinus })
        EXPECT_FALSE(IsWindowEnabled(control(id))) << id;
    EXPECT_TRUE(IsWindowEnabled(control(NavigationPanel::kZoomSlider)));
    // Covers both halves of poll(): the pass during the press would write a steering rate and the
    // one after it would zero all four. The 0.25 has to survive both.
    setRates(0.25);
    const POINT at = centreOf(control(NavigationPanel::kRight));
    press(at);
    panel->poll();
    release(at);
    panel->poll();
    for (const char16_t* path : { u"gui.dx", u"gui.dy", u"gui.drot", u"gui.dzoom" })
        EXPECT_EQ(number(path), 0.25) << toUtf8(path);
}

TEST_F(NavigationPanelTest, ADraggedZoomSliderZoomsUntilReleasedAndSpringsBack)
{
    open();
    const POINT at = dragSlider(NavigationPanel::kZoomSlider, 50);
    const LRESULT reached = SendMessage(control(NavigationPanel::kZoomSlider), TBM_GETPOS, 0, 0);
    // One pixel may jump several steps, so the slider can stop a little past 50; the bound keeps
    // that overshoot small. The rate is then checked against the position really reached, at a
    // hundredth per step: 50 gives 0.5.
    ASSERT_LT(reached, 55);
    for (int pass = 0; pass < 3; ++pass) {
        // Cleared before each pass, so the rate has to be written anew every time and not just
        // once when the slider moved.
        value(u"gui.dzoom")->setDouble(0.0);
        panel->poll();
        EXPECT_DOUBLE_EQ(number(u"gui.dzoom"), double(reached) / 100.0);
    }
    release(at);
    panel->poll();
    EXPECT_EQ(number(u"gui.dzoom"), 0.0);
    // The thumb and the panel's own zoom value are separate, so both are checked for the return to
    // 0.
    EXPECT_EQ(SendMessage(control(NavigationPanel::kZoomSlider), TBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(panel->zoomValue(), 0);
    // The release ended over the slider, which told only itself: a button
    // held afterwards must not zoom as well.
    const POINT right = centreOf(control(NavigationPanel::kRight));
    press(right);
    panel->poll();
    EXPECT_EQ(number(u"gui.dx"), 0.5);
    EXPECT_EQ(number(u"gui.dzoom"), 0.0);
    release(right);
}

TEST_F(NavigationPanelTest, ADraggedTiltSliderTiltsOnEveryPassAndTakesOverFromZoom)
{
    open();
    POINT at = dragSlider(NavigationPanel::kZoomSlider, -40);
    // No poll runs between this release and the tilt drag, so the zero zoom value expected below
    // comes from the slider messages alone.
    release(at);
    at = dragSlider(NavigationPanel::kTiltSlider, 5);
    EXPECT_EQ(panel->zoomValue(), 0);
    value(u"gui.dzoom")->setDouble(0.0);
    panel->poll();
    panel->poll();
    // One call for each poll, none from the drag itself. Position 5 arrives as 0.5, a tenth per
    // step.
    ASSERT_EQ(tilts.size(), 2u);
    EXPECT_DOUBLE_EQ(tilts[0], 0.5);
    EXPECT_DOUBLE_EQ(tilts[1], 0.5);
    EXPECT_EQ(number(u"gui.dzoom"), 0.0);
    release(at);
    panel->poll();
    // The third poll comes after the release and must add no tilt.
    EXPECT_EQ(tilts.size(), 2u);
    EXPECT_EQ(SendMessage(control(NavigationPanel::kTiltSlider), TBM_GETPOS, 0, 0), 0);
}

TEST_F(NavigationPanelTest, APanelNotShownOrClosedIsNotPolled)
{
    open();
    // Closing hides the window without destroying it: the same handle is queried afterwards and
    // shown again further down.
    SendMessage(panel->window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(panel->window()));
    EXPECT_FALSE(panel->shown());
    setRates(0.25);
    panel->poll();
    // Nothing is held, so a working poll would have zeroed this rate, as it does once the panel is
    // shown again.
    EXPECT_EQ(number(u"gui.dx"), 0.25);
    panel->show(true);
    EXPECT_TRUE(IsWindowVisible(panel->window()));
    panel->poll();
    EXPECT_EQ(number(u"gui.dx"), 0.0);
}

TEST_F(NavigationPanelTest, CaptureHeldByTheKitWindowLeavesTheRatesToIt)
{
    open();
    setRates(0.25);
    // The capture belongs to a window outside the panel. Without it this would be an ordinary idle
    // pass, which resets the rates to 0.
    SetCapture(parent);
    panel->poll();
    ReleaseCapture();
    EXPECT_EQ(number(u"gui.dx"), 0.25);
    EXPECT_EQ(number(u"gui.dzoom"), 0.25);
}

TEST_F(NavigationPanelTest, LayerBoxesStartFromTheSettingsAndSwitchTheLayers)
{
    // Roads and borders are floats switched between 0 and 1, while terrain is a bool. The starting
    // values are mixed so that the clicks below cover switching off as well as on.
    value(u"export.legend.roads")->setFloat(1.0f);
    value(u"export.legend.borders")->setFloat(0.0f);
    value(u"export.legend.terrainStreaming")->setBool(false);
    open();
    EXPECT_EQ(IsDlgButtonChecked(panel->window(), NavigationPanel::kRoads), UINT(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(panel->window(), NavigationPanel::kBorders), UINT(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(panel->window(), NavigationPanel::kTerrain), UINT(BST_UNCHECKED));
    click(control(NavigationPanel::kRoads));
    click(control(NavigationPanel::kBorders));
    click(control(NavigationPanel::kTerrain));
    EXPECT_EQ(value(u"export.legend.roads")->getFloat(), 0.0f);
    EXPECT_EQ(value(u"export.legend.borders")->getFloat(), 1.0f);
    EXPECT_TRUE(value(u"export.legend.terrainStreaming")->getBool());
    // A box in its third state says nothing about the layer.
    CheckDlgButton(panel->window(), NavigationPanel::kBorders, BST_INDETERMINATE);
    // CheckDlgButton changes the box without notifying its parent, so the command is sent by hand.
    // The high word of its wParam is 0, which is BN_CLICKED.
    SendMessage(panel->window(), WM_COMMAND, NavigationPanel::kBorders, LPARAM(control(NavigationPanel::kBorders)));
    EXPECT_EQ(value(u"export.legend.borders")->getFloat(), 1.0f);
}

TEST_F(NavigationPanelTest, TheEmailButtonAsksOverThePanelAndRequestsOnlyWhatTheAnswerSays)
{
    // The 7 and 5 written before each click show what was left alone. Cancelling keeps the request
    // but still sets the mode to -1; the lock leaves both untouched.
    const struct {
        const char* name;
        bool locked;
        int answer; // the e-mail dialog's button
        int request; // root.userRequest afterwards (7 before)
        int mode; // root.send.mode afterwards (5 before)
    } cases[] = {
        { "sent", false, IDOK, 4, 0 },
        { "cancelled", false, IDCANCEL, 7, -1 },
        { "locked", true, IDOK, 7, 5 },
    };
    setUiResourceModule(dialogtest::bundle());
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        value(u"gui.lockEmail")->setBool(c.locked);
        value(u"userRequest")->setInt(7);
        value(u"send.mode")->setInt(5);
        value(u"state.stop")->setBool(false);
        std::vector<HWND> owners;
        auto previous = ui::setEmailModeDialogTestHook([&](HWND dialog) {
            owners.push_back(GetWindow(dialog, GW_OWNER));
            // Posted, not sent, so the answer is handled after the hook has returned.
            PostMessage(dialog, WM_COMMAND, WPARAM(c.answer), 0);
        });
        click(control(NavigationPanel::kEmail));
        // Put back before the loop body ends, because the hook refers to this pass's owners
        // vector.
        ui::setEmailModeDialogTestHook(std::move(previous));
        EXPECT_EQ(value(u"userRequest")->getInt(), c.request);
        EXPECT_EQ(value(u"send.mode")->getInt(), c.mode);
        // The view holds still while the user chooses.
        EXPECT_EQ(value(u"state.stop")->getBool(), !c.locked);
        // Comparing the whole list checks the count too: one dialog owned by the panel, or none
        // when locked.
        EXPECT_EQ(owners, c.locked ? std::vector<HWND> {} : std::vector<HWND> { panel->window() });
    }
}

TEST_F(NavigationPanelTest, LocksKeepTheOptionsAndThePrintDialogShut)
{
    open();
    // The locks change after the panel is open, so they have to be read at each click.
    value(u"gui.lockPreferences")->setBool(true);
    value(u"gui.lockPrinting")->setBool(true);
    click(control(NavigationPanel::kOptions));
    click(control(NavigationPanel::kPrint));
    EXPECT_TRUE(optionOwners.empty());
    EXPECT_EQ(panel->printDialog(), nullptr);

    value(u"gui.lockPreferences")->setBool(false);
    value(u"gui.lockPrinting")->setBool(false);
    click(control(NavigationPanel::kOptions));
    click(control(NavigationPanel::kPrint));
    ASSERT_EQ(optionOwners.size(), 1u);
    EXPECT_EQ(optionOwners[0], panel->window());
    ASSERT_NE(panel->printDialog(), nullptr);
    EXPECT_TRUE(IsWindowVisible(panel->printDialog()));
}

TEST_F(NavigationPanelTest, ThePrintDialogStartsAtTheResolutionAndSetsIt)
{
    // Only 1800 and 800 have a button of their own in this table; 4800 matches none of the three
    // and falls to medium, like 1300.
    const struct {
        int resolution;
        int checked;
    } starts[] = {
        { 1800, NavigationPanel::kHighResolution },
        { 800, NavigationPanel::kLowResolution },
        { 1300, NavigationPanel::kMediumResolution },
        { 4800, NavigationPanel::kMediumResolution },
    };
    open();
    for (const auto& start : starts) {
        SCOPED_TRACE(start.resolution);
        value(u"printing.maxResolution")->setInt(start.resolution);
        // Null on the first pass, when no print dialog has been made yet.
        HWND first = panel->printDialog();
        HWND dialog = panel->showPrintDialog();
        ASSERT_NE(dialog, nullptr);
        // Each request makes the dialog anew; the last one is gone.
        EXPECT_FALSE(first != nullptr && IsWindow(first));
        for (int id :
            { NavigationPanel::kLowResolution, NavigationPanel::kMediumResolution, NavigationPanel::kHighResolution })
            EXPECT_EQ(IsDlgButtonChecked(dialog, id), UINT(id == start.checked ? BST_CHECKED : BST_UNCHECKED));
    }
    // The last start, 4800, left medium checked, so medium is picked last and every click really
    // changes the choice. The setting follows at once, with the dialog still open.
    const struct {
        int radio;
        int resolution;
    } picks[] = {
        { NavigationPanel::kLowResolution, 800 },
        { NavigationPanel::kHighResolution, 1800 },
        { NavigationPanel::kMediumResolution, 1300 },
    };
    for (const auto& pick : picks) {
        click(control(pick.radio, panel->printDialog()));
        EXPECT_EQ(value(u"printing.maxResolution")->getInt(), pick.resolution);
    }
}

TEST_F(NavigationPanelTest, PrintRequestsThePrintAndEndsWhileCloseIsIgnored)
{
    // The saving controls are offered only with a separate window; the next test covers the other
    // case.
    value(u"separateWindow")->setBool(true);
    open();
    value(u"userRequest")->setInt(0);
    HWND dialog = panel->showPrintDialog();
    ASSERT_NE(dialog, nullptr);
    SendMessage(dialog, WM_CLOSE, 0, 0);
    pump();
    EXPECT_TRUE(IsWindowVisible(dialog));
    // Saving instead of printing swaps which button works.
    EXPECT_FALSE(IsWindowEnabled(control(NavigationPanel::kSaveFile, dialog)));
    click(control(NavigationPanel::kSaveInstead, dialog));
    EXPECT_TRUE(IsWindowEnabled(control(NavigationPanel::kSaveFile, dialog)));
    EXPECT_FALSE(IsWindowEnabled(control(NavigationPanel::kPrintNow, dialog)));
    click(control(NavigationPanel::kSaveInstead, dialog));
    EXPECT_FALSE(IsWindowEnabled(control(NavigationPanel::kSaveFile, dialog)));
    ASSERT_TRUE(IsWindowEnabled(control(NavigationPanel::kPrintNow, dialog)));
    // Switching between saving and printing must not request anything by itself.
    EXPECT_EQ(value(u"userRequest")->getInt(), 0);
    click(control(NavigationPanel::kPrintNow, dialog));
    EXPECT_EQ(value(u"userRequest")->getInt(), 3);
    EXPECT_FALSE(IsWindowVisible(dialog));
}

TEST_F(NavigationPanelTest, WithTheGlobeInTheMainWindowThePrintDialogOffersNoSaving)
{
    value(u"separateWindow")->setBool(false);
    open();
    HWND dialog = panel->showPrintDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowVisible(control(NavigationPanel::kSaveInstead, dialog)));
    EXPECT_FALSE(IsWindowEnabled(control(NavigationPanel::kSaveInstead, dialog)));
    EXPECT_FALSE(IsWindowVisible(control(NavigationPanel::kSaveFile, dialog)));
    EXPECT_FALSE(IsWindowVisible(control(NavigationPanel::kSaveNote, dialog)));
    // IsWindowVisible is also false for a child of a hidden dialog. This visible button proves the
    // dialog is up and the controls above are hidden one by one.
    EXPECT_TRUE(IsWindowVisible(control(NavigationPanel::kPrintNow, dialog)));
}

TEST_F(NavigationPanelTest, TheSnapshotIsSavedInTheFormatItsNameAsksFor)
{
    // The extension is matched without regard to case and the name is kept as typed. A name
    // without one gets .jpg added, so "shot" becomes shot.jpg.
    const struct {
        const char* answer; // null: the dialog is cancelled
        const char* written; // the file expected, null for none
        std::vector<uint8_t> magic;
    } cases[] = {
        { "shot.png", "shot.png", { 0x89, 'P', 'N', 'G' } },
        { "shot.PNG", "shot.PNG", { 0x89, 'P', 'N', 'G' } },
        { "shot.jpg", "shot.jpg", { 0xFF, 0xD8, 0xFF } },
        { "shot", "shot.jpg", { 0xFF, 0xD8, 0xFF } },
        { nullptr, nullptr, {} },
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer != nullptr ? c.answer : "cancelled");
        // Emptied for each case, so the listing below shows only what this one wrote.
        fs::remove_all(top / "out");
        fs::create_directories(top / "out");
        std::vector<FileDialogRequest> asked;
        // Answers in place of the user and keeps the request. It holds references to this pass's
        // locals; the next pass replaces it and TearDown clears the last one.
        setFileDialogHook([&](const FileDialogRequest& request) -> std::optional<std::u16string> {
            asked.push_back(request);
            if (c.answer == nullptr)
                return std::nullopt;
            return fromUtf8((top / "out" / c.answer).string());
        });
        EXPECT_EQ(panel->saveHighResolutionSnapshot(), c.written != nullptr);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].save);
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(top / "out"))
            files.push_back(entry.path().filename());
        if (c.written == nullptr) {
            EXPECT_TRUE(files.empty());
            continue;
        }
        // The whole listing is compared, so a stray extra file fails as well as a wrong name.
        ASSERT_EQ(files, std::vector<fs::path> { c.written });
        std::ifstream file(top / "out" / c.written, std::ios::binary);
        // The format is judged by the file's first bytes, not its name. The buffer starts zeroed,
        // so a file that is too short cannot match.
        std::vector<uint8_t> head(c.magic.size());
        file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
        EXPECT_EQ(head, c.magic);
    }
}

} // namespace
