// Surface distance on the ellipsoid by Andoyer-Lambert: the spherical
// distance with a first-order flattening correction, good to a few metres
// over the distances the ruler measures.
#pragma once

#include "common/base/Vec3d.h"

struct Ellipsoid {
    double equatorialRadius = 6378.137; // kilometres
    double flattening = 1.0 / 298.257223563;
};

// Distance between two points in globe coordinates (longitude/180,
// latitude/180, altitude ignored), in the radius's unit. 0 for the same
// ground position; antipodes get half the great circle.
double geodesicDistance(const Vec3d& p, const Vec3d& q, const Ellipsoid& ellipsoid);
