// Conversions between globe coordinates and the Cartesian globe frame, done
// in place many times per frame by the terrain, cameras, labels and overlays.
//
// Globe coordinates: x = longitude / 180 in [-1, 1] (east positive),
// y = latitude / 180 in [-0.5, 0.5] (north positive), z = altitude above the
// sphere in earth radii.
// Cartesian frame: the unit sphere is the earth's surface, centred on the
// origin; +Y is the north pole, longitude 0 lies on -Z, 90 W on +X, 90 E on
// -X and 180 on +Z.
#pragma once

#include "common/base/Vec3d.h"

// Globe coordinates to Cartesian, in place.
void geoToCartesian(Vec3d& point);
// The same in single precision (pi as the float 3.1415927), products in double.
void geoToCartesianF(Vec3f& point);

// Cartesian to globe coordinates, in place. Longitudes come back in [-1, 1];
// +Z gives exactly -1 (only values below -1 are wrapped).
void cartesianToGeo(Vec3d& point);
void cartesianToGeoF(Vec3f& point);

// Per component the smallest and largest of cartesianToGeo over
// points[0 .. count-1], exactly as converting every point would give, taken
// from min = 1 and max = -1 (an empty BoxQuery) and skipping NaN components.
// Converts only the points that can be extremes.
void geoBoundsOfCartesian(const Vec3d* points, int count, Vec3d& min, Vec3d& max);

// Nearest point of the 2-D polyline points[0 .. count-1] (z ignored) to
// (px, py). Returns the squared distance, or 2.0 when no segment comes
// closer than that. param receives the position along the winning segment
// (0 at its start, 1 at its end; the segment's index is not reported) and side
// 1 when the point lies left of that segment (cross product >= 0), else -1.
double nearestPointOnPolyline(const Vec3d* points, int count, double px, double py, double& param, int& side);
