// Street geometry and street names against their plain equivalents.
//
// Ribbon: the triangle strip of a 10,000-point street (two vertices a point,
// each converted to the globe's Cartesian frame, corners bevelled), against
// converting the same points alone with geoToCartesian (goal: at most 3x).
// The
// element's whole build (the ribbon copied into its vertex array and its
// label set) is measured beside it.
//
// Label: one street name of 12 glyphs laid along a 40-station strip (walks,
// the turn and chord test, the quads), per label.
#include "common/base/GlobeMath.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/MapElemServices.h"
#include "common/dbase/StreetRibbon.h"
#include "common/dbase/StreetTextLayout.h"
#include "kit/core/igCore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kStreetPoints = 10000;

// A winding street near the equator: gentle bends, and a sharp corner every
// 50 points.
std::vector<Vec3d> windingStreet(uint32_t count)
{
    std::vector<Vec3d> points;
    double x = 0.1, y = 0.05, heading = 0;
    for (uint32_t i = 0; i < count; ++i) {
        points.push_back({ x, y, 0 });
        heading += (i % 50 == 49) ? 1.2 : 0.05 * std::sin(i * 0.3);
        x += 1e-5 * std::cos(heading);
        y += 1e-5 * std::sin(heading);
    }
    return points;
}

void BM_GeoToCartesianAlone(benchmark::State& state)
{
    const std::vector<Vec3d> points = windingStreet(kStreetPoints);
    std::vector<igVec3f> out(points.size());
    const Vec3d origin { 0, 0, -1 };
    for (auto _ : state) {
        for (size_t i = 0; i < points.size(); ++i) {
            Vec3d p = points[i];
            geoToCartesian(p);
            out[i] = { float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z) };
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStreetPoints);
}
BENCHMARK(BM_GeoToCartesianAlone);

void BM_StreetRibbon(benchmark::State& state)
{
    const std::vector<Vec3d> points = windingStreet(kStreetPoints);
    std::vector<igVec3f> ribbon;
    const Vec3d origin { 0, 0, -1 };
    for (auto _ : state) {
        buildStreetRibbon(points.data(), kStreetPoints, 0.0002f, origin, ribbon);
        benchmark::DoNotOptimize(ribbon.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStreetPoints);
}
BENCHMARK(BM_StreetRibbon);

void BM_StreetElementBuild(benchmark::State& state)
{
    coreStartup();
    const std::vector<Vec3d> points = windingStreet(kStreetPoints);
    {
        mwStreet street;
        street.name = u"Long Road";
        street.localPt.assign(points.data(), kStreetPoints, nullptr);
        street.numPt = uint16_t(kStreetPoints);
        const Vec3d origin { 0, 0, -1 };
        for (auto _ : state) {
            street.updateGeometry(origin, 16);
            benchmark::DoNotOptimize(street.vertexArray);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStreetPoints);
    coreShutdown();
}
BENCHMARK(BM_StreetElementBuild);

void BM_StreetLabelLayout(benchmark::State& state)
{
    const std::vector<Vec3d> points = windingStreet(40);
    std::vector<igVec3f> strip;
    buildStreetRibbon(points.data(), uint32_t(points.size()), 2e-5f, points[0], strip);
    const std::vector<StreetGlyph> glyphs(12, StreetGlyph { 1, 20, 1 });
    StreetTextRequest request;
    request.strip = strip.data();
    request.count = uint32_t(strip.size());
    request.textWidth = 12 * 22;
    request.textHeight = 400; // small text: it fits the 40 stations
    request.glyphs = glyphs.data();
    request.glyphCount = uint32_t(glyphs.size());
    std::vector<igVec3f> quads;
    bool flipped = false;
    if (layoutStreetText(request, flipped, quads) != StreetTextResult::kBuilt)
        state.SkipWithError("the name does not fit the strip");
    for (auto _ : state) {
        layoutStreetText(request, flipped, quads);
        benchmark::DoNotOptimize(quads.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StreetLabelLayout);

} // namespace
