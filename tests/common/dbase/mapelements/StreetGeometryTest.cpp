// The street's half-width by class and its ribbon: vertex pairs across the
// road, bevelled sharp corners pivoting about the inner point, bends that
// narrow the road, and the points that would make NaN vertices or read
// before the array.
#include "common/base/GlobeMath.h"
#include "common/dbase/MapElemServices.h"
#include "common/dbase/StreetRibbon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kW = 0.0002f;

// The ribbon's vertices are made relative to the first point's Cartesian
// position, so that floats keep the road's width; they come back to globe
// coordinates here.
struct Ribbon {
    std::vector<Vec3d> geo;
    bool built = false;
};

Ribbon ribbonOf(const std::vector<Vec3d>& points, float w = kW)
{
    Vec3d origin = points.empty() ? Vec3d { 0, 0, 0 } : points[0];
    if (std::isfinite(origin.x) && std::isfinite(origin.y))
        geoToCartesian(origin);
    else
        origin = { 0, 0, -1 };
    std::vector<igVec3f> out;
    Ribbon r;
    r.built = buildStreetRibbon(points.data(), uint32_t(points.size()), w, origin, out);
    EXPECT_EQ(out.size(), r.built ? size_t(streetRibbonVertexCount(points.data(), uint32_t(points.size()))) : 0u);
    for (const igVec3f& v : out) {
        Vec3d p { origin.x + v.x, origin.y + v.y, origin.z + v.z };
        cartesianToGeo(p);
        r.geo.push_back(p);
    }
    return r;
}

double planeDistance(const Vec3d& a, const Vec3d& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

void expectNear(const Vec3d& got, double x, double y, const char* what)
{
    EXPECT_NEAR(got.x, x, 2e-7) << what;
    EXPECT_NEAR(got.y, y, 2e-7) << what;
}

TEST(StreetHalfWidth, ClassesAndSettings)
{
    RoadInfo defaults;
    RoadInfo zeroLevel;
    zeroLevel.levels[7] = 0;
    RoadInfo nanScale;
    nanScale.scale = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int roadClass;
        const RoadInfo& info;
        float expected;
    } cases[] = {
        { 5, defaults, 0.0002f }, // 0.0001 x 2
        { 0, defaults, 0.0064f },
        { 22, defaults, 2 * 7.6293943e-10f },
        { 23, defaults, 2e-7f }, // no level
        { 24, defaults, 2e-7f },
        { -1, defaults, 2e-7f },
        { 7, zeroLevel, 2e-7f },
        { 3, nanScale, 2e-7f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(streetHalfWidth(c.roadClass, c.info), c.expected) << "class " << c.roadClass;
}

TEST(StreetRibbon, StraightStreetHasOnePairPerPointTwoHalfWidthsApart)
{
    const Ribbon r = ribbonOf({ { 0.1, 0.05, 0 }, { 0.11, 0.05, 0 }, { 0.12, 0.05, 0 } });
    ASSERT_TRUE(r.built);
    ASSERT_EQ(r.geo.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        // Eastwards the normal (D.y, -D.x) points south: first the south edge.
        expectNear(r.geo[2 * i], 0.1 + 0.01 * i, 0.05 - kW, "south edge");
        expectNear(r.geo[2 * i + 1], 0.1 + 0.01 * i, 0.05 + kW, "north edge");
        EXPECT_NEAR(planeDistance(r.geo[2 * i], r.geo[2 * i + 1]), 2 * kW, 4e-7);
    }
}

TEST(StreetRibbon, SharpCornersAddFourVerticesPivotingAboutTheInnerPoint)
{
    const double s = kW / std::sqrt(2.0);
    const struct {
        const char* name;
        std::vector<Vec3d> points;
        // The inner point of the corner, and where it recurs among the six.
        double innerX, innerY;
        int innerAt[3];
    } cases[] = {
        // East, then north: a left turn (side -1): B1 A1 A2 A1 C1 A1.
        { "left", { { 0.1, 0, 0 }, { 0.11, 0, 0 }, { 0.11, 0.01, 0 } }, 0.11 - s, s, { 3, 5, 7 } },
        // East, then south: a right turn (side +1): A1 B1 A1 A2 A1 C1.
        { "right", { { 0.1, 0, 0 }, { 0.11, 0, 0 }, { 0.11, -0.01, 0 } }, 0.11 - s, -s, { 2, 4, 6 } },
    };
    for (const auto& c : cases) {
        const Ribbon r = ribbonOf(c.points);
        ASSERT_EQ(r.geo.size(), 10u) << c.name;
        for (int at : c.innerAt)
            expectNear(r.geo[at], c.innerX, c.innerY, c.name);
        // Every station of the corner is one edge on each side of the road.
        for (int j = 1; j < 4; ++j)
            EXPECT_NEAR(planeDistance(r.geo[2 * j], r.geo[2 * j + 1]), 2 * kW, 4e-7) << c.name << " station " << j;
    }
}

TEST(StreetRibbon, GentleBendStandsOnTheBisectorAndNarrows)
{
    const double turn = 30 * kPi / 180;
    const Ribbon r
        = ribbonOf({ { 0.1, 0, 0 }, { 0.11, 0, 0 }, { 0.11 + 0.01 * std::cos(turn), 0.01 * std::sin(turn), 0 } });
    ASSERT_EQ(r.geo.size(), 6u) << "30 degrees is no sharp corner";
    const Vec3d corner { 0.11, 0, 0 };
    for (int k = 2; k < 4; ++k) {
        EXPECT_NEAR(planeDistance(r.geo[k], corner), kW, 2e-7);
        // Measured square to the incoming road the ribbon is narrower.
        EXPECT_NEAR(std::fabs(r.geo[k].y), kW * std::cos(turn / 2), 2e-7);
    }
}

TEST(StreetRibbon, PointsThatHaveNoRibbon)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::vector<Vec3d> points;
    } cases[] = {
        { "none", {} },
        { "one", { { 0.1, 0.1, 0 } } },
        { "NaN longitude", { { 0.1, 0.1, 0 }, { nan, 0.1, 0 } } },
        { "infinite altitude", { { 0.1, 0.1, 0 }, { 0.2, 0.1, inf } } },
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ribbonOf(c.points).built) << c.name;
        EXPECT_EQ(streetRibbonVertexCount(c.points.data(), uint32_t(c.points.size())), 0u) << c.name;
    }
}

TEST(StreetRibbon, AltitudeStepsAndReversalsGiveFiniteVerticesOfTheRoadsWidth)
{
    const struct {
        const char* name;
        std::vector<Vec3d> points;
        size_t vertices;
    } cases[] = {
        { "step inside", { { 0.1, 0, 0 }, { 0.11, 0, 0 }, { 0.11, 0, 1e-4 }, { 0.12, 0, 1e-4 } }, 8 },
        { "step first", { { 0.1, 0, 0 }, { 0.1, 0, 1e-4 }, { 0.11, 0, 1e-4 } }, 6 },
        { "step last", { { 0.1, 0, 0 }, { 0.11, 0, 0 }, { 0.11, 0, 1e-4 } }, 6 },
        { "full reversal", { { 0.1, 0, 0 }, { 0.11, 0, 0 }, { 0.1, 0, 0 } }, 10 },
        { "reversal twice", { { 0.1, 0, 0 }, { 0.11, 0, 0 }, { 0.1, 0, 0 }, { 0.11, 0, 0 } }, 16 },
    };
    for (const auto& c : cases) {
        const Ribbon r = ribbonOf(c.points);
        ASSERT_EQ(r.geo.size(), c.vertices) << c.name;
        for (size_t j = 0; j < r.geo.size(); j += 2) {
            ASSERT_TRUE(std::isfinite(r.geo[j].x) && std::isfinite(r.geo[j].y)) << c.name << " vertex " << j;
            EXPECT_NEAR(planeDistance(r.geo[j], r.geo[j + 1]), 2 * kW, 4e-7) << c.name << " station " << j / 2;
        }
    }
}

// The plane distance from p to the nearest segment of the centre line.
double centreLineDistance(const Vec3d& p, const std::vector<Vec3d>& line)
{
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const double ax = line[i].x, ay = line[i].y, dx = line[i + 1].x - ax, dy = line[i + 1].y - ay;
        const double t = std::clamp(((p.x - ax) * dx + (p.y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        nearest = std::min(nearest, std::hypot(p.x - ax - t * dx, p.y - ay - t * dy));
    }
    return nearest;
}

// A street that turns back on itself: the bevel of a near reversal reaches
// two half-widths out; a reversal (or one within float noise of it, where
// the bisector has no direction) is capped within one.
TEST(StreetRibbonHostile, TurnsNearAReversalStayNearTheCentreLine)
{
    const struct {
        const char* name;
        double turnDegrees;
        double returnLength; // of the segment after the turn; the first is 0.01
        double reach; // the farthest vertex from the centre line, in half-widths
    } cases[] = {
        { "170", 170, 0.01, 2 },
        { "179", 179, 0.01, 2 },
        { "179.9", 179.9, 0.01, 2 },
        { "179.99", 179.99, 0.01, 2 },
        { "179.999", 179.999, 0.01, 1 },
        { "179.9999", 179.9999, 0.01, 1 },
        { "exact", 180, 0.01, 1 },
        { "exact, shorter way back", 180, 0.003, 1 },
        { "exact, longer way back", 180, 0.017, 1 },
        { "-179.999", -179.999, 0.01, 1 },
        { "-179.99", -179.99, 0.01, 2 },
        { "-179.9", -179.9, 0.01, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double turn = c.turnDegrees * kPi / 180;
        const std::vector<Vec3d> points = { { 0.1, 0, 0 }, { 0.11, 0, 0 },
            { 0.11 + c.returnLength * std::cos(turn), c.returnLength * std::sin(turn), 0 } };
        const Ribbon r = ribbonOf(points);
        ASSERT_EQ(r.geo.size(), 10u);
        double reach = 0;
        for (const Vec3d& v : r.geo) {
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
            reach = std::max(reach, centreLineDistance(v, points));
        }
        EXPECT_LE(reach, c.reach * kW + 5e-7);
        for (size_t j = 0; j < r.geo.size(); j += 2)
            EXPECT_NEAR(planeDistance(r.geo[j], r.geo[j + 1]), 2 * kW, 4e-7) << "station " << j / 2;
    }
}

TEST(StreetRibbon, AStreetWithoutExtentInThePlaneStaysFinite)
{
    const Ribbon r = ribbonOf({ { 0.1, 0.1, 0 }, { 0.1, 0.1, 1e-4 }, { 0.1, 0.1, 2e-4 } });
    ASSERT_EQ(r.geo.size(), 6u);
    for (const Vec3d& v : r.geo)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

} // namespace
