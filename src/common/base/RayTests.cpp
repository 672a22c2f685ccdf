#include "common/base/RayTests.h"

#include <cmath>

namespace {

double dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3f minus(const Vec3f& a, const Vec3f& b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}
float dotF(const Vec3f& a, const Vec3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3f crossF(const Vec3f& a, const Vec3f& b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

bool finite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

bool rayUnitSphere(const Vec3d& p, const Vec3d& d, Vec3d& out)
{
    const double pd = dot(p, d);
    const double pp = dot(p, p);
    const double dd = dot(d, d);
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
        const double qq = dot(q, q);
        if (qq <= 1.0) {
            const double k = std::sqrt((1.0 - qq) / dd);
            out = { q.x - k * d.x, q.y - k * d.y, q.z - k * d.z };
            return true;
        }
    }
    // Only an origin outside the sphere gets here (inside, every line meets it).
    Vec3d n { d.x - (pd / pp) * p.x, d.y - (pd / pp) * p.y, d.z - (pd / pp) * p.z };
    if (dot(n, n) == 0.0) {
        // Looking straight at or away from the centre: any horizon point will
        // do; take the axis on which p is smallest, made perpendicular to p.
        const double ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
        const Vec3d axis
            = (ax <= ay && ax <= az) ? Vec3d { 1, 0, 0 } : (ay <= az ? Vec3d { 0, 1, 0 } : Vec3d { 0, 0, 1 });
        const double pa = dot(p, axis);
        n = { axis.x - (pa / pp) * p.x, axis.y - (pa / pp) * p.y, axis.z - (pa / pp) * p.z };
    }
    const double k = std::sqrt((1.0 - 1.0 / pp) / dot(n, n));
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
    const Vec3f ea = minus(a, o);
    const Vec3f eb = minus(b, o);
    const Vec3f ec = minus(c, o);
    const float c0 = dotF(crossF(ea, eb), d);
    const float c1 = dotF(crossF(eb, ec), d);
    const float c2 = dotF(crossF(ec, ea), d);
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
    distance = dotF(minus(hit, o), d);
    return distance >= 0.0f;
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
