// The line overlays: arc vertex counts and ends, the ring around its centre
// (the diagonal centre included), the polyline's cap and running length,
// the box's marks and its nine points, and rebuilding only on change.
#include "FrameFixture.h"

#include "common/base/GlobeMath.h"
#include "common/base/Matrix44d.h"
#include "globe/GlobeOverlays.h"
#include "kit/graphics/igVertexArray.h"

#include <cmath>

namespace {

Vec3d unit(double x, double y, double z)
{
    Vec3d v;
    v.normalize(Vec3d { x, y, z });
    return v;
}

// Overlay arrays hold float positions relative to an origin (an arc's first end, a ring's or a
// box's centre), so callers add that origin back with plus() before comparing. The floats are also
// why those comparisons allow about 1e-5.
Vec3d vertex(igVertexArray* array, int i)
{
    igVec3f p {};
    array->getPosition(static_cast<uint32_t>(i), p);
    return Vec3d { p.x, p.y, p.z };
}

Vec3d plus(const Vec3d& a, const Vec3d& b)
{
    return Vec3d { a.x + b.x, a.y + b.y, a.z + b.z };
}
// Neither vector may have length zero, as the division would then give NaN.
double angleBetween(const Vec3d& a, const Vec3d& b)
{
    const double c = (a.x * b.x + a.y * b.y + a.z * b.z) / (a.length() * b.length());
    // Rounding can leave the cosine of two nearly parallel vectors just above 1, where acos
    // returns NaN; the clamp turns that into an angle of 0.
    return std::acos(std::clamp(c, -1.0, 1.0));
}

class GlobeOverlaysTest : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        overlays = std::make_unique<GlobeOverlays>(context);
        // The overlay writes the box's nine points through this pointer, so boxPoints has to live
        // as long as overlays can draw.
        world.at(u"overlay.points")->data.p = boxPoints;
    }
    // Undoes SetUp in reverse: the overlays and the arrays go before the base fixture they were
    // built on.
    void TearDown() override
    {
        overlays.reset();
        for (igVertexArray* array : owned)
            array->release();
        FrameFixture::TearDown();
    }
    // Makes an array with room for count positions and nothing else. The test keeps the reference
    // from create() in owned, and TearDown releases it, so callers must not release the array
    // themselves.
    igVertexArray* positions(uint32_t count)
    {
        igVertexArray* array = igVertexArray::create();
        igVertexFormat format;
        format.word = 1;
        array->configure(&format, count, 0, nullptr);
        owned.push_back(array);
        return array;
    }

    std::unique_ptr<GlobeOverlays> overlays;
    std::vector<igVertexArray*> owned;
    Vec3d boxPoints[9];
};

// One call of appendArc: the ends p and q, the most vertices it may use, and the vertex count it
// should return. A count of 0 means that the ends give no arc.
struct ArcCase {
    const char* name;
    Vec3d p, q;
    int max;
    int vertices;
};

TEST_F(GlobeOverlaysTest, ArcsFollowTheGreatCircleOneVertexPerDegree)
{
    const Vec3d x { 1, 0, 0 };
    // The counts follow 2 + 178 * angle / pi, cut to a whole number and then to max. For 0.1
    // radian that is 2 + 5.67, so 7; a quarter turn gives 2 + 89 = 91, or 20 when capped; equal
    // ends give the minimum of 2 and opposite ends the full 180. A zero or NaN end has no
    // direction, so nothing is written.
    const ArcCase cases[] = {
        { "0.1 radian", x, { std::cos(0.1), std::sin(0.1), 0 }, 180, 7 },
        { "quarter", x, { 0, 0, 1 }, 180, 91 },
        { "capped", x, { 0, 0, 1 }, 20, 20 },
        { "radius grows", x, { 0, 2, 0 }, 180, 91 },
        { "equal ends", x, x, 180, 2 },
        { "opposite ends", x, { -1, 0, 0 }, 180, 180 },
        { "diagonal to opposite", unit(1, 1, 1), unit(-1, -1, -1), 180, 180 },
        { "zero start", { 0, 0, 0 }, x, 180, 0 },
        { "zero end", x, { 0, 0, 0 }, 180, 0 },
        { "not finite", x, { NAN, 0, 0 }, 180, 0 },
    };
    for (const ArcCase& c : cases) {
        SCOPED_TRACE(c.name);
        igVertexArray* array = positions(180);
        EXPECT_EQ(GlobeOverlays::appendArc(array, 0, c.p, c.q, c.max), c.vertices);
        // Opposite ends are the hard case here: their cross product is zero, so no single great
        // circle joins them, and normalising that product would spread NaN through every vertex.
        for (int k = 0; k < c.vertices; ++k) {
            const Vec3d v = vertex(array, k);
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << k;
        }
        // The refused cases return 0 and have no ends to compare.
        if (c.vertices >= 2) {
            // Relative to p: the first vertex is 0, the last is q - p.
            EXPECT_NEAR(vertex(array, 0).length(), 0.0, 1e-6);
            // The end must match in length as well as direction: in "radius grows" p has length 1
            // and q length 2, so the arc has to climb to (0, 2, 0) on the way.
            const Vec3d last = plus(vertex(array, c.vertices - 1), c.p);
            EXPECT_NEAR(last.x, c.q.x, 1e-5);
            EXPECT_NEAR(last.y, c.q.y, 1e-5);
            EXPECT_NEAR(last.z, c.q.z, 1e-5);
        }
    }
    // Appending stops at the array's end.
    igVertexArray* small = positions(10);
    // The result is the index after the last vertex written, not the number added. A quarter turn
    // wants 91 vertices, but from index 6 in an array of 10 only four fit, and the call returns
    // 10.
    EXPECT_EQ(GlobeOverlays::appendArc(small, 6, x, Vec3d { 0, 1, 0 }, 180), 10);
}

// The radius is an angle in radians seen from the globe's centre, not a distance along a chord.
struct RingCase {
    const char* name;
    Vec3d centre;
    double radius;
};

TEST_F(GlobeOverlaysTest, TheRingLiesAtItsRadiusAroundAnyCentre)
{
    // A ring needs a direction across its centre, and one derived from a fixed helper vector
    // vanishes when the centre is parallel to that vector. The centres therefore lie on two axes,
    // on both ends of the diagonal and at one general place.
    const RingCase cases[] = {
        { "equator", { 1, 0, 0 }, 0.1 },
        { "pole", { 0, 1, 0 }, 0.3 },
        { "diagonal", unit(1, 1, 1), 0.05 },
        { "negative diagonal", unit(-1, -1, -1), 0.2 },
        { "wide", unit(0.2, -0.5, 0.7), 1.5 },
    };
    std::vector<std::string> ringDraws;
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        overlays->drawRing(c.centre, c.radius);
        // The radius line has a vertex a degree, at most 10; then 72 ring points.
        const int line = std::min(2 + static_cast<int>(c.radius * 178.0 / M_PI), 10);
        ASSERT_EQ(overlays->ringVertices(), line + GlobeOverlays::kRingPoints);
        // The array has room for the longest radius line: 82 vertices.
        EXPECT_EQ(overlays->ring()->_numVerts, 82u);
        // Radius line and ring go out as one strip, so each drawRing adds a single draw; for
        // radius 0.1 it has 7 + 72 = 79 vertices.
        ringDraws.push_back("GL_LINE_STRIP " + std::to_string(overlays->ringVertices()));
        // Starts after the radius line, whose vertices lie between the centre and the ring and
        // would fail the angle check.
        for (int i = line; i < overlays->ringVertices(); ++i) {
            const Vec3d p = plus(vertex(overlays->ring(), i), c.centre);
            ASSERT_NEAR(angleBetween(p, c.centre), c.radius, 1e-5) << i;
            ASSERT_NEAR(p.length(), 1.0, 1e-5) << i;
        }
        // The strip closes itself: the last of the 72 points repeats the first, which leaves 71
        // steps round the circle.
        const Vec3d first = vertex(overlays->ring(), line);
        const Vec3d last = vertex(overlays->ring(), overlays->ringVertices() - 1);
        EXPECT_NEAR(first.x, last.x, 1e-5);
        EXPECT_NEAR(first.y, last.y, 1e-5);
    }
    EXPECT_EQ(drawsOf(gl->calls()), ringDraws);
    // A zero radius draws nothing and keeps what was built.
    gl->clearCalls();
    overlays->drawRing(Vec3d { 1, 0, 0 }, 0.0);
    EXPECT_TRUE(drawsOf(gl->calls()).empty());
}

TEST_F(GlobeOverlaysTest, OverlaysRebuildOnlyWhenTheirInputsChange)
{
    // The arc is drawn only while this distance is not 0, so it has to be set before arc builds
    // can be counted.
    world.at(u"measurement.distance")->setDouble(1.0);
    const Vec3d a { 1, 0, 0 }, b = unit(1, 1, 0);
    for (int frame = 0; frame < 3; ++frame) {
        overlays->drawRing(a, 0.1);
        overlays->drawMeasurementArc(a, b);
        overlays->drawLatLonBox(20, 0, 0, 10);
    }
    EXPECT_EQ(overlays->ringBuilds(), 1);
    EXPECT_EQ(overlays->arcBuilds(), 1);
    EXPECT_EQ(overlays->boxBuilds(), 1);
    overlays->drawRing(a, 0.2);
    overlays->drawMeasurementArc(a, unit(1, 2, 0));
    // This flag forces a rebuild although the corners are the same as before. Drawing the box
    // clears it again, otherwise every later frame would rebuild too.
    world.at(u"overlay.updated")->setBool(true);
    overlays->drawLatLonBox(20, 0, 0, 10);
    EXPECT_EQ(overlays->ringBuilds(), 2);
    EXPECT_EQ(overlays->arcBuilds(), 2);
    EXPECT_EQ(overlays->boxBuilds(), 2);
    EXPECT_FALSE(world.at(u"overlay.updated")->getBool());
    // Terrain streaming rebuilds the box every frame.
    world.at(u"export.legend.terrainStreaming")->setBool(true);
    overlays->drawLatLonBox(20, 0, 0, 10);
    overlays->drawLatLonBox(20, 0, 0, 10);
    // Two builds from before plus one for each of the two streaming draws, although neither the
    // corners nor the flag changed.
    EXPECT_EQ(overlays->boxBuilds(), 4);
    // A measurement of distance 0 draws nothing.
    world.at(u"measurement.distance")->setDouble(0.0);
    gl->clearCalls();
    overlays->drawMeasurementArc(a, b);
    EXPECT_TRUE(drawsOf(gl->calls()).empty());
}

TEST_F(GlobeOverlaysTest, APolylineIsCutAtSixtyFiveControlsAndMeasuresItsLength)
{
    // Set above the cap on purpose: drawing has to bring the stored count down to 65 as well as
    // its own.
    world.at(u"polyline.numControls")->setInt(70);
    // 70 points along the equator, a degree apart.
    for (int n = 1; n <= 70; ++n) {
        const double angle = (n - 1) * M_PI / 180.0;
        // The second argument is the point's number counted from 1. Numbers above the cap all land
        // on the last place, so points 66 to 70 each overwrite the 65th.
        overlays->drawPolyline(Vec3d { std::cos(angle), 0.0, std::sin(angle) }, n, false);
    }
    EXPECT_EQ(overlays->polylinePoints(), GlobeOverlays::kMaxControls);
    EXPECT_EQ(world.at(u"polyline.numControls")->getInt(), 65);
    // The last point replaced the 65th; the length is that of 63 degrees plus
    // the jump from the 64th point (63 degrees) to the 70th (69 degrees).
    const double degree = M_PI / 180.0;
    EXPECT_NEAR(world.at(u"polyline.distance")->getDouble(), 69 * degree, 69 * degree * 0.01);
    // Only the newest segment is looked at here: the jump from 63 to 69 degrees is 6 degrees,
    // which by the arc rule gives 2 + 5 = 7 vertices.
    EXPECT_EQ(drawsOf(gl->calls()).back(), "GL_LINE_STRIP 7");

    // A zero vector adds no point; with a smaller number the call only shortens the line. Ten
    // points remain, a degree apart, so the length must fall to nine degrees.
    overlays->drawPolyline(Vec3d {}, 10, false);
    EXPECT_EQ(overlays->polylinePoints(), 10);
    EXPECT_NEAR(world.at(u"polyline.distance")->getDouble(), 9 * degree, 9 * degree * 0.01);
    overlays->drawPolyline(Vec3d {}, 1, false);
    EXPECT_EQ(world.at(u"polyline.distance")->getDouble(), 0.0);
    gl->clearCalls();
    // One point has no segment, so there is nothing to draw.
    overlays->drawPolyline(Vec3d {}, 1, false);
    EXPECT_TRUE(drawsOf(gl->calls()).empty());
    // The same point twice is a segment of no length, not a failure.
    overlays->drawPolyline(Vec3d { 1, 0, 0 }, 2, false);
    EXPECT_EQ(overlays->polylinePoints(), 2);
    EXPECT_TRUE(std::isfinite(world.at(u"polyline.distance")->getDouble()));
}

TEST_F(GlobeOverlaysTest, TheBoxMarksAreFivePercentOfItsSmallerSideAndItsNinePointsAreWritten)
{
    // West 10, east 0, south 0, north 20: 10 degrees wide, 20 high.
    overlays->drawLatLonBox(20, 0, 0, 10);
    igVertexArray* box = overlays->box();
    const Vec3d centre = overlays->boxCentre();
    // Turns a box vertex back into degrees. cartesianToGeo works in place and gives longitude and
    // latitude as fractions of a half turn, hence the 180. Longitude counts westward here, so the
    // western edge has the larger x.
    auto geo = [&](int i) {
        Vec3d p = plus(vertex(box, i), centre);
        cartesianToGeo(p);
        return Vec3d { p.x * 180.0, p.y * 180.0, p.z };
    };
    // The cross: 0.5 degree each way, east-west then south-north.
    EXPECT_NEAR(geo(0).x - geo(1).x, 1.0, 1e-3); // from centre + 0.5 (west side) to centre - 0.5
    EXPECT_NEAR(geo(3).y - geo(2).y, 1.0, 1e-3);
    EXPECT_NEAR(geo(0).y, 10.0, 1e-3);
    EXPECT_NEAR(geo(2).x, 5.0, 1e-3);
    // South-west corner at (10, 0): marks into the box, east (towards 0) and north.
    EXPECT_NEAR(geo(4).x, 10.0, 1e-3);
    EXPECT_NEAR(geo(5).x, 9.5, 1e-3);
    EXPECT_NEAR(geo(7).y, 0.5, 1e-3);
    // Nine points: centre, then south-west round to west.
    const double expected[9][2]
        = { { 5, 10 }, { 10, 0 }, { 5, 0 }, { 0, 0 }, { 0, 10 }, { 0, 20 }, { 5, 20 }, { 10, 20 }, { 10, 10 } };
    // These points are absolute and kept in doubles, unlike the box's vertices, so they are held
    // to much tighter limits.
    for (int i = 0; i < 9; ++i) {
        Vec3d p = boxPoints[i];
        ASSERT_NEAR(p.length(), 1.0, 1e-9) << i;
        cartesianToGeo(p);
        EXPECT_NEAR(p.x * 180.0, expected[i][0], 1e-6) << i;
        EXPECT_NEAR(p.y * 180.0, expected[i][1], 1e-6) << i;
    }
    // GL_LINES takes its vertices in pairs, so this is 22 separate marks; vertices 0 to 3 are the
    // two strokes of the cross.
    EXPECT_EQ(drawsOf(gl->calls()).back(), "GL_LINES 44");
}

TEST_F(GlobeOverlaysTest, EveryOverlayLeavesTheContextAsItFoundIt)
{
    world.at(u"measurement.distance")->setDouble(1.0);
    // State that drawing lines over a globe is likely to change is given known values first, so
    // that a missing restore shows up below.
    context->setDepthWriteEnabled(true);
    context->setTextureEnabled(0, true);
    context->setColor(0x12345678);
    igMatrix44f before {};
    context->getMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, &before);
    overlays->drawRing(Vec3d { 0, 0, 1 }, 0.1);
    overlays->drawMeasurementArc(Vec3d { 0, 0, 1 }, Vec3d { 0, 1, 0 });
    // The first point of a polyline draws nothing; it is needed so that the second has a segment
    // to draw.
    overlays->drawPolyline(Vec3d { 0, 0, 1 }, 1, false);
    overlays->drawPolyline(Vec3d { 0, 1, 0 }, 2, false);
    overlays->drawLatLonBox(20, 0, 0, 10);
    EXPECT_TRUE(context->getDepthWriteEnabled());
    EXPECT_TRUE(context->getTextureEnabled(0));
    EXPECT_EQ(context->getColor(), 0x12345678u);
    EXPECT_EQ(context->getVertexArray(), nullptr);
    igMatrix44f after {};
    context->getMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, &after);
    // Compared exactly, not within a tolerance: the matrix has to be restored, not multiplied
    // back.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(before.m[i], after.m[i]);
    // One draw each from the ring, the arc, the polyline's second point and the box.
    EXPECT_EQ(drawsOf(gl->calls()).size(), 4u);
}

} // namespace
