/*
 * Builds a node cache with a real packet fetcher behind it and drives both by hand, frame by
 * frame. The constructor hands the fetcher to the cache, node() collects the nodes to load, and
 * frameUntilSettled() alternates between waiting for deliveries and running frames. The fetcher's
 * wake callback counts into state that waitForWakes() blocks on.
 */
#include "data/e2e/Stream.h"

#include "data/DatabaseRoot.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"
#include "data/fetcher/FetcherHarness.h"
#include "net/HttpRequest.h"

#include <gtest/gtest.h>

#include <chrono>

namespace e2etest {

void registerEverything()
{
    static const bool done = [] {
        registerNodeTypes();
        registerPacketBuilders();
        fetchtest::types();
        return true;
    }();
    (void)done;
}

FetcherSettings serverSettings(uint16_t port)
{
    FetcherSettings settings;
    settings.host = u"127.0.0.1";
    settings.port = port;
    settings.numServers = 2;
    settings.rate = 0; // the worker runs when a frame wakes it
    settings.maxActiveNet = 4;
    settings.responseTimeout = 10;
    return settings;
}

namespace {
NodeCacheSettings cacheSettings()
{
    NodeCacheSettings settings;
    settings.memoryUsageMegabytes = 64;
    return settings;
}
} // namespace

Stream::Stream(
    const std::string& cacheFolder, const FetcherSettings& settings, const char16_t* client, LocalPacketSource* local)
    : box(std::make_shared<FetcherSettingsBox>(settings))
    , cache(cacheSettings())
{
    registerEverything();
    FetcherEnvironment environment;
    environment.cacheDirectory = std::u16string(cacheFolder.begin(), cacheFolder.end());
    environment.diskUsageBytes = uint64_t(64) << 20;
    environment.wakeMainThread = [this] {
        // The count changes under the lock, so a waiter cannot test it, miss the notification and
        // then sleep.
        std::lock_guard<std::mutex> hold(wakeLock_);
        wakes.fetch_add(1);
        woken_.notify_all();
    };
    environment.localSource = local;
    environment.makeConnection = [client](std::u16string_view host, uint16_t port, BufferAllocator* allocator) {
        return createHttpServer(host, port, allocator, client);
    };
    auto made = std::make_unique<PacketFetcherImpl>(cache, box, std::move(environment));
    // The cache takes ownership in the next step; the raw pointer is good only until setFetcher
    // replaces the fetcher.
    fetcher = made.get();
    cache.setFetcher(std::move(made));
}

Stream::~Stream()
{
    cache.setFetcherRunning(false);
    for (CacheNode* node : nodes_)
        cache.releaseNode(node);
    cache.checkpointDiskCache();
    // The wake callback uses the lock and condition variable, which are declared after the cache
    // and so destroyed before it; the fetcher has to go while they still exist.
    cache.setFetcher(nullptr);
}

CacheNode* Stream::node(const CacheNodeId& id)
{
    // Each successful call adds an entry, so asking twice for one id leads to two releases in the
    // destructor.
    CacheNode* made = cache.getNode(id);
    EXPECT_NE(made, nullptr);
    if (made)
        nodes_.push_back(made);
    return made;
}

bool Stream::waitForWakes(int count, double seconds)
{
    std::unique_lock<std::mutex> hold(wakeLock_);
    return woken_.wait_for(hold, std::chrono::duration<double>(seconds), [&] { return wakes.load() >= count; });
}

bool Stream::frameUntilSettled(const std::vector<CacheNode*>& nodes, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        bool settled = true;
        bool allLoaded = true;
        bool waiting = false;
        for (CacheNode* node : nodes) {
            if (cache.getReferent(node, 0))
                continue;
            allLoaded = false;
            // A failed node counts as settled but not as loaded, so one failure among loaded nodes
            // ends the loop with false.
            if (!node->has(kNodeFailed))
                settled = false;
            if (node->has(kNodeRequested))
                waiting = true;
        }
        if (settled)
            return allLoaded;
        // Without this wait the loop could spend all its frames before a download arrives.
        if (waiting && fetcher->waitingDeliveries() == 0)
            fetcher->waitForDeliveries(1, 10.0);
        cache.updateFrame();
        ++frames_;
    }
    return false;
}

} // namespace e2etest
