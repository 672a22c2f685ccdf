/*
 * Checks quaternion interpolation and conversion from matrices, travel between two points of the
 * hyperbolic half plane, and scalar functions that clamp their argument or keep precision near
 * zero. The expected values come from closed formulas, so the tolerances show how much rounding is
 * accepted. Where a function writes through outputs, its return value is often checked as well,
 * since it carries a second result such as a distance.
 */
#include "common/base/Quaternion.h"
#include "common/base/HyperbolicPath.h"
#include "common/base/ScalarMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void expectQuaternion(const Quaternion& q, double x, double y, double z, double w, double tolerance = 1e-15)
{
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
    EXPECT_NEAR(q.w, w, tolerance);
}

TEST(Quaternion, SlerpEnds)
{
    // Unit quaternions for a turn of 0.5 about z and a turn of 1 about x. Their dot product is
    // cos(0.25) * cos(0.5), about 0.85, so it is positive and the first calls need no change of
    // sign. The value slerp returns is 1 minus the size of the dot product.
    const Quaternion q1(0.0, 0.0, std::sin(0.25), std::cos(0.25));
    const Quaternion q2(std::sin(0.5), 0.0, 0.0, std::cos(0.5));
    Quaternion result;
    const double c = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;

    EXPECT_DOUBLE_EQ(result.slerp(q1, q2, 0.0), 1.0 - c);
    expectQuaternion(result, q1.x, q1.y, q1.z, q1.w);
    result.slerp(q1, q2, 1.0);
    expectQuaternion(result, q2.x, q2.y, q2.z, q2.w);

    // A negative dot product takes the shorter arc, so t = 0 gives -q1.
    const Quaternion opposite(-q2.x, -q2.y, -q2.z, -q2.w);
    EXPECT_DOUBLE_EQ(result.slerp(q1, opposite, 0.0), 1.0 - c);
    expectQuaternion(result, -q1.x, -q1.y, -q1.z, -q1.w);
}

TEST(Quaternion, SlerpOfOppositeSignsIsTheSameRotation)
{
    // The dot product is -1. Once the sign of q1 is turned, both ends coincide and the angle
    // between them is 0, so weights divided by its sine would be 0 / 0. The result has to be q2
    // for every t tried.
    const Quaternion q1(0.5, 0.5, 0.5, 0.5);
    const Quaternion q2(-0.5, -0.5, -0.5, -0.5);
    for (double t : { 0.0, 0.3, 1.0 }) {
        Quaternion result;
        EXPECT_EQ(result.slerp(q1, q2, t), 0.0);
        expectQuaternion(result, q2.x, q2.y, q2.z, q2.w);
    }
}

TEST(Quaternion, SlerpHalfwayHalvesTheAngleAndMayAlias)
{
    // Rotations by 0 and by 90 degrees about z: halfway is 45 degrees.
    Quaternion q(0.0, 0.0, 0.0, 1.0);
    const Quaternion quarter(0.0, 0.0, std::sin(kPi / 4), std::cos(kPi / 4));
    // The object written is also the first input, so slerp must not read a component of q1 after
    // storing its result there. A quaternion holds half the turn: pi/4 for the quarter turn, hence
    // pi/8 halfway.
    q.slerp(q, quarter, 0.5);
    expectQuaternion(q, 0.0, 0.0, std::sin(kPi / 8), std::cos(kPi / 8));
}

TEST(Quaternion, FromRotationMatrices)
{
    // makeRotation(axis, angle) turns row vectors by -angle; the quaternion
    // read back is (axis sin(angle/2), cos(angle/2)), with w >= 0 wherever
    // trace + 1 > 0. Angles near half a turn, where w is tiny, come back as
    // unit quaternions too.
    const Vec3d axes[] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0.6, 0.0, 0.8 }, { 0.48, 0.6, 0.64 } };
    for (const Vec3d& axis : axes) {
        // trace + 1 equals 4 * w * w. At pi - 1e-9, w is about 5e-10 and that sum about 1e-18,
        // which is lost in the rounding of entries near 1. Taking w from the trace there would
        // miss the 1e-14 tolerance.
        for (double angle : { 0.0, 0.3, 2.0, 2.5, kPi - 1e-3, kPi - 1e-9 }) {
            Matrix44d rotation;
            rotation.makeRotation(axis, angle);
            Quaternion q;
            q.setFromMatrix(rotation);
            const double s = std::sin(angle / 2);
            expectQuaternion(q, axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2), 1e-14);
        }
    }
    Quaternion q;
    q.setFromMatrix(kMatrix44dIdentity);
    expectQuaternion(q, 0, 0, 0, 1);
    Matrix44d flipX = kMatrix44dIdentity;
    flipX.m[5] = flipX.m[10] = -1.0; // pi about x: trace + 1 is 0
    q.setFromMatrix(flipX);
    expectQuaternion(q, 1, 0, 0, 0);
}

TEST(HyperbolicPath, VerticalGeodesicIsGeometric)
{
    // The start values differ from the expected ones, so outputs left unwritten would fail. The
    // distance up a vertical line is log(4 / 1), and halfway is the geometric mean sqrt(1 * 4) =
    // 2, not 2.5.
    double x = -1.0, y = -1.0;
    EXPECT_NEAR(hyperbolicInterpolate(0.0, 1.0, 0.0, 4.0, 0.5, &x, &y), std::log(4.0), 1e-15);
    EXPECT_NEAR(x, 0.0, 1e-15);
    EXPECT_NEAR(y, 2.0, 1e-15);
}

TEST(HyperbolicPath, TravelRisesAndLandsOnTheEnds)
{
    const double x0 = 3.0, y0 = 0.5, x1 = 13.0, y1 = 0.25;
    double x, y;
    hyperbolicInterpolate(x0, y0, x1, y1, 0.0, &x, &y);
    EXPECT_NEAR(x, x0, 1e-12);
    EXPECT_NEAR(y, y0, 1e-12);
    hyperbolicInterpolate(x0, y0, x1, y1, 1.0, &x, &y);
    EXPECT_NEAR(x, x1, 1e-9);
    EXPECT_NEAR(y, y1, 1e-9);
    hyperbolicInterpolate(x0, y0, x1, y1, 0.5, &x, &y);
    // A half-plane geodesic between these ends is an arc of a circle centred on y = 0, here near x
    // = 8 with a radius of about 5, so it rises far above 0.5 and 0.25.
    EXPECT_GT(y, 2.0); // the view climbs well above both ends halfway
    EXPECT_GT(x, x0);
    EXPECT_LT(x, x1);
    // Outputs are optional.
    EXPECT_GT(hyperbolicInterpolate(x0, y0, x1, y1, 0.5, nullptr, nullptr), 0.0);
}

TEST(HyperbolicPath, EqualOrNearlyEqualEndsStayPut)
{
    for (double t : { 0.0, 0.5, 1.0 }) {
        double x, y;
        EXPECT_EQ(hyperbolicInterpolate(2.0, 3.0, 2.0, 3.0, t, &x, &y), 0.0);
        EXPECT_EQ(x, 2.0);
        EXPECT_EQ(y, 3.0);
        // At height 3 these ends are about 3.3e-13 apart. The cosh of that rounds to 1 in a
        // double, so a distance taken from acosh would be 0 and dividing by it would give no
        // finite position.
        hyperbolicInterpolate(2.0, 3.0, 2.0 + 1e-12, 3.0, t, &x, &y);
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
        EXPECT_NEAR(x, 2.0 + t * 1e-12, 1e-14);
    }
}

TEST(HyperbolicPath, HalfPlaneToDiskIsItsOwnInverse)
{
    double u, v;
    halfPlaneToDisk(0.0, 1.0, u, v);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);
    for (double x : { -3.0, 0.0, 0.7 }) {
        for (double y : { 0.1, 1.0, 5.0 }) {
            halfPlaneToDisk(x, y, u, v);
            // Points with y > 0 land strictly inside the unit circle, with (0, 1) at its centre.
            // The same function then takes the disk point back.
            EXPECT_LT(u * u + v * v, 1.0);
            double backX, backY;
            halfPlaneToDisk(u, v, backX, backY);
            EXPECT_NEAR(backX, x, 1e-12);
            EXPECT_NEAR(backY, y, 1e-12);
        }
    }
}

TEST(ScalarMath, ClampedInverseTrigonometry)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double argument, acos, asin;
    } cases[] = {
        { 1.0000001, 0.0, kPi / 2 },
        { -2.0, kPi, -kPi / 2 },
        { nan, kPi, -kPi / 2 },
        { 0.5, std::acos(0.5), std::asin(0.5) },
    };
    // NaN fails every ordered comparison, yet it must give the results of the lower bound, so the
    // order of the clamping tests matters. The float version still gets an argument above 1,
    // because 1.0000001 rounds to about 1.00000012.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(acosClampedD(c.argument), c.acos);
        EXPECT_DOUBLE_EQ(asinClampedD(c.argument), c.asin);
        EXPECT_FLOAT_EQ(acosClampedF(static_cast<float>(c.argument)), static_cast<float>(c.acos));
    }
}

TEST(ScalarMath, LogarithmsStayAccurateNearZero)
{
    // 1 + 1e-20 rounds to 1, so a plain log(1 + x) would return 0. For 1e-9 the series x - x * x /
    // 2 is enough, as the next term, about 3e-28, is below double precision.
    EXPECT_EQ(log1pD(1e-20), 1e-20);
    EXPECT_DOUBLE_EQ(log1pD(1e-9), 1e-9 - 0.5e-18);
    EXPECT_DOUBLE_EQ(log1pD(3.0), std::log(4.0));
    // atanh(x) is 0.5 * log((1 + x) / (1 - x)), and 1.6 / 0.4 = 4.
    EXPECT_DOUBLE_EQ(atanhD(0.6), 0.5 * std::log(4.0));
    EXPECT_DOUBLE_EQ(atanhD(-0.25), std::atanh(-0.25));
}

} // namespace
