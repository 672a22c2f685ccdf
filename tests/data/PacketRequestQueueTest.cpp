/*
 * Checks the order, eviction and reporting rules of PacketRequestQueue with stub fetchers and an
 * owner that records what it is told. A request is made by makeRequest, put in a band by insert,
 * and then either served, by remove and release, or dropped by eviction, flush or the queue's
 * destruction. Dropped requests are reported to their owner through clearNodeFlags with the
 * queue's channel bit, once the calling thread holds no queue lock. Lower priority values are more
 * urgent. The last tests add competing threads and a real disk cache whose entries must be closed
 * along with their requests.
 */
#include "data/PacketRequestQueue.h"
#include "common/dbase/DiskCacheTestSupport.h"
#include "data/PacketFetcher.h"

#include "data/CacheNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Gives the queues their band count; nothing else is called.
class BandsOnlyFetcher final : public PacketFetcher {
public:
    explicit BandsOnlyFetcher(int32_t log2)
        : PacketFetcher(log2, nullptr)
    {
    }
    Status request(NodeOwner*, CacheNode*) override { return kStatusSuccess; }
    void closeNodeEntry(NodeOwner*, CacheNode*) override { }
    Status enqueue(NodeOwner*, CacheNode*, int8_t) override { return kStatusSuccess; }
    void pump() override { }
    uint8_t queueChannel() override { return 1; }
    void checkpointDiskCache() override { }
    void setRunning(bool) override { }
    bool isRunning() override { return false; }
};

// Records clearNodeFlags and fails when called while this thread holds a
// queue lock.
class RecordingOwner final : public NodeOwner {
public:
    void setNodeFlags(uint8_t, CacheNode* const*, uint32_t) override { }
    // In the threads test evictions and flushes report from different threads, hence the mutex.
    // Nodes from separate calls are appended to one list, so the call count is what tells one
    // report of three nodes from three reports of one.
    void clearNodeFlags(uint8_t bits, CacheNode* const* nodes, uint32_t count) override
    {
        EXPECT_EQ(PacketRequestQueue::holdsOnThisThread(), 0u) << "owner told under a queue lock";
        std::lock_guard<std::mutex> hold(mutex);
        ++calls;
        lastBits = bits;
        for (uint32_t i = 0; i < count; ++i)
            cleared.push_back(nodes[i]);
    }
    void markRequested(uint8_t, CacheNode* const*, uint32_t) override { }
    Status populateNode(CacheNode*, MemoryBlock*) override { return kStatusSuccess; }
    void completeRequests(const NodeResult*, uint32_t) override { }

    std::mutex mutex;
    int calls = 0;
    uint8_t lastBits = 0;
    std::vector<CacheNode*> cleared;
};

TEST(PacketRequestQueueTest, PriorityBands)
{
    // The expected bands follow (priority + 128) >> (8 - log2), with log2 first clamped to 0..6.
    // For log2 3, priority -97 gives 31 >> 5 = 0 and -96 gives 32 >> 5 = 1.
    struct Case {
        int32_t log2;
        int8_t priority;
        uint32_t band;
    } const cases[] = {
        { 6, -128, 0 }, { 6, -125, 0 }, { 6, -124, 1 }, { 6, 0, 32 }, { 6, 123, 62 }, { 6, 124, 63 }, { 6, 127, 63 },
        { 0, -128, 0 }, { 0, 0, 0 }, { 0, 127, 0 }, { 3, -128, 0 }, { 3, -97, 0 }, { 3, -96, 1 }, { 3, 127, 7 },
        { 9, 127, 63 }, // clamped to 6
        { -4, 127, 0 }, // clamped to 0
    };
    for (const Case& c : cases) {
        BandsOnlyFetcher fetcher(c.log2);
        EXPECT_EQ(PacketRequestQueue::bandOf(c.priority, fetcher.bandShift()), c.band)
            << "log2 " << c.log2 << " priority " << int(c.priority);
        EXPECT_LT(c.band, fetcher.bandCount());
    }
}

class QueueFixture : public testing::Test {
protected:
    // Makes and inserts a request; null when refused.
    PacketRequest* add(PacketRequestQueue& queue, int index, int8_t priority)
    {
        PacketRequest* request = queue.makeRequest(&owner, &nodes[index], priority, false, 3);
        if (request)
            queue.insert(request);
        return request;
    }
    std::vector<CacheNode*> order(PacketRequestQueue& queue)
    {
        std::vector<CacheNode*> out;
        for (PacketRequest* request = queue.first(); request; request = queue.next(request))
            out.push_back(request->node);
        return out;
    }

    BandsOnlyFetcher fetcher { 6 };
    RecordingOwner owner;
    // Sized once and never grown, because requests and the owner's list keep the addresses of the
    // elements.
    std::vector<CacheNode> nodes = std::vector<CacheNode>(16);
};

TEST_F(QueueFixture, FirstAndNextVisitBandsUpwardsAndEachBandOldestFirst)
{
    PacketRequestQueue queue(&fetcher, 2, 8);
    // Band 0 gets A then B; band 5 (priority -128 + 5*4) gets C, inserted between them.
    add(queue, 0, -128);
    add(queue, 2, -108);
    add(queue, 1, -127);
    EXPECT_EQ(order(queue), (std::vector<CacheNode*> { &nodes[0], &nodes[1], &nodes[2] }));

    // Priority 127 falls in band 63, the last. The second -108 joins band 5 behind node 2, so node
    // 4 is visited before node 3 although it was inserted later.
    add(queue, 3, 127);
    add(queue, 4, -108);
    EXPECT_EQ(order(queue), (std::vector<CacheNode*> { &nodes[0], &nodes[1], &nodes[2], &nodes[4], &nodes[3] }));
    EXPECT_EQ(queue.count(), 5u);

    // Removing while walking: take next first.
    for (PacketRequest* request = queue.first(); request;) {
        PacketRequest* next = queue.next(request);
        if (request->node == &nodes[2] || request->node == &nodes[3]) {
            // Serving a request takes both steps: remove unlinks it and release gives up the
            // record, after which it cannot lead to its successor. Node 2 heads a band that node 4
            // still occupies, while node 3 is alone in its band, so both ways of unlinking are
            // covered.
            queue.remove(request);
            queue.release(request);
        }
        request = next;
    }
    EXPECT_EQ(order(queue), (std::vector<CacheNode*> { &nodes[0], &nodes[1], &nodes[4] }));
    EXPECT_EQ(queue.count(), 3u);
    EXPECT_EQ(owner.calls, 0) << "served requests are not reported";
}

TEST_F(QueueFixture, RequestRecordCarriesWhatItWasMadeWith)
{
    PacketRequestQueue queue(&fetcher, 4, 2);
    PacketRequest* request = queue.makeRequest(&owner, &nodes[7], -3, true, 0x7FFF);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->queue, &queue);
    EXPECT_EQ(request->owner, &owner);
    EXPECT_EQ(request->node, &nodes[7]);
    EXPECT_EQ(request->priority, -3);
    EXPECT_TRUE(request->synchronous);
    EXPECT_EQ(request->source, 0x7FFF);
    EXPECT_EQ(request->diskEntry, nullptr);
    EXPECT_EQ(queue.count(), 0u) << "not in a band until inserted";
    // It was never inserted, so it is released without a remove.
    queue.release(request);
}

TEST_F(QueueFixture, FullQueueEvictsTheNewestOfTheLeastUrgentBandOrRefuses)
{
    struct Case {
        const char* name;
        int8_t priority; // of the new request
        bool accepted;
        int victim; // node index evicted, -1 for none
    } const cases[] = {
        { "same band as the least urgent: refused", 100, false, -1 },
        { "less urgent than everything: refused", 127, false, -1 },
        { "more urgent: the newest of band 57 goes", 0, true, 2 },
        { "between the bands: still the least urgent band's newest", 90, true, 2 },
        { "as urgent as the most urgent queued: the least urgent goes", -128, true, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOwner caseOwner;
        PacketRequestQueue queue(&fetcher, 2, 4);
        // ASSERT_NE needs a function that returns void, and its failure leaves only this lambda,
        // not the test.
        auto put = [&](int index, int8_t priority) {
            PacketRequest* r = queue.makeRequest(&caseOwner, &nodes[index], priority, false, 0);
            ASSERT_NE(r, nullptr);
            queue.insert(r);
        };
        put(0, -128);
        put(1, 100); // band 57, older
        put(2, 101); // band 57, newer
        put(3, 60); // band 47
        // The queue is full, with its least urgent requests in band 57. Priority 100 falls in that
        // same band and 127 in band 63, so neither gains a place. Priorities 0, 90 and -128 fall
        // in bands 32, 54 and 0, all more urgent than 57, and each pushes out node 2.
        PacketRequest* request = queue.makeRequest(&caseOwner, &nodes[9], c.priority, false, 0);
        EXPECT_EQ(request != nullptr, c.accepted);
        if (request)
            queue.insert(request);
        EXPECT_EQ(queue.count(), 4u);
        if (c.victim < 0) {
            EXPECT_EQ(caseOwner.calls, 0);
        } else {
            ASSERT_EQ(caseOwner.cleared, (std::vector<CacheNode*> { &nodes[c.victim] }));
            EXPECT_EQ(caseOwner.lastBits, 2) << "the queue's channel bit is cleared";
        }
        // Forgets the eviction, so that the count after the flush covers just the four requests
        // still queued.
        caseOwner.cleared.clear();
        caseOwner.calls = 0;
        queue.flush();
        EXPECT_EQ(caseOwner.cleared.size(), 4u);
    }
}

TEST_F(QueueFixture, EvictionIsReportedOnlyWhenTheLastHoldIsGivenUp)
{
    PacketRequestQueue queue(&fetcher, 1, 2);
    add(queue, 0, 50);
    add(queue, 1, 60);
    // The lock nests, and two holds are taken to show that the first unlock reports nothing. The
    // new request is in band 19 and the queued ones in bands 44 and 47, so node 1 is evicted at
    // once, but its owner hears of it only at the second unlock.
    queue.lock();
    queue.lock();
    PacketRequest* urgent = queue.makeRequest(&owner, &nodes[2], -50, false, 0);
    ASSERT_NE(urgent, nullptr);
    queue.insert(urgent);
    EXPECT_EQ(owner.calls, 0);
    queue.unlock();
    EXPECT_EQ(owner.calls, 0) << "one hold remains";
    queue.unlock();
    EXPECT_EQ(owner.cleared, (std::vector<CacheNode*> { &nodes[1] }));
    EXPECT_EQ(PacketRequestQueue::holdsOnThisThread(), 0u);
}

TEST_F(QueueFixture, FlushTellsEachOwnerOnceWithAllItsNodesAndAnEmptyFlushTellsNobody)
{
    PacketRequestQueue queue(&fetcher, 4, 16);
    queue.flush();
    EXPECT_EQ(owner.calls, 0);

    // Declared after the queue and so destroyed before it; the flush below drops its requests, and
    // the queue's destructor has none left to report to it.
    RecordingOwner other;
    for (int i = 0; i < 6; ++i) {
        // Priorities -128, -88, -48 and so on fall in bands 0, 10, 20, up to 50, so queue order
        // equals index order and the two owners alternate. One call per owner therefore requires
        // the flush to group nodes that are not neighbours.
        PacketRequest* r
            = queue.makeRequest(i % 2 ? &other : &owner, &nodes[i], static_cast<int8_t>(i * 40 - 128), false, 0);
        queue.insert(r);
    }
    queue.flush();
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(owner.cleared, (std::vector<CacheNode*> { &nodes[0], &nodes[2], &nodes[4] }));
    EXPECT_EQ(other.cleared, (std::vector<CacheNode*> { &nodes[1], &nodes[3], &nodes[5] }));
    EXPECT_EQ(owner.lastBits, 4);
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(queue.first(), nullptr);
    // The queue works again after a flush.
    add(queue, 7, 0);
    EXPECT_EQ(order(queue), (std::vector<CacheNode*> { &nodes[7] }));
}

TEST_F(QueueFixture, DestructionReportsWhatIsStillQueued)
{
    {
        PacketRequestQueue queue(&fetcher, 1, 4);
        add(queue, 0, 0);
        add(queue, 1, 0);
    }
    EXPECT_EQ(owner.cleared.size(), 2u);
}

// A producer fills while a consumer serves and a third thread flushes; every
// request is either served or reported exactly once.
TEST(PacketRequestQueueThreadsTest, EveryRequestIsServedOrReportedOnce)
{
    BandsOnlyFetcher fetcher(6);
    PacketRequestQueue queue(&fetcher, 1, 16);
    constexpr int kRequests = 4000;
    std::vector<CacheNode> nodes(kRequests);
    RecordingOwner owner;
    std::atomic<bool> producing { true };
    std::vector<CacheNode*> served;
    std::atomic<int> refused { 0 };

    std::thread producer([&] {
        for (int i = 0; i < kRequests; ++i) {
            // Held across making and inserting, so the other threads cannot act between the two
            // steps. An eviction made here is reported from this thread at the unlock.
            queue.lock();
            PacketRequest* r
                = queue.makeRequest(&owner, &nodes[i], static_cast<int8_t>((i * 37) % 256 - 128), false, 0);
            if (r)
                queue.insert(r);
            queue.unlock();
            // After the unlock the consumer may already have served and released r, so it is only
            // compared with null here, never followed.
            if (!r)
                refused.fetch_add(1);
        }
        producing = false;
    });
    std::thread flusher([&] {
        while (producing)
            queue.flush();
    });
    for (;;) {
        // Read before the queue is looked at. The producer clears the flag after its last insert,
        // so a false here followed by an empty queue means that nothing more can arrive.
        const bool more = producing;
        queue.lock();
        PacketRequest* r = queue.first();
        if (r)
            queue.remove(r);
        queue.unlock();
        if (r) {
            served.push_back(r->node);
            queue.release(r);
        } else if (!more) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    flusher.join();
    queue.flush();

    // The other threads have been joined, so the owner's list can be read without its mutex. A
    // lost request would make the sum below fall short of 4000, and one both served and reported
    // would be counted twice for its node.
    std::map<CacheNode*, int> seen;
    for (CacheNode* node : served)
        ++seen[node];
    for (CacheNode* node : owner.cleared)
        ++seen[node];
    EXPECT_EQ(static_cast<int>(seen.size()) + refused.load(), kRequests);
    for (const auto& [node, times] : seen)
        ASSERT_EQ(times, 1) << "node " << (node - nodes.data());
}

} // namespace

namespace {

// Probed disk-cache entries held by requests, against a real disk cache: a
// request that leaves the queue unserved closes its entry.

class DiskEntryFetcher final : public PacketFetcher {
public:
    explicit DiskEntryFetcher(DiskCache* cache)
        : PacketFetcher(6, cache)
    {
    }
    Status request(NodeOwner*, CacheNode*) override { return kStatusSuccess; }
    // Does nothing, so the closed entries seen in the test below cannot come from this call.
    void closeNodeEntry(NodeOwner*, CacheNode*) override { }
    Status enqueue(NodeOwner*, CacheNode*, int8_t) override { return kStatusSuccess; }
    void pump() override { }
    uint8_t queueChannel() override { return 1; }
    void checkpointDiskCache() override { }
    void setRunning(bool) override { }
    bool isRunning() override { return false; }
};

TEST(PacketRequestQueueDiskTest, EvictedFlushedAndReleasedRequestsCloseTheirEntries)
{
    dctest::ScratchDirectory directory("streaming-queue-entries");
    DiskCache disk(directory.wide(), 64u << 20);
    ASSERT_TRUE(disk.isOpen());
    const uint16_t source = disk.registerSource(u"data.server", 80);
    ASSERT_NE(source, 0);
    std::vector<EntryHandle*> handles;
    // Each handle is opened on a stored entry and validates to more than 0 while open; the checks
    // below take 0 as the sign that it was closed.
    for (uint32_t i = 0; i < 4; ++i) {
        const DiskCacheId id = dctest::makeId(0x01020000, i);
        ASSERT_EQ(dctest::storeBytes(disk, source, id, dctest::patternFor(id, 3000)), kStatusSuccess);
        EntryHandle* handle = nullptr;
        ASSERT_EQ(disk.openEntry(source, id, &handle), kStatusSuccess);
        ASSERT_GT(disk.validateHandle(handle), 0u);
        handles.push_back(handle);
    }

    DiskEntryFetcher fetcher(&disk);
    RecordingOwner owner;
    std::vector<CacheNode> nodes(4);
    PacketRequestQueue queue(&fetcher, 1, 2);
    auto add = [&](int i, int8_t priority) {
        PacketRequest* request = queue.makeRequest(&owner, &nodes[i], priority, false, source);
        if (request) {
            // From here the request is answerable for the handle. When makeRequest refuses, the
            // handle stays with the test.
            request->diskEntry = handles[i]; // as the disk probe leaves it
            queue.insert(request);
        }
        return request;
    };
    // The queue holds two. Priorities 100, 0 and -100 fall in bands 57, 32 and 7, so the third
    // request pushes out the first and is then the first to be served.
    ASSERT_NE(add(0, 100), nullptr);
    ASSERT_NE(add(1, 0), nullptr);
    ASSERT_NE(add(2, -100), nullptr); // full: evicts request 0
    EXPECT_EQ(disk.validateHandle(handles[0]), 0u) << "the evicted request's entry is closed";
    EXPECT_GT(disk.validateHandle(handles[1]), 0u);

    PacketRequest* served = queue.first();
    ASSERT_EQ(served->node, &nodes[2]);
    queue.remove(served);
    queue.release(served);
    EXPECT_EQ(disk.validateHandle(handles[2]), 0u) << "a released request's entry is closed";

    queue.flush();
    EXPECT_EQ(disk.validateHandle(handles[1]), 0u) << "a flushed request's entry is closed";
    // This handle was never given to a request, so the test closes it itself before verifying the
    // cache.
    disk.closeEntry(handles[3]);
    std::vector<std::string> problems;
    EXPECT_TRUE(disk.verify(&problems)) << (problems.empty() ? "" : problems[0]);
}

} // namespace
