// PacketFetcherImpl: the fetcher proper. It owns the disk cache, the
// connections to the data server, six request queues in three rotating
// roles (filling: the frame queues into it; handed over: waiting for the
// worker; serviced: the worker's) and a one-thread worker pool. Each pass the
// worker probes the disk cache for its queued nodes within a small budget,
// delivers finished downloads oldest first within the pass budget (at least
// one), sends misses to the server while fewer than maxActiveNet are in
// flight, and otherwise loads disk hits within the pass budget. Besides the
// frame's pump and its period, every answer wakes the worker, and so does a
// pass that leaves answers or hits behind for want of budget: a frame's
// requests are served while the frame is drawn, not one per frame. request()
// loads one node at once for callers that must wait.
//
// A downloaded packet is built into its referent at once and stored by the
// disk writer, a thread of its own, from a copy of the bytes as they came:
// the cache's syncs never hold up deliveries or the requests they make room
// for. Until the writer is done the node's entry is pending; a node that lets
// go of its entry first (closeNodeEntry) is forgotten by the write, which
// still stores the bytes. Deliveries wait while more than
// maxPendingWriteBytes are pending. The writer also closes the entries
// nodes let go of, so that unloading a node never waits for the disk.
//
// Threads: the main thread (request, enqueue, pump, setRunning,
// resizeDiskCache); the pump worker (pumpWork); HTTP completion threads and the
// plug-in reader (onComplete, onPacketArrived); the disk writer. Settings come
// only from the published snapshot (FetcherSettings.h). Finished work reaches
// the main thread through the owner callbacks and the main-thread wake.
//
// Locks: the fetcher lock guards the roles, the lists, the open-entry and
// pending-write tables, the connections and the server identity. Queue locks
// are taken inside it, never around it; the owner (the node cache, whose lock
// comes first) is called with neither held, and the disk cache (a leaf)
// without the fetcher lock. The write lock guards the writer's queue and is
// never held with another.
#pragma once

#include "common/base/Status.h"
#include "common/dbase/DiskCache.h"
#include "data/FetcherSettings.h"
#include "data/LocalPacketSource.h"
#include "data/PacketFetcher.h"
#include "data/WorkerPool.h"
#include "net/HttpRequest.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class NodeCache;
class PacketRequestQueue;
struct PacketRequest;

struct FetcherEnvironment {
    std::u16string cacheDirectory;
    uint64_t diskUsageBytes = uint64_t(200) << 20;
    DiskCacheOptions diskOptions;
    // Makes one connection; default createHttpServer.
    std::function<mwHttpServer*(std::u16string_view host, uint16_t port, BufferAllocator* allocator)> makeConnection;
    // Seconds; default getSeconds.
    std::function<double()> clock;
    // Tells the main thread a frame is wanted; default the main-thread waker.
    std::function<void()> wakeMainThread;
    // The local packet database, or null.
    LocalPacketSource* localSource = nullptr;
    // Bytes waiting for the disk writer beyond which deliveries wait.
    size_t maxPendingWriteBytes = size_t(16) << 20;
    // Tests: called on the disk writer before it stores each packet.
    std::function<void()> beforeDiskWrite;
};

class PacketFetcherImpl final : public PacketFetcher, public PumpWork, public PacketSink {
public:
    // Largest response body accepted: well above the largest packet (a
    // database root or terrain packet of a megabyte or two), and below the
    // largest block a heap gives once rounded to the disk alignment, so a
    // server's claimed length never reaches the node arena unchecked.
    static constexpr size_t kMaxBodyBytes = size_t(8) << 20;
    static constexpr int32_t kMaxConnections = 4;

    PacketFetcherImpl(NodeCache& cache, std::shared_ptr<FetcherSettingsBox> settings, FetcherEnvironment environment);
    // The worker must be stopped.
    ~PacketFetcherImpl() override;

    // PacketFetcher.
    Status request(NodeOwner* owner, CacheNode* node) override;
    void closeNodeEntry(NodeOwner* owner, CacheNode* node) override;
    Status enqueue(NodeOwner* owner, CacheNode* node, int8_t priority) override;
    void pump() override;
    uint8_t queueChannel() override;
    void checkpointDiskCache() override;
    void setRunning(bool running) override;
    bool isRunning() override;
    void abandonBlockingRequests(bool abandon) override;

    // PumpWork: one worker pass; true when there was work.
    bool pumpWork() override;

    // PacketSink (the plug-in's completions).
    MemoryBlock* allocateFor(PacketRequest* record, size_t size) override;
    void onPacketArrived(PacketRequest* record, Status status, MemoryBlock* body) override;

    // A node data block of at least size bytes, aligned for the disk cache;
    // null when size exceeds kMaxBodyBytes or the type cannot supply one.
    MemoryBlock* allocateNodeBuffer(CacheNode* node, size_t size);
    // The "Disk Usage" watch: megabytes, negative counts as 0. Main thread.
    void resizeDiskCache(int32_t megabytes);

    // Diagnostics and tests.
    DiskCache& ownDiskCache() { return *disk_; }
    uint16_t currentSource();
    size_t connectionCount();
    size_t inFlightCount();
    size_t waitingDeliveries();
    bool hasOpenEntry(CacheNode* node);
    // Waits (bounded by seconds) until at least count downloads wait for
    // delivery; true when they do.
    bool waitForDeliveries(size_t count, double seconds);
    // Returns once every packet handed to the disk writer so far is stored
    // (or failed to be).
    void flushDiskWrites();
    size_t pendingDiskWriteBytes();
    size_t deliveriesWaitingForWriter();

    // 0 and the transient failures (connection, time-out, request not made):
    // the node is asked for again; every other status fails it for the run.
    static bool isTransient(Status status);

private:
    struct Pair {
        std::unique_ptr<PacketRequestQueue> disk;
        std::unique_ptr<PacketRequestQueue> net;
    };
    struct Delivery {
        PacketRequest* record;
        Status status;
        MemoryBlock* body; // one reference held, or null
    };
    class ResponseAllocator final : public BufferAllocator {
    public:
        explicit ResponseAllocator(PacketFetcherImpl& fetcher)
            : fetcher_(fetcher)
        {
        }
        MemoryBlock* allocate(HttpRequest* request, size_t size) override;

    private:
        PacketFetcherImpl& fetcher_;
    };
    class Completion final : public HttpCompletion {
    public:
        explicit Completion(PacketFetcherImpl& fetcher)
            : fetcher_(fetcher)
        {
        }
        void onComplete(HttpRequest* request, uintptr_t data) override;

    private:
        PacketFetcherImpl& fetcher_;
    };
    using Connections = std::vector<std::shared_ptr<mwHttpServer>>;
    // One packet for the disk writer: the bytes as they arrived, padded with
    // zeros to the cache's alignment.
    struct FreeBytes {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    struct DiskWrite {
        CacheNode* node; // null once the node let go of its entry (fetcher lock)
        uint16_t source;
        DiskCacheId id;
        bool replaces; // the node's older copy is deleted first
        uint32_t length;
        uint32_t capacity;
        std::unique_ptr<uint8_t[], FreeBytes> data;
    };

    // Whether the server (or the plug-in's readiness) changed since the last
    // check: when it did, the source is registered again and the connections
    // are made anew. Old connections come back to be dropped by the caller
    // outside every lock (dropping one completes its requests).
    Connections checkServerChange();
    Connections makeConnections(const FetcherSettings& settings);
    bool localSourceReady() const;
    // dispatchNetwork: to the plug-in when ready, else to the server.
    Status dispatch(PacketRequest* record);
    Status dispatchHttp(PacketRequest* record, const FetcherSettings& settings);
    void deliverPacket(PacketRequest* record, Status status, MemoryBlock* body);
    Status loadFromDiskCache(PacketRequest* record);
    // Copies the body for the disk writer, before it is built into a referent.
    std::unique_ptr<DiskWrite> copyForDisk(PacketRequest* record, const MemoryBlock& body, bool replaces);
    // Hands the copy to the disk writer: the node's entry is pending from now.
    void queueDiskWrite(std::unique_ptr<DiskWrite> write);
    void writeToDisk(); // the disk writer's loop
    void storeOnDisk(DiskWrite& write);
    void complete(NodeOwner* owner, CacheNode* node, Status status, bool permanent);
    void rememberEntry(CacheNode* node, EntryHandle* handle);
    void releaseWaiter(CacheNode* node);
    void releaseRecord(PacketRequest* record);
    void wakeMainThread();
    // Wakes the pump worker when it runs; any thread.
    void wakeWorker();
    void setWorkerPeriod(double spentSeconds, int32_t rate);

    NodeCache& cache_;
    std::shared_ptr<FetcherSettingsBox> settings_;
    FetcherEnvironment environment_;
    std::unique_ptr<DiskCache> disk_;
    ResponseAllocator responseAllocator_ { *this };
    Completion completion_ { *this };

    std::mutex lock_; // the fetcher lock
    Pair pairs_[3]; // channels 0x01, 0x02, 0x04
    int serviced_ = 0;
    int handedOver_ = 1;
    int filling_ = 2;
    bool swappedThisFrame_ = false;
    std::atomic<int32_t> pumping_ { 0 };
    Connections connections_;
    size_t roundRobin_ = 0;
    uint16_t source_ = 0;
    std::u16string serverHost_;
    uint16_t serverPort_ = 0;
    bool servedLocally_ = false;
    std::unordered_map<CacheNode*, EntryHandle*> openEntries_;
    std::vector<PacketRequest*> inFlight_; // queued requests sent to the server
    std::deque<Delivery> deliveries_; // oldest first
    std::condition_variable arrivals_; // signalled with lock_ on every new delivery

    std::mutex waitLock_; // the blocking caller's node; a leaf
    std::condition_variable waitDone_;
    CacheNode* waitedNode_ = nullptr;
    bool abandonWaits_ = false; // waitLock_

    std::unique_ptr<WorkerPool> pool_; // main thread only
    // The running pool as the completion threads see it: an answer wakes the
    // worker at once instead of waiting for the next frame's pump. A leaf.
    std::mutex wakeLock_;
    WorkerPool* wakeable_ = nullptr; // wakeLock_

    std::unordered_multimap<CacheNode*, DiskWrite*> pendingWrites_; // fetcher lock
    std::mutex writeLock_;
    std::condition_variable writesChanged_; // signalled with writeLock_ on every queue change
    std::deque<std::unique_ptr<DiskWrite>> writes_; // oldest first
    std::vector<EntryHandle*> closings_; // entries let go of, for the writer to close
    size_t pendingWriteBytes_ = 0; // queued and being written: 0 only when the writer is idle
    size_t waitingForRoom_ = 0; // deliveries waiting for the writer
    bool stopWriter_ = false;
    std::thread writer_; // last: started once everything above is ready
};
