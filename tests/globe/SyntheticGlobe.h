// A synthetic globe for the quad-tree tests: quadtree, terrain and drawables
// packets whose referents are built in memory by builders installed for the
// real node types, served through the real node cache by a fetcher that
// delivers when the test says so. Around it: the whole settings tree in an
// arena of its own, a camera the test places, and drawables and meshes that
// record what is done to them.
#pragma once

#include "common/base/BoxQuery.h"
#include "common/base/Matrix44d.h"
#include "common/dbase/Drawable.h"
#include "common/dbase/mwMesh.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "data/NodeCache.h"
#include "data/PacketFetcher.h"
#include "globe/GlobeServices.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace globetest {

using Path = std::vector<uint8_t>; // quadtree digits from the root

std::string pathText(const Path& path);

// What a drawable was asked to do, in order.
struct DrawableEvent {
    std::string what; // "draw", "follow", "pick", "pickScreen"
    std::string name;
    float fade = 0;
    int detail = 0;
    int onTerrain = 0; // its on-terrain state when asked
};
std::vector<DrawableEvent>& drawableEvents();

class RecordingDrawable : public mwDrawable {
public:
    explicit RecordingDrawable(std::string label, double pickDistance = -1)
        : label(std::move(label))
        , pickDistance(pickDistance)
    {
    }
    void draw(igVisualContext*, float fade, int detail) override
    {
        drawableEvents().push_back({ "draw", label, fade, detail, onTerrain });
    }
    bool followTerrain(const Vec3d&, int) override
    {
        drawableEvents().push_back({ "follow", label, 0, 0, onTerrain });
        onTerrain = 1;
        return true;
    }
    mwDrawable* pick(Vec3d, PointerTracker*) override
    {
        drawableEvents().push_back({ "pick", label });
        return nullptr;
    }
    mwDrawable* pickScreen(const double*, const Vec3d&, double* distance, double, double) override
    {
        drawableEvents().push_back({ "pickScreen", label });
        if (pickDistance < 0)
            return nullptr;
        *distance = pickDistance;
        return this;
    }
    void updateGeometry(const Vec3d& origin, int index) override
    {
        geometryOrigin = origin;
        geometryIndex = index;
    }

    std::string label;
    double pickDistance;
    Vec3d geometryOrigin;
    int geometryIndex = -99;
};

// A flat square mesh over globe box (x0, y0)-(x1, y1) at height (radii),
// decoded from its byte form; draw calls are recorded.
class RecordingMesh : public mwTerrainMesh {
public:
    // (tileX0, tileY0): the corner of the tile the quadrant belongs to.
    RecordingMesh(double x0, double y0, double x1, double y1, float height, int level, std::string label, double tileX0,
        double tileY0);
    void draw(igVisualContext*, float, int edgeMask) override { draws.push_back(edgeMask); }
    std::vector<int> draws;
    std::string label;
};

// The shape of the synthetic globe.
struct GlobeShape {
    int packetLevels = 4; // levels of normal nodes per quadtree packet
    int maxDepth = 10; // tiles at this depth have no children
    // Which quadrants of an even-depth terrain tile have meshes; group 0 is
    // the tile (path) itself, group 1 + j its child j. Null: no terrain nodes.
    std::function<bool(const Path& tile, int quadrant)> hasMesh;
    float meshHeight = 0.0f;
    // Layer channels of a tile (empty: none).
    std::function<std::vector<uint16_t>(const Path& tile)> layers;
    // Tiles that have imagery.
    bool imagery = false;
};

// Fetcher: queued requests wait until serve(); blocking ones are answered at
// once. Failing ids fail for the run.
class SyncFetcher final : public PacketFetcher {
public:
    explicit SyncFetcher(NodeCache& cache);
    Status request(NodeOwner* owner, CacheNode* node) override;
    void closeNodeEntry(NodeOwner*, CacheNode*) override { }
    Status enqueue(NodeOwner* owner, CacheNode* node, int8_t priority) override;
    void pump() override { }
    uint8_t queueChannel() override { return 1; }
    void checkpointDiskCache() override { }
    void setRunning(bool) override { }
    bool isRunning() override { return true; }

    // Delivers every queued request; returns how many.
    size_t serve();
    void deliver(NodeOwner* owner, CacheNode* node);

    struct Queued {
        NodeOwner* owner;
        CacheNode* node;
        int8_t priority;
    };
    std::vector<Queued> queued;
    std::map<std::string, int> priorities; // by id text, the last priority asked
    std::vector<std::string> failing; // id texts (pathText with a type prefix)
    bool holdBlocking = false; // blocking requests deliver nothing
    int blockingRequests = 0;

private:
    NodeCache& cache_;
};

std::string idText(const CacheNodeId& id);

// The world: settings, node cache, fetcher, globe services.
class GlobeWorld {
public:
    explicit GlobeWorld(GlobeShape shape);
    ~GlobeWorld();

    mwValue* at(const char16_t* path) { return arena->root->find(path); }
    template <typename T> T& pointer(const char16_t* path) { return *static_cast<T*>(at(path)->getPtr()); }

    // A camera at globe point (lon, lat) (globe units), altitude (radii),
    // looking straight down, with a square perspective of the given field
    // of view (degrees); the culling box spans half-width around it.
    void placeCamera(double lon, double lat, double altitude, double boxHalfWidth, double fovDegrees = 60);
    // Advances the frame counter.
    void nextFrame();
    // Frames of traversal and delivery until nothing more is asked.
    int loadAll(class mwQuadTree& tree, int limit = 64);

    GlobeShape shape;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    std::unique_ptr<NodeCache> cache;
    SyncFetcher* fetcher = nullptr;
    std::string folder;
};

} // namespace globetest
