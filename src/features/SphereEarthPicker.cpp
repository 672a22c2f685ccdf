#include "features/SphereEarthPicker.h"

#include "common/base/GlobeMath.h"
#include "common/base/ScalarMath.h"

#include <cmath>

namespace {

double dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return Vec3d { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

Vec3d unit(const Vec3d& v)
{
    Vec3d u = v;
    u.normalize(v);
    return u;
}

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
    picker.forward = unit(Vec3d { target.x - eye.x, target.y - eye.y, target.z - eye.z });
    Vec3d north { 0, 1, 0 };
    if (std::fabs(dot(north, picker.forward)) > 0.999)
        north = Vec3d { 0, 0, -1 };
    picker.right = unit(cross(picker.forward, north));
    picker.up = cross(picker.right, picker.forward);
    picker.halfWidth = picker.halfHeight = std::tan(fovDegrees * kPi / 360.0);
    return picker;
}

SphereEarthPicker SphereEarthPicker::lookingDown(double longitude, double latitude, double altitude, double fovDegrees)
{
    return lookingAt(globeCartesian(longitude, latitude, altitude), longitude, latitude, fovDegrees);
}

bool SphereEarthPicker::pickEarthPoint(double x, double y)
{
    const Vec3d direction = unit(Vec3d { forward.x + x * halfWidth * right.x + y * halfHeight * up.x,
        forward.y + x * halfWidth * right.y + y * halfHeight * up.y,
        forward.z + x * halfWidth * right.z + y * halfHeight * up.z });
    // |eye + t d|^2 = 1: t^2 + 2 b t + c = 0.
    const double b = dot(eye, direction);
    const double c = dot(eye, eye) - 1.0;
    const double discriminant = b * b - c;
    Vec3d point;
    bool hit = false;
    if (discriminant >= 0.0 && -b - std::sqrt(discriminant) > 0.0) {
        const double t = -b - std::sqrt(discriminant);
        point = Vec3d { eye.x + t * direction.x, eye.y + t * direction.y, eye.z + t * direction.z };
        hit = true;
    } else {
        // The sphere point under the ray's closest approach to the centre.
        const double t = -b > 0.0 ? -b : 0.0;
        point = unit(Vec3d { eye.x + t * direction.x, eye.y + t * direction.y, eye.z + t * direction.z });
    }
    cartesianToGeo(point);
    picked = point;
    return hit;
}
