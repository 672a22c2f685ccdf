// Camera orientations as unit quaternions: interpolated with slerp and
// derived from the rotation part of a Matrix44d (row-vector convention,
// Matrix44d.h). (x, y, z) is the rotation part, w the scalar part.
#pragma once

#include "common/base/Matrix44d.h"

class Quaternion {
public:
    Quaternion() = default;
    Quaternion(double qx, double qy, double qz, double qw)
        : x(qx)
        , y(qy)
        , z(qz)
        , w(qw)
    {
    }
    virtual ~Quaternion() = default;

    // Sets this to the spherical interpolation from q1 (t = 0) to q2 (t = 1),
    // normalised, along the shorter arc (q1 is negated when q1 . q2 < 0).
    // Returns 1 - |q1 . q2|: 0 when both are the same rotation.
    double slerp(const Quaternion& q1, const Quaternion& q2, double t);

    // Sets this from the rotation in the upper 3x3 of matrix.
    void setFromMatrix(const Matrix44d& matrix);

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;
};
