/*
 * Drives a NodeCache through loading, pinning, failing, purging and destruction, with a fake
 * fetcher and a hand-moved clock in place of network and time. A node is obtained with getNode,
 * asked for with getReferent or pinNode, filled through markRequested, populateNode and
 * completeRequests, and given back with releaseNode; updateFrame then hands over queued requests
 * and purges what nobody references. The tests read the outcome from the node's flags, the list it
 * sits on and the cache's statistics. The fake node types are shared by the whole process, so
 * their counters are compared as differences.
 */
#include "data/NodeCache.h"

#include "common/base/Log.h"
#include "common/base/PageRegionAllocator.h"
#include "data/StreamingFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using streamtest::FakeFetcher;
using streamtest::fakeId;
using streamtest::fakeTypes;
using streamtest::kFakeArenaType;
using streamtest::kFakeChildType;
using streamtest::kFakeType;

// Sends both log channels to a file for one test and reads it back.
class CapturedLog {
public:
    // The process id in the name keeps test processes that run side by side from writing to the
    // same file. The path is widened character by character, which holds for ASCII paths only.
    CapturedLog()
        : path_(std::string(OV3D_BINARY_DIR) + "/test-scratch/streaming-log-" + std::to_string(::getpid()))
    {
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        const std::u16string wide(path_.begin(), path_.end());
        openLogChannels(wide.c_str(), true, wide.c_str(), true);
    }
    ~CapturedLog()
    {
        // The channels are closed first, so that the log no longer has the file open when it is
        // removed.
        closeLogChannels();
        std::filesystem::remove(path_);
    }
    // Reads the whole file afresh on each call, while the channels are still open, so a test can
    // look at the log in the middle of its run.
    std::string text()
    {
        std::ifstream in(path_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string path_;
};

// Builds the cache in its constructor, so a derived fixture that needs other settings has to pass
// them up rather than change them later. The cache owns the fetcher; the raw pointer kept beside
// it is valid only as long as the cache lives, and must not be used after cache.reset().
class NodeCacheFixture : public testing::Test {
protected:
    explicit NodeCacheFixture(NodeCacheSettings settings = {})
    {
        fakeTypes();
        cache = std::make_unique<NodeCache>(settings, clock.function());
        auto made = std::make_unique<FakeFetcher>(*cache);
        fetcher = made.get();
        cache->setFetcher(std::move(made));
    }

    // Loads a node the way the fetcher's worker does, without a queue.
    void load(CacheNode* node)
    {
        // The order matters: the node is marked as requested before data is made for it, and the
        // result is reported only after the data has been released. Any status other than success
        // is reported as permanent, so a failed population leaves the node flagged kNodeFailed. A
        // failed ASSERT here leaves just this helper, not the calling test.
        cache->markRequested(0, &node, 1);
        MemoryBlock* data = node->type->allocateData(*cache, *node, 4096, 8);
        ASSERT_NE(data, nullptr);
        const Status status = cache->populateNode(node, data);
        data->release();
        NodeResult result { node, status, status != kStatusSuccess };
        cache->completeRequests(&result, 1);
    }

    uint8_t flags(CacheNode* node) { return node->flags.load(); }

    // Declared before the cache, and so destroyed after it: the cache reads time through a
    // function taken from this clock.
    streamtest::ManualClock clock;
    std::unique_ptr<NodeCache> cache;
    FakeFetcher* fetcher;
};

class NodeCacheTest : public NodeCacheFixture { };

TEST_F(NodeCacheTest, NodeLifecycleFromUnreferencedToFreed)
{
    const CacheNodeId id = fakeId(kFakeType, 1);
    // The counters belong to the shared fake type and may already have been raised by earlier
    // tests, so the test remembers where they stood.
    const int createdBefore = fakeTypes().plain.created;
    const int destroyedBefore = fakeTypes().plain.destroyed;
    CacheNode* node = cache->getNode(id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(cache->getNode(id), node) << "the same id gives the same node";
    // The two getNode calls above took two references. This gives one back, and the step named
    // "last reference gone" gives back the other.
    cache->releaseNode(node);

    struct Step {
        const char* name;
        std::function<void()> action;
        NodeCache::ListIndex list;
        uint8_t flags;
        uint32_t nodes;
    };
    // The steps form one sequence on the same node: each starts from the state the one before it
    // left, so they can't be reordered or run alone. The flags are compared as a whole byte, which
    // also shows that bits of an earlier stage, such as kNodeQueued4 after loading, are gone.
    const Step steps[] = {
        { "referenced: active", [] {}, NodeCache::kActiveList, 0, 1 },
        { "asked for: queued in the filling pair (channel 4)", [&] { EXPECT_EQ(cache->getReferent(node, 0), nullptr); },
            NodeCache::kActiveList, kNodeQueued4, 1 },
        { "asked again in the same frame: not queued twice", [&] { EXPECT_EQ(cache->getReferent(node, 0), nullptr); },
            NodeCache::kActiveList, kNodeQueued4, 1 },
        { "frame pump hands the pair over: the bit stays", [&] { cache->updateFrame(); }, NodeCache::kActiveList,
            kNodeQueued4, 1 },
        { "worker takes it: requested, then loaded", [&] { EXPECT_EQ(fetcher->serveHandedOver(), 1u); },
            NodeCache::kLoadedList, kNodeLoaded, 1 },
        { "loaded: the referent", [&] { EXPECT_NE(cache->getReferent(node, 0), nullptr); }, NodeCache::kLoadedList,
            kNodeLoaded, 1 },
        { "last reference gone: purge candidate", [&] { cache->releaseNode(node); }, NodeCache::kPurgeList,
            kNodeLoaded | kNodePurgeCandidate, 1 },
        { "purge unloads it and frees the record", [&] { cache->updateFrame(); }, NodeCache::kUnreferencedList, 0, 0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        // After the last step the record has been freed, so the node may no longer be read; a
        // count of 0 skips these checks.
        if (step.nodes) {
            EXPECT_EQ(cache->listOf(node), step.list);
            EXPECT_EQ(flags(node), step.flags);
        }
        EXPECT_EQ(cache->statistics().nodeCount, step.nodes);
    }
    EXPECT_EQ(fakeTypes().plain.created - createdBefore, 1);
    EXPECT_EQ(fakeTypes().plain.destroyed - destroyedBefore, 1);
    ASSERT_EQ(fetcher->closedEntries.size(), 1u);
    EXPECT_EQ(fetcher->closedEntries[0], id) << "unloading forgets the node's disk entry";
    EXPECT_EQ(cache->loadedPages(), 0u);
    EXPECT_EQ(cache->activePages(), 0u);
}

TEST_F(NodeCacheTest, NodeQueuedInTheFillingPairIsQueuedAgainInTheNextPairOnly)
{
    CacheNode* node = cache->getNode(fakeId(kFakeType, 2));
    cache->getReferent(node, 0);
    EXPECT_EQ(flags(node), kNodeQueued4);
    cache->updateFrame(); // the pair of channel 4 is handed over
    EXPECT_EQ(cache->statistics().queuedCount, 1u);
    cache->getReferent(node, 0);
    EXPECT_EQ(flags(node), kNodeQueued4 | kNodeQueued2) << "queued again in the new filling pair";
    // A repeat in the same filling pair adds nothing: after the handover below, one queued entry
    // and one queue bit are left.
    cache->getReferent(node, 0);
    cache->updateFrame(); // channel 2 handed over; channel 4's leftovers dropped
    EXPECT_EQ(flags(node), kNodeQueued2);
    EXPECT_EQ(cache->statistics().queuedCount, 1u);
    // An empty filling pair is not swapped in, so the request handed over earlier is still there
    // for the worker to serve two lines on.
    cache->updateFrame(); // nothing queued: the pairs stay
    EXPECT_EQ(flags(node), kNodeQueued2);
    EXPECT_EQ(fetcher->serveHandedOver(), 1u);
    EXPECT_EQ(flags(node), kNodeLoaded);
    cache->releaseNode(node);
}

TEST_F(NodeCacheTest, NodeWithoutReferencesIsNeverQueued)
{
    CacheNode* node = cache->getNode(fakeId(kFakeType, 3));
    // With the one from getNode this makes two references, so the first release below leaves the
    // node in use and the second one orphans it.
    cache->addRef(node);
    cache->releaseNode(node);
    cache->releaseNode(node);
    EXPECT_EQ(cache->listOf(node), NodeCache::kUnreferencedList);
    // Without a reference the request is dropped at once: no referent comes back, no queue bit is
    // set, and the next frame has nothing to hand over.
    EXPECT_EQ(cache->getReferent(node, -128), nullptr);
    EXPECT_EQ(flags(node), 0);
    cache->updateFrame();
    EXPECT_EQ(cache->statistics().queuedCount, 0u);
    EXPECT_EQ(cache->statistics().nodeCount, 0u) << "freed by the purge";
}

TEST_F(NodeCacheTest, UnknownTypeIsRefusedWithTypeAndVersionInTheMessage)
{
    CapturedLog log;
    CacheNodeId id = fakeId(kFakeType, 1);
    id.words[0] = 0x09EE0000; // type 0xEE version 9
    EXPECT_EQ(cache->getNode(id), nullptr);
    // The message prints both numbers in decimal, so type 0xEE shows up as 238.
    EXPECT_NE(log.text().find("id with invalid type/versions (238/9)"), std::string::npos) << log.text();
    EXPECT_EQ(cache->statistics().nodeCount, 0u);
}

TEST_F(NodeCacheTest, NodeLoadedWhileUnreferencedIsAPurgeCandidateAndGoesFirst)
{
    // This node stays referenced and loaded throughout, as the counterpart that the purge has to
    // leave alone.
    CacheNode* kept = cache->getNode(fakeId(kFakeType, 10));
    load(kept);
    CacheNode* orphan = cache->getNode(fakeId(kFakeType, 11));
    // The steps of load() are written out here because the release has to fall between the request
    // and its completion.
    cache->markRequested(0, &orphan, 1);
    cache->releaseNode(orphan); // the load is under way; nobody wants it any more
    EXPECT_EQ(cache->listOf(orphan), NodeCache::kActiveList) << "requested keeps it off the unreferenced list";
    MemoryBlock* data = orphan->type->allocateData(*cache, *orphan, 4096, 8);
    ASSERT_EQ(cache->populateNode(orphan, data), kStatusSuccess);
    data->release();
    NodeResult done { orphan, kStatusSuccess, false };
    cache->completeRequests(&done, 1);
    EXPECT_EQ(cache->listOf(orphan), NodeCache::kPurgeList);
    EXPECT_EQ(flags(orphan), kNodeLoaded | kNodePurgeCandidate);
    // Pages of a purge candidate still count as loaded but no longer as active, so the two totals
    // differ by exactly the orphan's pages.
    EXPECT_EQ(cache->activePages(), cache->loadedPages() - orphan->loadedPages);

    const uint32_t closedBefore = static_cast<uint32_t>(fetcher->closedEntries.size());
    cache->updateFrame();
    ASSERT_EQ(fetcher->closedEntries.size(), closedBefore + 1);
    EXPECT_EQ(fetcher->closedEntries.back(), fakeId(kFakeType, 11));
    EXPECT_EQ(cache->listOf(kept), NodeCache::kLoadedList);
    EXPECT_EQ(cache->statistics().nodeCount, 1u);
    cache->releaseNode(kept);
}

TEST_F(NodeCacheTest, TransientFailureAsksAgainAndPermanentFailureStaysUntilCleared)
{
    CacheNode* node = cache->getNode(fakeId(kFakeType, 20));
    cache->markRequested(0, &node, 1);
    // The last field says whether the failure is permanent. With false the node drops back to no
    // flags at all, and the next getReferent queues it again.
    NodeResult transient { node, kErrConnectFailed, false };
    cache->completeRequests(&transient, 1);
    EXPECT_EQ(flags(node), 0);
    EXPECT_EQ(cache->getReferent(node, 0), nullptr);
    EXPECT_TRUE(node->has(kNodeQueued4)) << "asked for again";

    // The first argument names the queue bit to take away: kNodeQueued4 goes and kNodeRequested
    // comes, which is why the next check finds that one bit alone.
    cache->markRequested(kNodeQueued4, &node, 1); // the worker takes the request
    EXPECT_EQ(flags(node), kNodeRequested);
    NodeResult permanent { node, kErrIoFailed, true };
    cache->completeRequests(&permanent, 1);
    EXPECT_EQ(flags(node), kNodeFailed);
    EXPECT_EQ(cache->getReferent(node, 0), nullptr);
    EXPECT_EQ(flags(node), kNodeFailed) << "a failed node is not queued";
    EXPECT_EQ(cache->pinNode(node), nullptr);
    EXPECT_EQ(fetcher->requestCalls, 0) << "a failed node is not asked for, not even blocking";

    // The failed flag outlives any number of requests; until it is cleared, getReferent and
    // pinNode return null without going to the fetcher.
    cache->clearFailed(node);
    EXPECT_NE(cache->pinNode(node), nullptr) << "cleared: the blocking load runs again";
    EXPECT_EQ(cache->listOf(node), NodeCache::kPinnedList);
    cache->releaseNode(node);
}

TEST_F(NodeCacheTest, BlockingLoadAsksAtMostRetriesPlusOneTimes)
{
    // The retries come on top of the first request, so 1 retry allows 2 calls. A success or a
    // permanent failure ends the loop early: with 3 retries and a permanent failure, 1 of 4
    // possible calls is made.
    struct Case {
        const char* name;
        uint32_t retries;
        std::vector<streamtest::Outcome> outcomes;
        int expectedCalls;
        bool loaded;
    } const cases[] = {
        { "retries 0, transient failure: asked once", 0, { { kErrConnectFailed, false } }, 1, false },
        { "retries 1, two transient failures: asked twice", 1,
            { { kErrConnectFailed, false }, { kErrConnectFailed, false } }, 2, false },
        { "retries 1, failure then success", 1, { { kErrConnectFailed, false }, { kStatusSuccess, false } }, 2, true },
        { "retries 3, permanent failure stops at once", 3, { { kErrIoFailed, true } }, 1, false },
        { "retries 3, success at once", 3, {}, 1, true },
    };
    uint32_t index = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes a new id, from 100 up, so that a failed flag or a loaded referent from
        // one case can't decide the next.
        CacheNode* node = cache->getNode(fakeId(kFakeType, index++));
        // The outcomes are used up one per call, and an empty list lets the request succeed, as
        // the last case relies on.
        fetcher->blockingOutcomes.assign(c.outcomes.begin(), c.outcomes.end());
        fetcher->requestCalls = 0;
        void* referent = cache->getReferentBlocking(node, c.retries);
        EXPECT_EQ(fetcher->requestCalls, c.expectedCalls);
        EXPECT_EQ(referent != nullptr, c.loaded);
        EXPECT_EQ(node->has(kNodeLoaded), c.loaded);
        cache->releaseNode(node);
    }
}

TEST_F(NodeCacheTest, PinnedNodeIsPinnedOnceAndNeverUnloaded)
{
    CacheNode* node = cache->getNode(fakeId(kFakeType, 30));
    void* referent = cache->pinNode(node);
    ASSERT_NE(referent, nullptr);
    EXPECT_EQ(flags(node), kNodeLoaded | kNodePinned);
    // A null result does not have to mean that nothing is loaded: a node that is already pinned
    // gives null too, while getReferent still returns its referent.
    EXPECT_EQ(cache->pinNode(node), nullptr) << "pinning twice";
    EXPECT_EQ(cache->getReferent(node, 0), referent);
    EXPECT_EQ(cache->listOf(node), NodeCache::kPinnedList) << "use does not move a pinned node";

    cache->releaseNode(node);
    EXPECT_EQ(cache->listOf(node), NodeCache::kPinnedList) << "losing the last reference does not unpin";
    // Both ways of unloading are tried, the explicit flush and the purge of a frame, on a node
    // that has no references left.
    cache->flushUnpinned();
    cache->updateFrame();
    EXPECT_TRUE(node->has(kNodeLoaded));
    EXPECT_EQ(cache->statistics().loadedNodeCount, 1u);

    // A loaded purge candidate is pinned too, and its pages count as active again.
    CacheNode* candidate = cache->getNode(fakeId(kFakeType, 31));
    load(candidate);
    cache->releaseNode(candidate);
    // A new reference alone does not take the node off the purge list; it is the pin below that
    // moves it and clears kNodePurgeCandidate.
    cache->addRef(candidate);
    ASSERT_EQ(cache->listOf(candidate), NodeCache::kPurgeList);
    const uint32_t activeBefore = cache->activePages();
    ASSERT_NE(cache->pinNode(candidate), nullptr);
    // load() goes past the fetcher, so the count of 1 comes from pinning the first node; the
    // candidate had its data already.
    EXPECT_EQ(fetcher->requestCalls, 1) << "only the first pin had to load";
    EXPECT_EQ(cache->activePages(), activeBefore + candidate->loadedPages);
    EXPECT_EQ(flags(candidate), kNodeLoaded | kNodePinned);
    cache->releaseNode(candidate);
}

TEST_F(NodeCacheTest, FrameRateStaysFiniteOverFramesOfNoLength)
{
    cache->updateFrame(); // dt 0 right after creation
    EXPECT_EQ(cache->statistics().frameRate, 0);
    // The first frame with a length sets the rate directly, 1 / 0.1 = 10, without mixing it with
    // the initial 0.
    clock.advance(0.1);
    cache->updateFrame();
    EXPECT_NEAR(cache->statistics().frameRate, 10, 1e-9);
    cache->updateFrame(); // no time passed
    EXPECT_NEAR(cache->statistics().frameRate, 10, 1e-9);
    clock.advance(-5); // a clock that steps back says nothing either
    cache->updateFrame();
    EXPECT_NEAR(cache->statistics().frameRate, 10, 1e-9);
    // The length is measured from the stepped-back time, so this frame lasts 0.05 s and not -4.95
    // s. Its rate of 20 enters with a weight of a tenth: 0.1 * 20 + 0.9 * 10 = 11.
    clock.advance(0.05);
    cache->updateFrame();
    EXPECT_NEAR(cache->statistics().frameRate, 0.1 * 20 + 0.9 * 10, 1e-9);
    EXPECT_TRUE(std::isfinite(cache->statistics().frameRate));
}

TEST_F(NodeCacheTest, PopulateFailureIsReportedAndReleasesWhatWasBuilt)
{
    CapturedLog log;
    CacheNode* node = cache->getNode(fakeId(kFakeType, 40));
    // Makes the fake type fail one creation; load() then reports the failure as permanent, hence
    // kNodeFailed below.
    fakeTypes().plain.failures = 1;
    load(node);
    EXPECT_EQ(flags(node), kNodeFailed);
    EXPECT_EQ(node->arena, nullptr);
    EXPECT_EQ(node->referent, nullptr);
    EXPECT_NE(log.text().find("could not populate node 01040001-00000010-"), std::string::npos) << log.text();

    // Data that lives in the node's own arena survives a failed population
    // until the fetcher lets go of it.
    CacheNode* arenaNode = cache->getNode(fakeId(kFakeArenaType, 41));
    fakeTypes().arena.failures = 1;
    MemoryBlock* data = arenaNode->type->allocateData(*cache, *arenaNode, 8192, 8);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(cache->populateNode(arenaNode, data), kErrDecodeFailed);
    // Writes over the whole block after the failure: the memory must still be there, because the
    // caller holds the data until its own release().
    std::memset(data->data, 1, data->size);
    data->release();
    // Population without data ends in the same error code as a failed decode, and the node can
    // still be released and freed afterwards.
    EXPECT_EQ(cache->populateNode(arenaNode, nullptr), kErrDecodeFailed);
    cache->releaseNode(arenaNode);
    cache->releaseNode(node);
    cache->updateFrame();
    EXPECT_EQ(cache->statistics().nodeCount, 0u);
}

TEST_F(NodeCacheTest, SecondDeliveryDoesNotReplaceALoadedReferent)
{
    CacheNode* node = cache->getNode(fakeId(kFakeType, 45));
    load(node);
    void* referent = node->referent;
    MemoryBlock* data = node->type->allocateData(*cache, *node, 64, 8);
    // The refusal leaves the new block with the caller, who has to release it as after a success.
    EXPECT_EQ(cache->populateNode(node, data), kErrObjectExists);
    data->release();
    // A second success report for the same node must not count it as loaded twice.
    NodeResult again { node, kStatusSuccess, false };
    cache->completeRequests(&again, 1);
    EXPECT_EQ(node->referent, referent);
    EXPECT_EQ(cache->statistics().loadedNodeCount, 1u);
    // Even with the permanent field set, the result is ignored for a node that is loaded, so the
    // failed flag stays off.
    NodeResult lateFailure { node, kErrObjectExists, true };
    cache->completeRequests(&lateFailure, 1);
    EXPECT_EQ(flags(node), kNodeLoaded) << "a late failure does not poison a loaded node";
    EXPECT_EQ(cache->getReferent(node, 0), referent);
    cache->releaseNode(node);
}

TEST_F(NodeCacheTest, ReferentThatMakesChildNodesReleasesThemWhenUnloaded)
{
    CacheNode* parent = cache->getNode(fakeId(kFakeChildType, 50));
    load(parent);
    ASSERT_TRUE(parent->has(kNodeLoaded));
    // The second node is the child, which the parent's referent asked the cache for while it was
    // being built.
    EXPECT_EQ(cache->statistics().nodeCount, 2u);
    cache->releaseNode(parent);
    cache->updateFrame(); // parent unloaded, child released; both freed
    EXPECT_EQ(cache->statistics().nodeCount, 0u);
}

TEST_F(NodeCacheTest, DestructionFreesEveryNodeWithItsReferent)
{
    const int destroyedBefore = fakeTypes().plain.destroyed;
    // Mixes the states a node can be in when the cache goes: loaded or not by odd and even, still
    // referenced for multiples of 3, and number 7 pinned after its last reference is gone. No
    // frame runs, so nothing is purged beforehand.
    for (uint32_t i = 0; i < 20; ++i) {
        CacheNode* node = cache->getNode(fakeId(kFakeType, 200 + i));
        if (i % 2)
            load(node);
        if (i % 3)
            cache->releaseNode(node);
        if (i == 7)
            cache->pinNode(node);
    }
    cache.reset();
    // Ten of the twenty indices are odd and were loaded. Number 7 is one of them, so pinning it
    // adds no further referent.
    EXPECT_EQ(fakeTypes().plain.destroyed - destroyedBefore, 10);
}

// Memory pass settings: the smallest overhead share makes a thousand
// referenced node records exceed the cache pool's limit, so the pass runs.
NodeCacheSettings memoryPassSettings()
{
    NodeCacheSettings settings;
    settings.overheadMargin = 0.00625;
    settings.memoryUsageMegabytes = 16;
    settings.unloadSeconds = 1000; // the pass is not cut short by time here
    return settings;
}

class NodeCacheMemoryPassTest : public NodeCacheFixture {
protected:
    NodeCacheMemoryPassTest()
        : NodeCacheFixture(memoryPassSettings())
    {
    }
};

TEST_F(NodeCacheMemoryPassTest, NodesUsedWithinTheLastSixFramesSurvive)
{
    // The filler is referenced but never loaded: its records take up the memory that starts the
    // pass, and their references keep the purge from freeing them before the end.
    std::vector<CacheNode*> filler;
    for (uint32_t i = 0; i < 1500; ++i)
        filler.push_back(cache->getNode(fakeId(kFakeType, 10000 + i)));
    // Ages 0 to 8, so that two of them, 7 and 8, fall outside the window of six frames.
    constexpr uint32_t kAges = 9;
    CacheNode* byAge[kAges];
    for (uint32_t age = 0; age < kAges; ++age) {
        byAge[age] = cache->getNode(fakeId(kFakeType, 500 + age));
        load(byAge[age]);
    }
    constexpr uint32_t kFinalFrame = 20;
    while (cache->frameCounter() < kFinalFrame) {
        // A node of age n is used up to frame 20 - n and then left alone. Age 6 is last used in
        // frame 14, which is the pin frame, and stays; age 7 is last used in frame 13 and is
        // unloaded.
        const uint32_t frame = cache->frameCounter();
        // Oldest use first, so that the list's order follows the ages.
        for (int age = kAges - 1; age >= 0; --age)
            if (frame <= kFinalFrame - static_cast<uint32_t>(age))
                cache->getReferent(byAge[age], 0);
        cache->updateFrame();
    }
    EXPECT_EQ(cache->pinFrame(), kFinalFrame - 6);
    for (uint32_t age = 0; age < kAges; ++age)
        EXPECT_EQ(byAge[age]->has(kNodeLoaded), age <= 6) << "node last used " << age << " frames ago";
    for (CacheNode* node : byAge)
        cache->releaseNode(node);
    for (CacheNode* node : filler)
        cache->releaseNode(node);
}

TEST_F(NodeCacheMemoryPassTest, PinWindowFollowsTheSettingsQuotient)
{
    // The window is pinSeconds / frameSeconds in whole frames, not cut off: 0.05 / 0.02 = 2.5
    // gives 3, and 0.1 / 0.0166666667, a hair under 6, gives 6.
    struct Case {
        double pinSeconds, frameSeconds;
        uint32_t window;
    } const cases[] = {
        { 0.1, 0.016666666666666666, 6 }, // the schema's defaults
        { 0.1, 0.0166666667, 6 }, { 0.1, 0, 6 }, // frame time not above 0 counts as 1/60
        { 0.1, -1, 6 }, { 0, 1.0 / 60, 1 }, // quotient not above 0: one frame
        { 0.05, 0.02, 3 }, { 1e300, 1e-300, 0xFFFFFFFF }, // a huge quotient does not wrap
    };
    for (const Case& c : cases) {
        NodeCacheSettings settings;
        settings.pinSeconds = c.pinSeconds;
        settings.frameSeconds = c.frameSeconds;
        NodeCache local(settings, clock.function());
        // The clock is not advanced, so the window has to come from the settings and not from
        // measured frame times.
        for (int i = 0; i < 30; ++i)
            local.updateFrame();
        const uint32_t frame = local.frameCounter();
        // A window at least as wide as the frame counter puts the pin frame at 0; a plain
        // subtraction would wrap around.
        const uint32_t expected = frame > c.window ? frame - c.window : 0;
        EXPECT_EQ(local.pinFrame(), expected) << c.pinSeconds << " / " << c.frameSeconds;
    }
}

class NodeCachePurgeBudgetTest : public NodeCacheFixture { };

TEST_F(NodeCachePurgeBudgetTest, PurgeSpreadsOverFramesAndReleasesEveryPage)
{
    // Every clock read takes 0.1 ms: the 0.5 ms budget allows a handful of
    // unloads per frame.
    constexpr uint32_t kNodes = 400;
    const int destroyedBefore = fakeTypes().plain.destroyed;
    std::vector<CacheNode*> nodes;
    for (uint32_t i = 0; i < kNodes; ++i) {
        nodes.push_back(cache->getNode(fakeId(kFakeType, 3000 + i)));
        load(nodes.back());
    }
    const uint32_t pagesLoaded = cache->loadedPages();
    // The purge works on at least 3 pages per node, 1200 in all.
    ASSERT_GE(pagesLoaded, kNodes * 3);
    for (CacheNode* node : nodes)
        cache->releaseNode(node);
    EXPECT_EQ(cache->activePages(), 0u);
    // The clock starts to run by itself only now, so that loading and releasing above cost no
    // time.
    clock.setStepPerRead(0.0001);
    uint32_t frames = 0;
    uint32_t previous = cache->statistics().loadedNodeCount;
    while (cache->statistics().loadedNodeCount > 0) {
        cache->updateFrame();
        const uint32_t now = cache->statistics().loadedNodeCount;
        ASSERT_LT(now, previous) << "every frame unloads some";
        // At 0.1 ms per read, 0.5 ms are spent after about five reads; the limit of 10 leaves some
        // room above that.
        ASSERT_LE(previous - now, 10u) << "a frame unloads no more than its budget allows";
        previous = now;
        ASSERT_LT(++frames, kNodes) << "no progress";
    }
    EXPECT_GT(frames, 1u);
    // The records are freed, and then the spare pages go back to the system,
    // over the next frames too, a few at a time.
    while (cache->statistics().nodeCount > 0) {
        const uint32_t before = cache->statistics().nodeCount;
        cache->updateFrame();
        ASSERT_LT(cache->statistics().nodeCount, before) << "each frame frees some";
    }
    const uint64_t committed = cache->statistics().committedBytes;
    ASSERT_GT(committed, 0u);
    // The frame count goes on from the unloading loop, with a higher limit of 10 * 400 = 4000, so
    // a cache that stops giving pages back fails the test instead of hanging it.
    while (cache->statistics().committedBytes > 0) {
        const uint64_t before = cache->statistics().committedBytes;
        cache->updateFrame();
        ASSERT_LT(cache->statistics().committedBytes, before) << "each frame gives some back";
        ASSERT_LT(++frames, 10 * kNodes) << "no progress";
    }
    EXPECT_EQ(cache->loadedPages(), 0u);
    EXPECT_EQ(cache->statistics().nodeBytes, 0u);
    EXPECT_EQ(cache->statistics().nodeCount, 0u);
    EXPECT_EQ(fakeTypes().plain.destroyed - destroyedBefore, static_cast<int>(kNodes));
}

} // namespace

namespace {

TEST(NodeCacheSingletonTest, MadeOnceFromTheStartUpSetupAndDestroyedWithItsFetcher)
{
    streamtest::fakeTypes();
    int fetchersMade = 0;
    NodeCacheSetup setup;
    setup.settings.memoryUsageMegabytes = 20;
    setup.makeFetcher = [&](NodeCache& cache) {
        ++fetchersMade;
        return std::make_unique<streamtest::FakeFetcher>(cache);
    };
    // Has to come before the first getNodeCache, since that call builds the cache and its fetcher
    // from the setup; later calls return the same cache and make no second fetcher.
    setNodeCacheSetup(setup);
    NodeCache* cache = getNodeCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(getNodeCache(), cache);
    EXPECT_EQ(fetchersMade, 1);
    ASSERT_NE(cache->fetcher(), nullptr);
    CacheNode* node = cache->getNode(streamtest::fakeId(streamtest::kFakeType, 1));
    ASSERT_NE(cache->pinNode(node), nullptr);
    // The node is not released first: destruction takes it along whatever its references, and the
    // pointer is dead from here on.
    destroyNodeCache(); // frees the pinned node and its referent too
    destroyNodeCache(); // a second call finds nothing
    // The setup's lambda refers to the local fetchersMade, so it must not stay installed once this
    // test has returned.
    setNodeCacheSetup(NodeCacheSetup {});
}

} // namespace
