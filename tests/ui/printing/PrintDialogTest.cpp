// The print-options dialog over the program's settings tree and the print
// dialog over a CUPS server that is not there, both from the bundle's
// templates and worked by messages as a user's clicks arrive.
#include "../dialogs/DialogFixture.h"

#include "app/UiFacade.h"
#include "common/registry/Value.h"
#include "common/settings/SettingsFixture.h"
#include "platform/print/PrinterPage.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Message.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Window.h"
#include "ui/PrintDialog.h"

#include <cstdlib>
#include <functional>

namespace {

using namespace ui;

// The fixture for both dialogs: settings tree, dialog templates and common controls are ready
// before a test opens anything. Tests reach a setting by its path through at() and read the dialog
// through its controls.
class PrintOptions : public SettingsTest {
protected:
    PrintOptions()
    {
        build();
        setUiResourceModule(dialogtest::bundle());
        // The common controls the print dialog's list needs.
        const win::INITCOMMONCONTROLSEX controls { sizeof(win::INITCOMMONCONTROLSEX), win::ICC_USEREX_CLASSES };
        win::InitCommonControlsEx(&controls);
    }
    ~PrintOptions() override
    {
        // A test that stops at a failed ASSERT leaves its dialog open, so dialogs are closed
        // before their templates are withdrawn.
        closePrintOptionsDialogs();
        setUiResourceModule(nullptr);
    }
    static bool checked(win::HWND dialog, int id) { return win::IsDlgButtonChecked(dialog, id) == win::BST_CHECKED; }
    static bool enabled(win::HWND dialog, int id) { return win::IsWindowEnabled(win::GetDlgItem(dialog, id)) != 0; }
    // A click on a button: its state changes as the control changes it, then
    // the dialog hears of it.
    static void click(win::HWND dialog, int id) { win::SendMessage(win::GetDlgItem(dialog, id), win::BM_CLICK, 0, 0); }
};

TEST_F(PrintOptions, OpensOnTheRadioOfTheResolutionWithHighResolutionOff)
{
    // Only 800 and 1800 have a radio of their own here. Other values, below 1300 like 1000 or far
    // above like 4800, show as Medium.
    const struct {
        int resolution;
        int radio;
    } cases[] = { { 1800, kResolutionHigh }, { 800, kResolutionLow }, { 1300, kResolutionMedium },
        { 1000, kResolutionMedium }, { 4800, kResolutionMedium } };
    for (const auto& c : cases) {
        at(u"printing.maxResolution").setInt(c.resolution);
        // Both switches are turned on beforehand, so finding them off later proves that opening
        // the dialog cleared them.
        at(u"printing.highResolution").setBool(true);
        at(u"export.options.highresPrinting").setBool(true);
        const win::HWND dialog = openPrintOptionsDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(win::IsWindowVisible(dialog));
        for (int radio : { kResolutionLow, kResolutionMedium, kResolutionHigh }) {
            EXPECT_EQ(checked(dialog, radio), radio == c.radio) << c.resolution << " radio " << radio;
            // The radios wait for the high-resolution box.
            EXPECT_FALSE(enabled(dialog, radio)) << radio;
        }
        EXPECT_FALSE(checked(dialog, kHighResolutionCheck));
        EXPECT_FALSE(at(u"printing.highResolution").getBool());
        EXPECT_FALSE(at(u"export.options.highresPrinting").getBool());
        // Opening must not round the stored value: 1000 is shown as Medium, which stands for 1300,
        // yet stays 1000 until a radio is clicked.
        EXPECT_EQ(at(u"printing.maxResolution").getInt(), c.resolution);
        EXPECT_TRUE(enabled(dialog, kPrintButton));
        EXPECT_FALSE(enabled(dialog, kSaveButton));
        // SendMessage returns after the dialog has handled the command, so the window can be
        // tested at once. The next case then opens a fresh dialog.
        win::SendMessage(dialog, win::WM_COMMAND, win::IDCANCEL, 0);
        EXPECT_FALSE(win::IsWindow(dialog));
    }
}

TEST_F(PrintOptions, HighResolutionUnlocksTheRadiosThatSetTheResolution)
{
    // Starts at the low value so that the jump to 1800 is visible when the box is ticked.
    at(u"printing.maxResolution").setInt(800);
    const win::HWND dialog = openPrintOptionsDialog();
    ASSERT_NE(dialog, nullptr);
    click(dialog, kHighResolutionCheck);
    EXPECT_TRUE(at(u"printing.highResolution").getBool());
    EXPECT_TRUE(at(u"export.options.highresPrinting").getBool());
    // Ticking the box selects the highest resolution whatever was stored, and the export setting
    // follows it.
    EXPECT_EQ(at(u"printing.maxResolution").getInt(), 1800);
    EXPECT_EQ(at(u"export.options.maxPrintRes").getInt(), 1800);
    // Medium comes twice, once reached from Low and once from High. The first click on Low starts
    // from the 1800 set by the box.
    const struct {
        int radio;
        int resolution;
    } radios[] = { { kResolutionLow, 800 }, { kResolutionMedium, 1300 }, { kResolutionHigh, 1800 },
        { kResolutionMedium, 1300 } };
    for (const auto& r : radios) {
        EXPECT_TRUE(enabled(dialog, r.radio));
        const uint32_t stamp = at(u"printing.maxResolution").changeStamp;
        // A write is stamped with the current count. Without this step a fresh write could carry
        // the old stamp, and the comparison below would prove nothing.
        ++changeCounter;
        click(dialog, r.radio);
        EXPECT_EQ(at(u"printing.maxResolution").getInt(), r.resolution);
        EXPECT_NE(at(u"printing.maxResolution").changeStamp, stamp) << "the watchers were not told";
        for (int other : { kResolutionLow, kResolutionMedium, kResolutionHigh })
            EXPECT_EQ(checked(dialog, other), other == r.radio);
    }
    click(dialog, kHighResolutionCheck);
    EXPECT_FALSE(at(u"printing.highResolution").getBool());
    EXPECT_FALSE(enabled(dialog, kResolutionLow));
}

TEST_F(PrintOptions, SaveInsteadSwapsTheButtonsAndAsksForASnapshot)
{
    const win::HWND dialog = openPrintOptionsDialog();
    ASSERT_NE(dialog, nullptr);
    click(dialog, kSaveInsteadCheck);
    EXPECT_TRUE(enabled(dialog, kSaveButton));
    EXPECT_FALSE(enabled(dialog, kPrintButton));
    // A request is served by the main loop's next pass: the loop, idle
    // while nothing moves, is asked for one.
    at(u"model.draw").setBool(false);
    click(dialog, kSaveButton);
    // The two buttons differ in the request they leave: 5 for a save, 3 for a print. They also
    // differ in the dialog's fate, which stays open after a save and closes after a print.
    EXPECT_EQ(at(u"userRequest").getInt(), 5);
    EXPECT_TRUE(at(u"model.draw").getBool());
    EXPECT_TRUE(win::IsWindow(dialog)) << "the dialog stays after a save";
    click(dialog, kSaveInsteadCheck);
    EXPECT_FALSE(enabled(dialog, kSaveButton));
    EXPECT_TRUE(enabled(dialog, kPrintButton));
    // Closing the window is not leaving the dialog.
    win::SendMessage(dialog, win::WM_CLOSE, 0, 0);
    EXPECT_TRUE(win::IsWindow(dialog));
    // Cleared again, so that finding it true below is the work of the print button and not left
    // from the save.
    at(u"model.draw").setBool(false);
    click(dialog, kPrintButton);
    EXPECT_EQ(at(u"userRequest").getInt(), 3);
    EXPECT_TRUE(at(u"model.draw").getBool());
    EXPECT_FALSE(win::IsWindow(dialog));
}

TEST_F(PrintOptions, SeveralDialogsMayBeOpenAndAllCloseWithTheDisplay)
{
    const win::HWND first = openPrintOptionsDialog(), second = openPrintOptionsDialog();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Without an owner a dialog does not close along with another window, which is why
    // closePrintOptionsDialogs has to end those still open.
    EXPECT_EQ(win::GetWindow(first, win::GW_OWNER), nullptr);
    win::SendMessage(first, win::WM_COMMAND, win::IDOK, 0);
    EXPECT_FALSE(win::IsWindow(first));
    EXPECT_TRUE(win::IsWindow(second));
    // The first dialog is already destroyed by its OK, so the call must cope with a list that has
    // shrunk.
    closePrintOptionsDialogs();
    EXPECT_FALSE(win::IsWindow(second));
}

// --- The print dialog ---

constexpr win::UINT kDrive = win::WM_APP + 22;
// A window procedure is a plain function with no way to the fixture, so the test's steps reach it
// through this global. run() fills it and the fixture's destructor empties it.
std::function<void(win::HWND dialog)> gDriver;

// The print dialog's owner: when told, works the open dialog as a user.
win::LRESULT ownerProcedure(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (message == kDrive) {
        // The dialog is found by the caption it has in the English templates. The message has to
        // be handled while the dialog is open; otherwise nothing is found and the test fails.
        const win::HWND dialog = win::FindWindow({}, u"Printer");
        EXPECT_NE(dialog, nullptr);
        if (dialog != nullptr && gDriver)
            gDriver(dialog);
        return 0;
    }
    return win::DefWindowProc(window, message, wParam, lParam);
}

// Adds an owner window and a way to work a modal dialog from inside its own message loop. The
// printer list stays without real destinations, whatever the machine has installed.
class PrintSetup : public PrintOptions {
protected:
    PrintSetup()
    {
        // A server address where nothing listens: no destinations.
        setenv("CUPS_SERVER", "127.0.0.1:9", 1);
        // A window class is registered once per process, while this constructor runs for each
        // test; the static keeps a second test from registering it again.
        static const bool registered = win::RegisterClass({ 0, ownerProcedure, nullptr, u"PrintTestOwner" });
        (void)registered;
        owner = win::CreateWindowEx(0, u"PrintTestOwner", u"Owner", win::WS_POPUP, 0, 0, 100, 100, nullptr, 0, nullptr);
    }
    ~PrintSetup() override
    {
        // The hook and the driver may capture locals of a test body that has already ended, so
        // both are dropped here. Where a test set no hook, previousFiles is empty and so is what
        // gets installed.
        setFileDialogHook(std::move(previousFiles));
        gDriver = {};
        win::DestroyWindow(owner);
    }
    // Returns what the dialog chose, or nothing when it was cancelled. The driver has to press OK
    // or Cancel, since the dialog call does not return before that.
    std::optional<PrintTarget> run(std::function<void(win::HWND)> driver)
    {
        gDriver = std::move(driver);
        // Posted before the dialog opens because the next call blocks. The message waits in the
        // queue until the dialog's loop dispatches it to the owner.
        win::PostMessage(owner, kDrive, 0, 0);
        return runPrintSetupDialog(owner);
    }
    win::HWND owner = nullptr;
    FileDialogHook previousFiles;
};

TEST_F(PrintSetup, WithoutPrintersTheFileIsOfferedAndAskedFor)
{
    std::vector<FileDialogRequest> asked;
    previousFiles = setFileDialogHook([&](const FileDialogRequest& request) -> std::optional<std::u16string> {
        asked.push_back(request);
        return u"/somewhere/view.pdf";
    });
    // Starts at -1, a value no count has, so a driver that never ran cannot pass for an empty
    // list.
    int items = -1;
    std::u16string pageText;
    const auto target = run([&](win::HWND dialog) {
        items = int(win::SendDlgItemMessageW(dialog, kPrinterList, win::CB_GETCOUNT, 0, 0));
        EXPECT_EQ(win::SendDlgItemMessageW(dialog, kPrinterList, win::CB_GETCURSEL, 0, 0), 0);
        pageText = win::getDlgItemText(dialog, kPrinterPage);
        win::SendMessage(win::GetDlgItem(dialog, win::IDOK), win::BM_CLICK, 0, 0);
    });
    // The single entry is the print to a file, already selected as entry 0.
    EXPECT_EQ(items, 1);
    EXPECT_NE(pageText.find(u"600 dpi"), std::u16string::npos);
    ASSERT_TRUE(target.has_value());
    // An empty destination is the sign of a file print; the path comes from the file dialog's
    // answer, turned into a narrow string.
    EXPECT_TRUE(target->destination.empty());
    EXPECT_EQ(target->file, "/somewhere/view.pdf");
    const platform::PrinterPage paper = platform::defaultFilePage();
    EXPECT_EQ(target->page.physicalWidth, paper.physicalWidth);
    EXPECT_EQ(target->page.physicalHeight, paper.physicalHeight);
    EXPECT_EQ(target->page.dpi, platform::kPrinterDpi);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].save);
    ASSERT_EQ(asked[0].filter.size(), 1u);
    EXPECT_EQ(asked[0].filter[0].second, u"*.pdf");
}

TEST_F(PrintSetup, CancelInEitherDialogIsACancelledPrint)
{
    int fileDialogs = 0;
    previousFiles = setFileDialogHook([&](const FileDialogRequest&) -> std::optional<std::u16string> {
        ++fileDialogs;
        return std::nullopt;
    });
    // Cancel in the printer dialog must end the print before a file is asked for, so the count
    // stays 0. In the second run OK leads to the file dialog, whose empty answer cancels as well,
    // and the count becomes 1.
    EXPECT_FALSE(
        run([](win::HWND dialog) { win::SendMessage(win::GetDlgItem(dialog, win::IDCANCEL), win::BM_CLICK, 0, 0); }));
    EXPECT_EQ(fileDialogs, 0);
    EXPECT_FALSE(
        run([](win::HWND dialog) { win::SendMessage(win::GetDlgItem(dialog, win::IDOK), win::BM_CLICK, 0, 0); }));
    EXPECT_EQ(fileDialogs, 1);
}

// --- Both bundles ---

TEST(PrintBundles, EveryPrintDialogAndTextIsInBothLanguages)
{
    const struct {
        const char* language;
        std::u16string_view printerCaption, printToFile;
    } bundles[] = { { "en", u"Printer", u"Print to file (PDF)" }, { "jp", u"プリンター", u"ファイルに印刷 (PDF)" } };
    for (const auto& b : bundles) {
        const auto module = win::openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", b.language);
        ASSERT_NE(module, nullptr) << b.language;
        // A malformed statement would end its file and drop what follows.
        EXPECT_TRUE(module->table.errors.empty()) << b.language << ": " << module->table.errors.front();
        const auto& dialogs = module->table.dialogs;
        for (int id : { kPrintOptionsTemplate, kPrintSetupTemplate, 148 })
            EXPECT_EQ(dialogs.count(win::UINT(id)), 1u) << b.language << " dialog " << id;
        // Repeated as an ASSERT because at() throws for a template that is missing.
        ASSERT_EQ(dialogs.count(win::UINT(kPrintSetupTemplate)), 1u);
        const win::DialogTemplate& setup = dialogs.at(win::UINT(kPrintSetupTemplate));
        EXPECT_EQ(setup.caption, b.printerCaption) << b.language;
        // Both id and class must match: a plain combo box under the same id would not do for the
        // printer list.
        bool list = false;
        for (const win::DialogTemplateItem& item : setup.items)
            list = list || (item.id == kPrinterList && item.className == win::WC_COMBOBOXEXW);
        EXPECT_TRUE(list) << b.language;
        for (int id : { 40190, 40191, 40192 })
            EXPECT_EQ(module->table.strings.count(win::UINT(id)), 1u) << b.language << " string " << id;
        EXPECT_EQ(module->table.strings.at(40191), b.printToFile) << b.language;
    }
}

} // namespace
