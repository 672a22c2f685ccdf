/*
 * Runs the frame of whichever camera model is current and gives models their picking. activate
 * hands over the view, update then steps the model, lifts it off the terrain and commits, and push
 * goes through only for the current model. The pick fields are shared results: each pickEarthPoint
 * overwrites them, so callers read them straight after the call.
 */
#include "navigation/MotionModel.h"

#include "common/base/GlobeMath.h"
#include "common/base/Log.h"
#include "common/base/Matrix44d.h"
#include "common/base/RayTests.h"
#include "navigation/TerrainQuery.h"
#include "navigation/ViewState.h"

#include <cmath>

namespace {

// The surface distance reports terrain within this factor of the near
// sphere's radius, and the update pushes only what is below one radius.
constexpr double kClearanceFactor = 1.02;

} // namespace

mwMotionModel::mwMotionModel(ViewState* view)
    : viewState(view)
{
}

mwMotionModel::~mwMotionModel()
{
    if (viewState == nullptr || viewState->current == nullptr)
        return;
    // When this is the current model, the base deactivate runs, because the derived part is
    // already destroyed.
    viewState->current->deactivate();
    if (viewState->current == this)
        viewState->current = nullptr;
}

bool mwMotionModel::onMouseDrag(float, float, int, bool)
{
    return false;
}

void mwMotionModel::onController(int, int, float, float, float) { }

bool mwMotionModel::isCurrent() const
{
    return viewState != nullptr && viewState->current == this;
}

bool mwMotionModel::push(const Matrix44d& m)
{
    return viewState != nullptr && viewState->pushViewMatrix(this, m);
}

bool mwMotionModel::activate()
{
    if (viewState == nullptr || viewState->current == this)
        return false;
    if (viewState->current != nullptr)
        viewState->current->deactivate();
    // Must precede startFromView and update: both push and update refuse a model that is not
    // current.
    viewState->current = this;
    if (startFromView())
        return update();
    return false;
}

bool mwMotionModel::update()
{
    // Steady motion swings between 1 and 0 and ends each moving frame at 1; the first still frame
    // drops it to 0, which isIdle reads as idle.
    if (activity > 0)
        --activity;
    if (!isCurrent())
        return false;
    bool moved = step();
    if (moved)
        ++activity;
    double d = 0.0;
    const bool hit = surfaceDistance(d);
    const bool idle = isIdle();
    if (idle && !hit && !moved)
        return false;
    // The call stands left of || so that it runs even when step has already moved the view, and
    // before the commit so that the same frame shows the lift.
    if (hit && d < 0.0)
        moved = adjustAltitude(true, d) || moved;
    viewState->commit();
    afterCommit();
    if (moved)
        lastMoveTime = viewState->seconds ? viewState->seconds() : 0.0;
    return moved;
}

bool mwMotionModel::surfaceDistance(double& d)
{
    d = 0.0;
    if (viewState == nullptr || viewState->terrain == nullptr)
        return false;
    const double r = viewState->nearSphere.radius;
    Vec3d g = viewState->nearSphere.centre;
    cartesianToGeo(g);
    const bool hit = viewState->terrain->clampToGround(g, kClearanceFactor * r, d);
    if (!std::isfinite(d)) {
        d = 0.0;
        return false;
    }
    // With a radius of 0.001 this adds 0.00002: a raw -0.00001 turns positive and is left alone,
    // while -0.00005 becomes -0.00003 and raises the eye.
    d += (kClearanceFactor - 1.0) * r;
    return hit;
}

bool mwMotionModel::pickEarthPoint(double x, double y)
{
    if (viewState == nullptr)
        return false;
    const ViewState& view = *viewState;
    const bool hit = screenRay(x, y, view.position, view.forward, view.right, view.up, kVec3dZero, 1.0, globePointXYZ);
    globePoint = globePointXYZ;
    cartesianToGeo(globePoint);
    // The globe point is the default; a terrain hit below replaces only the picked pair, never
    // globePoint.
    pickedPointXYZ = globePointXYZ;
    pickedPoint = globePoint;
    if (!hit)
        return false;
    Vec3f terrainHit;
    if (view.terrain != nullptr
        && view.terrain->pick({ float(view.position.x), float(view.position.y), float(view.position.z) },
            { float(globePointXYZ.x), float(globePointXYZ.y), float(globePointXYZ.z) }, terrainHit)) {
        pickedPointXYZ = { terrainHit.x, terrainHit.y, terrainHit.z };
        pickedPoint = pickedPointXYZ;
        cartesianToGeo(pickedPoint);
    }
    return true;
}
