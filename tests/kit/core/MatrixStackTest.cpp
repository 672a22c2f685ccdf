/*
 * Exercises igMatrixStack, a stack of matrices stored by value in a growing array: the side each
 * multiplication takes, capacity, the empty and one-matrix cases, and cloning. StackHolder owns
 * the stack under test, and StackWithRotation starts one with a rotation, so that the side of the
 * next multiplication shows in where the origin lands. A push combines its matrix with the old
 * top, stores the result as a new element and returns its index. Translations sit in elements 12
 * (x) and 13 (y), so several checks read one element instead of the whole matrix.
 */
#include "KitFixture.h"

#include "kit/core/igMathMetaFields.h"
#include "kit/core/igMatrixStack.h"
#include "kit/core/igRefMetaField.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

// A matrix stack made as a kit object, released when the holder goes.
struct StackHolder {
    StackHolder()
        : stack(*igMatrixStack::create())
    {
    }
    ~StackHolder() { stack.release(); }
    // A copy would refer to the same stack and release it a second time.
    StackHolder(const StackHolder&) = delete;
    StackHolder& operator=(const StackHolder&) = delete;

    igMatrixStack& stack;
};

using MatrixStackTest = KitFixture;

// The tolerance is needed because the cosine of a float pi/2 comes out close to zero, not exactly
// zero.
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
        // This push meets an empty stack, so the rotation itself becomes element 0 and the next
        // push returns 1.
        stack.pushPreMultiply(rotation);
    }

    // Rotation alone leaves the origin in place, so the result is the translation part of the top
    // matrix.
    igVec3f originMovedByTop() const
    {
        igVec3f moved;
        moved.transformPoint({ 0, 0, 0 }, *stack.top());
        return moved;
    }

    igMatrix44f rotation, translation;
    // Must stay declared before the reference below, whose initializer reads holder.stack; members
    // are initialized in declaration order.
    StackHolder holder;
    igMatrixStack& stack = holder.stack;
};

TEST_F(MatrixStackTest, PushOrder)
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
        // The left argument of multiply applies first. Translation then rotation takes the origin
        // to (1, 0) and on to (0, 1); the other way round it ends at (1, 0).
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

TEST_F(MatrixStackTest, MultiplyInPlaceKeepsTheDepth)
{
    // Two separate stacks, because each in-place multiplication replaces the top it works on. The
    // origins land as in the push test, (0, 1) and (1, 0), while the depth stays 1.
    StackWithRotation pre, post;
    pre.stack.preMultiply(pre.translation);
    post.stack.postMultiply(post.translation);
    EXPECT_EQ(pre.stack.getCount(), 1);
    EXPECT_EQ(post.stack.getCount(), 1);
    EXPECT_NEAR(pre.originMovedByTop().y, 1, 1e-6);
    EXPECT_NEAR(post.originMovedByTop().x, 1, 1e-6);
}

TEST_F(MatrixStackTest, FirstPushStoresTheMatrixUnchanged)
{
    igMatrix44f matrix;
    matrix.makeRotation(0.1f, 0.2f, 0.3f);
    matrix.setTranslation({ 4, 5, 6 });
    // With nothing below to multiply by, both pushes must store the argument itself, so the
    // elements are compared exactly and not within a tolerance.
    for (auto push : { &igMatrixStack::pushPreMultiply, &igMatrixStack::pushPostMultiply }) {
        StackHolder holder;
        igMatrixStack& stack = holder.stack;
        EXPECT_EQ((stack.*push)(matrix), 0);
        EXPECT_EQ(stack.getCount(), 1);
        for (int index = 0; index < 16; ++index)
            EXPECT_EQ(stack.top()->m[index], matrix[index]);
    }
}

TEST_F(MatrixStackTest, CapacityGrowsLikeADataList)
{
    StackHolder holder;
    igMatrixStack& stack = holder.stack;
    // Capacity starts at 4 and doubles up to 1024, then grows by 1024 at a time: the 2049th push
    // gives 3072, where doubling would give 4096. The depths must ascend, since one stack is
    // filled further for each step.
    struct Step {
        int depth, capacity;
    } steps[] = { { 1, 4 }, { 4, 4 }, { 5, 8 }, { 9, 16 }, { 1024, 1024 }, { 1025, 2048 }, { 2049, 3072 } };
    for (const Step& step : steps) {
        while (stack.getCount() < step.depth)
            stack.pushPostMultiply(igMatrix44fIdentity);
        EXPECT_EQ(stack.getCapacity(), step.capacity) << "depth " << step.depth;
    }
}

TEST_F(MatrixStackTest, GrowthKeepsTheMatricesBelow)
{
    StackHolder holder;
    igMatrixStack& stack = holder.stack;
    igMatrix44f step;
    step.makeTranslation({ 1, 0, 0 });
    // Every push adds 1 to the x translation of the top, so element i holds i + 1. Nine pushes
    // outgrow capacities 4 and 8, which moves the earlier matrices through two growths.
    for (int push = 0; push < 9; ++push)
        stack.pushPostMultiply(step);
    for (int index = 0; index < 9; ++index)
        EXPECT_EQ(stack.element(index)[12], index + 1);
}

TEST_F(MatrixStackTest, EmptyAndSingleMatrixStacksStayInBounds)
{
    StackHolder holder;
    igMatrixStack& stack = holder.stack;
    EXPECT_EQ(stack.top(), nullptr);
    // With no top matrix to change, duplicate or remove, these calls must leave the count at 0.
    stack.preMultiply(igMatrix44fIdentity);
    stack.postMultiply(igMatrix44fIdentity);
    stack.push();
    EXPECT_FALSE(stack.pop());
    EXPECT_EQ(stack.getCount(), 0);

    igMatrix44f only;
    only.makeTranslation({ 3, 2, 1 });
    stack.pushPreMultiply(only);
    // The last matrix can't be popped: pop returns false and keeps it.
    EXPECT_FALSE(stack.pop());
    ASSERT_EQ(stack.getCount(), 1);
    EXPECT_EQ(stack.top()->m[12], 3);

    // push() without an argument duplicates the top, so multiplying the copy gives 3 + 3 = 6 and
    // the pop brings back the 3 below.
    stack.push();
    stack.postMultiply(only);
    EXPECT_EQ(stack.top()->m[12], 6);
    EXPECT_TRUE(stack.pop());
    EXPECT_EQ(stack.top()->m[12], 3);
}

TEST_F(MatrixStackTest, MakeConsistentShrinksToTheDepth)
{
    StackHolder holder;
    igMatrixStack& stack = holder.stack;
    for (int push = 0; push < 5; ++push)
        stack.pushPreMultiply(igMatrix44fIdentity);
    EXPECT_EQ(stack.getCapacity(), 8);
    // Leaves 4 matrices in room for 8. makeConsistent cuts the room to 4, so the next push finds
    // the stack full and grows it to 8 again.
    stack.pop();
    stack.makeConsistent();
    EXPECT_EQ(stack.getCapacity(), 4);
    EXPECT_EQ(stack.getCount(), 4);
    stack.pushPostMultiply(igMatrix44fIdentity);
    EXPECT_EQ(stack.getCapacity(), 8);
}

TEST_F(MatrixStackTest, IsADataListOfMatrixValues)
{
    igMetaObject* cls = igMatrixStack::getClassMeta();
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->_parent, igDataList::getClassMeta());
    auto* data = static_cast<igMemoryRefMetaField*>(cls->findField("_data"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->_memType, igMatrix44fMetaField::getClassMeta()->_typePrototype);

    // The field machinery copies the matrices as values.
    StackHolder holder;
    igMatrix44f step;
    step.makeTranslation({ 0, 2, 0 });
    for (int push = 0; push < 3; ++push)
        holder.stack.pushPostMultiply(step);
    auto* copy = static_cast<igMatrixStack*>(holder.stack.clone(1));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getCount(), 3);
    // Different storage with equal contents shows that the clone doesn't share the array with its
    // source.
    EXPECT_NE(copy->_data, holder.stack._data);
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(copy->element(index)[13], 2.0f * (index + 1));
    copy->release();
}

TEST_F(MatrixStackTest, MakeConsistentAtDepthZeroFreesTheStorage)
{
    StackHolder holder;
    holder.stack.pushPreMultiply(igMatrix44fIdentity);
    // pop() refuses to remove the last matrix, so the count is brought to 0 through the underlying
    // list.
    holder.stack.resizeElements(0, sizeof(igMatrix44f));
    holder.stack.makeConsistent();
    EXPECT_EQ(holder.stack._data, nullptr);
    EXPECT_EQ(holder.stack.getCapacity(), 0);
    EXPECT_EQ(holder.stack.top(), nullptr);
    // And it grows again from nothing.
    EXPECT_EQ(holder.stack.pushPostMultiply(igMatrix44fIdentity), 0);
    EXPECT_EQ(holder.stack.getCapacity(), 4);
}

} // namespace
