/*
 * Checks the vector, matrix and color arithmetic against results obtained another way: a product
 * by the definition, single-axis rotations, known points and packed values worked out by hand. The
 * tests need no running core, so they use no fixture. Together they pin down the conventions that
 * callers rely on: vectors are rows that stand left of the matrix, elements are stored row by row,
 * and the translation sits in elements 12 to 14. Several tests also use one object as operand and
 * target, which must not change the result.
 */
#include "kit/core/igMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A matrix with distinct elements, so a product that mixes old and new
// elements or reads a transposed operand shows.
igMatrix44f sequence(float start)
{
    // Steps of 0.25 are exact in binary, and so are products and sums of such small values. This
    // is what lets several tests compare with a tolerance of 0.
    igMatrix44f matrix;
    for (int index = 0; index < 16; ++index)
        matrix[index] = start + static_cast<float>(index) * 0.25f;
    return matrix;
}

// The product by the definition, into a separate matrix.
igMatrix44f product(const igMatrix44f& a, const igMatrix44f& b)
{
    // Starts at zero because the loops add to it. Element 4 * row + column collects a row of a
    // times a column of b, and since the result is apart from both operands, no input is
    // overwritten while still needed.
    igMatrix44f result = {};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            for (int k = 0; k < 4; ++k)
                result[4 * row + column] += a[4 * row + k] * b[4 * k + column];
    return result;
}

// A tolerance of 0 asks for equal values, and a NaN on either side fails with any tolerance.
void expectMatrixNear(const igMatrix44f& expected, const igMatrix44f& actual, float tolerance)
{
    for (int index = 0; index < 16; ++index)
        EXPECT_NEAR(expected[index], actual[index], tolerance) << "element " << index;
}

// Gives the point after the division by w, which matters for matrices whose column 3 is not (0, 0,
// 0, 1).
igVec3f transformed(const igVec3f& point, const igMatrix44f& matrix)
{
    igVec3f result;
    result.transformPoint(point, matrix);
    return result;
}

// Covers the target as both operands, as the left one and as the right one, and preMultiply, which
// puts its argument on the left. Writing results straight into the target would spoil elements
// that later sums still read.
TEST(MathTest, MultiplyIsCorrectWhenTheTargetIsAnOperand)
{
    const igMatrix44f a = sequence(1);
    const igMatrix44f b = sequence(-2);

    igMatrix44f square = a;
    square.multiply(square, square);
    expectMatrixNear(product(a, a), square, 0);

    igMatrix44f left = a;
    left.multiply(left, b);
    expectMatrixNear(product(a, b), left, 0);

    igMatrix44f right = b;
    right.multiply(a, right);
    expectMatrixNear(product(a, b), right, 0);

    igMatrix44f pre = b;
    pre.preMultiply(a);
    expectMatrixNear(product(a, b), pre, 0);
}

// The translation takes the origin to (1, 0, 0) and the quarter turn takes that to (0, 1, 0). With
// the rotation first, the origin would stay in place and end at (1, 0, 0).
TEST(MathTest, ProductAppliesTheLeftMatrixFirst)
{
    igMatrix44f translation, rotation, combined;
    translation.makeTranslation({ 1, 0, 0 });
    rotation.makeRotation(0, 0, kPi / 2); // X onto Y
    combined.multiply(translation, rotation);
    const igVec3f moved = transformed({ 0, 0, 0 }, combined);
    EXPECT_NEAR(moved.x, 0, 1e-6);
    EXPECT_NEAR(moved.y, 1, 1e-6);
    EXPECT_NEAR(moved.z, 0, 1e-6);
}

TEST(MathTest, RotationIsXThenYThenZ)
{
    // Three different angles, none a multiple of a quarter turn, so that another order of the axes
    // gives another matrix.
    const float x = 0.3f, y = -1.1f, z = 2.2f;
    igMatrix44f about[3], expected, combined;
    about[0].makeRotation(x, 0, 0);
    about[1].makeRotation(0, y, 0);
    about[2].makeRotation(0, 0, z);
    expected.multiply(about[0], about[1]);
    expected.multiply(expected, about[2]);
    combined.makeRotation(x, y, z);
    expectMatrixNear(expected, combined, 1e-6f);

    // Each single-axis rotation turns the next axis onto the one after.
    struct Case {
        igVec3f angles, point, expected;
    } cases[] = {
        { { kPi / 2, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } },
        { { 0, kPi / 2, 0 }, { 0, 0, 1 }, { 1, 0, 0 } },
        { { 0, 0, kPi / 2 }, { 1, 0, 0 }, { 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        igMatrix44f rotation;
        rotation.makeRotation(c.angles.x, c.angles.y, c.angles.z);
        const igVec3f moved = transformed(c.point, rotation);
        EXPECT_NEAR(moved.x, c.expected.x, 1e-6);
        EXPECT_NEAR(moved.y, c.expected.y, 1e-6);
        EXPECT_NEAR(moved.z, c.expected.z, 1e-6);
    }
}

TEST(MathTest, ScaleTranslationAndTranspose)
{
    igMatrix44f matrix = sequence(3), scale, expected;
    scale.makeScale({ 2, -3, 0.5f });
    // Computed before postScale changes the matrix. A scale on the right multiplies columns: the
    // first by 2, the second by -3, the third by 0.5.
    expected = product(matrix, scale);
    matrix.postScale({ 2, -3, 0.5f });
    expectMatrixNear(expected, matrix, 0);

    matrix.setTranslation({ 7, 8, 9 });
    EXPECT_EQ(matrix[12], 7);
    EXPECT_EQ(matrix[13], 8);
    EXPECT_EQ(matrix[14], 9);
    EXPECT_EQ(matrix[15], expected[15]);

    // Element i starts as i * 0.25. Index 1 is row 0, column 1, so it must receive what stood at
    // index 4, and index 14 what stood at 11; 15 is on the diagonal and stays.
    igMatrix44f transposed = sequence(0);
    transposed.transpose();
    EXPECT_EQ(transposed[1], 4 * 0.25f);
    EXPECT_EQ(transposed[4], 1 * 0.25f);
    EXPECT_EQ(transposed[14], 11 * 0.25f);
    EXPECT_EQ(transposed[15], 15 * 0.25f);
}

TEST(MathTest, InverseTimesMatrixIsIdentity)
{
    igMatrix44f rotation, translation, scale, matrix, inverse, check;
    rotation.makeRotation(0.4f, -0.7f, 1.3f);
    translation.makeTranslation({ 5, -3, 12 });
    scale.makeScale({ 2, 0.5f, 4 });
    // The unequal scale factors matter: for a pure rotation the transpose would already be the
    // inverse, and a wrong method could pass.
    matrix.multiply(scale, rotation);
    matrix.multiply(matrix, translation);
    ASSERT_EQ(inverse.invert(matrix), kSuccess);
    check.multiply(matrix, inverse);
    expectMatrixNear(igMatrix44fIdentity, check, 1e-5f);

    // In place.
    igMatrix44f inPlace = matrix;
    ASSERT_EQ(inPlace.invert(inPlace), kSuccess);
    // The same steps on the same input must give the same floats, so no tolerance is allowed
    // between the two ways.
    expectMatrixNear(inverse, inPlace, 0);
}

// A caller may go on using the target after a failure, so it is filled beforehand and must keep
// every element.
TEST(MathTest, SingularInversionFailsAndLeavesTheTarget)
{
    igMatrix44f zeroRow = sequence(1);
    zeroRow[8] = zeroRow[9] = zeroRow[10] = zeroRow[11] = 0;
    igMatrix44f equalRows = igMatrix44fIdentity;
    // Turns row 1 into (1, 0, 0, 0), the same as row 0, which makes the determinant 0.
    equalRows[4] = 1;
    equalRows[5] = 0;
    igMatrix44f tiny = igMatrix44fIdentity;
    tiny[0] = tiny[5] = tiny[10] = tiny[15] = 1e-10f; // determinant 1e-40, below the smallest normal float
    igMatrix44f notANumber = igMatrix44fIdentity;
    // Asking only whether the determinant is too small would not stop this matrix or the infinite
    // one: a NaN is not less than anything, and infinity is large.
    notANumber[6] = std::nanf("");
    igMatrix44f infinite = igMatrix44fIdentity;
    infinite[0] = INFINITY;

    const igMatrix44f singular[] = { igMatrix44fZero, zeroRow, equalRows, tiny, notANumber, infinite };
    for (const igMatrix44f& matrix : singular) {
        igMatrix44f target = sequence(9);
        EXPECT_EQ(target.invert(matrix), kFailure);
        expectMatrixNear(sequence(9), target, 0);
    }
}

// The projection of OpenGL's glFrustum. Near and far are positive distances along -z, and the -1
// in element 11 makes w equal to -z. Each pair of limits must differ, since the differences are
// divisors.
igMatrix44f perspective(float l, float r, float b, float t, float n, float f)
{
    igMatrix44f matrix = igMatrix44fZero;
    matrix[0] = 2 * n / (r - l);
    matrix[5] = 2 * n / (t - b);
    matrix[8] = (r + l) / (r - l);
    matrix[9] = (t + b) / (t - b);
    matrix[10] = -(f + n) / (f - n);
    matrix[11] = -1;
    matrix[14] = -2 * f * n / (f - n);
    return matrix;
}

TEST(MathTest, FrustumRoundTrip)
{
    // The third row is the most delicate: with near 0.1 and far 100, element 10 is about -1.002,
    // so little precision is left in its distance from -1.
    struct Frustum {
        float left, right, bottom, top, near, far;
    } cases[] = {
        { -2, 2, -1, 1, 1, 10 },
        { -1, 3, -0.5f, 2, 0.5f, 100 },
        { -0.1f, 0.1f, -0.075f, 0.075f, 0.1f, 100 },
    };
    for (const Frustum& c : cases) {
        Frustum got = {};
        perspective(c.left, c.right, c.bottom, c.top, c.near, c.far)
            .getFrustum(got.left, got.right, got.bottom, got.top, got.near, got.far);
        // Near and far come from differences of nearly equal elements: allow a
        // relative error of 1e-4.
        const auto tolerance = [](float value) { return 1e-4f * std::max(1.0f, std::fabs(value)); };
        // Below a magnitude of 1 the tolerance is a flat 1e-4, so near at 0.1 may be off by 0.0001
        // and far at 100 by 0.01.
        EXPECT_NEAR(got.left, c.left, tolerance(c.left));
        EXPECT_NEAR(got.right, c.right, tolerance(c.right));
        EXPECT_NEAR(got.bottom, c.bottom, tolerance(c.bottom));
        EXPECT_NEAR(got.top, c.top, tolerance(c.top));
        EXPECT_NEAR(got.near, c.near, tolerance(c.near));
        EXPECT_NEAR(got.far, c.far, tolerance(c.far));
    }
}

// Each matrix makes a divisor zero: element 10 at 1 or -1 leaves near or far undefined, and a 0 in
// element 0 or 5 does so for the width or height. All such checks must come before the first
// output is written, as the six preset values have to survive.
TEST(MathTest, FrustumOfANonPerspectiveMatrixWritesNothing)
{
    igMatrix44f noWidth = perspective(-2, 2, -1, 1, 1, 10);
    noWidth[0] = 0;
    igMatrix44f noHeight = perspective(-2, 2, -1, 1, 1, 10);
    noHeight[5] = 0;
    igMatrix44f flipped = igMatrix44fIdentity;
    flipped[10] = -1;
    for (const igMatrix44f& matrix : { igMatrix44fIdentity, flipped, noWidth, noHeight }) {
        float values[6] = { 11, 12, 13, 14, 15, 16 };
        matrix.getFrustum(values[0], values[1], values[2], values[3], values[4], values[5]);
        for (int index = 0; index < 6; ++index)
            EXPECT_EQ(values[index], 11 + index);
    }
}

// The view looks along -z, so near 0.5 and far 8 lie at z -0.5 and -8 and map to -1 and 1. Two
// opposite corners are enough to fix scale and offset on all three axes.
TEST(MathTest, OrthographicMapsTheBoxOntoTheUnitCube)
{
    igMatrix44f ortho;
    ortho.makeOrthographic(-4, 2, 1, 3, 0.5f, 8);
    const igVec3f nearCorner = transformed({ -4, 1, -0.5f }, ortho);
    const igVec3f farCorner = transformed({ 2, 3, -8 }, ortho);
    EXPECT_NEAR(nearCorner.x, -1, 1e-6);
    EXPECT_NEAR(nearCorner.y, -1, 1e-6);
    EXPECT_NEAR(nearCorner.z, -1, 1e-6);
    EXPECT_NEAR(farCorner.x, 1, 1e-6);
    EXPECT_NEAR(farCorner.y, 1, 1e-6);
    EXPECT_NEAR(farCorner.z, 1, 1e-6);
}

// With z and w0 both 1, w is 2 and (2, 4, 1) becomes (1, 2, 0.5). A negative w of ordinary size
// divides as it is and flips the signs, while one close to zero is replaced by a small positive
// value, which keeps the result finite.
TEST(MathTest, PointTransformDividesByW)
{
    // Column 3 is (0, 0, 1, w0): w = z + w0.
    struct Case {
        float z, w0;
        igVec3f expected;
    } cases[] = {
        { 0, 1, { 2, 4, 0 } }, // w exactly 1: no division
        { 1, 1, { 1, 2, 0.5f } }, // w 2
        { -1e-9f, 0, { 2 / 5e-7f, 4 / 5e-7f, -1e-9f / 5e-7f } }, // tiny negative w: divides by +5e-7
        { 0, -1, { -2, -4, 0 } },
    };
    for (const Case& c : cases) {
        igMatrix44f matrix = igMatrix44fIdentity;
        matrix[11] = 1;
        matrix[15] = c.w0;
        const igVec3f point = transformed({ 2, 4, c.z }, matrix);
        EXPECT_FLOAT_EQ(point.x, c.expected.x);
        EXPECT_FLOAT_EQ(point.y, c.expected.y);
        EXPECT_FLOAT_EQ(point.z, c.expected.z);
    }

    // The four-component form keeps w instead of dividing by it: here 0.75 + 3.5 + 8.25 + 3.75 =
    // 16.25.
    igVec4f full;
    igMatrix44f matrix = sequence(0);
    full.transformPoint({ 1, 2, 3 }, matrix);
    EXPECT_FLOAT_EQ(full.w, 1 * matrix[3] + 2 * matrix[7] + 3 * matrix[11] + matrix[15]);
}

TEST(MathTest, VectorTransformIgnoresTranslation)
{
    igMatrix44f matrix;
    matrix.makeTranslation({ 10, 20, 30 });
    igVec3f vector;
    vector.transformVector({ 1, 2, 3 }, matrix);
    EXPECT_EQ(vector.x, 1);
    EXPECT_EQ(vector.y, 2);
    EXPECT_EQ(vector.z, 3);

    igVec3f axis = igVec3fXAxis;
    // X cross Y is +Z. The target is also the first operand, so its old components have to be read
    // before any is overwritten.
    axis.cross(axis, igVec3fYAxis);
    EXPECT_EQ(axis.x, 0);
    EXPECT_EQ(axis.y, 0);
    EXPECT_EQ(axis.z, 1);

    igVec3f between;
    // A quarter of the way from the second argument to the third: 0 to 4 gives 1, 4 to 0 gives 3,
    // and -8 to 8 gives -4.
    between.lerp(0.25f, { 0, 4, -8 }, { 4, 0, 8 });
    EXPECT_EQ(between.x, 1);
    EXPECT_EQ(between.y, 3);
    EXPECT_EQ(between.z, -4);
}

TEST(MathTest, ColorPackOrders)
{
    // Components clamped and truncated: 0.5 * 255 = 127.5 gives 0x7F.
    const igVec4f color = { 1.2f, 0.5f, -0.1f, 1 };
    // The color becomes the bytes FF, 7F, 00 and FF for red, green, blue and alpha. Order 0 puts
    // red in the top byte, order 1 alpha; orders 3 and 4 carry no alpha and leave the top byte 0.
    // Orders 5 and 7 are unknown and pack to 0.
    struct Case {
        int order;
        uint32_t packed;
    } cases[] = {
        { 0, 0xFF7F00FF },
        { 1, 0xFF007FFF },
        { 2, 0x007FFFFF },
        { 3, 0x00FF7F00 },
        { 4, 0x00007FFF },
        { 5, 0 },
        { 6, 0xFFFF7F00 },
        { 7, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(color.packColor(c.order), c.packed) << "order " << c.order;

    // Converting a NaN to an integer is undefined in C++, so it has to become 0 before that. The
    // other three components still give FF.
    const igVec4f notANumber = { std::nanf(""), 1, 1, 1 };
    EXPECT_EQ(notANumber.packColor(0), 0x00FFFFFFu);
}

TEST(MathTest, ColorUnpackOrders)
{
    // Each component has a byte value of its own, so two swapped components show at once.
    constexpr float r = 0x10 / 255.0f, g = 0x20 / 255.0f, b = 0x30 / 255.0f, a = 0x40 / 255.0f;
    struct Case {
        int order;
        uint32_t packed;
        igVec4f expected;
    } cases[] = {
        { 0, 0x10203040, { r, g, b, a } },
        { 1, 0x40302010, { r, g, b, a } },
        { 2, 0x30201040, { r, g, b, a } },
        { 3, 0x00102030, { r, g, b, 0 } },
        { 4, 0x00302010, { r, g, b, 0 } },
        { 6, 0x40102030, { r, g, b, a } },
    };
    for (const Case& c : cases) {
        // Preset to 9 so that a component left unwritten fails. Orders 3 and 4 have no alpha, and
        // w must then become 0.
        igVec4f color = { 9, 9, 9, 9 };
        EXPECT_EQ(color.unpackColor(c.order, c.packed), 0);
        EXPECT_NEAR(color.x, c.expected.x, 1e-7) << "order " << c.order;
        EXPECT_NEAR(color.y, c.expected.y, 1e-7) << "order " << c.order;
        EXPECT_NEAR(color.z, c.expected.z, 1e-7) << "order " << c.order;
        EXPECT_NEAR(color.w, c.expected.w, 1e-7) << "order " << c.order;
        // Every byte survives a round trip.
        EXPECT_EQ(color.packColor(c.order), c.packed) << "order " << c.order;
    }

    // An unknown order comes back as the return value, where the known ones give 0, and the color
    // keeps its old components.
    for (int unknown : { 5, 7, -1 }) {
        igVec4f color = { 0.1f, 0.2f, 0.3f, 0.4f };
        EXPECT_EQ(color.unpackColor(unknown, 0xFFFFFFFF), unknown);
        EXPECT_EQ(color.x, 0.1f);
        EXPECT_EQ(color.w, 0.4f);
    }
}

} // namespace
