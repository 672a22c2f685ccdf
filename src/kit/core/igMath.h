// The kit's single-precision linear algebra: 4x4 matrices, 3- and 4-component
// vectors and packed colours.
//
// Matrices are row-major (element = 4 * row + column) and vectors are row
// vectors multiplied from the left, p' = p * M, so a product a * b applies a
// first, then b. The translation of an affine matrix sits in elements 12, 13
// and 14. Angles are in radians. Plain values: any thread may use them.
#pragma once

#include "kit/core/igResult.h"

#include <cstdint>

struct igVec3f;

// 16-byte aligned so the SSE blending kernels can load rows directly.
struct alignas(16) igMatrix44f {
    float m[16];

    float& operator[](int index) { return m[index]; }
    float operator[](int index) const { return m[index]; }

    void makeIdentity();
    // this = source (16 floats).
    void copy(const igMatrix44f& source);
    void transpose();
    // this = a * b; correct when this is a or b.
    void multiply(const igMatrix44f& a, const igMatrix44f& b);
    // this = first * this.
    void preMultiply(const igMatrix44f& first);
    // Identity with elements 12, 13, 14 = v.
    void makeTranslation(const igVec3f& v);
    // Elements 12, 13, 14 = v; the rest unchanged.
    void setTranslation(const igVec3f& v);
    // Identity with elements 0, 5, 10 = v.
    void makeScale(const igVec3f& v);
    // this = this * scale(v).
    void postScale(const igVec3f& v);
    // Rotation by x about X, then y about Y, then z about Z.
    void makeRotation(float x, float y, float z);
    void makeOrthographic(float left, float right, float bottom, float top, float near, float far);
    // this = inverse of source; kFailure, with this unchanged, when source is
    // singular (or holds values that are not finite).
    igResult invert(const igMatrix44f& source);
    // The frustum of a perspective projection; writes nothing when this is not
    // one (element 10 is +-1, or element 0 or 5 is 0).
    void getFrustum(float& left, float& right, float& bottom, float& top, float& near, float& far) const;
};

struct igVec3f {
    float x, y, z;

    // this = a x b.
    void cross(const igVec3f& a, const igVec3f& b);
    // this = a + t (b - a).
    void lerp(float t, const igVec3f& a, const igVec3f& b);
    // this = v times the upper-left 3x3 of m (no translation).
    void transformVector(const igVec3f& v, const igMatrix44f& m);
    // this = (v, 1) * m divided by the resulting w.
    void transformPoint(const igVec3f& v, const igMatrix44f& m);
};

// Byte orders of a packed colour, most significant byte first.
enum igColorOrder : int {
    IG_COLOR_ORDER_RGBA = 0,
    IG_COLOR_ORDER_ABGR = 1,
    IG_COLOR_ORDER_BGRA = 2,
    IG_COLOR_ORDER_XRGB = 3, // top byte 0; unpacks with alpha 0
    IG_COLOR_ORDER_XBGR = 4, // top byte 0; unpacks with alpha 0
    IG_COLOR_ORDER_ARGB = 6,
};

struct igVec4f {
    float x, y, z, w;

    // this = (v, 1) * m, all four components, no division.
    void transformPoint(const igVec3f& v, const igMatrix44f& m);
    // Each component clamped to 0..1 and truncated to a byte; 0 for an unknown
    // order.
    uint32_t packColor(int order) const;
    // this = the colour in packed; answers 0, or the order itself (this
    // unchanged) when the order is unknown.
    int unpackColor(int order, uint32_t packed);
};

// Constants. constexpr, so they hold before any start-up code runs.
inline constexpr igMatrix44f igMatrix44fIdentity = { { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } };
inline constexpr igMatrix44f igMatrix44fZero = {};
inline constexpr igVec3f igVec3fZero = { 0, 0, 0 };
inline constexpr igVec3f igVec3fOne = { 1, 1, 1 };
inline constexpr igVec3f igVec3fXAxis = { 1, 0, 0 };
inline constexpr igVec3f igVec3fYAxis = { 0, 1, 0 };
inline constexpr igVec3f igVec3fZAxis = { 0, 0, 1 };
inline constexpr igVec4f igVec4fZero = { 0, 0, 0, 0 };
inline constexpr igVec4f igVec4fOne = { 1, 1, 1, 1 };
inline constexpr igVec4f igVec4fXAxis = { 1, 0, 0, 0 };
inline constexpr igVec4f igVec4fYAxis = { 0, 1, 0, 0 };
inline constexpr igVec4f igVec4fZAxis = { 0, 0, 1, 0 };
inline constexpr igVec4f igVec4fWAxis = { 0, 0, 0, 1 };
