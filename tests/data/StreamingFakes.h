// Test doubles of the streaming tests: node types that build referents in
// the node's arena and touch every byte of them, a clock the test moves, an
// owner that records the callbacks, and a fetcher that keeps real request
// queues and delivers on whichever thread the test chooses.
#pragma once

#include "common/base/BoundaryTagHeap.h"
#include "common/base/Lock.h"
#include "common/base/MemoryBlock.h"
#include "data/CacheNode.h"
#include "data/CacheNodetype.h"
#include "data/NodeCache.h"
#include "data/PacketFetcher.h"
#include "data/PacketRequestQueue.h"
#include "data/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace streamtest {

// Test node types use keys the program's table leaves free.
constexpr uint8_t kFakeType = 4; // built in the node's arena
constexpr uint8_t kFakeArenaType = 6; // data allocated in the node's arena too
constexpr uint8_t kFakeChildType = 8; // its referent makes a child node

struct FakeReferent {
    static constexpr uint32_t kLive = 0x11FE11FE;
    uint32_t magic;
    CacheNodeId id;
    uint8_t firstDataByte;
    uint8_t* payload; // referentBytes bytes in the node's arena
    size_t payloadBytes;
    CacheNode* child;
};

class FakeNodetype final : public CacheNodetype {
public:
    FakeNodetype(uint32_t type, bool useNodeArena, size_t referentBytes)
        : CacheNodetype(type, 1, useNodeArena)
        , referentBytes_(referentBytes)
    {
    }

    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) override
    {
        if (failures.load() > 0) {
            failures.fetch_sub(1);
            return nullptr;
        }
        BoundaryTagHeap* arena = cache.getNodeArena(&node);
        auto* referent = static_cast<FakeReferent*>(arena->allocate(sizeof(FakeReferent)));
        if (!referent)
            return nullptr;
        referent->payload = static_cast<uint8_t*>(arena->allocate(referentBytes_));
        if (!referent->payload)
            return nullptr;
        referent->payloadBytes = referentBytes_;
        std::memset(referent->payload, 0xA5, referentBytes_);
        referent->magic = FakeReferent::kLive;
        referent->id = node.id;
        referent->firstDataByte = data.size ? static_cast<uint8_t*>(data.data)[0] : 0;
        referent->child = nullptr;
        if (type() == kFakeChildType) {
            CacheNodeId childId = node.id;
            childId.words[0] = (childId.words[0] & 0xFF00FFFF) | (uint32_t(kFakeType) << 16);
            referent->child = cache.getNode(childId);
        }
        created.fetch_add(1);
        return referent;
    }

    void destroyReferent(NodeCache& cache, CacheNode& node, void* referent) override
    {
        auto* record = static_cast<FakeReferent*>(referent);
        EXPECT_EQ(record->magic, FakeReferent::kLive);
        EXPECT_EQ(record->id, node.id);
        for (size_t i = 0; i < record->payloadBytes; ++i)
            if (record->payload[i] != 0xA5) {
                ADD_FAILURE() << "referent payload overwritten at " << i;
                break;
            }
        if (record->child)
            cache.releaseNode(record->child);
        record->magic = 0;
        destroyed.fetch_add(1);
    }

    std::atomic<int> failures { 0 };
    std::atomic<int> created { 0 };
    std::atomic<int> destroyed { 0 };

private:
    size_t referentBytes_;
};

// The fake types, registered once per process.
struct FakeTypes {
    FakeNodetype plain { kFakeType, false, 3 * 4096 };
    FakeNodetype arena { kFakeArenaType, true, 4096 };
    FakeNodetype parent { kFakeChildType, false, 512 };
};
FakeTypes& fakeTypes();

CacheNodeId fakeId(uint8_t type, uint32_t index);

// A clock the test sets; every read may advance it by a step.
class ManualClock {
public:
    double read()
    {
        const double value = now_;
        now_ += step_;
        return value;
    }
    void set(double seconds) { now_ = seconds; }
    void advance(double seconds) { now_ += seconds; }
    void setStepPerRead(double seconds) { step_ = seconds; }
    NodeCache::SecondsClock function()
    {
        return [this] { return read(); };
    }

private:
    double now_ = 100;
    double step_ = 0;
};

struct Outcome {
    Status status;
    bool permanent;
};

// A fetcher with three request queues (channels 1, 2, 4) in the roles
// filling and handed over, and a pool worker that serves the handed-over
// queue. The cache lock is never held when it calls the owner.
class FakeFetcher final : public PacketFetcher, public PumpWork {
public:
    explicit FakeFetcher(NodeCache& cache, int32_t bandsLog2 = 6, uint32_t capacity = 64)
        : PacketFetcher(bandsLog2, nullptr)
        , cache_(cache)
    {
        for (int i = 0; i < 3; ++i)
            queues_[i] = std::make_unique<PacketRequestQueue>(this, static_cast<uint8_t>(1 << i), capacity);
    }
    ~FakeFetcher() override { setRunning(false); }

    Status request(NodeOwner* owner, CacheNode* node) override
    {
        requestCalls.fetch_add(1);
        if (node->referenceCount.load() == 0)
            return kErrInvalidArgument;
        if (node->has(kNodeLoaded))
            return kStatusSuccess;
        Outcome outcome { kStatusSuccess, false };
        {
            ScopedLock hold(lock_);
            if (!blockingOutcomes.empty()) {
                outcome = blockingOutcomes.front();
                blockingOutcomes.pop_front();
            }
        }
        owner->markRequested(0, &node, 1);
        deliver(owner, node, outcome);
        return kStatusSuccess;
    }

    void closeNodeEntry(NodeOwner*, CacheNode* node) override
    {
        ScopedLock hold(lock_);
        closedEntries.push_back(node->id);
    }

    Status enqueue(NodeOwner* owner, CacheNode* node, int8_t priority) override
    {
        PacketRequestQueue* queue;
        {
            ScopedLock hold(lock_);
            queue = queues_[filling_].get();
        }
        queue->lock();
        PacketRequest* request = queue->makeRequest(owner, node, priority, false, 0);
        if (request)
            queue->insert(request);
        queue->unlock();
        if (request)
            owner->setNodeFlags(queue->channelBit(), &node, 1);
        return kStatusSuccess;
    }

    void pump() override
    {
        pumpCalls.fetch_add(1);
        PacketRequestQueue* released = nullptr;
        {
            ScopedLock hold(lock_);
            if (queues_[filling_]->count() > 0) {
                std::swap(filling_, handed_);
                handOvers.fetch_add(1);
                released = queues_[filling_].get();
            }
        }
        if (released)
            released->flush();
        if (pool_)
            pool_->wake();
    }

    uint8_t queueChannel() override
    {
        ScopedLock hold(lock_);
        return queues_[filling_]->channelBit();
    }

    void checkpointDiskCache() override { checkpoints.fetch_add(1); }

    void setRunning(bool running) override
    {
        if (running && !pool_) {
            pool_ = std::make_unique<WorkerPool>(this, 1);
            pool_->setPeriod(WorkerPool::kWaitForever);
            pool_->start();
        } else if (!running && pool_) {
            pool_->stop();
            pool_.reset();
            // What was queued is dropped; the owner hears of it with no
            // fetcher or queue lock held.
            for (auto& queue : queues_)
                queue->flush();
        }
    }

    bool isRunning() override { return pool_ != nullptr; }

    // The worker's pass: takes every request of the handed-over queue, in
    // queue order, and delivers it with the scripted outcome.
    bool pumpWork() override { return serveHandedOver() > 0; }

    size_t serveHandedOver()
    {
        PacketRequestQueue* queue;
        uint64_t handOver;
        {
            ScopedLock hold(lock_);
            queue = queues_[handed_].get();
            handOver = handOvers.load();
        }
        std::vector<PacketRequest*> taken;
        queue->lock();
        for (PacketRequest* request = queue->first(); request;) {
            PacketRequest* next = queue->next(request);
            queue->remove(request);
            taken.push_back(request);
            request = next;
        }
        queue->unlock();
        for (PacketRequest* request : taken) {
            CacheNode* node = request->node;
            NodeOwner* owner = request->owner;
            queue->release(request);
            // Like the fetcher proper: a node loaded or requested meanwhile,
            // or let go, is not loaded again.
            if (node->has(kNodeLoaded | kNodeRequested) || node->referenceCount.load() == 0) {
                owner->clearNodeFlags(queue->channelBit(), &node, 1);
                continue;
            }
            served.push_back(node->id);
            owner->markRequested(queue->channelBit(), &node, 1);
            deliver(owner, node, { kStatusSuccess, false });
        }
        servedHandOver.store(handOver);
        return taken.size();
    }

    // Spins until a pass has served the pair the last pump handed over,
    // running between the spins whatever the test gives it.
    template <typename Meanwhile> void waitUntilServed(Meanwhile meanwhile)
    {
        while (servedHandOver.load() < handOvers.load())
            meanwhile();
    }

    std::deque<Outcome> blockingOutcomes;
    std::vector<CacheNodeId> closedEntries;
    std::vector<CacheNodeId> served; // worker only
    std::atomic<int> requestCalls { 0 };
    std::atomic<int> pumpCalls { 0 };
    std::atomic<int> checkpoints { 0 };
    std::atomic<uint64_t> handOvers { 0 }; // pumps that handed a pair over
    std::atomic<uint64_t> servedHandOver { 0 }; // the last hand-over a pass served

private:
    void deliver(NodeOwner* owner, CacheNode* node, Outcome outcome)
    {
        Status status = outcome.status;
        if (status == kStatusSuccess) {
            MemoryBlock* data = node->type->allocateData(cache_, *node, 4096, 8);
            if (!data) {
                status = kErrIoFailed;
            } else {
                std::memset(data->data, 0x3C, data->size);
                status = owner->populateNode(node, data);
                data->release();
            }
        }
        NodeResult result { node, status, status != kStatusSuccess && (outcome.permanent || outcome.status == 0) };
        owner->completeRequests(&result, 1);
    }

    NodeCache& cache_;
    Lock lock_;
    std::unique_ptr<PacketRequestQueue> queues_[3];
    int filling_ = 2; // channel 4
    int handed_ = 1; // channel 2
    std::unique_ptr<WorkerPool> pool_;
};

} // namespace streamtest
