/*
 * Checks how the context hands out light handles, ties enabled lights to the driver's limited
 * OpenGL lights and sends their parameters. A handle names a record in the context's own table,
 * while an OpenGL light is taken on enabling and given back on disabling. The helper sets the
 * driver's limit, runs setupLightSlots and drains the call log with takeCalls, so later
 * comparisons see just the calls under test.
 */
#include "VisualContextFixture.h"

#include <set>

namespace {

class LightTest : public VisualContextFixture {
protected:
    // A context on a driver with the given number of OpenGL lights.
    igOglVisualContext* contextWithLights(int lights)
    {
        // Must come before setupLightSlots, which sizes the slots from this limit; a context that
        // skips that step cannot enable a light.
        gl->setValue(GL_MAX_LIGHTS, { static_cast<double>(lights) });
        igOglVisualContext* context = makeContext();
        context->setupLightSlots();
        takeCalls();
        return context;
    }
};

TEST_F(LightTest, TableGrowsByFourAndReusesTheFreedHandle)
{
    igOglVisualContext* context = contextWithLights(8);
    std::set<int> handles;
    for (int i = 0; i < igOglVisualContext::kLightTableSize; ++i)
        handles.insert(context->createLight(IG_GFX_LIGHT_TYPE_POINT));
    EXPECT_EQ(handles.size(), 32u);
    EXPECT_EQ(*handles.begin(), 0);
    EXPECT_EQ(*handles.rbegin(), 31);

    // The 32 initial records are in use, so this call grows the table by four to 36, and the
    // highest new handle, 35, is given out first.
    int extra = context->createLight(IG_GFX_LIGHT_TYPE_SPOT);
    EXPECT_EQ(extra, 35);
    EXPECT_EQ(context->_lights.recordCount(), 36);
    EXPECT_EQ(context->getLightType(extra), IG_GFX_LIGHT_TYPE_SPOT);

    // Handles 32 to 34 are still unused, so getting 35 again shows that the last freed handle is
    // reused before them.
    context->destroyLight(extra);
    EXPECT_EQ(context->createLight(IG_GFX_LIGHT_TYPE_DIRECTIONAL), 35);
}

TEST_F(LightTest, DestroyingTwiceNeverHandsOneHandleToTwoLights)
{
    igOglVisualContext* context = contextWithLights(8);
    int light = context->createLight(IG_GFX_LIGHT_TYPE_POINT);
    context->destroyLight(light);
    context->destroyLight(light);
    // If the second destroy had put the handle on the free list again, both of these calls would
    // return it.
    int first = context->createLight(IG_GFX_LIGHT_TYPE_POINT);
    int second = context->createLight(IG_GFX_LIGHT_TYPE_POINT);
    EXPECT_NE(first, second);
    // A handle never made is refused as well.
    int freeBefore = context->_lights.freeCount();
    context->destroyLight(1000);
    context->destroyLight(-1);
    EXPECT_EQ(context->_lights.freeCount(), freeBefore);
}

TEST_F(LightTest, EnablingMoreLightsThanOpenGlHasAnswersFalseUntilOneIsFreed)
{
    igOglVisualContext* context = contextWithLights(2);
    int a = context->createLight(IG_GFX_LIGHT_TYPE_DIRECTIONAL);
    int b = context->createLight(IG_GFX_LIGHT_TYPE_DIRECTIONAL);
    int c = context->createLight(IG_GFX_LIGHT_TYPE_DIRECTIONAL);
    EXPECT_TRUE(context->setLightEnabled(a, true));
    EXPECT_TRUE(context->setLightEnabled(b, true));
    EXPECT_FALSE(context->setLightEnabled(c, true));
    EXPECT_FALSE(context->getLightEnabled(c));

    EXPECT_TRUE(context->setLightEnabled(a, false));
    takeCalls();
    // c takes the slot that a gave up, hence GL_LIGHT0. The enable is the last call, after the
    // light's parameters.
    EXPECT_TRUE(context->setLightEnabled(c, true));
    EXPECT_TRUE(context->getLightEnabled(c));
    EXPECT_EQ(takeCalls().back(), "glEnable(GL_LIGHT0)");
}

TEST_F(LightTest, NoLightsBeforeTheDriverIsAsked)
{
    igOglVisualContext* context = makeContext();
    // The record is made without any slots; it is enabling that needs one.
    int light = context->createLight(IG_GFX_LIGHT_TYPE_POINT);
    EXPECT_FALSE(context->setLightEnabled(light, true));
}

TEST_F(LightTest, SpotLightIsNeutralWhileOffAndGetsItsValuesBackWhenOn)
{
    igOglVisualContext* context = contextWithLights(8);
    int spot = context->createLight(IG_GFX_LIGHT_TYPE_SPOT);
    context->setLightSpotCutoff(spot, 30);
    context->setLightSpotFalloff(spot, 0.5f);
    ASSERT_TRUE(context->setLightEnabled(spot, true));
    takeCalls();
    context->setLightEnabled(spot, false);
    // A cutoff of 180 and an exponent of 0 give uniform light in all directions, so no spot shape
    // stays behind in the slot.
    EXPECT_EQ(takeCalls(),
        (std::vector<std::string> {
            "glDisable(GL_LIGHT0)",
            "glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180)",
            "glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 0)",
        }));
    context->setLightEnabled(spot, true);
    std::vector<std::string> calls = takeCalls();
    auto sent = [&](const std::string& text) { return std::find(calls.begin(), calls.end(), text) != calls.end(); };
    EXPECT_TRUE(sent("glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 30)"));
    // The falloff is scaled by 128, the largest exponent OpenGL takes: 0.5 * 128 = 64.
    EXPECT_TRUE(sent("glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 64)"));
    // The placement is sent under an identity model-view and the stack put back.
    EXPECT_TRUE(sent("glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})"));
    EXPECT_EQ(context->_mvMat->getCount(), 1);
}

TEST_F(LightTest, PositionSetWhileOffIsCapturedUnderTheModelView)
{
    igOglVisualContext* context = contextWithLights(8);
    igMatrix44f shift;
    shift.makeTranslation({ 0, 0, -5 });
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, shift);
    int point = context->createLight(IG_GFX_LIGHT_TYPE_POINT);
    context->setLightPosition(point, { 1, 2, 3 });
    // With the identity back before enabling, the shift can only come from the matrix current when
    // the position was set: z is 3 - 5 = -2 in the call, while the getter still answers 3.
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
    takeCalls();
    ASSERT_TRUE(context->setLightEnabled(point, true));
    std::vector<std::string> calls = takeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "glLightfv(GL_LIGHT0, GL_POSITION, {1, 2, -2, 1})"), calls.end());
    igVec3f stored {};
    context->getLightPosition(point, &stored);
    EXPECT_FLOAT_EQ(stored.z, 3);
}

} // namespace
