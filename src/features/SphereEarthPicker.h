// A camera over the unit sphere that picks like the motion model: an eye
// (Cartesian, +Y north), a unit forward, right and up, and the half-angles of
// the view. A ray that misses keeps the sphere point nearest to it (the
// horizon seen along that ray).
#pragma once

#include "features/EarthPicker.h"

class SphereEarthPicker : public EarthPicker {
public:
    // Looks from the eye at the globe point under (longitude, latitude) in
    // degrees, with a square field of view of fovDegrees and north up.
    static SphereEarthPicker lookingAt(const Vec3d& eye, double longitude, double latitude, double fovDegrees);
    // Looks straight down at the centre from above (longitude, latitude) at
    // altitude (earth radii).
    static SphereEarthPicker lookingDown(double longitude, double latitude, double altitude, double fovDegrees);

    bool pickEarthPoint(double x, double y) override;
    Vec3d getGlobePoint() override { return picked; }

    Vec3d eye;
    Vec3d forward;
    Vec3d right;
    Vec3d up;
    double halfWidth = 0.5; // tan of the horizontal half-angle
    double halfHeight = 0.5; // tan of the vertical half-angle

private:
    Vec3d picked;
};
