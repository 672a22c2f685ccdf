#include "common/dbase/StreetRibbon.h"

#include "common/base/GlobeMath.h"
#include "common/dbase/MapElemServices.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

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

bool isSharp(const Direction& in, const Direction& out)
{
    return in.valid && out.valid && streetTurnAngle(in.x, in.y, out.x, out.y) >= kSharpCorner;
}

bool allFinite(const Vec3d* points, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
            return false;
    return true;
}

class RibbonWriter {
public:
    RibbonWriter(const Vec3d& origin, std::vector<igVec3f>& out)
        : origin_(origin)
        , out_(out)
    {
    }
    // Writes p + (nx, ny, 0), on the globe, relative to the origin.
    void put(const Vec3d& p, double nx, double ny)
    {
        Vec3d q { p.x + nx, p.y + ny, p.z };
        geoToCartesian(q);
        out_.push_back({ float(q.x - origin_.x), float(q.y - origin_.y), float(q.z - origin_.z) });
    }

private:
    Vec3d origin_;
    std::vector<igVec3f>& out_;
};

} // namespace

float streetHalfWidth(int roadClass, const RoadInfo& info)
{
    if (roadClass < 0 || roadClass >= RoadInfo::kLevels)
        return kMinimalHalfWidth;
    const float w = info.levels[roadClass] * info.scale;
    return w != 0 && std::isfinite(w) ? w : kMinimalHalfWidth;
}

float streetTurnAngle(float inX, float inY, float outX, float outY)
{
    const float dot = inX * outX + inY * outY;
    if (dot >= 0) {
        const float chord = std::sqrt((outX - inX) * (outX - inX) + (outY - inY) * (outY - inY));
        return 2 * std::asin(std::min(chord / 2, 1.0f));
    }
    const float chord = std::sqrt((outX + inX) * (outX + inX) + (outY + inY) * (outY + inY));
    return kPi - 2 * std::asin(std::min(chord / 2, 1.0f));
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
    const uint32_t total = streetRibbonVertexCount(points, count);
    if (total == 0)
        return false;
    out.reserve(total);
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
        if (i > 0 && i + 1 < count && isSharp(in, out)) {
            const double side = in.x * out.y - out.x * in.y < 0 ? 1.0 : -1.0;
            double bx = double(in.x) + out.x, by = double(in.y) + out.y;
            const double bl = std::sqrt(bx * bx + by * by);
            if (bl > 0) {
                bx *= w / bl;
                by *= w / bl;
            } else {
                // A full reversal has no bisector: bevel on the incoming
                // edge's normal.
                bx = in.x * w;
                by = in.y * w;
            }
            const double nbx = by, nby = -bx;
            const double a1x = side * nbx, a1y = side * nby; // from p: the corner's inner point
            const double b1x = a1x - 2 * w * side * in.y, b1y = a1y + 2 * w * side * in.x;
            const double c1x = a1x - 2 * w * side * out.y, c1y = a1y + 2 * w * side * out.x;
            if (side > 0) {
                writer.put(p, a1x, a1y);
                writer.put(p, b1x, b1y);
                writer.put(p, a1x, a1y);
                writer.put(p, -a1x, -a1y);
                writer.put(p, a1x, a1y);
                writer.put(p, c1x, c1y);
            } else {
                writer.put(p, b1x, b1y);
                writer.put(p, a1x, a1y);
                writer.put(p, -a1x, -a1y);
                writer.put(p, a1x, a1y);
                writer.put(p, c1x, c1y);
                writer.put(p, a1x, a1y);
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
            writer.put(p, nx, ny);
            writer.put(p, -nx, -ny);
        }
        if (out.valid)
            carried = out;
        in = out;
    }
    return true;
}
