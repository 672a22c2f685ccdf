/*
 * Builds a camera outside the unit sphere and intersects its view rays with the surface.
 * lookingAt() derives the basis from eye and target, lookingDown() reuses it, and pickEarthPoint()
 * turns window coordinates into a ray and keeps the geographic result for getGlobePoint() until
 * the next pick.
 */
#include "features/SphereEarthPicker.h"

#include "common/base/GlobeMath.h"
#include "common/base/ScalarMath.h"

#include <cmath>

namespace {

Vec3d globeCartesian(double longitude, double latitude, double altitude)
{
    Vec3d p { longitude / 180.0, latitude / 180.0, altitude };
    geoToCartesian(p);
    return p;
}

} // namespace

SphereEarthPicker SphereEarthPicker::lookingAt(const Vec3d& eye, double longitude, double latitude, double fovDegrees)
{
    SphereEarthPicker picker;
    picker.eye = eye;
    const Vec3d target = globeCartesian(longitude, latitude, 0.0);
    picker.forward = Vec3d { target.x - eye.x, target.y - eye.y, target.z - eye.z }.unit();
    Vec3d north { 0, 1, 0 };
    // Looking almost along the polar axis, north and forward are nearly parallel and their cross
    // product almost vanishes, so -z becomes the up hint.
    if (std::fabs(north.dot(picker.forward)) > 0.999)
        north = Vec3d { 0, 0, -1 };
    picker.right = picker.forward.cross(north).unit();
    picker.up = picker.right.cross(picker.forward);
    // fov * pi / 360 is half the angle in radians: 90 degrees gives tan(45 degrees) = 1.
    picker.halfWidth = picker.halfHeight = std::tan(fovDegrees * kPi / 360.0);
    return picker;
}

SphereEarthPicker SphereEarthPicker::lookingDown(double longitude, double latitude, double altitude, double fovDegrees)
{
    return lookingAt(globeCartesian(longitude, latitude, altitude), longitude, latitude, fovDegrees);
}

bool SphereEarthPicker::pickEarthPoint(double x, double y)
{
    const Vec3d through { forward.x + x * halfWidth * right.x + y * halfHeight * up.x,
        forward.y + x * halfWidth * right.y + y * halfHeight * up.y,
        forward.z + x * halfWidth * right.z + y * halfHeight * up.z };
    const Vec3d direction = through.unit();
    // |eye + t d|^2 = 1: t^2 + 2 b t + c = 0.
    const double b = eye.dot(direction);
    const double c = eye.dot(eye) - 1.0;
    const double discriminant = b * b - c;
    Vec3d point;
    bool hit = false;
    // Only the nearer root counts, and it must lie ahead of the eye. From distance 3 straight at
    // the centre, b = -3 and c = 8, so the discriminant is 1 and t = 2.
    if (discriminant >= 0.0 && -b - std::sqrt(discriminant) > 0.0) {
        const double t = -b - std::sqrt(discriminant);
        point = Vec3d { eye.x + t * direction.x, eye.y + t * direction.y, eye.z + t * direction.z };
        hit = true;
    } else {
        // The sphere point under the ray's closest approach to the centre.
        const double t = -b > 0.0 ? -b : 0.0;
        // A ray pointing away from the globe has t = 0, which leaves the surface point directly
        // below the eye.
        point = Vec3d { eye.x + t * direction.x, eye.y + t * direction.y, eye.z + t * direction.z }.unit();
    }
    cartesianToGeo(point);
    picked = point;
    return hit;
}
