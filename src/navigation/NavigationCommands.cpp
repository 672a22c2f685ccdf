/*
 * Moves the camera on behalf of settings. Each frame the non-zero gui rates become zoom, tilt,
 * turn and pan commands, and then the registry stamps are compared to find fly-to targets and
 * offsets that were written but not yet taken. A command reports user activity, activates the
 * camera it needs, hands it a target or a rate, and asks for a draw even if that camera is
 * missing. The change callbacks take a shorter route: they switch the mode, stop the current
 * camera or aim the look-at camera directly, without that draw request.
 */
#include "navigation/NavigationCommands.h"

#include "common/base/GlobeMath.h"
#include "common/base/ScalarMath.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "common/shell/ShellServices.h"
#include "navigation/Autopilots.h"
#include "navigation/Cameras.h"
#include "navigation/EvilCamera.h"
#include "navigation/InputSettings.h"
#include "navigation/LookAtCamera.h"
#include "navigation/RateCameras.h"
#include "navigation/ViewState.h"
#include "navigation/ViewpointCamera.h"

#include <algorithm>
#include <cmath>

namespace {

// The six values whose writes ask for a fly-to, in the order they are read.
const char16_t* const kAutopilotTarget[] = {
    u"export.autopilot.longitude",
    u"export.autopilot.latitude",
    u"export.autopilot.altitude",
    u"export.autopilot.attitude",
    u"export.autopilot.rotatude",
    u"export.autopilot.velocitude",
};

// A write not yet consumed: its change stamp is ahead of its evaluation
// stamp. Checked before any getter runs, since a getter of a value without
// an operator catches the evaluation stamp up.
bool unconsumed(mwValue* value)
{
    // A missing value counts as no request. The stamps are tested for inequality only, so it does
    // not matter how far apart they are.
    return value != nullptr && value->changeStamp != value->evaluationStamp;
}

// Takes the request but keeps the value: with both stamps level, unconsumed stays false until a
// later write moves the change stamp.
void consume(mwValue* value)
{
    if (value == nullptr)
        return;
    const uint32_t frame = changeCounter.load();
    value->changeStamp = frame;
    value->evaluationStamp = frame;
}

void markCommandDraw()
{
    writeBool(u"model.draw", true);
}

// The result tells callers whether the camera exists, so activation can stand in a condition ahead
// of the calls on it.
bool activate(mwMotionModel* model)
{
    if (model == nullptr)
        return false;
    model->activate();
    return true;
}

// The autopilot's fly-to, with the keep marker for what the target leaves.
void flyAutopilot(const ViewTarget& target, double speed)
{
    mwTrackballAutopilotMotion* autopilot = cameras().autopilotCamera;
    if (!activate(autopilot))
        return;
    autopilot->flyTo(target, speed);
}

// The Cartesian eye of the published view.
bool eyePosition(Vec3d& eye)
{
    // The published setting is preferred; the view state stands in when it cannot be read. With
    // neither, eye is left untouched and the caller must not use it.
    if (readVector(u"view.position", eye))
        return true;
    if (ViewState* view = cameras().viewState) {
        eye = view->position;
        return true;
    }
    return false;
}

// Exaggerates the height of p above the unit sphere by s; u is the direction
// to use when p has none.
Vec3d exaggerate(const Vec3d& p, const Vec3d& fallbackDirection, double s)
{
    // Only the part beyond the unit sphere is scaled: a point at length 1.5 with s = 2 ends at 1 +
    // 0.5 * 2 = 2, and s = 1 changes nothing. A zero p has no direction of its own and would
    // divide by zero, hence the fallback.
    const double length = p.length();
    Vec3d u = fallbackDirection;
    if (length > 0.0 && std::isfinite(length))
        u.set(p.x / length, p.y / length, p.z / length);
    return { u.x + (p.x - u.x) * s, u.y + (p.y - u.y) * s, u.z + (p.z - u.z) * s };
}

bool finiteVector(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The radio behaviour of the three mode flags: the data of all three is
// written without notification (no callback runs again), then navMode.
void selectMode(int navMode, mwMotionModel* model)
{
    // The order must match the NavMode values 1 to 3, because entry i stands for mode i + 1. For
    // navMode 2 the flags become 0, 1, 0; a mode above 3 would clear them all.
    const char16_t* const flags[] = { u"model.trackMode", u"model.pointMode", u"model.flyMode" };
    for (int i = 0; i < 3; ++i) {
        if (mwValue* flag = inputSetting(flags[i]); flag != nullptr && flag->kind() == mwKind::Bool)
            flag->data.b = (i + 1 == navMode) ? 1 : 0;
    }
    writeInt(u"model.navMode", navMode);
    activate(model);
}

} // namespace

void applyNavigationSettings()
{
    const double dt = frameStep;
    // The rate is squared with its sign kept, which makes small deflections finer: at a step of
    // 0.02, dzoom 1 gives 0.08 levels and dzoom -0.5 gives -0.02. A zero rate must not reach the
    // command, which would activate its camera for nothing.
    const double dzoom = readDouble(u"gui.dzoom");
    if (dzoom != 0.0)
        zoomAutopilot(dzoom * std::fabs(dzoom) * dt * 4.0);
    // Scaled by the step so that the tilt does not depend on the frame rate: datt 1 at a step of
    // 0.02 tilts by 1.2 degrees.
    const double datt = readDouble(u"gui.datt");
    if (datt != 0.0)
        tiltViewpointCamera(datt * dt * 60.0);
    if (readDouble(u"gui.drot") != 0.0)
        rotateViewpointCamera();
    // One non-zero axis is enough, and both go out in a single call, unscaled by the frame step.
    const double dx = readDouble(u"gui.dx");
    const double dy = readDouble(u"gui.dy");
    if (dx != 0.0 || dy != 0.0)
        panTrackballCamera(dx, dy, readBool(u"gui.alternateJoystick"));

    // All six stamps are looked at before any value is read, as the reads in
    // flyToAutopilotSettings could hide a pending write. Several values written since the last
    // frame still start one flight, not one each.
    bool targetWritten = false;
    mwValue* target[6];
    for (int i = 0; i < 6; ++i) {
        target[i] = inputSetting(kAutopilotTarget[i]);
        targetWritten = targetWritten || unconsumed(target[i]);
    }
    if (targetWritten) {
        for (mwValue* value : target)
            consume(value);
        flyToAutopilotSettings();
    }

    // Either offset alone is a request; the other then counts with its present value. Both are
    // zeroed after the flight so that an old offset is not added again when only its partner is
    // written next time. The consume calls come last to level the stamps after the zeroing writes
    // as well.
    mwValue* dlon = inputSetting(u"gui.dlon");
    mwValue* dlat = inputSetting(u"gui.dlat");
    if (unconsumed(dlon) || unconsumed(dlat)) {
        flyByOffset(settingNumber(dlon, 0.0), settingNumber(dlat, 0.0));
        setSettingNumber(dlon, 0.0);
        setSettingNumber(dlat, 0.0);
        consume(dlon);
        consume(dlat);
    }
}

void consumeNavigationRequests()
{
    // No getter is run and no value is changed here; the stamps alone are levelled, so the stored
    // target can still be read later.
    for (const char16_t* path : kAutopilotTarget)
        consume(inputSetting(path));
    consume(inputSetting(u"gui.dlon"));
    consume(inputSetting(u"gui.dlat"));
}

void zoomAutopilot(double levels)
{
    shellServices().notifyUserActivity(true, false);
    mwTrackballAutopilotMotion* autopilot = cameras().autopilotCamera;
    Vec3d eye;
    // The order of the tests matters: the camera must exist before it is used, and activation
    // happens even if levels is not finite or no eye position is known.
    if (activate(autopilot) && std::isfinite(levels) && eyePosition(eye)) {
        // The pick at the screen centre stores its result in the camera, and p below refers to
        // that member rather than to a copy.
        autopilot->pickEarthPoint(0.0, 0.0);
        const Vec3d& p = autopilot->pickedPointXYZ;
        const double dist
            = std::sqrt((eye.x - p.x) * (eye.x - p.x) + (eye.y - p.y) * (eye.y - p.y) + (eye.z - p.z) * (eye.z - p.z));
        // A level is the logarithm of a distance, growing by one each time the distance halves: 10
        // gives level 4, and 5 gives level 5.
        const double level0 = 4.0 - std::log2(0.1 * dist);
        const double level1 = level0 + levels;
        // Inverts the level formula, so range1 equals dist / 2^levels: from dist 6, one level in
        // gives 3 and one level out gives 12.
        const double range1 = 10.0 * std::exp2(4.0 - level1);
        // Takes the distance travelled toward the picked point off the altitude: altitude 8, dist
        // 6 and range1 3 give 8 - 6 + 3 = 5.
        const double range = readDouble(u"model.altitude") - dist + range1;
        // A pick that missed or an eye on the point leaves no range to aim
        // at: the autopilot would get a level of NaN.
        if (dist > 0.0 && std::isfinite(range) && range > 0.0) {
            ViewTarget target;
            target.setLevel(4.0 - std::log2(0.1 * range));
            target.setLongitude(readDouble(u"model.longitude"));
            target.setLatitude(readDouble(u"model.latitude"));
            target.setTilt(readDouble(u"model.attitude"));
            target.setHeading(readDouble(u"model.heading"));
            target.setFlags(true, true, false);
            autopilot->flyTo(target, readDouble(u"velocities.zoomSlider", 2.0));
        }
    }
    markCommandDraw();
}

void tiltViewpointCamera(double degrees)
{
    shellServices().notifyUserActivity(true, false);
    if (mwViewpointCamera* camera = cameras().viewpointCamera; activate(camera)) {
        // At a tilt of 80, adding 15 stops at 90. The clamp also bounds an infinite sum but not a
        // NaN, which the finite test below keeps from the camera.
        const double tilt = std::clamp(readDouble(u"model.attitude") + degrees, 0.0, 90.0);
        if (std::isfinite(tilt))
            camera->setTilt(tilt * kPi / 180.0, true);
    }
    markCommandDraw();
}

void rotateViewpointCamera()
{
    shellServices().notifyUserActivity(true, false);
    // The angle for this frame in degrees, converted to radians only when passed on: the default
    // speed 2, a step of 0.02 and drot 0.5 give 0.02 degrees.
    const float angle = readFloat(u"velocities.rotations", 2.0f) * static_cast<float>(frameStep)
        * static_cast<float>(readDouble(u"gui.drot"));
    if (mwViewpointCamera* camera = cameras().viewpointCamera; activate(camera) && std::isfinite(angle))
        camera->setSpinRate(angle * kPi / 180.0);
    markCommandDraw();
}

void panTrackballCamera(double dx, double dy, bool alternate)
{
    shellServices().notifyUserActivity(true, false);
    if (mwEvilCamera* camera = cameras().evilCamera; activate(camera))
        camera->pan(dx, dy, 0.0, 0.0, alternate);
    markCommandDraw();
}

void flyToAutopilotSettings()
{
    shellServices().notifyUserActivity(true, true);
    // Everything is read back from the settings, so a caller that wants another destination must
    // write all of its values before calling.
    ViewTarget target;
    target.setLongitude(readDouble(u"export.autopilot.longitude"));
    target.setLatitude(readDouble(u"export.autopilot.latitude"));
    target.setRange(readDouble(u"export.autopilot.altitude"));
    target.setTilt(readDouble(u"export.autopilot.attitude"));
    target.setHeading(readDouble(u"export.autopilot.rotatude"));
    target.setFlags(false, false, readBool(u"export.autopilot.hyperbolic"));
    flyAutopilot(target, readDouble(u"export.autopilot.velocitude"));
    markCommandDraw();
}

void flyByOffset(double dlon, double dlat)
{
    shellServices().notifyUserActivity(true, true);
    ViewTarget target;
    // The sum is not wrapped here: longitude 170 with an offset of 20 is passed on as 190.
    target.setLongitude(readDouble(u"model.longitude") + dlon);
    target.setLatitude(readDouble(u"model.latitude") + dlat);
    target.setRange(readDouble(u"model.altitude"));
    target.setTilt(readDouble(u"model.attitude"));
    target.setHeading(readDouble(u"model.heading"));
    target.setFlags(false, true, false);
    // The speed comes from the fly-to settings, so the last one written there applies to offset
    // flights too.
    flyAutopilot(target, readDouble(u"export.autopilot.velocitude"));
    markCommandDraw();
}

int onTrackModeChanged(const mwValue*, void*)
{
    // The snapshot is not looked at: a change to false selects the mode just as a change to true
    // does, so a mode is left by choosing another one.
    selectMode(kTrackMode, cameras().evilCamera);
    return 1;
}

int onPointModeChanged(const mwValue*, void*)
{
    selectMode(kPointMode, cameras().evilCamera);
    return 1;
}

int onFlyModeChanged(const mwValue*, void*)
{
    selectMode(kFlyMode, cameras().flyoverCamera);
    return 1;
}

int onStopChanged(const mwValue*, void*)
{
    // Any change of the watched setting stops the camera, whatever the new value is.
    if (ViewState* view = cameras().viewState; view != nullptr && view->current != nullptr)
        view->current->stop();
    return 1;
}

int aimLookAtFromEyeBack(const mwValue*, void*)
{
    mwLookAtCamera* camera = cameras().lookAtCamera;
    Vec3d eyeBack, focusBack;
    if (camera == nullptr || !readVector(u"lookAt.eyeBack", eyeBack))
        return 1;
    // A zero (or broken) eye vector gives no direction to put the eye in:
    // the request is ignored rather than aiming from the globe's centre.
    const double length = eyeBack.length();
    // Finite components can still overflow when squared, so the length is tested separately.
    if (!finiteVector(eyeBack) || !(length > 0.0) || !std::isfinite(length))
        return 1;
    // Unlike the eye, the focus is optional: the globe's centre replaces one that is absent or not
    // finite.
    if (!readVector(u"lookAt.focusBack", focusBack) || !finiteVector(focusBack))
        focusBack.set(0.0, 0.0, 0.0);
    camera->activate();
    const double s = elevationScale();
    const Vec3d u { eyeBack.x / length, eyeBack.y / length, eyeBack.z / length };
    camera->setEye(exaggerate(eyeBack, u, s));
    // The eye's direction serves as fallback because the focus may be the zero vector, which has
    // none.
    camera->setFocus(exaggerate(focusBack, u, s));
    camera->updateView();
    return 1;
}

int aimLookAtFromFocusBack(const mwValue*, void*)
{
    mwLookAtCamera* camera = cameras().lookAtCamera;
    Vec3d eye, focus;
    if (camera == nullptr || !readVector(u"lookAt.eyeBack", eye) || !readVector(u"lookAt.focusBack", focus))
        return 1;
    // Both points need a direction here, since a zero vector has no longitude or latitude to
    // convert.
    if (!finiteVector(eye) || !finiteVector(focus) || !(eye.length() > 0.0) || !(focus.length() > 0.0))
        return 1;
    camera->activate();
    const double s = elevationScale();
    // Scaling z in geographic form changes the height and keeps longitude and latitude. The points
    // are local copies, so the settings keep their unscaled values and a repeated call does not
    // scale twice.
    for (Vec3d* point : { &eye, &focus }) {
        cartesianToGeo(*point);
        point->z *= s;
        geoToCartesian(*point);
    }
    camera->setEye(eye);
    camera->setFocus(focus);
    // The view is updated once, after both ends are set, so it is not built from a new eye and an
    // old focus.
    camera->updateView();
    return 1;
}
