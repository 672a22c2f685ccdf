/*
 * Checks a growable array of untyped pointers: growth in steps, insertion of null entries and
 * refusal of sizes that do not fit 32 bits. Each test builds its own array, so no state passes
 * between tests. The entries are small integers cast to pointers, which are compared but not
 * dereferenced.
 */
#include "common/base/PtrArray.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

void* tag(uintptr_t n)
{
    return reinterpret_cast<void*>(n);
}

TEST(PtrArray, EnsureIndexGrowsInWholeSteps)
{
    const struct {
        uint32_t step, index, capacity, count;
    } cases[] = {
        { 8, 7, 16, 8 }, // index + 1 a multiple of the step: one step more
        { 8, 0, 8, 1 }, { 32, 40, 64, 41 }, { 32, 31, 64, 32 }, { 0, 4, 6, 5 }, // a step of 0 counts as 1
    };
    for (const auto& c : cases) {
        // The expected capacities follow ((index + 1) / step + 1) * step in integer division: step
        // 32 and index 40 give (41 / 32 + 1) * 32 = 64.
        PtrArray array(c.step);
        ASSERT_TRUE(array.ensureIndex(c.index));
        EXPECT_EQ(array.capacity(), c.capacity) << c.step << "/" << c.index;
        EXPECT_EQ(array.count(), c.count) << c.step << "/" << c.index;
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(array.at(i), nullptr);
    }
}

TEST(PtrArray, GrowingKeepsEntriesAndNeverShrinksTheCount)
{
    PtrArray array(4);
    ASSERT_TRUE(array.ensureIndex(2));
    array.set(0, tag(10));
    array.set(2, tag(12));
    ASSERT_TRUE(array.ensureIndex(9)); // moves to new storage
    EXPECT_EQ(array.capacity(), 12u);
    EXPECT_EQ(array.count(), 10u);
    EXPECT_EQ(array.at(0), tag(10));
    EXPECT_EQ(array.at(2), tag(12));
    EXPECT_EQ(array.at(5), nullptr);
    ASSERT_TRUE(array.ensureIndex(1));
    EXPECT_EQ(array.count(), 10u);
    EXPECT_EQ(array.at(10), nullptr); // beyond the count
}

TEST(PtrArray, InsertEmptyMovesLaterEntriesUp)
{
    PtrArray array(32);
    ASSERT_TRUE(array.ensureIndex(2));
    for (uint32_t i = 0; i < 3; ++i)
        array.set(i, tag(i + 1));
    ASSERT_TRUE(array.insertEmpty(1, 2));
    ASSERT_EQ(array.count(), 5u);
    const void* expected[] = { tag(1), nullptr, nullptr, tag(2), tag(3) };
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(array.at(i), expected[i]) << i;

    ASSERT_TRUE(array.insertEmpty(5, 1)); // at the end
    EXPECT_EQ(array.count(), 6u);
    // Six entries are held, so slots 6 and 7 form the gap and slot 8 is the inserted one, which
    // makes nine.
    ASSERT_TRUE(array.insertEmpty(8, 1)); // beyond the end: the gap is null too
    EXPECT_EQ(array.count(), 9u);
    EXPECT_EQ(array.at(4), tag(3));
    for (uint32_t i = 5; i < 9; ++i)
        EXPECT_EQ(array.at(i), nullptr);

    // 9 + 40 = 49 entries no longer fit in 32 slots. The move must keep the order: tag(1) goes
    // from 0 to 40 and tag(3) from 4 to 44.
    ASSERT_TRUE(array.insertEmpty(0, 40)); // across a growth step
    EXPECT_EQ(array.count(), 49u);
    EXPECT_EQ(array.capacity(), 64u);
    EXPECT_EQ(array.at(40), tag(1));
    EXPECT_EQ(array.at(44), tag(3));
}

TEST(PtrArray, ImpossibleSizesAreRefusedWithoutChange)
{
    PtrArray array(8);
    ASSERT_TRUE(array.ensureIndex(0));
    array.set(0, tag(5));
    // Both sums wrap to 0 in 32 bits (UINT32_MAX + 1 here, 1 + UINT32_MAX below), so an unchecked
    // size would look small enough to accept.
    EXPECT_FALSE(array.ensureIndex(UINT32_MAX));
    EXPECT_FALSE(array.insertEmpty(0, UINT32_MAX));
    EXPECT_EQ(array.count(), 1u);
    EXPECT_EQ(array.capacity(), 8u);
    EXPECT_EQ(array.at(0), tag(5));
}

} // namespace
