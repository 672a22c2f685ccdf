/*
 * Turns mouse input on a small dialog into navigation rates, layer settings and print requests.
 * The window procedures find the panel through the pointer that WM_INITDIALOG stores in the
 * window, and hand clicks and slider moves to its command methods. Slider moves are recorded in
 * zoom_ and tilt_; the steering buttons are not handled as clicks but looked up by poll, which
 * turns them and the deflections into motion on each pass. The free functions at the end keep one
 * panel for the program; until showProgramNavigationPanel has made it, polling and closing do
 * nothing.
 */
#include "ui/NavigationPanel.h"

#include "app/UiFacade.h"
#include "common/base/Utf8.h"
#include "common/registry/Value.h"
#include "navigation/NavigationCommands.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "ui/EmailModeDialog.h"
#include "ui/FrameCap.h"
#include "ui/ProgramOptions.h"
#include "ui/UiApplication.h"
#include "ui/UiPresentation.h"

#include <vector>

namespace ui {

namespace {

// The request the main loop serves after its next frame: capture and print.
constexpr int kUserRequestPrint = 3;

// The print dialog's resolutions, in the order of its radio buttons.
constexpr struct {
    int control;
    int resolution;
} kResolutions[] = {
    { NavigationPanel::kLowResolution, 800 },
    { NavigationPanel::kMediumResolution, 1300 },
    { NavigationPanel::kHighResolution, 1800 },
};

// The buttons held to move and turn, in the order their rates are looked
// at: the first one pressed wins.
constexpr int kHeldButtons[] = {
    NavigationPanel::kRight,
    NavigationPanel::kLeft,
    NavigationPanel::kUp,
    NavigationPanel::kDown,
    NavigationPanel::kTurnPlus,
    NavigationPanel::kTurnMinus,
};

bool isOn(mwValue* value)
{
    return value != nullptr && value->getBool();
}

void setRate(mwValue* value, double rate)
{
    if (value != nullptr)
        value->setDouble(rate);
}

// Null until WM_INITDIALOG has stored the pointer. Windows sends a dialog messages such as
// WM_SETFONT before that one, so both procedures check the result.
NavigationPanel* panelOf(win::HWND dialog)
{
    return reinterpret_cast<NavigationPanel*>(win::GetWindowLongPtr(dialog, win::GWLP_USERDATA));
}

void setSliderPosition(win::HWND dialog, int id, int position)
{
    win::SendDlgItemMessageW(dialog, id, win::TBM_SETPOS, 1, position);
}

// The range is symmetric about 0, so the middle means no motion and the sign gives the direction:
// kZoomRange gives -100 to 100. MAKELPARAM packs the two ends as 16-bit words, so range has to
// stay below 32768.
void setSliderRange(win::HWND dialog, int id, int range)
{
    win::SendDlgItemMessageW(dialog, id, win::TBM_SETRANGE, 1, win::MAKELPARAM(-range, range));
    setSliderPosition(dialog, id, 0);
}

} // namespace

// The settings the panel reads and writes, found once (a missing one reads
// as off and is never written).
struct NavigationPanel::Settings {
    // Keeps plain pointers into the tree under root, so the values must outlive the panel. With a
    // null root they all stay null, which each use below checks for.
    explicit Settings(mwValue* root)
    {
        if (root == nullptr)
            return;
        dx = root->find(u"gui.dx");
        dy = root->find(u"gui.dy");
        drot = root->find(u"gui.drot");
        dzoom = root->find(u"gui.dzoom");
        joystick = root->find(u"joystick");
        roads = root->find(u"export.legend.roads");
        borders = root->find(u"export.legend.borders");
        terrainStreaming = root->find(u"export.legend.terrainStreaming");
        lockPreferences = root->find(u"gui.lockPreferences");
        lockPrinting = root->find(u"gui.lockPrinting");
        userRequest = root->find(u"userRequest");
        maxResolution = root->find(u"printing.maxResolution");
        separateWindow = root->find(u"separateWindow");
    }
    mwValue* dx = nullptr;
    mwValue* dy = nullptr;
    mwValue* drot = nullptr;
    mwValue* dzoom = nullptr;
    mwValue* joystick = nullptr;
    mwValue* roads = nullptr; // float, 0 or 1
    mwValue* borders = nullptr; // float, 0 or 1
    mwValue* terrainStreaming = nullptr; // bool
    mwValue* lockPreferences = nullptr;
    mwValue* lockPrinting = nullptr;
    mwValue* userRequest = nullptr;
    mwValue* maxResolution = nullptr;
    mwValue* separateWindow = nullptr;
};

NavigationPanel::NavigationPanel(mwValue* root, const win::ResourceModule* module, NavigationPanelServices services)
    : settings_(std::make_unique<Settings>(root))
    , module_(module)
    , services_(std::move(services))
{
}

NavigationPanel::~NavigationPanel()
{
    // The procedures find the panel through the windows: they go first.
    if (printDialog_ != nullptr && win::IsWindow(printDialog_))
        win::DestroyWindow(printDialog_);
    if (window_ != nullptr && win::IsWindow(window_))
        win::DestroyWindow(window_);
}

// Leaves shown_ false, so poll does nothing until show(true). The boxes are set from the settings
// once, here; nothing below sets them again when a setting changes elsewhere.
bool NavigationPanel::create(win::HWND parent)
{
    parent_ = parent;
    const win::INITCOMMONCONTROLSEX sliders { sizeof(win::INITCOMMONCONTROLSEX), win::ICC_BAR_CLASSES };
    win::InitCommonControlsEx(&sliders);
    window_ = win::CreateDialogParamW(module_, kTemplate, parent, panelProcedure, reinterpret_cast<win::LPARAM>(this));
    if (window_ == nullptr)
        return false;
    const Settings& s = *settings_;
    win::CheckDlgButton(window_, kRoads, s.roads != nullptr && s.roads->getFloat() != 0.0f);
    win::CheckDlgButton(window_, kTerrain, isOn(s.terrainStreaming));
    win::CheckDlgButton(window_, kBorders, s.borders != nullptr && s.borders->getFloat() != 0.0f);
    if (isOn(s.joystick))
        for (int id : kHeldButtons)
            win::EnableWindow(win::GetDlgItem(window_, id), false);
    setSliderRange(window_, kZoomSlider, kZoomRange);
    setSliderRange(window_, kTiltSlider, kTiltRange);
    return true;
}

void NavigationPanel::show(bool shown)
{
    if (window_ == nullptr)
        return;
    win::ShowWindow(window_, shown ? win::SW_SHOW : win::SW_HIDE);
    shown_ = shown;
}

// A pressed button and a dragged trackbar both take the mouse capture, so the capture window tells
// whether one of the eight steering controls is in use.
bool NavigationPanel::steeringControlHeld() const
{
    const win::HWND captured = win::GetCapture();
    if (captured == nullptr)
        return false;
    for (int id : kHeldButtons)
        if (win::GetDlgItem(window_, id) == captured)
            return true;
    return win::GetDlgItem(window_, kZoomSlider) == captured || win::GetDlgItem(window_, kTiltSlider) == captured;
}

// With the joystick on, or while the parent has the capture, this returns before touching the
// rates, so motion steered from there is not overwritten. With no control held it writes zeros,
// which stops the motion on the first pass after the release.
void NavigationPanel::poll()
{
    const Settings& s = *settings_;
    if (!shown_ || window_ == nullptr || isOn(s.joystick))
        return;
    // The user is steering in the kit window itself.
    if (parent_ != nullptr && win::GetCapture() == parent_)
        return;
    if (!steeringControlHeld()) {
        setRate(s.dx, 0.0);
        setRate(s.dy, 0.0);
        setRate(s.dzoom, 0.0);
        setRate(s.drot, 0.0);
        // A slider released over itself told only itself: its deflection
        // springs back here with its thumb, or the next held button would
        // zoom or tilt as well.
        springBack();
        return;
    }
    const struct {
        int id;
        mwValue* rate;
        double value;
    } rates[] = {
        { kRight, s.dx, kPanRate },
        { kLeft, s.dx, -kPanRate },
        { kUp, s.dy, kPanRate },
        { kDown, s.dy, -kPanRate },
        { kTurnPlus, s.drot, kTurnRate },
        { kTurnMinus, s.drot, -kTurnRate },
    };
    // BM_GETSTATE reports check and focus state in the same number, hence the mask for the pushed
    // bit.
    for (const auto& rate : rates)
        if (win::SendDlgItemMessageW(window_, rate.id, win::BM_GETSTATE, 0, 0) & win::BST_PUSHED) {
            setRate(rate.rate, rate.value);
            break;
        }
    // Zoom goes out as a rate, like the buttons: a thumb at 50 gives 50 * 0.01 = 0.5.
    if (zoom_ != 0)
        setRate(s.dzoom, zoom_ * kZoomScale);
    // Tilt has no rate setting, so the view is tilted here by one step per pass: a thumb at -5
    // gives -0.5 degrees, and the speed follows how often the pump polls.
    if (tilt_ != 0.0 && services_.tilt)
        services_.tilt(tilt_ * kTiltScale);
}

// Clears the stored deflections as well as the thumbs, since poll works from zoom_ and tilt_ and
// does not read the sliders again.
void NavigationPanel::springBack()
{
    zoom_ = 0;
    tilt_ = 0.0;
    setSliderPosition(window_, kZoomSlider, 0);
    setSliderPosition(window_, kTiltSlider, 0);
}

// Records the deflection for poll to use. Moving one slider zeroes the other's value, so zoom and
// tilt are not applied together. A scroll message from another control matches neither handle and
// changes nothing.
void NavigationPanel::onSlider(win::HWND slider)
{
    const int position = int(win::SendMessage(slider, win::TBM_GETPOS, 0, 0));
    if (slider == win::GetDlgItem(window_, kTiltSlider)) {
        zoom_ = 0;
        tilt_ = position;
    } else if (slider == win::GetDlgItem(window_, kZoomSlider)) {
        tilt_ = 0.0;
        zoom_ = position;
    }
}

// The six steering buttons land in the default case when clicked, as their effect comes from poll.
void NavigationPanel::onPanelCommand(int id)
{
    const Settings& s = *settings_;
    switch (id) {
    case win::IDOK:
    case win::IDCANCEL:
        win::EndDialog(window_, id);
        // Ended is hidden: a hidden panel must not keep zeroing the rates.
        shown_ = false;
        break;
    case kEmail:
        askEmailMode();
        break;
    case kPrint:
        showPrintDialog();
        break;
    case kOptions:
        if (!isOn(s.lockPreferences) && services_.showOptions)
            services_.showOptions(window_);
        break;
    case kRoads:
    case kBorders: {
        // A third state (a box set indeterminate) changes nothing.
        const win::UINT state = win::IsDlgButtonChecked(window_, id);
        mwValue* layer = id == kRoads ? s.roads : s.borders;
        if (layer != nullptr && state <= win::BST_CHECKED)
            layer->setFloat(state == win::BST_CHECKED ? 1.0f : 0.0f);
        break;
    }
    case kTerrain: {
        const win::UINT state = win::IsDlgButtonChecked(window_, id);
        if (s.terrainStreaming != nullptr && state <= win::BST_CHECKED)
            s.terrainStreaming->setBool(state == win::BST_CHECKED);
        break;
    }
    default:
        break;
    }
}

intptr_t NavigationPanel::panelProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (message == win::WM_INITDIALOG) {
        win::SetWindowLongPtr(dialog, win::GWLP_USERDATA, intptr_t(lParam));
        return 1;
    }
    NavigationPanel* panel = panelOf(dialog);
    if (panel == nullptr)
        return 0;
    switch (message) {
    case win::WM_COMMAND:
        // The high word of wParam is the notification code. Enter and Escape arrive as IDOK and
        // IDCANCEL with a high word of 0, which equals BN_CLICKED, so they pass this test too.
        if (win::HIWORD(wParam) != win::BN_CLICKED)
            return 0;
        panel->onPanelCommand(win::LOWORD(wParam));
        return 1;
    case win::WM_HSCROLL:
        panel->onSlider(reinterpret_cast<win::HWND>(lParam));
        return 1;
    case win::WM_LBUTTONUP:
        panel->springBack();
        return 1;
    case win::WM_CLOSE:
        panel->onPanelCommand(win::IDCANCEL);
        return 1;
    default:
        return 0;
    }
}

void NavigationPanel::askEmailMode()
{
    requestEmailOfView(window_);
}

// Returns null when printing is locked or the dialog cannot be made. The lock is tested first, so
// a refused request leaves an open print dialog alone.
win::HWND NavigationPanel::showPrintDialog()
{
    const Settings& s = *settings_;
    if (isOn(s.lockPrinting))
        return nullptr;
    // Each request gets a fresh dialog; the last one, ended or not, goes.
    if (printDialog_ != nullptr && win::IsWindow(printDialog_))
        win::DestroyWindow(printDialog_);
    printDialog_ = win::CreateDialogParamW(
        module_, kPrintTemplate, window_, printProcedure, reinterpret_cast<win::LPARAM>(this));
    if (printDialog_ == nullptr)
        return nullptr;
    // 800 and 1800 check their own button; any other number, and a missing setting read as 0,
    // checks the middle one. Only the button is set here: the setting is written when the user
    // clicks one.
    const int resolution = s.maxResolution != nullptr ? s.maxResolution->getInt() : 0;
    int checked = kMediumResolution;
    if (resolution == 1800)
        checked = kHighResolution;
    else if (resolution == 800)
        checked = kLowResolution;
    win::CheckRadioButton(printDialog_, kLowResolution, kHighResolution, checked);
    win::ShowWindow(printDialog_, win::SW_SHOW);
    return printDialog_;
}

// Resolution buttons are matched against the table first and return at once, so the switch sees
// the other controls alone. A chosen resolution is stored at the click, and Cancel does not put
// the earlier one back.
void NavigationPanel::onPrintCommand(win::HWND dialog, int id)
{
    const Settings& s = *settings_;
    for (const auto& entry : kResolutions)
        if (entry.control == id) {
            if (s.maxResolution != nullptr)
                s.maxResolution->setInt(entry.resolution);
            return;
        }
    switch (id) {
    case kPrintNow:
        if (s.userRequest != nullptr)
            s.userRequest->setInt(kUserRequestPrint);
        win::EndDialog(dialog, win::IDOK);
        break;
    case win::IDOK:
    case win::IDCANCEL:
        win::EndDialog(dialog, id);
        break;
    case kSaveInstead: {
        const bool saving = win::IsDlgButtonChecked(dialog, kSaveInstead) == win::BST_CHECKED;
        win::EnableWindow(win::GetDlgItem(dialog, kSaveFile), saving);
        win::EnableWindow(win::GetDlgItem(dialog, kPrintNow), !saving);
        break;
    }
    case kSaveFile:
        saveHighResolutionSnapshot();
        break;
    default:
        break;
    }
}

intptr_t NavigationPanel::printProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (message == win::WM_INITDIALOG) {
        win::SetWindowLongPtr(dialog, win::GWLP_USERDATA, intptr_t(lParam));
        NavigationPanel* panel = panelOf(dialog);
        // Saving instead of printing is offered only where the globe has a
        // window of its own to capture.
        if (panel != nullptr && !isOn(panel->settings_->separateWindow)) {
            win::HWND saveInstead = win::GetDlgItem(dialog, kSaveInstead);
            win::EnableWindow(saveInstead, false);
            win::ShowWindow(saveInstead, win::SW_HIDE);
            win::ShowWindow(win::GetDlgItem(dialog, kSaveFile), win::SW_HIDE);
            win::ShowWindow(win::GetDlgItem(dialog, kSaveNote), win::SW_HIDE);
        }
        return 1;
    }
    NavigationPanel* panel = panelOf(dialog);
    if (panel == nullptr)
        return 0;
    if (message == win::WM_COMMAND && win::HIWORD(wParam) == win::BN_CLICKED) {
        panel->onPrintCommand(dialog, win::LOWORD(wParam));
        return 1;
    }
    // Only the dialog's own buttons end it.
    return message == win::WM_CLOSE ? 1 : 0;
}

// The file name is asked for first, so a cancelled question costs no capture. The first step that
// fails ends the rest with false.
bool NavigationPanel::saveHighResolutionSnapshot()
{
    std::u16string name;
    if (!askCapturedFrameFileName(name))
        return false;
    if (!frameCap_) {
        igVisualContext* context = services_.visualContext ? services_.visualContext() : nullptr;
        frameCap_ = std::make_unique<FrameCap>(context, parent_, module_);
    }
    if (!frameCap_->captureWindow())
        return false;
    const uint32_t* bits = frameCap_->pixels();
    const int width = frameCap_->width();
    const int height = frameCap_->height();
    // Tested before the conversion to size_t below, where a negative size would become a huge
    // count.
    if (bits == nullptr || width <= 0 || height <= 0)
        return false;
    std::vector<uint32_t> pixels(bits, bits + size_t(width) * size_t(height));
    // Keeps the low 24 bits and clears the top byte: 0xFF102030 becomes 0x00102030. This is done
    // on a copy, as pixels() is read through a const pointer.
    for (uint32_t& pixel : pixels)
        pixel &= 0xFFFFFFu;
    return writeCapturedFrame(toUtf8(name), pixels, width, height);
}

// --- The program's panel ---

namespace {

std::unique_ptr<NavigationPanel> gPanel;

// Null when the application is not a UiApplication or has no presentation mode. The panel is then
// made without a parent, and poll skips its test for the parent's capture.
win::HWND presentationWindowHandle()
{
    auto* application = dynamic_cast<UiApplication*>(uiApplication());
    PresentationMode* presentation = application != nullptr ? application->presentation() : nullptr;
    return presentation != nullptr ? presentation->window().nativeWindow() : nullptr;
}

} // namespace

// The first call makes the panel; later ones show it again and do not use their root. The panel
// and its options service both keep the first root, so it has to live until
// closeProgramNavigationPanel.
void showProgramNavigationPanel(mwValue* root)
{
    if (!gPanel) {
        NavigationPanelServices services;
        services.tilt = tiltViewpointCamera;
        services.showOptions = [root](win::HWND owner) { return showOptionsDialog(root, owner); };
        services.visualContext = [] {
            UiApplicationInterface* application = uiApplication();
            return application != nullptr ? application->GetVisualContext() : nullptr;
        };
        auto panel = std::make_unique<NavigationPanel>(root, uiResourceModule(), std::move(services));
        // A failed create drops the local panel and leaves gPanel empty, so the next request tries
        // again.
        if (!panel->create(presentationWindowHandle()))
            return;
        gPanel = std::move(panel);
    }
    gPanel->show(true);
}

void pollProgramNavigationPanel()
{
    if (gPanel)
        gPanel->poll();
}

NavigationPanel* programNavigationPanel()
{
    return gPanel.get();
}

void closeProgramNavigationPanel()
{
    gPanel.reset();
}

} // namespace ui
