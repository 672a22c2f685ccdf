// Transformables: transform and bounds, layout, picking, toggle, dragging.
#include "DrawableFixture.h"

#include <cmath>

namespace {

using TransformableTest = DrawableFixture;

// A child drawable of half-size (w, h) at (x, y).
mwDrawable* box(double x, double y, double w, double h)
{
    auto* drawable = new TestButton;
    drawable->pos.set(x, y, 0);
    drawable->size.set(w, h, 0);
    return drawable;
}

TEST_F(TransformableTest, ConstructionDefaults)
{
    mwTransformable frame(kModeActive, kPackGrow);
    EXPECT_EQ(frame.getTypeCode(), 0x10000000u);
    EXPECT_EQ(frame.pack, kPackGrow);
    EXPECT_TRUE(frame.bounds.isEmpty());
    EXPECT_EQ(frame.rot.w, 1);
    EXPECT_EQ(frame.scale.y, 1);
    ASSERT_NE(frame.toggle, nullptr);
    EXPECT_EQ(frame.toggle->nameText(), u"toggle");
    EXPECT_TRUE(frame.getToggle());
    frame.setToggle(false);
    EXPECT_FALSE(frame.toggle->getBool());
}

TEST_F(TransformableTest, PickIsInclusiveAtTheEdgeAndAsksChildrenFirst)
{
    mwTransformable frame;
    frame.pos.set(10, 0, 0);
    frame.size.set(2, 1, 0);
    mwDrawable* child = box(0, 0, 0.5, 0.5);
    frame.addChild(child);
    frame.updateGeometry(kVec3dZero, -1);
    EXPECT_EQ(child->getParent(), nullptr); // a plain drawable keeps no parent

    struct Case {
        Vec3d point; // in the parent's frame
        const mwDrawable* expected;
    };
    const Case cases[] = {
        { { 12, 1, 0 }, &frame }, // on the corner: inclusive
        { { 8, -1, 0 }, &frame }, // the other corner
        { { 12.0001, 0, 0 }, nullptr }, // just outside
        { { 10, 0, 0 }, child }, // inside the child
        { { 10.5, 0, 0 }, &frame }, // on the child's edge: strict for a plain drawable
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame.pick(c.point, nullptr), c.expected) << c.point.x << "," << c.point.y;

    hits.clear();
    EXPECT_EQ(frame.pick(Vec3d { 10.2, 0.1, 0 }, tracker), child);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].point.x, 0.2, 1e-12); // the child hears the point in its parent's frame
    frame.mode |= kModePassive;
    EXPECT_EQ(frame.pick(Vec3d { 11.5, 0.8, 0 }, tracker), nullptr);
    EXPECT_EQ(frame.pick(Vec3d { 10, 0, 0 }, tracker), child); // children are still asked
}

TEST_F(TransformableTest, AlignChildrenRightPlacesThemEdgeToEdge)
{
    mwTransformable frame(0, kPackAlignChildren | kPackRight);
    mwDrawable* first = box(0, 0, 1, 1);
    mwDrawable* second = box(7, 0, 2, 1);
    frame.addChild(first);
    frame.addChild(second);
    frame.update(0);
    EXPECT_EQ(first->pos.x, 0);
    EXPECT_EQ(second->pos.x, 3);
    EXPECT_EQ(frame.size.x, 5);
    EXPECT_EQ(frame.pos.x, 0); // no CENTER, no shift
}

TEST_F(TransformableTest, LayoutCases)
{
    struct Case {
        uint32_t pack;
        double firstX, firstY, secondX, secondY; // positions after layout
        double sizeX, sizeY;
        double posX; // the frame's position afterwards
    };
    // Children of half-size (1, 1) at (0, 0) and (2, 0.5, 0.5) at (7, 9).
    const Case cases[] = {
        { kPackAlignChildren | kPackTop, 0, 0, 7, 1.5, 0, 2, 0 },
        { kPackAlignChildren | kPackBottom, 0, 0, 7, -1.5, 0, -2, 0 },
        { kPackAlignChildren | kPackLeft, -1, 0, -4, 9, -6, 0, 0 },
        { kPackAlignChildren | kPackRight | kPackCenter, 0, 0, 3, 9, 5, 0, -2 },
        { kPackCenter | kPackRight, 0, 0, 7, 9, 0.2, 0.05, 0 }, // CENTER alone is inert
        { kPackAlignChildren, 0, 0, 7, 9, 0, 0, 0 }, // no direction: children stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printFlags(packFlagTable, 10, c.pack).size());
        mwTransformable frame(0, c.pack);
        mwDrawable* first = box(0, 0, 1, 1);
        mwDrawable* second = box(7, 9, 2, 0.5);
        frame.addChild(first);
        frame.addChild(second);
        frame.update(0);
        EXPECT_EQ(first->pos.x, c.firstX);
        EXPECT_EQ(first->pos.y, c.firstY);
        EXPECT_EQ(second->pos.x, c.secondX);
        EXPECT_EQ(second->pos.y, c.secondY);
        if (c.pack & kPackAlignChildren) {
            EXPECT_EQ(frame.size.x, c.sizeX);
            EXPECT_EQ(frame.size.y, c.sizeY);
        } else {
            EXPECT_EQ(frame.size.x, 0.2);
        }
        EXPECT_EQ(frame.pos.x, c.posX);
    }
}

TEST_F(TransformableTest, ToggleOffMeasuresAndDrawsTheFirstChildButPicksAll)
{
    mwTransformable frame(0, kPackGrow);
    frame.size.set(10, 10, 0);
    frame.addChild(box(0, 0, 0.5, 0.5));
    mwDrawable* second = box(0.8, 0, 0.1, 0.1);
    frame.addChild(second);
    frame.setToggle(false);
    BoxQuery out;
    frame.getBounds(&out);
    EXPECT_EQ(out.max.x, 0.5); // the second child is not measured
    EXPECT_EQ(frame.size.x, 0.5);
    frame.setToggle(true);
    frame.getBounds(&out);
    EXPECT_NEAR(out.max.x, 0.9, 1e-15);
    frame.setToggle(false);
    frame.size.set(1, 1, 0);
    frame.off.set(0, 0, 0);
    frame.updateGeometry(kVec3dZero, -1);
    EXPECT_EQ(frame.pick(Vec3d { 0.8, 0, 0 }, nullptr), second);
}

TEST_F(TransformableTest, ChildlessBounds)
{
    mwTransformable off;
    off.setToggle(false);
    off.pos.set(5, 0, 0);
    off.updateGeometry(kVec3dZero, -1);
    BoxQuery box;
    off.getBounds(&box);
    // -1..1 before the transform, then moved to pos.
    EXPECT_EQ(box.min.x, 4);
    EXPECT_EQ(box.max.x, 6);
    EXPECT_EQ(box.min.y, -1);

    mwTransformable on;
    on.off.set(3, 3, 3);
    on.getBounds(&box);
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(on.off.x, 0);
    EXPECT_EQ(on.off.y, 0);
}

TEST_F(TransformableTest, BoundsComeInTheParentsFrame)
{
    mwTransformable frame;
    frame.scale.set(2, 2, 2);
    frame.rot = Quaternion(0, 0, std::sqrt(0.5), std::sqrt(0.5)); // x goes to -y
    frame.pos.set(1, 0, 0);
    frame.addChild(box(0.5, 0, 0.25, 0.25));
    frame.updateGeometry(kVec3dZero, -1);
    BoxQuery out;
    frame.getBounds(&out);
    EXPECT_NEAR(out.min.x, 0.5, 1e-12);
    EXPECT_NEAR(out.max.x, 1.5, 1e-12);
    EXPECT_NEAR(out.min.y, -1.5, 1e-12);
    EXPECT_NEAR(out.max.y, -0.5, 1e-12);
    EXPECT_NEAR(frame.off.x, 0.5, 1e-12); // the centre in the local frame
    EXPECT_NEAR(frame.distanceSquared(3.5, -1), 4.0, 1e-12);
    EXPECT_NEAR(frame.distanceSquared(0, 0), 0.5, 1e-12);
    EXPECT_EQ(frame.distanceSquared(1, -1), 0);
}

TEST_F(TransformableTest, InverseWorldChainsFromTheRoot)
{
    auto* inner = new mwTransformable;
    inner->pos.set(0, 2, 0);
    mwTransformable outer;
    outer.pos.set(3, 0, 0);
    outer.addChild(inner);
    outer.updateGeometry(kVec3dZero, -1);
    const Vec3d local = inner->inverseWorld.transformPoint(Vec3d { 3, 2, 0 });
    EXPECT_NEAR(local.x, 0, 1e-15);
    EXPECT_NEAR(local.y, 0, 1e-15);
}

TEST_F(TransformableTest, UpdateClimbsToTheRootWithBitFour)
{
    mwTransformable rootFrame(0, kPackAlignChildren | kPackRight);
    auto* middle = new mwTransformable(0, kPackGrow);
    rootFrame.addChild(middle);
    mwDrawable* leaf = box(0, 0, 3, 1);
    middle->addChild(leaf);
    rootFrame.addChild(box(0, 0, 1, 1));
    middle->update(4 | 2);
    // The root laid out its children with the middle's grown size.
    EXPECT_EQ(middle->size.x, 3);
    EXPECT_EQ(rootFrame.children[1]->pos.x, 4);
}

TEST_F(TransformableTest, NeedsRedrawFollowsTheToggle)
{
    mwTransformable frame;
    EXPECT_FALSE(frame.needsRedraw());
    auto* inner = new mwTransformable; // childless: false
    frame.addChild(inner);
    frame.addChild(new TestButton); // plain drawable: true
    EXPECT_TRUE(frame.needsRedraw());
    frame.setToggle(false);
    EXPECT_FALSE(frame.needsRedraw());
}

TEST_F(TransformableTest, DragRotationRestartsAfterAPauseOfMoreThanATenthOfASecond)
{
    mwTransformable frame;
    pointer.set(1, 0, 0);
    frame.dragRotation(tracker); // long pause since start: new reference, no turn
    EXPECT_EQ(frame.rot.w, 1);
    pointer.set(0, 1, 0);
    clock += 0.1; // exactly 0.1 s: the drag goes on and turns by 90 degrees
    frame.dragRotation(tracker);
    EXPECT_NEAR(frame.rot.w, std::sqrt(0.5), 1e-12);
    // axis = p x R = y x x = -z
    EXPECT_NEAR(frame.rot.z, -std::sqrt(0.5), 1e-12);
    const Quaternion before = frame.rot;
    pointer.set(0, 0, 1);
    clock += 0.2; // a pause: new reference, no turn
    frame.dragRotation(tracker);
    EXPECT_EQ(frame.rot.z, before.z);
    pointer.set(0, 0, 0.0005); // too short to give a direction
    frame.dragRotation(tracker);
    EXPECT_EQ(frame.rot.z, before.z);
}

TEST_F(TransformableTest, DragOffsetMovesPosAgainstOff)
{
    mwTransformable frame;
    pointer.set(0, 0, 0);
    frame.dragOffset(tracker);
    pointer.set(0.5, 0.25, 0);
    frame.dragOffset(tracker);
    EXPECT_EQ(frame.pos.x, 0.5);
    EXPECT_EQ(frame.off.x, -0.5);
    EXPECT_EQ(frame.localMatrix.m[12], 0.5);
    pointer.set(0, 0, 0);
    frame.dragSize(tracker);
    pointer.set(1, 0, 0);
    frame.dragSize(tracker);
    EXPECT_EQ(frame.scale.x, 2);
}

TEST_F(TransformableTest, FindChildMatchesTheWholeName)
{
    mwTransformable frame;
    mwDrawable* a = box(0, 0, 1, 1);
    a->name = u"compass";
    mwDrawable* b = box(0, 0, 1, 1);
    b->name = u"compassNeedle";
    frame.addChild(a);
    frame.addChild(b);
    EXPECT_EQ(frame.findChild(u"compassNeedle"), b);
    EXPECT_EQ(frame.findChild(u"compass"), a);
    EXPECT_EQ(frame.findChild(u"compas"), nullptr);
}

} // namespace
