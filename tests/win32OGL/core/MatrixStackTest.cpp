/*
 * Checks the context's own matrix stacks and when their tops reach OpenGL. The context computes
 * each new top itself and loads it whole with glLoadMatrixf, so pushes and pops do not use
 * OpenGL's stacks. Model-view changes are sent at once, texture stacks wait for their matrix
 * switch, and blend stacks are kept in the context alone. Tests drain the call log with takeCalls
 * before a step and then compare what that step sent, often together with the top read back
 * through getMatrix.
 */
#include "VisualContextFixture.h"

namespace {

using MatrixStackTest = VisualContextFixture;

constexpr const char* kIdentityLoad = "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})";

igMatrix44f translation(float x, float y, float z)
{
    igMatrix44f m;
    m.makeTranslation({ x, y, z });
    return m;
}

igMatrix44f scale(float s)
{
    igMatrix44f m;
    m.makeScale({ s, s, s });
    return m;
}

// For these affine matrices the image of the origin shows the order of a product: scaling leaves
// the origin in place, translating does not.
igVec3f moveOrigin(const igMatrix44f& m)
{
    igVec3f out;
    out.transformPoint({ 0, 0, 0 }, m);
    return out;
}

TEST_F(MatrixStackTest, EveryStackStartsWithTheIdentity)
{
    igOglVisualContext* context = makeContext();
    for (int stack : { 0, 1, 2, 3, 4, 5, 10, 11, 12, 13 }) {
        // Starting from zeros makes a getMatrix that writes nothing fail the comparison.
        igMatrix44f top = igMatrix44fZero;
        context->getMatrix(stack, &top);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(top[i], igMatrix44fIdentity[i]) << "stack " << stack;
    }
}

TEST_F(MatrixStackTest, PushMultiplyPopRestoresTheTopAndOpenGl)
{
    igOglVisualContext* context = makeContext();
    context->pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    // A push copies the top, so the current matrix is unchanged and nothing has to be sent.
    EXPECT_TRUE(takeCalls().empty());
    context->multMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, translation(3, 0, 0));
    EXPECT_EQ(takeCalls(),
        (std::vector<std::string> {
            "glMatrixMode(GL_MODELVIEW)", "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1})" }));
    // The uncovered matrix has to be loaded again, because OpenGL still holds the translated one.
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    EXPECT_EQ(takeCalls(), (std::vector<std::string> { "glMatrixMode(GL_MODELVIEW)", kIdentityLoad }));
    igMatrix44f top;
    context->getMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, &top);
    EXPECT_EQ(top[12], 0);
}

TEST_F(MatrixStackTest, PushMultAppliesTheChildFirstAndPushPostMultAfter)
{
    igOglVisualContext* context = makeContext();
    context->loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, translation(1, 0, 0));

    // The scale acts first and the base translation second: 0 * 2 + 1 = 1.
    context->pushMultMatrix(IG_GFX_MATRIX_STACK_PROJECTION, scale(2));
    igMatrix44f childFirst;
    context->getMatrix(IG_GFX_MATRIX_STACK_PROJECTION, &childFirst);
    igVec3f moved = moveOrigin(childFirst);
    EXPECT_FLOAT_EQ(moved.x, 1);
    // Brings back the plain translation, so that the second product starts from the same base as
    // the first.
    context->popMatrix(IG_GFX_MATRIX_STACK_PROJECTION);

    // Now the base translation acts first and the scale second: (0 + 1) * 2 = 2. This entry is not
    // popped, which is why the count ends at 2.
    context->pushPostMultMatrix(IG_GFX_MATRIX_STACK_PROJECTION, scale(2));
    igMatrix44f childAfter;
    context->getMatrix(IG_GFX_MATRIX_STACK_PROJECTION, &childAfter);
    moved = moveOrigin(childAfter);
    EXPECT_FLOAT_EQ(moved.x, 2);
    EXPECT_EQ(context->_projMat->getCount(), 2);
}

TEST_F(MatrixStackTest, TextureStackIsSentOnlyWhileItsMatrixIsEnabled)
{
    igOglVisualContext* context = makeContext();
    takeCalls();
    // With the switch off the matrix is stored but not sent; the getter answers it all the same.
    context->loadMatrix(IG_GFX_MATRIX_STACK_TEXTURE_1, scale(4));
    EXPECT_TRUE(takeCalls().empty());
    igMatrix44f top;
    context->getMatrix(IG_GFX_MATRIX_STACK_TEXTURE_1, &top);
    EXPECT_EQ(top[0], 4);

    // Switching on must send the stored top, since OpenGL has not seen it yet. The unit is
    // selected first because each unit has its own texture matrix.
    context->setTextureMatrixEnabled(1, true);
    const std::string scaled = "glLoadMatrixf({4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1})";
    EXPECT_EQ(takeCalls(),
        (std::vector<std::string> { "glActiveTextureARB(GL_TEXTURE1_ARB)", "glMatrixMode(GL_TEXTURE)", scaled }));
    // Multiplying by the identity leaves the top equal to what was sent, yet it goes out again:
    // matrix loads are not filtered by value.
    context->multMatrix(IG_GFX_MATRIX_STACK_TEXTURE_1, igMatrix44fIdentity);
    EXPECT_EQ(takeCalls(),
        (std::vector<std::string> { "glActiveTextureARB(GL_TEXTURE1_ARB)", "glMatrixMode(GL_TEXTURE)", scaled }));

    // OpenGL has no switch for the texture matrix, so off is expressed by loading the identity in
    // its place.
    context->setTextureMatrixEnabled(1, false);
    EXPECT_EQ(takeCalls(),
        (std::vector<std::string> {
            "glActiveTextureARB(GL_TEXTURE1_ARB)", "glMatrixMode(GL_TEXTURE)", "glLoadIdentity()" }));
    context->loadMatrix(IG_GFX_MATRIX_STACK_TEXTURE_1, igMatrix44fIdentity);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(MatrixStackTest, PoppingTheLastMatrixIsRefusedAsUnderflow)
{
    igOglVisualContext* context = makeContext();
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, translation(0, 7, 0));
    takeCalls();
    // The single remaining entry must survive, so that there is a top to read; the translation by
    // 7 is still there afterwards.
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_MATRIX_STACK_UNDERFLOW);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(context->_mvMat->getCount(), 1);
    igMatrix44f top;
    context->getMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, &top);
    EXPECT_EQ(top[13], 7);
}

TEST_F(MatrixStackTest, BlendStacksActOnlyWhileVertexBlendingIsOn)
{
    igOglVisualContext* context = makeContext();
    takeCalls();
    EXPECT_EQ(context->getMatrixStackCapacity(IG_GFX_MATRIX_STACK_VERTEX_BLEND_0), 0);
    // While blending is off the load is refused with an error and the stack keeps its identity, so
    // the getter answers 1 and not 3.
    context->loadMatrix(IG_GFX_MATRIX_STACK_VERTEX_BLEND_0, scale(3));
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_FUNCTION_NOT_SUPPORTED);
    igMatrix44f top;
    context->getMatrix(IG_GFX_MATRIX_STACK_VERTEX_BLEND_0, &top);
    EXPECT_EQ(top[0], 1);

    context->setVertexBlendingEnabled(true);
    EXPECT_GT(context->getMatrixStackCapacity(IG_GFX_MATRIX_STACK_VERTEX_BLEND_0), 0);
    context->loadMatrix(IG_GFX_MATRIX_STACK_VERTEX_BLEND_0, scale(3));
    context->getMatrix(IG_GFX_MATRIX_STACK_VERTEX_BLEND_0, &top);
    EXPECT_EQ(top[0], 3);
    // Even with blending on, the new top is stored without a fixed-function matrix call.
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(MatrixStackTest, UnsupportedStacksAreIgnored)
{
    igOglVisualContext* context = makeContext();
    takeCalls();
    // TEXTURE_4, TEXTURE_7, past the last stack, before the first.
    for (int stack : { 6, 9, 14, -1 }) {
        context->pushMatrix(stack);
        context->loadMatrix(stack, scale(2));
        context->popMatrix(stack);
        EXPECT_EQ(context->getMatrixStackCapacity(stack), 0);
        igMatrix44f untouched = igMatrix44fZero;
        context->getMatrix(stack, &untouched);
        // The zero put in beforehand is still there, so getMatrix leaves its output alone for a
        // stack it does not have. Callers must not count on it being filled.
        EXPECT_EQ(untouched[0], 0);
    }
    EXPECT_TRUE(takeCalls().empty());
    // Unlike the blend stacks while off, these report no error at all.
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_OK);
}

TEST_F(MatrixStackTest, CapacityGrowsWithoutChangingTheDepth)
{
    igOglVisualContext* context = makeContext();
    context->setMatrixStackCapacity(IG_GFX_MATRIX_STACK_MODELVIEW, 40);
    // At least 40 is asked for, which leaves room for growth in larger steps.
    EXPECT_GE(context->getMatrixStackCapacity(IG_GFX_MATRIX_STACK_MODELVIEW), 40);
    EXPECT_EQ(context->_mvMat->getCount(), 1);
}

TEST_F(MatrixStackTest, LoadingEveryStackLeavesTheUnitTheContextSelected)
{
    igOglVisualContext* context = makeContext();
    // Needed before units above 0 can be selected and bound below.
    context->setupTextureUnits();
    for (int selected : { 0, 1, 3 }) {
        SCOPED_TRACE(selected);
        context->setTextureEnabled(selected, true); // selects the unit
        takeCalls();
        EXPECT_EQ(context->applyMatrices(), static_cast<GLenum>(GL_NO_ERROR));
        // Every texture stack went to its own unit, whatever its matrix switch.
        EXPECT_EQ(gl->callTexts(GlEntry::LoadMatrixf).size(), 2u + igOglVisualContext::kMatrixUnits);
        // Loading the texture stacks moves the active unit, so applyMatrices has to put the
        // selection back.
        EXPECT_EQ(gl->activeTextureUnit(), static_cast<unsigned>(selected));

        // Later calls that rely on the selection reach the unit they mean:
        // a filter change goes to the texture bound there.
        int texture = context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_BUFFER, 0);
        ASSERT_TRUE(context->bindTexture(texture, selected));
        const GLuint name = gl->boundTexture(static_cast<unsigned>(selected));
        // Runs between the bind and the filter change on purpose: if it left another unit active,
        // glTexParameteri would change the texture bound there.
        context->applyMatrices();
        takeCalls();
        context->setTextureMinFilter(texture, IG_GFX_TEXTURE_FILTER_LINEAR);
        EXPECT_FALSE(gl->callTexts(GlEntry::TexParameteri).empty());
        EXPECT_EQ(gl->boundTexture(gl->activeTextureUnit()), name);
    }
}

} // namespace
