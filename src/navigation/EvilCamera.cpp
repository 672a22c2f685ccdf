/*
 * Turns drags and pan rates into input for two integrators, rotation and zoom, which the base
 * class steps. A drag must begin with a press, since that stores the grab radius the later moves
 * use. Drags set both modes to -1 and raise pendingMove so that the next step reports movement;
 * tick sets the modes to 0 if the last move was recent.
 */
#include "navigation/EvilCamera.h"

#include "common/base/RayTests.h"
#include "navigation/ViewState.h"

#include <cmath>

namespace {

// A release this long after the last movement stops the globe.
constexpr double kCoastWindow = 0.1;

} // namespace

mwEvilCamera::mwEvilCamera(ViewState* view)
    : mwTrackballMotion(view)
{
    className = u"mwEvilCamera";
}

void mwEvilCamera::rotateDrag(double x, double y, bool press)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    const bool hit = pickEarthPoint(x, y);
    Vec3d grab;
    if (press) {
        grab = pickedPointXYZ;
        // Later moves meet the pointer's ray with a sphere of this radius about the origin, so a
        // point grabbed on high ground keeps its height. A press that misses the globe uses radius
        // 1.
        rotation->grabRadius = hit ? pickedPointXYZ.length() : 1.0;
    } else {
        const ViewState& view = *viewState;
        screenRay(x, y, view.position, view.forward, view.right, view.up, kVec3dZero, rotation->grabRadius, grab);
    }
    // Into the rotation integrator's frame, where its drag turns apply: grab x its rotation.
    const Matrix44d& m = rotation->matrix;
    rotation->grab = { grab.x * m.m[0] + grab.y * m.m[4] + grab.z * m.m[8],
        grab.x * m.m[1] + grab.y * m.m[5] + grab.z * m.m[9], grab.x * m.m[2] + grab.y * m.m[6] + grab.z * m.m[10] };
    rotation->drag(x, y, press);
    rotation->mode = -1;
    zoom->mode = -1;
    pendingMove = true;
}

void mwEvilCamera::zoomDrag(double x, double y, bool press)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    pickEarthPoint(0.0, 0.0);
    const Vec3d& eye = viewState->position;
    const Vec3d d { eye.x - pickedPointXYZ.x, eye.y - pickedPointXYZ.y, eye.z - pickedPointXYZ.z };
    zoom->drag(x, y, press, d.length());
    rotation->mode = -1;
    zoom->mode = -1;
    pendingMove = true;
}

void mwEvilCamera::pan(double dx, double dy, double, double, bool alternate)
{
    pendingMove = rotation->pan(dx, dy, alternate, zoom->matrix);
    rotation->mode = -1;
    zoom->mode = -1;
}

bool mwEvilCamera::step()
{
    // The base step stands first because || would skip it if pendingMove were tested before it and
    // found true.
    const bool moved = mwTrackballMotion::step() || pendingMove;
    pendingMove = false;
    return moved;
}

void mwEvilCamera::tick()
{
    const double now = viewState->seconds ? viewState->seconds() : 0.0;
    if (now - lastMoveTime <= kCoastWindow) {
        rotation->mode = 0;
        zoom->mode = 0;
    }
}
