/*
 * Checks how a box is sorted as inside, outside or crossing against points, single planes and
 * whole frustums. The frustum test takes a mask with one bit per plane and leaves set only the
 * bits of planes the box crosses, so a caller can pass the result on to boxes nested in this one
 * and skip planes already settled. A counting subclass records which planes are really looked at.
 * The last test covers the answers of the base class.
 */
#include "common/base/BoxQuery.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The unit cube [0, 1]^3.
BoxQuery unitBox()
{
    BoxQuery box;
    box.set(0, 0, 0, 1, 1, 1);
    return box;
}

TEST(BoxQuery, ClassifyPlane)
{
    // A corner's distance is normal * corner + d. The box is inside when its smallest distance is
    // at least 0, outside when its largest is below 0, and crossing otherwise. For { -1, -1, -1,
    // 2.5 } the distances run from 2.5 at the origin to -0.5 at (1, 1, 1), so it crosses.
    const struct Case {
        const char* what;
        FrustumPlane plane;
        int expected;
    } cases[] = {
        { "all on the inner side", { 1, 0, 0, 5 }, kVolumeInside },
        { "all on the outer side", { 1, 0, 0, -5 }, kVolumeOutside },
        { "crossing", { 0, 1, 0, -0.5f }, kVolumeCrossing },
        { "negative corner exactly on the plane", { 1, 0, 0, 0 }, kVolumeInside },
        { "positive corner exactly on the plane", { -1, 0, 0, 0 }, kVolumeCrossing },
        { "diagonal normal, touching at a corner", { -1, -1, -1, 0 }, kVolumeCrossing },
        { "diagonal normal beyond the far corner", { -1, -1, -1, 2.5f }, kVolumeCrossing },
        { "diagonal normal past everything", { -1, -1, -1, -0.5f }, kVolumeOutside },
        { "diagonal normal, wholly inner", { 1, 1, 1, 0.5f }, kVolumeInside },
    };
    const BoxQuery box = unitBox();
    for (const Case& c : cases)
        EXPECT_EQ(box.classifyPlane(c.plane), c.expected) << c.what;
}

TEST(BoxQuery, ContainsPointIncludesTheFaces)
{
    const BoxQuery box = unitBox();
    EXPECT_EQ(box.containsPoint({ 0.5, 0.5, 0.5 }), kVolumeInside);
    EXPECT_EQ(box.containsPoint({ 0.0, 1.0, 0.0 }), kVolumeInside);
    for (const Vec3d& outside : { Vec3d { -0.1, 0.5, 0.5 }, Vec3d { 0.5, 1.1, 0.5 }, Vec3d { 0.5, 0.5, -0.1 } })
        EXPECT_EQ(box.containsPoint(outside), kVolumeOutside);
}

TEST(BoxQuery, EmptyBoxIsOutsideEverything)
{
    BoxQuery box; // starts empty
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(box.containsPoint({ 0, 0, 0 }), kVolumeOutside);
    // The plane lies far off on the side that would make a real box near the origin inside, so the
    // answer can only come from the emptiness.
    EXPECT_EQ(box.classifyPlane({ 1, 0, 0, 100 }), kVolumeOutside);
    FrustumPlanes frustum;
    frustum.planes[0] = { 0, 0, 1, 100 };
    frustum.count = 1;
    uint32_t mask = 1;
    EXPECT_EQ(box.classifyFrustum(frustum, &mask), kVolumeOutside);
    EXPECT_EQ(mask, 0u);

    box.set(0, 0, 0, 0, 0, 0); // a single point is not empty
    EXPECT_EQ(box.containsPoint({ 0, 0, 0 }), kVolumeInside);
    box.makeEmpty();
    EXPECT_EQ(box.containsPoint({ 0, 0, 0 }), kVolumeOutside);
}

// Records which planes the frustum test looks at.
class CountingBox : public BoxQuery {
public:
    // Sees the planes because classifyFrustum calls this virtual method for each plane it tests.
    // Only d is kept, so planes in one frustum need different d values to be told apart.
    int classifyPlane(const FrustumPlane& plane) const override
    {
        tested.push_back(plane.d);
        return BoxQuery::classifyPlane(plane);
    }
    // Mutable because classifyPlane is const.
    mutable std::vector<float> tested;
};

// Bit i of a mask belongs to the i-th plane listed here. The list must not be longer than
// kMaxPlanes, as nothing checks it.
FrustumPlanes frustumOf(std::initializer_list<FrustumPlane> planes)
{
    FrustumPlanes frustum;
    for (const FrustumPlane& plane : planes)
        frustum.planes[frustum.count++] = plane;
    return frustum;
}

TEST(BoxQuery, FrustumMaskCarriesTheCrossedPlanes)
{
    CountingBox box;
    box.set(0, 0, 0, 1, 1, 1);
    // Planes tagged by d: inside (10), crossing (-0.5), inside (11), crossing (-0.25).
    const FrustumPlanes frustum
        = frustumOf({ { 1, 0, 0, 10 }, { 1, 0, 0, -0.5f }, { 0, 1, 0, 11 }, { 0, 0, 1, -0.25f } });

    uint32_t mask = 0xF;
    EXPECT_EQ(box.classifyFrustum(frustum, &mask), kVolumeCrossing);
    // Bits 0 and 2 are cleared because the box lies wholly inside those planes, and so does
    // anything within the box.
    EXPECT_EQ(mask, 0b1010u);

    // A child tested with that mask looks only at planes 1 and 3.
    box.tested.clear();
    EXPECT_EQ(box.classifyFrustum(frustum, &mask), kVolumeCrossing);
    EXPECT_EQ(box.tested, (std::vector<float> { -0.5f, -0.25f }));

    // No mask: every plane is tested.
    box.tested.clear();
    EXPECT_EQ(box.classifyFrustum(frustum, nullptr), kVolumeCrossing);
    EXPECT_EQ(box.tested.size(), 4u);
}

TEST(BoxQuery, FrustumStopsAtTheFirstOutsidePlane)
{
    CountingBox box;
    box.set(0, 0, 0, 1, 1, 1);
    const FrustumPlanes frustum = frustumOf({ { 0, 0, 1, -0.5f }, { 1, 0, 0, -7 }, { 0, 1, 0, 3 } });
    uint32_t mask = 0x7;
    EXPECT_EQ(box.classifyFrustum(frustum, &mask), kVolumeOutside);
    // Plane 0 was crossed, yet its bit is cleared too: a rejected box has nothing left to test.
    // Plane 2 is never reached.
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(box.tested, (std::vector<float> { -0.5f, -7 }));
}

TEST(BoxQuery, FrustumWithNothingToTestIsInside)
{
    CountingBox box;
    box.set(0, 0, 0, 1, 1, 1);
    FrustumPlanes none;
    // Six bits are set but the frustum has no planes, so all of them must come back cleared.
    uint32_t mask = 0x3F;
    EXPECT_EQ(box.classifyFrustum(none, &mask), kVolumeInside);
    EXPECT_EQ(mask, 0u);

    // A mask of 0 selects no plane, even a plane that would reject the box.
    const FrustumPlanes rejecting = frustumOf({ { 1, 0, 0, -7 } });
    mask = 0;
    EXPECT_EQ(box.classifyFrustum(rejecting, &mask), kVolumeInside);
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(box.tested.empty());

    // A plane count beyond the record's room is read no further than its end.
    FrustumPlanes overfull = frustumOf({ { 1, 0, 0, 10 } });
    // The answer below needs the unset planes to count as inside, as a plane of zeros does: its
    // distance is 0 at every corner.
    overfull.count = 1000;
    EXPECT_EQ(box.classifyFrustum(overfull, nullptr), kVolumeInside);
    EXPECT_EQ(box.tested.size(), size_t(FrustumPlanes::kMaxPlanes));
}

TEST(BoundingVolume, BaseAnswersOutside)
{
    // makeEmpty is all a subclass has to supply. Until it overrides the tests it is outside
    // everything, even for the empty frustum that a filled BoxQuery calls inside.
    struct Bare : BoundingVolume {
        void makeEmpty() override { }
    } bare;
    FrustumPlanes none;
    EXPECT_EQ(bare.classifyFrustum(none, nullptr), kVolumeOutside);
    EXPECT_EQ(bare.containsPoint({ 0, 0, 0 }), kVolumeOutside);
    EXPECT_EQ(bare.classifyPlane({ 1, 0, 0, 1 }), kVolumeOutside);
}

} // namespace
