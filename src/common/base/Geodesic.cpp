#include "common/base/Geodesic.h"

#include "common/base/ScalarMath.h"

#include <cmath>

namespace {

// Below this S (or C) the formula's ratios lose every digit: S is 0 for the
// same ground position (also at different altitudes), C for antipodes.
constexpr double kDegenerate = 1e-24;

double square(double v)
{
    return v * v;
}

} // namespace

double geodesicDistance(const Vec3d& p, const Vec3d& q, const Ellipsoid& ellipsoid)
{
    if (p.x == q.x && p.y == q.y && p.z == q.z)
        return 0.0;
    const double a = ellipsoid.equatorialRadius;
    const double f = ellipsoid.flattening;
    const double phiP = p.y * kPi, phiQ = q.y * kPi;
    const double lambdaP = p.x * kPi, lambdaQ = q.x * kPi;
    const double F = (phiP + phiQ) / 2.0;
    const double G = (phiP - phiQ) / 2.0;
    const double L = (lambdaP - lambdaQ) / 2.0;
    const double S = square(std::sin(G)) * square(std::cos(L)) + square(std::cos(F)) * square(std::sin(L));
    const double C = square(std::cos(G)) * square(std::cos(L)) + square(std::sin(F)) * square(std::sin(L));
    if (!(S > kDegenerate))
        return 0.0;
    if (!(C > kDegenerate))
        return kPi * a; // antipodes: half the great circle, the correction's terms are undefined
    const double w = std::atan(std::sqrt(S / C));
    const double R = std::sqrt(S * C) / w;
    const double D = 2.0 * w * a;
    const double H1 = (3.0 * R - 1.0) / (2.0 * C);
    const double H2 = (3.0 * R + 1.0) / (2.0 * S);
    return std::fabs(D
        * (1.0 + f * H1 * square(std::sin(F)) * square(std::cos(G))
            - f * H2 * square(std::cos(F)) * square(std::sin(G))));
}
