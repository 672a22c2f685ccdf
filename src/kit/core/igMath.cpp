/*
 * Does the arithmetic behind the kit's matrices, vectors and packed colours. Results land in the
 * object a method is called on; where a later step still needs an input that may be that same
 * object, the result is built in a local first. Packing and unpacking a colour take their channel
 * shifts from one shared lookup, so both agree on where each order puts its bytes. Nothing is kept
 * between calls.
 */
#include "kit/core/igMath.h"

#include <cfloat>
#include <cmath>

namespace {

// Below this |w| a projected point would blow up; the divisor is pinned to
// the positive value, whatever the sign of w.
constexpr float kSmallestW = 5e-7f;

// 1/255 as the float the colour unpacking multiplies by.
constexpr float kByteToUnit = 0.003921569f;

void sineAndCosine(float angle, float& sine, float& cosine)
{
    // An angle of -0.0f compares equal too and gets a sine of +0.
    if (angle == 0.0f) {
        sine = 0.0f;
        cosine = 1.0f;
        return;
    }
    sine = std::sin(angle);
    cosine = std::cos(angle);
}

// Clamped to 0..1 and truncated, not rounded. NaN counts as 0.
uint32_t toByte(float component)
{
    const float clamped = component > 0.0f ? (component < 1.0f ? component : 1.0f) : 0.0f;
    // Truncation turns 0.5 into 127 (127.5 cut down) and 0.999 into 254. The clamp above keeps the
    // result within 0..255, so a channel cannot spill into its neighbour once shifted.
    return static_cast<uint32_t>(clamped * 255.0f);
}

float toUnit(uint32_t packed, int shift)
{
    return static_cast<float>((packed >> shift) & 0xFF) * kByteToUnit;
}

// Shifts of r, g, b and a within a packed colour; a shift of -1 marks a
// channel the order does not hold.
struct ColorLayout {
    int red, green, blue, alpha;
};

// Answers false for a number outside the enumeration, 5 included, and then leaves layout unset, so
// callers must test the answer before they use a shift.
bool layoutOf(int order, ColorLayout& layout)
{
    switch (order) {
    case IG_COLOR_ORDER_RGBA:
        layout = { 24, 16, 8, 0 };
        return true;
    case IG_COLOR_ORDER_ABGR:
        layout = { 0, 8, 16, 24 };
        return true;
    case IG_COLOR_ORDER_BGRA:
        layout = { 8, 16, 24, 0 };
        return true;
    case IG_COLOR_ORDER_XRGB:
        layout = { 16, 8, 0, -1 };
        return true;
    case IG_COLOR_ORDER_XBGR:
        layout = { 0, 8, 16, -1 };
        return true;
    case IG_COLOR_ORDER_ARGB:
        layout = { 16, 8, 0, 24 };
        return true;
    default:
        return false;
    }
}

} // namespace

void igMatrix44f::makeIdentity()
{
    *this = igMatrix44fIdentity;
}

void igMatrix44f::copy(const igMatrix44f& source)
{
    *this = source;
}

void igMatrix44f::transpose()
{
    for (int row = 0; row < 4; ++row) {
        // Starting right of the diagonal swaps each pair once; starting at column 0 would swap it
        // back again.
        for (int column = row + 1; column < 4; ++column) {
            const float swapped = m[4 * row + column];
            m[4 * row + column] = m[4 * column + row];
            m[4 * column + row] = swapped;
        }
    }
}

void igMatrix44f::multiply(const igMatrix44f& a, const igMatrix44f& b)
{
    // Built in a temporary: this may be a or b.
    igMatrix44f product;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            product.m[4 * row + column] = a.m[4 * row] * b.m[column] + a.m[4 * row + 1] * b.m[4 + column]
                + a.m[4 * row + 2] * b.m[8 + column] + a.m[4 * row + 3] * b.m[12 + column];
        }
    }
    *this = product;
}

void igMatrix44f::preMultiply(const igMatrix44f& first)
{
    multiply(first, *this);
}

void igMatrix44f::makeTranslation(const igVec3f& v)
{
    makeIdentity();
    setTranslation(v);
}

void igMatrix44f::setTranslation(const igVec3f& v)
{
    m[12] = v.x;
    m[13] = v.y;
    m[14] = v.z;
}

void igMatrix44f::makeScale(const igVec3f& v)
{
    makeIdentity();
    m[0] = v.x;
    m[5] = v.y;
    m[10] = v.z;
}

void igMatrix44f::postScale(const igVec3f& v)
{
    // Row 3 is scaled as well, so the translation changes too: (1, 2, 3) with v = (2, 2, 2)
    // becomes (2, 4, 6). Column 3 stays, as the scale matrix has a 1 there.
    for (int row = 0; row < 4; ++row) {
        m[4 * row] *= v.x;
        m[4 * row + 1] *= v.y;
        m[4 * row + 2] *= v.z;
    }
}

void igMatrix44f::makeRotation(float x, float y, float z)
{
    float sx, cx, sy, cy, sz, cz;
    sineAndCosine(x, sx, cx);
    sineAndCosine(y, sy, cy);
    sineAndCosine(z, sz, cz);
    // The product X * Y * Z written out. With y = z = 0, row 1 is (0, cx, sx), so a positive
    // quarter turn about X takes +Y to +Z.
    m[0] = cy * cz;
    m[1] = cy * sz;
    m[2] = -sy;
    m[3] = 0;
    m[4] = sx * sy * cz - cx * sz;
    m[5] = sx * sy * sz + cx * cz;
    m[6] = sx * cy;
    m[7] = 0;
    m[8] = cx * sy * cz + sx * sz;
    m[9] = cx * sy * sz - sx * cz;
    m[10] = cx * cy;
    m[11] = 0;
    m[12] = igVec4fWAxis.x;
    m[13] = igVec4fWAxis.y;
    m[14] = igVec4fWAxis.z;
    m[15] = igVec4fWAxis.w;
}

void igMatrix44f::makeOrthographic(float left, float right, float bottom, float top, float near, float far)
{
    *this = igMatrix44fZero;
    // Each axis is scaled and shifted so that its bounds land on -1 and 1: left 0 and right 800
    // give 0.0025 and -1, and x = 800 maps to 2 - 1 = 1. The two bounds of a pair must differ,
    // since their difference is the divisor.
    m[0] = 2 / (right - left);
    m[5] = 2 / (top - bottom);
    // Negative because the view looks down -Z: z = -near maps to -1 and z = -far to 1.
    m[10] = -2 / (far - near);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(far + near) / (far - near);
    m[15] = 1;
}

igResult igMatrix44f::invert(const igMatrix44f& source)
{
    const float* a = source.m;
    // 2x2 sub-determinants of rows 0-1 (s) and rows 2-3 (c), each held as a
    // float before the cofactors use it.
    const float s0 = a[0] * a[5] - a[4] * a[1];
    const float s1 = a[0] * a[6] - a[4] * a[2];
    const float s2 = a[0] * a[7] - a[4] * a[3];
    const float s3 = a[1] * a[6] - a[5] * a[2];
    const float s4 = a[1] * a[7] - a[5] * a[3];
    const float s5 = a[2] * a[7] - a[6] * a[3];
    const float c0 = a[8] * a[13] - a[12] * a[9];
    const float c1 = a[8] * a[14] - a[12] * a[10];
    const float c2 = a[8] * a[15] - a[12] * a[11];
    const float c3 = a[9] * a[14] - a[13] * a[10];
    const float c4 = a[9] * a[15] - a[13] * a[11];
    const float c5 = a[10] * a[15] - a[14] * a[11];

    // The transposed cofactors go to a local array, so source may be this.
    float adjugate[16];
    adjugate[0] = a[5] * c5 - a[6] * c4 + a[7] * c3;
    adjugate[1] = -a[1] * c5 + a[2] * c4 - a[3] * c3;
    adjugate[2] = a[13] * s5 - a[14] * s4 + a[15] * s3;
    adjugate[3] = -a[9] * s5 + a[10] * s4 - a[11] * s3;
    adjugate[4] = -a[4] * c5 + a[6] * c2 - a[7] * c1;
    adjugate[5] = a[0] * c5 - a[2] * c2 + a[3] * c1;
    adjugate[6] = -a[12] * s5 + a[14] * s2 - a[15] * s1;
    adjugate[7] = a[8] * s5 - a[10] * s2 + a[11] * s1;
    adjugate[8] = a[4] * c4 - a[5] * c2 + a[7] * c0;
    adjugate[9] = -a[0] * c4 + a[1] * c2 - a[3] * c0;
    adjugate[10] = a[12] * s4 - a[13] * s2 + a[15] * s0;
    adjugate[11] = -a[8] * s4 + a[9] * s2 - a[11] * s0;
    adjugate[12] = -a[4] * c3 + a[5] * c1 - a[6] * c0;
    adjugate[13] = a[0] * c3 - a[1] * c1 + a[2] * c0;
    adjugate[14] = -a[12] * s3 + a[13] * s1 - a[14] * s0;
    adjugate[15] = a[8] * s3 - a[9] * s1 + a[10] * s0;

    // Expansion along row 0.
    const float determinant = a[0] * adjugate[0] + a[1] * adjugate[4] + a[2] * adjugate[8] + a[3] * adjugate[12];
    // Written so that a NaN or infinite determinant fails too: its "inverse"
    // would be all NaN or all zero, and callers trust a success.
    if (!(std::fabs(determinant) >= FLT_MIN) || !std::isfinite(determinant))
        return kFailure;
    // The FLT_MIN bound also keeps this finite, at most about 8.5e37 in size. It refuses tiny but
    // regular matrices as well: a scale of 1e-13 on three axes has determinant 1e-39.
    const float reciprocal = 1.0f / determinant;
    for (int index = 0; index < 16; ++index)
        m[index] = adjugate[index] * reciprocal;
    return kSuccess;
}

void igMatrix44f::getFrustum(float& left, float& right, float& bottom, float& top, float& near, float& far) const
{
    // Each of these values would put a zero in a divisor below.
    if (m[10] == 1.0f || m[10] == -1.0f || m[0] == 0.0f || m[5] == 0.0f)
        return;
    const float h = m[14] / 2;
    // Solves m[10] = -(far + near) / (far - near) and m[14] = -2 * far * near / (far - near) for
    // the two planes. With near 1 and far 3, m[10] is -2 and m[14] is -3, so h = -1.5, near = 1.5
    // * (-1/3 + 1) = 1 and far = -1.5 * (-3 + 1) = 3.
    near = -h * ((1 + m[10]) / (1 - m[10]) + 1);
    far = h * ((1 - m[10]) / (1 + m[10]) + 1);
    const float horizontal = near / m[0];
    left = -horizontal * (1 - m[8]);
    right = left + 2 * horizontal;
    const float vertical = near / m[5];
    bottom = -vertical * (1 - m[9]);
    top = bottom + 2 * vertical;
}

void igVec3f::cross(const igVec3f& a, const igVec3f& b)
{
    // Through temporaries: this may be a or b.
    const igVec3f product = { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
    *this = product;
}

void igVec3f::lerp(float t, const igVec3f& a, const igVec3f& b)
{
    // t is not clamped, so values outside 0..1 extrapolate. Each component reads only its own
    // inputs, so this may be a or b without a temporary.
    x = a.x + t * (b.x - a.x);
    y = a.y + t * (b.y - a.y);
    z = a.z + t * (b.z - a.z);
}

void igVec3f::transformVector(const igVec3f& v, const igMatrix44f& m)
{
    const igVec3f result = { v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
        v.x * m[2] + v.y * m[6] + v.z * m[10] };
    *this = result;
}

void igVec3f::transformPoint(const igVec3f& v, const igMatrix44f& m)
{
    const float tx = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
    const float ty = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
    const float tz = v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14];
    float w = v.x * m[3] + v.y * m[7] + v.z * m[11] + m[15];
    if (w == 1.0f) {
        *this = { tx, ty, tz };
        return;
    }
    // A w of 0 thus divides by 5e-7: tx = 1 comes out as about 2,000,000 instead of infinity.
    if (std::fabs(w) < kSmallestW)
        w = kSmallestW;
    *this = { tx / w, ty / w, tz / w };
}

void igVec4f::transformPoint(const igVec3f& v, const igMatrix44f& m)
{
    x = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
    y = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
    z = v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14];
    w = v.x * m[3] + v.y * m[7] + v.z * m[11] + m[15];
}

uint32_t igVec4f::packColor(int order) const
{
    ColorLayout layout;
    if (!layoutOf(order, layout))
        return 0;
    uint32_t packed = toByte(x) << layout.red | toByte(y) << layout.green | toByte(z) << layout.blue;
    // Shifting by -1 would be undefined, so orders without alpha skip it. Opaque red packs to
    // 0xFF0000FF as RGBA and to 0x00FF0000 as XRGB.
    if (layout.alpha >= 0)
        packed |= toByte(w) << layout.alpha;
    return packed;
}

int igVec4f::unpackColor(int order, uint32_t packed)
{
    ColorLayout layout;
    // An unknown order is never 0, since 0 is RGBA, so the answer cannot be mistaken for success.
    if (!layoutOf(order, layout))
        return order;
    x = toUnit(packed, layout.red);
    y = toUnit(packed, layout.green);
    z = toUnit(packed, layout.blue);
    w = layout.alpha >= 0 ? toUnit(packed, layout.alpha) : 0.0f;
    return 0;
}
