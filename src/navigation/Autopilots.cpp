/*
 * Flies the view to a target over many frames. flyTo() sets up a flight and puts t at 0; each
 * step() moves t towards 1, pushes the composed matrix and lets noteArrival() log the end once.
 * The Vesk autopilot gives targets to the zoom and rotation integrators and runs the shared
 * step(), whose settle detector can land it early. The Quil autopilot instead takes each pose from
 * a planned path between two fixed matrices.
 */
#include "navigation/Autopilots.h"

#include "common/base/Log.h"
#include "common/base/ScalarMath.h"
#include "common/base/ViewRecord.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "navigation/ViewState.h"

#include <algorithm>
#include <cmath>

namespace {

// The settle detector ends a flight past 0.99 once the view has stopped
// accelerating and turns by less than a degree per frame.
constexpr double kSettleStart = 0.99;
constexpr double kSettleAcceleration = 1e-10;
const double kSettleCosine = std::cos(0.017453292519943295);
// A turn smaller than this flies the level linearly (no lift).
constexpr double kSmallestTurn = 1e-6;
// The Quil autopilot's speeds are five times the Vesk's.
constexpr double kQuilSpeedFactor = 5.0;
constexpr double kDefaultAspect = 2.0;

// One detector for the program: only one autopilot exists.
struct SettleDetector {
    Vec3d translation;
    Vec3d third;
    double speed = 0.0;
    double acceleration = 0.0;
    double direction = 0.0;
} settle;

Vec3d translationOf(const Matrix44d& m)
{
    return { m.m[12], m.m[13], m.m[14] };
}
Vec3d thirdRowOf(const Matrix44d& m)
{
    Vec3d v { m.m[8], m.m[9], m.m[10] };
    v.normalize(v);
    return v;
}

} // namespace

mwTrackballAutopilotMotion::mwTrackballAutopilotMotion(ViewState* view)
    : mwTrackballMotion(view)
{
    className = u"mwTrackballAutopilotMotion";
}

bool mwTrackballAutopilotMotion::acceptableSpeed(double speed)
{
    // Tested first in both flyTo() methods, so a NaN, infinite, zero or negative speed leaves a
    // running flight untouched.
    return std::isfinite(speed) && speed > 0.0;
}

void mwTrackballAutopilotMotion::stop()
{
    mwTrackballMotion::stop();
    t = 1.0;
    // Without this, a later step() could log an arrival for a flight that was cut short.
    flying = false;
}

void mwTrackballAutopilotMotion::noteArrival(bool moved)
{
    if (!flying || moved)
        return;
    flying = false;
    const ViewState& view = *viewState;
    logPrintf(
        gNoticeChannel, u"the autopilot arrived at longitude %.6f latitude %.6f\n", view.longitude, view.latitude);
}

bool mwTrackballAutopilotMotion::step()
{
    // Seeding from the pose before the first move keeps the previous flight's last pose and
    // averages out of this one.
    if (t == 0.0) {
        const Matrix44d m = composedMatrix();
        settle.translation = translationOf(m);
        settle.third = thirdRowOf(m);
        settle.acceleration = 0.0;
        settle.direction = 0.0;
        settle.speed = 0.0;
    }
    advance(flightSpeed);
    const bool zoomMoved = zoom->step(t);
    const bool rotationMoved = rotation->step(t);
    const Matrix44d m = composedMatrix();
    // Taken before the early landing below, so the frame that lands early still returns true and
    // the arrival is left to a later step().
    const bool moved = t < 1.0 || zoomMoved || rotationMoved;
    push(m);

    const Vec3d translation = translationOf(m);
    const Vec3d d { translation.x - settle.translation.x, translation.y - settle.translation.y,
        translation.z - settle.translation.z };
    const double v = d.length();
    // Running averages: a quarter new value, three quarters old. direction starts at 0, so even a
    // view that does not turn needs about 31 frames (1 - 0.75^31 = 0.99987) to pass the cosine of
    // one degree, 0.99985.
    settle.acceleration = 0.25 * std::fabs(v - settle.speed) + 0.75 * settle.acceleration;
    settle.speed = v;
    const Vec3d third = thirdRowOf(m);
    settle.direction = 0.25 * (third.x * settle.third.x + third.y * settle.third.y + third.z * settle.third.z)
        + 0.75 * settle.direction;
    settle.translation = translation;
    settle.third = third;
    if (t > kSettleStart && t < 1.0 && settle.acceleration < kSettleAcceleration && settle.direction > kSettleCosine) {
        // Ending early would leave the view a hundredth of the way short:
        // land it on the target.
        t = 1.0;
        zoom->step(t);
        rotation->step(t);
        push(composedMatrix());
    }
    return moved;
}

mwVeskAutopilot::mwVeskAutopilot(ViewState* view)
    : mwTrackballAutopilotMotion(view)
{
    className = u"mwVeskAutopilot";
}

bool mwVeskAutopilot::flyTo(const ViewTarget& target, double requestedSpeed)
{
    if (!acceptableSpeed(requestedSpeed))
        return false;
    // A group starts when one of its values is asked for, and the missing one is filled from the
    // view. Asking only for latitude 45 at longitude 90 gives the rotation 0.5 and 0.25.
    const bool rotate = !isKept(target.latitude) || !isKept(target.longitude);
    const bool zoomTo = !isKept(target.level);
    const bool turn = !isKept(target.tilt) || !isKept(target.heading);
    if (!rotate && !zoomTo && !turn)
        return false;
    const ViewState& view = *viewState;
    auto value = [](double asked, double current) { return isKept(asked) ? current : asked; };
    const double latitude = value(target.latitude, view.latitude);
    const double longitude = value(target.longitude, view.longitude);
    const double level = value(target.level, view.level);
    const double tiltDegrees = value(target.tilt, view.tilt);
    const double headingDegrees = value(target.heading, view.heading);

    flightSpeed = requestedSpeed;
    for (Integrator* integrator : { static_cast<Integrator*>(rotation.get()), static_cast<Integrator*>(zoom.get()) }) {
        integrator->mode = 1;
        integrator->targetSet = false;
        integrator->linear = false;
    }
    zoom->levelActive = false;

    double angle = 0.0;
    // The rotation target is set before setLevel(), which takes the turn angle; with no rotation
    // the angle stays 0.
    bool zoomLinear = target.jump;
    if (rotate)
        rotation->setTarget(longitude / 180.0, latitude / 180.0, angle);
    // A flight that does not turn the globe (also one that keeps its place) has no lift.
    if (angle < kSmallestTurn)
        zoomLinear = true;
    if (zoomTo)
        zoom->setLevel(level, angle);
    if (turn)
        zoom->setTiltHeading(tiltDegrees, headingDegrees);
    rotation->targetSet = rotate;
    rotation->linear = target.jump;
    zoom->targetSet = turn;
    zoom->levelActive = zoomTo;
    zoom->linear = zoomLinear;
    if (target.mode) {
        rotation->mode = 2;
        zoom->mode = 2;
    }
    t = 0.0;
    ++activity;
    flying = true;
    return true;
}

bool mwVeskAutopilot::step()
{
    const bool moved = mwTrackballAutopilotMotion::step();
    if (t >= 1.0) {
        rotation->mode = -1;
        zoom->mode = -1;
    }
    noteArrival(moved);
    return moved;
}

mwQuilAutopilot::mwQuilAutopilot(ViewState* view)
    : mwTrackballAutopilotMotion(view)
{
    className = u"mwQuilAutopilot";
}

bool mwQuilAutopilot::flyTo(const ViewTarget& target, double requestedSpeed)
{
    if (!acceptableSpeed(requestedSpeed))
        return false;
    flightSpeed = kQuilSpeedFactor * requestedSpeed;
    const ViewState& view = *viewState;
    auto value = [](double asked, double current) { return isKept(asked) ? current : asked; };
    const double latitude = value(target.latitude, view.latitude);
    const double longitude = value(target.longitude, view.longitude);
    const double tiltDegrees = value(target.tilt, view.tilt);
    const double headingDegrees = value(target.heading, view.heading);
    // target.level only decides whether the distance changes; the distance itself is target.range.
    // A NaN, infinite or negative range falls back to the current altitude, and 12 is cut to 10.
    double range = isKept(target.level) ? view.altitude : target.range;
    if (!std::isfinite(range) || range < 0.0)
        range = view.altitude;
    range = std::min(range, 10.0);
    for (Integrator* integrator : { static_cast<Integrator*>(rotation.get()), static_cast<Integrator*>(zoom.get()) }) {
        integrator->mode = 1;
        integrator->targetSet = false;
        integrator->linear = false;
    }
    zoom->levelActive = false;
    // Both ends stay fixed during the flight, so each step() computes its pose afresh and no
    // rounding builds up.
    startMatrix = view.committedMatrix();
    targetMatrix = buildViewMatrix({ longitude * kPi / 180.0, latitude * kPi / 180.0, range, tiltDegrees * kPi / 180.0,
        headingDegrees * kPi / 180.0, 0.0, 0.0 });
    mwValue* const settings = viewState->settingsRoot;
    const double aspect
        = settingNumber(settings != nullptr ? settings->find(u"export.autopilot.aspect") : nullptr, kDefaultAspect);
    const double bonusTurns
        = settingNumber(settings != nullptr ? settings->find(u"export.autopilot.nBonusRots") : nullptr, 0.0);
    // With no matrix to fill, this call is made for the duration that advance() divides by. An
    // aspect that is zero, negative or NaN gives way to the default.
    duration = planFlyTo(startMatrix, targetMatrix, 0.0, aspect > 0.0 ? aspect : kDefaultAspect, nullptr, bonusTurns);
    t = 0.0;
    flying = true;
    return false;
}

void mwQuilAutopilot::advance(double s)
{
    // At speed 5, a frame step of 0.02 and a duration of 4, t grows by 0.025, so the flight takes
    // about 40 frames.
    t += frameStep * s / duration;
    if (!(t >= 0.0)) // NaN too
        t = 0.0;
    if (t > 1.0)
        t = 1.0;
    // Runs last to override the clamps above: a zero, negative or non-finite duration gives no
    // usable progress, so the first frame with a positive step jumps to the end.
    if (!std::isfinite(duration) || duration <= 0.0)
        t = frameStep > 0.0 ? 1.0 : t;
}

bool mwQuilAutopilot::step()
{
    advance(flightSpeed);
    const bool moved = t < 1.0;
    // Eases out: half the time gives 0.707 of the path parameter, whose rate of change falls to
    // zero at t = 1.
    const double e = std::sin(t * kPi / 2.0);
    Matrix44d m;
    planFlyTo(startMatrix, targetMatrix, e, pathAspect, &m, pathBonusTurns);
    ViewRecord rotationRecord;
    ViewRecord zoomRecord;
    splitViewMatrix(m, rotationRecord, zoomRecord);
    zoom->setMatrix(buildViewMatrix(zoomRecord));
    rotation->setMatrix(buildViewMatrix(rotationRecord));
    push(composedMatrix());
    noteArrival(moved);
    return moved;
}
