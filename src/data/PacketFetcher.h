// PacketFetcher: what the node cache and the request queues ask of the
// fetcher that moves node data from the disk cache, the data server or the
// local packet database into the cache. The fetcher proper implements it; the
// cache owns it and calls nothing else of it.
//
// Locks: the cache lock comes before the fetcher lock, which comes before a
// queue lock (NodeCache.h). So the cache may call closeNodeEntry and
// queueChannel while it holds its lock; the fetcher calls its owner (every
// NodeOwner callback, failure reports included) only while it holds neither
// its own lock nor a queue lock, and reads node state without the cache lock
// only through the node's atomic fields.
#pragma once

#include "common/base/Status.h"

#include <cstdint>

class DiskCache;
class NodeOwner;
struct CacheNode;

class PacketFetcher {
public:
    // bandsLog2 is clamped to 0..6: 2^L priority bands, band shift 8 - L.
    // The disk cache, when given, is where queued requests close their probed
    // entries; it stays the caller's (the fetcher proper owns its own).
    PacketFetcher(int32_t bandsLog2, DiskCache* diskCache);
    virtual ~PacketFetcher();
    PacketFetcher(const PacketFetcher&) = delete;
    PacketFetcher& operator=(const PacketFetcher&) = delete;

    // Loads the node now; returns once it is loaded or has failed. 0, or
    // kErrInvalidArgument for a node without references. Main thread.
    virtual Status request(NodeOwner* owner, CacheNode* node) = 0;
    // Forgets the node's open disk-cache entry and closes it.
    virtual void closeNodeEntry(NodeOwner* owner, CacheNode* node) = 0;
    // Queues the node in the filling pair; 0.
    virtual Status enqueue(NodeOwner* owner, CacheNode* node, int8_t priority) = 0;
    // The frame step: hands the filled pair to the worker and wakes it.
    virtual void pump() = 0;
    // The channel bit of the pair being filled.
    virtual uint8_t queueChannel() = 0;
    virtual void checkpointDiskCache() = 0;
    // Starts or stops the pump worker.
    virtual void setRunning(bool running) = 0;
    virtual bool isRunning() = 0;
    // While set, request() returns at once (a waiting one now), leaving its
    // load to finish or fail on its own: the program's exit ends a start-up
    // that waits for a server. Any thread.
    virtual void abandonBlockingRequests(bool) { }

    uint32_t bandCount() const { return bandCount_; }
    uint32_t bandShift() const { return bandShift_; }
    DiskCache* diskCache() const { return diskCache_; }

    static constexpr int32_t kMaxBandsLog2 = 6; // 64 bands: one bit each in a 64-bit mask

private:
    uint32_t bandCount_;
    uint32_t bandShift_;
    DiskCache* diskCache_;
};
