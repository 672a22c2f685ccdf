// NodeCache: the one place where streamed items live in memory. Each item is
// a CacheNode found or made by its id and held by reference counts. The
// renderer asks for a node's referent once per frame; a node not loaded yet
// is handed to the fetcher with a priority and the call returns null, so the
// frame is drawn with what is there. The fetcher reports back through the
// NodeOwner callbacks. Once per frame updateFrame advances the frame counter,
// unloads what the memory budget no longer allows within a small time budget
// (continuing in later frames), frees unreferenced nodes and pumps the fetcher.
//
// Lock order, for the whole streaming subsystem (a thread may take a lock of
// this list only while it holds none that comes later):
//   1. populate lock   (populateNode; createReferent may make child nodes)
//   2. cache lock      (every node, list and counter)
//   3. fetcher lock    (the cache calls queueChannel and closeNodeEntry under 2)
//   4. queue locks     (PacketRequestQueue)
//   5. disk cache lock, allocator locks (leaves: they call nothing of ours)
// Hence the fetcher and its queues call the NodeOwner callbacks only while
// they hold neither their own lock nor a queue lock, failure reports
// included, and read node state without the cache lock only through the
// node's atomic fields.
//
// Node lists (a node is on exactly one):
//   pinned        loaded and pinned; never unloaded
//   loaded        loaded and in use; newly loaded first, reordered lazily by the memory pass
//   purge         loaded purge candidates, unloaded first
//   active        not loaded, but referenced, queued or requested (or failed and referenced)
//   unreferenced  no reference and no activity; freed by the next purge
//
// Threads: the main thread runs getReferent, the blocking calls, updateFrame
// and the purge; the fetcher's threads run the owner callbacks and
// populateNode; getNode, addRef and releaseNode may come from any thread.
// Settings arrive as a snapshot made on the main thread (NodeCacheSettings);
// what the cache publishes to the registry is written by updateFrame only.
#pragma once

#include "common/base/Lock.h"
#include "data/CacheNode.h"
#include "data/NodeCacheSettings.h"

#include <cstdint>
#include <functional>
#include <memory>

class BoundaryTagHeap;
class HashTable;
class PacketFetcher;
class PageRegionAllocator;
struct mwRoot;

// The request priority rule of one kind of item, read by the traversal.
struct PriorityRule {
    int8_t offset;
    int32_t scale;
};

class NodeCache final : public NodeOwner {
public:
    using SecondsClock = std::function<double()>;

    // The clock defaults to getSeconds. The fetcher is attached afterwards.
    explicit NodeCache(const NodeCacheSettings& settings, SecondsClock clock = {});
    // Frees every node (their referents and arenas), then the heaps and pools.
    // The fetcher must be gone or stopped.
    ~NodeCache() override;
    NodeCache(const NodeCache&) = delete;
    NodeCache& operator=(const NodeCache&) = delete;

    // Takes ownership of the fetcher (null detaches and destroys it).
    void setFetcher(std::unique_ptr<PacketFetcher> fetcher);
    PacketFetcher* fetcher() const { return fetcher_.get(); }
    // The cache lock, for work outside the cache that must not overlap the
    // fetcher's (the render window's resize). Second in the lock order.
    Lock& cacheLock() { return cacheLock_; }
    // Where updateFrame publishes its counters (root.cache); null: nowhere.
    void setPublishedSettings(mwRoot* root) { publishTo_ = root; }

    // The node of id with one more reference, made when new; null for an
    // unregistered type, when no record can be had or when the node's count
    // has no room for another reference.
    CacheNode* getNode(const CacheNodeId& id);
    // One more reference; false (and nothing changed) when the 16-bit count
    // is full.
    bool addRef(CacheNode* node);
    void releaseNode(CacheNode* node);
    // The referent when loaded; otherwise queues the node with priority and
    // returns null. Null at once for a node without references or failed.
    // Main thread only: it alone unloads nodes, so a loaded node is read
    // without the cache lock.
    void* getReferent(CacheNode* node, int8_t priority);
    // Asks the fetcher up to retries + 1 times to load the node now.
    void* getReferentBlocking(CacheNode* node, uint32_t retries);
    // Loads (blocking) and pins the node; its referent, or null when it could
    // not be loaded or was pinned already.
    void* pinNode(CacheNode* node);
    // Lets a node that failed permanently be asked for again (by the next
    // getReferent or blocking request).
    void clearFailed(CacheNode* node);
    // clearFailed on every referenced node that failed: what failed while the
    // network was switched off is asked for again once it is back. Returns
    // how many were cleared.
    uint32_t clearFailedNodes();
    // The node's arena, made on first call; null when it cannot be made.
    BoundaryTagHeap* getNodeArena(CacheNode* node);
    // The heap that data of types without a node arena comes from.
    BoundaryTagHeap* dataHeap() const { return dataHeap_; }
    // Unloads every loaded node that is not pinned and not busy (the fetcher
    // is stopped meanwhile).
    void flushUnpinned();
    void checkpointDiskCache();
    void setFetcherRunning(bool running);
    // The main loop's per-frame step.
    void updateFrame();
    // The memory budget ("Memory Usage"), changed on the main thread; the
    // next purge unloads down to it. A change is logged with the budget in
    // force (at least 16 MB).
    void setMemoryUsageMegabytes(int32_t megabytes);
    int32_t memoryUsageMegabytes();

    // NodeOwner.
    void setNodeFlags(uint8_t bits, CacheNode* const* nodes, uint32_t count) override;
    void clearNodeFlags(uint8_t bits, CacheNode* const* nodes, uint32_t count) override;
    void markRequested(uint8_t bits, CacheNode* const* nodes, uint32_t count) override;
    Status populateNode(CacheNode* node, MemoryBlock* data) override;
    void completeRequests(const NodeResult* results, uint32_t count) override;

    // Read by the traversal: drawables, imagery, quadtree, terrain.
    PriorityRule drawablesPriority() const { return rules_[0]; }
    PriorityRule imageryPriority() const { return rules_[1]; }
    PriorityRule quadtreePriority() const { return rules_[2]; }
    PriorityRule terrainPriority() const { return rules_[3]; }

    uint32_t frameCounter();
    uint32_t pinFrame();
    NodeCacheStatistics statistics();
    // List sizes, for tests and diagnostics.
    enum ListIndex : uint8_t { kPinnedList, kLoadedList, kPurgeList, kActiveList, kUnreferencedList, kListCount };
    uint32_t listCount(ListIndex list);
    ListIndex listOf(CacheNode* node);
    // Lookups of the node table and the chain entries they passed over.
    uint32_t tableLookups();
    uint32_t tableProbes();
    // Pages held by the arenas of loaded nodes, and of those not purge candidates.
    uint32_t loadedPages();
    uint32_t activePages();

    static constexpr uint32_t kTypeSlots = 12; // node types counted per type are below 12

private:
    struct NodeList {
        CacheNode* first = nullptr; // most recently added
        CacheNode* last = nullptr; // oldest
        uint32_t count = 0;
    };
    class NodeTable;

    void link(CacheNode* node, ListIndex list);
    void unlink(CacheNode* node);
    void moveTo(CacheNode* node, ListIndex list) { unlink(node), link(node, list); }
    void markPurgeCandidate(CacheNode* node);
    void evictNode(CacheNode* node);
    void releaseArena(CacheNode* node);
    void freeNode(CacheNode* node);
    void becomeIdleIfUnused(CacheNode* node);
    void purge(bool forced);
    void logNodeMessage(const char16_t* format, CacheNode* node, bool error);
    // Pages of the small heaps and the data heap: what the overhead margin bounds.
    size_t heapPagesInUse() const;

    Lock cacheLock_;
    Lock populateLock_;
    SecondsClock clock_;
    NodeCacheSettings settings_;
    mwRoot* publishTo_ = nullptr;
    uint32_t loadedPages_ = 0;
    uint32_t activePages_ = 0;
    uint32_t typeLoadedPages_[kTypeSlots] = {};
    uint32_t typeNodes_[kTypeSlots] = {};
    uint32_t typeLoadedNodes_[kTypeSlots] = {};
    uint32_t frame_ = 1;
    uint32_t pinFrame_ = 0;
    double lastFrameTime_;
    double creationTime_;
    double frameRate_ = 0;
    PriorityRule rules_[4];
    bool decommitPending_[3] = {}; // node, cache and data pools: spare pages still to give back
    double sliceSeconds_ = 0; // running estimate of one decommit slice
    PageRegionAllocator* nodePool_;
    PageRegionAllocator* cachePool_;
    PageRegionAllocator* dataPool_; // the data heap's
    BoundaryTagHeap* recordHeap_;
    BoundaryTagHeap* arenaHeap_;
    BoundaryTagHeap* dataHeap_;
    std::unique_ptr<NodeTable> table_;
    NodeList lists_[kListCount];
    std::unique_ptr<PacketFetcher> fetcher_;
    std::atomic<uint32_t> enqueueCount_ { 0 };
    uint32_t loadedNodeCount_ = 0;
    uint32_t quadtreeNodes_ = 0;
    uint32_t imageryNodes_ = 0;
    uint32_t queuedCount_ = 0;
    uint32_t refusedReferences_ = 0; // by getNode since the last frame
    bool tearingDown_ = false; // the destructor runs: releases only count
};

// The process's cache: made on first use, under the global lock, from the
// setup installed at start-up (a settings snapshot and the fetcher maker).
struct NodeCacheSetup {
    NodeCacheSettings settings;
    std::function<std::unique_ptr<PacketFetcher>(NodeCache&)> makeFetcher;
};
void setNodeCacheSetup(const NodeCacheSetup& setup);
NodeCache* getNodeCache();
// Deletes the fetcher, then the cache.
void destroyNodeCache();
