/*
 * Shows a tabbed options dialog, one page at a time, and carries values between its controls,
 * values_ and the settings tree. Create builds the tabs, loads values_ and makes the first page;
 * changing tab destroys the old page and makes the next. OK, Apply and Defaults go through
 * readAndCommit: readPage checks the controls into a copy of values_, and ApplyValuesToApplication
 * stores the current tab's part if nothing was refused. Some controls write their setting at once
 * and are read back from there. The window procedures reach the object through the dialog's user
 * data, and onDestroyed clears the handles when the windows go first.
 */
#include "ui/OptionsDialog.h"

#include "app/UiFacade.h"
#include "common/base/Format.h"
#include "common/base/Log.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/SettingsFiles.h"
#include "common/registry/Value.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Region.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

using namespace win;

// Dialog templates of the bundle: the main dialog and the pages by tab.
constexpr UINT kOptionsTemplate = 245;
// A row's position is its tab index, so the order of the table has to match the tab constants. GPS
// comes last because createTabs leaves it out by stopping one row short.
struct OptionPageEntry {
    const char16_t* label;
    UINT templateId;
};
constexpr OptionPageEntry kOptionPages[] = {
    { u"View", 242 },
    { u"Cache", 237 },
    { u"Control", 241 },
    { u"Globe Server", 256 },
    { u"About Quorvex", 253 },
    { u"GPS", 243 },
};

// The main dialog's buttons.
constexpr int kApplyButton = 1442;
constexpr int kDefaultsButton = 1454;
constexpr int kOptionsButtonBand = 50; // pixels below the tab control left to the buttons

// Controls of the pages.
enum : int {
    // Buttons that form a radio group need consecutive ids, since CheckRadioButton and marksDirty
    // work on a range from first to last, such as 1445 to 1447 for the clip sizes.
    kClipSmall = 1445,
    kClipMedium = 1446,
    kClipLarge = 1447,
    kFormatCompact = 1456,
    kFormatFull = 1457,
    kAnisotropyOff = 1523,
    kAnisotropyMedium = 1524,
    kAnisotropyHigh = 1525,
    kAnisotropyGroup = 1526,
    kScreenWidth = 1988,
    kScreenHeight = 1989,
    kPresentation = 1991,
    kAtmosphere = 1437,
    kElevation = 1436,
    kLabelsSmall = 1516,
    kLabelsMedium = 1517,
    kLabelsLarge = 1518,
    kMemoryEdit = 1429,
    kDiskEdit = 1433,
    kClearMemory = 1441,
    kClearDisk = 1434,
    kJoystickOn = 1967,
    kJoystickOff = 1968,
    kJoystickLabel = 2013,
    kJoystickNote = 2014,
    kSpeedEdit = 1965,
    kHoldEdit = 1966,
    kEarth = 2021,
    kMars = 2022,
    kMoon = 2023,
    kAboutText = 2015,
    kGpsControl = 1995,
};

// Messages of the bundle.
enum : int {
    kRestartMessage = 40094,
    kRestartCaption = 40095,
    kMemoryRangeMessage = 40097,
    kDiskRangeMessage = 40099,
    kClearDiskMessage = 40100,
    kClearDiskCaption = 40101,
    kInvalidCaption = 40104,
    kNextStartMessage = 40167,
};

constexpr UINT kOptionsInFront = MB_SETFOREGROUND | MB_TOPMOST;

constexpr double kMinMemoryMegabytes = 20;
constexpr double kMinDiskMegabytes = 100;
constexpr double kMaxDiskMegabytes = 512;
constexpr double kMaxElevationScale = 3.0;
constexpr double kMinElevationScale = -1.0;
constexpr double kMinSpeed = 0.001;
constexpr double kMaxSpeed = 5;
constexpr double kSpeedTolerance = 0.0001; // an edit that shows the speed within this is unchanged

// Clicks on these set the dirty flag.
bool marksDirty(int id)
{
    // The joystick pair is absent because its click writes the setting itself, and the server
    // buttons because chooseServer sets the flag. Typed text is not noticed here; pageDiffers
    // finds it.
    return id == kElevation || id == kAtmosphere || (id >= kClipSmall && id <= kClipLarge) || id == kFormatCompact
        || id == kFormatFull || (id >= kLabelsSmall && id <= kLabelsLarge)
        || (id >= kAnisotropyOff && id <= kAnisotropyHigh);
}

mwValue* optionSetting(mwValue* root, const char16_t* path)
{
    return root != nullptr ? root->find(path) : nullptr;
}

double optionNumber(mwValue* root, const char16_t* path, double fallback)
{
    return settingNumber(optionSetting(root, path), fallback);
}

// Writes with change notification, and only a change: watchers hear of real
// changes alone.
void storeOption(mwValue* root, const char16_t* path, double value)
{
    // If the fallback NAN comes back because the setting does not read as a number, it is unequal
    // to every value, so the write goes ahead. A setting that already holds value is left alone.
    mwValue* target = optionSetting(root, path);
    if (target != nullptr && settingNumber(target, NAN) != value)
        setSettingNumber(target, value);
}

void storeOptionBool(mwValue* root, const char16_t* path, bool value)
{
    storeOption(root, path, value ? 1 : 0);
}

// Returns a copy, so the text stays valid when the setting changes later. A missing setting and a
// null text both read as empty.
std::u16string optionText(mwValue* root, const char16_t* path)
{
    mwValue* value = optionSetting(root, path);
    const char16_t* chars = value != nullptr ? value->getString() : nullptr;
    return chars != nullptr ? std::u16string(chars) : std::u16string();
}

void traceOptions(const char16_t* line)
{
    logPrintf(gErrorChannel, u"%s", line);
}

bool containsFolded(std::u16string haystack, std::u16string_view needle)
{
    // The haystack alone is folded, and just A to Z, so the needle has to be given in lower case:
    // a server name with "Mars" in it matches u"mars".
    for (char16_t& c : haystack)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return haystack.find(needle) != std::u16string::npos;
}

// The edit's number; empty when it does not read as one.
std::optional<double> editNumber(HWND page, int id, bool allowNegative)
{
    constexpr int kEditCapacity = 204; // 203 characters and the terminator
    char16_t buffer[kEditCapacity] = {};
    GetDlgItemTextW(page, id, buffer, kEditCapacity);
    return parseOptionNumber(buffer, allowNegative);
}

void setEditNumber(HWND page, int id, double value)
{
    SetDlgItemTextW(page, id, formatOptionNumber(value));
}

void showPageControl(HWND page, int id, bool shown)
{
    if (HWND control = GetDlgItem(page, id)) {
        ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
        EnableWindow(control, shown);
    }
}

void enablePageControl(HWND page, int id, bool enabled)
{
    if (HWND control = GetDlgItem(page, id))
        EnableWindow(control, enabled);
}

// The number the edit shows for value, read back: an edit that still shows
// it is unchanged even where "%.3g" rounded.
double asShown(double value)
{
    // For 1234 the edit shows 1.23e+03, which reads back as 1230. Comparing the typed number with
    // 1230 rather than 1234 keeps an untouched edit from looking changed.
    return parseOptionNumber(formatOptionNumber(value), true).value_or(value);
}

// Shows the wait cursor for the life of the object; the destructor puts the earlier cursor back
// however the scope is left.
class OptionsBusyCursor {
public:
    OptionsBusyCursor()
        : previous_(SetCursor(LoadCursor(nullptr, IDC_WAIT)))
    {
    }
    ~OptionsBusyCursor() { SetCursor(previous_); }

private:
    HCURSOR previous_;
};

CMyTabDlg* optionsDialogOf(HWND window)
{
    return reinterpret_cast<CMyTabDlg*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

// Messages that arrive before WM_INITDIALOG has stored the pointer find no owner and get the
// default handling. WM_CLOSE hides the dialog instead of destroying it, so its page and edits are
// still there when it is shown again.
intptr_t optionsProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
        return true;
    }
    CMyTabDlg* owner = optionsDialogOf(dialog);
    if (owner == nullptr)
        return false;
    switch (message) {
    case WM_COMMAND:
        owner->onCommand(LOWORD(wParam));
        return true;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header != nullptr && header->code == TCN_SELCHANGING) {
            owner->onTabChanging();
            // For TCN_SELCHANGING a result of 0 lets the tab change. It has to go through the
            // message result, because the procedure's return value only says that the message was
            // handled.
            setDialogMessageResult(dialog, 0);
            return true;
        }
        if (header != nullptr && header->code == TCN_SELCHANGE) {
            owner->onTabChanged();
            return true;
        }
        return false;
    }
    case WM_CLOSE:
        owner->Show(false);
        return true;
    case WM_DESTROY:
        owner->onDestroyed();
        return false;
    default:
        return false;
    }
}

// Pages carry no pointer of their own: the owner is read from the parent's user data, so a page
// must be a direct child of the options dialog.
intptr_t optionsPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return true;
    if (message != WM_COMMAND)
        return false;
    if (CMyTabDlg* owner = optionsDialogOf(GetParent(page)))
        owner->onPageCommand(LOWORD(wParam), HIWORD(wParam));
    return true;
}

} // namespace

std::u16string formatOptionNumber(double value)
{
    return formatText(u"%.3g", value);
}

// Reads the whole text as one number: blanks around it and a leading plus are allowed, and
// anything else left over refuses it. " 2.5 " gives 2.5 and "+1e2" gives 100, while "3 MB" and an
// empty text give nothing. The decimal sign is a point in every locale.
std::optional<double> parseOptionNumber(std::u16string_view text, bool allowNegative)
{
    constexpr size_t kMaxCharacters = 203;
    if (text.size() > kMaxCharacters)
        return std::nullopt;
    std::string narrow;
    for (char16_t c : text) {
        if (c > 0x7F)
            return std::nullopt; // no digit of the C locale is outside ASCII
        narrow.push_back(char(c));
    }
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    size_t start = 0;
    while (start < narrow.size() && blank(narrow[start]))
        ++start;
    // from_chars takes a minus but no plus, so the plus is stepped over by hand.
    if (start < narrow.size() && narrow[start] == '+')
        ++start;
    double value = 0;
    const char* end = narrow.data() + narrow.size();
    // A number too large for a double comes back as an error, and "inf" and "nan", which
    // from_chars accepts, fail the isfinite test.
    const auto [stop, error] = std::from_chars(narrow.data() + start, end, value, std::chars_format::general);
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    for (const char* at = stop; at != end; ++at)
        if (!blank(*at))
            return std::nullopt;
    if (!allowNegative && value < 0)
        return std::nullopt;
    return value;
}

// Half the memory, counted in megabytes rounded up: 1 GiB gives 1024 and a limit of 512, one byte
// more gives 1025 and 512.5. The remainder is tested on its own, since adding to the byte count
// before dividing could overflow.
double memoryCacheLimitMegabytes(uint64_t physicalMemoryBytes)
{
    constexpr uint64_t kMegabyte = uint64_t(1) << 20;
    const uint64_t megabytes = physicalMemoryBytes / kMegabyte + (physicalMemoryBytes % kMegabyte != 0 ? 1 : 0);
    return double(megabytes) * 0.5;
}

CMyTabDlg::CMyTabDlg(OptionsDialogServices services)
    : services_(std::move(services))
{
}

// DestroyWindow sends WM_DESTROY, which calls onDestroyed while this object is still whole. If the
// owner already took the dialog along, the handle is null and nothing is left to do.
CMyTabDlg::~CMyTabDlg()
{
    if (dialog_ != nullptr && IsWindow(dialog_))
        DestroyWindow(dialog_);
}

// False when the dialog, the tab control or the first page cannot be made; a dialog made by then
// stays until the destructor. The values are loaded before the first page, because fillPage shows
// them.
bool CMyTabDlg::Create(HWND parent)
{
    parent_ = parent;
    dialog_ = CreateDialogParamW(uiResourceModule(), kOptionsTemplate, parent, optionsProcedure, LPARAM(this));
    if (dialog_ == nullptr)
        return false;
    createTabs();
    if (tabs_ == nullptr)
        return false;
    loadValues();
    currentTab_ = int(SendMessage(tabs_, TCM_GETCURSEL, 0, 0));
    showCurrentPage();
    return page_ != nullptr;
}

void CMyTabDlg::createTabs()
{
    const INITCOMMONCONTROLSEX controls { sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES };
    InitCommonControlsEx(&controls);
    RECT client;
    GetClientRect(dialog_, &client);
    tabs_ = CreateWindowEx(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, client.right,
        client.bottom - kOptionsButtonBand, dialog_, 0, nullptr);
    if (tabs_ == nullptr)
        return;
    SendMessage(tabs_, CCM_SETUNICODEFORMAT, 1, 0);
    SendMessage(tabs_, WM_SETFONT, WPARAM(SendMessage(dialog_, WM_GETFONT, 0, 0)), 0);
    // Read here once, so switching gps.enable later adds no tab to a dialog that already exists.
    const bool gps = optionNumber(services_.root, u"gps.enable", 0) != 0;
    tabCount_ = gps ? kGpsTab + 1 : kGpsTab;
    int widest = 0, tallest = 0;
    for (int tab = 0; tab < tabCount_; ++tab) {
        std::u16string label = kOptionPages[tab].label;
        TCITEMW item;
        item.mask = TCIF_TEXT;
        item.text = label.data();
        SendMessage(tabs_, TCM_INSERTITEMW, WPARAM(tab), LPARAM(&item));
        if (const DialogTemplate* page = findDialogTemplate(uiResourceModule(), kOptionPages[tab].templateId)) {
            widest = std::max(widest, page->cx);
            tallest = std::max(tallest, page->cy);
        }
    }
    SendMessage(tabs_, TCM_SETCURSEL, 0, 0);

    // The largest page in pixels, grown by the tab control to the window
    // that holds it, placed one dialog unit from the dialog's corner.
    RECT frame { 0, 0, widest, tallest };
    MapDialogRect(dialog_, &frame);
    // With 1, TCM_ADJUSTRECT turns a display area into the window around it, so left and top
    // become negative. The shift below brings them to the corner: with frame.left at -4 and
    // corner.right at 2, the frame moves by 6 and starts at 2.
    SendMessage(tabs_, TCM_ADJUSTRECT, 1, LPARAM(&frame));
    RECT corner { 0, 0, 1, 1 };
    MapDialogRect(dialog_, &corner);
    OffsetRect(&frame, corner.right - frame.left, corner.bottom - frame.top);
    SetWindowPos(tabs_, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
        SWP_NOZORDER | SWP_NOACTIVATE);
    pageRect_ = frame;
    // With 0 the same message goes the other way, from the placed window to the area inside it,
    // where showCurrentPage puts each page.
    SendMessage(tabs_, TCM_ADJUSTRECT, 0, LPARAM(&pageRect_));
}

// Each member is passed as its own fallback, so a missing setting keeps the value the member
// already has.
void CMyTabDlg::loadValues()
{
    mwValue* root = services_.root;
    values_.clipSize = int(optionNumber(root, u"export.options.tex1.clipSizeRequested", values_.clipSize));
    values_.internalFormat = int(optionNumber(root, u"export.options.tex1.intFormatRequested", values_.internalFormat));
    values_.anisotropy = float(optionNumber(root, u"export.options.anisotropyFracRequested", values_.anisotropy));
    values_.memoryMegabytes = optionNumber(root, u"export.options.Memory Usage", values_.memoryMegabytes);
    values_.diskMegabytes = optionNumber(root, u"export.options.Disk Usage", values_.diskMegabytes);
    values_.atmosphere = optionNumber(root, u"export.options.Atmosphere", values_.atmosphere) != 0;
    values_.elevationScale = optionNumber(root, u"export.options.terrain.elevationScale", values_.elevationScale);
    values_.labelSize = optionNumber(root, u"export.options.Labels/Icons Size", values_.labelSize);
    values_.joystick = optionNumber(root, u"joystick", values_.joystick) != 0;
    values_.autopilotSpeed = float(optionNumber(root, u"export.options.defaultAutoPilotSpeed", values_.autopilotSpeed));
    values_.gpsEnabled = optionNumber(root, u"gps.enable", values_.gpsEnabled) != 0;
}

void CMyTabDlg::Show(bool shown)
{
    if (dialog_ == nullptr)
        return;
    // Read before hiding, because hiding the active window makes Windows activate another one.
    const bool wasActive = GetActiveWindow() == dialog_;
    ShowWindow(dialog_, shown ? SW_SHOW : SW_HIDE);
    // The keys go back to the window the dialog was opened over (Ctrl+H
    // again, the view's keys), not to a control of the hidden dialog.
    if (!shown && wasActive && parent_ != nullptr && IsWindow(parent_))
        SetActiveWindow(parent_);
}

void CMyTabDlg::onDestroyed()
{
    // The owner going first takes the dialog with it.
    dialog_ = tabs_ = page_ = nullptr;
}

void CMyTabDlg::onTabChanging()
{
    previousTab_ = currentTab_;
}

// Settles the old page before the new one is made. currentTab_ names the old tab until
// TCM_GETCURSEL is read below, and pageDiffers and readAndCommit rely on that. The old page is
// hidden but not yet destroyed, so its controls can still be read.
void CMyTabDlg::onTabChanged()
{
    if (page_ != nullptr) {
        ShowWindow(page_, SW_HIDE);
        if (pageDiffers())
            dirty_ = true;
        // Yes stores the values in the settings without writing the user file, which is left to
        // apply. The flag is cleared after either answer, so the next page starts unmarked.
        if (dirty_
            && MessageBoxW(dialog_, u"Would you like to save your current changes first?", u"Confirm", MB_YESNO)
                == IDYES)
            readAndCommit(false);
        dirty_ = false;
        DestroyWindow(page_);
        page_ = nullptr;
    }
    currentTab_ = int(SendMessage(tabs_, TCM_GETCURSEL, 0, 0));
    showCurrentPage();
}

// TCM_SETCURSEL sends no notifications, so the two handlers are called by hand in the order a
// click would cause. Choosing the current tab again does nothing, which keeps its page and edits.
void CMyTabDlg::selectTab(int tab)
{
    if (tabs_ == nullptr || tab < 0 || tab >= tabCount_ || tab == currentTab_)
        return;
    onTabChanging();
    SendMessage(tabs_, TCM_SETCURSEL, WPARAM(tab), 0);
    onTabChanged();
}

// When the page cannot be made, page_ stays null: Create reports that as failure, and
// readAndCommit does nothing without a page.
void CMyTabDlg::showCurrentPage()
{
    if (currentTab_ < 0 || currentTab_ >= tabCount_)
        return;
    page_ = CreateDialogParamW(
        uiResourceModule(), kOptionPages[currentTab_].templateId, dialog_, optionsPageProcedure, 0);
    if (page_ == nullptr)
        return;
    // Made after the tab control, the page would lie under it: the tabs would
    // take every click meant for the page's controls. In front, the tabs
    // (clipped by their siblings) no longer paint over it.
    SetWindowPos(page_, HWND_TOP, pageRect_.left, pageRect_.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    fillPage();
    for (int id : { int(IDOK), int(IDCANCEL), kApplyButton, kDefaultsButton })
        if (HWND button = GetDlgItem(dialog_, id))
            ShowWindow(button, currentTab_ == kAboutTab ? SW_HIDE : SW_SHOW);
    ShowWindow(page_, SW_SHOW);
}

// Sets the current page's controls from values_ or, for controls whose setting can change outside
// values_, from the settings. It has to run before the page is read, since readPage takes what the
// controls show.
void CMyTabDlg::fillPage()
{
    mwValue* root = services_.root;
    HWND page = page_;
    switch (currentTab_) {
    case kViewTab: {
        CheckRadioButton(page, kClipSmall, kClipLarge,
            values_.clipSize == 256        ? kClipSmall
                : values_.clipSize == 1024 ? kClipLarge
                                           : kClipMedium);
        CheckRadioButton(page, kFormatCompact, kFormatFull, values_.internalFormat == 8 ? kFormatFull : kFormatCompact);
        const float fraction = values_.anisotropy;
        // Below 0.25 is off, above 0.75 is high, and 0.25 to 0.75 is medium. The fractions
        // readPage produces, 0, 0.5 and 1, fall one in each band.
        CheckRadioButton(page, kAnisotropyOff, kAnisotropyHigh,
            fraction < 0.25f       ? kAnisotropyOff
                : fraction > 0.75f ? kAnisotropyHigh
                                   : kAnisotropyMedium);
        const double maximum = services_.maxAnisotropy;
        if (maximum > 0) {
            SetDlgItemTextW(page, kAnisotropyOff, u"Off (1:1)");
            // Medium is the midpoint between 1 and the maximum, in line with its fraction of 0.5:
            // a maximum of 16 gives 8.5:1. A maximum of 0 leaves the template's labels and, like a
            // maximum of 1, disables the group.
            SetDlgItemTextW(page, kAnisotropyMedium, formatText(u"Medium (%.6g:1)", (maximum + 1) / 2));
            SetDlgItemTextW(page, kAnisotropyHigh, formatText(u"High (%.6g:1)", maximum));
        }
        for (int id : { kAnisotropyOff, kAnisotropyMedium, kAnisotropyHigh, kAnisotropyGroup })
            enablePageControl(page, id, maximum > 1);
        const bool separate = optionNumber(root, u"separateWindow", 0) != 0;
        SetDlgItemInt(page, kScreenWidth, UINT(optionNumber(root, u"export.options.screenResX", 0)), false);
        SetDlgItemInt(page, kScreenHeight, UINT(optionNumber(root, u"export.options.screenResY", 0)), false);
        enablePageControl(page, kScreenWidth, separate);
        enablePageControl(page, kScreenHeight, separate);
        CheckDlgButton(page, kPresentation, optionNumber(root, u"export.options.presentationMode", 0) != 0);
        enablePageControl(page, kPresentation, false);
        CheckDlgButton(page, kAtmosphere, values_.atmosphere);
        setEditNumber(page, kElevation, values_.elevationScale);
        CheckRadioButton(page, kLabelsSmall, kLabelsLarge,
            values_.labelSize < 1       ? kLabelsSmall
                : values_.labelSize > 1 ? kLabelsLarge
                                        : kLabelsMedium);
        break;
    }
    case kCacheTab:
        setEditNumber(page, kMemoryEdit, values_.memoryMegabytes);
        setEditNumber(page, kDiskEdit, values_.diskMegabytes);
        break;
    case kControlTab: {
        const bool joystick = optionNumber(root, u"joystick", 0) != 0;
        const bool separate = optionNumber(root, u"separateWindow", 0) != 0;
        const bool shown = joystick || separate;
        for (int id : { kJoystickOn, kJoystickOff, kJoystickLabel, kJoystickNote })
            showPageControl(page, id, shown);
        // The pair is the page's one view of root.joystick: it shows it.
        CheckRadioButton(page, kJoystickOn, kJoystickOff, joystick ? kJoystickOn : kJoystickOff);
        setEditNumber(page, kSpeedEdit, optionNumber(root, u"export.options.defaultAutoPilotSpeed", 0.1));
        // A negative stored time is raised to 0 first, as converting it to an unsigned type is
        // undefined. A fraction is cut, so 2.5 shows as 2.
        SetDlgItemInt(page, kHoldEdit, UINT(std::max(0.0, optionNumber(root, u"export.options.holdTime", 1))), false);
        break;
    }
    case kServerTab: {
        const std::u16string server = optionText(root, u"export.options.planetServer");
        // A server that is set but contains neither name leaves checked at 0, which is no button's
        // id, so the loop below clears all three.
        const int checked = server.empty()    ? kEarth
            : containsFolded(server, u"mars") ? kMars
            : containsFolded(server, u"moon") ? kMoon
                                              : 0;
        for (int id : { kEarth, kMars, kMoon })
            CheckDlgButton(page, id, id == checked ? BST_CHECKED : BST_UNCHECKED);
        enablePageControl(page, kEarth, true);
        enablePageControl(page, kMars, true);
        enablePageControl(page, kMoon, false);
        break;
    }
    case kAboutTab:
        SetDlgItemTextW(page, kAboutText,
            services_.productName + u"\n\n" + optionText(root, u"appVersion") + u"\n\n" + services_.buildDate + u"\n\n"
                + services_.buildTime);
        break;
    case kGpsTab:
        enablePageControl(page, kGpsControl, values_.gpsEnabled);
        break;
    default:
        break;
    }
}

// Finds typed changes, which no click reports. Text that does not read as a number counts as
// changed, so leaving the page asks about it too. Tabs without a case here return false and depend
// on dirty_ alone.
bool CMyTabDlg::pageDiffers()
{
    auto differs = [&](int id, double shown, double tolerance = 0) {
        const std::optional<double> typed = editNumber(page_, id, true);
        return !typed || std::fabs(*typed - asShown(shown)) > tolerance;
    };
    switch (currentTab_) {
    case kViewTab:
        return differs(kElevation, values_.elevationScale);
    case kCacheTab:
        return differs(kMemoryEdit, values_.memoryMegabytes) || differs(kDiskEdit, values_.diskMegabytes);
    case kControlTab: {
        BOOL read = false;
        const UINT hold = GetDlgItemInt(page_, kHoldEdit, &read, false);
        // The hold time is shown without its fraction, so it is compared with the floor: a stored
        // 2.5 shows as 2 and counts as unchanged.
        return differs(kSpeedEdit, values_.autopilotSpeed, kSpeedTolerance) || !read
            || double(hold) != std::floor(optionNumber(services_.root, u"export.options.holdTime", 1));
    }
    default:
        return false;
    }
}

// Checks the page into next, or returns the field to focus and a text when an entry is unusable;
// the caller then drops next. Screen size, speed and hold time do not wait for the commit but are
// stored here, so a refused elevation does not take back a new screen size.
std::optional<CMyTabDlg::Refusal> CMyTabDlg::readPage(OptionsValues& next)
{
    mwValue* root = services_.root;
    HWND page = page_;
    switch (currentTab_) {
    case kViewTab: {
        next.clipSize = IsDlgButtonChecked(page, kClipLarge) ? 1024 : IsDlgButtonChecked(page, kClipSmall) ? 256 : 512;
        next.internalFormat = IsDlgButtonChecked(page, kFormatFull) ? 8 : 5;
        next.anisotropy = IsDlgButtonChecked(page, kAnisotropyOff) ? 0.0f
            : IsDlgButtonChecked(page, kAnisotropyHigh)            ? 1.0f
                                                                   : 0.5f;
        // The screen size goes to the view now; a refused one keeps the
        // stored size, shown again.
        BOOL widthRead = false, heightRead = false;
        const UINT width = GetDlgItemInt(page, kScreenWidth, &widthRead, false);
        const UINT height = GetDlgItemInt(page, kScreenHeight, &heightRead, false);
        if (!widthRead)
            return Refusal { kScreenWidth, {} };
        if (!heightRead)
            return Refusal { kScreenHeight, {} };
        const int storedWidth = int(optionNumber(root, u"export.options.screenResX", 0));
        const int storedHeight = int(optionNumber(root, u"export.options.screenResY", 0));
        if (int(width) != storedWidth || int(height) != storedHeight) {
            // The limit is tested on the unsigned numbers, so a huge entry fails it instead of
            // reaching setScreenSize as a negative int. The service is asked only when both sides
            // fit, and without a service a fitting size counts as accepted.
            const bool fits = width <= UINT(kMaxWindowSize) && height <= UINT(kMaxWindowSize)
                && (!services_.setScreenSize || services_.setScreenSize(int(width), int(height)));
            if (fits) {
                storeOption(root, u"export.options.screenResX", width);
                storeOption(root, u"export.options.screenResY", height);
            } else {
                SetDlgItemInt(page, kScreenWidth, UINT(std::max(storedWidth, 0)), false);
                SetDlgItemInt(page, kScreenHeight, UINT(std::max(storedHeight, 0)), false);
            }
        }
        next.atmosphere = IsDlgButtonChecked(page, kAtmosphere) != 0;
        const std::optional<double> elevation = editNumber(page, kElevation, true);
        if (!elevation)
            return Refusal { kElevation, {} };
        next.elevationScale = *elevation;
        // A number out of range is corrected rather than refused: 4 becomes 3.0 and -2 becomes
        // -1.0, and the edit is rewritten below to show it.
        if (*elevation > kMaxElevationScale) {
            next.elevationScale = kMaxElevationScale;
            MessageBoxW(dialog_, u"Elevation Value too large. Setting to 3.0", u"ERROR", MB_OK);
        } else if (*elevation < kMinElevationScale) {
            next.elevationScale = kMinElevationScale;
            MessageBoxW(dialog_, u"Elevation Value too small. Setting to -1.0", u"ERROR", MB_OK);
        }
        setEditNumber(page, kElevation, next.elevationScale);
        // fillPage sorts the size by whether it is below, above or equal to 1, so each of these
        // three comes back to its own button.
        next.labelSize = IsDlgButtonChecked(page, kLabelsSmall) ? 0.8
            : IsDlgButtonChecked(page, kLabelsLarge)            ? 1.25
                                                                : 1.0;
        return std::nullopt;
    }
    case kCacheTab: {
        const double limit = memoryCacheLimitMegabytes(services_.physicalMemoryBytes);
        const std::optional<double> memory = editNumber(page, kMemoryEdit, false);
        if (!memory)
            return Refusal { kMemoryEdit, {} };
        // Both ends are allowed: with 1024 megabytes of memory the limit is 512, so 20 to 512 are
        // accepted.
        if (*memory < kMinMemoryMegabytes || *memory > limit)
            return Refusal { kMemoryEdit, formatResourceMessage(kMemoryRangeMessage, { formatText(u"%.17g", limit) }) };
        const std::optional<double> disk = editNumber(page, kDiskEdit, false);
        if (!disk)
            return Refusal { kDiskEdit, {} };
        if (*disk < kMinDiskMegabytes || *disk > kMaxDiskMegabytes)
            return Refusal { kDiskEdit, formatResourceMessage(kDiskRangeMessage, {}) };
        next.memoryMegabytes = *memory;
        next.diskMegabytes = *disk;
        return std::nullopt;
    }
    case kControlTab: {
        // The joystick buttons wrote the setting when they were clicked. Taking it from there
        // keeps ApplyValuesToApplication from storing an older value over it.
        next.joystick = optionNumber(root, u"joystick", 0) != 0;
        const std::optional<double> speed = editNumber(page, kSpeedEdit, false);
        if (!speed)
            return Refusal { kSpeedEdit, {} };
        // Both ends are allowed. A speed outside them is no refusal: the user is told, the edit is
        // refilled from the settings, and the rest of the page is still committed with the earlier
        // speed.
        if (*speed >= kMinSpeed && *speed <= kMaxSpeed) {
            storeOption(root, u"export.options.defaultAutoPilotSpeed", *speed);
            next.autopilotSpeed = float(*speed);
        } else {
            MessageBoxW(dialog_, u"Value must be between 0.001 and 5", u"INVALID DATA", MB_OK);
            setEditNumber(page, kSpeedEdit, optionNumber(root, u"velocities.autoPilot", next.autopilotSpeed));
        }
        BOOL read = false;
        const UINT hold = GetDlgItemInt(page, kHoldEdit, &read, false);
        storeOption(root, u"export.options.holdTime", read ? hold : 0);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool CMyTabDlg::readAndCommit(bool save)
{
    if (page_ == nullptr)
        return false;
    OptionsValues next = values_;
    if (const std::optional<Refusal> refusal = readPage(next)) {
        if (HWND field = GetDlgItem(page_, refusal->field))
            SetFocus(field);
        MessageBoxW(dialog_, refusal->text, loadResourceString(kInvalidCaption, u"Invalid Value"), MB_OK);
        return false;
    }
    // Replaced before the call, since ApplyValuesToApplication reads values_ and may put part of
    // it back when the user declines a restart.
    values_ = next;
    ApplyValuesToApplication(page_, currentTab_);
    dirty_ = false;
    if (save) {
        traceOptions(u"saving options to myoptions.ini\n");
        if (mwValue* options = optionSetting(services_.root, u"export.options"))
            options->writeUserFile(settings_files::kMyOptions, true);
    }
    return true;
}

bool CMyTabDlg::apply()
{
    return readAndCommit(true);
}

// Stores the values of one tab and leaves the settings of the others alone. storeOption skips
// equal values, so applying an unchanged page notifies no watcher of them.
void CMyTabDlg::ApplyValuesToApplication(HWND page, int tab)
{
    traceOptions(u"In CMyTabDlg::ApplyValuesToApplication\n");
    mwValue* root = services_.root;
    switch (tab) {
    case kViewTab: {
        storeOptionBool(root, u"export.options.Atmosphere", values_.atmosphere);
        // Compared before storing: afterwards the two would be equal, and the cache would keep
        // terrain built with the old scale.
        if (values_.elevationScale != optionNumber(root, u"export.options.terrain.elevationScale", 1)) {
            storeOption(root, u"export.options.terrain.elevationScale", values_.elevationScale);
            // The terrain is built with the scale: it is built anew.
            if (services_.clearMemoryCache)
                services_.clearMemoryCache();
        }
        storeOption(root, u"export.options.Labels/Icons Size", values_.labelSize);
        // The casts match those in loadValues: a stored 0.3 becomes the same float on both sides,
        // where comparing a float with the double would find a difference. The last test brings up
        // the question also when presentationMode and separateWindow disagree, even with the other
        // three unchanged.
        const bool unchanged
            = values_.clipSize == int(optionNumber(root, u"export.options.tex1.clipSizeRequested", 512))
            && values_.internalFormat == int(optionNumber(root, u"export.options.tex1.intFormatRequested", 5))
            && values_.anisotropy == float(optionNumber(root, u"export.options.anisotropyFracRequested", 0))
            && (optionNumber(root, u"export.options.presentationMode", 0) != 0)
                == (optionNumber(root, u"separateWindow", 0) != 0);
        if (unchanged)
            break;
        if (showErrorBox(kRestartMessage, kRestartCaption, MB_OKCANCEL | MB_ICONINFORMATION | kOptionsInFront)
            == IDOK) {
            storeOption(root, u"export.options.tex1.clipSizeRequested", values_.clipSize);
            storeOption(root, u"export.options.tex1.intFormatRequested", values_.internalFormat);
            storeOption(root, u"export.options.anisotropyFracRequested", values_.anisotropy);
        } else {
            // Any answer but OK puts the three members back to the stored settings and refills the
            // page, so the controls do not show values that were not taken. Atmosphere, elevation
            // and label size, handled above, stay stored.
            values_.clipSize = int(optionNumber(root, u"export.options.tex1.clipSizeRequested", 512));
            values_.internalFormat = int(optionNumber(root, u"export.options.tex1.intFormatRequested", 5));
            values_.anisotropy = float(optionNumber(root, u"export.options.anisotropyFracRequested", 0));
            if (page == page_)
                fillPage();
        }
        break;
    }
    case kCacheTab:
        // The fraction is dropped on the way to the setting: 150.7 is stored as 150.
        storeOption(root, u"export.options.Memory Usage", std::trunc(values_.memoryMegabytes));
        storeOption(root, u"export.options.Disk Usage", std::trunc(values_.diskMegabytes));
        break;
    case kControlTab:
        storeOptionBool(root, u"joystick", values_.joystick);
        // readPage has just stored holdTime and, when it was in range, the speed; these lines
        // carry them on to further settings, so they depend on the page having been read first.
        storeOption(root, u"demoMode.holdTime", optionNumber(root, u"export.options.holdTime", 1));
        storeOption(root, u"export.autopilot.velocitude", values_.autopilotSpeed);
        storeOption(root, u"velocities.autoPilot", optionNumber(root, u"export.options.defaultAutoPilotSpeed", 0.1));
        break;
    case kServerTab:
        storeOptionBool(root, u"export.options.Atmosphere", values_.atmosphere);
        break;
    default:
        break;
    }
    traceOptions(u"Out CMyTabDlg::ApplyValuesToApplication\n");
}

// Resets the current tab alone. The Defaults button calls apply next, which reads the controls
// back, so the fillPage at the end is needed: without it the old contents of the controls would
// replace the defaults.
void CMyTabDlg::OnDefaults(HWND)
{
    traceOptions(u"In CMyTabDlg::OnDefaults\n");
    const OptionsValues defaults;
    mwValue* root = services_.root;
    switch (currentTab_) {
    case kViewTab:
        values_.clipSize = defaults.clipSize;
        values_.internalFormat = defaults.internalFormat;
        values_.anisotropy = defaults.anisotropy;
        values_.atmosphere = defaults.atmosphere;
        values_.elevationScale = defaults.elevationScale;
        values_.labelSize = defaults.labelSize;
        break;
    case kCacheTab:
        values_.memoryMegabytes = defaults.memoryMegabytes;
        values_.diskMegabytes = defaults.diskMegabytes;
        break;
    case kControlTab:
        // These go straight to the settings, because fillPage shows the Control page from there
        // and not from values_.
        storeOption(root, u"export.options.holdTime", 1.0);
        storeOption(root, u"export.options.defaultAutoPilotSpeed", defaults.autopilotSpeed);
        values_.autopilotSpeed = defaults.autopilotSpeed;
        // The pair writes root.joystick at once and the page's read takes it
        // back: the default goes to the setting too, or Apply would undo it.
        values_.joystick = defaults.joystick;
        storeOptionBool(root, u"joystick", defaults.joystick);
        break;
    case kServerTab:
        if (mwValue* server = optionSetting(root, u"export.options.planetServer"))
            server->setString(u"");
        break;
    default:
        break;
    }
    if (page_ != nullptr)
        fillPage();
    dirty_ = false;
    traceOptions(u"Out CMyTabDlg::OnDefaults\n");
}

void CMyTabDlg::OnClearMemCache()
{
    traceOptions(u"In CBigPrefsDlg::OnClearMemCache\n");
    OptionsBusyCursor busy;
    if (services_.clearMemoryCache)
        services_.clearMemoryCache();
    traceOptions(u"Out CBigPrefsDlg::OnClearMemCache\n");
}

void CMyTabDlg::clearDiskCacheAsked()
{
    OptionsBusyCursor busy;
    if (showErrorBox(kClearDiskMessage, kClearDiskCaption, MB_OKCANCEL | MB_ICONINFORMATION | kOptionsInFront) == IDOK
        && services_.clearDiskCache)
        services_.clearDiskCache();
}

// Stores the server at once, while the matching atmosphere, on for Earth and off for the other
// two, waits in values_ until the page is applied. dirty_ is set so that leaving the page offers
// to commit it.
void CMyTabDlg::chooseServer(int id)
{
    mwValue* server = optionSetting(services_.root, u"export.options.planetServer");
    if (server == nullptr)
        return;
    const std::u16string host = id == kEarth ? u"" : id == kMars ? services_.marsServer : services_.moonServer;
    server->setString(host.c_str());
    values_.atmosphere = id == kEarth;
    dirty_ = true;
    MessageBoxW(dialog_, formatResourceMessage(kNextStartMessage, {}), u"NOTICE", MB_OK | kOptionsInFront);
}

void CMyTabDlg::onCommand(int id)
{
    switch (id) {
    case IDOK:
        apply();
        Show(false); // also after a refusal, once the user was told
        break;
    case IDCANCEL:
        Show(false);
        break;
    case kApplyButton:
        apply();
        break;
    case kDefaultsButton:
        OnDefaults(page_);
        apply();
        // apply can show modal boxes, which let other messages run. If the dialog was destroyed
        // meanwhile, onDestroyed has cleared dialog_ and there is nothing to focus.
        if (dialog_ != nullptr)
            SetFocus(dialog_);
        break;
    default:
        break;
    }
}

// Edits report typing with other codes, which are dropped here; pageDiffers compares their
// contents when the page is left.
void CMyTabDlg::onPageCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    if (marksDirty(id))
        dirty_ = true;
    mwValue* root = services_.root;
    switch (id) {
    case kClearMemory:
        OnClearMemCache();
        break;
    case kClearDisk:
        clearDiskCacheAsked();
        break;
    case kJoystickOn:
    case kJoystickOff:
        storeOptionBool(root, u"joystick", id == kJoystickOn);
        break;
    case kPresentation:
        storeOptionBool(root, u"export.options.presentationMode", IsDlgButtonChecked(page_, kPresentation) != 0);
        break;
    case kEarth:
    case kMars:
    case kMoon:
        chooseServer(id);
        break;
    default:
        break;
    }
}
