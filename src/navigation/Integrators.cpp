/*
 * Moves the camera over a globe of radius 1 with two integrators, one turning the globe, the other
 * setting the camera's distance and tilt. Drags, pans and target setters store orientations,
 * levels and the last pointer step; step turns them into a matrix and its inverse. The mode picks
 * what step does: 0 coasts on the last drag, 1 flies from start to target as t goes from 0 to 1, 2
 * jumps to the target, -1 leaves the pose alone. The target setters do not start a flight: step
 * ignores a target until mode and targetSet (levelActive for a level) are set too.
 */
#include "navigation/Integrators.h"

#include "common/base/ScalarMath.h"
#include "common/base/ViewRecord.h"
#include "common/shell/FrameGlobals.h"

#include <algorithm>
#include <cmath>

namespace {

// The farthest the camera goes from its focus: range 10, level 4.
constexpr double kMaxRange = 10.0;
constexpr double kMinLevel = 4.0;
// Below this a range is treated as this: levels are logarithms.
constexpr double kSmallestRange = 1e-12;
// A coast turns by this multiple of the last drag step's half angle.
constexpr double kCoastFactor = 8.0;
// Zoom coasting scales its last level change by 10 per second, at most half a second a frame.
constexpr double kZoomCoastRate = 10.0;
constexpr double kLongestCoastStep = 0.5;
constexpr double kLongestPanStep = 0.1;
// The camera's right vector is a unit vector with no roll: anything this
// short after laying it on the ground means a degenerate zoom matrix.
constexpr double kSmallestAxis = 1e-9;

double clampedFrameStep(double longest)
{
    // Clamping alone would let a NaN through, so a non-finite step counts as no time.
    const double dt = std::isfinite(frameStep) ? frameStep : 0.0;
    return std::clamp(dt, 0.0, longest);
}

bool differs(const Quaternion& a, const Quaternion& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
}

double angleBetween(const Quaternion& a, const Quaternion& b)
{
    // A quaternion and its negative are the same rotation; dropping the sign of the dot product
    // gives the shorter turn, at most pi.
    const double d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0 * acosClampedD(d);
}

Matrix44d translation(const Vec3d& v)
{
    Matrix44d t;
    t.makeTranslation(v.x, v.y, v.z);
    return t;
}

Vec3d rotateVector(const Vec3d& v, const Matrix44d& m)
{
    return { v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
        v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10] };
}

void applyTurn(Quaternion& orientation, const Quaternion& delta)
{
    // Deltas need not have unit length, since the coast stretches w alone; normalising also keeps
    // rounding from building up over many small turns.
    orientation = quaternionNormalized(quaternionMultiply(orientation, delta));
}

} // namespace

double rangeOfLevel(double level)
{
    // Each level halves the range: level 4 gives 10, level 5 gives 5, level 6 gives 2.5.
    return kMaxRange * std::exp((kMinLevel - level) / kLog2E);
}

double levelOfRange(double range)
{
    // The inverse of rangeOfLevel: range 5 gives level 5. Zero and negative ranges end near level
    // 47; a NaN stays NaN.
    return kMinLevel - std::log(0.1 * std::max(range, kSmallestRange)) * kLog2E;
}

Integrator::Integrator()
    : matrix(kMatrix44dIdentity)
    , inverse(kMatrix44dIdentity)
{
}

void Integrator::stop()
{
    mode = -1;
    dragDistance = 0.0;
    linear = false;
    targetSet = false;
}

void Integrator::setMatrix(const Matrix44d& m)
{
    matrix = m;
    if (!inverse.setInverse(m))
        inverse = kMatrix44dIdentity;
    orientation.setFromMatrix(m);
    orientation = quaternionNormalized(orientation);
    position = { m.m[12], m.m[13], m.m[14] };
    // Start and target both take the new orientation, so no earlier turn is left pending; mode is
    // not touched.
    startOrientation = orientation;
    targetOrientation = orientation;
    targetSet = false;
}

void Integrator::setPointer(double x, double y, bool reset)
{
    if (reset) {
        pointer[0] = x;
        pointer[1] = y;
    }
    // This is the length of the latest step, not of the whole drag: 3 across and 4 down gives 5,
    // and a reset gives 0. Coasting needs it above dragThreshold, so a drag whose last move was
    // tiny does not coast.
    dragDistance = std::hypot(x - pointer[0], y - pointer[1]);
    pointer[0] = x;
    pointer[1] = y;
}

void RotationIntegrator::stop()
{
    Integrator::stop();
    dragDelta = Quaternion();
}

bool RotationIntegrator::drag(double x, double y, bool press)
{
    // The caller must put the grabbed point in grab before each call; a press only remembers it as
    // the start of the next step.
    setPointer(x, y, press);
    if (press) {
        stop();
        previousGrab = grab;
        return false;
    }
    const Vec3d s { previousGrab.x + grab.x, previousGrab.y + grab.y, previousGrab.z + grab.z };
    const double h = s.length();
    if (h != 0.0 && std::isfinite(h)) {
        // For unit vectors the cross product over h is the axis times the sine of half the angle,
        // and h / 2 is its cosine, so no trigonometry is needed. Points 90 degrees apart give h =
        // 1.414 and both parts 0.707. Opposite points give h = 0 and no axis, hence the check.
        const Vec3d c { grab.y * previousGrab.z - grab.z * previousGrab.y,
            grab.z * previousGrab.x - grab.x * previousGrab.z, grab.x * previousGrab.y - grab.y * previousGrab.x };
        dragDelta = Quaternion(c.x / h, c.y / h, c.z / h, h / 2.0);
    } else {
        dragDelta = Quaternion();
    }
    applyTurn(orientation, dragDelta);
    previousGrab = grab;
    return true;
}

bool RotationIntegrator::setTarget(double lx, double ly, double& outAngle)
{
    // lx and ly count in half turns: lx = 1, ly = 0 is no turn at all, while lx = 0.5, ly = 0.25
    // turns -90 degrees about y and -45 about x.
    const Quaternion qLat(std::sin(-ly * kPi / 2.0), 0.0, 0.0, std::cos(-ly * kPi / 2.0));
    const double lonHalf = (lx - 1.0) * kPi / 2.0;
    const Quaternion qLon(0.0, std::sin(lonHalf), 0.0, std::cos(lonHalf));
    targetOrientation = quaternionNormalized(quaternionMultiply(qLon, qLat));
    startOrientation = orientation;
    angle = angleBetween(startOrientation, targetOrientation);
    outAngle = angle;
    return differs(targetOrientation, startOrientation);
}

bool RotationIntegrator::pan(double dx, double dy, bool alternate, const Matrix44d& zoomMatrix)
{
    // A stalled frame pans as if it took a tenth of a second, so the view does not leap.
    const double dt = clampedFrameStep(kLongestPanStep);
    Matrix44d zoomInverse;
    if (!zoomInverse.setInverse(zoomMatrix))
        return false;
    // The camera in the rotation frame and its distance from the globe centre.
    const Vec3d camera { zoomInverse.m[12], zoomInverse.m[13], zoomInverse.m[14] };
    const double r = camera.length();
    if (!(r > 0.0) || !std::isfinite(r))
        return false;
    // The logarithm makes pans finer near the ground: at r = 11 it is about 2.4, so dx = 1 over
    // 0.1 s turns 0.24 radians.
    const double slowdown = std::log(r); // no turn at all on the ground
    // The point under the view sits at kFocus in this frame. The screen's
    // right and up directions laid flat on the ground there are the axes of
    // the two pans: turning about one moves the view along the other, so
    // the view travels on a great circle and keeps its heading, tilted or
    // not. The camera's own up vector leans with the tilt, and an axis taken
    // across the globe's north is rounding noise when the view looks along
    // it, so neither serves.
    const Vec3d kFocus { 0.0, 0.0, 1.0 };
    const Vec3d cameraRight { zoomInverse.m[0], zoomInverse.m[1], zoomInverse.m[2] };
    const double lean = cameraRight.x * kFocus.x + cameraRight.y * kFocus.y + cameraRight.z * kFocus.z;
    Vec3d groundRight { cameraRight.x - lean * kFocus.x, cameraRight.y - lean * kFocus.y,
        cameraRight.z - lean * kFocus.z };
    const double rightLength = groundRight.length();
    if (!(rightLength > kSmallestAxis))
        return false;
    groundRight.scale(1.0 / rightLength);
    const Vec3d groundUp { kFocus.y * groundRight.z - kFocus.z * groundRight.y,
        kFocus.z * groundRight.x - kFocus.x * groundRight.z, kFocus.x * groundRight.y - kFocus.y * groundRight.x };
    bool turned = false;
    if (dx != 0.0 && std::isfinite(dx)) {
        // The alternate axis runs from the globe centre through the camera, so an untilted view
        // spins in place instead of travelling.
        const Vec3d axis = alternate ? camera : groundUp;
        dragDelta = quaternionFromAxisAngle(axis, slowdown * dt * dx);
        applyTurn(orientation, dragDelta);
        turned = true;
    }
    if (dy != 0.0 && std::isfinite(dy)) {
        dragDelta = quaternionFromAxisAngle(groundRight, -slowdown * dt * dy);
        applyTurn(orientation, dragDelta);
        turned = true;
    }
    if (turned) {
        matrix.multiply(quaternionMatrix(orientation), translation(position));
        if (!inverse.setInverse(matrix))
            inverse = kMatrix44dIdentity;
    }
    return turned;
}

bool RotationIntegrator::step(double t)
{
    bool moved = false;
    if (mode == 1 && targetSet) {
        // The cosine eases both ends: t = 0.25 gives 0.146, t = 0.5 gives 0.5.
        const double s = linear ? t : 0.5 - 0.5 * std::cos(t * kPi);
        orientation.slerp(startOrientation, targetOrientation, s);
        moved = true;
    } else if (mode == 2 && targetSet) {
        orientation = targetOrientation;
        moved = true;
    } else if (mode == 0 && dragDistance > dragThreshold) {
        // Only w grows, so after normalising the tangent of the half angle is an eighth: a last
        // drag step of 8 degrees coasts about 1 degree per call, whatever the frame time. The copy
        // leaves dragDelta intact, so the coast does not slow down.
        Quaternion d = dragDelta;
        d.w *= kCoastFactor;
        applyTurn(orientation, d);
        moved = true;
    }
    matrix.multiply(quaternionMatrix(orientation), translation(position));
    if (!inverse.setInverse(matrix))
        inverse = kMatrix44dIdentity;
    return moved;
}

double ZoomIntegrator::currentLevel() const
{
    // position.z holds -(range + 1), the 1 being the globe's radius: z = -6 is range 5, level 5.
    return levelOfRange(-position.z - 1.0);
}

void ZoomIntegrator::stop()
{
    Integrator::stop();
    velocity = {};
    levelActive = false;
    startLevel = targetLevel = currentLevel();
}

bool ZoomIntegrator::drag(double x, double y, bool press, double focusDistance)
{
    setPointer(x, y, press);
    if (press) {
        stop();
        lastPointerY = y;
        return true;
    }
    const double dy = lastPointerY - y;
    lastPointerY = y;
    if (!std::isfinite(dy)) {
        mode = -1;
        return false;
    }
    velocity = { 0.0, 0.0, dy };
    const double v = position.length();
    // A focus at the eye (or a bad pick) would take the logarithm of 0.
    const double focus = std::isfinite(focusDistance) ? std::max(focusDistance, kSmallestRange) : v - 1.0;
    // Zoom scales the distance to the focus, not to the globe's surface; the offset between them
    // is kept for the coast. With v = 3 and focus 1.5 the offset is 0.5; dy = 1 halves the focus
    // distance to 0.75, so D = 2.25.
    focusOffset = (v - 1.0) - focus;
    const double range = rangeOfLevel(levelOfRange(focus) + dy);
    const double D = range + focusOffset + 1.0;
    if (v > 0.0)
        position.scale(D / v);
    // A zero or NaN length has no direction to scale, so it also ends at the farthest position.
    if (D - 1.0 > kMaxRange || !(v > 0.0)) {
        position = { 0.0, 0.0, -(kMaxRange + 1.0) };
        velocity = {};
    }
    // The drag has already moved the camera, so step must not coast on top of it.
    mode = -1;
    return dy != 0.0;
}

bool ZoomIntegrator::setLevel(double level, double flightAngle)
{
    targetLevel = level;
    startLevel = currentLevel();
    angle = flightAngle;
    return targetLevel != startLevel;
}

bool ZoomIntegrator::setTiltHeading(double tiltDegrees, double headingDegrees)
{
    const Matrix44d m
        = buildViewMatrix({ -kPi, 0.0, 1.0, tiltDegrees * kPi / 180.0, headingDegrees * kPi / 180.0, 0, 0 });
    targetOrientation.setFromMatrix(m);
    targetOrientation = quaternionNormalized(targetOrientation);
    startOrientation = orientation;
    velocity = {};
    return differs(targetOrientation, startOrientation);
}

bool ZoomIntegrator::step(double t)
{
    bool moved = false;
    if (mode == 1) {
        const double c = 0.5 - 0.5 * std::cos(t * kPi);
        if (levelActive) {
            double range;
            double level;
            if (linear) {
                // The level moves by the mean of t and its eased value: at t = 0.25 that is 0.198,
                // so a flight from level 4 to 8 is at 4.79.
                const double o = t + c;
                level = (1.0 - o / 2.0) * startLevel + (o / 2.0) * targetLevel;
                range = rangeOfLevel(level);
            } else {
                // The lift is zero at both ends and highest midway, growing with the angle flown:
                // half a turn rises by about 0.79. t must not pass 1, where the sine turns
                // negative and its power is NaN.
                const double lift = 0.5 * std::pow(std::sin(t * kPi), 1.2) * std::pow(std::fabs(angle), 0.4);
                range = (1.0 - c) * rangeOfLevel(startLevel) + c * rangeOfLevel(targetLevel) + lift;
                level = levelOfRange(range);
            }
            // Written as a negation so that a NaN level also falls back to the farthest range.
            if (!(level >= kMinLevel))
                range = kMaxRange;
            position = { 0.0, 0.0, -(range + 1.0) };
            moved = true;
        }
        if (targetSet) {
            orientation.slerp(startOrientation, targetOrientation, linear ? t : c);
            moved = true;
        }
    } else if (mode == 2) {
        if (levelActive) {
            targetLevel = std::max(targetLevel, kMinLevel);
            position = { 0.0, 0.0, -(rangeOfLevel(targetLevel) + 1.0) };
            moved = true;
        }
        if (targetSet) {
            orientation = targetOrientation;
            moved = true;
        }
    } else if (mode == 0 && dragDistance > dragThreshold) {
        const double k = clampedFrameStep(kLongestCoastStep);
        const double r = position.length();
        // The coast continues from the distance to the drag's focus. A last step of 0.1 at 0.02 s
        // per frame adds 0.02 levels, about one level a second, without slowing.
        const double level = levelOfRange(r - 1.0 - focusOffset) + kZoomCoastRate * k * velocity.z;
        const double D = rangeOfLevel(level) + focusOffset + 1.0;
        if (r > 0.0)
            position.scale(D / r);
        if (D - 1.0 >= kMaxRange || !(r > 0.0)) {
            mode = -1;
            velocity = {};
            position = { 0.0, 0.0, -(kMaxRange + 1.0) };
        }
        moved = true;
    }
    // Brings the focus at (0, 0, 1) to the origin, turns there, then moves it out to the range, so
    // tilt and heading pivot about the focus and do not change its distance.
    Matrix44d m;
    m.makeTranslation(0.0, 0.0, -1.0);
    m.multiply(m, quaternionMatrix(orientation));
    m.multiply(m, translation(position));
    m.multiply(m, translation({ 0.0, 0.0, 1.0 }));
    matrix = m;
    if (!inverse.setInverse(matrix))
        inverse = kMatrix44dIdentity;
    return moved;
}
