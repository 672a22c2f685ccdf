// The node cache, its queues and a pool worker together: the main thread
// asks for nodes and runs frames while the worker takes the handed-over
// requests, builds referents (which make child nodes) and reports back.
// Run under ThreadSanitizer as well.
#include "data/NodeCache.h"
#include "data/StreamingFakes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using streamtest::FakeFetcher;
using streamtest::fakeId;
using streamtest::fakeTypes;

TEST(StreamingThreadsTest, MainThreadFramesAndPoolWorkerDeliveriesAgree)
{
    fakeTypes();
    NodeCacheSettings settings;
    settings.memoryUsageMegabytes = 16;
    NodeCache cache(settings);
    auto made = std::make_unique<FakeFetcher>(cache, 6, 16);
    FakeFetcher* fetcher = made.get();
    cache.setFetcher(std::move(made));
    cache.setFetcherRunning(true);
    ASSERT_TRUE(fetcher->isRunning());

    constexpr uint32_t kNodes = 120;
    std::vector<CacheNode*> nodes;
    for (uint32_t i = 0; i < kNodes; ++i)
        nodes.push_back(cache.getNode(fakeId(i % 3 ? streamtest::kFakeType : streamtest::kFakeChildType, 7000 + i)));

    // Frames until every node has its referent; the worker runs once per
    // frame wake. Half the nodes are let go and asked for again now and then,
    // so unloading, re-queueing and delivery overlap.
    uint32_t frames = 0;
    for (;;) {
        uint32_t loaded = 0;
        for (uint32_t i = 0; i < kNodes; ++i) {
            if (cache.getReferent(nodes[i], static_cast<int8_t>(i % 200 - 100)))
                ++loaded;
        }
        if (frames % 13 == 3) {
            for (uint32_t i = 0; i < kNodes; i += 2) {
                cache.releaseNode(nodes[i]);
                nodes[i] = cache.getNode(fakeId(i % 3 ? streamtest::kFakeType : streamtest::kFakeChildType, 7000 + i));
            }
        }
        cache.updateFrame();
        ++frames;
        if (loaded == kNodes)
            break;
        if (frames >= 1000u) {
            std::string states;
            for (CacheNode* node : nodes)
                states += std::to_string(node->flags.load()) + "/" + std::to_string(node->list) + " ";
            FAIL() << "the worker stopped delivering: " << loaded << " loaded; " << states;
        }
        // The worker serves the pair just handed over while this thread
        // keeps using the cache.
        uint32_t spin = 0;
        fetcher->waitUntilServed([&] {
            cache.getReferent(nodes[spin++ % kNodes], 0);
            cache.statistics();
            std::this_thread::yield();
        });
    }
    cache.flushUnpinned(); // stops and restarts the worker around the flush
    EXPECT_TRUE(fetcher->isRunning());
    cache.setFetcherRunning(false);
    for (CacheNode* node : nodes)
        cache.releaseNode(node);
    cache.flushUnpinned();
    cache.updateFrame();
    EXPECT_EQ(cache.statistics().loadedNodeCount, 0u);
    EXPECT_EQ(cache.statistics().nodeCount, 0u);
    EXPECT_EQ(cache.loadedPages(), 0u);
}

TEST(StreamingThreadsTest, NodesMadeAndReleasedFromManyThreads)
{
    fakeTypes();
    NodeCache cache(NodeCacheSettings {});
    constexpr int kThreads = 4;
    constexpr uint32_t kIds = 64;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cache, t] {
            for (uint32_t round = 0; round < 50; ++round) {
                std::vector<CacheNode*> held;
                for (uint32_t i = 0; i < kIds; ++i) {
                    CacheNode* node = cache.getNode(fakeId(streamtest::kFakeType, (i * 7 + t) % kIds));
                    ASSERT_NE(node, nullptr);
                    ASSERT_EQ(node->id, fakeId(streamtest::kFakeType, (i * 7 + t) % kIds));
                    held.push_back(node);
                }
                for (CacheNode* node : held)
                    cache.releaseNode(node);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(cache.listCount(NodeCache::kActiveList), 0u);
    EXPECT_EQ(cache.listCount(NodeCache::kUnreferencedList), kIds);
    // Freed within the frames' budgets, some every frame.
    while (cache.statistics().nodeCount > 0) {
        const uint32_t before = cache.statistics().nodeCount;
        cache.updateFrame();
        ASSERT_LT(cache.statistics().nodeCount, before);
    }
}

} // namespace
