// Ray tests of the cameras and the terrain picker: against the unit globe,
// any sphere, a screen ray through the view frustum, and triangles (the
// triangle test runs in single precision: it is called for every face of
// every picked terrain mesh). A sphere test that misses still delivers the
// point of the horizon circle seen from the origin towards the direction.
#pragma once

#include "common/base/Vec3d.h"

// Near intersection of the ray p + s d with the unit sphere; on a miss (or
// when the origin is outside and the ray points away) the horizon point and
// false. A zero or non-finite direction misses with the sphere point under p.
bool rayUnitSphere(const Vec3d& p, const Vec3d& d, Vec3d& out);
// The same against the sphere of the given centre and radius (> 0).
bool raySphere(const Vec3d& origin, const Vec3d& direction, const Vec3d& centre, double radius, Vec3d& out);
// Ray from eye along forward + sx right + sy up against a sphere.
bool screenRay(double sx, double sy, const Vec3d& eye, const Vec3d& forward, const Vec3d& right, const Vec3d& up,
    const Vec3d& centre, double radius, Vec3d& out);

// Triangle ABC hit by the ray o + t d (t >= 0). orientation > 0 or < 0
// accepts one winding as seen along the ray, 0 both.
bool rayIntersectsTriangle(const Vec3f& o, const Vec3f& d, const Vec3f& a, const Vec3f& b, const Vec3f& c,
    float orientation, Vec3f& hit, float& distance);
// The nearest of the faceCount triangles corners[3f], corners[3f+1],
// corners[3f+2] hit by the ray, by the test of rayIntersectsTriangle (same
// results face by face), four faces at a time. Returns its index (the lowest
// on equal distances) with its hit point and distance, or -1.
int nearestRayTriangle(const Vec3f& o, const Vec3f& d, const Vec3f* corners, int faceCount, float orientation,
    Vec3f& hit, float& distance);
// Height at (p.x, p.y) of the plane of ABC when p lies inside it (x-y plane).
bool triangleHeightAt(const Vec3d& p, const Vec3d& a, const Vec3d& b, const Vec3d& c, double orientation, double& z);
