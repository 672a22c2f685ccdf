// 4x4 matrices of the globe code, row-major: element (row r, column c) is at
// index 4r + c. Points are row vectors multiplied from the left (p' = p x M),
// so the translation sits in the fourth row (elements 12, 13, 14), element 15
// is 1 for affine matrices, and a product A x B applies A first. Matrix44f is
// the float copy handed to the graphics layer (same layout as igMatrix44f).
#pragma once

#include "common/base/Vec3d.h"

struct Matrix44d {
    double m[16] = {};

    // The 16 elements in storage order.
    void setComponents(const double (&elements)[16]);

    // Rotation by angle (radians) about axis, which the caller passes as a
    // unit vector (it is not normalised here). With row vectors this matrix
    // turns points by minus the angle: clockwise seen from the axis tip.
    void makeRotation(const Vec3d& axis, double angle);
};

struct Matrix44f {
    float m[16] = {};

    // Each element of source rounded to float, same order.
    void setFromDouble(const Matrix44d& source);
};

static_assert(sizeof(Matrix44d) == 128 && sizeof(Matrix44f) == 64);

inline constexpr Matrix44d kMatrix44dIdentity{{1.0, 0.0, 0.0, 0.0, //
                                               0.0, 1.0, 0.0, 0.0, //
                                               0.0, 0.0, 1.0, 0.0, //
                                               0.0, 0.0, 0.0, 1.0}};
