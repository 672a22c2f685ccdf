/*
 * Translates keys, joystick input and window sizes into settings, mainly rates such as gui.dx and
 * gui.dzoom that stay in force until a key release or a centred stick writes 0. Mouse events are
 * passed on while enabled is set, and 3D-mouse motion goes straight to its camera. A size change
 * stores the new size, derives the projection from it and only then updates the view state,
 * because applyViewport reads the settings back. In the embedded window it also shifts the GUI
 * anchors by the difference from the old size.
 */
#include "navigation/InputHandler.h"

#include "common/base/ScalarMath.h"
#include "common/registry/Value.h"
#include "common/shell/ShellServices.h"
#include "navigation/Cameras.h"
#include "navigation/InputSettings.h"
#include "navigation/MotionModel.h"
#include "navigation/MouseNavigation.h"
#include "navigation/PlaceCycling.h"
#include "navigation/RateCameras.h"
#include "navigation/ViewState.h"

#include <cmath>

namespace {

using namespace inputkey;

// The embedded window's control strip along the bottom edge, in pixels.
constexpr int kControlStripHeight = 100;
// Joystick values with |v| at most this are the stick at rest. Compared in
// single precision: 0.3 as a float is a little above 0.3, so a stick that
// reports the float 0.3 stays dead.
constexpr float kJoystickDeadZone = 0.3f;
// Rates the keys and buttons set.
constexpr double kKeyPanRate = 0.5;
constexpr double kKeyZoomRate = 0.5;
constexpr double kTiltRate = 1.0;
constexpr double kRotationRate = 30.0;

double degrees(double radians)
{
    return radians * 180.0 / kPi;
}

double radians(double degrees)
{
    return degrees * kPi / 180.0;
}

// The mode is written before the rate, so code that reacts to the rate finds the matching mode.
void setPan(bool alternate, const char16_t* path, double rate)
{
    writeBool(u"gui.alternateJoystick", alternate);
    writeDouble(path, rate);
}

bool outsideDeadZone(float v)
{
    return std::fabs(v) > kJoystickDeadZone;
}

// Steps 2 and 3 of both layouts: ratio, vertical field of view and pixels
// per unit from the stored size and horizontal field of view. The caller
// has made sure sizey is at least 1.
void deriveViewProjection()
{
    const double sizex = readDouble(u"view.sizex");
    const double sizey = readDouble(u"view.sizey");
    const double ratio = sizex / sizey;
    writeDouble(u"view.ratio", ratio);
    const double halfFovx = radians(readDouble(u"view.fovx", 60.0)) / 2.0;
    // For 800 x 600 and 60 degrees across, the ratio is 1.333 and tan(30) is 0.577; their quotient
    // 0.433 gives a vertical field of about 46.8 degrees.
    const double fovy = 2.0 * degrees(std::atan(std::tan(halfFovx) / ratio));
    writeDouble(u"view.fovy", fovy);
    // Half the size over the tangent of half the angle. In the 800 x 600 example both axes come to
    // about 692.8, because fovy was derived from the same ratio.
    writeDouble(u"view.pixelperunitX", sizex / (2.0 * std::tan(halfFovx)));
    writeDouble(u"view.pixelperunitY", sizey / (2.0 * std::tan(radians(fovy) / 2.0)));
}

void applyViewport(bool forced)
{
    ViewState* view = cameras().viewState;
    if (view == nullptr)
        return;
    view->setViewport(readFloat(u"view.sizex"), readFloat(u"view.sizey"), readFloat(u"view.fovx", 60.0f), forced);
    // A redraw is requested only when the current model reports a change.
    if (view->current != nullptr && view->current->update())
        writeBool(u"model.draw", true);
}

} // namespace

InputHandler& getInputHandler()
{
    static InputHandler handler;
    return handler;
}

void InputHandler::OnKey(uint32_t code, bool down)
{
    if (down)
        keyDown(code);
    else
        keyUp(code);
}

void InputHandler::keyDown(uint32_t code)
{
    if (code & kShift)
        writeBool(u"gui.shift", true);
    // The repeat bit changes nothing for the rows that list it; every other
    // repeated key is ignored, like any code not in the table.
    const uint32_t key = code & ~kRepeat;
    const bool repeat = (code & kRepeat) != 0;
    // Keys in this switch act on auto-repeat too, while those in the second one act on the first
    // press alone. The modifier bits are part of key, so Left, Ctrl+Left and Shift+Left are
    // separate cases.
    switch (key) {
    case kMinus:
    case kPadMinus:
        writeDouble(u"gui.dzoom", -kKeyZoomRate);
        return;
    case kEquals:
    case kPadPlus:
        writeDouble(u"gui.dzoom", kKeyZoomRate);
        return;
    case kLeft:
        setPan(false, u"gui.dx", -kKeyPanRate);
        return;
    case kRight:
        setPan(false, u"gui.dx", kKeyPanRate);
        return;
    case kUp:
        setPan(false, u"gui.dy", kKeyPanRate);
        return;
    case kDown:
        setPan(false, u"gui.dy", -kKeyPanRate);
        return;
    case kPageUp:
    case kCtrl | kUp:
        writeDouble(u"gui.datt", -kTiltRate);
        return;
    case kPageDown:
    case kCtrl | kDown:
        writeDouble(u"gui.datt", kTiltRate);
        return;
    case kCtrl | kLeft:
        writeDouble(u"gui.drot", -kRotationRate);
        return;
    case kCtrl | kRight:
        writeDouble(u"gui.drot", kRotationRate);
        return;
    case kShift | kLeft:
        // The sideways direction depends on gui.dy: Shift+Left writes -0.5 while it is 0 or more,
        // and 0.5 while it is negative, as it is during Shift+Down.
        setPan(true, u"gui.dx", readDouble(u"gui.dy") >= 0.0 ? -kKeyPanRate : kKeyPanRate);
        return;
    case kShift | kRight:
        setPan(true, u"gui.dx", readDouble(u"gui.dy") >= 0.0 ? kKeyPanRate : -kKeyPanRate);
        return;
    case kShift | kUp:
        setPan(true, u"gui.dy", kKeyPanRate);
        return;
    case kShift | kDown:
        setPan(true, u"gui.dy", -kKeyPanRate);
        return;
    case 'A':
        toggleBool(u"export.options.Atmosphere");
        return;
    default:
        break;
    }
    if (repeat)
        return;
    switch (key) {
    case kSpace:
        toggleBool(u"state.stop");
        return;
    case 'N':
        nextPlace();
        return;
    case 'P':
        previousPlace();
        return;
    case 'S':
        toggleBool(u"demoMode.enable");
        return;
    case 'T':
        // While the lock is set, the key can turn texturing on but not off.
        if (readBool(u"gui.lockEarthAndTerrain"))
            writeBool(u"state.texturing", true);
        else
            toggleBool(u"state.texturing");
        return;
    case kCtrl | 'B':
        toggleFloat(u"export.legend.borders");
        return;
    case kCtrl | 'C':
        writeInt(u"userRequest", 1);
        return;
    case kCtrl | 'H':
        if (!preferencesMade) {
            // Set before the dialog call, so a key event handled during that call would take the
            // other branch and not create a second dialog.
            preferencesMade = true;
            shellServices().createPreferencesDialog();
        } else {
            shellServices().showPreferencesDialog();
        }
        return;
    case kCtrl | 'R':
        toggleFloat(u"export.legend.roads");
        return;
    case kCtrl | 'T':
        toggleBool(u"export.legend.terrainStreaming");
        return;
    case kShift | kEscape:
        writeBool(u"state.exit", true);
        return;
    case kCtrl | kShift | kPadStar:
        writeBool(u"state.exit", true);
        writeBool(u"gui.lockExit", false);
        return;
    default:
        // F1 to F12 become place indices 0 to 11, which relies on their key codes being
        // consecutive.
        if (key >= kF1 && key <= kF12)
            flyToPlaceByIndex(static_cast<int>(key - kF1));
        return;
    }
}

void InputHandler::keyUp(uint32_t code)
{
    writeBool(u"gui.shift", false);
    // Modifiers are masked off so that a release is recognised even if Ctrl or Shift was let go
    // first. For the same reason the arrow cases deal with both rates the key may have set, such
    // as gui.dx and gui.drot for Left.
    switch (code & ~kModifiers) {
    case kMinus:
    case kEquals:
    case kPadPlus:
    case kPadMinus:
        writeDouble(u"gui.dzoom", 0.0);
        break;
    case kLeft:
        setPan(false, u"gui.dx", 0.0);
        writeDouble(u"gui.drot", 0.0);
        break;
    case kRight:
        // Only a rightward pan ends: releasing Right while Left still holds
        // a leftward pan leaves it running.
        writeBool(u"gui.alternateJoystick", false);
        if (readDouble(u"gui.dx") > 0.0)
            writeDouble(u"gui.dx", 0.0);
        writeDouble(u"gui.drot", 0.0);
        break;
    case kUp:
    case kDown:
        setPan(false, u"gui.dy", 0.0);
        writeDouble(u"gui.datt", 0.0);
        break;
    case kPageUp:
    case kPageDown:
        writeDouble(u"gui.datt", 0.0);
        break;
    default:
        break;
    }
}

void InputHandler::OnSize(int width, int height, int, int, int stripRight, int)
{
    // The embedded window gives part of its height to the control strip and takes its own path.
    // Below, the view covers the whole window.
    if (!readBool(u"separateWindow")) {
        resizeView(width, height, stripRight);
        return;
    }
    // A window with no pixels has no aspect ratio: the view keeps the last
    // size that had one.
    if (width < 1 || height < 1)
        return;
    writeDouble(u"view.orgx", 0.0);
    writeDouble(u"view.orgy", 0.0);
    writeDouble(u"view.sizex", width);
    writeDouble(u"view.sizey", height);
    deriveViewProjection();
    applyViewport(true);
}

void InputHandler::resizeView(int width, int height, int controlWidth)
{
    // Below the control strip's height plus one pixel the 3D view has no
    // height: a ratio of width / 0 would poison every projection after it.
    if (width < 1 || height - kControlStripHeight < 1)
        return;
    // Read before the new size is written, because layOutGui needs the difference to move the
    // anchors.
    const double oldSizex = readDouble(u"view.sizex");
    const double oldSizey = readDouble(u"view.sizey");
    writeDouble(u"view.orgx", 0.0);
    // The view begins above the strip: a window of 1024 x 868 gives a view of 1024 x 768 with its
    // origin at y 100.
    writeDouble(u"view.orgy", kControlStripHeight);
    writeDouble(u"view.sizex", width);
    writeDouble(u"view.sizey", height - kControlStripHeight);
    deriveViewProjection();

    writeDouble(u"gui.orgx", 0.0);
    writeDouble(u"gui.orgy", 0.0);
    writeDouble(u"gui.sizex", controlWidth);
    writeDouble(u"gui.sizey", kControlStripHeight);
    const double guiRatio = static_cast<double>(controlWidth) / kControlStripHeight;
    writeDouble(u"gui.ratio", guiRatio);
    // The ratio is a divisor below, so a strip without width leaves gui.fovy at its last value.
    if (guiRatio > 0.0) {
        const double halfFovx = radians(readDouble(u"gui.fovx", 60.0)) / 2.0;
        writeDouble(u"gui.fovy", 2.0 * degrees(std::atan(std::tan(halfFovx) / guiRatio)));
    }
    applyViewport(false);
    layOutGui(oldSizex, oldSizey);
}

void InputHandler::layOutGui(double oldSizex, double oldSizey)
{
    GuiLayout* gui = guiLayout;
    const double viewSizex = readDouble(u"view.sizex");
    const double viewSizey = readDouble(u"view.sizey");
    // Written as !(size >= 1.0) so that NaN is refused along with sizes below 1, before either is
    // divided by.
    if (gui == nullptr || !(viewSizex >= 1.0) || !(viewSizey >= 1.0))
        return;
    const double scale = std::isfinite(guiScale) && guiScale > 0.0 ? guiScale : 1.0;
    const double guiSizey = kControlStripHeight;
    // Places the GUI origin halfway up the strip in a range of -1 to 1. With a view height of 500,
    // the strip covers 100 of 600 pixels, from -1 to -0.667, and the origin lands at -0.833.
    gui->setPosition(0.0, guiSizey / (viewSizey + guiSizey) - 1.0, 0.0);
    gui->setScale(2.0 * scale / viewSizex, 2.0 * scale / (viewSizey + guiSizey), 1.0);

    // The anchors move in GUI units.
    const double dX = (oldSizex - viewSizex) / 2.0 / scale;
    const double dY = (oldSizey - viewSizey) / scale;
    struct Anchor {
        const char16_t* name;
        double sx, sy; // multipliers of dX and dY
    };
    // A multiplier of 0 leaves that axis alone, and the sign picks the direction. At scale 1,
    // widening from 800 to 1000 makes dX -100, so an anchor with sx 1 has its x lowered by 100 and
    // one with sx -1 has it raised by 100.
    const Anchor anchors[] = {
        { u"cobrand", 1, -1 },
        { u"altcobrand", 1, -1 },
        { u"zktcobrand", 1, -1 },
        { u"nip", -1, -1 },
        { u"modes", -1, 0 },
        { u"zoredoz", 1, 0 },
        { u"legend", 1, 0 },
        { u"demoMode", 0, -1 },
    };
    for (const Anchor& anchor : anchors) {
        double x, y, z;
        if (gui->childPosition(anchor.name, x, y, z))
            gui->setChildPosition(anchor.name, x + anchor.sx * dX, y + anchor.sy * dY, 0.0);
    }
    double x, y, z;
    if (gui->childPosition(u"console", x, y, z)) {
        double consoleX = -50.0;
        double lx, ly, lz;
        // Follows the anchor loop because the legend may just have moved. The console stays at -50
        // unless that is less than 100 beyond the legend: with the legend at -120 the gap would be
        // 70, so the console goes to -20.
        if (gui->childPosition(u"legend", lx, ly, lz) && -50.0 - lx < 100.0)
            consoleX = lx + 100.0;
        gui->setChildPosition(u"console", consoleX, y, z);
    }
    gui->updateGeometry();
}

void InputHandler::OnMouseButtonPixels(int button, bool down, int x, int y)
{
    if (enabled)
        separateWindowMouseButton(button, down, x, y);
}

void InputHandler::OnMouseButton(int button, bool down, int x, int y, float, float)
{
    if (enabled)
        handleMouseButton(button, down, x, y);
}

void InputHandler::OnMouseMovePixels(int x, int y)
{
    if (enabled)
        separateWindowMouseMove(x, y);
}

void InputHandler::OnMouseMove(int x, int y, float, float)
{
    if (enabled)
        handleMouseMove(x, y);
}

void InputHandler::OnJoystickAxes(int pair, float x, float y)
{
    // Devices report what they like: a NaN axis is a stick at rest.
    if (!std::isfinite(x))
        x = 0.0f;
    if (!std::isfinite(y))
        y = 0.0f;
    // Pair 1 zooms with its y axis and pair 0 pans. A deflected stick also zeroes the other pair's
    // rates, so the latest deflection wins.
    if (pair == 1) {
        if (outsideDeadZone(y)) {
            writeDouble(u"gui.dzoom", y);
            writeDouble(u"gui.dx", 0.0);
            writeDouble(u"gui.dy", 0.0);
        } else {
            // A resting stick clears the zoom alone, so its reports do not interrupt a pan from
            // pair 0.
            writeDouble(u"gui.dzoom", 0.0);
        }
    } else if (pair == 0) {
        if (outsideDeadZone(x)) {
            writeDouble(u"gui.dx", x);
            writeDouble(u"gui.dzoom", 0.0);
        } else {
            writeDouble(u"gui.dx", 0.0);
        }
        // The axes are tested separately: x at 0.5 with y at 0.1 pans along x only.
        if (outsideDeadZone(y)) {
            writeDouble(u"gui.dy", y);
            writeDouble(u"gui.dzoom", 0.0);
        } else {
            writeDouble(u"gui.dy", 0.0);
        }
    }
}

void InputHandler::OnJoystickButtonDown(int button)
{
    // Buttons 4, 6 and 12 to 15 set a rate that OnJoystickButtonUp returns to 0. Buttons 8 to 11
    // act once per press and need no release.
    switch (button) {
    case 4:
        writeDouble(u"gui.dzoom", 1.0);
        break;
    case 6:
        writeDouble(u"gui.dzoom", -1.0);
        break;
    case 8:
        toggleFloat(u"export.legend.roads");
        break;
    case 9:
        toggleBool(u"export.legend.terrainStreaming");
        break;
    case 10:
        previousPlace();
        break;
    case 11:
        nextPlace();
        break;
    case 12:
        writeDouble(u"gui.datt", -kTiltRate);
        break;
    case 13:
        writeDouble(u"gui.drot", kRotationRate);
        break;
    case 14:
        writeDouble(u"gui.datt", kTiltRate);
        break;
    case 15:
        writeDouble(u"gui.drot", -kRotationRate);
        break;
    default:
        break;
    }
}

void InputHandler::OnJoystickButtonUp(int button)
{
    switch (button) {
    case 4:
    case 6:
        writeDouble(u"gui.datt", 0.0);
        writeDouble(u"gui.dzoom", 0.0);
        break;
    case 12:
    case 14:
        writeDouble(u"gui.datt", 0.0);
        break;
    case 13:
    case 15:
        writeDouble(u"gui.drot", 0.0);
        break;
    default:
        break;
    }
}

void InputHandler::OnSpaceMouseMotion(int tx, int ty, int tz, int rx, int ry, int rz)
{
    if (!readBool(u"enableSpaceMouse", true))
        return;
    mwSpaceballCamera* camera = cameras().spaceballCamera;
    if (camera == nullptr)
        return;
    // Each motion event makes this camera current before giving it rates, so the 3D mouse takes
    // over from another model. A reading of 180 becomes 0.5 for tx, 1 for tz and 0.25 for rz,
    // while ty and rx also change sign.
    camera->activate();
    // Single precision, as the rates are kept.
    camera->setRates(static_cast<float>(tx) / 360.0f, -static_cast<float>(ty) / 360.0f, static_cast<float>(tz) / 180.0f,
        -static_cast<float>(rx) / 360.0f, static_cast<float>(ry) / 360.0f, static_cast<float>(rz) / 720.0f);
}
