#include "data/PacketBuilders.h"

#include "common/base/MemoryBlock.h"
#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/QuadTreePacket.h"
#include "common/dbase/TerrainPacket.h"
#include "data/DatabaseRoot.h"
#include "data/NodeCache.h"
#include "data/NodeTypeTable.h"
#include "net/HttpRequest.h"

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
    NodeCache& cache;
};

// Quadtree packets: the tree lives in the node's arena; inflating borrows the
// cache's data heap.
class QuadTreeBuilder final : public ReferentBuilder {
public:
    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) override
    {
        BoundaryTagHeap* arena = cache.getNodeArena(&node);
        if (arena == nullptr)
            return nullptr;
        CacheNodes nodes(cache);
        return createQuadTreeReferent(
            nodes, node.id, static_cast<const uint8_t*>(data.data), data.size, arena, cache.dataHeap());
    }
    void destroyReferent(NodeCache& cache, CacheNode&, void* referent) override
    {
        CacheNodes nodes(cache);
        releaseQuadTree(nodes, static_cast<QuadTreeNode*>(referent));
    }
};

// The published terrain settings: a copy under a lock, taken whole.
std::mutex gTerrainSettingsLock;
TerrainDecodeSettings gTerrainSettings;

TerrainDecodeSettings terrainSettings()
{
    std::lock_guard hold(gTerrainSettingsLock);
    return gTerrainSettings;
}

// Terrain packets: twenty meshes in the node's arena.
class TerrainBuilder final : public ReferentBuilder {
public:
    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) override
    {
        BoundaryTagHeap* arena = cache.getNodeArena(&node);
        if (arena == nullptr)
            return nullptr;
        return createTerrainReferent(
            node.id, static_cast<const uint8_t*>(data.data), data.size, arena, cache.dataHeap(), terrainSettings());
    }
    void destroyReferent(NodeCache&, CacheNode&, void* referent) override
    {
        destroyTerrainReferent(static_cast<mwTerrainMesh**>(referent));
    }
};

// The published drawables settings, the same way.
std::mutex gDrawablesSettingsLock;
DrawablesDecodeSettings gDrawablesSettings;

DrawablesDecodeSettings drawablesSettings()
{
    std::lock_guard hold(gDrawablesSettingsLock);
    return gDrawablesSettings;
}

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
        return createDrawablesReferent(
            node.id, static_cast<const uint8_t*>(data.data), data.size, arena, cache.dataHeap(), drawablesSettings());
    }
    void destroyReferent(NodeCache&, CacheNode&, void* referent) override
    {
        destroyDrawablesReferent(static_cast<DrawableList*>(referent));
    }
};

constexpr uint16_t kQuadTreeKey = 0x0102;
constexpr uint16_t kDrawablesKey = 0x0103;
constexpr uint16_t kTerrainKey = 0x0107;

} // namespace

void registerPacketBuilders()
{
    registerDatabaseRootBuilder();
    static QuadTreeBuilder quadTree;
    setReferentBuilder(kQuadTreeKey, &quadTree);
    static DrawablesBuilder drawables;
    setReferentBuilder(kDrawablesKey, &drawables);
    static TerrainBuilder terrain;
    setReferentBuilder(kTerrainKey, &terrain);
}

void setTerrainDecodeSettings(const TerrainDecodeSettings& settings)
{
    std::lock_guard hold(gTerrainSettingsLock);
    gTerrainSettings = settings;
}

void setDrawablesDecodeSettings(const DrawablesDecodeSettings& settings)
{
    std::lock_guard hold(gDrawablesSettingsLock);
    gDrawablesSettings = settings;
    gDrawablesSettings.encodeQuery = &percentEncodeNarrow;
}
