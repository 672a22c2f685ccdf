// Camera geometry against its references. Goals (checked by a person reading
// the numbers, never by a timed test):
//   SetInverse                 within 2x of Eigen's Matrix4d::inverse
//   ViewPush                   within 3x of its 65 sphere rays alone
//   RayTriangles (100k faces)  at least a quarter of the speed of streaming
//                              the same vertex bytes
#include "common/base/RayTests.h"
#include "common/base/ViewRecord.h"
#include "common/shell/FrameGlobals.h"
#include "navigation/ViewState.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kMatrices = 256;

// The seed is fixed, so SetInverse and EigenInverse walk the same 256 matrices in the same order
// and their times can be compared directly.
std::vector<Matrix44d> randomViews()
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Matrix44d> views;
    for (int i = 0; i < kMatrices; ++i) {
        views.push_back(buildFocusViewMatrix({ (unit(random) * 2 - 1) * 3.14, (unit(random) - 0.5) * 3,
            unit(random) * 5, unit(random), unit(random) * 6, 0, 0 }));
        views.back().m[0] *= 1.0 + unit(random); // not only rigid: a general affine matrix
    }
    return views;
}

void SetInverse(benchmark::State& state)
{
    const std::vector<Matrix44d> views = randomViews();
    Matrix44d inverse;
    size_t i = 0;
    for (auto _ : state) {
        // The wrapping index changes the input on each iteration, so the inverse cannot be
        // computed once and moved out of the loop.
        benchmark::DoNotOptimize(inverse.setInverse(views[i++ % views.size()]));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SetInverse);

void EigenInverse(benchmark::State& state)
{
    const std::vector<Matrix44d> views = randomViews();
    std::vector<Eigen::Matrix4d> matrices;
    for (const Matrix44d& m : views) {
        Eigen::Matrix4d e;
        // The doubles are copied as they lie. Eigen reads them column by column, so a different
        // storage order would only hand it the transpose, whose inverse takes the same work.
        std::memcpy(e.data(), m.m, sizeof m.m);
        matrices.push_back(e);
    }
    Eigen::Matrix4d inverse;
    size_t i = 0;
    for (auto _ : state) {
        // Eigen's inverse() returns a lazy expression; assigning it to a Matrix4d is what runs the
        // arithmetic.
        inverse = matrices[i++ % matrices.size()].inverse();
        benchmark::DoNotOptimize(inverse.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(EigenInverse);

void ViewPush(benchmark::State& state)
{
    // One metre in Earth radii: 0.001 km over the equatorial 6378.137 km, about 1.57e-7. It is a
    // global, so it is set before the ViewState is built.
    metresToRadii = static_cast<float>(0.001 / 6378.137);
    const std::vector<Matrix44d> views = randomViews();
    std::vector<Matrix44d> rigid;
    // These views move in small steps, without the scaling randomViews adds: the third value
    // climbs from 0.5 to 3.05 at i = 255, then the timed loop jumps back to the first.
    for (int i = 0; i < kMatrices; ++i)
        rigid.push_back(buildFocusViewMatrix({ i * 0.02, 0.3, 0.5 + i * 0.01, 0.4, 0.1 * i, 0, 0 }));
    ViewState view(rigid[0], nullptr, nullptr);
    view.setViewport(800, 600, 60, false);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(view.setViewMatrix(rigid[i++ % rigid.size()]));
}
BENCHMARK(ViewPush);

// The rays a view push casts (focus, 8 ring points, 8 refinements, 48 culling rays).
void SphereRays65(benchmark::State& state)
{
    const Vec3d eye { 0.2, 0.3, 1.4 }, forward { -0.1, -0.2, -0.8 }, right { 0.5, 0, 0 }, up { 0, 0.37, -0.1 };
    Vec3d out;
    for (auto _ : state) {
        for (int k = 0; k < 65; ++k) {
            // Spreads the rays over a grid of 13 by 5. k / 13 is an integer division, so t takes
            // -1, -0.6, -0.2, 0.2 and 0.6 while s runs from -1 to 1 in sixths; k = 64 gives s = 1,
            // t = 0.6.
            const double s = (k % 13) / 6.0 - 1.0, t = (k / 13) / 2.5 - 1.0;
            benchmark::DoNotOptimize(screenRay(s, t, eye, forward, right, up, kVec3dZero, 1.0, out));
        }
    }
}
BENCHMARK(SphereRays65);

constexpr int kFaces = 100000;

// Faces share no corners: entries 3f to 3f + 2 are face f. The fixed seed gives the three triangle
// benchmarks the same faces.
std::vector<Vec3f> randomTriangles()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Vec3f> corners(3 * kFaces);
    for (Vec3f& c : corners)
        c = { unit(random), unit(random), unit(random) };
    return corners;
}

void RayTriangles(benchmark::State& state)
{
    const std::vector<Vec3f> corners = randomTriangles();
    // The origin lies above the cube that holds the corners (z at most 1) and the ray points down
    // z, so a face it crosses is 2 to 4 in front of it.
    const Vec3f origin { 0.01f, 0.02f, 3.0f }, direction { 0.0f, 0.0f, -1.0f };
    for (auto _ : state) {
        Vec3f hit;
        float distance;
        benchmark::DoNotOptimize(nearestRayTriangle(origin, direction, corners.data(), kFaces, 0.0f, hit, distance));
    }
    // Counts the vertex bytes once per pass, as StreamTriangleBytes does, so the two
    // bytes-per-second figures give the ratio the goal is stated in.
    state.SetBytesProcessed(state.iterations() * int64_t(corners.size() * sizeof(Vec3f)));
}
BENCHMARK(RayTriangles);

// The same faces one call each, for comparison.
void RayTriangleEach(benchmark::State& state)
{
    const std::vector<Vec3f> corners = randomTriangles();
    const Vec3f origin { 0.01f, 0.02f, 3.0f }, direction { 0.0f, 0.0f, -1.0f };
    for (auto _ : state) {
        // Hits are only counted, which keeps each call's result in use; hit and distance are
        // overwritten, so unlike nearestRayTriangle this loop does not pick the nearest face.
        int hits = 0;
        Vec3f hit;
        float distance;
        for (int f = 0; f < kFaces; ++f)
            hits += rayIntersectsTriangle(
                origin, direction, corners[3 * f], corners[3 * f + 1], corners[3 * f + 2], 0.0f, hit, distance);
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(corners.size() * sizeof(Vec3f)));
}
BENCHMARK(RayTriangleEach);

void StreamTriangleBytes(benchmark::State& state)
{
    const std::vector<Vec3f> corners = randomTriangles();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Vec3f& c : corners)
            sum += c.x + c.y + c.z;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(corners.size() * sizeof(Vec3f)));
}
BENCHMARK(StreamTriangleBytes);

} // namespace
