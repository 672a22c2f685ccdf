// The camera's numeric core: rotation matrices and quaternion products, the
// seven-number view record with its two matrix forms and its decomposition,
// the distance between two views along the hyperbolic fly-to path, and the
// look-at matrix. Pure functions, row-vector matrices (Matrix44d.h), angles
// in radians, distances in earth radii.
//
// A view record (a, b, c, d, e, f, g): the longitude a and latitude b of the
// point the view is built around (its unit vector is
// (-cos b sin a, sin b, -cos b cos a)), the distance c, the tilt d, the
// heading e, and the pitch f and yaw g of the camera away from that point.
#pragma once

#include "common/base/Matrix44d.h"
#include "common/base/Quaternion.h"
#include "common/base/Vec3d.h"

struct ViewRecord {
    double a = 0.0; // longitude (radians)
    double b = 0.0; // latitude (radians)
    double c = 0.0; // distance (earth radii)
    double d = 0.0; // tilt
    double e = 0.0; // heading
    double f = 0.0; // pitch
    double g = 0.0; // yaw
};

// The record cameras put in unused key slots, and the start view.
inline constexpr ViewRecord kNeutralViewRecord { -3.141592653589793, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0 };
inline constexpr ViewRecord kStartViewRecord { 3.141592653589793, 0.0, 10.0, 0.0, 0.0, 0.0, 0.0 };

// Right-handed rotation by angle about x (0), y (1) or z (2), for row vectors.
Matrix44d rotationMatrix(int axis, double angle);

// Unit quaternion of a turn about axis (normalised here; a zero axis gives
// a zero vector part).
Quaternion quaternionFromAxisAngle(const Vec3d& axis, double angle);
// Hamilton product a * b; its matrix is R(a) x R(b).
Quaternion quaternionMultiply(const Quaternion& a, const Quaternion& b);
// q / |q|; the identity when q has length 0 or is not finite.
Quaternion quaternionNormalized(const Quaternion& q);
// The rotation matrix of q (Matrix44d::makeRotationFromQuaternion).
Matrix44d quaternionMatrix(const Quaternion& q);

// Globe-centre form: R_y(pi - a) x R_x(b) x R_z(e) x R_x(-d) x T(0, 0, -(c + 1)) x R_x(-f) x R_y(-g).
Matrix44d buildViewMatrix(const ViewRecord& record);
// Focus form: R_y(pi - a) x R_x(b) x T(0, 0, -1) x R_z(e) x R_x(-d) x T(0, 0, -c) x R_x(-f) x R_y(-g).
Matrix44d buildFocusViewMatrix(const ViewRecord& record);
// The record whose focus form reproduces the rigid matrix m.
ViewRecord decomposeViewMatrix(const Matrix44d& m);
// The globe rotation (a, b, -1, 0, 0, 0, 0) and the zoom part (pi, 0, c, d, e, f, g) of m.
void splitViewMatrix(const Matrix44d& m, ViewRecord& rotation, ViewRecord& zoom);

// Length of the fly-to path from A to B; with out, the view at fraction t
// of it. aspect > 0 flattens the climb; bonusTurns adds whole heading turns.
double viewDistance(
    const ViewRecord& from, const ViewRecord& to, double t, double aspect, ViewRecord* out, double bonusTurns);
// viewDistance between two view matrices; out receives the globe-centre
// form of the view at t.
double planFlyTo(
    const Matrix44d& from, const Matrix44d& to, double t, double aspect, Matrix44d* out, double bonusTurns);

// The view from eye towards target with the given up (perpendicular to eye - target).
Matrix44d lookAtMatrix(const Vec3d& eye, const Vec3d& target, const Vec3d& up);

// True when all sixteen elements are finite.
bool isFiniteMatrix(const Matrix44d& m);
