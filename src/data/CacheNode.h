// CacheNode: one streamed item in memory, and NodeOwner: the callbacks
// through which the fetcher and its queues report on nodes to the cache that
// owns them.
//
// A node's fields belong to its cache and change only under the cache lock.
// The flags, the reference count and the disk state are atomic so that the
// fetcher's threads may read them as hints without the lock; what they decide
// from such a read they confirm through the owner callbacks.
#pragma once

#include "common/base/Status.h"
#include "common/shell/CacheNodeId.h"

#include <atomic>
#include <cstdint>

class BoundaryTagHeap;
class CacheNodetype;
class MemoryBlock;

// Node flags.
constexpr uint8_t kNodeQueued1 = 0x01; // queued in the request queues of channel 1
constexpr uint8_t kNodeQueued2 = 0x02;
constexpr uint8_t kNodeQueued4 = 0x04;
constexpr uint8_t kNodePurgeCandidate = 0x08;
constexpr uint8_t kNodeLoaded = 0x10;
constexpr uint8_t kNodeRequested = 0x20; // a load from disk or network is under way
constexpr uint8_t kNodeFailed = 0x40; // failed permanently, for the node's lifetime
constexpr uint8_t kNodePinned = 0x80;
constexpr uint8_t kNodeQueuedMask = kNodeQueued1 | kNodeQueued2 | kNodeQueued4;
constexpr uint8_t kNodeBusyMask = kNodeQueuedMask | kNodeRequested; // 0x27
constexpr uint8_t kNodeActivityMask = kNodeBusyMask | kNodePurgeCandidate | kNodeLoaded; // 0x3f

// Disk state, written by the fetcher.
constexpr uint8_t kDiskStateUnknown = 0;
constexpr uint8_t kDiskStateAbsent = 1;
constexpr uint8_t kDiskStatePresent = 2;

struct CacheNode {
    CacheNode* next = nullptr; // links in exactly one of the cache's lists
    CacheNode* previous = nullptr;
    CacheNodeId id;
    std::atomic<uint16_t> referenceCount { 0 };
    std::atomic<uint8_t> flags { 0 };
    std::atomic<uint8_t> diskState { kDiskStateUnknown };
    uint8_t list = 0; // which of the cache's lists holds it
    std::atomic<uint32_t> lastUsedFrame { 0 }; // frame of the last getReferent that found it not failed
    uint32_t loadedPages = 0; // arena pages counted while it is loaded
    CacheNodetype* type = nullptr;
    BoundaryTagHeap* arena = nullptr; // made on first need
    void* referent = nullptr; // null while not loaded

    bool has(uint8_t mask) const { return (flags.load(std::memory_order_relaxed) & mask) != 0; }
};

// The outcome of one request, for completeRequests.
struct NodeResult {
    CacheNode* node;
    Status status;
    bool permanent;
};

// Called by the fetcher and its queues, never while they hold their own
// locks (the cache lock comes before theirs, see NodeCache.h).
class NodeOwner {
public:
    virtual ~NodeOwner() = default;
    // ORs bits into each node's flags.
    virtual void setNodeFlags(uint8_t bits, CacheNode* const* nodes, uint32_t count) = 0;
    // Clears bits; an idle node then becomes a purge candidate or unreferenced.
    virtual void clearNodeFlags(uint8_t bits, CacheNode* const* nodes, uint32_t count) = 0;
    // Sets requested and clears bits.
    virtual void markRequested(uint8_t bits, CacheNode* const* nodes, uint32_t count) = 0;
    // Builds the node's referent from data; 0 or a failure status.
    virtual Status populateNode(CacheNode* node, MemoryBlock* data) = 0;
    // Records each request's outcome: loaded, failed, or to be asked again.
    virtual void completeRequests(const NodeResult* results, uint32_t count) = 0;
};
