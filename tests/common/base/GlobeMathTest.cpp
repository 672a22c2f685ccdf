/*
 * Pins down the axis and sign conventions of the globe conversions, the matrix rotation and the
 * polyline search with hand-computed values. Geographic points carry longitude and latitude in
 * half turns and altitude in earth radii above the surface, so Cartesian points at altitude 0 lie
 * on a unit sphere. The conversions work in place, which is why the table tests copy their inputs
 * first.
 */
#include "common/base/GlobeMath.h"
#include "common/base/Matrix44d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

struct Conversion {
    Vec3d from;
    Vec3d to;
};

void expectNear(const Vec3d& actual, const Vec3d& expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(GlobeMath, GeoToCartesianPlacesTheAxes)
{
    const Conversion cases[] = {
        { { 0.0, 0.0, 0.0 }, { 0.0, 0.0, -1.0 } }, // longitude 0 on -Z
        { { -0.5, 0.0, 0.0 }, { 1.0, 0.0, 0.0 } }, // 90 W on +X
        { { 0.5, 0.0, 0.0 }, { -1.0, 0.0, 0.0 } }, // 90 E on -X
        { { 1.0, 0.0, 0.0 }, { 0.0, 0.0, 1.0 } }, // 180 on +Z
        { { 0.0, 0.5, 0.0 }, { 0.0, 1.0, 0.0 } }, // north pole
        { { 0.3, -0.5, 0.0 }, { 0.0, -1.0, 0.0 } }, // south pole, any longitude
        { { 0.0, 0.0, 1.0 }, { 0.0, 0.0, -2.0 } }, // one earth radius up
    };
    for (const Conversion& c : cases) {
        Vec3d point = c.from;
        geoToCartesian(point);
        // The cosine of a rounded pi/2 is about 6e-17, not zero, so the poles need a small
        // tolerance.
        expectNear(point, c.to, 1e-15);
    }
}

TEST(GlobeMath, CartesianToGeoKnownPoints)
{
    // Altitude is the radius minus one: (-2, 0, 0) has radius 2 and gives altitude 1, and the
    // centre gives -1.
    const Conversion cases[] = {
        { { 0.0, 0.0, -1.0 }, { 0.0, 0.0, 0.0 } },
        { { 0.0, 0.0, 1.0 }, { -1.0, 0.0, 0.0 } }, // 180 comes back as -1, not wrapped
        { { 1.0, 0.0, 0.0 }, { -0.5, 0.0, 0.0 } }, { { -2.0, 0.0, 0.0 }, { 0.5, 0.0, 1.0 } },
        { { 0.0, 1.0, 0.0 }, { -0.5, 0.5, 0.0 } }, // pole: atan2(0, 0) gives longitude 90 W
        { { 0.0, 0.0, 0.0 }, { -0.5, 0.0, -1.0 } }, // the centre stays finite
    };
    for (const Conversion& c : cases) {
        Vec3d point = c.from;
        cartesianToGeo(point);
        expectNear(point, c.to, 1e-15);
    }
}

// Longitudes +1 and -1 are the same meridian.
double longitudeDifference(double a, double b)
{
    // Half turns wrap at 2: for 0.995 and -0.995 the plain difference is 1.99, and 2 - 1.99 gives
    // the true gap of 0.01.
    double d = std::fabs(a - b);
    return d > 1.0 ? 2.0 - d : d;
}

TEST(GlobeMath, RoundTripOverTheGlobe)
{
    for (int lon = -180; lon <= 180; lon += 5) {
        // Odd latitudes stop at 89 degrees, since longitude can't be recovered at a pole.
        for (int lat = -89; lat <= 89; lat += 2) {
            for (double altitude : { 0.0, 1e-6, 0.25, 3.0 }) {
                const Vec3d geo { lon / 180.0, lat / 180.0, altitude };
                Vec3d point = geo;
                geoToCartesian(point);
                cartesianToGeo(point);
                EXPECT_LE(longitudeDifference(point.x, geo.x), 1e-12) << lon << "," << lat;
                EXPECT_GE(point.x, -1.0);
                EXPECT_LE(point.x, 1.0);
                EXPECT_NEAR(point.y, geo.y, 1e-12) << lon << "," << lat;
                EXPECT_NEAR(point.z, geo.z, 1e-12) << lon << "," << lat;
            }
        }
    }
}

TEST(GlobeMath, SinglePrecisionVariantsAgreeWithDouble)
{
    // These longitudes stay clear of the 180 degree seam, so the results can be compared directly
    // without longitudeDifference.
    for (int lon = -170; lon <= 170; lon += 17) {
        for (int lat = -80; lat <= 80; lat += 20) {
            Vec3d exact { lon / 180.0, lat / 180.0, 0.5 };
            Vec3f single;
            single.set(static_cast<float>(exact.x), static_cast<float>(exact.y), 0.5f);
            geoToCartesian(exact);
            geoToCartesianF(single);
            expectNear({ single.x, single.y, single.z }, exact, 1e-6);

            cartesianToGeo(exact);
            // Each side goes back from its own Cartesian result, so the float error of both steps
            // has to fit in 1e-6.
            cartesianToGeoF(single);
            EXPECT_NEAR(single.x, exact.x, 1e-6);
            EXPECT_NEAR(single.y, exact.y, 1e-6);
            EXPECT_NEAR(single.z, exact.z, 1e-6);
        }
    }
}

// Multiplies a row vector by the matrix with an implied w of 1: m[0] to m[2] are the image of the
// X axis and m[12] to m[14] the translation. The fourth column is not applied.
Vec3d transformRow(const Vec3d& p, const Matrix44d& matrix)
{
    const double* m = matrix.m;
    return { p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
        p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14] };
}

TEST(Matrix44d, RotationTurnsRowVectorsByMinusTheAngle)
{
    // A quarter turn about +Z takes +X to -Y, the opposite of the usual counter-clockwise sense.
    struct Case {
        Vec3d axis;
        Vec3d point;
        Vec3d expected;
    } cases[] = {
        { { 0, 0, 1 }, { 1, 0, 0 }, { 0, -1, 0 } },
        { { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0, 0 } },
        { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 } },
        { { 0, 1, 0 }, { 0, 0, 1 }, { -1, 0, 0 } },
    };
    for (const Case& c : cases) {
        Matrix44d rotation;
        rotation.makeRotation(c.axis, kPi / 2);
        expectNear(transformRow(c.point, rotation), c.expected, 1e-15);
        expectNear(transformRow(c.axis, rotation), c.axis, 1e-15);
        EXPECT_EQ(rotation.m[15], 1.0);
        EXPECT_EQ(rotation.m[12], 0.0);
    }
}

TEST(Matrix44d, FloatCopyAndSharedConstants)
{
    // Values such as 1.1 have no exact float form, so equality requires the same rounding as a
    // plain cast.
    Matrix44d source;
    double elements[16];
    for (int i = 0; i < 16; ++i)
        elements[i] = i + 0.1;
    source.setComponents(elements);
    Matrix44f copy;
    copy.setFromDouble(source);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(copy.m[i], static_cast<float>(i + 0.1));

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(kMatrix44dIdentity.m[i], i % 5 == 0 ? 1.0 : 0.0);
    EXPECT_EQ(kVec3dZero.x + kVec3dZero.y + kVec3dZero.z, 0.0);
}

TEST(GlobeMath, NearestPointOnPolyline)
{
    const Vec3d line[] = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 } };
    // Distances are squared: 0.5 above the first segment gives 0.25. When no segment comes closer
    // than 2.0, that bound is returned with param 0 and side -1; (5, 5) is 32 away from (1, 1) in
    // these units. For (1.25, 0.5) the second segment wins with 0.0625 against 0.3125, and param
    // is the position within that segment. Side is 1 to the left of the direction of travel, and
    // also for the points on the segment's extended line.
    struct Case {
        const char* what;
        int count;
        double px, py;
        double distance, param;
        int side;
    } cases[] = {
        { "no segment", 1, 0.5, 0.0, 2.0, 0.0, -1 },
        { "above the first segment", 2, 0.25, 0.5, 0.25, 0.25, 1 },
        { "below the first segment", 2, 0.75, -0.5, 0.25, 0.75, -1 },
        { "beyond the end", 2, 2.0, 0.0, 1.0, 1.0, 1 },
        { "before the start", 2, -0.5, 0.0, 0.25, 0.0, 1 },
        { "second segment wins", 3, 1.25, 0.5, 0.0625, 0.5, -1 },
        { "too far for the bound", 3, 5.0, 5.0, 2.0, 0.0, -1 },
    };
    for (const Case& c : cases) {
        // Start values outside the expected results expose an output that was left unwritten.
        double param = -7.0;
        int side = 7;
        EXPECT_NEAR(nearestPointOnPolyline(line, c.count, c.px, c.py, param, side), c.distance, 1e-15) << c.what;
        EXPECT_NEAR(param, c.param, 1e-15) << c.what;
        EXPECT_EQ(side, c.side) << c.what;
    }
}

TEST(GlobeMath, RepeatedPolylinePointIsItsOwnSegment)
{
    // A segment of zero length has no direction to project on, so param must come out as 0 and the
    // distance as 0.25 squared.
    const Vec3d point[] = { { 0.5, 0.5, 0 }, { 0.5, 0.5, 0 } };
    double param = -1.0;
    int side = 0;
    const double distance = nearestPointOnPolyline(point, 2, 0.5, 0.75, param, side);
    EXPECT_DOUBLE_EQ(distance, 0.0625);
    EXPECT_EQ(param, 0.0);
}

} // namespace
