#include "common/dbase/StreetRibbon.h"

#include "common/dbase/MapElemServices.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns with |in + out| below this (within 0.006 degrees of going straight
// back) are capped as reversals: float noise in the unit directions is about
// 1e-7, so the bisector of a nearer turn points anywhere.
constexpr double kReversal = 1e-4;

struct Direction {
    float x = 0, y = 0;
    bool valid = false; // false for a segment without length in the plane
};

Direction directionBetween(const Vec3d& from, const Vec3d& to)
{
    const float dx = float(to.x - from.x), dy = float(to.y - from.y);
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0))
        return {};
    return { dx / length, dy / length, true };
}

// Whether the turn from in to out is pi/4 or more, without an arc sine: a turn of more than pi/2 (in . out < 0) always
// is, and below that the chord |out - in| = 2 sin(turn / 2) grows with the turn.
constexpr float kSharpChordSquared = 0.58578644f; // (2 sin(pi/8))^2

bool isSharp(const Direction& in, const Direction& out)
{
    if (!in.valid || !out.valid)
        return false;
    if (in.x * out.x + in.y * out.y < 0)
        return true;
    const float cx = out.x - in.x, cy = out.y - in.y;
    return cx * cx + cy * cy >= kSharpChordSquared;
}

bool allFinite(const Vec3d* points, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
            return false;
    return true;
}

constexpr double kPiD = 3.141592653589793;
// Below this angle (radians) the series sin t = t - t^3/6 + t^5/120 and
// cos t = 1 - t^2/2 + t^4/24 - t^6/720 are exact to 1e-13: far below the
// float the vertices are stored in.
constexpr double kSeriesLimit = 0.05;

void sinCos(double t, double& sine, double& cosine)
{
    if (std::fabs(t) <= kSeriesLimit) {
        const double t2 = t * t;
        sine = t * (1 - t2 / 6 * (1 - t2 / 20));
        cosine = 1 - t2 / 2 * (1 - t2 / 12 * (1 - t2 / 30));
    } else {
        sine = std::sin(t);
        cosine = std::cos(t);
    }
}

// Writes points of the ribbon near one centre point P. Each is P plus an
// offset in the plane, converted as geoToCartesian does; the sines and
// cosines of P are taken once and turned by the offset's small angles, so a
// vertex costs no more trigonometry than the offset needs.
class RibbonWriter {
public:
    RibbonWriter(const Vec3d& origin, std::vector<igVec3f>& out)
        : origin_(origin)
        , out_(out)
    {
    }
    void at(const Vec3d& p)
    {
        // As geoToCartesian: longitude turned by a quarter circle.
        const double a = (p.x + 0.5) * kPiD, b = p.y * kPiD;
        sinA_ = std::sin(a);
        cosA_ = std::cos(a);
        sinB_ = std::sin(b);
        cosB_ = std::cos(b);
        r_ = p.z + 1.0;
    }
    // Writes P + (nx, ny, 0), relative to the origin.
    void put(double nx, double ny)
    {
        double sa, ca, sb, cb;
        sinCos(nx * kPiD, sa, ca);
        sinCos(ny * kPiD, sb, cb);
        const double sinA = sinA_ * ca + cosA_ * sa, cosA = cosA_ * ca - sinA_ * sa;
        const double sinB = sinB_ * cb + cosB_ * sb, cosB = cosB_ * cb - sinB_ * sb;
        const double x = r_ * cosB * cosA, y = r_ * sinB, z = -r_ * cosB * sinA;
        out_.push_back({ float(x - origin_.x), float(y - origin_.y), float(z - origin_.z) });
    }

private:
    Vec3d origin_;
    std::vector<igVec3f>& out_;
    double sinA_ = 0, cosA_ = 1, sinB_ = 0, cosB_ = 1, r_ = 1;
};

} // namespace

float streetHalfWidth(int roadClass, const RoadInfo& info)
{
    if (roadClass < 0 || roadClass >= RoadInfo::kLevels)
        return kMinimalHalfWidth;
    const float w = info.levels[roadClass] * info.scale;
    return w != 0 && std::isfinite(w) ? w : kMinimalHalfWidth;
}

uint32_t streetRibbonVertexCount(const Vec3d* points, uint32_t count)
{
    if (points == nullptr || count < 2 || !allFinite(points, count))
        return 0;
    uint32_t sharp = 0;
    for (uint32_t i = 1; i + 1 < count; ++i)
        sharp += isSharp(directionBetween(points[i - 1], points[i]), directionBetween(points[i], points[i + 1]));
    return 2 * count + 4 * sharp;
}

bool buildStreetRibbon(
    const Vec3d* points, uint32_t count, float halfWidth, const Vec3d& origin, std::vector<igVec3f>& out)
{
    out.clear();
    if (points == nullptr || count < 2 || !allFinite(points, count))
        return false;
    out.reserve(size_t(count) * 2 + 16);
    RibbonWriter writer(origin, out);
    const double w = halfWidth;

    // The direction an end or an inner point without a turn of its own
    // borrows: the nearest segment with length, so that altitude steps keep
    // the road's width instead of collapsing it.
    Direction carried;
    for (uint32_t i = 0; i + 1 < count && !carried.valid; ++i)
        carried = directionBetween(points[i], points[i + 1]);

    Direction in;
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3d& p = points[i];
        const Direction out = i + 1 < count ? directionBetween(p, points[i + 1]) : Direction {};
        writer.at(p);
        if (i > 0 && i + 1 < count && isSharp(in, out)) {
            const double side = in.x * out.y - out.x * in.y < 0 ? 1.0 : -1.0;
            double bx = double(in.x) + out.x, by = double(in.y) + out.y;
            const double bl = std::sqrt(bx * bx + by * by);
            if (bl < kReversal) {
                // The street turns back: its bisector has no direction, and a
                // bevel on any guess reaches three half-widths out. A cap
                // instead: the end's station, one turned a quarter, and the
                // end turned about; every vertex within a half-width of P.
                const double nx = in.y * w, ny = -in.x * w;
                writer.put(nx, ny);
                writer.put(-nx, -ny);
                writer.put(in.x * w, in.y * w);
                writer.put(-in.x * w, -in.y * w);
                writer.put(-nx, -ny);
                writer.put(nx, ny);
            } else {
                bx *= w / bl;
                by *= w / bl;
                const double nbx = by, nby = -bx;
                const double a1x = side * nbx, a1y = side * nby; // from p: the corner's inner point
                const double b1x = a1x - 2 * w * side * in.y, b1y = a1y + 2 * w * side * in.x;
                const double c1x = a1x - 2 * w * side * out.y, c1y = a1y + 2 * w * side * out.x;
                if (side > 0) {
                    writer.put(a1x, a1y);
                    writer.put(b1x, b1y);
                    writer.put(a1x, a1y);
                    writer.put(-a1x, -a1y);
                    writer.put(a1x, a1y);
                    writer.put(c1x, c1y);
                } else {
                    writer.put(b1x, b1y);
                    writer.put(a1x, a1y);
                    writer.put(-a1x, -a1y);
                    writer.put(a1x, a1y);
                    writer.put(c1x, c1y);
                    writer.put(a1x, a1y);
                }
            }
        } else {
            double dx = double(in.valid ? in.x : 0) + (out.valid ? out.x : 0);
            double dy = double(in.valid ? in.y : 0) + (out.valid ? out.y : 0);
            double dl = std::sqrt(dx * dx + dy * dy);
            if (!(dl > 0)) {
                dx = carried.x;
                dy = carried.y;
                dl = carried.valid ? 1.0 : 0.0;
            }
            const double k = dl > 0 ? w / dl : 0.0;
            const double nx = dy * k, ny = -dx * k;
            writer.put(nx, ny);
            writer.put(-nx, -ny);
        }
        if (out.valid)
            carried = out;
        in = out;
    }
    return true;
}
