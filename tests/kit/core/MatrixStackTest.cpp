#include "kit/core/igMatrixStack.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

void expectMatrixNear(const igMatrix44f& expected, const igMatrix44f& actual)
{
    for (int index = 0; index < 16; ++index)
        EXPECT_NEAR(expected[index], actual[index], 1e-6) << "element " << index;
}

// R on top, T a translation: the order of a push shows in where the origin
// lands.
struct StackWithRotation {
    StackWithRotation()
    {
        rotation.makeRotation(0, 0, std::numbers::pi_v<float> / 2); // X onto Y
        translation.makeTranslation({ 1, 0, 0 });
        stack.pushPreMultiply(rotation);
    }

    igVec3f originMovedByTop() const
    {
        igVec3f moved;
        moved.transformPoint({ 0, 0, 0 }, *stack.top());
        return moved;
    }

    igMatrix44f rotation, translation;
    igMatrixStack stack;
};

TEST(MatrixStackTest, PushOrder)
{
    struct Case {
        int (igMatrixStack::*push)(const igMatrix44f&);
        bool translationFirst;
        float originX, originY;
    } cases[] = {
        { &igMatrixStack::pushPreMultiply, true, 0, 1 }, // moved to X, then turned onto Y
        { &igMatrixStack::pushPostMultiply, false, 1, 0 }, // turned (stays), then moved to X
    };
    for (const Case& c : cases) {
        StackWithRotation fixture;
        EXPECT_EQ((fixture.stack.*c.push)(fixture.translation), 1);
        igMatrix44f expected;
        if (c.translationFirst)
            expected.multiply(fixture.translation, fixture.rotation);
        else
            expected.multiply(fixture.rotation, fixture.translation);
        expectMatrixNear(expected, *fixture.stack.top());
        const igVec3f moved = fixture.originMovedByTop();
        EXPECT_NEAR(moved.x, c.originX, 1e-6);
        EXPECT_NEAR(moved.y, c.originY, 1e-6);
        // The matrix below is untouched.
        expectMatrixNear(fixture.rotation, fixture.stack.element(0));
    }
}

TEST(MatrixStackTest, MultiplyInPlaceKeepsTheDepth)
{
    StackWithRotation pre, post;
    pre.stack.preMultiply(pre.translation);
    post.stack.postMultiply(post.translation);
    EXPECT_EQ(pre.stack.getCount(), 1);
    EXPECT_EQ(post.stack.getCount(), 1);
    EXPECT_NEAR(pre.originMovedByTop().y, 1, 1e-6);
    EXPECT_NEAR(post.originMovedByTop().x, 1, 1e-6);
}

TEST(MatrixStackTest, FirstPushStoresTheMatrixUnchanged)
{
    igMatrix44f matrix;
    matrix.makeRotation(0.1f, 0.2f, 0.3f);
    matrix.setTranslation({ 4, 5, 6 });
    for (auto push : { &igMatrixStack::pushPreMultiply, &igMatrixStack::pushPostMultiply }) {
        igMatrixStack stack;
        EXPECT_EQ((stack.*push)(matrix), 0);
        EXPECT_EQ(stack.getCount(), 1);
        for (int index = 0; index < 16; ++index)
            EXPECT_EQ(stack.top()->m[index], matrix[index]);
    }
}

TEST(MatrixStackTest, CapacityGrowsLikeADataList)
{
    igMatrixStack stack;
    struct Step {
        int depth, capacity;
    } steps[] = { { 1, 4 }, { 4, 4 }, { 5, 8 }, { 9, 16 }, { 1024, 1024 }, { 1025, 2048 }, { 2049, 3072 } };
    for (const Step& step : steps) {
        while (stack.getCount() < step.depth)
            stack.pushPostMultiply(igMatrix44fIdentity);
        EXPECT_EQ(stack.getCapacity(), step.capacity) << "depth " << step.depth;
    }
}

TEST(MatrixStackTest, GrowthKeepsTheMatricesBelow)
{
    igMatrixStack stack;
    igMatrix44f step;
    step.makeTranslation({ 1, 0, 0 });
    for (int push = 0; push < 9; ++push)
        stack.pushPostMultiply(step);
    for (int index = 0; index < 9; ++index)
        EXPECT_EQ(stack.element(index)[12], index + 1);
}

TEST(MatrixStackTest, EmptyAndSingleMatrixStacksStayInBounds)
{
    igMatrixStack stack;
    EXPECT_EQ(stack.top(), nullptr);
    stack.preMultiply(igMatrix44fIdentity);
    stack.postMultiply(igMatrix44fIdentity);
    stack.push();
    EXPECT_FALSE(stack.pop());
    EXPECT_EQ(stack.getCount(), 0);

    igMatrix44f only;
    only.makeTranslation({ 3, 2, 1 });
    stack.pushPreMultiply(only);
    EXPECT_FALSE(stack.pop());
    ASSERT_EQ(stack.getCount(), 1);
    EXPECT_EQ(stack.top()->m[12], 3);

    stack.push();
    stack.postMultiply(only);
    EXPECT_EQ(stack.top()->m[12], 6);
    EXPECT_TRUE(stack.pop());
    EXPECT_EQ(stack.top()->m[12], 3);
}

TEST(MatrixStackTest, MakeConsistentShrinksToTheDepth)
{
    igMatrixStack stack;
    for (int push = 0; push < 5; ++push)
        stack.pushPreMultiply(igMatrix44fIdentity);
    EXPECT_EQ(stack.getCapacity(), 8);
    stack.pop();
    stack.makeConsistent();
    EXPECT_EQ(stack.getCapacity(), 4);
    EXPECT_EQ(stack.getCount(), 4);
    stack.pushPostMultiply(igMatrix44fIdentity);
    EXPECT_EQ(stack.getCapacity(), 8);
}

} // namespace
