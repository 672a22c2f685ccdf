// The motion-model protocol: activation, the ring and its commit, idle
// frames, and the push out of the ground.
#include "navigation/MotionModel.h"

#include "common/base/ViewRecord.h"
#include "common/registry/Value.h"
#include "navigation/ViewState.h"
#include "support/frames/NavigationWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr double kMotionModelPi = 3.141592653589793;

// A model that does what the test says and records what was asked of it.
class ScriptedModel : public mwMotionModel {
public:
    using mwMotionModel::mwMotionModel;
    void create() override { }
    bool step() override
    {
        ++steps;
        if (!moveNext)
            return false;
        return push(buildViewMatrix(next));
    }
    bool adjustAltitude(bool flag, double amount) override
    {
        adjustments.push_back(amount);
        return flag;
    }
    bool startFromView() override { return changeOnStart; }
    void deactivate() override { ++deactivations; }

    bool moveNext = false;
    bool changeOnStart = false;
    ViewRecord next { 0.4, 0.2, 3, 0, 0, 0, 0 };
    int steps = 0;
    int deactivations = 0;
    std::vector<double> adjustments;
};

class MotionModelTest : public ::testing::Test {
protected:
    NavigationWorld world;
    ViewState view { buildViewMatrix(kStartViewRecord), world.root(), nullptr };
};

TEST_F(MotionModelTest, Activation)
{
    ScriptedModel first(&view), second(&view);
    EXPECT_FALSE(first.activate());
    EXPECT_EQ(view.current, &first);
    EXPECT_FALSE(first.activate()); // already current: nothing
    EXPECT_EQ(first.steps, 0);
    second.changeOnStart = true;
    second.moveNext = true;
    EXPECT_TRUE(second.activate()); // the change runs an update
    EXPECT_EQ(first.deactivations, 1);
    EXPECT_EQ(second.steps, 1);
    EXPECT_EQ(view.ringIndex, 1);

    ScriptedModel orphan(nullptr);
    EXPECT_FALSE(orphan.activate());
}

TEST_F(MotionModelTest, IdleFramesCommitNothing)
{
    ScriptedModel model(&view);
    model.activate();
    mwValue* longitude = world.at(u"model.longitude");
    const uint32_t stamp = longitude->changeStamp;
    ++changeCounter;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(model.update());
    EXPECT_EQ(view.ringIndex, 0);
    EXPECT_EQ(view.committed, 1);
    EXPECT_EQ(longitude->changeStamp, stamp);
}

TEST_F(MotionModelTest, AWrittenMatrixAdvancesTheRingByOne)
{
    ScriptedModel model(&view);
    model.activate();
    for (int frame = 1; frame <= 6; ++frame) {
        model.moveNext = true;
        model.next.a = 0.1 * frame;
        EXPECT_TRUE(model.update());
        EXPECT_EQ(view.ringIndex, frame % 4);
        EXPECT_EQ(view.committed, 1);
        EXPECT_NEAR(world.at(u"model.longitude")->getDouble(), 0.1 * frame * 180 / kMotionModelPi, 1e-9);
    }
    // A busy model without a new matrix still publishes but keeps the ring.
    model.moveNext = false;
    model.activity = 5;
    const int before = view.ringIndex;
    ++changeCounter;
    const uint32_t stamp = world.at(u"model.longitude")->changeStamp;
    EXPECT_FALSE(model.update());
    EXPECT_EQ(view.ringIndex, before);
    EXPECT_NE(world.at(u"model.longitude")->changeStamp, stamp);
}

TEST_F(MotionModelTest, OnlyTheCurrentModelWritesTheRing)
{
    ScriptedModel current(&view), other(&view);
    current.activate();
    EXPECT_FALSE(other.push(buildViewMatrix({ 1, 0, 2, 0, 0, 0, 0 })));
    EXPECT_EQ(view.committed, 1);
    EXPECT_FALSE(other.update());
    EXPECT_EQ(other.steps, 0);
}

// A flat ground at a chosen height: the near sphere's centre is put between
// r and 1.02 r above it, then below r.
class FlatGround : public TerrainQuery {
public:
    bool pick(const Vec3f&, const Vec3f&, Vec3f&) override { return false; }
    bool clampToGround(const Vec3d& geo, double clearance, double& d) override
    {
        d = geo.z - (height + clearance);
        return d < 0.0;
    }
    double height = 0.0;
};

TEST_F(MotionModelTest, GroundPushOnlyBelowOneRadius)
{
    FlatGround ground;
    view.terrain = &ground;
    ScriptedModel model(&view);
    model.activate();
    Vec3d centre = view.nearSphere.centre;
    cartesianToGeo(centre);
    const double r = view.nearSphere.radius;
    struct Case {
        const char* name;
        double clearance; // of the sphere centre above the ground, in radii r
        bool pushed;
    };
    const Case cases[]
        = { { "well above", 2.0, false }, { "between r and 1.02 r", 1.01, false }, { "below r", 0.5, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.adjustments.clear();
        ground.height = centre.z - c.clearance * r;
        double d = 0;
        const bool hit = model.surfaceDistance(d);
        EXPECT_EQ(hit, c.clearance < 1.02);
        model.activity = 1;
        model.update();
        ASSERT_EQ(model.adjustments.size(), c.pushed ? 1u : 0u);
        if (c.pushed) {
            EXPECT_NEAR(model.adjustments[0], (c.clearance - 1.0) * r, 1e-12);
        }
    }
}

TEST_F(MotionModelTest, PickUnderTheScreenCentreAndAboveTheHorizon)
{
    ScriptedModel model(&view);
    ASSERT_TRUE(model.pickEarthPoint(0, 0));
    EXPECT_NEAR(model.globePointXYZ.z, 1, 1e-12);
    EXPECT_NEAR(std::fabs(model.globePoint.x), 1, 1e-12);
    // From range 10 with a 90 degree field the corner rays miss the globe.
    EXPECT_FALSE(model.pickEarthPoint(1, 1));
    EXPECT_NEAR(model.globePointXYZ.length(), 1, 1e-12);
}

} // namespace
