#include "common/base/GlobeMath.h"

#include "common/base/ScalarMath.h"

#include <cmath>

namespace {

constexpr float kPiF = 3.1415927f;

// Shared by both precisions: the float variants pass their pi and components
// widened to double and round the results.
void geoToCartesianIn(double pi, double x, double y, double z, double& outX, double& outY, double& outZ)
{
    const double a = (x + 0.5) * pi; // longitude turned by a quarter circle
    const double b = y * pi; // latitude in radians
    const double r = z + 1.0;
    outX = r * std::cos(b) * std::cos(a);
    outY = r * std::sin(b);
    outZ = -r * std::cos(b) * std::sin(a);
}

void cartesianToGeoIn(double pi, double x, double y, double z, double& outX, double& outY, double& outZ)
{
    const double r = std::sqrt(x * x + y * y + z * z);
    const double h = std::sqrt(x * x + z * z);
    double longitude = (-(std::atan2(z, x) * 180.0 / pi) - 90.0) / 180.0;
    if (longitude < -1.0 || std::isnan(longitude))
        longitude += 2.0;
    else if (longitude > 1.0)
        longitude -= 2.0;
    outX = longitude;
    outY = (std::atan2(y, h) * 180.0 / pi) / 180.0;
    outZ = r - 1.0;
}

} // namespace

void geoToCartesian(Vec3d& point)
{
    geoToCartesianIn(kPi, point.x, point.y, point.z, point.x, point.y, point.z);
}

void geoToCartesianF(Vec3f& point)
{
    double x, y, z;
    geoToCartesianIn(kPiF, point.x, point.y, point.z, x, y, z);
    point.set(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void cartesianToGeo(Vec3d& point)
{
    cartesianToGeoIn(kPi, point.x, point.y, point.z, point.x, point.y, point.z);
}

void cartesianToGeoF(Vec3f& point)
{
    double x, y, z;
    cartesianToGeoIn(kPiF, point.x, point.y, point.z, x, y, z);
    point.set(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void geoBoundsOfCartesian(const Vec3d* points, int count, Vec3d& min, Vec3d& max)
{
    // Keys that order the points as their longitude and latitude would, from
    // divisions only: the longitude's angle from +Z towards +X as a "diamond
    // angle" in [0, 4), the latitude's sine. Both are within a few units in the
    // last place of exact; every point whose key comes within kNear of an
    // extreme key is converted and compared. Points the keys cannot place
    // (the poles, next to the longitude seam where rounding may wrap either
    // way, anything not finite) are always converted.
    constexpr double kNear = 1e-9;
    constexpr int kChunk = 64;
    min = { 1.0, 1.0, 1.0 };
    max = { -1.0, -1.0, -1.0 };
    auto take = [&min, &max](Vec3d p) {
        cartesianToGeo(p);
        min = { std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z) };
        max = { std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z) };
    };
    for (int first = 0; first < count; first += kChunk) {
        const int n = count - first < kChunk ? count - first : kChunk;
        const Vec3d* chunk = points + first;
        double longitudeKey[kChunk], latitudeKey[kChunk], radiusSquared[kChunk];
        bool special[kChunk];
        double lowLongitude = 5.0, highLongitude = -1.0, lowLatitude = 2.0, highLatitude = -2.0;
        double lowRadius = INFINITY, highRadius = -1.0;
        for (int i = 0; i < n; ++i) {
            const double x = chunk[i].x, y = chunk[i].y, z = chunk[i].z;
            const double r2 = x * x + y * y + z * z;
            const double p = x / (std::fabs(x) + std::fabs(z));
            const double key = z >= 0.0 ? (x >= 0.0 ? p : 4.0 + p) : 2.0 - p;
            const double sine = y / std::sqrt(r2);
            radiusSquared[i] = r2;
            longitudeKey[i] = key;
            latitudeKey[i] = sine;
            special[i] = !(key > kNear && key < 4.0 - kNear) || !std::isfinite(sine) || !std::isfinite(r2);
            if (!special[i]) {
                lowLongitude = std::fmin(lowLongitude, key);
                highLongitude = std::fmax(highLongitude, key);
                lowLatitude = std::fmin(lowLatitude, sine);
                highLatitude = std::fmax(highLatitude, sine);
                // The radius is a correctly rounded square root: monotonic,
                // so the extreme squares give the extreme radii exactly.
                lowRadius = std::fmin(lowRadius, r2);
                highRadius = std::fmax(highRadius, r2);
            }
        }
        for (int i = 0; i < n; ++i) {
            if (special[i] || longitudeKey[i] < lowLongitude + kNear || longitudeKey[i] > highLongitude - kNear
                || latitudeKey[i] < lowLatitude + kNear || latitudeKey[i] > highLatitude - kNear
                || radiusSquared[i] == lowRadius || radiusSquared[i] == highRadius)
                take(chunk[i]);
        }
    }
}

double nearestPointOnPolyline(const Vec3d* points, int count, double px, double py, double& param, int& side)
{
    double best = 2.0; // squared-distance bound: nothing farther is reported
    double bestParam = 0.0;
    int bestSide = 0;
    for (int i = 0; i + 1 < count; ++i) {
        const double dx = points[i + 1].x - points[i].x;
        const double dy = points[i + 1].y - points[i].y;
        const double ax = px - points[i].x;
        const double ay = py - points[i].y;
        const double bx = points[i + 1].x - px; // from p to the segment's end
        const double by = points[i + 1].y - py;
        const double cross = ay * dx - ax * dy;
        const double lengthSquared = dx * dx + dy * dy;
        double segmentParam;
        double distance;
        // A zero-length segment (repeated point) is the point itself; the
        // projection below would divide by zero.
        if (ax * dx + ay * dy < 0.0 || lengthSquared == 0.0) {
            segmentParam = 0.0;
            distance = ax * ax + ay * ay;
        } else if (bx * dx + by * dy < 0.0) {
            segmentParam = 1.0;
            distance = bx * bx + by * by;
        } else {
            segmentParam = 1.0 - (bx * dx + by * dy) / lengthSquared;
            distance = cross * cross / lengthSquared;
        }
        if (distance < best) {
            best = distance;
            bestParam = segmentParam;
            bestSide = cross >= 0.0 ? 1 : 0;
        }
    }
    param = bestParam;
    side = bestSide > 0 ? 1 : -1;
    return best;
}
