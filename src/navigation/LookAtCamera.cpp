/*
 * Keeps an eye and a focus as unit directions plus altitudes over a globe of radius 1 and turns
 * them into a view matrix. Setters and picks only store points; updateView builds lookMatrix and
 * marks it pending, and the next step pushes it once. adjustAltitude also pushes at once, so that
 * the raised eye is in the view that update commits in the same frame.
 */
#include "navigation/LookAtCamera.h"

#include "common/base/ViewRecord.h"
#include "navigation/ViewState.h"

#include <cmath>

namespace {

// A point's unit direction and altitude; a point that is not finite or at
// the centre keeps the old ones.
void split(const Vec3d& p, Vec3d& direction, double& altitude)
{
    const double length = p.length();
    // Written as a negated test so that a NaN length is rejected too.
    if (!(length > 0.0) || !std::isfinite(length))
        return;
    direction = { p.x / length, p.y / length, p.z / length };
    altitude = length - 1.0;
}

} // namespace

mwLookAtCamera::mwLookAtCamera(ViewState* view)
    : mwMotionModel(view)
    , lookMatrix(kMatrix44dIdentity)
{
    className = u"mwLookAtCamera";
}

void mwLookAtCamera::setEye(const Vec3d& p)
{
    split(p, eyeDir, eyeAltitude);
}

void mwLookAtCamera::setFocus(const Vec3d& p)
{
    split(p, focusDir, focusAltitude);
}

Vec3d mwLookAtCamera::getEye() const
{
    return { eyeDir.x * (eyeAltitude + 1.0), eyeDir.y * (eyeAltitude + 1.0), eyeDir.z * (eyeAltitude + 1.0) };
}

Vec3d mwLookAtCamera::getFocus() const
{
    return { focusDir.x * (focusAltitude + 1.0), focusDir.y * (focusAltitude + 1.0),
        focusDir.z * (focusAltitude + 1.0) };
}

void mwLookAtCamera::updateView()
{
    const Vec3d eye = getEye();
    Vec3d focus = getFocus();
    if (eye.x == focus.x && eye.y == focus.y && eye.z == focus.z)
        focus.scale(0.9); // towards the globe centre, so that a direction exists
    const Vec3d d { focus.x - eye.x, focus.y - eye.y, focus.z - eye.z };
    // This is the eye vector without its part along d, scaled by dd, hence the relative threshold
    // below. With eye and focus both at (0, 0, 1), the focus becomes (0, 0, 0.9), up comes out
    // zero and the y axis is taken.
    Vec3d up = d.cross(eye.cross(d));
    const double dd = d.dot(d);
    if (!(up.length() > 1e-12 * dd * (eye.length() + 1.0))) {
        // Looking straight down or up the eye's vertical: take north made
        // perpendicular to the view, else a fixed axis.
        const Vec3d axes[2] = { { 0.0, 1.0, 0.0 }, { 0.0, 0.0, 1.0 } };
        for (const Vec3d& axis : axes) {
            const double k = axis.dot(d) / dd;
            up = { axis.x - k * d.x, axis.y - k * d.y, axis.z - k * d.z };
            if (up.length() > 1e-6)
                break;
        }
    }
    lookMatrix = lookAtMatrix(eye, focus, up);
    pending = true;
}

bool mwLookAtCamera::onMouseDrag(float x, float y, int phase, bool flag)
{
    if (phase == 0) {
        if (!flag)
            return false;
        const bool hit = pickEarthPoint(x, y);
        if (hit)
            setEye(pickedPointXYZ);
        eyeSet = true;
        return hit;
    }
    if (phase == 1) {
        if (!flag || !pickEarthPoint(x, y))
            return false;
        setFocus(pickedPointXYZ);
        // Eye and focus then coincide, which updateView resolves by pulling the focus inwards: the
        // view looks straight down.
        if (!eyeSet)
            setEye(pickedPointXYZ);
        updateView();
        return true;
    }
    return true;
}

bool mwLookAtCamera::step()
{
    if (!pending)
        return false;
    push(lookMatrix);
    pending = false;
    return true;
}

bool mwLookAtCamera::adjustAltitude(bool flag, double amount)
{
    if (!flag || !std::isfinite(amount))
        return false;
    // amount is negative: -0.01 raises the eye by 0.01.
    eyeAltitude -= amount;
    updateView();
    push(lookMatrix);
    pending = true;
    return true;
}

bool mwLookAtCamera::startFromView()
{
    // False tells activate that there is no new view to run an update for.
    lookMatrix = viewState->committedMatrix();
    return false;
}
