// The main frame's commands: what its buttons, the address fields and the
// dialog manager's IDOK do. Most of them only set values of the settings
// tree that other parts act on (the main loop's root.userRequest, the
// geocoder's root.addressControl.start, the autopilot's export values); a
// command whose root.gui.lock* setting is on does nothing.
#include "ui/MainFrame.h"

#include "app/Geocoder.h"
#include "app/UiFacade.h"
#include "common/base/GlobeMath.h"
#include "common/registry/Value.h"
#include "common/shell/ShellServices.h"
#include "platform/win/Dialog.h"
#include "platform/win/Window.h"
#include "platform/win/WindowPlacement.h"
#include "ui/EmailModeDialog.h"
#include "ui/ProgramOptions.h"
#include "ui/SubViewWnd.h"

#include <string>

namespace ui {

using namespace mainframe;

namespace {

// The activity indicator's page address is formed in a buffer of this many characters.
constexpr size_t kActivityAddressCapacity = 1024;
constexpr std::u16string_view kWebScheme = u"http://";

// A setting that doesn't exist counts as unlocked, so a command is silenced only by a lock that is
// present and true.
bool locked(const char16_t* lockSetting)
{
    mwValue* lock = findValue(lockSetting);
    return lock && lock->getBool();
}

// A path that finds no value is skipped silently, so callers get no sign that the setting was
// missing.
void setBoolNotified(const char16_t* path, bool on)
{
    if (mwValue* value = findValue(path))
        value->setBool(on);
}

void setDoubleNotified(const char16_t* path, double number)
{
    if (mwValue* value = findValue(path))
        value->setDouble(number);
}

// Takes the source's value and its change stamp, as if both were set in
// the same frame; the watchers hear of the flight by the velocitude.
void copyWithStamp(const char16_t* targetPath, const char16_t* sourcePath)
{
    mwValue* target = findValue(targetPath);
    mwValue* source = findValue(sourcePath);
    // Both values must exist and be of the same kind; otherwise the target keeps its old data and
    // stamps.
    if (!target || !source || target->kind() != source->kind())
        return;
    // The refresh has to come first, because the data and the change stamp copied below are both
    // read from the source after it.
    source->refresh();
    target->copyData(*source);
    target->changeStamp = source->changeStamp;
    target->evaluationStamp = source->changeStamp;
}

// Returns an own copy, so the result stays valid if the setting is changed later. A missing value
// and a null text both give an empty string.
std::u16string stringSetting(const char16_t* path)
{
    mwValue* value = findValue(path);
    const char16_t* text = value ? value->getString() : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

} // namespace

bool MainFrame::OnCommand(int id, HWND control)
{
    // IDOK is 1 and isn't offset by idBase(), so it is tested before the subtraction; with a base
    // of 100 it would become -99 and match no case.
    if (id == win::IDOK) {
        onDefaultCommand();
        return true;
    }
    switch (id - idBase()) {
    case kTab0:
    case kTab1:
    case kTab2:
        // With a base of 100, id 104 is item 4 (kTab1), and 4 - kTab0 (3) selects tab 1. A locked
        // command still returns true, since the id is one the frame knows.
        if (!locked(u"gui.lockNotepad"))
            selectTab(id - idBase() - kTab0);
        return true;
    case kUnused9:
        ShowPanel(2);
        return true;
    case kFindPanelButton:
        if (!locked(u"gui.lockNotepad"))
            ShowPanel(1);
        return true;
    case kGoToPanelButton:
        ShowPanel(0);
        return true;
    case kSearchButton:
        SubmitAddressSearch();
        return true;
    case kHtmlClose:
        return true;
    case kMail:
        RequestEmail(control);
        return true;
    case kPreferences:
        if (!locked(u"gui.lockPreferences")) {
            mwArena* arena = currentArena();
            showOptionsDialog(arena ? arena->root : nullptr);
        }
        return true;
    case kHelp:
        openHelp();
        return true;
    case kExit:
        // Only the setting is raised here; the command itself destroys no window.
        setBoolNotified(u"state.exit", true);
        return true;
    case kMinimise:
        if (!locked(u"gui.lockResize"))
            minimise();
        return true;
    case kMaximise:
        if (!locked(u"gui.lockResize"))
            maximiseOrRestore();
        return true;
    case kActivity:
        openActivityPage();
        return true;
    case kClearResults:
        clearSearchResults();
        return true;
    default:
        return false;
    }
}

void MainFrame::onDefaultCommand()
{
    // Two levels of paging: the frame's current page picks the data window, and that window's own
    // current page picks the pane. With the side panel hidden, or the window or pane missing, the
    // default action does nothing.
    CDataWnd* data = sidePanelShown_ ? dataWindow(currentPage()) : nullptr;
    if (CSubViewWnd* pane = data ? data->pane(data->currentPage()) : nullptr)
        pane->OnDefaultAction();
}

void MainFrame::selectTab(int tab)
{
    CDataWnd* data = sidePanelShown_ ? dataWindow(currentPage()) : nullptr;
    // Leaving here also keeps the tab button from being checked when no data window can show the
    // tab.
    if (!data)
        return;
    data->SelectPane(tab);
    CheckTabButton(tab);
}

void MainFrame::RequestEmail(HWND button)
{
    requestEmailOfView(button ? button : m_hWnd);
}

void MainFrame::SubmitAddressSearch()
{
    shellServices().notifyUserActivity(true, false);
    // A field whose edit window was not made reads as empty text.
    const std::u16string street = editHooks_[0].edit ? win::getDlgItemText(m_hWnd, idBase() + kAddress0) : u"";
    const std::u16string city = editHooks_[1].edit ? win::getDlgItemText(m_hWnd, idBase() + kAddress1) : u"";
    const std::u16string country = editHooks_[2].edit ? win::getDlgItemText(m_hWnd, idBase() + kAddress2) : u"";
    // The comparison is exact, so "Skyward" goes to the geocoder as an ordinary country. For
    // either command word the street and city are ignored.
    if (country == kFlyModeWord) {
        setBoolNotified(u"model.flyMode", true);
        setBoolNotified(u"model.flyMode", true);
        return;
    }
    if (country == kAntipodeWord) {
        flyToAntipode();
        return;
    }
    // The three fields are filled in before the start flag is set, so that whatever acts on the
    // flag finds the whole address.
    GeocodeAddress& address = geocodeAddress();
    address.street = street;
    address.cityStateZip = city;
    address.country = country;
    // The frame's own watcher on this value also raises the busy count, which
    // addressControl.finish lowers again.
    setBoolNotified(u"addressControl.start", true);
}

void MainFrame::flyToAntipode()
{
    mwValue* longitude = findValue(u"model.longitude");
    mwValue* latitude = findValue(u"model.latitude");
    if (!longitude || !latitude)
        return;
    Vec3d point;
    // The conversion works on degrees divided by 180, at height 0: latitude 45 goes in as 0.25,
    // comes back from the mirrored point as -0.25 and is exported as -45.
    point.set(longitude->getDouble() / 180.0, latitude->getDouble() / 180.0, 0.0);
    geoToCartesian(point);
    // Negating all three coordinates mirrors the point through the globe's centre, so no special
    // case is needed for the poles or for longitude wrapping round.
    point.set(-point.x, -point.y, -point.z);
    cartesianToGeo(point);
    setDoubleNotified(u"export.autopilot.longitude", point.x * 180.0);
    setDoubleNotified(u"export.autopilot.latitude", point.y * 180.0);
    // Altitude, attitude and heading are carried over from the current view, so the flight changes
    // only the position.
    copyWithStamp(u"export.autopilot.altitude", u"model.altitude");
    copyWithStamp(u"export.autopilot.attitude", u"model.attitude");
    copyWithStamp(u"export.autopilot.rotatude", u"model.heading");
    mwValue* speed = findValue(u"velocities.autoPilot");
    // The velocitude goes last because the watchers learn of the flight by it; the destination
    // must be complete by then. A missing speed setting gives 0.
    setDoubleNotified(u"export.autopilot.velocitude", speed ? speed->getFloat() : 0.0);
}

void MainFrame::openHelp()
{
    // A missing setting and an empty one look the same here, and both lead to the built-in
    // address.
    const std::u16string helpFile = stringSetting(u"helpFile");
    openUrl(m_hWnd, helpFile.empty() ? std::u16string(kHelpAddress) : helpFile, win::SW_SHOWNORMAL, false);
}

void MainFrame::openActivityPage()
{
    mwValue* path = findValue(u"webserver.path");
    const char16_t* pathText = path ? path->getString() : nullptr;
    if (!pathText)
        return;
    std::u16string address = std::u16string(kWebScheme) + stringSetting(u"webserver.host") + pathText;
    // Keeps at most 1023 characters, leaving one of the 1024 for a terminator; an address of 1030
    // loses its last 7.
    if (address.size() >= kActivityAddressCapacity)
        address.resize(kActivityAddressCapacity - 1);
    openUrl(m_hWnd, address, win::SW_SHOWNORMAL, false);
}

void MainFrame::minimise()
{
    win::minimizeWindow(m_hWnd);
    setBoolNotified(u"state.isMinimized", true);
}

void MainFrame::maximiseOrRestore()
{
    // The current state is inverted: a maximised window passes false and is restored, any other
    // passes true.
    win::maximizeWindow(m_hWnd, !win::IsZoomed(m_hWnd));
    setBoolNotified(u"state.isMinimized", false);
}

void MainFrame::clearSearchResults()
{
    CDataWnd* data = dataWindow(1);
    // The cast gives null for a null pane too, so a missing data window, a missing pane and a pane
    // without this interface all end in no action.
    if (auto* pane = dynamic_cast<SearchResultsOwner*>(data ? data->pane(1) : nullptr))
        pane->OnClearResults();
}

} // namespace ui
