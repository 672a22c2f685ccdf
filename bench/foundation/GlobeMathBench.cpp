// Geographic conversions per second and frustum classification per box: the
// terrain, labels and cameras do both many thousand times a frame.
#include "common/base/BoxQuery.h"
#include "common/base/GlobeMath.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Measures coordinate conversion in both directions and box-against-frustum classification over
// one shared grid of points around the globe. Each benchmark prepares its input before the timed
// loop and counts one item per point or box, so the reported rates are per conversion or per
// classification.
std::vector<Vec3d> globeGrid()
{
    std::vector<Vec3d> points;
    // Angles are stored as degrees / 180: longitude -180 becomes -1.0 and latitude 87 becomes
    // 0.483. That gives 120 longitudes by 59 latitudes, 7080 points, with the poles left out.
    for (int lon = -180; lon < 180; lon += 3)
        for (int lat = -87; lat <= 87; lat += 3)
            points.push_back({ lon / 180.0, lat / 180.0, 0.001 });
    return points;
}

void BM_GeoToCartesian(benchmark::State& state)
{
    const std::vector<Vec3d> grid = globeGrid();
    for (auto _ : state) {
        // The conversion overwrites its argument, so each pass works on a copy and the grid keeps
        // its geographic values.
        for (Vec3d point : grid) {
            geoToCartesian(point);
            benchmark::DoNotOptimize(point);
        }
    }
    state.SetItemsProcessed(state.iterations() * grid.size());
}
BENCHMARK(BM_GeoToCartesian);

void BM_CartesianToGeo(benchmark::State& state)
{
    // Converted once, untimed, so that the loop starts from Cartesian points.
    std::vector<Vec3d> grid = globeGrid();
    for (Vec3d& point : grid)
        geoToCartesian(point);
    for (auto _ : state) {
        for (Vec3d point : grid) {
            cartesianToGeo(point);
            benchmark::DoNotOptimize(point);
        }
    }
    state.SetItemsProcessed(state.iterations() * grid.size());
}
BENCHMARK(BM_CartesianToGeo);

// Six planes of a frustum looking down -Z from (0, 0, 3), 60 degrees wide.
FrustumPlanes viewFrustum()
{
    FrustumPlanes frustum;
    // Sine and cosine of 60 degrees, for side planes tilted 30 degrees from the view axis. The
    // normals point inwards: the origin gives 1.5 on each side plane, and the eye at z = 3 gives
    // -0.5 * 3 + 1.5 = 0.
    const float s = 0.866f, c = 0.5f;
    frustum.planes[0] = { s, 0, -c, 1.5f }; // left
    frustum.planes[1] = { -s, 0, -c, 1.5f }; // right
    frustum.planes[2] = { 0, s, -c, 1.5f }; // bottom
    frustum.planes[3] = { 0, -s, -c, 1.5f }; // top
    frustum.planes[4] = { 0, 0, -1, 2.9f }; // near
    frustum.planes[5] = { 0, 0, 1, 1.0f }; // far
    frustum.count = 6;
    return frustum;
}

void BM_ClassifyFrustumPerBox(benchmark::State& state)
{
    const FrustumPlanes frustum = viewFrustum();
    std::vector<BoxQuery> boxes;
    for (Vec3d centre : globeGrid()) {
        geoToCartesian(centre);
        BoxQuery box;
        box.set(centre.x - 0.02, centre.y - 0.02, centre.z - 0.02, centre.x + 0.02, centre.y + 0.02, centre.z + 0.02);
        boxes.push_back(box);
    }
    for (auto _ : state) {
        for (const BoxQuery& box : boxes) {
            // One bit for each of the six planes, set afresh for each box because the call
            // receives its address.
            uint32_t mask = 0x3F;
            benchmark::DoNotOptimize(box.classifyFrustum(frustum, &mask));
        }
    }
    state.SetItemsProcessed(state.iterations() * boxes.size());
}
BENCHMARK(BM_ClassifyFrustumPerBox);

} // namespace
