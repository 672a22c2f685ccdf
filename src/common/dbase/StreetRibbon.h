// The geometry of a street: its half-width from the road class and the road
// settings, and the ribbon, a triangle strip whose vertex pairs follow the
// road's two edges. Pure arithmetic on the points; any thread.
//
// Directions are taken in the longitude-latitude plane in single precision.
// At an inner point the pair stands on the perpendicular of the bisector of
// the incoming and outgoing directions (so a gentle bend narrows the road a
// little); a corner turning by pi/4 or more is bevelled with six vertices that
// pivot about the corner's inner point while the outer edge runs through the
// incoming edge, the bisector and the outgoing edge. Vertex pairs (2j, 2j + 1)
// are thus stations across the road, which the street's name follows.
#pragma once

#include "common/base/Vec3d.h"
#include "kit/core/igMath.h"

#include <cstdint>
#include <vector>

struct RoadInfo;

constexpr float kMinimalHalfWidth = 2e-7f; // earth radii: a class without width
constexpr float kSharpCorner = 0.78539816f; // pi / 4

// The half-width (earth radii) of a road of class roadClass: the class's level
// times the scale, or kMinimalHalfWidth outside 0..23, for class 23 (which has
// no level) and whenever the product is 0 or not a number.
float streetHalfWidth(int roadClass, const RoadInfo& info);

// Writes the ribbon of points (globe coordinates: longitude/180, latitude/180,
// altitude) as globe Cartesian positions minus origin, in float: what
// geoToCartesian gives for each vertex, to well within the float. Returns
// false with out empty for fewer than two points or a point that is not
// finite. A segment without length in the plane (an altitude step) is taken
// as straight; a reversal is capped within a half-width of its point.
bool buildStreetRibbon(
    const Vec3d* points, uint32_t count, float halfWidth, const Vec3d& origin, std::vector<igVec3f>& out);

// The vertices buildStreetRibbon writes for these points: 2 per point and 4
// more per sharp corner; 0 when it writes none.
uint32_t streetRibbonVertexCount(const Vec3d* points, uint32_t count);
