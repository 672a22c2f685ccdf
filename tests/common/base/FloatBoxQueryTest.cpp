/*
 * Checks a box with float bounds that grows point by point, then answers the same point and
 * frustum questions as other bounding volumes. The first test covers growth from empty and back,
 * the second the narrowing of the plane mask.
 */
#include "common/base/FloatBoxQuery.h"

#include <gtest/gtest.h>

namespace {

TEST(FloatBoxQuery, EmptyBoxTakesTheFirstPointWhereverItIs)
{
    FloatBoxQuery box;
    EXPECT_TRUE(box.isEmpty());
    // Neither point reaches 0 on any axis, so bounds that started at the origin would show up as a
    // wrong minimum or maximum.
    box.extend(3.0f, -4.0f, 0.25f);
    box.extend(2.0f, -5.0f, 0.5f);
    EXPECT_FALSE(box.isEmpty());
    EXPECT_EQ(box.minX, 2.0f);
    EXPECT_EQ(box.maxX, 3.0f);
    EXPECT_EQ(box.minY, -5.0f);
    EXPECT_EQ(box.maxY, -4.0f);
    EXPECT_EQ(box.minZ, 0.25f);
    EXPECT_EQ(box.maxZ, 0.5f);
    box.reset();
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(box.containsPoint({ 0, 0, 0 }), kVolumeOutside);
}

TEST(FloatBoxQuery, FrustumTestNarrowsThePlaneMask)
{
    FloatBoxQuery box;
    box.extend(0, 0, 0);
    box.extend(1, 1, 1);
    FrustumPlanes frustum;
    frustum.planes[0] = { 1, 0, 0, 5 }; // wholly inner
    frustum.planes[1] = { 0, 1, 0, -0.5f }; // crossing
    frustum.planes[2] = { 0, 0, -1, 0.5f }; // crossing
    frustum.count = 3;
    // Bit i selects plane i. From 0x7 the inner plane 0 is dropped and the crossing planes 1 and 2
    // remain, giving 0x6. Planes that were not selected never come back.
    const struct Case {
        const char* what;
        uint32_t maskIn;
        int expected;
        uint32_t maskOut;
    } cases[] = {
        { "all planes", 0x7, kVolumeCrossing, 0x6 },
        { "only the inner plane", 0x1, kVolumeInside, 0x0 },
        { "one crossing plane", 0x4, kVolumeCrossing, 0x4 },
        { "no plane selected", 0x0, kVolumeInside, 0x0 },
    };
    for (const Case& c : cases) {
        uint32_t mask = c.maskIn;
        EXPECT_EQ(box.classifyFrustum(frustum, &mask), c.expected) << c.what;
        EXPECT_EQ(mask, c.maskOut) << c.what;
    }
    // The largest distance is -2, at x = 0, so this plane alone rejects the box and clears the
    // whole mask.
    frustum.planes[3] = { -1, 0, 0, -2 }; // the box lies wholly beyond it
    frustum.count = 4;
    uint32_t mask = 0xF;
    EXPECT_EQ(box.classifyFrustum(frustum, &mask), kVolumeOutside);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(box.containsPoint({ 1, 0.5, 0 }), kVolumeInside) << "faces belong to the box";
    EXPECT_EQ(box.containsPoint({ 1.01, 0.5, 0 }), kVolumeOutside);
}

} // namespace
