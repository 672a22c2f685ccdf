// The view state over the real settings tree: derived fields, floors,
// culling boxes, levelling, refusals and what stays published after it dies.
#include "navigation/ViewState.h"

#include "common/base/ViewRecord.h"
#include "common/registry/Value.h"
#include "support/frames/NavigationWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;

// GoogleTest builds a new fixture for each test, so settings changed in one do not reach the next.
// The world also outlives the views, which are locals of the test bodies.
class ViewStateTest : public ::testing::Test {
protected:
    NavigationWorld world;
};

TEST_F(ViewStateTest, ViewportOf800x600At60Degrees)
{
    ViewState view(buildViewMatrix(kStartViewRecord), world.root(), nullptr);
    ASSERT_TRUE(view.setViewport(800, 600, 60, false));
    EXPECT_NEAR(view.aspect, 4.0 / 3.0, 1e-6);
    // The 60 degrees are horizontal. The vertical angle follows from the tangents: 2 *
    // atan(tan(30) * 600 / 800) = 2 * atan(0.433) = 46.83 degrees.
    EXPECT_NEAR(view.fovy, 46.83, 0.005);
    EXPECT_FLOAT_EQ(view.scalingRatio, 0.75f);
    EXPECT_NEAR(world.at(u"view.fovy")->getFloat(), 46.83, 0.005);
    EXPECT_FLOAT_EQ(world.at(u"view.scalingRatio")->getFloat(), 0.75f);
    // The frame vectors reach the edges of the field of view.
    EXPECT_NEAR(view.right.length() / view.forward.length(), std::tan(30 * kPi / 180), 1e-7);
    EXPECT_NEAR(view.up.length() / view.forward.length(), std::tan(30 * kPi / 180) * 0.75, 1e-7);

    // Unchanged and not forced: nothing is published again.
    mwValue* longitude = world.at(u"model.longitude");
    const uint32_t stamp = longitude->changeStamp;
    // Stamps are compared by value, so the counter has to move on first; otherwise a repeated
    // publication could leave the same stamp and go unnoticed.
    ++changeCounter;
    ASSERT_TRUE(view.setViewport(800, 600, 60, false));
    EXPECT_EQ(longitude->changeStamp, stamp);
    ASSERT_TRUE(view.setViewport(800, 600, 60, true));
    EXPECT_NE(longitude->changeStamp, stamp);
}

TEST_F(ViewStateTest, RefusesViewportsWithoutArea)
{
    ViewState view(buildViewMatrix(kStartViewRecord), world.root(), nullptr);
    ASSERT_TRUE(view.setViewport(800, 600, 60, false));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero, negative and NaN sizes come first, then angles whose half has a tangent of zero or no
    // finite tangent. In the last two, width and height are each positive and finite, but their
    // ratio, 1e-60 or 1e60, does not fit in a float.
    const float sizes[][3] = { { 0, 600, 60 }, { 800, -1, 60 }, { nan, 600, 60 }, { 800, 600, 0 }, { 800, 600, 180 },
        { 800, 600, nan }, { 1e-30f, 1e30f, 60 }, { 1e30f, 1e-30f, 60 } };
    for (const auto& size : sizes) {
        // Forcing the update rules out the shortcut for unchanged values, and the checks below
        // show that a refusal leaves the earlier viewport whole.
        EXPECT_FALSE(view.setViewport(size[0], size[1], size[2], true));
        EXPECT_EQ(view.width, 800);
        EXPECT_EQ(view.height, 600);
        EXPECT_EQ(view.fovx, 60);
    }
}

TEST_F(ViewStateTest, StraightDownFromRangeTen)
{
    ViewState view(buildViewMatrix(kStartViewRecord), world.root(), nullptr);
    EXPECT_NEAR(view.level, 4, 1e-12);
    EXPECT_NEAR(view.tilt, 0, 1e-12);
    EXPECT_NEAR(view.altitude, 10, 1e-12);
    // Lengths are in globe radii. At altitude 10 the eye is 11 from the centre, and the tangent to
    // the unit sphere is sqrt(11 * 11 - 1) = sqrt(120).
    EXPECT_NEAR(view.visibilityLimit, std::sqrt(120.0), 1e-9);
    // Longitudes 180 and -180 are the same meridian, so rounding may give either sign.
    EXPECT_NEAR(std::fabs(view.longitude), 180, 1e-9);
    EXPECT_NEAR(view.latitude, 0, 1e-9);
    EXPECT_NEAR(view.focusDistance, 10, 1e-9);
    EXPECT_NEAR(world.at(u"model.altitude")->getDouble(), 10, 1e-12);
    EXPECT_NEAR(world.at(u"view.visibilityLimit")->getDouble(), std::sqrt(120.0), 1e-9);
    // The setting holds the address of the view's own matrix, so readers see later changes without
    // another copy, but only while the view lives.
    EXPECT_EQ(world.at(u"view.worldMatrix")->getPtr(), &view.worldMatrix);
    EXPECT_EQ(world.at(u"view.perspMatrix")->getPtr(), &view.perspMatrix);
}

TEST_F(ViewStateTest, NearAndHorizonFloorsCloseToTheGround)
{
    // Set before the view is built, because the constructor already derives the near distance from
    // it.
    world.at(u"view.closestDistance")->setFloat(10);
    // At a height of 1e-9 radii the true horizon is only sqrt(2e-9), about 4.5e-5 radii or some
    // 285 metres away, so the 30000 metre floor decides the limit, and the far distance follows at
    // 1.02 times that.
    ViewState view(buildViewMatrix({ 0.5, 0.2, 1e-9, 0, 0, 0, 0 }), world.root(), nullptr);
    const double metres = metresToRadii;
    EXPECT_NEAR(view.visibilityLimit, metres * 30000, 1e-12);
    EXPECT_NEAR(view.nearDistance, metres * 10, 1e-14);
    EXPECT_NEAR(view.farDistance, 1.02 * metres * 30000, 1e-12);
    EXPECT_TRUE(std::isfinite(view.level));
    EXPECT_TRUE(std::isfinite(view.focusLevel));
}

TEST_F(ViewStateTest, CullingBoxes)
{
    struct Case {
        const char* name;
        ViewRecord record;
        bool allLongitudes;
        bool reachesNorthPole;
    };
    // Box x is longitude over pi, from -1 to 1, and y is latitude over pi, so the north pole is
    // 0.5. One min-max pair cannot wrap, so a view across the antimeridian takes every longitude,
    // as does one containing a pole. From range 10 the horizon is acos(1/11) = 84.8 degrees from
    // the centre, giving a visible width near 170 degrees, above the 162 of the third case.
    const Case cases[] = {
        { "narrow view at longitude 0", { 0, 0, 0.05, 0, 0, 0, 0 }, false, false },
        { "across the antimeridian", { kPi, 0, 0.05, 0, 0, 0, 0 }, true, false },
        { "wider than 162 degrees", { 0.3, 0, 10, 0, 0, 0, 0 }, true, false },
        { "over the north pole", { 0, kPi / 2, 0.2, 0, 0, 0, 0 }, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState view(buildViewMatrix(c.record), world.root(), nullptr);
        view.setViewport(800, 600, 60, false);
        ViewState& v = view;
        EXPECT_EQ(v.cullingBox.min.x == -1 && v.cullingBox.max.x == 1, c.allLongitudes);
        EXPECT_EQ(v.cullingBox.max.y == 0.5, c.reachesNorthPole);
        if (!c.allLongitudes) {
            // A box that is not full width must hold the view's own centre strictly inside.
            EXPECT_LT(v.cullingBox.min.x, c.record.a / kPi);
            EXPECT_GT(v.cullingBox.max.x, c.record.a / kPi);
        }
        // The setting stores an untyped pointer, so the cast has to name the type the view
        // publishes.
        auto* published = static_cast<BoxQuery*>(world.at(u"view.cullingBox")->getPtr());
        ASSERT_NE(published, nullptr);
        EXPECT_EQ(published->min.x, v.cullingBox.min.x);
        EXPECT_EQ(published->max.y, v.cullingBox.max.y);
    }
}

TEST_F(ViewStateTest, ARepeatedMatrixGivesWhatAFreshViewGives)
{
    // A still camera pushes the same matrix every pass; whatever changed in
    // between (crop window, field of view, aspect, floors) must show as it
    // would in a view that never saw the matrix before.
    const Matrix44d tilted = buildViewMatrix({ 0.3, 0.2, 0.05, 0.6, 0.4, 0, 0 });
    struct Case {
        const char* name;
        std::function<void(ViewState&)> change;
    };
    const Case cases[] = {
        { "nothing", [](ViewState&) {} },
        { "crop window", [](ViewState& v) { v.cropLeft = -0.5f, v.cropTop = 0.25f; } },
        { "field of view", [](ViewState& v) { v.setViewport(600, 600, 40, false); } },
        { "aspect", [](ViewState& v) { v.setViewport(1200, 300, 90, false); } },
        { "closest distance", [this](ViewState&) { world.at(u"view.closestDistance")->setFloat(5000); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The world is shared by all cases and the last one raises this to 5000, so it is put back
        // before each view is built.
        world.at(u"view.closestDistance")->setFloat(2);
        ViewState seen(buildViewMatrix(kStartViewRecord), world.root(), nullptr);
        ASSERT_TRUE(seen.setViewMatrix(tilted));
        c.change(seen);
        // The same matrix goes in a second time, after the change. Skipping the work because the
        // matrix is equal would leave the old box, focus and near distance in place.
        ASSERT_TRUE(seen.setViewMatrix(tilted));

        world.at(u"view.closestDistance")->setFloat(2);
        ViewState fresh(buildViewMatrix(kStartViewRecord), world.root(), nullptr);
        // Here the change comes before the only push of the tilted matrix, so no result from an
        // earlier push can be reused.
        c.change(fresh);
        ASSERT_TRUE(fresh.setViewMatrix(tilted));

        // Exact equality is intended: both views should run the same arithmetic on the same
        // inputs, so even rounding has to agree.
        EXPECT_EQ(seen.cullingBox.min.x, fresh.cullingBox.min.x);
        EXPECT_EQ(seen.cullingBox.min.y, fresh.cullingBox.min.y);
        EXPECT_EQ(seen.cullingBox.max.x, fresh.cullingBox.max.x);
        EXPECT_EQ(seen.cullingBox.max.y, fresh.cullingBox.max.y);
        EXPECT_EQ(seen.longitude, fresh.longitude);
        EXPECT_EQ(seen.latitude, fresh.latitude);
        EXPECT_EQ(seen.altFocusLon, fresh.altFocusLon);
        EXPECT_EQ(seen.altFocusLat, fresh.altFocusLat);
        EXPECT_EQ(seen.nearDistance, fresh.nearDistance);
        EXPECT_EQ(seen.focusDistance, fresh.focusDistance);
    }
}

TEST_F(ViewStateTest, LevelsAViewAboveTheHorizon)
{
    // Low over the ground, looking north and 17 degrees up.
    const Vec3d eye { 0, 0, 1.01 };
    const Vec3d direction { 0, 1, 0.3 };
    const Vec3d target { eye.x + direction.x, eye.y + direction.y, eye.z + direction.z };
    // Eye cross direction gives (-1.01, 0, 0), and direction cross that gives up = (0, -0.303,
    // 1.01), which is perpendicular to the direction and points away from the ground.
    const Vec3d across { eye.y * direction.z - eye.z * direction.y, eye.z * direction.x - eye.x * direction.z,
        eye.x * direction.y - eye.y * direction.x };
    const Vec3d up { direction.y * across.z - direction.z * across.y, direction.z * across.x - direction.x * across.z,
        direction.x * across.y - direction.y * across.x };
    ViewState view(lookAtMatrix(eye, target, up), world.root(), nullptr);
    Vec3d u = view.position;
    u.normalize(u);
    // Measures the angle from straight down: 0 looks at the globe's centre, pi / 2 is horizontal,
    // and more is above the horizontal. The vector is taken by value because it is normalized in
    // place.
    auto pitch = [&u](Vec3d f) {
        f.normalize(f);
        return std::acos(-(u.x * f.x + u.y * f.y + u.z * f.z));
    };
    const double theta = pitch(view.forward);
    ASSERT_GT(theta, kPi / 2);
    // Levelling mirrors the axis about the horizontal: 106.7 degrees from straight down becomes
    // 73.3. The globe's edge seen from 1.01 radii is at asin(1 / 1.01) = 81.9, so the mirrored
    // axis hits the ground.
    EXPECT_NEAR(pitch(view.levelForward), kPi - theta, 1e-9);
    // The levelled axis meets the globe, and the alternative focus moved off the plain focus.
    EXPECT_TRUE(std::isfinite(view.altFocusLon) && std::isfinite(view.altFocusLat));
    // The alternative focus is stored in half turns, so the degrees are divided by 180 before
    // comparing.
    EXPECT_GT(
        std::fabs(view.altFocusLon - view.longitude / 180) + std::fabs(view.altFocusLat - view.latitude / 180), 1e-9);
}

TEST_F(ViewStateTest, RefusesSingularAndNonFiniteMatricesAndKeepsTheView)
{
    ViewState view(buildViewMatrix(kStartViewRecord), world.root(), nullptr);
    const Matrix44d before = view.worldMatrix;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Matrix44d withNaN = before;
    withNaN.m[5] = nan;
    Matrix44d withInf = before;
    withInf.m[14] = std::numeric_limits<double>::infinity();
    Matrix44d flat = before;
    // Three zeroed elements in one line of the matrix make its determinant zero although every
    // entry is finite.
    flat.m[0] = flat.m[1] = flat.m[2] = 0;
    const Matrix44d zero {};
    Matrix44d huge = before;
    huge.m[0] = huge.m[5] = huge.m[10] = 1e-310; // invertible on paper; its inverse overflows
    const Matrix44d* bads[] = { &withNaN, &withInf, &flat, &zero, &huge };
    for (const Matrix44d* bad : bads) {
        EXPECT_FALSE(view.setViewMatrix(*bad));
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(view.worldMatrix.m[i], before.m[i]);
    }
    // Each of the five bad matrices counts once; the valid one given to the constructor does not.
    EXPECT_EQ(view.refusedMatrices, 5);
    EXPECT_TRUE(std::isfinite(view.level));
}

TEST_F(ViewStateTest, PointsSettingsBackAfterDestruction)
{
    mwValue* matrix = world.at(u"view.worldMatrix");
    mwValue* position = world.at(u"view.position");
    // Read before any view exists, these are the addresses the settings must return to.
    void* schemaMatrix = matrix->getPtr();
    void* schemaPosition = position->getPtr();
    {
        // The inner scope ends the view's life while the settings tree is still there to be
        // examined.
        ViewState view(buildViewMatrix(kStartViewRecord), world.root(), nullptr);
        EXPECT_EQ(matrix->getPtr(), &view.worldMatrix);
    }
    EXPECT_EQ(matrix->getPtr(), schemaMatrix);
    EXPECT_EQ(position->getPtr(), schemaPosition);
    // The schema's objects are still there to be read.
    EXPECT_NE(schemaMatrix, nullptr);
    // Reading an element through the restored pointer checks the object behind it, not just the
    // address.
    EXPECT_EQ(static_cast<Matrix44d*>(schemaMatrix)->m[15], 1.0);
}

} // namespace
