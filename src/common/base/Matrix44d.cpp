#include "common/base/Matrix44d.h"

#include <cmath>

void Matrix44d::setComponents(const double (&elements)[16])
{
    for (int i = 0; i < 16; ++i)
        m[i] = elements[i];
}

void Matrix44d::makeRotation(const Vec3d& axis, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    const double x = axis.x;
    const double y = axis.y;
    const double z = axis.z;
    const double rows[16] = {
        c + x * x * t,     x * y * t - z * s, x * z * t + y * s, 0.0, //
        x * y * t + z * s, c + y * y * t,     y * z * t - x * s, 0.0, //
        x * z * t - y * s, y * z * t + x * s, c + z * z * t,     0.0, //
        0.0,               0.0,               0.0,               1.0,
    };
    setComponents(rows);
}

void Matrix44f::setFromDouble(const Matrix44d& source)
{
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(source.m[i]);
}
