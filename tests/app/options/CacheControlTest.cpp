// Clearing the disk cache while the fetcher stores: the packets the disk
// writer still holds are stored before the file goes, so none of them lands
// in the new file, which checks out and takes the next packets.
#include "app/CacheControl.h"

#include "common/dbase/DiskCacheTestSupport.h"
#include "data/fetcher/FetcherHarness.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

namespace {

using namespace fetchtest;
using dctest::problemsOf;

size_t entriesOf(DiskCache& cache)
{
    size_t count = 0;
    cache.forEachEntry([&](const DiskCacheListing& listing) { count += listing.valid ? 1 : 0; });
    return count;
}

TEST(CacheControl, ClearingTheDiskCacheWaitsForTheWriterAndStartsAnEmptyFile)
{
    LoopbackServer server([](const ReceivedRequest& request, size_t) {
        return Reply { LoopbackServer::answer(200, "net " + pathOfHead(request.head)) };
    });
    std::promise<void> release;
    std::shared_future<void> opened = release.get_future().share();
    std::atomic<int> held { 0 };
    Rig rig(loopbackSettings(server.port()), nullptr, {}, [&](FetcherEnvironment& environment) {
        environment.beforeDiskWrite = [opened, &held] {
            ++held;
            opened.wait();
        };
    });
    CacheNode* first = rig.node(kPlainType, 41);
    CacheNode* second = rig.node(kPlainType, 42);
    ASSERT_NE(rig.frameUntilSettled(first), nullptr);
    ASSERT_NE(rig.frameUntilSettled(second), nullptr);
    while (held.load() == 0)
        std::this_thread::yield(); // the writer holds the first packet, the second waits behind it

    std::atomic<bool> cleared { false };
    std::thread clearing([&] {
        EXPECT_EQ(clearDiskCache(rig.cache), kStatusSuccess);
        cleared = true;
    });
    for (int turn = 0; turn < 10000 && !cleared.load(); ++turn)
        std::this_thread::yield();
    EXPECT_FALSE(cleared.load()) << "the clear waits for the packets the writer holds";
    release.set_value();
    clearing.join();

    DiskCache& disk = rig.fetcher->ownDiskCache();
    EXPECT_EQ(entriesOf(disk), 0u);
    EXPECT_TRUE(problemsOf(disk).empty());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(rig.folder.path()) / "cache.dat"));
    EXPECT_FALSE(rig.stored(first->id).has_value());

    // The new file takes what comes next.
    CacheNode* third = rig.node(kPlainType, 43);
    ASSERT_NE(rig.frameUntilSettled(third), nullptr);
    EXPECT_EQ(rig.stored(third->id).value_or("<none>"), "net " + pathOf(third->id));
    EXPECT_TRUE(problemsOf(disk).empty());
}

} // namespace
