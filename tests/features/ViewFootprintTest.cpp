// The view footprint over a scripted picker (exact samples) and over a
// camera above the unit sphere (real rays).
#include "features/ViewFootprint.h"
#include "common/registry/Arena.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "features/SphereEarthPicker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

// Answers every pick from a list of globe points (cycling), all hits unless listed as misses.
class ScriptedPicker : public EarthPicker {
public:
    // The script must hold at least one point, because every pick takes its index modulo the size
    // of the list.
    explicit ScriptedPicker(std::vector<Vec3d> points)
        : points(std::move(points))
    {
    }
    bool pickEarthPoint(double x, double y) override
    {
        // The pick is recorded before it is answered, so asked.size() - 1 is its number, counted
        // from 0. Clearing asked therefore restarts both the script and the numbering that misses
        // refers to.
        asked.push_back({ x, y, 0 });
        // With four points, pick 5 answers points[1]. The point is set on a miss as well, so
        // getGlobePoint() then returns the scripted point and not one left from an earlier pick.
        current = points[(asked.size() - 1) % points.size()];
        return misses.count(asked.size() - 1) == 0;
    }
    Vec3d getGlobePoint() override { return current; }

    std::vector<Vec3d> points;
    std::set<size_t> misses;
    std::vector<Vec3d> asked;
    Vec3d current;
};

class ViewFootprintTest : public ::testing::Test {
protected:
    // Builds the settings branches by hand under a bare root. bind() comes last because it is
    // handed the finished tree.
    void SetUp() override
    {
        arena = std::make_unique<mwArena>();
        arena->initTables();
        mwValue* root = arena->makeBareRoot();
        mwValue* view = mwValue::create(gStructType, u"view", root, nullptr);
        // The node holds the address of the fixture's eye, so a test moves the viewpoint by
        // assigning eye, without binding the settings again.
        mwValue::create(gPtrType, u"position", view, nullptr)->initPtr(u"position", nullptr, &eye);
        culling = mwValue::create(gPtrType, u"cullingBox", view, nullptr);
        culling->initPtr(u"cullingBox", nullptr, &cullingBox);
        mwValue* exportStruct = mwValue::create(gStructType, u"export", root, nullptr);
        mwValue* legend = mwValue::create(gStructType, u"legend", exportStruct, nullptr);
        streaming = mwValue::create(gBoolType, u"terrainStreaming", legend, nullptr);
        settings = FootprintSettings::bind(root);
    }

    // Points of a rectangle, lon in a..b and lat in c..d (globe units).
    static std::vector<Vec3d> rectangle(double a, double b, double c, double d)
    {
        // Passing a greater than b describes a rectangle across the antimeridian, for example 0.95
        // and -0.95.
        return { { a, c, 0.3 }, { b, c, 0 }, { b, d, 0 }, { a, d, 0 } };
    }

    std::unique_ptr<mwArena> arena;
    Vec3d eye { 0, 0, -2 };
    BoxQuery cullingBox;
    mwValue* culling = nullptr;
    mwValue* streaming = nullptr;
    FootprintSettings settings;
};

TEST_F(ViewFootprintTest, SamplesWalkTheBorderCentreFirstAndClose)
{
    ScriptedPicker picker(rectangle(-0.1, 0.1, -0.05, 0.05));
    ViewFootprint footprint(settings);
    footprint.update(picker);
    ASSERT_EQ(picker.asked.size(), 65u); // the centre and 64 border points
    EXPECT_EQ(picker.asked[0].x, 0);
    EXPECT_EQ(picker.asked[0].y, 0);
    EXPECT_DOUBLE_EQ(picker.asked[1].x, -1.05);
    EXPECT_DOUBLE_EQ(picker.asked[1].y, -1.05);
    // Each side runs from -1.05 to 1.05 in 16 steps, and 2.1 / 16 = 0.13125. Each corner belongs
    // to the side that starts there, so four sides make 64 picks.
    EXPECT_DOUBLE_EQ(picker.asked[2].x, -1.05 + 0.13125);
    EXPECT_DOUBLE_EQ(picker.asked[17].x, 1.05); // the right edge, upwards
    EXPECT_DOUBLE_EQ(picker.asked[17].y, -1.05);
    EXPECT_DOUBLE_EQ(picker.asked[33].x, 1.05); // the top edge, right to left
    EXPECT_DOUBLE_EQ(picker.asked[33].y, 1.05);
    EXPECT_DOUBLE_EQ(picker.asked[49].x, -1.05); // the left edge, downwards
    EXPECT_DOUBLE_EQ(picker.asked[49].y, 1.05);
    // The last pick stops one step short of the starting corner, at y = -0.91875.
    EXPECT_DOUBLE_EQ(picker.asked[64].y, 1.05 - 15 * 0.13125);
    EXPECT_EQ(footprint.sampleCount, 65);
    // Pick i + 1 fills sample i, since the centre is not stored among the samples. Sample 64 is a
    // copy of sample 0 and costs no extra pick.
    EXPECT_EQ(footprint.samples[64].x, footprint.samples[0].x);
    EXPECT_EQ(footprint.samples[64].y, footprint.samples[0].y);
    EXPECT_EQ(footprint.samples[0].z, 0); // altitudes are flattened
}

TEST_F(ViewFootprintTest, AnyMissAndTheClosingFlag)
{
    ScriptedPicker picker(rectangle(-0.1, 0.1, -0.05, 0.05));
    ViewFootprint footprint(settings);
    footprint.update(picker);
    EXPECT_EQ(footprint.anyMiss, 0);
    // Without this the second update would count its picks from 65, and the miss listed as number
    // 1 would not occur.
    picker.asked.clear();
    picker.misses = { 1 }; // the first border sample
    footprint.update(picker);
    EXPECT_EQ(footprint.anyMiss, 1);
    EXPECT_EQ(footprint.hits[0], 0);
    EXPECT_EQ(footprint.hits[64], 0); // the closing sample repeats its flag
    EXPECT_EQ(footprint.hits[1], 1);
}

TEST_F(ViewFootprintTest, BoundsRules)
{
    struct Case {
        const char* what;
        std::vector<Vec3d> points;
        Vec3d eyeAt;
        bool streaming;
        double minX, maxX, minY, maxY;
    };
    // Widening adds 2 % of the box's size on each side: a width of 0.4 gives 0.008, so -0.2
    // becomes -0.208. A pole is included before the widening: in the last case the height is 0.5 -
    // 0.1 = 0.4, which lowers 0.1 to 0.092, while the top is held at 0.5. Longitudes outside -1..1
    // wrap by 2, so 1.1 becomes -0.9.
    const Case cases[] = {
        { "plain", rectangle(-0.2, 0.2, -0.1, 0.1), { 0, 0, -2 }, false, -0.2, 0.2, -0.1, 0.1 },
        { "widened 2 %", rectangle(-0.2, 0.2, -0.1, 0.1), { 0, 0, -2 }, true, -0.208, 0.208, -0.104, 0.104 },
        { "antimeridian", rectangle(0.95, -0.95, -0.1, 0.1), { 0, 0, -2 }, false, -1, 1, -0.1, 0.1 },
        { "antimeridian, no widening past the limits", rectangle(0.95, -0.95, -0.1, 0.1), { 0, 0, -2 }, true, -1, 1,
            -0.104, 0.104 },
        { "wrapped longitudes", rectangle(1.1, 1.2, 0, 0.1), { 0, 0, -2 }, false, -0.9, -0.8, 0, 0.1 },
        { "north pole in view", rectangle(-0.2, 0.2, 0.1, 0.2), { 0, 1.2, 0 }, false, -0.2, 0.2, 0.1, 0.5 },
        { "south pole in view", rectangle(-0.2, 0.2, -0.2, -0.1), { 0, -1, 0 }, false, -0.2, 0.2, -0.5, -0.1 },
        { "north pole, widened only below", rectangle(-0.2, 0.2, 0.1, 0.2), { 0, 1.2, 0 }, true, -0.208, 0.208, 0.092,
            0.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eye = c.eyeAt;
        streaming->setBool(c.streaming);
        ScriptedPicker picker(c.points);
        ViewFootprint footprint(settings);
        footprint.update(picker);
        EXPECT_NEAR(footprint.bounds.min.x, c.minX, 1e-12);
        EXPECT_NEAR(footprint.bounds.max.x, c.maxX, 1e-12);
        EXPECT_NEAR(footprint.bounds.min.y, c.minY, 1e-12);
        EXPECT_NEAR(footprint.bounds.max.y, c.maxY, 1e-12);
    }
}

TEST_F(ViewFootprintTest, TheBoxLandsInTheCullingBoxWithoutNotification)
{
    changeCounter = 500;
    const uint32_t stamp = culling->changeStamp;
    // The counter moves on after the stamp is read, so a notification during update() would leave
    // a different stamp on the node.
    changeCounter = 501;
    ScriptedPicker picker(rectangle(-0.3, 0.1, -0.05, 0.15));
    ViewFootprint footprint(settings);
    footprint.update(picker);
    // The box is reached through the pointer stored in the cullingBox node. Exact comparison works
    // because streaming is not switched on here; widening would give -0.308.
    EXPECT_EQ(cullingBox.min.x, -0.3);
    EXPECT_EQ(cullingBox.max.y, 0.15);
    EXPECT_EQ(culling->changeStamp, stamp);
}

TEST_F(ViewFootprintTest, RealRaysOverTheSphere)
{
    // Close above the equator with a narrow view: the whole border is on the globe.
    SphereEarthPicker near = SphereEarthPicker::lookingDown(10, 20, 0.5, 30);
    // One footprint serves all three cameras, so each update must replace the flag and the bounds
    // of the one before.
    ViewFootprint footprint(settings);
    footprint.update(near);
    EXPECT_EQ(footprint.anyMiss, 0);
    // Globe units are degrees divided by 180 on both axes, so longitudes span -1..1 and latitudes
    // -0.5..0.5. The box has to enclose the point below the camera.
    EXPECT_LT(footprint.bounds.min.x, 10.0 / 180);
    EXPECT_GT(footprint.bounds.max.x, 10.0 / 180);
    EXPECT_LT(footprint.bounds.min.y, 20.0 / 180);
    EXPECT_GT(footprint.bounds.max.y, 20.0 / 180);
    // A box that had fallen back to every longitude would be 2 wide.
    EXPECT_LT(footprint.bounds.max.x - footprint.bounds.min.x, 0.9);

    // Far out with a wide view: the border shows space.
    SphereEarthPicker far = SphereEarthPicker::lookingDown(0, 0, 3, 90);
    footprint.update(far);
    EXPECT_EQ(footprint.anyMiss, 1);

    // Over the antimeridian the box takes every longitude.
    SphereEarthPicker across = SphereEarthPicker::lookingDown(180, 0, 0.5, 30);
    footprint.update(across);
    EXPECT_EQ(footprint.bounds.min.x, -1);
    EXPECT_EQ(footprint.bounds.max.x, 1);
}

} // namespace
