// The navigation panel of presentation mode: a small modeless tool dialog
// over the kit window from which the user steers while the globe fills the
// kit window. Its six buttons move and turn the view while they are held,
// its two sliders zoom and tilt while they are dragged and spring back to
// the middle, three check boxes switch map layers, and three buttons e-mail
// the view, open the print dialog and open the options.
//
// Nothing here moves the camera directly except the tilt: poll writes the
// navigation rates (root.gui.dx, dy, drot, dzoom) that the navigation step
// turns into motion, and the e-mail and print buttons, once the user has
// chosen, only set root.userRequest for the main loop to serve. The message pump polls the
// panel once per pass while it is shown and no key is held. Main thread only.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <memory>
#include <string>

class FrameCap;
class igVisualContext;
class mwValue;
namespace win {
struct ResourceModule;
}

namespace ui {

// What the panel reaches beyond its settings; an empty entry does nothing.
struct NavigationPanelServices {
    // Tilts the view by degrees (the viewpoint camera's tilt).
    std::function<void(double degrees)> tilt;
    // Shows the program's options dialog owned by `owner`.
    std::function<bool(win::HWND owner)> showOptions;
    // The visual context high-resolution snapshots read the frame from
    // (null: the parent window's own pixels).
    std::function<igVisualContext*()> visualContext;
};

class NavigationPanel {
public:
    static constexpr int kTemplate = 246;
    static constexpr int kPrintTemplate = 239;
    // Steering controls: held buttons and the two springing sliders.
    static constexpr int kUp = 1970, kDown = 1971, kRight = 1972, kLeft = 1973;
    static constexpr int kTurnPlus = 1987, kTurnMinus = 1988;
    static constexpr int kTiltSlider = 1974, kZoomSlider = 1975;
    static constexpr int kEmail = 1976, kPrint = 1977, kOptions = 1978;
    static constexpr int kRoads = 1979, kTerrain = 1980, kBorders = 1981;
    // The print dialog's controls.
    static constexpr int kLowResolution = 1527, kMediumResolution = 1528, kHighResolution = 1529;
    static constexpr int kPrintNow = 1992, kSaveInstead = 2004, kSaveFile = 2005, kSaveNote = 2019;

    // Rates written while a button is held (the navigation step scales them
    // by the frame time).
    static constexpr double kPanRate = 0.5;
    static constexpr double kTurnRate = 30.0;
    // Slider ranges; a full zoom deflection is a zoom rate of 1, a full tilt
    // deflection one degree per pass.
    static constexpr int kZoomRange = 100;
    static constexpr int kTiltRange = 10;
    static constexpr double kZoomScale = 0.01;
    static constexpr double kTiltScale = 0.1;

    // `root` holds the settings; `module` the dialog templates and the
    // snapshot's logos.
    NavigationPanel(mwValue* root, const win::ResourceModule* module, NavigationPanelServices services);
    ~NavigationPanel();
    NavigationPanel(const NavigationPanel&) = delete;
    NavigationPanel& operator=(const NavigationPanel&) = delete;

    // Makes the hidden panel over `parent` with the layer boxes as the
    // settings stand; with root.joystick on, the six buttons stay disabled.
    // False when the template is missing.
    bool create(win::HWND parent);
    // Shows or hides the panel; a hidden panel is not polled.
    void show(bool shown);
    // One pass of the pump: the held button's rate, the sliders' zoom and
    // tilt, and all rates back to 0 once nothing is held.
    void poll();

    // The e-mail button: the program's e-mail command (EmailModeDialog.h)
    // with the panel as owner.
    void askEmailMode();
    // The print button: a new print dialog, shown; null when refused.
    win::HWND showPrintDialog();
    // Asks for a file name and saves the whole frame at its own size: PNG
    // for a ".png" name, JPEG otherwise. False when cancelled or not saved.
    bool saveHighResolutionSnapshot();

    win::HWND window() const { return window_; }
    win::HWND printDialog() const { return printDialog_; }
    bool shown() const { return shown_; }
    int zoomValue() const { return zoom_; }
    double tiltValue() const { return tilt_; }

private:
    struct Settings;
    static intptr_t panelProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    static intptr_t printProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    void onPanelCommand(int id);
    void onPrintCommand(win::HWND dialog, int id);
    void onSlider(win::HWND slider);
    void springBack();
    bool steeringControlHeld() const;

    std::unique_ptr<Settings> settings_;
    const win::ResourceModule* module_;
    NavigationPanelServices services_;
    win::HWND parent_ = nullptr;
    win::HWND window_ = nullptr;
    win::HWND printDialog_ = nullptr;
    std::unique_ptr<FrameCap> frameCap_; // made by the first high-resolution snapshot
    bool shown_ = false;
    int zoom_ = 0; // the zoom slider's deflection while it is dragged
    double tilt_ = 0.0; // the tilt slider's
};

// The program's one panel, made on the first request over the presentation
// window, with the program's services.
void showProgramNavigationPanel(mwValue* root);
void pollProgramNavigationPanel();
// The program's panel, else null.
NavigationPanel* programNavigationPanel();
// Destroys it (before the window layer closes).
void closeProgramNavigationPanel();

} // namespace ui
