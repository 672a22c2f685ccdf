// The matrix and box operations the scene objects share with navigation.
#include "common/base/BoxQuery.h"
#include "common/base/Matrix44d.h"
#include "common/base/Quaternion.h"
#include "common/base/Vec4d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Elements are compared by absolute difference, and EXPECT_NEAR lets the loop go on after a
// mismatch, so one failure prints the index of each element that differs.
void expectNear(const Matrix44d& a, const Matrix44d& b, double tolerance = 1e-12)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

// Divides by the length, so the four numbers must not all be zero, or 0/0 would give NaN. For 0.3,
// -0.2, 0.7, 0.6 the squares sum to 0.98, so that input does need the scaling.
Quaternion unitQuaternion(double x, double y, double z, double w)
{
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    return Quaternion(x / len, y / len, z / len, w / len);
}

// The translation is checked through transformPoint() alone: (1, 1, 1) moved by (2, -3, 4) gives
// (3, -2, 5). Whole numbers this small are exact in a double, so no tolerance is needed.
TEST(Matrix44dTest, TranslationSitsInTheFourthRow)
{
    Matrix44d t;
    t.makeTranslation(2, -3, 4);
    const Vec3d p = t.transformPoint(Vec3d { 1, 1, 1 });
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -2);
    EXPECT_EQ(p.z, 5);
}

TEST(Matrix44dTest, ProductAppliesTheLeftOperandFirst)
{
    Matrix44d scale;
    scale.makeScale(Vec3d { 2, 2, 2 });
    Matrix44d move;
    move.makeTranslation(1, 0, 0);
    Matrix44d product;
    product.multiply(scale, move);
    EXPECT_EQ(product.transformPoint(Vec3d { 1, 0, 0 }).x, 3); // scaled, then moved
    product.multiply(move, scale);
    EXPECT_EQ(product.transformPoint(Vec3d { 1, 0, 0 }).x, 4); // moved, then scaled
    // The result may alias an operand.
    Matrix44d alias = scale;
    alias.multiply(alias, move);
    // The expected product goes into a matrix of its own, built from the untouched operands. A
    // multiply() that overwrote its left operand while still reading it would differ here.
    expectNear(alias, [&] {
        Matrix44d expected;
        expected.multiply(scale, move);
        return expected;
    }());
}

// The product is tested in both orders against the identity. setInverse() is asserted because its
// result means nothing when it returns false. The last case has 4, 6, 8, 1 in its fourth column,
// so it is projective and not merely affine.
TEST(Matrix44dTest, InverseUndoesGeneralAffineAndProjectiveMatrices)
{
    const Matrix44d cases[] = {
        kMatrix44dIdentity,
        // Zero diagonal: the pivot search must swap rows.
        { { 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0 } },
        { { 2, 0.5, -1, 0, 0.25, 3, 0.75, 0, 1, -2, 4, 0, 5, -6, 7, 1 } },
        { { 1, 2, 3, 4, 0, 1, 5, 6, 7, 0, 1, 8, 9, 10, 0, 1 } },
    };
    for (const Matrix44d& m : cases) {
        Matrix44d inverse;
        ASSERT_TRUE(inverse.setInverse(m));
        Matrix44d product;
        product.multiply(m, inverse);
        expectNear(product, kMatrix44dIdentity, 1e-12);
        product.multiply(inverse, m);
        expectNear(product, kMatrix44dIdentity, 1e-12);
    }
}

// Only the returned false is checked, not what the target holds afterwards. In the second case row
// two is twice row one, so elimination leaves a row of zeros and no pivot.
TEST(Matrix44dTest, SingularMatricesAreReported)
{
    const Matrix44d cases[] = {
        {}, // all zero
        { { 1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1 } }, // two proportional rows
        { { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } }, // a zero scale
    };
    for (const Matrix44d& m : cases) {
        Matrix44d inverse;
        EXPECT_FALSE(inverse.setInverse(m));
    }
}

TEST(Matrix44dTest, QuaternionRotationMatchesTheAxisAngleRotation)
{
    struct Case {
        Vec3d axis;
        double angle;
    };
    const Case cases[] = {
        { { 0, 0, 1 }, 0.5 },
        { { 1, 0, 0 }, -1.2 },
        { { 0.48, 0.6, 0.64 }, 2.5 },
    };
    for (const Case& c : cases) {
        // A quaternion holds the sine and cosine of half the angle, and the axis must have unit
        // length for it to be a pure rotation: 0.48, 0.6, 0.64 square to 0.2304 + 0.36 + 0.4096 =
        // 1.
        const double s = std::sin(c.angle / 2);
        const Quaternion q(c.axis.x * s, c.axis.y * s, c.axis.z * s, std::cos(c.angle / 2));
        Matrix44d fromQuaternion;
        fromQuaternion.makeRotationFromQuaternion(q);
        // Both turn row vectors by minus the angle.
        Matrix44d fromAxis;
        fromAxis.makeRotation(c.axis, c.angle);
        expectNear(fromQuaternion, fromAxis, 1e-12);
    }
    // A quarter turn about z takes x to -y for row vectors.
    Matrix44d quarter;
    quarter.makeRotationFromQuaternion(Quaternion(0, 0, std::sqrt(0.5), std::sqrt(0.5)));
    const Vec3d turned = quarter.transformPoint(Vec3d { 1, 0, 0 });
    EXPECT_NEAR(turned.x, 0, 1e-15);
    EXPECT_NEAR(turned.y, -1, 1e-15);
}

// The 7 is the target's old value, not something taken from the argument: a zero vector has no
// direction, so nothing is written. (3, 0, 4) has length 5 and gives 0.6 and 0.8.
TEST(VectorTest, NormalizeLeavesAZeroVectorUnchanged)
{
    Vec3d v { 7, 8, 9 };
    v.normalize(Vec3d { 0, 0, 0 });
    EXPECT_EQ(v.x, 7);
    v.normalize(Vec3d { 3, 0, 4 });
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.z, 0.8);
    Vec4d w;
    w.set(Vec3d { 1, 2, 3 }, 4);
    EXPECT_EQ(w.w, 4);
    EXPECT_EQ(w.y, 2);
}

TEST(BoxQueryTest, ExtendHasNoEmptyBoxCase)
{
    // A new box is empty, with min 1 and max -1 on the axes. extend() takes the plain minimum and
    // maximum, so y = 3 gives min(1, 3) = 1 and max(-1, 3) = 3.
    BoxQuery box;
    box.extend(Vec3d { 0.5, 3, -2 });
    // Inside -1..1 the point is the box; outside it the empty box's corner stays.
    EXPECT_EQ(box.min.x, 0.5);
    EXPECT_EQ(box.max.x, 0.5);
    EXPECT_EQ(box.min.y, 1);
    EXPECT_EQ(box.max.y, 3);
    EXPECT_EQ(box.min.z, -2);
    EXPECT_EQ(box.max.z, -1);
}

TEST(BoxQueryTest, SetFromPointsOrdersEachAxis)
{
    BoxQuery box;
    box.setFromPoints(Vec3d { 3, -1, 0 }, Vec3d { -2, 5, 0 });
    EXPECT_EQ(box.min.x, -2);
    EXPECT_EQ(box.max.x, 3);
    EXPECT_EQ(box.min.y, -1);
    EXPECT_EQ(box.max.y, 5);
    BoxQuery copy;
    copy.set(box);
    EXPECT_EQ(copy.max.y, 5);
    // The box is flat in z, from 0 to 0, so the origin lies on its boundary. A point on a face
    // therefore counts as inside.
    EXPECT_EQ(copy.containsPoint(Vec3d { 0, 0, 0 }), kVolumeInside);
}

TEST(BoxQueryTest, ArvoTransformEqualsTheBoxOfTheEightTransformedCorners)
{
    Matrix44d scale;
    scale.makeScale(Vec3d { 2, -0.5, 3 });
    Matrix44d rotate;
    rotate.makeRotationFromQuaternion(unitQuaternion(0.3, -0.2, 0.7, 0.6));
    Matrix44d move;
    move.makeTranslation(10, -20, 5);
    Matrix44d m;
    m.multiply(scale, rotate);
    // The target is also the left operand, which multiply() allows. The order is scale, then
    // rotate, then move.
    m.multiply(m, move);

    BoxQuery box;
    box.set(-1, -2, 0.5, 3, 1, 4);
    BoxQuery corners;
    bool first = true;
    // The three bits of the index pick min or max for x, y and z: corner 5, binary 101, is max x,
    // min y, max z.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3d p { corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
            corner & 4 ? box.max.z : box.min.z };
        const Vec3d q = m.transformPoint(p);
        // The first corner has to set the box. Extending an empty one would leave its 1 and -1
        // corners in the result.
        if (first)
            corners.setFromPoints(q, q);
        else
            corners.extend(q);
        first = false;
    }
    // transform() changes the box in place, so it must come after the loop that reads the original
    // corners.
    box.transform(m);
    EXPECT_NEAR(box.min.x, corners.min.x, 1e-12);
    EXPECT_NEAR(box.min.y, corners.min.y, 1e-12);
    EXPECT_NEAR(box.min.z, corners.min.z, 1e-12);
    EXPECT_NEAR(box.max.x, corners.max.x, 1e-12);
    EXPECT_NEAR(box.max.y, corners.max.y, 1e-12);
    EXPECT_NEAR(box.max.z, corners.max.z, 1e-12);
}

} // namespace

namespace {

// Taking the smaller and larger product on each axis would turn 1..-1 moved by 3 into the real box
// 2..4, so the empty box needs a case of its own.
TEST(BoxQueryTest, AnEmptyBoxStaysEmptyUnderATransform)
{
    Matrix44d move;
    move.makeTranslation(3, 4, 5);
    BoxQuery box;
    box.transform(move);
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(box.min.x, 1);
    EXPECT_EQ(box.max.x, -1);
}

} // namespace
