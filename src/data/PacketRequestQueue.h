// PacketRequestQueue: a bounded priority queue of node requests, one per
// (channel, disk or network) of the fetcher. Requests sort into 2^L priority
// bands (L from the fetcher, 0..6); band 0 is served first, and within a band
// the oldest request first. A full queue makes room for a more urgent request
// by evicting the newest request of the least urgent band above it, else it
// refuses the request.
//
// Whatever leaves the queue unserved (evicted or flushed) is reported to the
// request's owner with clearNodeFlags(channel bit), so the traversal asks
// again. Those reports are made when the queue lock is given up for the last
// time (the lock is recursive and callers may hold it around several calls),
// never while any hold on it remains: the owner's lock comes before the queue
// lock (NodeCache.h).
//
// Any thread may call; every operation takes the queue lock. Records come
// from one process-wide cell pool, so nothing is allocated on the heap while
// the lock is held.
#pragma once

#include "common/base/Lock.h"

#include <cstdint>
#include <vector>

class NodeOwner;
class PacketFetcher;
class PacketRequestQueue;
struct CacheNode;
struct EntryHandle;

struct PacketRequest {
    PacketRequest* next; // towards older requests of the band (or the fetcher's lists)
    PacketRequest* previous; // towards newer requests
    PacketRequestQueue* queue; // null for a blocking request
    NodeOwner* owner;
    CacheNode* node;
    int8_t priority; // smaller is more urgent
    bool synchronous; // a blocking request: completed on the thread that completes it
    uint16_t source; // disk-cache source id when the request was made
    EntryHandle* diskEntry; // probed disk-cache entry, held until the load or the drop
};

class PacketRequestQueue {
public:
    // capacity >= 1; the fetcher gives the band count and shift and the disk
    // cache that probed entries belong to.
    PacketRequestQueue(PacketFetcher* fetcher, uint8_t channelBit, uint32_t capacity);
    // Flushes.
    ~PacketRequestQueue();
    PacketRequestQueue(const PacketRequestQueue&) = delete;
    PacketRequestQueue& operator=(const PacketRequestQueue&) = delete;

    // Holds the queue across several calls; reports gathered meanwhile go out
    // on the last unlock.
    void lock();
    void unlock();

    // A record for the request, not yet in a band; null when the queue is full
    // and holds nothing less urgent, or when no record can be had.
    PacketRequest* makeRequest(NodeOwner* owner, CacheNode* node, int8_t priority, bool synchronous, uint16_t source);
    // Puts a record from makeRequest into its band as the newest.
    void insert(PacketRequest* request);
    // The oldest request of the most urgent band, or null.
    PacketRequest* first();
    // The next newer request of the band, else the oldest of the next
    // non-empty band, or null. Take it before removing request.
    PacketRequest* next(PacketRequest* request);
    // Unlinks a request of this queue.
    void remove(PacketRequest* request);
    // Closes the disk entry of a record from makeRequest, when it holds one,
    // and frees the record.
    void release(PacketRequest* request);
    // Drops every request and reports their nodes.
    void flush();

    uint32_t count();
    // Queue locks the calling thread holds (any queue): the owner callbacks
    // assert it is 0.
    static uint32_t holdsOnThisThread();
    uint32_t capacity() const { return capacity_; }
    uint8_t channelBit() const { return channelBit_; }
    // Band of a priority with the given shift: (priority + 128) >> shift.
    static uint32_t bandOf(int8_t priority, uint32_t shift)
    {
        return static_cast<uint32_t>(static_cast<int32_t>(priority) + 128) >> shift;
    }

private:
    struct Band {
        PacketRequest* first = nullptr; // newest
        PacketRequest* last = nullptr; // oldest
        uint32_t count = 0;
    };
    struct Report {
        NodeOwner* owner;
        CacheNode* node;
    };

    void unlinkFromBand(PacketRequest* request, uint32_t band);
    void closeEntry(PacketRequest* request);
    PacketRequest* oldestFrom(uint32_t band);
    void sendReports(std::vector<Report>& reports);

    Lock lock_;
    uint32_t holds_ = 0; // nesting of lock() by the holder
    uint8_t channelBit_;
    PacketFetcher* fetcher_;
    uint32_t bandShift_;
    uint32_t bandCount_;
    uint32_t count_ = 0;
    uint32_t capacity_;
    uint64_t nonEmpty_ = 0; // bit b set while band b holds requests
    Band bands_[64];
    std::vector<Report> pending_; // reports waiting for the last unlock
};
