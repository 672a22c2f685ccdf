// View records, the matrix inverse, ray tests, geo bounds and the surface distance.
#include "common/base/Geodesic.h"
#include "common/base/GlobeMath.h"
#include "common/base/RayTests.h"
#include "common/base/ViewRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

void expectMatrixNear(const Matrix44d& a, const Matrix44d& b, double tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

// The fields are compared as plain numbers without wrapping, so an angle that comes back as -pi
// instead of pi fails here.
void expectRecordNear(const ViewRecord& a, const ViewRecord& b, double tolerance)
{
    EXPECT_NEAR(a.a, b.a, tolerance);
    EXPECT_NEAR(a.b, b.b, tolerance);
    EXPECT_NEAR(a.c, b.c, tolerance);
    EXPECT_NEAR(a.d, b.d, tolerance);
    EXPECT_NEAR(a.e, b.e, tolerance);
    EXPECT_NEAR(a.f, b.f, tolerance);
    EXPECT_NEAR(a.g, b.g, tolerance);
}

TEST(ViewRecordTest, StartRecordIsATranslationAndDecomposesBack)
{
    Matrix44d translation;
    translation.makeTranslation(0, 0, -11);
    // The start record has c = 10 and its eye stands 11 from the centre, 10 above a globe of
    // radius 1. The match is exact: sin(pi) in doubles is about 1.2e-16, and such a remainder in
    // the matrix would fail.
    const Matrix44d start = buildViewMatrix(kStartViewRecord);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(start.m[i], translation.m[i]) << i;
    const ViewRecord back = decomposeViewMatrix(start);
    EXPECT_NEAR(back.c, 10, 1e-12);
    EXPECT_EQ(back.d, 0);
    EXPECT_EQ(back.e, 0);
    EXPECT_EQ(back.f, 0);
    EXPECT_EQ(back.g, 0);
    // pi and -pi are the same direction, so the sign is left open.
    EXPECT_NEAR(std::fabs(back.a), kPi, 1e-12);
    EXPECT_EQ(back.b, 0);
}

TEST(ViewRecordTest, FocusFormRoundTrips)
{
    const ViewRecord record { 0.3, 0.7, 0.5, 0.4, 1.2, 0, 0 };
    expectRecordNear(decomposeViewMatrix(buildFocusViewMatrix(record)), record, 1e-9);
}

// Any rigid view matrix is reproduced by the focus form of its record, also
// views looking past the globe (f, g not 0) and from far away.
TEST(ViewRecordTest, DecomposeThenBuildReproducesRandomRigidViews)
{
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 500; ++i) {
        // The second field stays within 1.5 either way, just short of the pole at pi / 2 = 1.5708.
        // A braced list is evaluated from left to right, so the random draws go to the fields in a
        // fixed order; as function arguments they could be taken in another one.
        const ViewRecord record { (unit(random) * 2 - 1) * kPi, (unit(random) - 0.5) * 3.0, 0.001 + unit(random) * 20,
            unit(random) * 1.4, (unit(random) * 2 - 1) * kPi, (unit(random) - 0.5) * 2, (unit(random) - 0.5) * 2 };
        const Matrix44d m = buildFocusViewMatrix(record);
        const Matrix44d again = buildFocusViewMatrix(decomposeViewMatrix(m));
        SCOPED_TRACE(i);
        expectMatrixNear(again, m, 1e-9);
    }
}

TEST(ViewRecordTest, GlobeCentreAndFocusFormsAgreeWithoutTilt)
{
    const ViewRecord record { 1.1, -0.4, 2.5, 0, 0.7, 0.2, -0.1 };
    expectMatrixNear(buildViewMatrix(record), buildFocusViewMatrix(record), 1e-12);
}

TEST(ViewRecordTest, SplitComposesBackToTheFocusForm)
{
    const ViewRecord record { -2.0, 0.5, 0.8, 0.6, -1.0, 0, 0 };
    const Matrix44d m = buildFocusViewMatrix(record);
    ViewRecord rotation, zoom;
    splitViewMatrix(m, rotation, zoom);
    // With c = -1 the distance 1 + c from the centre is 0, so the rotation part carries no
    // translation. The zoom part gets pi as its first field, the value with which the start record
    // gives a pure translation.
    EXPECT_EQ(rotation.c, -1);
    EXPECT_EQ(zoom.a, kPi);
    // zoom in focus form about (0,0,1): T(0,0,-1) R T(0,0,1) around the globe-centre zoom.
    Matrix44d composed;
    // Points are row vectors, so the left factor acts first: the globe turns, then the zoom is
    // applied.
    composed.multiply(
        buildViewMatrix(rotation), buildFocusViewMatrix({ kPi, 0, zoom.c, zoom.d, zoom.e, zoom.f, zoom.g }));
    expectMatrixNear(composed, m, 1e-9);
}

TEST(ViewRecordTest, ViewDistanceOfEqualRecordsAndBonusTurn)
{
    const ViewRecord a { 0.4, 0.2, 3, 0.1, 0.5, 0, 0 };
    EXPECT_NEAR(viewDistance(a, a, 0, 1, nullptr, 0), 0, 1e-12);
    EXPECT_NEAR(viewDistance(a, a, 0, 1, nullptr, 1), 2 * kPi, 1e-12);
    ViewRecord mid;
    const ViewRecord b { -0.4, -0.1, 1, 0.5, -0.5, 0, 0 };
    viewDistance(a, b, 0, 2, &mid, 0);
    expectRecordNear(mid, a, 1e-9);
    // The third and fourth arguments are a step and the number of steps, counted from 0: step 0 of
    // 2 is the first record and step 1 of 2 the second. The calls above pass null and get the
    // distance alone.
    viewDistance(a, b, 1, 2, &mid, 0);
    expectRecordNear(mid, b, 1e-9);
}

TEST(ViewRecordTest, LookAtPutsTheTargetOnTheAxis)
{
    const Vec3d eye { 0, 0, 3 }, target { 0.5, 0, 1 };
    Vec3d d { target.x - eye.x, target.y - eye.y, target.z - eye.z };
    const Vec3d up { 0, 1, 0 };
    const Matrix44d m = lookAtMatrix(eye, target, up);
    const Vec3d seen = m.transformPoint(target);
    EXPECT_NEAR(seen.x, 0, 1e-12);
    EXPECT_NEAR(seen.y, 0, 1e-12);
    EXPECT_NEAR(seen.z, -d.length(), 1e-12);
}

// Gauss-Jordan with full pivoting: ties between equal pivots, a permutation
// that needs the column swaps undone, and singular input.
TEST(InverseTest, TableOfMatrices)
{
    struct Case {
        const char* name;
        Matrix44d m;
        bool invertible;
    };
    // In the rank three case the second row is twice the first, so elimination runs out of pivots
    // after three. The permutation has zeros on most of its diagonal, and its inverse is its
    // transpose; swaps undone in the wrong order would show there.
    const Case cases[] = {
        { "identity", kMatrix44dIdentity, true },
        { "equal pivots", { { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2 } }, true },
        { "permutation", { { 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1 } }, true },
        { "dense", { { 4, 7, 2, 3, 0, 5, 1, 9, 2, 6, 8, 1, 3, 1, 4, 7 } }, true },
        { "rank three", { { 1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 1 } }, false },
        { "zero", {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix44d inverse;
        ASSERT_EQ(inverse.setInverse(c.m), c.invertible);
        if (!c.invertible)
            continue;
        Matrix44d product;
        product.multiply(c.m, inverse);
        expectMatrixNear(product, kMatrix44dIdentity, 1e-12);
    }
}

// Stricter than ==, which takes 0 and -0 for equal, and also usable for NaN, which == finds
// different from itself.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The fast inverse against the elimination: random general matrices at very
// different scales, affine views, an in-place inverse, and near-singular input,
// where both must come to the same decision and result.
TEST(InverseTest, AgreesWithEliminationAtAnyScale)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // The determinant of a 4 x 4 matrix grows with the fourth power of the scale: 1e-150 leads to
    // 1e-600, which underflows to 0, and 1e150 to 1e600, which overflows. A plain test of the
    // determinant would therefore refuse matrices that elimination can invert.
    for (const double scale : { 1e-150, 1e-30, 1.0, 1e30, 1e150 }) {
        for (int trial = 0; trial < 200; ++trial) {
            SCOPED_TRACE(scale);
            Matrix44d m;
            for (double& e : m.m)
                e = unit(random) * scale;
            if (trial % 2 == 0) // an affine view: last column 0 0 0 1, translation row
                m.m[3] = m.m[7] = m.m[11] = 0, m.m[15] = 1;
            Matrix44d fast, reference;
            ASSERT_TRUE(reference.setInverseByElimination(m));
            ASSERT_TRUE(fast.setInverse(m));
            Matrix44d product;
            product.multiply(m, fast);
            // Random matrices are not all well conditioned: compare with the
            // elimination's own residual.
            Matrix44d referenceProduct;
            referenceProduct.multiply(m, reference);
            double worst = 0, referenceWorst = 0;
            for (int i = 0; i < 16; ++i) {
                worst = std::max(worst, std::fabs(product.m[i] - kMatrix44dIdentity.m[i]));
                referenceWorst = std::max(referenceWorst, std::fabs(referenceProduct.m[i] - kMatrix44dIdentity.m[i]));
            }
            // The larger bound counts: an elimination residual of 1e-13 allows 1e-11, and one of
            // 1e-16 still allows 1e-12.
            EXPECT_LE(worst, std::max(1e-12, 100 * referenceWorst));
            // Source and destination are one object here, so an element must not be read after it
            // has been overwritten. The result has to match the separate one to the bit.
            Matrix44d inPlace = m;
            ASSERT_TRUE(inPlace.setInverse(inPlace));
            for (int i = 0; i < 16; ++i)
                ASSERT_TRUE(sameBits(inPlace.m[i], fast.m[i]));
        }
    }
    // Small enough to bring the matrices close to singular, yet not lost in rounding: neighbouring
    // doubles near 8 are about 1.8e-15 apart, so 8 + tiny differs from 8.
    const double tiny = 1e-13;
    const Matrix44d nearlySingular[] = {
        { { 1, 2, 3, 4, 2, 4, 6, 8 + tiny, 0, 1, 0, 0, 0, 0, 1, 1 } },
        { { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, tiny, 0, 0, 0, 0, 1 } },
        { { 1, 1, 1, 1, 1, 1 + tiny, 1, 1, 1, 1, 1 + tiny, 1, 1, 1, 1, 1 + tiny } },
    };
    for (const Matrix44d& m : nearlySingular) {
        SCOPED_TRACE(&m - nearlySingular);
        Matrix44d fast, reference;
        ASSERT_EQ(fast.setInverse(m), reference.setInverseByElimination(m));
        // The bits are compared whether or not the inverse succeeded, so what a refused call
        // leaves in the matrix is part of the agreement between the two methods.
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(sameBits(fast.m[i], reference.m[i])) << "element " << i;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Elements 6 and 9 mirror each other across the diagonal, so their product enters the
    // determinant. For 1e200 it is 1e400, which overflows to infinity although the input is
    // finite. Only the decision is compared here, not the result.
    for (const double bad : { nan, inf, 1e200 }) {
        Matrix44d m = kMatrix44dIdentity, fast, reference;
        m.m[6] = bad;
        m.m[9] = bad;
        ASSERT_EQ(fast.setInverse(m), reference.setInverseByElimination(m));
    }
}

// The bounds must equal converting every point, bit for bit, including
// points on the longitude seam (either sign of zero), at the poles, at the
// centre and not finite.
TEST(GeoBoundsTest, EqualConvertingEveryPoint)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Among the extremes, squaring 1e200 overflows to infinity and squaring 1e-200 gives 0, so a
    // length computed from the squares is not usable for these points.
    const Vec3d specials[] = { { 0, 0, 1 }, { -0.0, 0, 1 }, { -1e-300, 0.2, 1 }, { 1e-300, 0.2, 1 }, { -1e-17, 0, 1 },
        { 0, 1, 0 }, { 0, -1, 0 }, { -0.0, 1, -0.0 }, { 0, 0, 0 }, { 1, 0, 0 }, { -1, 0, -0.0 }, { -1, 0, 0 },
        { 0, 0, -1 }, { nan, 0, 1 }, { 0, inf, 0 }, { 1e200, 1e200, 1e200 }, { 1e-200, 0, 1e-200 } };
    for (int trial = 0; trial < 400; ++trial) {
        // Sets that straddle the seam, hug a pole, spread wide, or repeat points.
        const int count = 1 + trial % 70;
        std::vector<Vec3d> points;
        const double around = unit(random) * 3.2;
        const double spread = trial % 3 == 0 ? 1e-6 : (trial % 3 == 1 ? 0.3 : 3.2);
        for (int i = 0; i < count; ++i) {
            if (trial % 5 == 0 && i % 7 == 3) {
                points.push_back(specials[(trial + i) % std::size(specials)]);
                continue;
            }
            if (trial % 4 == 1 && i > 0) {
                points.push_back(points[i / 2]);
                continue;
            }
            const double lon = around + spread * unit(random);
            // 1.5707963 is about 2.7e-8 short of pi / 2, so a spread of 1e-7 puts points on both
            // sides of the pole.
            const double lat = trial % 6 == 2 ? 1.5707963 + 1e-7 * unit(random) : 1.5 * unit(random);
            const double r = 1 + 0.01 * unit(random);
            points.push_back(
                { r * std::cos(lat) * std::sin(lon), r * std::sin(lat), r * std::cos(lat) * std::cos(lon) });
        }
        // The bounds start reversed, at 1 and -1. A NaN coordinate loses both comparisons below
        // and changes nothing, so a set with only NaN in a coordinate keeps these start values.
        // geoBoundsOfCartesian has to give the same, so the start values are part of its result.
        Vec3d lo { 1, 1, 1 }, hi { -1, -1, -1 };
        for (Vec3d p : points) {
            cartesianToGeo(p);
            const double c[3] = { p.x, p.y, p.z };
            double* l[3] = { &lo.x, &lo.y, &lo.z };
            double* h[3] = { &hi.x, &hi.y, &hi.z };
            for (int k = 0; k < 3; ++k) {
                // The strict comparison keeps the first of two equal values. As 0 and -0 compare
                // equal, the order of the points decides which of them ends up in the bounds, and
                // the bit comparison sees it.
                if (c[k] < *l[k])
                    *l[k] = c[k];
                if (c[k] > *h[k])
                    *h[k] = c[k];
            }
        }
        Vec3d min, max;
        geoBoundsOfCartesian(points.data(), count, min, max);
        SCOPED_TRACE(trial);
        EXPECT_TRUE(sameBits(min.x, lo.x) && sameBits(min.y, lo.y) && sameBits(min.z, lo.z));
        EXPECT_TRUE(sameBits(max.x, hi.x) && sameBits(max.y, hi.y) && sameBits(max.z, hi.z));
    }
}

TEST(RayTest, UnitSphereHitsAndHorizons)
{
    struct Case {
        const char* name;
        Vec3d origin, direction;
        bool hit;
        Vec3d point;
    };
    // From an eye at distance 3 the horizon is a circle 1/3 from the centre along the eye line,
    // with radius sqrt(1 - 1/9) = sqrt(8) / 3 = 0.943.
    const double r8 = std::sqrt(8.0) / 3.0;
    // A miss still yields a point, on the horizon towards the side the ray looks. From the centre,
    // the table expects the crossing behind the origin: direction (0, 0, 2) gives (0, 0, -1).
    const Case cases[] = {
        { "straight down", { 0, 0, 3 }, { 0, 0, -1 }, true, { 0, 0, 1 } },
        { "sideways", { 0, 0, 3 }, { 0, 1, 0 }, false, { 0, r8, 1.0 / 3.0 } },
        { "from the centre", { 0, 0, 0 }, { 0, 0, 2 }, true, { 0, 0, -1 } },
        { "away from the globe", { 0, 0, 3 }, { 0, 0, 1 }, false, { 0, r8, 1.0 / 3.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3d out;
        EXPECT_EQ(rayUnitSphere(c.origin, c.direction, out), c.hit);
        if (std::string(c.name) == "away from the globe") {
            // any point of the horizon circle: distance 1 from the centre, perpendicular to the eye line
            EXPECT_NEAR(out.length(), 1, 1e-12);
            EXPECT_NEAR(out.z, 1.0 / 3.0, 1e-12);
            continue;
        }
        EXPECT_NEAR(out.x, c.point.x, 1e-12);
        EXPECT_NEAR(out.y, c.point.y, 1e-12);
        EXPECT_NEAR(out.z, c.point.z, 1e-12);
    }
}

TEST(RayTest, DegenerateDirectionsNeverGiveNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Vec3d origins[] = { { 0, 0, 0 }, { 0, 0, 3 }, { nan, 0, 0 }, { inf, 0, 1 } };
    const Vec3d directions[] = { { 0, 0, 0 }, { nan, 1, 0 }, { 0, -inf, 0 }, { 0, 0, -1 } };
    for (const Vec3d& o : origins) {
        for (const Vec3d& d : directions) {
            Vec3d out;
            rayUnitSphere(o, d, out);
            EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
        }
    }
}

// Origins on the sphere, or an ulp inside or outside it, looking along the
// tangent or nearly: rounding can put the line's nearest point outside while
// the origin is inside, which must not reach a square root of a negative.
TEST(RayTestHostile, OriginsOnTheSphereAndNearTangentRays)
{
    struct Case {
        const char* name;
        Vec3d origin, direction;
    };
    const double below = std::nextafter(1.0, 0.0), above = std::nextafter(1.0, 2.0);
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        { "on, tangent", { 0, 0, 1 }, { 1, 0, 0 } },
        { "on, outwards", { 0, 0, 1 }, { 0, 0, 1 } },
        { "on, inwards", { 0, 0, 1 }, { 0, 0, -1 } },
        { "on, slightly outwards", { 0, 0, 1 }, { 1, 0, 1e-12 } },
        { "an ulp inside, tangent", { 0, 0, below }, { 1, 0, 0 } },
        { "an ulp inside, slightly outwards", { 0, 0, below }, { 1, 0, 1e-9 } },
        { "an ulp outside, tangent", { 0, 0, above }, { 1, 0, 0 } },
        { "diagonal, on, tangent", { r, r, 0 }, { -r, r, 0 } },
        { "diagonal, on, slightly outwards", { r, r, 0 }, { -r, r, 1e-15 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3d out;
        rayUnitSphere(c.origin, c.direction, out);
        ASSERT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
        // The tolerance is wide on purpose. Near a tangent the hit depends on the square root of a
        // difference close to 0, and a rounding error of 1e-16 under the root becomes 1e-8 after
        // it.
        EXPECT_NEAR(out.length(), 1, 1e-7);
    }
    // Random origins put on the sphere (so within an ulp or two of it), with
    // tangent directions tilted by a hair either way.
    std::mt19937_64 random(57);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> tilt(-1e-9, 1e-9);
    int bad = 0;
    for (int i = 0; i < 200000; ++i) {
        Vec3d p { normal(random), normal(random), normal(random) };
        p.normalize(p);
        Vec3d a { normal(random), normal(random), normal(random) };
        // pa is the part of a along the unit vector p. Taking it away leaves a tangent direction,
        // to which t then adds back at most 1e-9 of p, outwards or inwards.
        const double pa = p.x * a.x + p.y * a.y + p.z * a.z;
        Vec3d d { a.x - pa * p.x, a.y - pa * p.y, a.z - pa * p.z };
        d.normalize(d);
        const double t = tilt(random);
        d = { d.x + t * p.x, d.y + t * p.y, d.z + t * p.z };
        Vec3d out;
        rayUnitSphere(p, d, out);
        // Both conditions are written as a negated success, so a NaN counts as bad. Counting gives
        // one failure message instead of up to 200000.
        if (!(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z))
            || !(std::fabs(out.length() - 1) < 1e-7))
            ++bad;
    }
    EXPECT_EQ(bad, 0);
}

TEST(RayTest, TrianglesByWindingAndSide)
{
    // The triangle lies in the plane z = 0 and covers x + y up to 1. Rays from z = 1 or -1 at
    // (0.2, 0.2) therefore hit it at distance 1, while (2, 2) is outside.
    const Vec3f a { 0, 0, 0 }, b { 1, 0, 0 }, c { 0, 1, 0 };
    struct Case {
        const char* name;
        Vec3f origin, direction;
        float orientation;
        bool hit;
    };
    const Case cases[] = {
        { "front, any winding", { 0.2f, 0.2f, 1 }, { 0, 0, -1 }, 0, true },
        { "back face, any winding", { 0.2f, 0.2f, -1 }, { 0, 0, 1 }, 0, true },
        // ABC runs clockwise seen from +z along -z: orientation -1 accepts it
        // from above only, +1 from below only.
        { "clockwise only, from above", { 0.2f, 0.2f, 1 }, { 0, 0, -1 }, -1, true },
        { "clockwise only, from below", { 0.2f, 0.2f, -1 }, { 0, 0, 1 }, -1, false },
        { "counter-clockwise only, from below", { 0.2f, 0.2f, -1 }, { 0, 0, 1 }, 1, true },
        { "counter-clockwise only, from above", { 0.2f, 0.2f, 1 }, { 0, 0, -1 }, 1, false },
        { "behind the origin", { 0.2f, 0.2f, -1 }, { 0, 0, -1 }, 0, false },
        { "outside", { 2, 2, 1 }, { 0, 0, -1 }, 0, false },
        { "in the plane", { -1, 0.2f, 0 }, { 1, 0, 0 }, 0, false },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Vec3f hit;
        float t = -1;
        ASSERT_EQ(rayIntersectsTriangle(k.origin, k.direction, a, b, c, k.orientation, hit, t), k.hit);
        if (k.hit) {
            EXPECT_NEAR(hit.x, 0.2f, 1e-6f);
            EXPECT_NEAR(hit.y, 0.2f, 1e-6f);
            EXPECT_NEAR(t, 1, 1e-6f);
        }
    }
    double z = 0;
    // The three corners span the plane z = 1 + 2x + 4y, which at (0.25, 0.25) is 1 + 0.5 + 1 =
    // 2.5. The point (0.8, 0.8) has x + y = 1.6 and lies outside the triangle, so there is no
    // height.
    ASSERT_TRUE(triangleHeightAt({ 0.25, 0.25, 0 }, { 0, 0, 1 }, { 1, 0, 3 }, { 0, 1, 5 }, 0, z));
    EXPECT_NEAR(z, 1 + 0.25 * 2 + 0.25 * 4, 1e-12);
    EXPECT_FALSE(triangleHeightAt({ 0.8, 0.8, 0 }, { 0, 0, 1 }, { 1, 0, 3 }, { 0, 1, 5 }, 0, z));
}

// The four-at-a-time search against the scalar test face by face: random
// faces, degenerate ones (a point, a line, in the ray's plane, NaN), ties in
// distance, each winding, and counts that leave a remainder.
TEST(RayTest, NearestTriangleMatchesTheScalarTest)
{
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int trial = 0; trial < 300; ++trial) {
        // The counts run from 0 to 40, so the list may be empty, be shorter than one group of
        // four, or leave one to three faces over.
        const int faces = trial % 41;
        std::vector<Vec3f> corners(3 * faces);
        for (Vec3f& c : corners)
            c = { unit(random), unit(random), unit(random) };
        for (int f = 0; f < faces; ++f) {
            // Adding trial shifts the special faces along the list, so that from one trial to the
            // next they land in other places within a group of four.
            switch ((f + trial) % 9) {
            case 0: // a point
                corners[3 * f + 1] = corners[3 * f + 2] = corners[3 * f];
                break;
            case 1: // the same face again: equal distances
                if (f > 0)
                    std::copy_n(&corners[3 * f - 3], 3, &corners[3 * f]);
                break;
            case 2: // in the plane x = 0.01 of a ray along -z through x = 0.01
                corners[3 * f].x = corners[3 * f + 1].x = corners[3 * f + 2].x = 0.01f;
                break;
            case 3:
                if (trial % 7 == 0)
                    corners[3 * f + 1].y = nan;
                break;
            default:
                break;
            }
        }
        const Vec3f origin { 0.01f, 0.02f * unit(random), trial % 2 ? 3.0f : 0.0f };
        const Vec3f direction { 0.1f * unit(random), 0.1f * unit(random), -1.0f };
        const float orientation = float(trial % 3) - 1.0f;
        int expected = -1;
        Vec3f expectedHit {};
        float expectedDistance = 0;
        for (int f = 0; f < faces; ++f) {
            Vec3f hit;
            float t;
            // The strict comparison keeps the first of several faces at the same distance, so
            // nearestRayTriangle must return the lowest index in a tie.
            if (rayIntersectsTriangle(
                    origin, direction, corners[3 * f], corners[3 * f + 1], corners[3 * f + 2], orientation, hit, t)
                && (expected < 0 || t < expectedDistance)) {
                expected = f;
                expectedHit = hit;
                expectedDistance = t;
            }
        }
        SCOPED_TRACE(trial);
        Vec3f hit;
        float t = -7;
        ASSERT_EQ(nearestRayTriangle(origin, direction, corners.data(), faces, orientation, hit, t), expected);
        if (expected >= 0) {
            // Hit and distance must agree to the bit, so the grouped arithmetic has to round just
            // as the scalar test does. Without a hit they are not checked.
            EXPECT_EQ(std::memcmp(&hit, &expectedHit, sizeof hit), 0);
            EXPECT_EQ(std::memcmp(&t, &expectedDistance, sizeof t), 0);
        }
    }
}

TEST(GeodesicTest, Table)
{
    const Ellipsoid wgs84;
    struct Case {
        const char* name;
        Vec3d p, q;
        double km, tolerance;
    };
    // Longitude and latitude are in half turns: 1/180 is one degree, 0.25 is 45 degrees and 0.5 a
    // pole. Antipodes get half the equator, pi x 6378.137 = 20037.5 km, even from pole to pole.
    // The meridian case shows the flattening: a sphere of that radius would give 5009.4 km instead
    // of 4984.9.
    const Case cases[] = {
        { "one degree of equator", { 0, 0, 0 }, { 1.0 / 180, 0, 0 }, 111.32, 0.01 },
        { "same place", { 0.3, 0.1, 0 }, { 0.3, 0.1, 0 }, 0, 0 },
        { "same place, other altitude", { 0.3, 0.1, 0 }, { 0.3, 0.1, 0.5 }, 0, 0 },
        { "antipodes", { 0, 0, 0 }, { 1, 0, 0 }, kPi * 6378.137, 1e-6 },
        { "poles are antipodes too", { 0, 0.5, 0 }, { 0, -0.5, 0 }, kPi * 6378.137, 1e-6 },
        { "forty-five degrees of meridian", { 0, 0, 0 }, { 0, 0.25, 0 }, 4984.9, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double d = geodesicDistance(c.p, c.q, wgs84);
        ASSERT_TRUE(std::isfinite(d));
        EXPECT_NEAR(d, c.km, c.tolerance);
    }
}

} // namespace
