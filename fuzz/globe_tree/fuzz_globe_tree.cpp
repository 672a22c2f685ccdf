// Serves arbitrary bytes as the quadtree and terrain packets of a globe
// through the real node cache and packet builders, then runs frames of the
// globe over them: traversal, tessellation into the terrain manager, the
// layer draw, heights, ground clearance, picks and the terrain-changed test.
// Input:
//   byte  0      camera longitude (0-255 over -1..1)
//   byte  1      camera latitude (0-255 over -0.5..0.5)
//   byte  2      camera altitude: 2^-(byte mod 32) earth radii
//   byte  3      bit 0 terrain streaming, bit 1 synchronised mode,
//                bits 2-7 terrain.additionalLevels - 32
//   then packets, each:
//     u8  node type (2 quadtree, 7 terrain)
//     u8  digit count          u32 id word 2   u32 id word 3 (little-endian)
//     u32 length               length bytes (clipped at the input's end)
// A node asked for is served by the first packet of its type and digits;
// any other fails for the run. Whatever the bytes, no walk may read outside
// memory it owns or leave a node referenced.
//
// The node cache and the terrain manager cost more to make (their tables
// and vertex buffers) than a run of frames: they are made once and emptied
// between inputs, and made again only when an input left a node behind.
#include "../PacketFuzzSupport.h"
#include "common/base/GlobeMath.h"
#include "common/base/MemoryBlock.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "data/CacheNodetype.h"
#include "data/NodeCache.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"
#include "data/PacketFetcher.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"
#include "globe/TerrainManager.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using fuzz_support::readWord;

namespace {

constexpr size_t kPrefixBytes = 4;
constexpr size_t kPacketHeaderBytes = 14;
constexpr int kFrames = 6;

struct Packet {
    uint8_t type;
    uint8_t digitCount;
    uint32_t words[2];
    const uint8_t* data;
    size_t size;
};

// Serves the packets of the input; blocking requests at once, queued ones at serve().
class InputFetcher final : public PacketFetcher {
public:
    explicit InputFetcher(NodeCache& cache)
        : PacketFetcher(6, nullptr)
        , cache_(cache)
    {
    }
    void serveFrom(std::vector<Packet> packets) { packets_ = std::move(packets); }
    Status request(NodeOwner* owner, CacheNode* node) override
    {
        if (node->referenceCount.load() == 0)
            return kErrInvalidArgument;
        if (!node->has(kNodeLoaded))
            deliver(owner, node);
        return kStatusSuccess;
    }
    void closeNodeEntry(NodeOwner*, CacheNode*) override { }
    Status enqueue(NodeOwner* owner, CacheNode* node, int8_t) override
    {
        for (CacheNode* queued : queued_)
            if (queued == node)
                return kStatusSuccess;
        owner_ = owner;
        owner->setNodeFlags(1, &node, 1);
        queued_.push_back(node);
        return kStatusSuccess;
    }
    void pump() override { }
    uint8_t queueChannel() override { return 1; }
    void checkpointDiskCache() override { }
    void setRunning(bool) override { }
    bool isRunning() override { return true; }

    // Lets go of the nodes still queued, so they can be freed.
    void dropQueued()
    {
        for (CacheNode* node : queued_)
            owner_->clearNodeFlags(1, &node, 1);
        queued_.clear();
    }

    void serve()
    {
        std::vector<CacheNode*> taken;
        taken.swap(queued_);
        for (CacheNode* node : taken) {
            if (node->has(kNodeLoaded) || node->referenceCount.load() == 0) {
                owner_->clearNodeFlags(1, &node, 1);
                continue;
            }
            deliver(owner_, node);
        }
    }

private:
    void deliver(NodeOwner* owner, CacheNode* node)
    {
        owner->markRequested(node->flags.load() & kNodeQueuedMask, &node, 1);
        Status status = kErrIoFailed;
        for (const Packet& packet : packets_) {
            if (packet.type != node->id.type() || packet.digitCount != node->id.digitCount()
                || packet.words[0] != node->id.words[2] || packet.words[1] != node->id.words[3])
                continue;
            if (MemoryBlock* block = node->type->allocateData(cache_, *node, packet.size ? packet.size : 1, 8)) {
                if (packet.size > 0)
                    std::memcpy(block->data, packet.data, packet.size);
                block->size = packet.size;
                status = owner->populateNode(node, block);
                block->release();
            }
            break;
        }
        NodeResult result { node, status, status != kStatusSuccess };
        owner->completeRequests(&result, 1);
    }

    NodeCache& cache_;
    std::vector<Packet> packets_;
    std::vector<CacheNode*> queued_;
    NodeOwner* owner_ = nullptr;
};

struct Settings {
    Settings()
    {
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(u"/nonexistent", u"/nonexistent");
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        registerNodeTypes();
        registerPacketBuilders();
    }
    mwValue* at(const char16_t* path) { return arena->root->find(path); }
    template <typename T> T& pointer(const char16_t* path) { return *static_cast<T*>(at(path)->getPtr()); }

    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
};

Settings& settings()
{
    static Settings made;
    return made;
}

// What every input runs in, emptied between inputs.
struct World {
    std::unique_ptr<NodeCache> cache;
    InputFetcher* fetcher = nullptr;
    std::unique_ptr<mwTerrainManager> terrain;

    void make()
    {
        cache = std::make_unique<NodeCache>(NodeCacheSettings {});
        auto made = std::make_unique<InputFetcher>(*cache);
        fetcher = made.get();
        cache->setFetcher(std::move(made));
        if (!terrain)
            terrain = std::make_unique<mwTerrainManager>(nullptr);
    }
    // After an input: every node the frames made is freed, or the cache is
    // made again so the next input starts from an empty one.
    void empty()
    {
        fetcher->dropQueued();
        cache->flushUnpinned();
        terrain->forgetMeshes(); // they pointed into unloaded nodes
        for (uint8_t list = 0; list < NodeCache::kListCount; ++list) {
            if (cache->listCount(NodeCache::ListIndex(list)) != 0) {
                cache.reset();
                make();
                return;
            }
        }
    }
};

World& world()
{
    static World made;
    if (!made.cache)
        made.make();
    return made;
}

void placeCamera(Settings& s, double lon, double lat, double altitude)
{
    Vec3d eye { lon, lat, altitude };
    geoToCartesian(eye);
    s.pointer<Vec3d>(u"view.position") = eye;
    s.pointer<Vec3d>(u"view.worldOrigin") = eye;
    s.pointer<Vec3d>(u"view.geolocation") = { lon, lat, altitude };
    s.at(u"view.altFocusLon")->setDouble(lon);
    s.at(u"view.altFocusLat")->setDouble(lat);
    s.at(u"view.near")->setDouble(altitude / 100);
    const double half = std::min(1.0, altitude * 2);
    s.pointer<BoxQuery>(u"view.cullingBox").set(lon - half, lat - half, 0, lon + half, lat + half, 0);
    // Straight down, 60 degrees.
    const double r = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
    const Vec3d f { -eye.x / r, -eye.y / r, -eye.z / r };
    Vec3d right { -f.z, 0, f.x };
    double length = std::sqrt(right.x * right.x + right.z * right.z);
    if (length < 1e-9)
        right = { 1, 0, 0 }, length = 1;
    right = { right.x / length, 0, right.z / length };
    const Vec3d up { right.y * f.z - right.z * f.y, right.z * f.x - right.x * f.z, right.x * f.y - right.y * f.x };
    s.pointer<Matrix44d>(u"view.worldMatrixDP")
        .set(right.x, up.x, -f.x, 0, right.y, up.y, -f.y, 0, right.z, up.z, -f.z, 0, 0, 0, 0, 1);
    const double n = altitude / 100, fr = altitude + 2, focal = 1.7320508;
    s.pointer<Matrix44d>(u"view.perspMatrix")
        .set(focal, 0, 0, 0, 0, focal, 0, 0, 0, 0, (n + fr) / (n - fr), -1, 0, 0, 2 * n * fr / (n - fr), 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kPrefixBytes)
        return 0;
    Settings& s = settings();
    std::vector<Packet> packets;
    for (size_t at = kPrefixBytes; at + kPacketHeaderBytes <= size;) {
        Packet packet { data[at], data[at + 1], { readWord(data + at + 2), readWord(data + at + 6) }, nullptr, 0 };
        const size_t length = readWord(data + at + 10);
        at += kPacketHeaderBytes;
        packet.data = data + at;
        packet.size = std::min(length, size - at);
        at += packet.size;
        packets.push_back(packet);
    }

    const double lon = data[0] / 127.5 - 1.0, lat = data[1] / 255.0 - 0.5;
    const double altitude = std::ldexp(1.0, -int(data[2] % 32));
    s.at(u"export.legend.terrainStreaming")->setBool(data[3] & 1);
    s.at(u"synchronization.enable")->setBool(data[3] & 2);
    s.at(u"terrain.additionalLevels")->setInt(int(data[3] >> 2) - 32);
    placeCamera(s, lon, lat, altitude);

    World& w = world();
    NodeCache* cache = w.cache.get();
    InputFetcher* served = w.fetcher;
    served->serveFrom(packets);
    GlobeServices& services = globeServices();
    services = GlobeServices {};
    services.cache = cache;
    services.settings = GlobeSettings::bind(s.arena->root);
    {
        mwTerrainManager& terrain = *w.terrain;
        services.terrain = &terrain;
        StreamedQuadTree tree;
        services.streamedTree = &tree;
        for (int frame = 0; frame < kFrames; ++frame) {
            changeCounter.fetch_add(1);
            terrain.beginFrame();
            tree.needsRedraw();
            terrain.updateClipTexture();
            tree.resetRootTile();
            tree.drawTerrain(nullptr);
            terrain.drawFrame();
            tree.draw(nullptr, 0, 2);
            tree.draw(nullptr, 0, 0);
            double difference = 0;
            tree.getElevation({ lon, lat, 0 }, &difference, nullptr, -1);
            terrain.terrainHeightAt({ lon, lat, altitude });
            double change = 0;
            terrain.clampToGround({ lon, lat, altitude / 2 }, altitude, &change);
            Vec3d from { lon, lat, altitude }, to { lon, lat, -0.5 };
            geoToCartesian(from);
            geoToCartesian(to);
            Vec3d hit;
            terrain.pick(from, to, &hit, nullptr);
            PickRequest request;
            request.x = lon, request.y = lat;
            tree.pickScreen(request);
            tree.testTerrainChanged(lon, lat, 12, frame % 2 == 0);
            served->serve();
        }
        flushUnpinnedTerrain(*cache);
        services.streamedTree = nullptr;
        services.terrain = nullptr;
    }
    services = GlobeServices {};
    w.empty();
    return 0;
}
