/*
 * Connects the node cache to the packet decoders. Each builder fetches the node's arena, hands the
 * packet bytes to its decoder with the cache's data heap for scratch, and returns the decoder's
 * result as the referent. Terrain and drawables decoding also depend on settings that are
 * published under a mutex and copied out once per packet, so a change affects only packets decoded
 * later. The read functions make those settings from the registry, and the set functions publish
 * them.
 */
#include "data/PacketBuilders.h"

#include "common/base/Log.h"
#include "common/base/MemoryBlock.h"
#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/QuadTreePacket.h"
#include "common/dbase/TerrainPacket.h"
#include "common/registry/SettingsSchema.h"
#include "data/DatabaseRoot.h"
#include "data/NodeCache.h"
#include "data/NodeTypeTable.h"
#include "net/HttpRequest.h"

#include <cmath>
#include <mutex>

namespace {

// The node cache as the packet decoders see it: nodes by id, with a reference.
class CacheNodes final : public PacketNodeSource {
public:
    explicit CacheNodes(NodeCache& nodeCache)
        : cache(nodeCache)
    {
    }
    CacheNode* getNode(const CacheNodeId& id) override { return cache.getNode(id); }
    void releaseNode(CacheNode* node) override { cache.releaseNode(node); }

private:
    // Not owned; the adapters are made on the stack for a single call, so they cannot outlive the
    // cache.
    NodeCache& cache;
};

// Quadtree packets: the tree lives in the node's arena; inflating borrows the
// cache's data heap.
class QuadTreeBuilder final : public ReferentBuilder {
public:
    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) override
    {
        // Without an arena the tree has nowhere to live, and the null result counts as a failed
        // population.
        BoundaryTagHeap* arena = cache.getNodeArena(&node);
        if (arena == nullptr)
            return nullptr;
        CacheNodes nodes(cache);
        return createQuadTreeReferent(
            nodes, node.id, static_cast<const uint8_t*>(data.data), data.size, arena, cache.dataHeap());
    }
    void destroyReferent(NodeCache& cache, CacheNode&, void* referent) override
    {
        // Releasing a tree takes a node source as well, since nodes are acquired and released
        // through the cache, not by the tree itself.
        CacheNodes nodes(cache);
        releaseQuadTree(nodes, static_cast<QuadTreeNode*>(referent));
    }
};

// The published terrain settings: a copy under a lock, taken whole.
std::mutex gTerrainSettingsLock;
TerrainDecodeSettings gTerrainSettings;

// Terrain packets: twenty meshes in the node's arena.
class TerrainBuilder final : public ReferentBuilder {
public:
    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) override
    {
        BoundaryTagHeap* arena = cache.getNodeArena(&node);
        if (arena == nullptr)
            return nullptr;
        // terrainDecodeSettings returns a copy, so the settings lock is free again before decoding
        // starts and the packet sees one consistent set of values.
        return createTerrainReferent(node.id, static_cast<const uint8_t*>(data.data), data.size, arena,
            cache.dataHeap(), terrainDecodeSettings());
    }
    void destroyReferent(NodeCache&, CacheNode&, void* referent) override
    {
        destroyTerrainReferent(static_cast<mwTerrainMesh**>(referent));
    }
};

// The published drawables settings, the same way.
std::mutex gDrawablesSettingsLock;
// A null encodeQuery here means that nothing has been published yet; setDrawablesDecodeSettings
// relies on that.
DrawablesDecodeSettings gDrawablesSettings;

// Drawables packets: the map elements of one layer in the node's arena. A
// packet without elements still gives a referent (an empty list): it loaded,
// and a null referent would count as a failure that is fetched again.
class DrawablesBuilder final : public ReferentBuilder {
public:
    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) override
    {
        BoundaryTagHeap* arena = cache.getNodeArena(&node);
        if (arena == nullptr)
            return nullptr;
        return createDrawablesReferent(node.id, static_cast<const uint8_t*>(data.data), data.size, arena,
            cache.dataHeap(), drawablesDecodeSettings());
    }
    void destroyReferent(NodeCache&, CacheNode&, void* referent) override
    {
        destroyDrawablesReferent(static_cast<DrawableList*>(referent));
    }
};

// A key is the version in the high byte and the type in the low byte, so 0x0102 is version 1 of
// type 2. These must match the rows of kNodeTypeTable: setReferentBuilder refuses an unknown key,
// and its result is not checked below.
constexpr uint16_t kQuadTreeKey = 0x0102;
constexpr uint16_t kDrawablesKey = 0x0103;
constexpr uint16_t kTerrainKey = 0x0107;

} // namespace

void registerPacketBuilders()
{
    registerDatabaseRootBuilder();
    // The builders are function statics because the type objects keep only raw pointers to them. A
    // second call finds them already constructed and stores the same pointers again.
    static QuadTreeBuilder quadTree;
    setReferentBuilder(kQuadTreeKey, &quadTree);
    static DrawablesBuilder drawables;
    setReferentBuilder(kDrawablesKey, &drawables);
    static TerrainBuilder terrain;
    setReferentBuilder(kTerrainKey, &terrain);
}

// Compares, then replaces the whole struct under the lock, so a worker never copies a half-updated
// set. Publishing equal values returns early and logs nothing.
void setTerrainDecodeSettings(const TerrainDecodeSettings& settings)
{
    {
        std::lock_guard hold(gTerrainSettingsLock);
        // Each field has to take part in this test, or a change to that field alone would be
        // dropped. A NaN never compares equal and would be published and logged on every call;
        // readTerrainDecodeSettings keeps such values out.
        if (gTerrainSettings.elevationBiasMetres == settings.elevationBiasMetres
            && gTerrainSettings.planetRadiusKm == settings.planetRadiusKm
            && gTerrainSettings.elevationScale == settings.elevationScale)
            return;
        gTerrainSettings = settings;
    }
    // Rare, and what every terrain height decoded from here on depends on.
    logPrintf(gNoticeChannel, u"terrain decoding: planet radius %.3f km, elevation bias %.1f m, elevation scale %.3f\n",
        settings.planetRadiusKm, settings.elevationBiasMetres, settings.elevationScale);
}

TerrainDecodeSettings terrainDecodeSettings()
{
    // The return value is copied before the guard unlocks.
    std::lock_guard hold(gTerrainSettingsLock);
    return gTerrainSettings;
}

DrawablesDecodeSettings drawablesDecodeSettings()
{
    std::lock_guard hold(gDrawablesSettingsLock);
    return gDrawablesSettings;
}

void setDrawablesDecodeSettings(const DrawablesDecodeSettings& settings)
{
    {
        std::lock_guard hold(gDrawablesSettingsLock);
        // The encoder test lets the first call through even when its host equals the default;
        // otherwise the encoder would never be installed.
        if (gDrawablesSettings.webSearchHost == settings.webSearchHost && gDrawablesSettings.encodeQuery != nullptr)
            return;
        gDrawablesSettings = settings;
        // Has to follow the assignment, which overwrites encodeQuery with the caller's value. Both
        // happen under one lock, so no reader gets the new host without the encoder.
        gDrawablesSettings.encodeQuery = &percentEncodeNarrow;
    }
    // Logged after the inner scope has ended, so a worker that wants the settings does not wait
    // for the log.
    logPrintf(gNoticeChannel, u"sites without a link of their own search the web at \"%s\"\n",
        settings.webSearchHost.c_str());
}

// Starts from the struct's defaults and overwrites only what passes its check, so one bad value
// does not discard the others.
TerrainDecodeSettings readTerrainDecodeSettings(mwRoot& root)
{
    TerrainDecodeSettings settings;
    const double bias = root.model.elevationBias.getDouble();
    if (std::isfinite(bias))
        settings.elevationBiasMetres = bias;
    const double radius = root.model.radius.getDouble();
    // Zero and negative radii are refused too, while the bias and the scale may be any finite
    // number.
    if (std::isfinite(radius) && radius > 0)
        settings.planetRadiusKm = radius;
    const double scale = root.export_.options.terrain.elevationScale.getDouble();
    if (std::isfinite(scale))
        settings.elevationScale = scale;
    return settings;
}

DrawablesDecodeSettings readDrawablesDecodeSettings(mwRoot& root)
{
    DrawablesDecodeSettings settings;
    // A null string keeps the default host. encodeQuery is left alone here, as publishing fills it
    // in.
    if (const char16_t* host = root.webserver.host.getString())
        settings.webSearchHost = host;
    return settings;
}
