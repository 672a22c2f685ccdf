// 4x4 matrices of the globe code, row-major: element (row r, column c) is at
// index 4r + c. Points are row vectors multiplied from the left (p' = p x M),
// so the translation sits in the fourth row (elements 12, 13, 14), element 15
// is 1 for affine matrices, and a product A x B applies A first. Matrix44f is
// the float copy handed to the graphics layer (same layout as igMatrix44f).
#pragma once

#include "common/base/Vec3d.h"

class Quaternion;

struct Matrix44d {
    double m[16] = {};

    // The 16 elements in storage order.
    void setComponents(const double (&elements)[16]);

    // Rotation by angle (radians) about axis, which the caller passes as a
    // unit vector (it is not normalised here). With row vectors this matrix
    // turns points by minus the angle: clockwise seen from the axis tip.
    void makeRotation(const Vec3d& axis, double angle);
    // Sixteen elements given row by row (the translation is the fourth row).
    void set(double m00, double m01, double m02, double m03, double m10, double m11, double m12, double m13, double m20,
        double m21, double m22, double m23, double m30, double m31, double m32, double m33);
    // Identity with (x, y, z, 1) as the fourth row.
    void makeTranslation(double x, double y, double z);
    // Diagonal (scale.x, scale.y, scale.z, 1).
    void makeScale(const Vec3d& scale);
    // The textbook matrix of a unit quaternion (x, y, z, w) stored row by
    // row; like makeRotation, it turns row vectors by minus the angle.
    void makeRotationFromQuaternion(const Quaternion& q);
    // this := a x b. Either operand may be this matrix.
    void multiply(const Matrix44d& a, const Matrix44d& b);
    // this := inverse of source (source may be this). A well-conditioned
    // matrix is inverted by its adjugate, any other by setInverseByElimination.
    // False on a singular matrix, leaving the partly reduced matrix (callers
    // that must not use it check the result).
    bool setInverse(const Matrix44d& source);
    // The same by Gauss-Jordan elimination with full pivoting.
    bool setInverseByElimination(const Matrix44d& source);
    // The point p x M (row vector, translation row included).
    Vec3d transformPoint(const Vec3d& p) const;
};

struct Matrix44f {
    float m[16] = {};

    // Each element of source rounded to float, same order.
    void setFromDouble(const Matrix44d& source);
};

static_assert(sizeof(Matrix44d) == 128 && sizeof(Matrix44f) == 64);

// clang-format off
inline constexpr Matrix44d kMatrix44dIdentity{{1.0, 0.0, 0.0, 0.0, //
                                               0.0, 1.0, 0.0, 0.0, //
                                               0.0, 0.0, 1.0, 0.0, //
                                               0.0, 0.0, 0.0, 1.0}};
// clang-format on
