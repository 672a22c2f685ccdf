/*
 * Forwards to the C++ maths library; the float versions compute in double and round once at the
 * end, and the inverse sine and cosine first pass through clampUnit.
 */
#include "common/base/ScalarMath.h"

#include <cmath>

namespace {

double clampUnit(double value)
{
    // NaN fails both range comparisons, so it is tested by name; as -1 it gives pi from acos.
    if (std::isnan(value) || value < -1.0)
        return -1.0;
    return value > 1.0 ? 1.0 : value;
}

} // namespace

float absF(float value)
{
    return static_cast<float>(std::fabs(static_cast<double>(value)));
}
double absD(double value)
{
    return std::fabs(value);
}
float sqrtF(float value)
{
    return static_cast<float>(std::sqrt(static_cast<double>(value)));
}
double sqrtD(double value)
{
    return std::sqrt(value);
}

float acosClampedF(float value)
{
    return static_cast<float>(acosClampedD(value));
}
double acosClampedD(double value)
{
    return std::acos(clampUnit(value));
}
double asinClampedD(double value)
{
    return std::asin(clampUnit(value));
}

float powF(float base, float exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
double powD(double base, double exponent)
{
    return std::pow(base, exponent);
}

double log1pD(double value)
{
    return std::log1p(value);
}
double atanhD(double value)
{
    // For 0.5 the argument is 1 / 0.5 = 2, giving 0.5 ln 3, about 0.549.
    return 0.5 * log1pD(2.0 * value / (1.0 - value));
}
