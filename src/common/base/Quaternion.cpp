#include "common/base/Quaternion.h"

#include "common/base/ScalarMath.h"

#include <cmath>

namespace {

// Below this 1 - cos(angle) the two are interpolated linearly: sin(angle)
// would be too small to divide by.
constexpr double kLinearThreshold = 0.0001;

} // namespace

double Quaternion::slerp(const Quaternion& q1, const Quaternion& q2, double t)
{
    double sign = 1.0;
    double c = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    if (!(c >= 0.0)) { // negative or NaN: take the shorter arc
        sign = -1.0;
        c = -c;
    }
    double k1, k2;
    if (1.0 - c > kLinearThreshold) {
        const double angle = acosClampedD(c);
        const double s = std::sin(angle);
        k1 = std::sin((1.0 - t) * angle) / s;
        k2 = std::sin(t * angle) / s;
    } else {
        k1 = 1.0 - t;
        k2 = t;
    }
    k1 *= sign;
    // Through locals: this may be q1 or q2.
    double nx = k2 * q2.x + k1 * q1.x;
    double ny = k2 * q2.y + k1 * q1.y;
    double nz = k2 * q2.z + k1 * q1.z;
    double nw = k2 * q2.w + k1 * q1.w;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz + nw * nw);
    if (length != 0.0) {
        nx /= length;
        ny /= length;
        nz /= length;
        nw /= length;
    }
    x = nx;
    y = ny;
    z = nz;
    w = nw;
    return 1.0 - c;
}

void Quaternion::setFromMatrix(const Matrix44d& matrix)
{
    auto at = [&matrix](int row, int column) { return matrix.m[4 * row + column]; };
    const double m00 = at(0, 0);
    const double m11 = at(1, 1);
    const double m22 = at(2, 2);
    // d = 4 w^2. Where w is small the trace form divides by almost nothing
    // and a rotation near half a turn comes out as a tiny non-unit
    // quaternion, so the trace form is used only while |w| >= 1/2; below,
    // the form on the largest diagonal element is exact, and its sign is
    // turned to keep w >= 0 wherever the trace form would have been taken.
    const double d = m00 + m11 + m22 + 1.0;
    if (d >= 1.0) {
        const double s = 0.5 / std::sqrt(d);
        x = (at(2, 1) - at(1, 2)) * s;
        y = (at(0, 2) - at(2, 0)) * s;
        z = (at(1, 0) - at(0, 1)) * s;
        w = 0.25 / s;
        return;
    }
    if (m22 > (m00 >= m11 ? m00 : m11)) {
        const double s = 0.5 / std::sqrt(m22 + 1.0 - m00 - m11);
        x = (at(2, 0) + at(0, 2)) * s;
        y = (at(2, 1) + at(1, 2)) * s;
        z = 0.25 / s;
        w = (at(1, 0) - at(0, 1)) * s;
    } else if (m11 > m00) {
        const double s = 0.5 / std::sqrt(m11 + 1.0 - m00 - m22);
        x = (at(1, 0) + at(0, 1)) * s;
        y = 0.25 / s;
        z = (at(2, 1) + at(1, 2)) * s;
        w = (at(0, 2) - at(2, 0)) * s;
    } else {
        const double s = 0.5 / std::sqrt(m00 + 1.0 - m11 - m22);
        x = 0.25 / s;
        y = (at(1, 0) + at(0, 1)) * s;
        z = (at(2, 0) + at(0, 2)) * s;
        w = (at(2, 1) - at(1, 2)) * s;
    }
    if (d > 0.0 && w < 0.0) {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
    }
}
