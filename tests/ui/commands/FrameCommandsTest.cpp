// The main frame's commands over the program's settings tree and bundle,
// with the window layer's null backend: each command as its button sends it,
// silenced by its lock; the address search with its two command words;
// Enter in the address fields; the resize grip's drag. Links open through a
// fake xdg-open first on PATH that records its argument.
#include "common/settings/SettingsFixture.h"

#include "app/Geocoder.h"
#include "app/UiFacade.h"
#include "common/registry/Value.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Window.h"
#include "platform/win/WindowPlacement.h"
#include "ui/EmailModeDialog.h"
#include "ui/MainFrame.h"
#include "ui/ProgramOptions.h"
#include "ui/SkinImage.h"
#include "ui/UiApplication.h"
#include "ui/renderwnd/RenderWndFixture.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace win;
using namespace mainframe;
namespace fs = std::filesystem;

// The variable exists only for its initialiser, which sets the font configuration before main runs
// and so before a test can ask for a font. The last argument, 1, overrides a value inherited from
// the environment.
const bool kFrameTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// Written as origin plus size: the right and bottom edges are 830 and 620. The maximise and grip
// tests count on this place, so changing it changes their expected numbers.
constexpr RECT kFramePlace { 30, 20, 30 + 800, 20 + 600 };

// Appends its first argument and a newline to the file named by OPENED_RECORD. Appending keeps
// successive openings in order, so one test can check several.
constexpr char kFakeOpener[] = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$OPENED_RECORD\"\n";

// Public: the command table's steps reach into it.
class FrameCommands : public SettingsTest {
public:
    using SettingsTest::at;

    // Builds the settings tree, installs the hooks and the resource module, and only then creates
    // the frame, since the globe's window must find the hooks already set. The fake opener comes
    // last because it is needed only once a command opens a page.
    FrameCommands()
    {
        coreStartup();
        StandInContext::getClassMeta();
        build();
        // The globe's window gets a context that carries no GL, and no 3D mouse.
        RenderWndHooks hooks;
        hooks.openDevice = [](HWND) -> std::unique_ptr<RenderDevice> { return std::make_unique<StandInDevice>(); };
        hooks.createVisualContext = []() -> igVisualContext* { return StandInContext::create(); };
        hooks.openSpaceMouse = [](std::unique_ptr<spacemouse::Device>*) { return spacemouse::kNoLibrary; };
        setRenderWndHooks(hooks);
        module = openResourceModule(
            std::string(OV3D_SOURCE_DIR) + "/data", "orrinres", "en", std::string(OV3D_BINARY_DIR) + "/data");
        ui::setSkinResourceModule(module);
        setUiResourceModule(module);
        frame = std::make_unique<ui::MainFrame>();
        // A constructor cannot hold a fatal ASSERT, which returns from its function, so a failed
        // creation is recorded here and the constructor goes on.
        window = frame->create(u"ov3d", kFramePlace, UiApplication::kMainStyle, UiApplication::kMainExStyle);
        EXPECT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);

        fs::create_directories(top / "bin");
        // The stream is a temporary, so the script is written out and closed by the end of this
        // statement, before anything can run it.
        std::ofstream(top / "bin" / "xdg-open") << kFakeOpener;
        // A PATH search passes over files that are not executable, and a newly written file has no
        // execute bit.
        fs::permissions(top / "bin" / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // Kept for the destructor. If PATH was unset, the destructor leaves it set to this
        // fallback rather than unset again.
        savedPath = path ? path : "/usr/bin:/bin";
        // The fake's directory goes in front so that it is found before an installed xdg-open; the
        // old directories stay behind it so that other programs are still found.
        setenv("PATH", ((top / "bin").string() + ":" + savedPath).c_str(), 1);
        setenv("OPENED_RECORD", (top / "opened").c_str(), 1);
    }
    // Takes things down against the order of construction: the options dialog goes before the
    // frame, and the frame before the module and the hooks are withdrawn. The environment and the
    // dialog hook are process-wide, so leaving them set would carry them into later tests.
    ~FrameCommands() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("OPENED_RECORD");
        ui::setEmailModeDialogTestHook({});
        closeOptionsDialog();
        frame.reset();
        setUiResourceModule(nullptr);
        ui::setSkinResourceModule(nullptr);
        setRenderWndHooks({});
        // Released by hand because base class destructors run only after this body, which would be
        // too late: coreShutdown is called on the next lines.
        block.reset();
        arena.reset();
        coreShutdown();
    }

    // Sent rather than posted, so the command has been handled by the time this returns and the
    // test can check its effect at once. The zero high word of the parameter is the notification
    // code of a button click.
    void command(int item) { SendMessage(window, WM_COMMAND, WPARAM(kIdBase + item), 0); }
    bool checked(int item) { return SendMessage(GetDlgItem(window, kIdBase + item), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    RECT place()
    {
        RECT rect {};
        GetWindowRect(window, &rect);
        return rect;
    }
    std::string opened() const { return read(top / "opened"); }
    // Replaces the whole text of the field; no key messages are sent, so this cannot set off the
    // search that Enter starts.
    void type(int item, std::u16string_view text) { SetDlgItemTextW(window, kIdBase + item, text); }

    std::shared_ptr<ResourceModule> module;
    std::unique_ptr<ui::MainFrame> frame;
    HWND window = nullptr;
    std::string savedPath;
};

bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A command silenced by a lock: what the test sets up before the click and
// how it tells that the command acted.
struct LockedCommand {
    const char* name;
    int item;
    const char16_t* lock;
    // Has to leave the program in a state where acted gives false. Otherwise the locked pass would
    // fail although the command did nothing.
    std::function<void(FrameCommands&)> prepare;
    std::function<bool(FrameCommands&)> acted;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const LockedCommand& c, std::ostream* out)
{
    *out << c.name;
}

class LockedCommands : public FrameCommands, public ::testing::WithParamInterface<LockedCommand> { };

TEST_P(LockedCommands, ActOnlyWhileTheirLockIsOff)
{
    const LockedCommand& c = GetParam();
    // Locked comes first because the unlocked pass leaves its effect behind. Preferences depends
    // on this: its prepare is empty, so an options dialog opened by an unlocked pass would still
    // be there in a locked one.
    for (bool lockOn : { true, false }) {
        SCOPED_TRACE(lockOn ? "locked" : "unlocked");
        at(c.lock).setBool(lockOn);
        c.prepare(*this);
        command(c.item);
        EXPECT_EQ(c.acted(*this), !lockOn);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LockedCommands,
    ::testing::Values(
        LockedCommand { "SecondTab", kTab1, u"gui.lockNotepad",
            [](FrameCommands& t) {
                // Panel, pane and checked button all start at 0, so both halves of the check, page
                // 1 and a checked kTab1, must come from the command.
                t.frame->ShowPanel(0);
                t.frame->dataWindow(0)->SelectPane(0);
                t.frame->CheckTabButton(0);
            },
            [](FrameCommands& t) { return t.frame->dataWindow(0)->currentPage() == 1 && t.checked(kTab1); } },
        LockedCommand { "FindAndDisplay", kFindPanelButton, u"gui.lockNotepad",
            [](FrameCommands& t) { t.frame->ShowPanel(0); },
            [](FrameCommands& t) {
                // The page number, the button and the data window's visibility are checked
                // together, so a command that updates only some of them does not pass.
                return t.frame->currentPage() == 1 && t.checked(kFindPanelButton)
                    && IsWindowVisible(t.frame->dataWindow(1)->window());
            } },
        LockedCommand { "Email", kMail, u"gui.lockEmail",
            [](FrameCommands& t) {
                t.at(u"userRequest").setInt(0);
                // Answers the dialog with OK as soon as it is up, so the test does not wait for a
                // user. In the locked pass the request must stay 0.
                ui::setEmailModeDialogTestHook([](HWND dialog) { PostMessage(dialog, WM_COMMAND, IDOK, 0); });
            },
            [](FrameCommands& t) { return t.at(u"userRequest").getInt() == 4; } },
        LockedCommand { "Preferences", kPreferences, u"gui.lockPreferences", [](FrameCommands&) {},
            [](FrameCommands&) { return optionsDialog() != nullptr; } },
        LockedCommand { "Minimise", kMinimise, u"gui.lockResize",
            [](FrameCommands& t) { t.at(u"state.isMinimized").setBool(false); },
            [](FrameCommands& t) { return t.at(u"state.isMinimized").getBool(); } },
        LockedCommand { "Maximise", kMaximise, u"gui.lockResize",
            [](FrameCommands& t) { t.at(u"state.isMinimized").setBool(true); },
            [](FrameCommands& t) {
                // The minimised flag was set to true beforehand, so this also checks that
                // maximising clears it.
                return IsZoomed(t.window) && same(t.place(), desktopWorkArea())
                    && !t.at(u"state.isMinimized").getBool();
            } }),
    [](const ::testing::TestParamInfo<LockedCommand>& info) { return std::string(info.param.name); });

TEST_F(FrameCommands, MaximiseTogglesBackToTheFormerPlace)
{
    command(kMaximise);
    ASSERT_TRUE(IsZoomed(window));
    command(kMaximise);
    EXPECT_FALSE(IsZoomed(window));
    EXPECT_TRUE(same(place(), kFramePlace));
}

TEST_F(FrameCommands, PanelButtonsExitAndUnknownIds)
{
    // The page is 2 after this command and 0 after the next, so the second check cannot pass
    // merely because the page stayed where it was.
    command(kUnused9);
    EXPECT_EQ(frame->currentPage(), 2);
    command(kGoToPanelButton);
    EXPECT_EQ(frame->currentPage(), 0);
    EXPECT_TRUE(checked(kGoToPanelButton));
    // The HTML view's close button and ids the frame does not know are not its commands.
    EXPECT_TRUE(frame->OnCommand(kIdBase + kHtmlClose, nullptr));
    // OnCommand is called directly to see its return value, which SendMessage would not show: true
    // for kHtmlClose, false for an address field and for kItemCount.
    EXPECT_FALSE(frame->OnCommand(kIdBase + kAddress0, nullptr));
    EXPECT_FALSE(frame->OnCommand(kIdBase + kItemCount, nullptr));
    // With the side panel folded away the tabs have no data window to switch.
    frame->dataWindow(0)->SelectPane(0);
    // Pane 0 was selected just before, so finding page 0 and an unchecked kTab1 afterwards shows
    // that the tab command changed nothing.
    frame->SetPanelsVisible(false);
    command(kTab1);
    EXPECT_EQ(frame->dataWindow(0)->currentPage(), 0);
    EXPECT_FALSE(checked(kTab1));
    SendMessage(window, WM_COMMAND, IDOK, 0); // no pane to act: nothing happens
    // The clear-results button with no search pane in data window 1.
    command(kClearResults);
    // Checked before kExit is sent, so that the flag seen below can come only from that command
    // and not from an earlier one.
    EXPECT_FALSE(at(u"state.exit").getBool());
    command(kExit);
    EXPECT_TRUE(at(u"state.exit").getBool());
}

TEST_F(FrameCommands, HelpAndTheActivityIndicatorOpenTheirPages)
{
    command(kHelp);
    at(u"webserver.host").setString(u"web.example.net");
    command(kActivity); // no path: nothing opens
    at(u"webserver.path").setString(u"/activity");
    command(kActivity);
    const std::string helpFile = (top / "help.html").string();
    at(u"helpFile").setString(fromUtf8(helpFile).c_str());
    command(kHelp);
    // The whole record is compared, so an extra, missing or misplaced opening fails. It holds the
    // built-in help address, then host and path joined behind the scheme, then the help file,
    // which replaces the built-in address once set. The activity command without a path adds no
    // line.
    EXPECT_EQ(opened(),
        std::string(toUtf8(ui::MainFrame::kHelpAddress)) + "\nhttp://web.example.net/activity\n" + helpFile + "\n");
}

struct Search {
    const char* name;
    std::u16string country;
    bool geocoded; // root.addressControl.start set, the fields handed over
    bool flyMode;
};

void PrintTo(const Search& s, std::ostream* out)
{
    *out << s.name;
}

class AddressSearch : public FrameCommands, public ::testing::WithParamInterface<Search> { };

TEST_P(AddressSearch, SendsTheFieldsUnlessTheCountryIsACommandWord)
{
    const Search& s = GetParam();
    at(u"addressControl.start").setBool(false);
    at(u"model.flyMode").setBool(false);
    // The geocoder's address lives outside the fixture and may hold an earlier case's fields.
    // Emptying it lets a street without a value mean that nothing was handed over.
    geocodeAddress() = {};
    type(kAddress0, u"1 Main Street");
    type(kAddress1, u"Springfield");
    type(kAddress2, s.country);
    command(kSearchButton);
    EXPECT_EQ(at(u"addressControl.start").getBool(), s.geocoded);
    EXPECT_EQ(at(u"model.flyMode").getBool(), s.flyMode);
    if (s.geocoded) {
        EXPECT_EQ(geocodeAddress().street, u"1 Main Street");
        EXPECT_EQ(geocodeAddress().cityStateZip, u"Springfield");
        EXPECT_EQ(geocodeAddress().country, s.country);
    } else {
        EXPECT_FALSE(geocodeAddress().street.has_value());
    }
}

// The command words match exactly: capitals or a trailing blank make the text an ordinary country,
// which is geocoded. The antipode word leaves both flags false here; its own effect is checked in
// the next test.
INSTANTIATE_TEST_SUITE_P(Countries, AddressSearch,
    ::testing::Values(Search { "FlyModeWord", std::u16string(ui::MainFrame::kFlyModeWord), false, true },
        Search { "AntipodeWord", std::u16string(ui::MainFrame::kAntipodeWord), false, false },
        Search { "Empty", u"", true, false }, Search { "Place", u"USA", true, false },
        Search { "WordInCapitals", u"SKYWARD", true, false },
        Search { "WordWithABlank", std::u16string(ui::MainFrame::kFlyModeWord) + u" ", true, false }),
    [](const ::testing::TestParamInfo<Search>& info) { return std::string(info.param.name); });

TEST_F(FrameCommands, TheAntipodeWordFliesToTheOtherSideOfTheEarth)
{
    at(u"model.longitude").setDouble(10.0);
    at(u"model.latitude").setDouble(20.0);
    at(u"model.altitude").setDouble(2.5);
    at(u"model.attitude").setDouble(30.0);
    at(u"model.heading").setDouble(-45.0);
    at(u"velocities.autoPilot").setFloat(0.25f);
    // Starts at a value other than the expected 0.25, so the speed found below must have been
    // copied by the command.
    at(u"export.autopilot.velocitude").setDouble(0.0);
    type(kAddress2, std::u16string(ui::MainFrame::kAntipodeWord));
    command(kSearchButton);
    // Half a turn from longitude 10 is 190, which is -170 within the range of -180 to 180;
    // latitude 20 only changes sign. Altitude, attitude, heading and speed are carried over
    // unchanged.
    EXPECT_NEAR(at(u"export.autopilot.longitude").getDouble(), -170.0, 1e-9);
    EXPECT_NEAR(at(u"export.autopilot.latitude").getDouble(), -20.0, 1e-9);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.altitude").getDouble(), 2.5);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.attitude").getDouble(), 30.0);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.rotatude").getDouble(), -45.0);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.velocitude").getDouble(), 0.25);
    // Equal values are not enough: the target must also carry the same change stamp as the
    // altitude it was taken from.
    EXPECT_EQ(at(u"export.autopilot.altitude").changeStamp, at(u"model.altitude").changeStamp);
    EXPECT_FALSE(at(u"addressControl.start").getBool());
}

TEST_F(FrameCommands, EnterInAnAddressFieldSearchesOncePerPress)
{
    // Bit 30 of a key message's parameter says that the key was already down, which marks
    // auto-repeat. The low bits hold the repeat count, 1 in both messages below.
    constexpr LPARAM kRepeat = LPARAM(1) << 30;
    for (int field : { kAddress0, kAddress1, kAddress2 }) {
        SCOPED_TRACE(field);
        HWND edit = GetDlgItem(window, kIdBase + field);
        ASSERT_NE(edit, nullptr);
        at(u"addressControl.start").setBool(false);
        // The repeat is sent first, while the flag is still false; after a real press the flag
        // would be true and a wrongly accepted repeat would not show.
        SendMessage(edit, WM_CHAR, VK_RETURN, kRepeat | 1);
        EXPECT_FALSE(at(u"addressControl.start").getBool()) << "auto-repeat";
        SendMessage(edit, WM_CHAR, VK_RETURN, 1);
        EXPECT_TRUE(at(u"addressControl.start").getBool());
    }
}

// The grip's rectangle for a drag, against a work area of 1000 x 700 at (0, 30).
struct Drag {
    const char* name;
    POINT pointer;
    RECT expected;
};

void PrintTo(const Drag& d, std::ostream* out)
{
    *out << d.name;
}

class GripDrags : public ::testing::TestWithParam<Drag> { };

TEST_P(GripDrags, StayInTheWorkAreaAndAboveTheMinimum)
{
    const RECT window { 100, 100, 900, 700 };
    const RECT workArea { 0, 30, 1000, 730 };
    // The arguments after the pointer are the offset from the pointer to the frame's corner, the
    // work area and the smallest size. Only the right and bottom edges move; left and top stay at
    // 100.
    const RECT got = ui::CSizeGripButton::DraggedRect(window, GetParam().pointer, { 3, 4 }, workArea, { 640, 400 });
    const RECT& want = GetParam().expected;
    EXPECT_TRUE(same(got, want)) << got.left << " " << got.top << " " << got.right << " " << got.bottom;
}

// Inside: 847 + 3 = 850 and 596 + 4 = 600. Past the work area, 1503 and 1504 are cut to 1000 and
// 730. Below the minimum, 123 and 114 are raised to 100 + 640 = 740 and 100 + 400 = 500. The last
// case meets a different limit on each axis, showing that they are handled separately.
INSTANTIATE_TEST_SUITE_P(Table, GripDrags,
    ::testing::Values(Drag { "Inside", { 847, 596 }, { 100, 100, 850, 600 } },
        Drag { "PastTheWorkArea", { 1500, 1500 }, { 100, 100, 1000, 730 } },
        Drag { "BelowTheMinimum", { 120, 110 }, { 100, 100, 740, 500 } },
        Drag { "WideButTooLow", { 1200, 110 }, { 100, 100, 1000, 500 } }),
    [](const ::testing::TestParamInfo<Drag>& info) { return std::string(info.param.name); });

TEST_F(FrameCommands, TheGripResizesTheFrameUnlessLockedOrMaximised)
{
    ui::CSizeGripButton& grip = frame->sizeGrip();
    HWND gripWindow = grip.window();
    ASSERT_NE(gripWindow, nullptr);
    // Pressed 5 px inside the frame's corner, as the real button does it.
    auto drag = [&](POINT to) {
        // Read afresh for each drag, because the previous one may have moved the corner that the
        // press is measured from.
        const RECT now = place();
        const POINT press { now.right - 5, now.bottom - 5 };
        // The cursor position and the message's coordinates are kept in step, the first in screen
        // and the second in client coordinates, so the grip gets the same point whichever it
        // reads.
        SetCursorPos(press.x, press.y);
        POINT client = press;
        ScreenToClient(gripWindow, &client);
        SendMessage(gripWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
        SetCursorPos(to.x, to.y);
        client = to;
        ScreenToClient(gripWindow, &client);
        SendMessage(gripWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.x, client.y));
        SendMessage(gripWindow, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    };
    // The corner would land at 95 + 5 = 100 on both axes, far below the minimum, so the size stops
    // at 640 by 400.
    drag({ 95, 95 });
    EXPECT_TRUE(same(place(), { 30, 20, 30 + 640, 20 + 400 }));
    // Far beyond the screen, so the right and bottom edges stop at 1280 and 1024.
    drag({ 5000, 5000 });
    EXPECT_TRUE(same(place(), { 30, 20, 1280, 1024 }));
    // Between the limits the corner keeps its 5 px distance from the pointer: 930 and 720.
    drag({ 925, 715 });
    EXPECT_TRUE(same(place(), { 30, 20, 930, 720 }));

    at(u"gui.lockResize").setBool(true);
    // Unlocked, this drag would put the corner at 705, 505, a size of 675 by 485 and so above the
    // minimum. The frame staying put is therefore the lock's doing, not a limit's.
    drag({ 700, 500 });
    EXPECT_TRUE(same(place(), { 30, 20, 930, 720 }));
    at(u"gui.lockResize").setBool(false);

    // The lock is off again, so only the maximised state can hold the frame in place during the
    // next drag.
    maximizeWindow(window, true);
    const RECT maximised = place();
    drag({ 700, 500 });
    EXPECT_TRUE(same(place(), maximised));
}

} // namespace
