/*
 * Builds, multiplies, inverts and applies 4x4 matrices stored row by row in m[16]. Points are row
 * vectors on the left of the matrix, so the translation sits in m[12] to m[14] and in a product
 * the left factor acts first. Multiplication and both inversions compute into local arrays before
 * writing m, so an operand may be the target itself. Inversion tries a closed formula and falls
 * back to pivoting elimination when the determinant is too small relative to the rows.
 */
#include "common/base/Matrix44d.h"

#include "common/base/Quaternion.h"

#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void Matrix44d::setComponents(const double (&elements)[16])
{
    for (int i = 0; i < 16; ++i)
        m[i] = elements[i];
}

// Rodrigues' formula for an angle in radians; the axis must have length 1, as nothing here
// normalises it. Axis (0, 0, 1) with a quarter turn gives the rows (0, -1, 0, 0) and (1, 0, 0, 0),
// so transformPoint takes (1, 0, 0) to (0, -1, 0).
void Matrix44d::makeRotation(const Vec3d& axis, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    const double x = axis.x;
    const double y = axis.y;
    const double z = axis.z;
    // clang-format off
    const double rows[16] = {
        c + x * x * t,     x * y * t - z * s, x * z * t + y * s, 0.0, //
        x * y * t + z * s, c + y * y * t,     y * z * t - x * s, 0.0, //
        x * z * t - y * s, y * z * t + x * s, c + z * z * t,     0.0, //
        0.0,               0.0,               0.0,               1.0,
    };
    // clang-format on
    setComponents(rows);
}

// Rounds each element to 24 significant bits: around 6,000,000 neighbouring floats are 0.5 apart,
// so large translations lose their fine part.
void Matrix44f::setFromDouble(const Matrix44d& source)
{
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(source.m[i]);
}

void Matrix44d::set(double m00, double m01, double m02, double m03, double m10, double m11, double m12, double m13,
    double m20, double m21, double m22, double m23, double m30, double m31, double m32, double m33)
{
    const double rows[16] = { m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33 };
    setComponents(rows);
}

void Matrix44d::makeTranslation(double x, double y, double z)
{
    *this = kMatrix44dIdentity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

void Matrix44d::makeScale(const Vec3d& scale)
{
    *this = kMatrix44dIdentity;
    m[0] = scale.x;
    m[5] = scale.y;
    m[10] = scale.z;
}

// Needs a unit quaternion, because the 1 - 2(...) diagonal holds only for length 1. The layout
// agrees with makeRotation: x = y = 0 and z = w = sqrt(0.5) give the same quarter turn about the z
// axis.
void Matrix44d::makeRotationFromQuaternion(const Quaternion& q)
{
    const double x = q.x;
    const double y = q.y;
    const double z = q.z;
    const double w = q.w;
    set(1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - z * w), 2.0 * (x * z + y * w), 0.0, //
        2.0 * (x * y + z * w), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - x * w), 0.0, //
        2.0 * (x * z - y * w), 2.0 * (y * z + x * w), 1.0 - 2.0 * (x * x + y * y), 0.0, //
        0.0, 0.0, 0.0, 1.0);
}

void Matrix44d::multiply(const Matrix44d& a, const Matrix44d& b)
{
    // Gathered apart from m because a or b may be this matrix; writing in place would feed new
    // elements into later sums.
    double product[16];
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[4 * row + k] * b.m[4 * k + column];
            product[4 * row + column] = sum;
        }
    }
    setComponents(product);
}

// When this returns false, m has still been overwritten with a partly reduced array that is no
// inverse, so a caller that needs the old matrix must keep a copy.
bool Matrix44d::setInverse(const Matrix44d& source)
{
    // The adjugate from the 2x2 minors of the top and bottom row pairs: a
    // fraction of the elimination's cost. Taken only when the determinant is
    // more than 1e-8 of the product of the row lengths (its largest possible
    // size, Hadamard's bound), whatever the matrix's scale; a nearly singular
    // matrix, one whose squares overflow or underflow, or a non-finite one
    // goes through the pivoting elimination, which decides singularity.
#if defined(__SSE2__)
    // Lanes pair the top row pair's minors with the bottom pair's: x[j] holds
    // column j of rows 0 and 2, y[j] of rows 1 and 3.
    const double* a = source.m;
    const __m128d r0a = _mm_loadu_pd(a), r0b = _mm_loadu_pd(a + 2), r1a = _mm_loadu_pd(a + 4),
                  r1b = _mm_loadu_pd(a + 6), r2a = _mm_loadu_pd(a + 8), r2b = _mm_loadu_pd(a + 10),
                  r3a = _mm_loadu_pd(a + 12), r3b = _mm_loadu_pd(a + 14);
    const __m128d x0 = _mm_unpacklo_pd(r0a, r2a), x1 = _mm_unpackhi_pd(r0a, r2a), x2 = _mm_unpacklo_pd(r0b, r2b),
                  x3 = _mm_unpackhi_pd(r0b, r2b);
    const __m128d y0 = _mm_unpacklo_pd(r1a, r3a), y1 = _mm_unpackhi_pd(r1a, r3a), y2 = _mm_unpacklo_pd(r1b, r3b),
                  y3 = _mm_unpackhi_pd(r1b, r3b);
    // Computes two 2x2 determinants at once: minor(x0, y0, x1, y1) gives s0 = a[0] * a[5] - a[4] *
    // a[1] in the low lane and c0 = a[8] * a[13] - a[12] * a[9] in the high lane.
    auto minor = [](__m128d xj, __m128d yj, __m128d xk, __m128d yk) {
        return _mm_sub_pd(_mm_mul_pd(xj, yk), _mm_mul_pd(yj, xk));
    };
    // (s_i, c_i) of the scalar formula below.
    const __m128d m0 = minor(x0, y0, x1, y1), m1 = minor(x0, y0, x2, y2), m2 = minor(x0, y0, x3, y3),
                  m3 = minor(x1, y1, x2, y2), m4 = minor(x1, y1, x3, y3), m5 = minor(x2, y2, x3, y3);
    auto swap = [](__m128d v) { return _mm_shuffle_pd(v, v, 1); };
    // Swapping lanes lines each s up with its partner c. The low lane sums s0 * c5 - s1 * c4 + s2
    // * c3, the high lane c0 * s5 - c1 * s4 + c2 * s3, and adding the lanes gives the determinant.
    const __m128d halves
        = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(m0, swap(m5)), _mm_mul_pd(m1, swap(m4))), _mm_mul_pd(m2, swap(m3)));
    const double determinant = _mm_cvtsd_f64(_mm_add_sd(halves, swap(halves)));
    const __m128d sq0 = _mm_add_pd(_mm_mul_pd(r0a, r0a), _mm_mul_pd(r0b, r0b));
    const __m128d sq1 = _mm_add_pd(_mm_mul_pd(r1a, r1a), _mm_mul_pd(r1b, r1b));
    const __m128d sq2 = _mm_add_pd(_mm_mul_pd(r2a, r2a), _mm_mul_pd(r2b, r2b));
    const __m128d sq3 = _mm_add_pd(_mm_mul_pd(r3a, r3a), _mm_mul_pd(r3b, r3b));
    const __m128d sq01 = _mm_add_pd(_mm_unpacklo_pd(sq0, sq1), _mm_unpackhi_pd(sq0, sq1));
    const __m128d sq23 = _mm_add_pd(_mm_unpacklo_pd(sq2, sq3), _mm_unpackhi_pd(sq2, sq3));
    const __m128d sqProduct = _mm_mul_pd(sq01, sq23);
    const double rowsSquared = _mm_cvtsd_f64(_mm_mul_sd(sqProduct, swap(sqProduct)));
    constexpr double kLeastRelativeDeterminant = 1e-8;
    // Comparing squares avoids square roots and ignores the determinant's sign. A diagonal of four
    // 1000s has determinant 1e12 and rowsSquared 1e24, so the test is 1e24 > 1e8 and passes. A NaN
    // makes the comparison false and so leads to the elimination.
    if (determinant * determinant > kLeastRelativeDeterminant * kLeastRelativeDeterminant * rowsSquared) {
        // Output rows 2r, 2r+1 take the bottom minors (c, low lanes swapped
        // up) with the top rows, and output columns 2, 3 the top minors.
        const __m128d k = _mm_set1_pd(1.0 / determinant);
        const __m128d c0 = _mm_unpackhi_pd(m0, m0), c1 = _mm_unpackhi_pd(m1, m1), c2 = _mm_unpackhi_pd(m2, m2),
                      c3 = _mm_unpackhi_pd(m3, m3), c4 = _mm_unpackhi_pd(m4, m4), c5 = _mm_unpackhi_pd(m5, m5);
        const __m128d s0 = _mm_unpacklo_pd(m0, m0), s1 = _mm_unpacklo_pd(m1, m1), s2 = _mm_unpacklo_pd(m2, m2),
                      s3 = _mm_unpacklo_pd(m3, m3), s4 = _mm_unpacklo_pd(m4, m4), s5 = _mm_unpacklo_pd(m5, m5);
        const __m128d sign = _mm_set_pd(-0.0, 0.0); // negates the high lane
        auto pair = [&sign](__m128d lowRow, __m128d highRow, int column) {
            // (lowRow[column], -highRow[column]): lanes as (x, -y).
            const __m128d v = column == 0 ? _mm_unpacklo_pd(lowRow, highRow) : _mm_unpackhi_pd(lowRow, highRow);
            return _mm_xor_pd(v, sign);
        };
        auto combine = [&k](__m128d p, __m128d u, __m128d q, __m128d v, __m128d r, __m128d w) {
            return _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(p, u), _mm_mul_pd(q, v)), _mm_mul_pd(r, w)), k);
        };
        // (a5, -a1), (a6, -a2), (a7, -a3) and so on, from the row halves.
        const __m128d a5_1 = pair(r1a, r0a, 1), a6_2 = pair(r1b, r0b, 0), a7_3 = pair(r1b, r0b, 1);
        const __m128d a4_0 = pair(r1a, r0a, 0);
        const __m128d a13_9 = pair(r3a, r2a, 1), a14_10 = pair(r3b, r2b, 0), a15_11 = pair(r3b, r2b, 1);
        const __m128d a12_8 = pair(r3a, r2a, 0);
        const __m128d neg = _mm_set1_pd(-0.0);
        auto minus = [&neg](__m128d v) { return _mm_xor_pd(v, neg); };
        double b[16];
        // Each store fills two neighbouring elements: b[0] is (a[5] * c5 - a[6] * c4 + a[7] * c3)
        // * k, and b[1] is the same with row 0 and opposite signs, which the lanes from pair
        // already carry.
        _mm_storeu_pd(b + 0, combine(a5_1, c5, minus(a6_2), c4, a7_3, c3));
        _mm_storeu_pd(b + 2, combine(a13_9, s5, minus(a14_10), s4, a15_11, s3));
        _mm_storeu_pd(b + 4, combine(minus(a4_0), c5, a6_2, c2, minus(a7_3), c1));
        _mm_storeu_pd(b + 6, combine(minus(a12_8), s5, a14_10, s2, minus(a15_11), s1));
        _mm_storeu_pd(b + 8, combine(a4_0, c4, minus(a5_1), c2, a7_3, c0));
        _mm_storeu_pd(b + 10, combine(a12_8, s4, minus(a13_9), s2, a15_11, s0));
        _mm_storeu_pd(b + 12, combine(minus(a4_0), c3, a5_1, c1, minus(a6_2), c0));
        _mm_storeu_pd(b + 14, combine(minus(a12_8), s3, a13_9, s1, minus(a14_10), s0));
        setComponents(b);
        return true;
    }
#else
    const double* a = source.m;
    // The same formula as the vector branch, so a change to one must be made in both. The s minors
    // come from rows 0 and 1, the c minors from rows 2 and 3; indices that add up to 5 use
    // complementary columns, such as s0 (columns 0, 1) and c5 (columns 2, 3).
    const double s0 = a[0] * a[5] - a[4] * a[1];
    const double s1 = a[0] * a[6] - a[4] * a[2];
    const double s2 = a[0] * a[7] - a[4] * a[3];
    const double s3 = a[1] * a[6] - a[5] * a[2];
    const double s4 = a[1] * a[7] - a[5] * a[3];
    const double s5 = a[2] * a[7] - a[6] * a[3];
    const double c5 = a[10] * a[15] - a[14] * a[11];
    const double c4 = a[9] * a[15] - a[13] * a[11];
    const double c3 = a[9] * a[14] - a[13] * a[10];
    const double c2 = a[8] * a[15] - a[12] * a[11];
    const double c1 = a[8] * a[14] - a[12] * a[10];
    const double c0 = a[8] * a[13] - a[12] * a[9];
    const double determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    double rowsSquared = 1.0;
    for (int r = 0; r < 4; ++r)
        rowsSquared *= a[4 * r] * a[4 * r] + a[4 * r + 1] * a[4 * r + 1] + a[4 * r + 2] * a[4 * r + 2]
            + a[4 * r + 3] * a[4 * r + 3];
    constexpr double kLeastRelativeDeterminant = 1e-8;
    if (determinant * determinant > kLeastRelativeDeterminant * kLeastRelativeDeterminant * rowsSquared) {
        const double k = 1.0 / determinant;
        const double b[16] = {
            (a[5] * c5 - a[6] * c4 + a[7] * c3) * k,
            (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k,
            (a[13] * s5 - a[14] * s4 + a[15] * s3) * k,
            (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k,
            (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k,
            (a[0] * c5 - a[2] * c2 + a[3] * c1) * k,
            (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k,
            (a[8] * s5 - a[10] * s2 + a[11] * s1) * k,
            (a[4] * c4 - a[5] * c2 + a[7] * c0) * k,
            (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k,
            (a[12] * s4 - a[13] * s2 + a[15] * s0) * k,
            (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k,
            (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k,
            (a[0] * c3 - a[1] * c1 + a[2] * c0) * k,
            (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k,
            (a[8] * s3 - a[9] * s1 + a[10] * s0) * k,
        };
        setComponents(b);
        return true;
    }
#endif
    return setInverseByElimination(source);
}

// In-place Gauss-Jordan elimination with full pivoting: each pass takes the largest element left,
// moves it to the diagonal, scales its row and clears its column elsewhere. The columns cleared
// this way hold the growing inverse, so no second matrix is needed.
bool Matrix44d::setInverseByElimination(const Matrix44d& source)
{
    constexpr int kSize = 4;
    double a[kSize][kSize];
    for (int i = 0; i < 16; ++i)
        a[i / kSize][i % kSize] = source.m[i];
    int pivoted[kSize] = {};
    int rowOfPass[kSize] = {};
    int columnOfPass[kSize] = {};
    bool singular = false;
    for (int pass = 0; pass < kSize && !singular; ++pass) {
        // Starting at 0 lets even an all-zero remainder select a free column, so that its zero
        // pivot is caught below.
        double largest = 0.0;
        int pivotRow = 0;
        int pivotColumn = 0;
        for (int r = 0; r < kSize && !singular; ++r) {
            if (pivoted[r] == 1)
                continue;
            for (int c = 0; c < kSize; ++c) {
                if (pivoted[c] == 0) {
                    // ">=": on equal magnitudes the later element in scan order wins.
                    if (std::fabs(a[r][c]) >= largest) {
                        largest = std::fabs(a[r][c]);
                        pivotRow = r;
                        pivotColumn = c;
                    }
                } else if (pivoted[c] > 1) {
                    // A count above 1 arises when an earlier search met only NaNs, for which >= is
                    // false, and so kept the default column 0 although it was already done.
                    singular = true;
                    break;
                }
            }
        }
        if (singular)
            break;
        ++pivoted[pivotColumn];
        // Moving the pivot's row to index pivotColumn puts the pivot on the diagonal; the exchange
        // is recorded so that it can be undone at the end.
        if (pivotRow != pivotColumn) {
            for (int c = 0; c < kSize; ++c)
                std::swap(a[pivotRow][c], a[pivotColumn][c]);
        }
        rowOfPass[pass] = pivotRow;
        columnOfPass[pass] = pivotColumn;
        const double pivot = a[pivotColumn][pivotColumn];
        if (pivot == 0.0) {
            singular = true;
            break;
        }
        const double reciprocal = 1.0 / pivot;
        // Stands for the identity's element, so that scaling the row leaves the reciprocal here: a
        // pivot of 4 ends as 1 * 0.25 = 0.25.
        a[pivotColumn][pivotColumn] = 1.0;
        for (int c = 0; c < kSize; ++c)
            a[pivotColumn][c] *= reciprocal;
        for (int r = 0; r < kSize; ++r) {
            if (r == pivotColumn)
                continue;
            const double factor = a[r][pivotColumn];
            // Zeroed after being saved in factor, so that the subtraction leaves -factor *
            // reciprocal, this column's share of the inverse.
            a[r][pivotColumn] = 0.0;
            for (int c = 0; c < kSize; ++c)
                a[r][c] -= a[pivotColumn][c] * factor;
        }
    }
    if (!singular) {
        // Exchanging two rows of the source exchanges the same two columns of its inverse, so the
        // undoing works on columns. It runs from the last pass to the first because the order of
        // exchanges matters.
        for (int pass = kSize - 1; pass >= 0; --pass) {
            if (rowOfPass[pass] == columnOfPass[pass])
                continue;
            for (int r = 0; r < kSize; ++r)
                std::swap(a[r][rowOfPass[pass]], a[r][columnOfPass[pass]]);
        }
    }
    for (int i = 0; i < 16; ++i)
        m[i] = a[i / kSize][i % kSize];
    return !singular;
}

// Ignores the fourth column and does not divide by w, so the result is the full transform only for
// affine matrices, not for projections.
Vec3d Matrix44d::transformPoint(const Vec3d& p) const
{
    return Vec3d { p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], //
        p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13], //
        p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14] };
}
