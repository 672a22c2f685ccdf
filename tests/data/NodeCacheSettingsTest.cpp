/*
 * Checks that settings reach the node cache and that the cache's counters find their way back. One
 * test fills a settings tree, snapshots it with readNodeCacheSettings and builds a NodeCache from
 * the snapshot; the other attaches a tree to a cache with setPublishedSettings and lets
 * updateFrame write into it. Both take their tree from build().
 */
#include "data/NodeCacheSettings.h"

#include "common/settings/SettingsFixture.h"
#include "data/NodeCache.h"
#include "data/StreamingFakes.h"

namespace {

class NodeCacheSettingsTest : public SettingsTest { };

TEST_F(NodeCacheSettingsTest, SnapshotReadsTheCacheGroupAndTheMemoryBudget)
{
    mwRoot& root = build();
    root.cache.pinSeconds.setDouble(0.25);
    root.cache.unloadSeconds.setDouble(0.002);
    root.cache.nodeTableSize.setInt(5000);
    root.cache.texPriOffset.setInt(128); // the schema's range allows 128; the cache clamps to 127
    root.cache.qtPriScale.setInt(-128);
    root.export_.options.memoryUsage.setInt(64);
    const NodeCacheSettings settings = readNodeCacheSettings(root);
    EXPECT_DOUBLE_EQ(settings.pinSeconds, 0.25);
    EXPECT_DOUBLE_EQ(settings.unloadSeconds, 0.002);
    // overheadMargin was not set above, so this is the value a freshly built tree carries; the
    // same goes for frameSeconds, the region sizes and the node priority pair.
    EXPECT_DOUBLE_EQ(settings.overheadMargin, 0.025);
    EXPECT_DOUBLE_EQ(settings.frameSeconds, 1.0 / 60.0);
    EXPECT_EQ(settings.nodeTableSize, 5000);
    EXPECT_EQ(settings.nodePoolRegionSize, 0x400000);
    EXPECT_EQ(settings.cachePoolRegionSize, 0x40000);
    EXPECT_EQ(settings.memoryUsageMegabytes, 64);
    EXPECT_EQ(settings.nodePriOffset, 2);
    EXPECT_EQ(settings.nodePriScale, 4);

    NodeCache cache(settings);
    EXPECT_EQ(cache.imageryPriority().offset, 127);
    EXPECT_EQ(cache.imageryPriority().scale, 4);
    EXPECT_EQ(cache.quadtreePriority().offset, 0);
    EXPECT_EQ(cache.quadtreePriority().scale, -128);
    EXPECT_EQ(cache.drawablesPriority().offset, 2);
    EXPECT_EQ(cache.terrainPriority().scale, 4);
}

TEST_F(NodeCacheSettingsTest, FramePublishesTheCountersWithChangeNotice)
{
    mwRoot& root = build();
    streamtest::fakeTypes();
    NodeCache cache(readNodeCacheSettings(root));
    cache.setPublishedSettings(&root);
    // Each getNode hands out a reference, which the two releases at the end give back.
    CacheNode* a = cache.getNode(streamtest::fakeId(streamtest::kFakeType, 1));
    CacheNode* b = cache.getNode(streamtest::fakeId(streamtest::kFakeType, 2));
    EXPECT_EQ(cache.pinNode(a), nullptr) << "no fetcher: nothing loads";
    cache.updateFrame();
    const uint32_t stamp = root.cache.cacheFrame.changeStamp;
    EXPECT_EQ(root.cache.cacheFrame.getInt(), static_cast<int32_t>(cache.frameCounter()));
    EXPECT_EQ(root.cache.nodeCount.getInt(), 2);
    EXPECT_EQ(root.cache.loadedNodeCount.getInt(), 0);
    // The stamps of two writes can differ only if the counter has moved in between, so it is
    // bumped before the second frame.
    ++changeCounter; // the main loop's next pass
    cache.updateFrame();
    EXPECT_EQ(root.cache.cacheFrame.getInt(), static_cast<int32_t>(cache.frameCounter()));
    EXPECT_NE(root.cache.cacheFrame.changeStamp, stamp) << "written with change notification";
    cache.releaseNode(a);
    cache.releaseNode(b);
}

} // namespace
