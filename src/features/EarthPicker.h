// What the view footprint asks of the motion model: cast a ray through a
// point of the window onto the globe, and the globe point it found. The
// navigation's motion model implements it; SphereEarthPicker is a plain
// camera over the unit sphere for tools and tests.
#pragma once

#include "common/base/Vec3d.h"

class EarthPicker {
public:
    virtual ~EarthPicker() = default;
    // Casts the ray through (x, y), normalised window coordinates in -1..1
    // (x right, y up). True when it meets the globe; on a miss the point on
    // the horizon is kept instead.
    virtual bool pickEarthPoint(double x, double y) = 0;
    // The last picked point in globe coordinates (longitude/180, latitude/180, altitude).
    virtual Vec3d getGlobePoint() = 0;
};
