#include "common/base/Matrix44d.h"

#include "common/base/Quaternion.h"

#include <cmath>
#include <utility>

void Matrix44d::setComponents(const double (&elements)[16])
{
    for (int i = 0; i < 16; ++i)
        m[i] = elements[i];
}

void Matrix44d::makeRotation(const Vec3d& axis, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    const double x = axis.x;
    const double y = axis.y;
    const double z = axis.z;
    const double rows[16] = {
        c + x * x * t,     x * y * t - z * s, x * z * t + y * s, 0.0, //
        x * y * t + z * s, c + y * y * t,     y * z * t - x * s, 0.0, //
        x * z * t - y * s, y * z * t + x * s, c + z * z * t,     0.0, //
        0.0,               0.0,               0.0,               1.0,
    };
    setComponents(rows);
}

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

bool Matrix44d::setInverse(const Matrix44d& source)
{
    // The adjugate from the 2x2 minors of the top and bottom row pairs: a
    // fraction of the elimination's cost. Taken only when the determinant is
    // more than 1e-8 of the product of the row lengths (its largest possible
    // size, Hadamard's bound), whatever the matrix's scale; a nearly singular
    // matrix, one whose squares overflow or underflow, or a non-finite one
    // goes through the pivoting elimination, which decides singularity.
    const double* a = source.m;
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
    return setInverseByElimination(source);
}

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
                    singular = true;
                    break;
                }
            }
        }
        if (singular)
            break;
        ++pivoted[pivotColumn];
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
        a[pivotColumn][pivotColumn] = 1.0;
        for (int c = 0; c < kSize; ++c)
            a[pivotColumn][c] *= reciprocal;
        for (int r = 0; r < kSize; ++r) {
            if (r == pivotColumn)
                continue;
            const double factor = a[r][pivotColumn];
            a[r][pivotColumn] = 0.0;
            for (int c = 0; c < kSize; ++c)
                a[r][c] -= a[pivotColumn][c] * factor;
        }
    }
    if (!singular) {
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

Vec3d Matrix44d::transformPoint(const Vec3d& p) const
{
    return Vec3d { p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], //
        p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13], //
        p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14] };
}
