#include "common/base/RayTests.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool finite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

bool rayUnitSphere(const Vec3d& p, const Vec3d& d, Vec3d& out)
{
    const double pd = p.dot(d);
    const double pp = p.dot(p);
    const double dd = d.dot(d);
    if (!(dd > 0.0) || !finite(p) || !finite(d) || !std::isfinite(dd) || !std::isfinite(pp)) {
        // No direction to follow: the sphere point under the origin (or the
        // north pole from the centre) stands in for a horizon.
        out = pp > 0.0 && std::isfinite(pp) ? Vec3d { p.x, p.y, p.z } : Vec3d { 0.0, 1.0, 0.0 };
        out.normalize(out);
        return false;
    }
    if (pp <= 1.0 || pd <= 0.0) {
        const double s = -pd / dd;
        const Vec3d q { p.x + s * d.x, p.y + s * d.y, p.z + s * d.z };
        const double qq = q.dot(q);
        // From inside, every line meets the sphere, though rounding can put
        // the line's nearest point an ulp outside it.
        if (qq <= 1.0 || pp <= 1.0) {
            const double k = std::sqrt(std::max(0.0, 1.0 - qq) / dd);
            out = { q.x - k * d.x, q.y - k * d.y, q.z - k * d.z };
            return true;
        }
    }
    // Only an origin outside the sphere gets here (inside, every line meets it).
    Vec3d n { d.x - (pd / pp) * p.x, d.y - (pd / pp) * p.y, d.z - (pd / pp) * p.z };
    if (n.dot(n) == 0.0) {
        // Looking straight at or away from the centre: any horizon point will
        // do; take the axis on which p is smallest, made perpendicular to p.
        const double ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
        const Vec3d axis
            = (ax <= ay && ax <= az) ? Vec3d { 1, 0, 0 } : (ay <= az ? Vec3d { 0, 1, 0 } : Vec3d { 0, 0, 1 });
        const double pa = p.dot(axis);
        n = { axis.x - (pa / pp) * p.x, axis.y - (pa / pp) * p.y, axis.z - (pa / pp) * p.z };
    }
    // An origin an ulp outside is its own horizon; the term never goes below 0.
    const double k = std::sqrt(std::max(0.0, 1.0 - 1.0 / pp) / n.dot(n));
    out = { p.x / pp + k * n.x, p.y / pp + k * n.y, p.z / pp + k * n.z };
    return false;
}

bool raySphere(const Vec3d& origin, const Vec3d& direction, const Vec3d& centre, double radius, Vec3d& out)
{
    if (!(radius > 0.0) || !std::isfinite(radius)) {
        out = centre;
        return false;
    }
    const Vec3d local { (origin.x - centre.x) / radius, (origin.y - centre.y) / radius,
        (origin.z - centre.z) / radius };
    Vec3d unitPoint;
    const bool hit = rayUnitSphere(local, direction, unitPoint);
    out = { unitPoint.x * radius + centre.x, unitPoint.y * radius + centre.y, unitPoint.z * radius + centre.z };
    return hit;
}

bool screenRay(double sx, double sy, const Vec3d& eye, const Vec3d& forward, const Vec3d& right, const Vec3d& up,
    const Vec3d& centre, double radius, Vec3d& out)
{
    Vec3d direction { forward.x + sx * right.x + sy * up.x, forward.y + sx * right.y + sy * up.y,
        forward.z + sx * right.z + sy * up.z };
    direction.normalize(direction);
    return raySphere(eye, direction, centre, radius, out);
}

bool rayIntersectsTriangle(const Vec3f& o, const Vec3f& d, const Vec3f& a, const Vec3f& b, const Vec3f& c,
    float orientation, Vec3f& hit, float& distance)
{
    const Vec3f ea = a.minus(o);
    const Vec3f eb = b.minus(o);
    const Vec3f ec = c.minus(o);
    const float c0 = ea.cross(eb).dot(d);
    const float c1 = eb.cross(ec).dot(d);
    const float c2 = ec.cross(ea).dot(d);
    // Without an orientation the first non-zero edge sets it. All three tests
    // are made without branching: random faces would mispredict every early
    // exit, and this runs for every face of a picked mesh.
    float s = orientation;
    if (s == 0.0f)
        s = c0 != 0.0f ? c0 : c1;
    if ((c0 * s < 0.0f) | (c1 * s < 0.0f) | (c2 * s < 0.0f))
        return false;
    const float sum = c0 + c1 + c2;
    if (sum == 0.0f)
        return false; // all three zero (or cancelling): the ray runs in the plane
    const float w = 1.0f / sum;
    hit = { c1 * w * a.x + c2 * w * b.x + c0 * w * c.x, c1 * w * a.y + c2 * w * b.y + c0 * w * c.y,
        c1 * w * a.z + c2 * w * b.z + c0 * w * c.z };
    distance = hit.minus(o).dot(d);
    return distance >= 0.0f;
}

int nearestRayTriangle(
    const Vec3f& o, const Vec3f& d, const Vec3f* corners, int faceCount, float orientation, Vec3f& hit, float& distance)
{
    int nearest = -1;
    auto test = [&](int f) {
        Vec3f faceHit;
        float faceDistance;
        if (rayIntersectsTriangle(
                o, d, corners[3 * f], corners[3 * f + 1], corners[3 * f + 2], orientation, faceHit, faceDistance)
            && (nearest < 0 || faceDistance < distance)) {
            nearest = f;
            hit = faceHit;
            distance = faceDistance;
        }
    };
    int f = 0;
#if defined(__SSE2__)
    // The three edge tests of four faces at once, with the scalar test's
    // operations in its order, so that a face is rejected here exactly when it
    // would be there; the few faces left go through the scalar test.
    const __m128 ox = _mm_set1_ps(o.x), oy = _mm_set1_ps(o.y), oz = _mm_set1_ps(o.z);
    const __m128 dx = _mm_set1_ps(d.x), dy = _mm_set1_ps(d.y), dz = _mm_set1_ps(d.z);
    const __m128 zero = _mm_setzero_ps();
    const __m128 given = _mm_set1_ps(orientation);
    const __m128 useGiven = _mm_set1_ps(orientation == 0.0f ? 0.0f : 1.0f);
    const __m128 keepGiven = _mm_cmpneq_ps(useGiven, zero);
    auto lane = [corners](int f, int corner, int axis) {
        const Vec3f& v = corners[3 * f + corner];
        return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
    };
    auto gather = [&lane](int f, int corner, int axis) {
        return _mm_setr_ps(
            lane(f, corner, axis), lane(f + 1, corner, axis), lane(f + 2, corner, axis), lane(f + 3, corner, axis));
    };
    for (; f + 4 <= faceCount; f += 4) {
        const __m128 rax = gather(f, 0, 0), ray = gather(f, 0, 1), raz = gather(f, 0, 2);
        const __m128 rbx = gather(f, 1, 0), rby = gather(f, 1, 1), rbz = gather(f, 1, 2);
        const __m128 rcx = gather(f, 2, 0), rcy = gather(f, 2, 1), rcz = gather(f, 2, 2);
        const __m128 ax = _mm_sub_ps(rax, ox), ay = _mm_sub_ps(ray, oy), az = _mm_sub_ps(raz, oz);
        const __m128 bx = _mm_sub_ps(rbx, ox), by = _mm_sub_ps(rby, oy), bz = _mm_sub_ps(rbz, oz);
        const __m128 cx = _mm_sub_ps(rcx, ox), cy = _mm_sub_ps(rcy, oy), cz = _mm_sub_ps(rcz, oz);
        // u.cross(v).dot(d), rounded as Vec3f rounds it.
        auto edge = [&](__m128 ux, __m128 uy, __m128 uz, __m128 vx, __m128 vy, __m128 vz) {
            const __m128 nx = _mm_sub_ps(_mm_mul_ps(uy, vz), _mm_mul_ps(uz, vy));
            const __m128 ny = _mm_sub_ps(_mm_mul_ps(uz, vx), _mm_mul_ps(ux, vz));
            const __m128 nz = _mm_sub_ps(_mm_mul_ps(ux, vy), _mm_mul_ps(uy, vx));
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, dx), _mm_mul_ps(ny, dy)), _mm_mul_ps(nz, dz));
        };
        const __m128 c0 = edge(ax, ay, az, bx, by, bz);
        const __m128 c1 = edge(bx, by, bz, cx, cy, cz);
        const __m128 c2 = edge(cx, cy, cz, ax, ay, az);
        const __m128 first = _mm_cmpneq_ps(c0, zero);
        const __m128 found = _mm_or_ps(_mm_and_ps(first, c0), _mm_andnot_ps(first, c1));
        const __m128 s = _mm_or_ps(_mm_and_ps(keepGiven, given), _mm_andnot_ps(keepGiven, found));
        const __m128 sum = _mm_add_ps(_mm_add_ps(c0, c1), c2);
        const __m128 rejected
            = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(_mm_mul_ps(c0, s), zero), _mm_cmplt_ps(_mm_mul_ps(c1, s), zero)),
                _mm_or_ps(_mm_cmplt_ps(_mm_mul_ps(c2, s), zero), _mm_cmpeq_ps(sum, zero)));
        if (_mm_movemask_ps(rejected) == 0xf)
            continue;
        // The distance as the scalar test computes it: only a face that is in
        // front and nearer than the best so far needs its hit point.
        const __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), sum);
        const __m128 w1 = _mm_mul_ps(c1, w), w2 = _mm_mul_ps(c2, w), w0 = _mm_mul_ps(c0, w);
        auto blend = [&](__m128 u, __m128 v, __m128 t) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(w1, u), _mm_mul_ps(w2, v)), _mm_mul_ps(w0, t));
        };
        const __m128 hx = _mm_sub_ps(blend(rax, rbx, rcx), ox);
        const __m128 hy = _mm_sub_ps(blend(ray, rby, rcy), oy);
        const __m128 hz = _mm_sub_ps(blend(raz, rbz, rcz), oz);
        const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(hx, dx), _mm_mul_ps(hy, dy)), _mm_mul_ps(hz, dz));
        __m128 wanted = _mm_andnot_ps(rejected, _mm_cmpge_ps(t, zero));
        if (nearest >= 0)
            wanted = _mm_and_ps(wanted, _mm_cmplt_ps(t, _mm_set1_ps(distance)));
        int left = _mm_movemask_ps(wanted);
        while (left != 0) {
            const int i = __builtin_ctz(left);
            left &= left - 1;
            test(f + i);
        }
    }
#endif
    for (; f < faceCount; ++f)
        test(f);
    return nearest;
}

bool triangleHeightAt(const Vec3d& p, const Vec3d& a, const Vec3d& b, const Vec3d& c, double orientation, double& z)
{
    auto cross2
        = [&p](const Vec3d& u, const Vec3d& v) { return (u.x - p.x) * (v.y - p.y) - (u.y - p.y) * (v.x - p.x); };
    double s = orientation;
    const double c0 = cross2(a, b);
    if (c0 * s < 0.0)
        return false;
    if (s == 0.0)
        s = c0;
    const double c1 = cross2(b, c);
    if (c1 * s < 0.0)
        return false;
    if (s == 0.0)
        s = c1;
    const double c2 = cross2(c, a);
    if (c2 * s < 0.0)
        return false;
    const double sum = c0 + c1 + c2;
    if (sum == 0.0)
        return false;
    z = (c1 * a.z + c2 * b.z + c0 * c.z) / sum;
    return true;
}
