// The watches that keep streaming's copies of the settings current: each
// value the fetcher's snapshot is made of republishes it, "Memory Usage"
// becomes the node cache's budget, the terrain and drawables settings reach
// the decoders, and switching the network back on lets what failed meanwhile
// be asked for again. Changes go through a change queue as in the program.
#include "app/StreamingSettings.h"

#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/mwMesh.h"
#include "common/registry/ChangeQueue.h"
#include "common/settings/SettingsFixture.h"
#include "data/DatabaseRoot.h"
#include "data/FetcherSettings.h"
#include "data/NodeCache.h"
#include "data/NodeCacheSettings.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr Status kNoSource = 0xE0000009; // the fetcher's answer with the network off

class StreamingSettingsTest : public SettingsTest {
protected:
    StreamingSettingsTest()
    {
        registerNodeTypes();
        setTerrainDecodeSettings({});
        setDrawablesDecodeSettings({});
    }
    ~StreamingSettingsTest() override
    {
        stopWatchingStreamingSettings();
        setTerrainDecodeSettings({});
        setDrawablesDecodeSettings({});
    }

    // The schema, a cache on it and a snapshot box taken now (as the program
    // takes it before the database root and the statistics are read).
    mwRoot& start()
    {
        mwRoot& root = build();
        cache = std::make_unique<NodeCache>(readNodeCacheSettings(root));
        box = std::make_shared<FetcherSettingsBox>(readFetcherSettings(root));
        return root;
    }
    void watch(mwRoot& root) { watchStreamingSettings(root, &queue, cache.get(), box); }

    // A node in use that failed for good, as a request with the network off leaves it.
    CacheNode* failedNode(int32_t version)
    {
        CacheNode* node = cache->getNode(databaseRootNodeId(version));
        cache->markRequested(0, &node, 1);
        const NodeResult result { node, kNoSource, true };
        cache->completeRequests(&result, 1);
        EXPECT_TRUE(node->has(kNodeFailed));
        return node;
    }

    mwChangeQueue queue;
    std::unique_ptr<NodeCache> cache;
    std::shared_ptr<FetcherSettingsBox> box;
};

// Each value the snapshot is made of, changed after the watch began, reaches
// the snapshot at the next dispatch (one missing watch leaves its value stale).
struct FetcherKey {
    const char* name;
    std::function<void(mwRoot&)> change;
    std::function<bool(const FetcherSettings&)> seen;
};

class FetcherSnapshotTest : public StreamingSettingsTest, public ::testing::WithParamInterface<FetcherKey> { };

TEST_P(FetcherSnapshotTest, AChangedValueIsRepublished)
{
    mwRoot& root = start();
    watch(root);
    ASSERT_FALSE(GetParam().seen(*box->current()));
    GetParam().change(root);
    EXPECT_FALSE(GetParam().seen(*box->current())) << "published on the main thread's dispatch, not in the setter";
    queue.dispatch();
    EXPECT_TRUE(GetParam().seen(*box->current()));
}

INSTANTIATE_TEST_SUITE_P(Keys, FetcherSnapshotTest,
    ::testing::Values(
        FetcherKey { "StatisticsCookie",
            [](mwRoot& r) {
                r.server.cookieName1.setString(u"PStats");
                r.server.cookieValue1.setString(u"AAAA");
            },
            [](const FetcherSettings& s) { return s.cookieName1 == u"PStats" && s.cookieValue1 == u"AAAA"; } },
        FetcherKey { "FirstCookie", [](mwRoot& r) { r.server.cookieValue.setString(u"v"); },
            [](const FetcherSettings& s) { return s.cookieValue == u"v"; } },
        FetcherKey { "Host", [](mwRoot& r) { r.server.host.setString(u"other.example"); },
            [](const FetcherSettings& s) { return s.host == u"other.example"; } },
        FetcherKey { "Port", [](mwRoot& r) { r.server.port.setInt(8081); },
            [](const FetcherSettings& s) { return s.port == 8081; } },
        FetcherKey { "Timeout", [](mwRoot& r) { r.server.timeout.setDouble(2.5); },
            [](const FetcherSettings& s) { return s.responseTimeout == 2.5; } },
        FetcherKey { "EnableNetwork", [](mwRoot& r) { r.netLoader.enableNetwork.setBool(false); },
            [](const FetcherSettings& s) { return !s.enableNetwork; } },
        FetcherKey { "MaxActiveNet", [](mwRoot& r) { r.netLoader.maxActiveNet.setInt(3); },
            [](const FetcherSettings& s) { return s.maxActiveNet == 3; } },
        FetcherKey { "Rate", [](mwRoot& r) { r.netLoader.rate.setInt(30); },
            [](const FetcherSettings& s) { return s.rate == 30; } },
        FetcherKey { "PluginDiskCache", [](mwRoot& r) { r.qffdbUseDiskCache.setBool(false); },
            [](const FetcherSettings& s) { return !s.qffdbUseDiskCache; } },
        FetcherKey { "Processors", [](mwRoot& r) { r.machineCapability.numProcessors.setInt(8); },
            [](const FetcherSettings& s) { return s.numProcessors == 8; } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingSettingsTest, WhatStartUpReadAfterTheSnapshotIsPublishedWhenTheWatchBegins)
{
    mwRoot& root = start();
    root.server.cookieName1.setString(u"PStats"); // the statistics, before any watch
    root.server.cookieValue1.setString(u"BBBB");
    root.model.radius.setDouble(3389.5);
    root.webserver.host.setString(u"search.example");
    ASSERT_TRUE(box->current()->cookieName1.empty());
    watch(root);
    EXPECT_EQ(box->current()->cookieValue1, u"BBBB");
    EXPECT_EQ(terrainDecodeSettings().planetRadiusKm, 3389.5);
    EXPECT_EQ(drawablesDecodeSettings().webSearchHost, u"search.example");
    EXPECT_NE(drawablesDecodeSettings().encodeQuery, nullptr);
}

TEST_F(StreamingSettingsTest, MemoryUsageBecomesTheCacheBudget)
{
    mwRoot& root = start();
    watch(root);
    root.export_.options.memoryUsage.setInt(128);
    queue.dispatch();
    EXPECT_EQ(cache->memoryUsageMegabytes(), 128);
    root.export_.options.memoryUsage.setInt(20);
    queue.dispatch();
    EXPECT_EQ(cache->memoryUsageMegabytes(), 20);
}

// The terrain's settings as a settings file may hold them: a value that is no
// number (or a radius not above 0) must not reach every vertex.
struct TerrainCase {
    const char* name;
    double bias, radius, scale;
    TerrainDecodeSettings expected;
};

class TerrainDecodeTest : public StreamingSettingsTest, public ::testing::WithParamInterface<TerrainCase> { };

TEST_P(TerrainDecodeTest, ChangedTerrainSettingsReachTheDecoder)
{
    const TerrainCase& row = GetParam();
    mwRoot& root = start();
    watch(root);
    root.model.elevationBias.setDouble(row.bias);
    root.model.radius.setDouble(row.radius);
    root.export_.options.terrain.elevationScale.setDouble(row.scale);
    queue.dispatch();
    const TerrainDecodeSettings seen = terrainDecodeSettings();
    EXPECT_EQ(seen.elevationBiasMetres, row.expected.elevationBiasMetres);
    EXPECT_EQ(seen.planetRadiusKm, row.expected.planetRadiusKm);
    EXPECT_EQ(seen.elevationScale, row.expected.elevationScale);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Values, TerrainDecodeTest,
    ::testing::Values(TerrainCase { "Mars", 120, 3389.5, 2, { 120, 3389.5, 2 } },
        TerrainCase { "NotANumber", kNaN, kNaN, kNaN, { 0, 6378.137, 1 } },
        TerrainCase { "Infinite", kInfinity, kInfinity, -kInfinity, { 0, 6378.137, 1 } },
        TerrainCase { "RadiusNotAboveZero", 10, 0, 1, { 10, 6378.137, 1 } },
        TerrainCase { "NegativeRadius", 10, -1, 1, { 10, 6378.137, 1 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingSettingsTest, TheWebSearchHostReachesTheDrawablesDecoder)
{
    mwRoot& root = start();
    watch(root);
    root.webserver.host.setString(u"find.example");
    queue.dispatch();
    EXPECT_EQ(
        makeSearchLink(u"Town Hall", drawablesDecodeSettings()), u"http://find.example/search?q=%22Town%20Hall%22");
}

// What failed with the network off failed for want of a source: switching the
// network back on lets the nodes still in use be asked for again. Other
// changes leave a failure alone.
TEST_F(StreamingSettingsTest, SwitchingTheNetworkBackOnLetsFailedNodesBeAskedForAgain)
{
    mwRoot& root = start();
    root.netLoader.enableNetwork.setBool(false);
    watch(root);
    CacheNode* inUse = failedNode(4);
    root.netLoader.rate.setInt(20);
    queue.dispatch();
    EXPECT_TRUE(inUse->has(kNodeFailed)) << "the network is still off";
    EXPECT_EQ(cache->getReferent(inUse, 0), nullptr);

    root.netLoader.enableNetwork.setBool(true);
    queue.dispatch();
    EXPECT_TRUE(box->current()->enableNetwork);
    EXPECT_FALSE(inUse->has(kNodeFailed));

    // A failure while the network stays on is the item's own.
    CacheNode* missing = failedNode(3);
    root.netLoader.enableNetwork.setBool(true);
    root.netLoader.rate.setInt(5);
    queue.dispatch();
    EXPECT_TRUE(missing->has(kNodeFailed));
    cache->releaseNode(inUse);
    cache->releaseNode(missing);
}

TEST_F(StreamingSettingsTest, NothingIsPublishedOnceTheWatchesStopped)
{
    mwRoot& root = start();
    watch(root);
    stopWatchingStreamingSettings();
    root.export_.options.memoryUsage.setInt(100);
    root.server.cookieValue.setString(u"late");
    queue.dispatch();
    EXPECT_EQ(cache->memoryUsageMegabytes(), 32);
    EXPECT_TRUE(box->current()->cookieValue.empty());
}

} // namespace
