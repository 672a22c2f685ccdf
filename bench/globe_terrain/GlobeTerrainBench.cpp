// The globe's per-frame terrain work on a low, tilted view: the traversal
// and tessellation against a plain loop that computes the nine sphere
// vertices of every tile the traversal touched, and the picks and ground
// clearance against the frame's meshes.
// Goals: traversal plus tessellation at most 3 times the plain loop (the
// "ratio" counter); a pick and a clearance each under 5 % of a 16.7 ms frame
// (the "frame_percent" counters).
//
// The globe is a local tree built to the depths the view refines, with four
// flat terrain meshes in every node from depth 8 on.
#include "common/base/BoxQuery.h"
#include "common/base/GlobeMath.h"
#include "common/dbase/mwMesh.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"
#include "globe/QuadTreeNodes.h"
#include "globe/TerrainManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLon = 0.1, kLat = 0.1;
constexpr double kAltitude = 0.0004; // about 2.5 km
constexpr double kTiltDegrees = 75;
constexpr double kFrameMilliseconds = 16.7;
constexpr int kMeshDepth = 8;
constexpr int kAdditionalLevels = 3; // the detail that brings this view near the 3,000-fan table

void put(std::vector<uint8_t>& out, const void* value, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + size);
}

// A flat 3 x 3 mesh over (x0, y0)-(x1, y1) at height, positions relative to the tile corner.
mwTerrainMesh* makeMesh(double x0, double y0, double x1, double y1, int level, double tileX0, double tileY0)
{
    std::vector<uint8_t> bytes;
    const double origin[4] = { x0, y0, (x1 - x0) / 2, (y1 - y0) / 2 };
    put(bytes, origin, sizeof origin);
    const int32_t counts[3] = { 9, 8, level };
    put(bytes, counts, sizeof counts);
    for (uint8_t j = 0; j < 3; ++j)
        for (uint8_t i = 0; i < 3; ++i) {
            const uint8_t xy[2] = { i, j };
            put(bytes, xy, 2);
            const float z = 0.0001f * float((i * 7 + j * 3) % 5);
            put(bytes, &z, 4);
        }
    for (uint16_t j = 0; j < 2; ++j)
        for (uint16_t i = 0; i < 2; ++i) {
            const uint16_t a = uint16_t(j * 3 + i);
            const uint16_t faces[6] = { a, uint16_t(a + 1), uint16_t(a + 4), a, uint16_t(a + 4), uint16_t(a + 3) };
            put(bytes, faces, sizeof faces);
        }
    auto* mesh = new mwTerrainMesh();
    mesh->uncompress(bytes.data(), bytes.size(), nullptr, TerrainDecodeSettings {});
    Vec3d corner { tileX0, tileY0, 0 };
    geoToCartesian(corner);
    mesh->updateGeometry(corner, -1);
    return mesh;
}

class Scene {
public:
    Scene()
    {
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(u"/nonexistent", u"/nonexistent");
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        placeCamera();
        GlobeServices& services = globeServices();
        services.settings = GlobeSettings::bind(arena->root);
        services.terrain = &terrain;
        services.streamedTree = &tree;
        // Nodes first, meshes after: a packet's nodes lie together in its
        // arena, and so do they here, not one between every four meshes.
        build(tree.getRoot(), 0, -1, -1, 1, 1);
        addMeshes(tree.getRoot(), 0, -1, -1, 1, 1);
        tree.resetRootTile();
    }
    ~Scene() { globeServices() = GlobeServices {}; }

    mwValue* at(const char16_t* path) { return arena->root->find(path); }
    template <typename T> T& pointer(const char16_t* path) { return *static_cast<T*>(at(path)->getPtr()); }

    void placeCamera()
    {
        Vec3d eye { kLon, kLat, kAltitude };
        geoToCartesian(eye);
        eye_ = eye;
        pointer<Vec3d>(u"view.position") = eye;
        pointer<Vec3d>(u"view.worldOrigin") = eye;
        pointer<Vec3d>(u"view.geolocation") = { kLon, kLat, kAltitude };
        at(u"view.altFocusLon")->setDouble(kLon);
        at(u"view.altFocusLat")->setDouble(kLat + 0.01);
        at(u"view.near")->setDouble(kAltitude / 10);
        at(u"terrain.additionalLevels")->setInt(kAdditionalLevels);
        // Down tilted towards north by kTiltDegrees.
        const double r = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
        const Vec3d down { -eye.x / r, -eye.y / r, -eye.z / r };
        // North along the ground: the Y axis less its part along the vertical.
        Vec3d north { -down.y * down.x, 1 - down.y * down.y, -down.y * down.z };
        const double n = std::sqrt(north.x * north.x + north.y * north.y + north.z * north.z);
        north = { north.x / n, north.y / n, north.z / n };
        const double t = kTiltDegrees * kPi / 180;
        const Vec3d f { down.x * std::cos(t) + north.x * std::sin(t), down.y * std::cos(t) + north.y * std::sin(t),
            down.z * std::cos(t) + north.z * std::sin(t) };
        // right = f x (local up), up = right x f.
        Vec3d right { -(f.y * down.z - f.z * down.y), -(f.z * down.x - f.x * down.z), -(f.x * down.y - f.y * down.x) };
        const double rl = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
        right = { right.x / rl, right.y / rl, right.z / rl };
        const Vec3d up { right.y * f.z - right.z * f.y, right.z * f.x - right.x * f.z, right.x * f.y - right.y * f.x };
        pointer<Matrix44d>(u"view.worldMatrixDP")
            .set(right.x, up.x, -f.x, 0, right.y, up.y, -f.y, 0, right.z, up.z, -f.z, 0, 0, 0, 0, 1);
        const double nearPlane = kAltitude / 10, farPlane = 0.5, focal = 1 / std::tan(30 * kPi / 180);
        pointer<Matrix44d>(u"view.perspMatrix")
            .set(focal, 0, 0, 0, 0, focal, 0, 0, 0, 0, (nearPlane + farPlane) / (nearPlane - farPlane), -1, 0, 0,
                2 * nearPlane * farPlane / (nearPlane - farPlane), 0);
        forward_ = f;
        // The culling box: the globe points under the view's corners (the
        // horizon for a ray that misses), as the view footprint finds them.
        const double spread = std::tan(30 * kPi / 180);
        BoxQuery box;
        for (int sx = -1; sx <= 1; sx += 2) {
            for (int sy = -1; sy <= 1; sy += 2) {
                Vec3d d { f.x + spread * (sx * right.x + sy * up.x), f.y + spread * (sx * right.y + sy * up.y),
                    f.z + spread * (sx * right.z + sy * up.z) };
                const double b = eye.x * d.x + eye.y * d.y + eye.z * d.z;
                const double a = d.x * d.x + d.y * d.y + d.z * d.z;
                const double c = eye.x * eye.x + eye.y * eye.y + eye.z * eye.z - 1;
                const double disc = b * b - a * c;
                // The nearest hit or, for a ray above the horizon, the
                // horizon in the ray's direction.
                Vec3d p;
                const double t = disc >= 0 ? (-b - std::sqrt(disc)) / a : -1.0;
                if (t > 0) {
                    p = { eye.x + t * d.x, eye.y + t * d.y, eye.z + t * d.z };
                } else {
                    const double r = std::sqrt(c + 1);
                    const Vec3d u { eye.x / r, eye.y / r, eye.z / r };
                    const double along = d.x * u.x + d.y * u.y + d.z * u.z;
                    Vec3d h { d.x - along * u.x, d.y - along * u.y, d.z - along * u.z };
                    const double hl = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
                    const double angle = std::acos(1 / r);
                    p = { u.x * std::cos(angle) + h.x / hl * std::sin(angle),
                        u.y * std::cos(angle) + h.y / hl * std::sin(angle),
                        u.z * std::cos(angle) + h.z / hl * std::sin(angle) };
                }
                cartesianToGeo(p);
                p.z = 0;
                box.extend(p);
            }
        }
        pointer<BoxQuery>(u"view.cullingBox").set(box);
        cullingBox_.set(box);
    }

    // Nodes down to the depths the view refines (one more for the children it looks at).
    void build(QuadTreeNode* node, int depth, double x0, double y0, double x1, double y1)
    {
        // The traversal never walks into a tile outside the culling box, so
        // such a tile needs no children: without this cut the tree holds
        // every tile around the eye down to depth 22, millions of nodes and
        // meshes (17 GB), and the frames measured page faults and a machine
        // short of memory instead of the walk.
        if (depth > 0 && !nearCullingBox(x0, y0, x1, y1))
            return;
        Vec3d nearest { std::clamp(kLon, x0, x1), std::clamp(kLat, y0, y1), 0 };
        geoToCartesian(nearest);
        const double d = std::sqrt((nearest.x - eye_.x) * (nearest.x - eye_.x)
            + (nearest.y - eye_.y) * (nearest.y - eye_.y) + (nearest.z - eye_.z) * (nearest.z - eye_.z));
        const double desired = 5 + kAdditionalLevels - std::log2(d);
        if (depth >= 5 && desired <= depth - 1)
            return;
        if (depth >= 22)
            return;
        for (int i = 0; i < 4; ++i) {
            double box[4];
            childBox(i, x0, y0, x1, y1, box);
            QuadTreeNode* child = newLocalNode();
            setChild(node, i, child);
            build(child, depth + 1, box[0], box[1], box[2], box[3]);
        }
    }

    // Four flat meshes in every node from kMeshDepth on.
    void addMeshes(QuadTreeNode* node, int depth, double x0, double y0, double x1, double y1)
    {
        if (node == nullptr)
            return;
        if (depth >= kMeshDepth) {
            auto** block = new mwTerrainMesh*[4];
            for (int q = 0; q < 4; ++q) {
                double box[4];
                childBox(q, x0, y0, x1, y1, box);
                block[q] = makeMesh(box[0], box[1], box[2], box[3], depth + 1, x0, y0);
            }
            node->localMeshBlock = block;
        }
        for (int i = 0; i < 4; ++i) {
            double box[4];
            childBox(i, x0, y0, x1, y1, box);
            addMeshes(node->child(i), depth + 1, box[0], box[1], box[2], box[3]);
        }
    }

    bool nearCullingBox(double x0, double y0, double x1, double y1) const
    {
        constexpr double margin = 0.01; // well beyond the near distance the walk adds around the eye
        return x1 >= cullingBox_.min.x - margin && x0 <= cullingBox_.max.x + margin && y1 >= cullingBox_.min.y - margin
            && y0 <= cullingBox_.max.y + margin;
    }

    // Tiles the last frame's traversal touched.
    uint32_t touchedTiles() const
    {
        struct Count {
            static uint32_t visit(QuadTreeNode* node, int32_t frame)
            {
                if (node == nullptr || node->frameStamp != frame)
                    return 0;
                uint32_t count = 1;
                for (int i = 0; i < 4; ++i)
                    count += visit(node->child(i), frame);
                return count;
            }
        };
        return Count::visit(const_cast<LocalQuadTree&>(tree).getRoot(), globeFrame());
    }

    void frame()
    {
        changeCounter.fetch_add(1);
        terrain.beginFrame();
        tree.needsRedraw();
        tree.drawTerrain(nullptr);
    }

    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    mwTerrainManager terrain { nullptr };
    LocalQuadTree tree;
    Vec3d eye_;
    Vec3d forward_;
    BoxQuery cullingBox_;
};

Scene& scene()
{
    static Scene made;
    return made;
}

// The nine sphere vertices of count tiles, as the tessellation computes them.
double plainVertices(uint32_t fans)
{
    double sum = 0;
    const Vec3d origin = scene().eye_;
    for (uint32_t i = 0; i < fans; ++i) {
        const double a0 = 0.7 + i * 1e-5, b0 = 0.3 + i * 1e-5, a1 = a0 + 1e-5, b1 = b0 + 1e-5;
        const double angles[3][2] = { { a0, b0 }, { (a0 + a1) / 2, (b0 + b1) / 2 }, { a1, b1 } };
        double cosA[3], sinA[3], cosB[3], sinB[3];
        for (int k = 0; k < 3; ++k) {
            cosA[k] = std::cos(angles[k][0]), sinA[k] = std::sin(angles[k][0]);
            cosB[k] = std::cos(angles[k][1]), sinB[k] = std::sin(angles[k][1]);
        }
        for (int v = 0; v < 9; ++v) {
            const int ia = v % 3, ib = v / 3;
            const Vec3d p = spherePoint(cosA[ia], sinA[ia], cosB[ib], sinB[ib], 0.0);
            sum += float(p.x - origin.x) + float(p.y - origin.y) + float(p.z - origin.z);
        }
    }
    return sum;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Each iteration times one frame and, right after it, the plain loop, so both
// see the same machine. The ratio is taken from the medians of the
// iterations: a frame hit by another process's burst (this bench shares its
// machine) moves the mean, not the median. The picks and clearances below
// are taken the same way, call by call.
void BM_TraversalAndTessellation(benchmark::State& state)
{
    Scene& s = scene();
    s.at(u"export.legend.terrainStreaming")->setBool(false);
    using Clock = std::chrono::steady_clock;
    std::vector<double> traversal, plain;
    s.frame();
    const uint32_t tiles = s.touchedTiles();
    uint32_t fans = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        s.frame();
        const auto t1 = Clock::now();
        fans = s.terrain.fanCount();
        benchmark::DoNotOptimize(plainVertices(tiles));
        const auto t2 = Clock::now();
        traversal.push_back(std::chrono::duration<double>(t1 - t0).count());
        plain.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    const double traversalMedian = median(traversal), plainMedian = median(plain);
    state.counters["fans"] = fans;
    state.counters["tiles"] = tiles;
    state.counters["traversal_ms"] = 1e3 * traversalMedian;
    state.counters["plain_ms"] = 1e3 * plainMedian;
    state.counters["ratio"] = plainMedian > 0 ? traversalMedian / plainMedian : 0; // goal: at most 3
}
BENCHMARK(BM_TraversalAndTessellation)->Unit(benchmark::kMillisecond);

// The frame's meshes, with terrain streaming on.
void meshFrame()
{
    Scene& s = scene();
    s.at(u"export.legend.terrainStreaming")->setBool(true);
    s.frame();
    s.frame();
}

void BM_Pick(benchmark::State& state)
{
    meshFrame();
    Scene& s = scene();
    const Vec3d eye = s.eye_, f = s.forward_;
    const Vec3d end { eye.x + f.x * 0.05, eye.y + f.y * 0.05, eye.z + f.z * 0.05 };
    uint64_t hits = 0;
    std::vector<double> times;
    for (auto _ : state) {
        Vec3d hit;
        const auto start = std::chrono::steady_clock::now();
        hits += s.terrain.pick(eye, end, &hit, nullptr);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double calls = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["meshes"] = s.terrain.meshCount();
    state.counters["hit_share"] = double(hits) / calls;
    state.counters["frame_percent"] = 100.0 * median(times) / (kFrameMilliseconds * 1e-3); // goal: below 5
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMicrosecond);

void BM_ClampToGround(benchmark::State& state)
{
    meshFrame();
    Scene& s = scene();
    const double clearance = 0.00002;
    std::vector<double> times;
    for (auto _ : state) {
        double change = 0;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s.terrain.clampToGround({ kLon, kLat + 0.001, 0.00001 }, clearance, &change));
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["meshes"] = s.terrain.meshCount();
    state.counters["frame_percent"] = 100.0 * median(times) / (kFrameMilliseconds * 1e-3); // goal: below 5
}
BENCHMARK(BM_ClampToGround)->Unit(benchmark::kMicrosecond);

} // namespace
