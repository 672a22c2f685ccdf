/*
 * Keeps the view as two factors, a rotation and a zoom, and pushes their product each step. A view
 * that comes from elsewhere, at the start or after an altitude change, is split by
 * loadIntegrators, so that the next step continues from it and does not jump back. create() must
 * run before the other methods, because it makes the two integrators they use.
 */
#include "navigation/TrackballMotion.h"

#include "common/base/RayTests.h"
#include "common/base/ScalarMath.h"
#include "common/base/ViewRecord.h"
#include "common/registry/Value.h"
#include "navigation/ViewState.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTrackballMaxRange = 10.0;
// Coasting starts only after a pointer step longer than this many pixels.
constexpr double kThresholdPixels = 5.0;

Vec3d row(const Matrix44d& m, int r)
{
    return { m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2] };
}

} // namespace

mwTrackballMotion::mwTrackballMotion(ViewState* view)
    : mwMotionModel(view)
{
    className = u"mwTrackballMotion";
}

void mwTrackballMotion::create()
{
    rotation = std::make_unique<RotationIntegrator>();
    zoom = std::make_unique<ZoomIntegrator>();
}

Matrix44d mwTrackballMotion::composedMatrix() const
{
    Matrix44d m;
    m.multiply(rotation->matrix, zoom->matrix);
    return m;
}

bool mwTrackballMotion::step()
{
    // The threshold is a fraction of the view width, 5 / 1000 = 0.005 for 1000 pixels, and is set
    // anew each step because the width can change.
    const double threshold = kThresholdPixels / viewState->width;
    rotation->dragThreshold = threshold;
    zoom->dragThreshold = threshold;
    // Both integrators run before the results are joined; a call inside the || would be skipped
    // whenever the zoom moved.
    const bool zoomMoved = zoom->step(1.0);
    const bool rotationMoved = rotation->step(1.0);
    push(composedMatrix());
    return zoomMoved || rotationMoved;
}

void mwTrackballMotion::stop()
{
    rotation->stop();
    zoom->stop();
}

void mwTrackballMotion::loadIntegrators(const Matrix44d& m)
{
    ViewRecord rotationRecord;
    ViewRecord zoomRecord;
    splitViewMatrix(m, rotationRecord, zoomRecord);
    // std::clamp would pass a NaN through, so a non-finite distance is first replaced by the
    // maximum.
    zoomRecord.c = std::clamp(std::isfinite(zoomRecord.c) ? zoomRecord.c : kTrackballMaxRange, 0.0, kTrackballMaxRange);
    zoom->setMatrix(buildViewMatrix(zoomRecord));
    rotation->setMatrix(buildViewMatrix(rotationRecord));
}

bool mwTrackballMotion::startFromView()
{
    Matrix44d m = viewState->committedMatrix();
    // Level: remove the roll, and pitch a view that misses the globe down to its horizon.
    const Matrix44d& inverse = viewState->inverseMatrix;
    const Vec3d eye = row(inverse, 3);
    const Vec3d u = eye.unit();
    const Vec3d r = row(inverse, 0).unit();
    Vec3d f = row(inverse, 2).unit();
    f.scale(-1.0);
    const double alpha = asinClampedD(u.dot(r));
    double beta = 0.0;
    Vec3d horizon;
    // On a miss the view turns by beta, the angle between the view ray and the direction to the
    // point left in horizon. On a hit beta stays 0.
    if (!rayUnitSphere(eye, f, horizon)) {
        const Vec3d v = Vec3d { horizon.x - eye.x, horizon.y - eye.y, horizon.z - eye.z }.unit();
        beta = acosClampedD(v.dot(f));
    }
    bool changed = false;
    if (alpha != 0.0 || beta != 0.0) {
        m.multiply(m, rotationMatrix(0, beta));
        m.multiply(m, rotationMatrix(2, alpha));
        changed = true;
    }
    loadIntegrators(m);
    stop();
    // The composed matrix is pushed, not m, so the view shown agrees with the clamped distance in
    // the zoom integrator.
    if (changed)
        push(composedMatrix());
    if (viewState->settingsRoot != nullptr) {
        if (mwValue* heading = viewState->settingsRoot->find(u"model.heading"))
            startHeading = heading->getDouble();
    }
    return changed;
}

bool mwTrackballMotion::adjustAltitude(bool flag, double amount)
{
    if (!flag || !std::isfinite(amount))
        return false;
    // The globe point at the screen centre is the pivot: the eye rises, and the view turns to keep
    // that point centred. Looking straight down from 1.5 with amount -0.1, d0 is 0.5, d1 is 0.6
    // and delta is 0, so the view just backs off by 0.1.
    pickEarthPoint(0.0, 0.0);
    const Vec3d n = globePointXYZ.unit();
    const Vec3d eye = viewState->position;
    const Vec3d toEye { globePointXYZ.x - eye.x, globePointXYZ.y - eye.y, globePointXYZ.z - eye.z };
    const double d0 = toEye.length();
    const Vec3d up = eye.unit();
    const Vec3d raised { eye.x - amount * up.x, eye.y - amount * up.y, eye.z - amount * up.z };
    const Vec3d v { raised.x - globePointXYZ.x, raised.y - globePointXYZ.y, raised.z - globePointXYZ.z };
    const double d1 = v.length();
    if (!(d1 > 0.0))
        return false;
    const double a = acosClampedD(Vec3d { v.x / d1, v.y / d1, v.z / d1 }.dot(n));
    const double delta = a - viewState->tilt * kPi / 180.0;
    Matrix44d m = viewState->newestMatrix();
    Matrix44d t;
    // Moves the pivot to the origin, so that the turn leaves it in place; the last translation
    // sets it at the new distance d1.
    t.makeTranslation(0.0, 0.0, d0);
    m.multiply(m, t);
    Matrix44d turn;
    turn.makeRotation({ 1.0, 0.0, 0.0 }, delta);
    m.multiply(m, turn);
    t.makeTranslation(0.0, 0.0, -d1);
    m.multiply(m, t);
    if (rotation->mode == 1)
        rotation->mode = -1;
    zoom->stop();
    loadIntegrators(m);
    push(m);
    return true;
}
