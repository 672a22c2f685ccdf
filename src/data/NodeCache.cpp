#include "data/NodeCache.h"

#include "common/base/BoundaryTagHeap.h"
#include "common/base/Clock.h"
#include "common/base/HashTable.h"
#include "common/base/Log.h"
#include "common/base/MemoryBlock.h"
#include "common/base/PageRegionAllocator.h"
#include "common/base/TaggedMemory.h"
#include "data/CacheNodetype.h"
#include "data/NodeCacheSettings.h"
#include "data/NodeDescramble.h"
#include "data/PacketFetcher.h"
#include "data/PacketRequestQueue.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr uint8_t kQuadtreeType = 2;
constexpr uint8_t kImageryType = 5;
constexpr uint32_t kMinimumTableSize = 100;
constexpr int32_t kMinimumMemoryMegabytes = 16;
constexpr size_t kMessageIdCapacity = 2048;
// Region sizes of the two pools: the node pool serves whole arenas, so small
// regions are replaced by the default; the cache pool serves small records.
constexpr int32_t kNodePoolSmallRegion = 0x10000;
constexpr int32_t kNodePoolDefaultRegion = 0x400000;
constexpr int32_t kNodePoolMaxRegion = 0x1000000;
constexpr int32_t kCachePoolMinRegion = 0x4000;
constexpr int32_t kCachePoolMaxRegion = 0x100000;
// The data heap's regions: the largest a heap allows, which holds the
// largest body the fetcher accepts (8 MB) with its tags and alignment.
constexpr size_t kDataPoolRegion = PageRegionAllocator::kMaxRegionBytes;
// A pool whose committed pages exceed five times its pages in use gives the
// spare pages back even in a frame that unloaded nothing.
constexpr double kDecommitShare = 0.2;
// Pages decommitted between two looks at the clock. Spare pages of unloaded
// arenas lie scattered, and each run costs an madvise and an mprotect: about
// 15 us a page, so a slice stays near 0.1 ms.
constexpr size_t kDecommitSlicePages = 8;

PriorityRule clampRule(int32_t offset, int32_t scale)
{
    return { static_cast<int8_t>(std::clamp(offset, -128, 127)), std::clamp(scale, -128, 128) };
}

} // namespace

// The node table: nodes keyed by id, hashed by their type, entries taken from
// the node-record heap.
class NodeCache::NodeTable final : public HashTable {
public:
    NodeTable(uint32_t hint, BoundaryTagHeap* heap)
        : HashTable(hint)
        , heap_(heap)
    {
    }
    ~NodeTable() override { clear(); }

    // The type's hash of the id, with the data version and channel mixed in:
    // the types' hash shifts the channel out and leaves the version aside,
    // so every layer and version a packet names at one place would share a
    // chain, and a packet naming thousands of them would be decoded in
    // quadratic time.
    static uint32_t hashOf(const CacheNodeId& id)
    {
        const CacheNodetype* type = findCacheNodetype(id.typeKey());
        const uint32_t base = type ? type->hashId(id) : id.words[0] ^ id.words[1] ^ id.words[2] ^ id.words[3];
        uint32_t mixed = (id.words[0] & 0xFFFFu) | (id.words[1] & 0xFFFF0000u); // data version, channel
        mixed = (mixed ^ (mixed >> 16)) * 0x7FEB352Du; // a 32-bit finaliser: every input bit moves every output bit
        mixed = (mixed ^ (mixed >> 15)) * 0x846CA68Bu;
        return base ^ mixed ^ (mixed >> 16);
    }

protected:
    Node* newNode() override { return static_cast<Node*>(tagAllocFrom(sizeof(Node), heap_)); }
    uint32_t hash(const void* key) const override { return hashOf(*static_cast<const CacheNodeId*>(key)); }
    const void* keyOf(const void* item) const override { return &static_cast<const CacheNode*>(item)->id; }
    bool equals(const void* a, const void* b) const override
    {
        return *static_cast<const CacheNodeId*>(a) == *static_cast<const CacheNodeId*>(b);
    }

private:
    BoundaryTagHeap* heap_;
};

NodeCache::NodeCache(const NodeCacheSettings& settings, SecondsClock clock)
    : clock_(clock ? std::move(clock) : SecondsClock(getSeconds))
    , settings_(settings)
{
    lastFrameTime_ = creationTime_ = clock_();
    rules_[0] = clampRule(settings.nodePriOffset, settings.nodePriScale);
    rules_[1] = clampRule(settings.texPriOffset, settings.texPriScale);
    rules_[2] = clampRule(settings.qtPriOffset, settings.qtPriScale);
    rules_[3] = clampRule(settings.terrainPriOffset, settings.terrainPriScale);

    int32_t nodeRegion = settings.nodePoolRegionSize;
    if (nodeRegion <= kNodePoolSmallRegion)
        nodeRegion = kNodePoolDefaultRegion;
    nodeRegion = std::min(nodeRegion, kNodePoolMaxRegion);
    const int32_t cacheRegion = std::clamp(settings.cachePoolRegionSize, kCachePoolMinRegion, kCachePoolMaxRegion);
    nodePool_ = new PageRegionAllocator(static_cast<size_t>(nodeRegion));
    cachePool_ = new PageRegionAllocator(static_cast<size_t>(cacheRegion));
    recordHeap_ = new BoundaryTagHeap(cachePool_);
    arenaHeap_ = new BoundaryTagHeap(cachePool_);
    // Bodies of types without a node arena reach up to the fetcher's 8 MB
    // cap, and a heap's chunk never spans regions: the cache pool's regions
    // (256 KB by default) would refuse every larger one.
    dataPool_ = new PageRegionAllocator(kDataPoolRegion);
    dataHeap_ = new BoundaryTagHeap(dataPool_);
    const uint32_t hint = static_cast<uint32_t>(std::max<int64_t>(settings.nodeTableSize, kMinimumTableSize));
    table_ = std::make_unique<NodeTable>(hint, recordHeap_);
}

NodeCache::~NodeCache()
{
    fetcher_.reset();
    // Referents hold references to other nodes (a quadtree packet to its
    // child packets and terrain): destroy them all first while releases only
    // count, so no node moves between lists or is freed under the loop.
    tearingDown_ = true;
    for (ListIndex list : { kPinnedList, kLoadedList, kPurgeList, kActiveList, kUnreferencedList }) {
        for (CacheNode* node = lists_[list].first; node != nullptr; node = node->next) {
            if (node->referent) {
                node->type->destroyReferent(*this, *node, node->referent);
                node->referent = nullptr;
            }
        }
    }
    for (ListIndex list : { kPinnedList, kLoadedList, kPurgeList, kActiveList, kUnreferencedList }) {
        while (CacheNode* node = lists_[list].last) {
            assert(!node->referent);
            unlink(node);
            releaseArena(node);
            node->~CacheNode();
            recordHeap_->free(node);
        }
    }
    table_.reset();
    delete dataHeap_;
    delete arenaHeap_;
    delete recordHeap_;
    dataPool_->release();
    cachePool_->release();
    nodePool_->release();
}

void NodeCache::setFetcher(std::unique_ptr<PacketFetcher> fetcher)
{
    std::unique_ptr<PacketFetcher> old;
    {
        ScopedLock hold(cacheLock_);
        old = std::move(fetcher_);
        fetcher_ = std::move(fetcher);
    }
}

void NodeCache::link(CacheNode* node, ListIndex list)
{
    NodeList& to = lists_[list];
    node->previous = nullptr;
    node->next = to.first;
    if (to.first)
        to.first->previous = node;
    else
        to.last = node;
    to.first = node;
    ++to.count;
    node->list = list;
}

void NodeCache::unlink(CacheNode* node)
{
    NodeList& from = lists_[node->list];
    assert(from.count > 0);
    if (node->previous)
        node->previous->next = node->next;
    else
        from.first = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        from.last = node->previous;
    node->next = node->previous = nullptr;
    --from.count;
}

void NodeCache::logNodeMessage(const char16_t* format, CacheNode* node, bool error)
{
    char16_t text[kMessageIdCapacity];
    const CacheNodetype* type = node->type ? node->type : findCacheNodetype(node->id.typeKey());
    if (!type || !type->printId(node->id, text, kMessageIdCapacity))
        text[0] = 0;
    logPrintf(error ? gErrorChannel : gNoticeChannel, format, text);
}

CacheNode* NodeCache::getNode(const CacheNodeId& id)
{
    ScopedLock hold(cacheLock_);
    if (auto* found = static_cast<CacheNode*>(table_->find(&id))) {
        if (addRef(found))
            return found;
        ++refusedReferences_; // logged once a frame: packets may ask thousands of times
        return nullptr;
    }
    CacheNodetype* type = findCacheNodetype(id.typeKey());
    if (!type) {
        logPrintf(gErrorChannel, u"id with invalid type/versions (%d/%d)\n", id.type(), id.typeVersion());
        return nullptr;
    }
    void* memory = recordHeap_->allocate(sizeof(CacheNode));
    CacheNode* node = memory ? new (memory) CacheNode : nullptr;
    if (node) {
        node->id = id;
        node->type = type;
        if (!table_->insert(NodeTable::hashOf(id), node)) {
            node->~CacheNode();
            recordHeap_->free(node);
            node = nullptr;
        }
    }
    if (!node) {
        CacheNode stand;
        stand.id = id;
        stand.type = type;
        logNodeMessage(u"could not create CacheNode for id \"%s\"\n", &stand, true);
        return nullptr;
    }
    link(node, kUnreferencedList);
    if (id.type() < kTypeSlots)
        ++typeNodes_[id.type()];
    quadtreeNodes_ += id.type() == kQuadtreeType;
    imageryNodes_ += id.type() == kImageryType;
    addRef(node);
    return node;
}

bool NodeCache::addRef(CacheNode* node)
{
    ScopedLock hold(cacheLock_);
    const uint16_t count = node->referenceCount.load(std::memory_order_relaxed);
    // Packets from a server decide how often a node is named: a count that
    // wrapped would free the node while it is in use.
    if (count == std::numeric_limits<uint16_t>::max())
        return false;
    node->referenceCount.store(static_cast<uint16_t>(count + 1), std::memory_order_relaxed);
    if (count == 0 && !node->has(kNodeActivityMask) && node->list == kUnreferencedList)
        moveTo(node, kActiveList);
    return true;
}

void NodeCache::releaseNode(CacheNode* node)
{
    ScopedLock hold(cacheLock_);
    const uint16_t count = node->referenceCount.load(std::memory_order_relaxed);
    assert(count > 0);
    if (count == 0)
        return;
    node->referenceCount.store(static_cast<uint16_t>(count - 1), std::memory_order_relaxed);
    if (count == 1 && !tearingDown_) {
        markPurgeCandidate(node);
        becomeIdleIfUnused(node);
    }
}

// A node that is not loaded sits on the unreferenced list exactly when it has
// no reference and no activity, else on the active list.
void NodeCache::becomeIdleIfUnused(CacheNode* node)
{
    if (node->has(kNodeLoaded))
        return;
    const bool idle = node->referenceCount.load(std::memory_order_relaxed) == 0 && !node->has(kNodeActivityMask);
    const ListIndex list = idle ? kUnreferencedList : kActiveList;
    if (node->list != list)
        moveTo(node, list);
}

void* NodeCache::getReferent(CacheNode* node, int8_t priority)
{
    if (node->referenceCount.load(std::memory_order_relaxed) == 0)
        return nullptr;
    // The hot path, taken for nearly every call of a frame: a loaded node in
    // use. Only the main thread unloads nodes and advances the frame, and
    // this is the main thread, so a node seen loaded stays loaded for the
    // call; the acquire pairs with the release that published the referent.
    const uint8_t state = node->flags.load(std::memory_order_acquire);
    if ((state & (kNodeLoaded | kNodePurgeCandidate | kNodeFailed)) == kNodeLoaded) {
        node->lastUsedFrame.store(frame_, std::memory_order_relaxed);
        return node->referent;
    }
    bool toQueue = false;
    void* referent = nullptr;
    PacketFetcher* fetcher = nullptr;
    {
        ScopedLock hold(cacheLock_);
        if (node->has(kNodeFailed))
            return nullptr;
        node->lastUsedFrame = frame_;
        if (node->has(kNodeLoaded)) {
            referent = node->referent;
            // A candidate in use again goes back to the loaded list; other
            // loaded nodes keep their place (the memory pass reads their
            // last used frame).
            if (node->has(kNodePurgeCandidate)) {
                node->flags.fetch_and(static_cast<uint8_t>(~kNodePurgeCandidate), std::memory_order_relaxed);
                activePages_ += node->loadedPages;
                moveTo(node, kLoadedList);
            }
        } else if (fetcher_) {
            fetcher = fetcher_.get();
            toQueue = !node->has(fetcher->queueChannel());
        }
    }
    if (toQueue) {
        fetcher->enqueue(this, node, priority);
        enqueueCount_.fetch_add(1, std::memory_order_relaxed);
    }
    return referent;
}

void* NodeCache::getReferentBlocking(CacheNode* node, uint32_t retries)
{
    for (uint32_t attempt = 0; attempt <= retries; ++attempt) {
        PacketFetcher* fetcher;
        {
            ScopedLock hold(cacheLock_);
            fetcher = fetcher_.get();
        }
        if (!fetcher || node->has(kNodeFailed))
            return nullptr; // failed stays failed until clearFailed
        fetcher->request(this, node);
        ScopedLock hold(cacheLock_);
        if (node->referenceCount.load(std::memory_order_relaxed) == 0 || node->has(kNodeFailed))
            return nullptr;
        if (node->has(kNodeLoaded)) {
            node->lastUsedFrame = frame_;
            if (!node->has(kNodePinned)) {
                if (node->has(kNodePurgeCandidate)) {
                    node->flags.fetch_and(static_cast<uint8_t>(~kNodePurgeCandidate), std::memory_order_relaxed);
                    activePages_ += node->loadedPages;
                }
                moveTo(node, kLoadedList);
            }
            return node->referent;
        }
    }
    return nullptr;
}

void* NodeCache::pinNode(CacheNode* node)
{
    {
        ScopedLock hold(cacheLock_);
        if (node->has(kNodePinned))
            return nullptr;
    }
    if (!node->has(kNodeLoaded))
        getReferentBlocking(node, 1);
    ScopedLock hold(cacheLock_);
    if (!node->has(kNodeLoaded) || node->has(kNodePinned))
        return nullptr;
    if (node->has(kNodePurgeCandidate)) {
        node->flags.fetch_and(static_cast<uint8_t>(~kNodePurgeCandidate), std::memory_order_relaxed);
        activePages_ += node->loadedPages;
    }
    node->flags.fetch_or(kNodePinned, std::memory_order_relaxed);
    moveTo(node, kPinnedList);
    return node->referent;
}

void NodeCache::clearFailed(CacheNode* node)
{
    ScopedLock hold(cacheLock_);
    node->flags.fetch_and(static_cast<uint8_t>(~kNodeFailed), std::memory_order_relaxed);
}

uint32_t NodeCache::clearFailedNodes()
{
    // A failed node stays on the active list while it is referenced; one
    // without references is freed by the next purge and made anew when asked.
    ScopedLock hold(cacheLock_);
    uint32_t cleared = 0;
    for (CacheNode* node = lists_[kActiveList].first; node != nullptr; node = node->next) {
        if (node->has(kNodeFailed)) {
            clearFailed(node);
            ++cleared;
        }
    }
    return cleared;
}

BoundaryTagHeap* NodeCache::getNodeArena(CacheNode* node)
{
    ScopedLock hold(cacheLock_);
    if (!node->arena) {
        void* memory = arenaHeap_->allocate(sizeof(BoundaryTagHeap));
        if (memory)
            node->arena = new (memory) BoundaryTagHeap(nodePool_);
    }
    return node->arena;
}

void NodeCache::releaseArena(CacheNode* node)
{
    if (!node->arena)
        return;
    node->arena->~BoundaryTagHeap();
    arenaHeap_->free(node->arena);
    node->arena = nullptr;
}

void NodeCache::setNodeFlags(uint8_t bits, CacheNode* const* nodes, uint32_t count)
{
    assert(PacketRequestQueue::holdsOnThisThread() == 0); // lock order: see NodeCache.h
    ScopedLock hold(cacheLock_);
    for (uint32_t i = 0; i < count; ++i) {
        nodes[i]->flags.fetch_or(bits, std::memory_order_relaxed);
        becomeIdleIfUnused(nodes[i]);
    }
}

void NodeCache::clearNodeFlags(uint8_t bits, CacheNode* const* nodes, uint32_t count)
{
    assert(PacketRequestQueue::holdsOnThisThread() == 0); // lock order: see NodeCache.h
    ScopedLock hold(cacheLock_);
    for (uint32_t i = 0; i < count; ++i) {
        CacheNode* node = nodes[i];
        node->flags.fetch_and(static_cast<uint8_t>(~bits), std::memory_order_relaxed);
        if (node->referenceCount.load(std::memory_order_relaxed) != 0 || node->has(kNodeBusyMask))
            continue;
        if (node->has(kNodeLoaded))
            markPurgeCandidate(node);
        else
            becomeIdleIfUnused(node);
    }
}

void NodeCache::markRequested(uint8_t bits, CacheNode* const* nodes, uint32_t count)
{
    assert(PacketRequestQueue::holdsOnThisThread() == 0); // lock order: see NodeCache.h
    ScopedLock hold(cacheLock_);
    for (uint32_t i = 0; i < count; ++i) {
        CacheNode* node = nodes[i];
        const uint8_t flags = node->flags.load(std::memory_order_relaxed);
        node->flags.store(static_cast<uint8_t>((flags | kNodeRequested) & ~bits), std::memory_order_relaxed);
        becomeIdleIfUnused(node);
    }
}

Status NodeCache::populateNode(CacheNode* node, MemoryBlock* data)
{
    assert(PacketRequestQueue::holdsOnThisThread() == 0); // lock order: see NodeCache.h
    ScopedLock populating(populateLock_);
    if (node->has(kNodeLoaded))
        return kErrObjectExists; // a second delivery must not replace a referent in use
    if (data && data->data)
        descrambleNodeData(static_cast<uint8_t*>(data->data), data->size, node->id.type());
    Status status = kErrDecodeFailed;
    void* referent = nullptr;
    if (data && getNodeArena(node))
        referent = node->type->createReferent(*this, *node, *data);
    if (referent)
        status = kStatusSuccess;
    ScopedLock hold(cacheLock_);
    node->referent = referent;
    if (status != kStatusSuccess) {
        logNodeMessage(u"could not populate node %s\n", node, false);
        // The arena goes with what was built, unless the data block itself
        // lives in it: the fetcher still holds that block and frees it later.
        if (!node->type->useNodeArena())
            releaseArena(node);
    }
    return status;
}

void NodeCache::completeRequests(const NodeResult* results, uint32_t count)
{
    assert(PacketRequestQueue::holdsOnThisThread() == 0); // lock order: see NodeCache.h
    ScopedLock hold(cacheLock_);
    for (uint32_t i = 0; i < count; ++i) {
        CacheNode* node = results[i].node;
        const uint8_t flags = node->flags.load(std::memory_order_relaxed);
        if (results[i].status == kStatusSuccess && !(flags & kNodeLoaded) && node->referent) {
            // Release: getReferent reads a loaded node's referent without the lock.
            node->flags.store(static_cast<uint8_t>((flags | kNodeLoaded) & ~kNodeRequested), std::memory_order_release);
            const uint32_t pages = node->arena ? static_cast<uint32_t>(node->arena->pagesHeld()) : 0;
            node->loadedPages = pages;
            loadedPages_ += pages;
            activePages_ += pages;
            const uint8_t type = node->id.type();
            if (type < kTypeSlots) {
                typeLoadedPages_[type] += pages;
                ++typeLoadedNodes_[type];
            }
            ++loadedNodeCount_;
            moveTo(node, kLoadedList);
            node->lastUsedFrame = frame_;
            if (node->referenceCount.load(std::memory_order_relaxed) == 0)
                markPurgeCandidate(node);
            continue;
        }
        uint8_t next = static_cast<uint8_t>(flags & ~kNodeRequested);
        // A success without a referent cannot be used: it counts as a
        // transient failure, so the node is asked for again. A late failure
        // of a second request leaves a loaded node as it is.
        if (results[i].status != kStatusSuccess && results[i].permanent && !(flags & kNodeLoaded))
            next |= kNodeFailed;
        node->flags.store(next, std::memory_order_relaxed);
        if (!(next & kNodeLoaded))
            becomeIdleIfUnused(node);
    }
}

void NodeCache::markPurgeCandidate(CacheNode* node)
{
    const uint8_t flags = node->flags.load(std::memory_order_relaxed);
    if (!(flags & kNodeLoaded) || (flags & (kNodePurgeCandidate | kNodeBusyMask | kNodePinned)))
        return;
    node->flags.store(static_cast<uint8_t>(flags | kNodePurgeCandidate), std::memory_order_relaxed);
    activePages_ -= node->loadedPages;
    moveTo(node, kPurgeList);
}

void NodeCache::evictNode(CacheNode* node)
{
    const uint8_t flags = node->flags.load(std::memory_order_relaxed);
    if (!(flags & kNodeLoaded) || !(flags & kNodePurgeCandidate) || (flags & kNodeBusyMask))
        return;
    const uint32_t pages = node->loadedPages;
    loadedPages_ -= pages;
    const uint8_t type = node->id.type();
    if (type < kTypeSlots) {
        typeLoadedPages_[type] -= pages;
        --typeLoadedNodes_[type];
    }
    --loadedNodeCount_;
    if (fetcher_)
        fetcher_->closeNodeEntry(this, node);
    if (node->referent)
        node->type->destroyReferent(*this, *node, node->referent);
    node->referent = nullptr;
    releaseArena(node);
    node->loadedPages = 0;
    node->flags.store(static_cast<uint8_t>(flags & ~(kNodeLoaded | kNodePurgeCandidate)), std::memory_order_relaxed);
    moveTo(node, node->referenceCount.load(std::memory_order_relaxed) ? kActiveList : kUnreferencedList);
}

void NodeCache::freeNode(CacheNode* node)
{
    assert(node->list == kUnreferencedList && !node->referent);
    const uint8_t type = node->id.type();
    if (type < kTypeSlots)
        --typeNodes_[type];
    quadtreeNodes_ -= type == kQuadtreeType;
    imageryNodes_ -= type == kImageryType;
    table_->remove(NodeTable::hashOf(node->id), node);
    releaseArena(node);
    unlink(node);
    node->~CacheNode();
    recordHeap_->free(node);
}

void NodeCache::purge(bool forced)
{
    const double start = clock_();
    const auto timeIsOut = [&] { return clock_() - start > settings_.unloadSeconds; };
    const double budgetMegabytes = std::max(settings_.memoryUsageMegabytes, kMinimumMemoryMegabytes);
    const float budget = static_cast<float>(budgetMegabytes * 1048576.0 / static_cast<double>(getPageSize()));
    const float highMark = 1.1f * budget;
    const float overheadLimit = static_cast<float>(settings_.overheadMargin) * budget;
    const auto overheadExceeded = [&] { return static_cast<float>(heapPagesInUse()) > overheadLimit; };

    bool timeOut = false;
    const bool hadCandidates = lists_[kPurgeList].count > 0;
    while (CacheNode* node = lists_[kPurgeList].last) {
        evictNode(node);
        if (node->list == kPurgeList) {
            // Busy again since it became a candidate: back into use.
            node->flags.fetch_and(static_cast<uint8_t>(~kNodePurgeCandidate), std::memory_order_relaxed);
            activePages_ += node->loadedPages;
            moveTo(node, kLoadedList);
        }
        if (!forced && timeIsOut()) {
            timeOut = true;
            break;
        }
    }

    bool memoryPass = false;
    if (!timeOut && (forced || static_cast<float>(activePages_) > highMark || overheadExceeded())) {
        memoryPass = true;
        // The loaded list is kept in order lazily: getReferent does not move
        // a node it finds loaded. The walk from the oldest end gives a node
        // used within the pin window (or busy) its place at the front and
        // goes on; each node is visited at most once.
        uint32_t visits = lists_[kLoadedList].count;
        CacheNode* node = lists_[kLoadedList].last;
        while (node && visits-- > 0) {
            CacheNode* newer = node->previous;
            const bool busy = node->has(kNodeBusyMask);
            if (busy || (!forced && node->lastUsedFrame.load(std::memory_order_relaxed) >= pinFrame_)) {
                moveTo(node, kLoadedList);
            } else {
                markPurgeCandidate(node);
                evictNode(node);
            }
            if (!forced) {
                if (timeIsOut())
                    break;
                if (!(static_cast<float>(loadedPages_) > budget || overheadExceeded()))
                    break;
            }
            node = newer;
        }
    }

    // Freeing records and giving spare pages back to the system share the
    // same budget: what the time does not allow now is done in the next
    // frames, so a large purge spreads its whole release over frames instead
    // of costing one frame all of it.
    bool freedAny = false;
    while (CacheNode* node = lists_[kUnreferencedList].last) {
        freeNode(node);
        freedAny = true;
        if (!forced && timeIsOut())
            break; // at least one a frame, so freeing keeps going
    }
    // A slice starts only when the time left is expected to hold it; a frame
    // that had nothing else to do always gives back one slice, so the
    // release keeps going even when slices are slow.
    const bool idleFrame = !hadCandidates && !memoryPass && !freedAny;
    bool sliced = false;
    PageRegionAllocator* const pools[] = { nodePool_, cachePool_, dataPool_ };
    static_assert(std::size(pools) == sizeof decommitPending_ / sizeof decommitPending_[0]);
    for (size_t i = 0; i < std::size(pools); ++i) {
        if (hadCandidates || memoryPass
            || static_cast<double>(pools[i]->pagesCommitted()) * kDecommitShare
                > static_cast<double>(pools[i]->pagesInUse()))
            decommitPending_[i] = true;
        while (decommitPending_[i]) {
            const double sliceStart = clock_();
            if (!forced && !(idleFrame && !sliced) && sliceStart - start + sliceSeconds_ > settings_.unloadSeconds)
                break;
            decommitPending_[i] = pools[i]->decommitUnused(kDecommitSlicePages) == kDecommitSlicePages;
            sliceSeconds_ = 0.75 * sliceSeconds_ + 0.25 * std::max(0.0, clock_() - sliceStart);
            sliced = true;
        }
    }
}

void NodeCache::updateFrame()
{
    PacketFetcher* fetcher;
    {
        ScopedLock hold(cacheLock_);
        ++frame_;
        const double now = clock_();
        const double dt = now - lastFrameTime_;
        // A frame of no measurable length (or a clock that stepped back)
        // says nothing about the rate; 1/0 would stick in the average.
        if (dt > 0 && std::isfinite(dt)) {
            const double rate = 1.0 / dt;
            frameRate_ = frameRate_ == 0 || !std::isfinite(frameRate_) ? rate : 0.1 * rate + 0.9 * frameRate_;
        }
        lastFrameTime_ = now;
        const double frameSeconds = settings_.frameSeconds > 0 ? settings_.frameSeconds : 1.0 / 60.0;
        // The quotient of the two defaults is 6 up to rounding; the tolerance
        // keeps 0.1 / (1/60) from coming out as 7.
        const double quotient = settings_.pinSeconds / frameSeconds;
        double frames = quotient > 0 ? std::ceil(quotient * (1 - 1e-9)) : 1;
        frames = std::clamp(frames, 1.0, static_cast<double>(std::numeric_limits<uint32_t>::max()));
        const uint32_t n = static_cast<uint32_t>(frames);
        pinFrame_ = frame_ > n ? frame_ - n : 0;
        if (refusedReferences_ != 0) {
            logPrintf(
                gErrorChannel, u"%u references refused: the nodes' reference counts are full\n", refusedReferences_);
            refusedReferences_ = 0;
        }
        purge(false);
        fetcher = fetcher_.get();
    }
    if (fetcher)
        fetcher->pump();
    NodeCacheStatistics published;
    {
        ScopedLock hold(cacheLock_);
        queuedCount_ = enqueueCount_.exchange(0, std::memory_order_relaxed);
    }
    published = statistics();
    if (publishTo_)
        publishNodeCacheStatistics(published, *publishTo_);
}

void NodeCache::flushUnpinned()
{
    const bool wasRunning = fetcher_ && fetcher_->isRunning();
    if (wasRunning)
        fetcher_->setRunning(false);
    {
        ScopedLock hold(cacheLock_);
        CacheNode* node = lists_[kLoadedList].last;
        while (node) {
            CacheNode* newer = node->previous;
            markPurgeCandidate(node);
            node = newer;
        }
        purge(true);
    }
    if (wasRunning)
        fetcher_->setRunning(true);
}

void NodeCache::checkpointDiskCache()
{
    if (fetcher_)
        fetcher_->checkpointDiskCache();
}

void NodeCache::setFetcherRunning(bool running)
{
    if (fetcher_)
        fetcher_->setRunning(running);
}

void NodeCache::setMemoryUsageMegabytes(int32_t megabytes)
{
    ScopedLock hold(cacheLock_);
    if (settings_.memoryUsageMegabytes == megabytes)
        return;
    settings_.memoryUsageMegabytes = megabytes;
    logPrintf(gNoticeChannel, u"node cache: memory budget %d MB\n", std::max(megabytes, kMinimumMemoryMegabytes));
}

int32_t NodeCache::memoryUsageMegabytes()
{
    ScopedLock hold(cacheLock_);
    return settings_.memoryUsageMegabytes;
}

uint32_t NodeCache::frameCounter()
{
    ScopedLock hold(cacheLock_);
    return frame_;
}

uint32_t NodeCache::pinFrame()
{
    ScopedLock hold(cacheLock_);
    return pinFrame_;
}

NodeCacheStatistics NodeCache::statistics()
{
    ScopedLock hold(cacheLock_);
    NodeCacheStatistics out;
    out.frame = frame_;
    out.frameRate = frameRate_;
    out.nodeCount = table_->itemCount();
    out.loadedNodeCount = loadedNodeCount_;
    out.quadtreeNodeCount = quadtreeNodes_;
    out.imageryNodeCount = imageryNodes_;
    out.queuedCount = queuedCount_;
    out.nodeBytes = static_cast<uint64_t>(loadedPages_) * getPageSize();
    out.heapBytes = static_cast<uint64_t>(heapPagesInUse()) * getPageSize();
    out.committedBytes = static_cast<uint64_t>(
                             cachePool_->pagesCommitted() + dataPool_->pagesCommitted() + nodePool_->pagesCommitted())
        * getPageSize();
    return out;
}

uint32_t NodeCache::listCount(ListIndex list)
{
    ScopedLock hold(cacheLock_);
    return lists_[list].count;
}

NodeCache::ListIndex NodeCache::listOf(CacheNode* node)
{
    ScopedLock hold(cacheLock_);
    return static_cast<ListIndex>(node->list);
}

size_t NodeCache::heapPagesInUse() const
{
    return cachePool_->pagesInUse() + dataPool_->pagesInUse();
}

uint32_t NodeCache::tableLookups()
{
    ScopedLock hold(cacheLock_);
    return table_->lookups();
}

uint32_t NodeCache::tableProbes()
{
    ScopedLock hold(cacheLock_);
    return table_->probes();
}

uint32_t NodeCache::loadedPages()
{
    ScopedLock hold(cacheLock_);
    return loadedPages_;
}

uint32_t NodeCache::activePages()
{
    ScopedLock hold(cacheLock_);
    return activePages_;
}

namespace {

std::atomic<NodeCache*> gNodeCache { nullptr };
NodeCacheSetup* gNodeCacheSetup = nullptr;

} // namespace

void setNodeCacheSetup(const NodeCacheSetup& setup)
{
    lockGlobal();
    delete gNodeCacheSetup;
    gNodeCacheSetup = new NodeCacheSetup(setup);
    unlockGlobal();
}

NodeCache* getNodeCache()
{
    if (NodeCache* cache = gNodeCache.load(std::memory_order_acquire))
        return cache;
    lockGlobal();
    NodeCache* cache = gNodeCache.load(std::memory_order_relaxed);
    if (!cache) {
        const NodeCacheSetup setup = gNodeCacheSetup ? *gNodeCacheSetup : NodeCacheSetup {};
        cache = new NodeCache(setup.settings);
        if (setup.makeFetcher)
            cache->setFetcher(setup.makeFetcher(*cache));
        gNodeCache.store(cache, std::memory_order_release);
    }
    unlockGlobal();
    return cache;
}

void destroyNodeCache()
{
    lockGlobal();
    if (NodeCache* cache = gNodeCache.exchange(nullptr)) {
        cache->setFetcher(nullptr);
        delete cache;
    }
    unlockGlobal();
}
