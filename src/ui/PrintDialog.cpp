/*
 * Two printing dialogs. The modeless options dialog writes resolution choices straight into the
 * settings and leaves the printing or saving to the main loop, which learns of it through a
 * request number; its open windows are listed so that they can be destroyed from outside. The
 * modal setup dialog works on a SetupRun that belongs to its caller: the caller fills in the
 * destinations, the dialog stores the chosen index, and the caller turns that index into a page
 * and either a destination name or a PDF path.
 */
#include "ui/PrintDialog.h"

#include "app/UiFacade.h"
#include "common/base/Utf8.h"
#include "common/registry/Value.h"
#include "platform/print/PrintDestinations.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ui {

namespace {

constexpr int kPrintToFileText = 40191;
constexpr int kPdfFilterText = 40192;
constexpr int kDefaultResolution = 1800;

// Handles enter this list once creation has succeeded and leave it before their window is
// destroyed.
std::vector<win::HWND>& openOptionsDialogs()
{
    static std::vector<win::HWND> dialogs;
    return dialogs;
}

mwValue* setting(const char16_t* path)
{
    return findValue(path);
}

// A path without a value is skipped silently, so a missing setting does not stop the dialog.
void setBoolSetting(const char16_t* path, bool value)
{
    if (mwValue* target = setting(path))
        target->setBool(value);
}

void setIntSetting(const char16_t* path, int value)
{
    if (mwValue* target = setting(path))
        target->setInt(value);
}

void enableItem(win::HWND dialog, int id, bool enabled)
{
    if (win::HWND item = win::GetDlgItem(dialog, id))
        win::EnableWindow(item, enabled);
}

// The high-resolution box rules the print settings and the radio buttons.
void applyHighResolution(win::HWND dialog)
{
    const bool high = win::IsDlgButtonChecked(dialog, kHighResolutionCheck) == win::BST_CHECKED;
    setBoolSetting(u"export.options.highresPrinting", high);
    setBoolSetting(u"printing.highResolution", high);
    // Only checking the box touches the two resolutions; unchecking leaves their values as they
    // are.
    if (high) {
        setIntSetting(u"export.options.maxPrintRes", kDefaultResolution);
        setIntSetting(u"printing.maxResolution", kDefaultResolution);
    }
    for (int id : { kResolutionLow, kResolutionMedium, kResolutionHigh })
        enableItem(dialog, id, high);
}

// The main loop serves a request in its next pass; while nothing moves the
// pump waits for input and would not run one, so a pass is asked for too.
void requestFromMainLoop(int request)
{
    // One value holds the request, so a second one made before the main loop reads it replaces the
    // first.
    setIntSetting(u"userRequest", request);
    setBoolSetting(u"model.draw", true);
}

void closeOptionsDialog(win::HWND dialog)
{
    auto& dialogs = openOptionsDialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
    win::DestroyWindow(dialog);
}

intptr_t optionsProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM)
{
    switch (message) {
    case win::WM_INITDIALOG: {
        mwValue* resolution = setting(u"printing.maxResolution");
        const int current = resolution != nullptr ? resolution->getInt() : kDefaultResolution;
        // Only exact values pick High or Low: 1300 shows as Medium, and so would 1000, without the
        // setting being rewritten. A missing setting counts as 1800 and shows as High.
        const int radio = current == 1800 ? kResolutionHigh : current == 800 ? kResolutionLow : kResolutionMedium;
        win::CheckRadioButton(dialog, kResolutionLow, kResolutionHigh, radio);
        // The template opens the box unchecked: a print is at the capture's
        // resolution until the user asks for more.
        applyHighResolution(dialog);
        win::ShowWindow(dialog, win::SW_SHOW);
        return 1;
    }
    // Answering 1 keeps the default handling from turning the close box into a Cancel, so the
    // dialog stays open.
    case win::WM_CLOSE:
        return 1;
    case win::WM_COMMAND:
        break;
    default:
        return 0;
    }
    const int id = win::LOWORD(wParam);
    switch (id) {
    case kResolutionLow:
    case kResolutionMedium:
    case kResolutionHigh:
        setIntSetting(u"printing.maxResolution", id == kResolutionLow ? 800 : id == kResolutionMedium ? 1300 : 1800);
        win::CheckRadioButton(dialog, kResolutionLow, kResolutionHigh, id);
        return 1;
    case kHighResolutionCheck:
        applyHighResolution(dialog);
        return 1;
    case kPrintButton:
        requestFromMainLoop(3);
        closeOptionsDialog(dialog);
        return 1;
    // Unlike Print, Save leaves the dialog open.
    case kSaveButton:
        requestFromMainLoop(5);
        return 1;
    // Exactly one of the two buttons is enabled after a click here. The choice is not stored; the
    // button pressed decides the request.
    case kSaveInsteadCheck: {
        const bool save = win::IsDlgButtonChecked(dialog, kSaveInsteadCheck) == win::BST_CHECKED;
        enableItem(dialog, kSaveButton, save);
        enableItem(dialog, kPrintButton, !save);
        return 1;
    }
    // Both merely close the dialog: choices were stored as they were made, so Cancel takes none of
    // them back.
    case win::IDOK:
    case win::IDCANCEL:
        closeOptionsDialog(dialog);
        return 1;
    default:
        return 0;
    }
}

// --- The print dialog ---

struct SetupRun {
    std::vector<platform::PrintDestination> destinations;
    int chosen = -1; // an index of destinations, or destinations.size() for the file
};

// The file entry, an index out of range and a printer whose page cannot be obtained all get the
// default file page, so callers need no check of their own.
platform::PrinterPage pageOf(const SetupRun& run, int index)
{
    if (index >= 0 && index < int(run.destinations.size())) {
        if (auto page = platform::destinationPage(run.destinations[size_t(index)].name))
            return *page;
    }
    return platform::defaultFilePage();
}

void describePage(win::HWND dialog, const platform::PrinterPage& page)
{
    char text[96];
    // Millimetres to the nearest: 254 tenths of a millimetre an inch.
    auto millimetres = [&](int pixels) { return page.dpi > 0 ? (pixels * 254 + page.dpi * 5) / (page.dpi * 10) : 0; };
    // For example, 2480 pixels at 300 dpi give (629920 + 1500) / 3000 = 210 mm; the added 1500 is
    // half the divisor. A dpi of zero gives 0 mm instead of a division by zero.
    const int sheetWidth = millimetres(page.physicalWidth), sheetHeight = millimetres(page.physicalHeight);
    std::snprintf(text, sizeof text, "%d x %d mm, %d dpi", sheetWidth, sheetHeight, page.dpi);
    win::SetDlgItemTextW(dialog, kPrinterPage, fromUtf8(text));
}

intptr_t setupProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (message == win::WM_INITDIALOG) {
        // Later messages do not carry the pointer, so the window keeps it. It stays valid because
        // the modal call returns before the caller's SetupRun goes away.
        win::SetWindowLongPtr(dialog, win::GWLP_USERDATA, intptr_t(lParam));
        auto& run = *reinterpret_cast<SetupRun*>(lParam);
        std::vector<std::u16string> names;
        for (const platform::PrintDestination& destination : run.destinations)
            names.push_back(fromUtf8(destination.description));
        // The file entry must come last: its list index then equals destinations.size(), and the
        // entries before it match the indexes of destinations.
        names.push_back(loadResourceString(kPrintToFileText, u"Print to file (PDF)"));
        for (size_t i = 0; i < names.size(); ++i) {
            win::COMBOBOXEXITEMW item;
            item.mask = win::CBEIF_TEXT;
            item.item = intptr_t(i);
            item.text = names[i].data();
            win::SendDlgItemMessageW(dialog, kPrinterList, win::CBEM_INSERTITEMW, 0, win::LPARAM(&item));
        }
        // The default destination comes first; without one, the file.
        const int initial
            = !run.destinations.empty() && run.destinations.front().isDefault ? 0 : int(run.destinations.size());
        win::SendDlgItemMessageW(dialog, kPrinterList, win::CB_SETCURSEL, win::WPARAM(initial), 0);
        // Setting the selection by message sends no CBN_SELCHANGE, so the first page is described
        // here.
        describePage(dialog, pageOf(run, initial));
        return 1;
    }
    if (message != win::WM_COMMAND)
        return 0;
    // Null for a command that arrives before WM_INITDIALOG has stored the pointer, hence the
    // checks below.
    auto* run = reinterpret_cast<SetupRun*>(win::GetWindowLongPtr(dialog, win::GWLP_USERDATA));
    const int id = win::LOWORD(wParam);
    const int selected = int(win::SendDlgItemMessageW(dialog, kPrinterList, win::CB_GETCURSEL, 0, 0));
    if (id == kPrinterList && win::HIWORD(wParam) == win::CBN_SELCHANGE && run != nullptr) {
        describePage(dialog, pageOf(*run, selected));
        return 1;
    }
    // With nothing selected the index is negative, and OK leaves the dialog open.
    if (id == win::IDOK && run != nullptr && selected >= 0) {
        run->chosen = selected;
        win::EndDialog(dialog, win::IDOK);
        return 1;
    }
    if (id == win::IDCANCEL) {
        win::EndDialog(dialog, win::IDCANCEL);
        return 1;
    }
    return 0;
}

} // namespace

win::HWND openPrintOptionsDialog()
{
    win::HWND dialog = win::CreateDialogParamW(uiResourceModule(), kPrintOptionsTemplate, nullptr, optionsProcedure, 0);
    // WM_INITDIALOG has already run inside the creating call, so the procedure cannot count on
    // finding its dialog in the list at that point.
    if (dialog != nullptr)
        openOptionsDialogs().push_back(dialog);
    return dialog;
}

void closePrintOptionsDialogs()
{
    std::vector<win::HWND> dialogs;
    // Emptying the shared list first keeps this loop independent of changes made to it while
    // windows are being destroyed.
    dialogs.swap(openOptionsDialogs());
    for (win::HWND dialog : dialogs)
        if (win::IsWindow(dialog))
            win::DestroyWindow(dialog);
}

std::optional<PrintTarget> runPrintSetupDialog(win::HWND owner)
{
    SetupRun run;
    run.destinations = platform::listPrintDestinations();
    const intptr_t answer = win::DialogBoxParamW(
        uiResourceModule(), kPrintSetupTemplate, owner, setupProcedure, reinterpret_cast<win::LPARAM>(&run));
    // A dialog that could not be opened ends here too, just like a cancelled one.
    if (answer != win::IDOK || run.chosen < 0)
        return std::nullopt;
    PrintTarget target;
    target.page = pageOf(run, run.chosen);
    // With two destinations, 0 and 1 are printers and 2 is the file. The target gets either a
    // destination or a file, never both.
    if (run.chosen < int(run.destinations.size())) {
        target.destination = run.destinations[size_t(run.chosen)].name;
        return target;
    }
    const FileDialogFilter filter { { loadResourceString(kPdfFilterText, u"PDF documents (*.pdf)"), u"*.pdf" } };
    std::u16string file = u"view.pdf";
    // Leaving the save dialog without a file name abandons the whole run; the setup dialog does
    // not come back.
    if (showSaveFileDialog(filter, u"pdf", file) != kStatusSuccess)
        return std::nullopt;
    target.file = toUtf8(file);
    return target;
}

} // namespace ui
