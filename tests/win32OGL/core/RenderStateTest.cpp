/*
 * Checks how render state set on the context turns into OpenGL calls. A setter checks its value,
 * translates it to the OpenGL constant, compares it with the value last sent and calls OpenGL when
 * they differ, while getters answer from the context. setDefaultState puts both sides into a known
 * state, so the tests run it first and drain the call log with takeCalls before the step they
 * measure. applyRenderState goes round the comparison and sends the stored values again.
 */
#include "VisualContextFixture.h"

#include <functional>

namespace {

using RenderStateTest = VisualContextFixture;

TEST_F(RenderStateTest, FreshContextAnswersItsDefaultsWithoutTouchingGl)
{
    igOglVisualContext* context = makeContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(context->getDepthFunction(), IG_GFX_DEPTH_TEST_FUNCTION_LEQUAL);
    // A new context does not hold the same values as a reset one: fog end is 10000 here and the
    // reset sends 1000, and density is 0.01 here and 0 after the reset.
    EXPECT_FLOAT_EQ(context->getFogEnd(), 10000.0f);
    EXPECT_FLOAT_EQ(context->getFogDensity(), 0.01f);
    EXPECT_EQ(context->getBlendSourceFunction(), IG_GFX_BLENDING_FUNCTION_SOURCE_ALPHA);
    EXPECT_EQ(context->getStencilFunction(), IG_GFX_STENCIL_FUNCTION_ALWAYS);
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_OK);
}

// Golden sequence of a full reset on a driver with one texture unit. Setters
// whose value is already the one sent are filtered: the blend destination and
// the stencil function, mask and render mode add no call of their own.
TEST_F(RenderStateTest, DefaultStateAllSendsTheGoldenSequence)
{
    igOglVisualContext* context = makeContext();
    takeCalls();
    context->setDefaultState(IG_GFX_DEFAULT_STATE_ALL);
    // The whole list is compared in order, so adding, dropping or moving a call in the reset needs
    // a change here. The unit is selected again before each group of texture calls, even when it
    // is already active. 4294967295 is a 32-bit mask with all bits set.
    const std::vector<std::string> golden = {
        "glDisable(GL_LIGHTING)",
        "glDisable(GL_NORMALIZE)",
        "glColor4fv({1, 1, 1, 1})",
        "glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0)",
        "glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, {0, 0, 0, 1})",
        "glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, {0, 0, 0, 1})",
        "glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, {0, 0, 0, 1})",
        "glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, {0, 0, 0, 1})",
        "glActiveTextureARB(GL_TEXTURE0_ARB)",
        "glClientActiveTextureARB(GL_TEXTURE0_ARB)",
        "glDisable(GL_TEXTURE_2D)",
        "glActiveTextureARB(GL_TEXTURE0_ARB)",
        "glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE)",
        "glActiveTextureARB(GL_TEXTURE0_ARB)",
        "glDisable(GL_TEXTURE_GEN_S)",
        "glDisable(GL_TEXTURE_GEN_T)",
        "glDisable(GL_TEXTURE_GEN_Q)",
        "glDisable(GL_TEXTURE_GEN_R)",
        "glActiveTextureARB(GL_TEXTURE0_ARB)",
        "glMatrixMode(GL_TEXTURE)",
        "glLoadIdentity()",
        "glDisable(GL_BLEND)",
        "glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)",
        "glDisable(GL_STENCIL_TEST)",
        "glStencilFunc(GL_ALWAYS, 0, 4294967295)",
        "glStencilMask(4294967295)",
        "glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP)",
        "glDisable(GL_FOG)",
        "glFogf(GL_FOG_DENSITY, 0)",
        "glFogi(GL_FOG_MODE, GL_EXP2)",
        "glFogfv(GL_FOG_COLOR, {0, 0, 0, 1})",
        "glFogf(GL_FOG_START, 1)",
        "glFogf(GL_FOG_END, 1000)",
        "glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE)",
        "glShadeModel(GL_SMOOTH)",
        "glPolygonMode(GL_FRONT_AND_BACK, GL_FILL)",
        "glDisable(GL_SCISSOR_TEST)",
        "glScissor(0, 0, 639, 479)",
        "glDisable(GL_ALPHA_TEST)",
        "glAlphaFunc(GL_GEQUAL, 0)",
        "glDisable(GL_CULL_FACE)",
        "glCullFace(GL_BACK)",
        "glEnable(GL_DEPTH_TEST)",
        "glDepthFunc(GL_LEQUAL)",
        "glDepthMask(GL_TRUE)",
        "glDisable(GL_POLYGON_OFFSET_FILL)",
        "glPolygonOffset(1, 0)",
    };
    EXPECT_EQ(takeCalls(), golden);
    // Material calls address the front face from now on.
    context->setMaterialShininess(8);
    EXPECT_EQ(takeCalls(), std::vector<std::string> { "glMaterialf(GL_FRONT, GL_SHININESS, 8)" });
}

// One case: a label for the failure trace, the setter calls to run and the text of the last OpenGL
// call they must cause.
struct Translation {
    const char* name;
    std::function<void(igOglVisualContext*)> set;
    const char* call;
};

TEST_F(RenderStateTest, KitValuesAreTranslatedThroughTheEnumerationTable)
{
    // Each value differs from the one the reset sends, or the setter would be filtered and send
    // nothing. Calls that carry several values take the others from the reset: blend source ONE
    // goes out with the default destination GL_ONE_MINUS_SRC_ALPHA.
    const Translation cases[] = {
        { "alpha NOTEQUAL", [](auto* c) { c->setAlphaFunction(IG_GFX_ALPHA_FUNCTION_NOTEQUAL); },
            "glAlphaFunc(GL_NOTEQUAL, 0)" },
        { "facet shading", [](auto* c) { c->setShadingMode(IG_GFX_SHADING_MODE_FACET); }, "glShadeModel(GL_FLAT)" },
        { "cull front", [](auto* c) { c->setCullFaceMode(IG_GFX_CULL_FACE_MODE_FRONT); }, "glCullFace(GL_FRONT)" },
        { "depth GREATER", [](auto* c) { c->setDepthFunction(IG_GFX_DEPTH_TEST_FUNCTION_GREATER); },
            "glDepthFunc(GL_GREATER)" },
        { "render lines", [](auto* c) { c->setRenderMode(IG_GFX_RENDER_MODE_LINES); },
            "glPolygonMode(GL_FRONT_AND_BACK, GL_LINE)" },
        { "render back points",
            [](auto* c) {
                // The mode alone already sends a call for both faces. The side change then sends
                // the mode again for the back face, and that last call is the one compared.
                c->setRenderMode(IG_GFX_RENDER_MODE_POINTS);
                c->setRenderSides(IG_GFX_RENDER_SIDE_BACK);
            },
            "glPolygonMode(GL_BACK, GL_POINT)" },
        { "fog EXP", [](auto* c) { c->setFogMode(IG_GFX_FOG_MODE_EXP); }, "glFogi(GL_FOG_MODE, GL_EXP)" },
        { "blend source ONE", [](auto* c) { c->setBlendSourceFunction(IG_GFX_BLENDING_FUNCTION_ONE); },
            "glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA)" },
        { "blend saturate",
            [](auto* c) {
                // Both factors travel in one glBlendFunc, so the pair is set together.
                c->setBlendFunctions(IG_GFX_BLENDING_FUNCTION_SOURCE_ALPHA_SATURATE,
                    IG_GFX_BLENDING_FUNCTION_ONE_MINUS_DESTINATION_COLOR);
            },
            "glBlendFunc(GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_DST_COLOR)" },
        { "stencil LESS", [](auto* c) { c->setStencilFunction(IG_GFX_STENCIL_FUNCTION_LESS); },
            "glStencilFunc(GL_LESS, 0, 4294967295)" },
        { "stencil wrapping ops fall back to saturating",
            [](auto* c) {
                // GL_INCR and GL_DECR stop at the ends of the stencil range instead of wrapping.
                // The fallback is silent: the last error stays OK.
                c->setStencilOperations(IG_GFX_STENCIL_OPERATION_INCR_WRAP, IG_GFX_STENCIL_OPERATION_DECR_WRAP,
                    IG_GFX_STENCIL_OPERATION_INVERT);
            },
            "glStencilOp(GL_INCR, GL_DECR, GL_INVERT)" },
        { "texture function ADD", [](auto* c) { c->setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_ADD); },
            "glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD)" },
    };
    for (const Translation& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new context for each case keeps a value set by one case from filtering or altering the
        // calls of the next.
        igOglVisualContext* context = makeContext();
        context->setDefaultState(IG_GFX_DEFAULT_STATE_ALL);
        takeCalls();
        entry.set(context);
        std::vector<std::string> calls = takeCalls();
        // Stops the case here when nothing was sent, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), entry.call);
        EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_OK);
    }
}

TEST_F(RenderStateTest, ValuesOutsideTheTableAreRefusedWithoutAGlCall)
{
    // The values lie just past the end of their range, below it or far outside. In the stencil
    // case the bad value is the second of three, and it must stop the whole call and not just its
    // own part.
    const std::function<void(igOglVisualContext*)> setters[] = {
        [](auto* c) { c->setAlphaFunction(8); },
        [](auto* c) { c->setDepthFunction(-1); },
        [](auto* c) { c->setShadingMode(2); },
        [](auto* c) { c->setBlendSourceFunction(11); },
        [](auto* c) { c->setStencilOperations(0, 8, 0); },
        [](auto* c) { c->setFogMode(3); },
        [](auto* c) { c->setRenderMode(1000); },
    };
    igOglVisualContext* context = makeContext();
    context->setDefaultState(IG_GFX_DEFAULT_STATE_ALL);
    // Kept for the end of the test, where they show that a refused value is not stored either.
    // Otherwise the getters would disagree with what OpenGL has.
    int alpha = context->getAlphaFunction();
    int depth = context->getDepthFunction();
    int source = context->getBlendSourceFunction();
    for (const auto& set : setters) {
        // The error stays set until it is overwritten, so without this the first refusal would
        // make the check pass for all later setters.
        context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
        takeCalls();
        set(context);
        EXPECT_TRUE(takeCalls().empty());
        EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_INVALID_PARAMETER);
    }
    EXPECT_EQ(context->getAlphaFunction(), alpha);
    EXPECT_EQ(context->getDepthFunction(), depth);
    EXPECT_EQ(context->getBlendSourceFunction(), source);
}

TEST_F(RenderStateTest, SettingTheSameStateTwiceSendsOneCall)
{
    // Wrapping each setter to take an int lets one loop drive switches, numbers and enumerations
    // alike with 0 and 1. These setters send one call per change, which the count below relies on.
    // The colour mask varies red and blue and holds green and alpha on.
    const std::function<void(igOglVisualContext*, int)> setters[] = {
        [](auto* c, int v) { c->setAlphaTestEnabled(v != 0); },
        [](auto* c, int v) { c->setAlphaReference(static_cast<float>(v)); },
        [](auto* c, int v) { c->setDepthTestEnabled(v != 0); },
        [](auto* c, int v) { c->setDepthFunction(v); },
        [](auto* c, int v) { c->setDepthWriteEnabled(v != 0); },
        [](auto* c, int v) { c->setCullFaceEnabled(v != 0); },
        [](auto* c, int v) { c->setBlendingEnabled(v != 0); },
        [](auto* c, int v) { c->setBlendDestinationFunction(v); },
        [](auto* c, int v) { c->setStencilReference(v); },
        [](auto* c, int v) { c->setStencilWriteMask(static_cast<uint32_t>(v)); },
        [](auto* c, int v) { c->setFogEnabled(v != 0); },
        [](auto* c, int v) { c->setFogStart(static_cast<float>(v)); },
        [](auto* c, int v) { c->setLightingEnabled(v != 0); },
        [](auto* c, int v) { c->setColorMask(v != 0, true, v != 0, true); },
        [](auto* c, int v) { c->setPointSize(static_cast<float>(v)); },
    };
    for (size_t i = 0; i < std::size(setters); ++i) {
        SCOPED_TRACE(i);
        igOglVisualContext* context = makeContext();
        context->setDefaultState(IG_GFX_DEFAULT_STATE_ALL);
        // Moves the state to 0 whatever the reset chose, so that 1 and then 0 are both real
        // changes. Depth test, for example, is on after the reset, and setting 1 straight away
        // would send nothing.
        setters[i](context, 0);
        for (int value : { 1, 0 }) {
            takeCalls();
            setters[i](context, value);
            setters[i](context, value);
            // The first of the two equal calls is sent and the second is filtered. Two would mean
            // a missing filter, and none a change that was lost.
            EXPECT_EQ(takeCalls().size(), 1u) << "value " << value;
        }
    }
}

TEST_F(RenderStateTest, ApplyRenderStateSendsEverythingAgain)
{
    igOglVisualContext* context = makeContext();
    context->setDefaultState(IG_GFX_DEFAULT_STATE_ALL);
    takeCalls();
    // The stored values equal those just sent, so the ordinary setters would be silent here.
    // Sending them regardless is what brings OpenGL back in line when its state was changed
    // outside the context.
    context->applyRenderState();
    std::vector<std::string> calls = takeCalls();
    // Looks for a text anywhere in the list, so this test fixes neither the order nor the number
    // of calls.
    auto sent = [&](const std::string& text) { return std::find(calls.begin(), calls.end(), text) != calls.end(); };
    EXPECT_TRUE(sent("glDepthFunc(GL_LEQUAL)"));
    EXPECT_TRUE(sent("glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)"));
    EXPECT_TRUE(sent("glStencilMask(4294967295)"));
    EXPECT_TRUE(sent("glPolygonMode(GL_FRONT_AND_BACK, GL_FILL)"));
    // Fog enable and lighting are not part of it.
    EXPECT_FALSE(sent("glDisable(GL_FOG)"));
    EXPECT_FALSE(sent("glDisable(GL_LIGHTING)"));
}

TEST_F(RenderStateTest, SpecularSwitchSendsBlackButKeepsTheColour)
{
    igOglVisualContext* context = makeContext();
    // The reset also makes later material calls address GL_FRONT, which the expected texts below
    // contain.
    context->setDefaultState(IG_GFX_DEFAULT_STATE_ALL);
    const igVec4f shiny = { 0.5f, 0.25f, 1, 1 };
    context->setMaterialSpecular(shiny);
    takeCalls();
    // The switch has no OpenGL state of its own here; specular light is removed by sending a black
    // material colour.
    context->setSpecularEnabled(false);
    context->setMaterialSpecular(shiny); // stored only while off
    // Sends the stored colour again. It must not be filtered as equal to the last colour set,
    // since OpenGL holds black at this point.
    context->setSpecularEnabled(true);
    EXPECT_EQ(takeCalls(),
        (std::vector<std::string> {
            "glMaterialfv(GL_FRONT, GL_SPECULAR, {0, 0, 0, 1})",
            "glMaterialfv(GL_FRONT, GL_SPECULAR, {0.5, 0.25, 1, 1})",
        }));
    igVec4f stored {};
    // The getter answers the colour that was set, not the black sent in between.
    context->getMaterialSpecular(&stored);
    EXPECT_FLOAT_EQ(stored.y, 0.25f);

    context->setColorMaterialMode(IG_GFX_MATERIAL_COMPONENT_AMBIENT_AND_DIFFUSE);
    // NONE has no OpenGL component to name, so it is expressed by the disable alone, without
    // another glColorMaterial.
    context->setColorMaterialMode(IG_GFX_MATERIAL_COMPONENT_NONE);
    EXPECT_EQ(takeCalls(),
        (std::vector<std::string> {
            "glEnable(GL_COLOR_MATERIAL)",
            "glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE)",
            "glDisable(GL_COLOR_MATERIAL)",
        }));
}

} // namespace
