// The options dialog as a user works it, with no display: pages from the
// bundle's templates over the program's settings tree, boxes answered by a
// script, and a machine whose memory, driver and view the test chooses.
#include "ui/OptionsDialog.h"
#include "ui/ProgramOptions.h"

#include "app/UiFacade.h"
#include "common/base/Utf8.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "common/settings/SettingsFixture.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Message.h"
#include "platform/win/MessageBox.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <clocale>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace win;

// Runs during static initialisation, before main and so before a font is looked up; fontconfig
// reads the variable when it loads its configuration, so setting it inside a test could come too
// late. The bool only gives the call a place at namespace scope.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// The cast comes before the shift because 8 << 30 does not fit a 32-bit int. 8 GB is 8192 MB, and
// half of that is the 4096 the refusal text names.
constexpr uint64_t kEightGigabytes = uint64_t(8) << 30; // a memory cache of up to 4096 MB
constexpr int kRefusedWidth = 1500; // the test's screen is 1400 pixels wide

struct Box {
    std::string caption;
    std::string text;
};

// Tests write settings through set() and change maxAnisotropy before open(), because the page is
// filled and the services are copied there. Afterwards they work the controls and compare the
// tree, the recorded boxes and the counters.
class OptionsDialogTest : public SettingsTest {
public: // the tables of cases below work the dialog too
    OptionsDialogTest()
    {
        // build() creates the arena, so root can only be taken after it. root is a borrowed
        // pointer and goes stale when the arena is replaced.
        build();
        root = arena->root;
        // The dialog's templates come from this module, so it has to be set before open() creates
        // a window.
        setUiResourceModule(openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", "en"));
        // The hook captures this fixture, which is why the destructor removes it. Each box is
        // recorded before it is answered, so a test can check even a box it did not script.
        setMessageBoxHook([this](const MessageBoxRequest& request) {
            boxes.push_back({ toUtf8(request.caption), toUtf8(request.text) });
            // With no scripted answer left, an unexpected box still returns at once and shows up
            // in boxes instead of blocking the run.
            if (answers.empty())
                return 0; // the default button
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~OptionsDialogTest() override
    {
        // The dialog goes first, while the hook, the resource module and the base class's settings
        // tree it works on still exist.
        dialog.reset();
        setMessageBoxHook({});
        setUiResourceModule(nullptr);
    }

    // The callbacks hold this fixture, so a dialog made from them must not outlive it.
    // maxAnisotropy is copied here; changing it after open() has no effect on that dialog.
    OptionsDialogServices services()
    {
        OptionsDialogServices made;
        made.root = root;
        made.maxAnisotropy = maxAnisotropy;
        made.physicalMemoryBytes = kEightGigabytes;
        // The size is recorded before it is judged, so refused sizes appear in screenSizes too.
        // The comparison is strict: 1499 is taken, 1500 is refused.
        made.setScreenSize = [this](int width, int height) {
            screenSizes.push_back({ width, height });
            return width < kRefusedWidth;
        };
        made.clearMemoryCache = [this] { ++memoryClears; };
        made.clearDiskCache = [this] { ++diskClears; };
        made.marsServer = u"mars.example.org";
        made.moonServer = u"moon.example.org";
        made.productName = u"Quorvex PL";
        made.buildDate = u"Oct 13 2003";
        made.buildTime = u"11:30:57";
        return made;
    }
    CMyTabDlg& open(int tab = kViewTab)
    {
        dialog = std::make_unique<CMyTabDlg>(services());
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void and this one
        // returns the dialog.
        EXPECT_TRUE(dialog->Create(nullptr));
        dialog->Show(true);
        dialog->selectTab(tab);
        EXPECT_EQ(dialog->currentTab(), tab);
        return *dialog;
    }

    // NAN is the fallback because it equals no number, itself included: a setting that could not
    // be read fails an EXPECT_EQ instead of passing as 0.
    double setting(const char16_t* path) { return settingNumber(root->find(path), NAN); }
    void set(const char16_t* path, double value) { setSettingNumber(root->find(path), value); }
    std::string planetServer()
    {
        // A null string is turned into an empty one, since building a std::string from null is
        // undefined. The tests read the empty host as Earth.
        const char16_t* host = root->find(u"export.options.planetServer")->getString();
        return host != nullptr ? toUtf8(host) : std::string();
    }
    std::string shown(int id) { return toUtf8(getDlgItemText(dialog->page(), id)); }
    void type(int id, std::u16string_view text) { SetDlgItemTextW(dialog->page(), id, text); }
    // SendMessage returns only after the click has been handled, so its effects can be checked on
    // the next line. For the same reason, answers to boxes it raises must be queued beforehand.
    void click(int id) { SendMessage(GetDlgItem(dialog->page(), id), BM_CLICK, 0, 0); }
    // The buttons below the pages belong to the dialog's own window, so they are looked up there
    // and not on the current page as in click().
    void press(int id) { SendMessage(GetDlgItem(dialog->window(), id), BM_CLICK, 0, 0); }
    bool checked(int id) { return IsDlgButtonChecked(dialog->page(), id) == BST_CHECKED; }
    bool enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog->page(), id)); }

    mwValue* root = nullptr;
    float maxAnisotropy = 16;
    std::unique_ptr<CMyTabDlg> dialog;
    std::vector<Box> boxes;
    // Taken from the front, one for each box. Answers that no box used stay queued for the next
    // one.
    std::deque<int> answers;
    std::vector<std::pair<int, int>> screenSizes;
    int memoryClears = 0;
    int diskClears = 0;
};

// The sizes are text because some rows hold input that is not a plain number, such as "64 MB".
struct CacheCase {
    const char* memory;
    const char* disk;
    bool accepted;
    const char* message; // the refusal's text
};

// GoogleTest finds this overload through the argument's namespace and names the row by it in its
// output, instead of dumping the struct's bytes.
void PrintTo(const CacheCase& row, std::ostream* out)
{
    *out << row.memory << " MB / " << row.disk << " MB";
}

class OptionsCacheLimits : public OptionsDialogTest, public ::testing::WithParamInterface<CacheCase> { };

// The memory cache takes 20 MB up to half the machine's memory (a machine of
// 8 GB: a 32-bit count of its bytes would leave no room at all), the disk
// cache 100 to 512 MB; a refusal commits nothing of the page.
TEST_P(OptionsCacheLimits, SizesOutsideTheirRangesAreRefused)
{
    const CacheCase& row = GetParam();
    open(kCacheTab);
    type(1429, fromUtf8(row.memory));
    type(1433, fromUtf8(row.disk));
    press(1442);
    if (row.accepted) {
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty vector.
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        EXPECT_EQ(setting(u"export.options.Memory Usage"), std::stod(row.memory));
        EXPECT_EQ(setting(u"export.options.Disk Usage"), std::stod(row.disk));
    } else {
        // ASSERT, so that the lines below do not index an empty vector.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Invalid Value");
        EXPECT_EQ(boxes[0].text, row.message);
        // 32 and 200 are the values the fixture starts with. In the row 64 / 99 the memory size is
        // valid by itself, yet 32 must remain because the disk size was refused.
        EXPECT_EQ(setting(u"export.options.Memory Usage"), 32);
        EXPECT_EQ(setting(u"export.options.Disk Usage"), 200);
    }
}

const char* const kMemoryRefusal = "The memory cache size must be a number from 20 to 4096.";
const char* const kDiskRefusal = "The disk cache size must be a number from 100 to 512.";

// The rows sit on both sides of each limit. 4096 is taken and 4096.5 refused, so the value may not
// be cut to a whole number before it is compared.
INSTANTIATE_TEST_SUITE_P(Options, OptionsCacheLimits,
    ::testing::Values(CacheCase { "19", "200", false, kMemoryRefusal }, CacheCase { "20", "200", true, "" },
        CacheCase { "4096", "200", true, "" }, CacheCase { "4096.5", "200", false, kMemoryRefusal },
        CacheCase { "64", "99", false, kDiskRefusal }, CacheCase { "64", "100", true, "" },
        CacheCase { "64", "512", true, "" }, CacheCase { "64", "513", false, kDiskRefusal },
        CacheCase { "-30", "200", false, "" }, CacheCase { "64 MB", "200", false, "" }));

// stored and shownAfter differ in form: a clamped 5 is stored as 3.0 and shown as "3", without the
// decimal that the message has.
struct ElevationCase {
    const char* typed;
    double stored;
    const char* message; // "": no box
    const char* shownAfter;
};

class OptionsElevation : public OptionsDialogTest, public ::testing::WithParamInterface<ElevationCase> { };

// Scales past the ends are clamped with a message, not refused; a new scale
// rebuilds the terrain from the cache.
TEST_P(OptionsElevation, OutOfRangeScalesAreClampedWithAMessage)
{
    const ElevationCase& row = GetParam();
    open(kViewTab);
    type(1436, fromUtf8(row.typed));
    press(1442);
    EXPECT_EQ(setting(u"export.options.terrain.elevationScale"), row.stored);
    EXPECT_EQ(shown(1436), row.shownAfter);
    // The scale starts at 1 and no row ends there, so each row is a change and clears the cache
    // exactly once, the clamped ones included.
    EXPECT_EQ(memoryClears, 1);
    if (*row.message == 0) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "ERROR");
        EXPECT_EQ(boxes[0].text, row.message);
    }
}

// "-0.5" shows that negative scales inside the range pass unaltered, and " 2.25 " that surrounding
// blanks are dropped when the edit is shown again.
INSTANTIATE_TEST_SUITE_P(Options, OptionsElevation,
    ::testing::Values(ElevationCase { "5", 3.0, "Elevation Value too large. Setting to 3.0", "3" },
        ElevationCase { "-2", -1.0, "Elevation Value too small. Setting to -1.0", "-1" },
        ElevationCase { "-0.5", -0.5, "", "-0.5" }, ElevationCase { " 2.25 ", 2.25, "", "2.25" }));

// A speed outside 0.001..5 is refused with its box, and the previous speed
// stays, shown again from the current autopilot speed.
TEST_F(OptionsDialogTest, AutopilotSpeedOutsideItsRangeKeepsThePreviousOne)
{
    set(u"export.options.defaultAutoPilotSpeed", 0.5);
    set(u"velocities.autoPilot", 0.5);
    // Opened after both speeds are set, so the page is filled with 0.5 and a refused entry has a
    // value other than the default 0.1 to fall back to.
    open(kControlTab);
    // One value under the lower limit of 0.001 and one over the upper limit of 5. The second pass
    // also shows that the first refusal left the page usable.
    for (const char* typed : { "0", "6" }) {
        SCOPED_TRACE(typed);
        boxes.clear();
        type(1965, fromUtf8(typed));
        press(1442);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "INVALID DATA");
        EXPECT_EQ(boxes[0].text, "Value must be between 0.001 and 5");
        EXPECT_EQ(shown(1965), "0.5");
        EXPECT_FLOAT_EQ(float(setting(u"export.options.defaultAutoPilotSpeed")), 0.5f);
        // The test sets the other two speeds but not this one; it has to agree with them even
        // after a refusal.
        EXPECT_FLOAT_EQ(float(setting(u"export.autopilot.velocitude")), 0.5f);
    }
    // Both fields are now valid and are committed by one press. Each is checked at two paths,
    // because the saved option and the setting in use must change together.
    boxes.clear();
    type(1965, u"2");
    type(1966, u"7");
    press(1442);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FLOAT_EQ(float(setting(u"export.options.defaultAutoPilotSpeed")), 2.0f);
    EXPECT_FLOAT_EQ(float(setting(u"velocities.autoPilot")), 2.0f);
    EXPECT_FLOAT_EQ(float(setting(u"export.options.holdTime")), 7.0f);
    EXPECT_FLOAT_EQ(float(setting(u"demoMode.holdTime")), 7.0f);
}

struct AnisotropyCase {
    float maximum;
    bool enabled;
    const char* medium;
    const char* high;
};

class OptionsAnisotropy : public OptionsDialogTest, public ::testing::WithParamInterface<AnisotropyCase> { };

// Medium is midway between 1 and the driver's maximum: (1 + 16) / 2 gives 8.5, and (1 + 1) / 2
// gives 1. With a maximum of 1 the three ratios are equal, so there is nothing to choose and the
// radios are disabled.
TEST_P(OptionsAnisotropy, RadiosNameTheDriversRatiosAndNeedMoreThanOne)
{
    const AnisotropyCase& row = GetParam();
    // Has to precede open(), which copies the value into the dialog's services.
    maxAnisotropy = row.maximum;
    open(kViewTab);
    EXPECT_EQ(shown(1523), "Off (1:1)");
    EXPECT_EQ(shown(1524), row.medium);
    EXPECT_EQ(shown(1525), row.high);
    for (int id : { 1523, 1524, 1525, 1526 })
        EXPECT_EQ(enabled(id), row.enabled) << id;
    EXPECT_TRUE(checked(1523)); // a first start filters nothing
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsAnisotropy,
    ::testing::Values(AnisotropyCase { 16, true, "Medium (8.5:1)", "High (16:1)" },
        AnisotropyCase { 1, false, "Medium (1:1)", "High (1:1)" }));

// An edit left on a page is offered for saving at the tab change: No drops
// it, Yes applies it (without a save to the user's file).
TEST_F(OptionsDialogTest, ATabChangeAfterAnEditAsksWhetherToSaveIt)
{
    open(kViewTab);
    type(1436, u"2");
    // Queued before the tab change, because the question is asked and answered inside selectTab().
    answers = { IDNO };
    dialog->selectTab(kCacheTab);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Confirm");
    EXPECT_EQ(setting(u"export.options.terrain.elevationScale"), 1.0);
    dialog->selectTab(kViewTab);
    // The typed 2 is gone because the page shows the stored scale again, and showing it must not
    // count as an edit.
    EXPECT_EQ(shown(1436), "1");
    EXPECT_FALSE(dialog->dirty());

    type(1436, u"2");
    answers = { IDYES };
    dialog->selectTab(kCacheTab);
    EXPECT_EQ(setting(u"export.options.terrain.elevationScale"), 2.0);
    // Yes changes the settings tree only; the file is written by OK, as
    // OkSavesTheOptionsForTheNextStart checks.
    EXPECT_FALSE(std::filesystem::exists(user / "myoptions.ini"));

    // A page left as it was filled asks nothing.
    boxes.clear();
    dialog->selectTab(kControlTab);
    EXPECT_TRUE(boxes.empty());
}

// The functions receive the fixture as an argument because the table is built before a fixture
// exists.
struct DefaultsCase {
    int tab;
    std::function<void(OptionsDialogTest&)> change; // away from the defaults
    std::function<void(OptionsDialogTest&)> check; // at the defaults again
};

// Indexed by the tab's number, so the names must follow the order of the tab constants, and a row
// for a further tab needs a name here. GoogleTest requires distinct names, which allows one row
// per tab.
std::string defaultsCaseName(const ::testing::TestParamInfo<DefaultsCase>& info)
{
    constexpr const char* kNames[] = { "View", "Cache", "Control", "Server" };
    return kNames[info.param.tab];
}

class OptionsDefaults : public OptionsDialogTest, public ::testing::WithParamInterface<DefaultsCase> { };

// Defaults resets the current page only, then applies it.
TEST_P(OptionsDefaults, DefaultsResetsThePageAndAppliesIt)
{
    const DefaultsCase& row = GetParam();
    // Changed before open(), so the page is filled with the altered values and Defaults has
    // something to reset.
    row.change(*this);
    open(row.tab);
    // Queued for every page, though not all of them need to ask; unused answers do no harm here.
    answers = { IDOK, IDOK }; // the restart question, the notice
    press(1454);
    row.check(*this);
    // The other pages' settings stay.
    if (row.tab != kCacheTab)
        EXPECT_EQ(setting(u"export.options.Memory Usage"), 64);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsDefaults,
    ::testing::Values(DefaultsCase { kViewTab,
                          [](OptionsDialogTest& t) {
                              // Not a setting of this page. It is moved off its default of 32 so
                              // that the test can see that Defaults left it alone; the control and
                              // server rows do the same.
                              t.set(u"export.options.Memory Usage", 64);
                              t.set(u"export.options.tex1.clipSizeRequested", 1024);
                              t.set(u"export.options.terrain.elevationScale", 2);
                              t.set(u"export.options.Labels/Icons Size", 1.25);
                              t.set(u"export.options.Atmosphere", 0);
                          },
                          [](OptionsDialogTest& t) {
                              EXPECT_EQ(t.setting(u"export.options.tex1.clipSizeRequested"), 512);
                              EXPECT_EQ(t.setting(u"export.options.terrain.elevationScale"), 1);
                              EXPECT_EQ(t.setting(u"export.options.Labels/Icons Size"), 1);
                              EXPECT_EQ(t.setting(u"export.options.Atmosphere"), 1);
                              // 1446 is the radio for a clip size of 512, 1447 the one for 1024.
                              EXPECT_TRUE(t.checked(1446));
                          } },
        DefaultsCase { kCacheTab,
            [](OptionsDialogTest& t) {
                t.set(u"export.options.Memory Usage", 64);
                t.set(u"export.options.Disk Usage", 300);
            },
            [](OptionsDialogTest& t) {
                EXPECT_EQ(t.setting(u"export.options.Memory Usage"), 32);
                EXPECT_EQ(t.setting(u"export.options.Disk Usage"), 200);
                EXPECT_EQ(t.shown(1429), "32");
            } },
        DefaultsCase { kControlTab,
            [](OptionsDialogTest& t) {
                t.set(u"export.options.Memory Usage", 64);
                t.set(u"export.options.holdTime", 9);
                t.set(u"export.options.defaultAutoPilotSpeed", 3);
                t.set(u"joystick", 1);
            },
            [](OptionsDialogTest& t) {
                EXPECT_FLOAT_EQ(float(t.setting(u"export.options.holdTime")), 1.0f);
                // 0.1 has no exact binary form, and its float and double values differ, so the
                // comparison is made in float. The edit must still show plain "0.1".
                EXPECT_FLOAT_EQ(float(t.setting(u"export.options.defaultAutoPilotSpeed")), 0.1f);
                EXPECT_EQ(t.setting(u"joystick"), 0);
                EXPECT_EQ(t.shown(1965), "0.1");
            } },
        DefaultsCase { kServerTab,
            [](OptionsDialogTest& t) {
                t.set(u"export.options.Memory Usage", 64);
                t.root->find(u"export.options.planetServer")->setString(u"mars.example.org");
            },
            [](OptionsDialogTest& t) {
                EXPECT_EQ(t.planetServer(), "");
                EXPECT_TRUE(t.checked(2021));
            } }),
    defaultsCaseName);

// A texture change waits for the next start; Cancel in that question keeps
// the requested settings and shows them again.
TEST_F(OptionsDialogTest, CancelInTheRestartQuestionKeepsTheRequestedSettings)
{
    open(kViewTab);
    // Three edits that each need a restart, so one Cancel has to undo them together.
    click(1447);
    click(1457);
    click(1525);
    answers = { IDCANCEL };
    press(1442);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Presentation Mode");
    // Settings ending in Requested hold what the next start will use, apart from the values in use
    // now.
    EXPECT_EQ(setting(u"export.options.tex1.clipSizeRequested"), 512);
    EXPECT_EQ(setting(u"export.options.tex1.intFormatRequested"), 5);
    EXPECT_EQ(setting(u"export.options.anisotropyFracRequested"), 0);
    EXPECT_TRUE(checked(1446));
    EXPECT_TRUE(checked(1456));
    EXPECT_TRUE(checked(1523));

    // Only the clip size is picked again. The dialog must still take edits after a Cancel, and
    // this time OK commits the request.
    click(1447);
    answers = { IDOK };
    press(1442);
    EXPECT_EQ(setting(u"export.options.tex1.clipSizeRequested"), 1024);
    EXPECT_EQ(setting(u"export.options.tex1.clipSize"), 512) << "the clip size in use changes at the next start";
}

// Another globe has no atmosphere: Mars turns it off, Earth on again, each
// with the notice that the server changes at the next start.
TEST_F(OptionsDialogTest, MarsSwitchesTheAtmosphereOffAndEarthOn)
{
    open(kServerTab);
    EXPECT_TRUE(checked(2021));
    EXPECT_FALSE(enabled(2023));
    click(2022);
    // Read before 1442 is pressed: the click alone stores the host and raises the notice.
    EXPECT_EQ(planetServer(), "mars.example.org");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "NOTICE");
    EXPECT_EQ(boxes[0].text, "The change takes effect the next time Quorvex starts.");
    press(1442);
    EXPECT_EQ(setting(u"export.options.Atmosphere"), 0);
    dialog->selectTab(kViewTab);
    EXPECT_FALSE(checked(1437));
    dialog->selectTab(kServerTab);
    EXPECT_TRUE(checked(2022));
    click(2021);
    press(1442);
    EXPECT_EQ(setting(u"export.options.Atmosphere"), 1);
    EXPECT_EQ(planetServer(), "");
}

// The view refuses a size larger than its screen: the stored size stays and
// the edits show it again; a size it takes is stored.
TEST_F(OptionsDialogTest, ARefusedScreenSizeKeepsTheStoredOne)
{
    set(u"separateWindow", 1);
    set(u"export.options.presentationMode", 1);
    // Opened after the two settings above, which put the program in the state where the size edits
    // are enabled.
    open(kViewTab);
    EXPECT_TRUE(enabled(1988));
    EXPECT_EQ(shown(1988), "640");
    type(1988, u"1500");
    type(1989, u"900");
    press(1442);
    // The view is asked once with both numbers together. The refused size reaches it, but must not
    // reach the settings checked next.
    EXPECT_EQ(screenSizes, (std::vector<std::pair<int, int>> { { 1500, 900 } }));
    EXPECT_EQ(setting(u"export.options.screenResX"), 640);
    EXPECT_EQ(setting(u"export.options.screenResY"), 480);
    EXPECT_EQ(shown(1988), "640");
    EXPECT_EQ(shown(1989), "480");
    type(1988, u"1024");
    type(1989, u"768");
    press(1442);
    EXPECT_EQ(setting(u"export.options.screenResX"), 1024);
    EXPECT_EQ(setting(u"export.options.screenResY"), 768);
}

// OK saves root.export.options to the user's file, which the next start reads.
TEST_F(OptionsDialogTest, OkSavesTheOptionsForTheNextStart)
{
    open(kCacheTab);
    type(1429, u"64");
    press(IDOK);
    // OK hides the dialog and does not destroy it, so its window can still be queried here.
    EXPECT_FALSE(IsWindowVisible(dialog->window()));
    EXPECT_TRUE(std::filesystem::exists(user / "myoptions.ini"));
    // Torn down from the user to the used: the dialog works on the tree, so it goes before the
    // block and the arena. build() then makes a new tree, whose 64 can only come from the saved
    // file, as the default is 32.
    dialog.reset();
    block.reset();
    arena.reset();
    build();
    // Read through arena->root, because the fixture's root still holds the address of the tree
    // just destroyed.
    EXPECT_EQ(settingNumber(arena->root->find(u"export.options.Memory Usage"), 0), 64);
}

TEST_F(OptionsDialogTest, TheCacheButtonsClearTheCaches)
{
    open(kCacheTab);
    click(1441);
    EXPECT_EQ(memoryClears, 1);
    EXPECT_TRUE(boxes.empty());
    // The disk cache asks first and the memory cache does not. The first click gets Cancel and
    // must leave the counter at 0; the second gets OK.
    answers = { IDCANCEL, IDOK };
    click(1434);
    EXPECT_EQ(diskClears, 0);
    click(1434);
    EXPECT_EQ(diskClears, 1);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, "Clear Disk Cache");
}

// The about page names the program and its build, without the buttons.
TEST_F(OptionsDialogTest, TheAboutPageHidesTheButtons)
{
    root->find(u"appVersion")->setString(u"4.0.2416.1");
    open(kAboutTab);
    EXPECT_EQ(shown(2015), "Quorvex PL\n\n4.0.2416.1\n\nOct 13 2003\n\n11:30:57");
    // The casts give the list a single element type, which the loop needs. Going to another tab
    // afterwards must bring the four buttons back.
    for (int id : { int(IDOK), int(IDCANCEL), 1442, 1454 })
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog->window(), id))) << id;
    dialog->selectTab(kCacheTab);
    for (int id : { int(IDOK), int(IDCANCEL), 1442, 1454 })
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog->window(), id))) << id;
}

// The joystick pair shows only where a joystick can steer; a click writes
// the setting at once.
TEST_F(OptionsDialogTest, TheJoystickPairShowsOnlyWhereAJoystickCanSteer)
{
    open(kControlTab);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog->page(), 1967)));
    EXPECT_TRUE(checked(1968));
    // The old dialog is dropped first, so the changed setting is seen by a page filled from
    // scratch.
    dialog.reset();
    set(u"separateWindow", 1);
    open(kControlTab);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog->page(), 1967)));
    click(1967);
    // 1442 has not been pressed, so the click itself must have written this.
    EXPECT_EQ(setting(u"joystick"), 1);
}

// Numbers are shown and read the same in every locale: a decimal comma is
// not a number here.
TEST_F(OptionsDialogTest, NumbersAreShownAndReadInTheCLocale)
{
    // Without this locale the test would pass without proving anything, so it stops here.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the install script generates de_DE.UTF-8";
    set(u"export.options.terrain.elevationScale", 1.5);
    open(kViewTab);
    EXPECT_EQ(shown(1436), "1.5");
    // A German-locale parser would read this as 2.5. It must be refused, leaving 1.5 stored.
    type(1436, u"2,5");
    press(1442);
    EXPECT_EQ(setting(u"export.options.terrain.elevationScale"), 1.5);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Invalid Value");
    type(1436, u"2.5");
    press(1442);
    EXPECT_EQ(setting(u"export.options.terrain.elevationScale"), 2.5);
    // The locale belongs to the whole process, so later tests would otherwise run under the German
    // one.
    std::setlocale(LC_ALL, "C");
}

// An empty value means that the text must be refused.
struct NumberCase {
    const char* text;
    bool allowNegative;
    std::optional<double> value;
};

class OptionsNumbers : public ::testing::TestWithParam<NumberCase> { };

TEST_P(OptionsNumbers, AnEditReadsAsOneNumberAndBlanks)
{
    const NumberCase& row = GetParam();
    EXPECT_EQ(parseOptionNumber(fromUtf8(row.text), row.allowNegative), row.value) << row.text;
}

// "-1" appears twice to show that only the flag decides. "nan" and "inf" are forms the C library's
// parser accepts, and "1e999" overflows a double; none of them may come through as a number.
INSTANTIATE_TEST_SUITE_P(Options, OptionsNumbers,
    ::testing::Values(NumberCase { "20", false, 20.0 }, NumberCase { " 1e2\t", false, 100.0 },
        NumberCase { "+3", false, 3.0 }, NumberCase { "-1", false, std::nullopt }, NumberCase { "-1", true, -1.0 },
        NumberCase { "", false, std::nullopt }, NumberCase { "3 4", false, std::nullopt },
        NumberCase { "1,5", false, std::nullopt }, NumberCase { "nan", true, std::nullopt },
        NumberCase { "inf", true, std::nullopt }, NumberCase { "1e999", true, std::nullopt }));

TEST(OptionsNumberText, AtMost203CharactersAreRead)
{
    // 202 blanks and the digit make exactly 203 characters, so the 7 is still read. One more blank
    // pushes it to position 204, where it is cut off and only blanks remain.
    std::u16string text(202, u' ');
    text.push_back(u'7');
    EXPECT_EQ(parseOptionNumber(text, false), 7.0);
    EXPECT_EQ(parseOptionNumber(u" " + text, false), std::nullopt);
}

TEST(OptionsMemoryLimit, HalfTheMemoryInWholeMegabytesCountedIn64Bits)
{
    EXPECT_EQ(memoryCacheLimitMegabytes(uint64_t(8) << 30), 4096);
    // One byte over 64 GB counts as a further whole megabyte: 65536 becomes 65537, and half of
    // that is 32768.5. The rounding comes before the halving, and the half is kept.
    EXPECT_EQ(memoryCacheLimitMegabytes((uint64_t(64) << 30) + 1), 32768.5);
    EXPECT_EQ(memoryCacheLimitMegabytes(0), 0);
}

} // namespace

// The program's entry: one dialog, owned by the window of the first request
// (the navigation panel passes its own), and every later request, from any
// window, shows that same dialog again.
TEST_F(OptionsDialogTest, TheProgramsOneDialogIsOwnedByTheFirstCallerAndShownAgainByEveryCall)
{
    // Static, because a window class can be registered only once per process and a repeated run of
    // this test would fail on the second attempt.
    static const bool registered = RegisterClass({ 0, DefWindowProc, nullptr, u"OptionsTestOwner" });
    ASSERT_TRUE(registered);
    auto makeOwner = [] {
        return CreateWindowEx(0, u"OptionsTestOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, 0, nullptr);
    };
    HWND panel = makeOwner();
    HWND frame = makeOwner();
    // A destructor does this so that it also happens when an ASSERT leaves the test early. It runs
    // before the fixture is torn down, so the settings tree is still there when the dialog closes.
    struct Cleanup {
        HWND owners[2];
        ~Cleanup()
        {
            closeOptionsDialog(); // the process's one dialog goes before its owner
            for (HWND owner : owners)
                DestroyWindow(owner);
        }
    } cleanup { { panel, frame } };
    // The program's own entry makes this dialog, so the fixture's services() and its dialog member
    // take no part in this test.
    ASSERT_TRUE(showOptionsDialog(root, panel));
    CMyTabDlg* made = optionsDialog();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetWindow(made->window(), GW_OWNER), panel);
    EXPECT_TRUE(IsWindowVisible(made->window()));
    made->Show(false);
    // Called with the other window on purpose: the same object must come back, still owned by
    // panel.
    ASSERT_TRUE(showOptionsDialog(root, frame));
    EXPECT_EQ(optionsDialog(), made);
    EXPECT_TRUE(IsWindowVisible(made->window())) << "a hidden dialog comes back";
    EXPECT_EQ(GetWindow(made->window(), GW_OWNER), panel);
}
