#include "navigation/ViewpointCamera.h"

#include "common/base/RayTests.h"
#include "common/base/ScalarMath.h"
#include "common/base/ViewRecord.h"
#include "navigation/ViewState.h"

#include <algorithm>
#include <cmath>

namespace {

Vec3d cameraRow(const Matrix44d& m, int r)
{
    return { m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2] };
}

// m x T(0, 0, before) x turn about x by angle x T(0, 0, -after).
Matrix44d turnAboutPointAhead(const Matrix44d& m, double before, double angle, double after)
{
    Matrix44d result = m;
    Matrix44d t;
    t.makeTranslation(0.0, 0.0, before);
    result.multiply(result, t);
    Matrix44d turn;
    turn.makeRotation({ 1.0, 0.0, 0.0 }, angle);
    result.multiply(result, turn);
    t.makeTranslation(0.0, 0.0, -after);
    result.multiply(result, t);
    return result;
}

} // namespace

mwViewpointCamera::mwViewpointCamera(ViewState* view)
    : mwMotionModel(view)
{
    className = u"mwViewpointCamera";
}

void mwViewpointCamera::create()
{
    pivotDistance = 0.0;
    spinRate = 0.0;
    startTilt = 0.0;
    tilt = 0.0;
    targetTilt = 0.0;
}

void mwViewpointCamera::setSpinRate(double angle)
{
    spinRate = std::isfinite(angle) ? angle : 0.0;
    resetTilt();
}

void mwViewpointCamera::setTilt(double angle, bool immediate)
{
    double target = 0.0;
    if (angle >= 0.0) // NaN and negative tilts give 0
        target = std::min(angle, maxTilt);
    targetTilt = target;
    startTilt = tilt;
    t = immediate ? 1.0 : 0.0;
    ++activity;
}

void mwViewpointCamera::resetTilt()
{
    targetTilt = startTilt = tilt;
    t = 1.0;
    ++activity;
}

bool mwViewpointCamera::step()
{
    advance(speed);
    Matrix44d m = viewState->newestMatrix();
    // Whether this step tilts is decided before the tilt moves: the step that
    // reaches the target (every step of an immediate tilt) must still be written.
    const bool tilting = tilt != targetTilt;
    if (tilting) {
        previousTilt = tilt;
        tilt = targetTilt * t + (1.0 - t) * startTilt;
        m = turnAboutPointAhead(m, pivotDistance, tilt - previousTilt, pivotDistance);
    }
    if (spinRate != 0.0) {
        Matrix44d spin;
        spin.makeRotation(axis, spinRate);
        m.multiply(spin, m);
    } else if (!tilting) {
        spinRate = 0.0;
        return false;
    }
    push(m);
    spinRate = 0.0;
    return true;
}

bool mwViewpointCamera::startFromView()
{
    stop();
    Matrix44d m = viewState->committedMatrix();
    bool changed = false;
    // Level as the trackball does: no roll, and an axis that meets the globe.
    const Matrix44d& inverse = viewState->inverseMatrix;
    const Vec3d eye = cameraRow(inverse, 3);
    const Vec3d u = eye.unit();
    const Vec3d r = cameraRow(inverse, 0).unit();
    Vec3d f = cameraRow(inverse, 2).unit();
    f.scale(-1.0);
    const double alpha = asinClampedD(u.dot(r));
    double beta = 0.0;
    Vec3d horizon;
    if (!rayUnitSphere(eye, f, horizon))
        beta = acosClampedD(Vec3d { horizon.x - eye.x, horizon.y - eye.y, horizon.z - eye.z }.unit().dot(f));
    if (alpha != 0.0 || beta != 0.0) {
        m.multiply(m, rotationMatrix(0, beta));
        m.multiply(m, rotationMatrix(2, alpha));
        changed = push(m);
    }
    pickEarthPoint(0.0, 0.0);
    pivot = pickedPointXYZ;
    axis = pivot.unit();
    // On or below the sphere (rounding, or a pick into a basin) 1/|pivot| is
    // 1 or more and asin has no value: the limit is then a quarter turn.
    const double pivotLength = pivot.length();
    maxTilt = pivotLength > 1.0 ? std::asin(1.0 / pivotLength) : kPi / 2.0;
    if (!std::isfinite(maxTilt))
        maxTilt = 0.0;
    const Vec3d& position = viewState->position;
    pivotDistance = Vec3d { position.x - pivot.x, position.y - pivot.y, position.z - pivot.z }.length();
    tilt = viewState->tilt * kPi / 180.0;
    resetTilt();
    return changed;
}

bool mwViewpointCamera::adjustAltitude(bool flag, double amount)
{
    if (!flag || !std::isfinite(amount))
        return false;
    const Vec3d eye = viewState->position;
    const Vec3d up = eye.unit();
    const Vec3d raised { eye.x - amount * up.x, eye.y - amount * up.y, eye.z - amount * up.z };
    const Vec3d v { raised.x - pivot.x, raised.y - pivot.y, raised.z - pivot.z };
    const double d1 = v.length();
    if (!(d1 > 0.0))
        return false;
    const double a = acosClampedD(Vec3d { v.x / d1, v.y / d1, v.z / d1 }.dot(axis));
    const double viewTilt = viewState->tilt * kPi / 180.0;
    const Matrix44d m = turnAboutPointAhead(viewState->newestMatrix(), pivotDistance, a - viewTilt, d1);
    push(m);
    pivotDistance = d1;
    tilt = viewTilt;
    resetTilt();
    return true;
}
