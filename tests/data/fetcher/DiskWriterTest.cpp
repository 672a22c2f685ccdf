// The disk writer: downloads are built into referents at once and stored
// behind them. A node may let go of its entry before, while or after its
// bytes are written; deliveries wait when too much is pending; a fetcher
// going away stores what it still holds.
#include "data/fetcher/FetcherHarness.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

using namespace fetchtest;

// Holds the disk writer before each packet until opened.
class Gate {
public:
    std::function<void()> hook()
    {
        return [this] {
            std::unique_lock<std::mutex> hold(lock_);
            ++entered_;
            changed_.notify_all();
            changed_.wait(hold, [&] { return open_; });
        };
    }
    void waitEntered(int count)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return entered_ >= count; });
    }
    void open()
    {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

enum class Closed { WhileQueued, WhileWriting, AfterWritten };

struct DetachCase {
    const char* name;
    Closed when;
    uint8_t diskStateAfter; // what the fetcher believes of the node's disk copy
};

void PrintTo(const DetachCase& row, std::ostream* out)
{
    *out << row.name;
}

class DiskWriterDetach : public ::testing::TestWithParam<DetachCase> { };

// The node cache lets go of a node's entry when it evicts the node, and may
// free the node right after: a write still pending must neither touch the
// node nor leave an entry open for it, and the bytes still reach the disk.
TEST_P(DiskWriterDetach, ANodeThatLetsGoOfItsEntryIsForgottenButStored)
{
    const DetachCase& row = GetParam();
    LoopbackServer server([](const ReceivedRequest& request, size_t) {
        return Reply { LoopbackServer::answer(200, "net " + pathOfHead(request.head)) };
    });
    Gate gate;
    Rig rig(loopbackSettings(server.port()), nullptr, {},
        [&](FetcherEnvironment& environment) { environment.beforeDiskWrite = gate.hook(); });
    CacheNode* first = rig.node(kPlainType, 21);
    CacheNode* second = rig.node(kPlainType, 22);
    const std::string firstBytes = "net " + pathOf(first->id);
    const std::string secondBytes = "net " + pathOf(second->id);

    EXPECT_EQ(referentText(rig.frameUntilSettled(first)), firstBytes);
    EXPECT_EQ(referentText(rig.frameUntilSettled(second)), secondBytes);
    gate.waitEntered(1); // the first packet is being written, the second waits
    CacheNode* closed = row.when == Closed::WhileQueued ? second : first;
    if (row.when == Closed::AfterWritten) {
        gate.open();
        rig.fetcher->flushDiskWrites();
    }
    rig.fetcher->closeNodeEntry(&rig.cache, closed);
    gate.open();
    rig.fetcher->flushDiskWrites();

    EXPECT_FALSE(rig.fetcher->hasOpenEntry(closed));
    EXPECT_EQ(closed->diskState.load(), row.diskStateAfter);
    CacheNode* kept = closed == first ? second : first;
    EXPECT_TRUE(rig.fetcher->hasOpenEntry(kept)) << "the other node keeps its entry";
    EXPECT_EQ(kept->diskState.load(), kDiskStatePresent);
    EXPECT_EQ(rig.stored(first->id).value_or("<none>"), firstBytes);
    EXPECT_EQ(rig.stored(second->id).value_or("<none>"), secondBytes);
    EXPECT_EQ(rig.fetcher->pendingDiskWriteBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fetcher, DiskWriterDetach,
    ::testing::Values(DetachCase { "WhileQueued", Closed::WhileQueued, kDiskStateUnknown },
        DetachCase { "WhileWriting", Closed::WhileWriting, kDiskStateUnknown },
        DetachCase { "AfterWritten", Closed::AfterWritten, kDiskStatePresent }),
    [](const ::testing::TestParamInfo<DetachCase>& info) { return info.param.name; });

// While the writer is held, deliveries go on until the bytes pending would
// pass the limit; the next one waits (its node is not loaded yet) and goes
// on once the writer makes room.
TEST(DiskWriter, DeliveriesWaitWhileTooMuchIsPending)
{
    constexpr size_t kBytes = 16 << 10; // a whole number of disk blocks
    constexpr uint32_t kNodes = 6;
    LoopbackServer server([](const ReceivedRequest& request, size_t) {
        const std::string path = pathOfHead(request.head);
        return Reply { LoopbackServer::answer(200, std::string(kBytes, path.back())) };
    });
    Gate gate;
    FetcherSettings settings = loopbackSettings(server.port());
    settings.maxActiveNet = 1;
    Rig rig(settings, nullptr, {}, [&](FetcherEnvironment& environment) {
        environment.beforeDiskWrite = gate.hook();
        environment.maxPendingWriteBytes = 2 * kBytes + kBytes / 2;
    });
    std::vector<CacheNode*> nodes;
    for (uint32_t i = 0; i < kNodes; ++i)
        nodes.push_back(rig.node(kPlainType, 31 + i));

    // Frames run on a thread of their own: the delivery that waits for room
    // waits on the thread that runs the frame.
    std::thread frames([&] {
        for (CacheNode* node : nodes)
            rig.frameUntilSettled(node);
    });
    gate.waitEntered(1);
    while (rig.fetcher->deliveriesWaitingForWriter() == 0 && !nodes.back()->has(kNodeLoaded))
        std::this_thread::yield();
    EXPECT_EQ(rig.fetcher->pendingDiskWriteBytes(), 2 * kBytes) << "the one being written and the one queued";
    EXPECT_TRUE(nodes[1]->has(kNodeLoaded));
    EXPECT_FALSE(nodes[2]->has(kNodeLoaded)) << "its delivery waits for room";
    gate.open();
    frames.join();

    for (CacheNode* node : nodes) {
        const std::string expected(kBytes, pathOf(node->id).back());
        EXPECT_TRUE(referentText(rig.cache.getReferent(node, 0)) == expected) << pathOf(node->id);
        EXPECT_TRUE(rig.stored(node->id) == expected) << pathOf(node->id);
    }
    EXPECT_EQ(rig.fetcher->pendingDiskWriteBytes(), 0u);
}

// A fetcher taken down with packets still waiting for the writer stores them
// before it goes.
TEST(DiskWriter, GoingAwayStoresWhatIsPending)
{
    LoopbackServer server([](const ReceivedRequest& request, size_t) {
        return Reply { LoopbackServer::answer(200, "net " + pathOfHead(request.head)) };
    });
    Gate gate;
    std::vector<CacheNodeId> ids;
    std::u16string folder;
    {
        Rig rig(loopbackSettings(server.port()), nullptr, {},
            [&](FetcherEnvironment& environment) { environment.beforeDiskWrite = gate.hook(); });
        for (uint32_t i = 0; i < 3; ++i) {
            CacheNode* node = rig.node(kPlainType, 41 + i);
            ids.push_back(node->id);
            EXPECT_NE(rig.frameUntilSettled(node), nullptr);
        }
        gate.waitEntered(1);
        folder = rig.folder.path16();
        std::thread opener([&] { gate.open(); });
        rig.cache.setFetcher(nullptr);
        opener.join();

        DiskCache disk(folder, uint64_t(64) << 20);
        const uint16_t source = disk.registerSource(u"127.0.0.1", server.port());
        for (const CacheNodeId& id : ids) {
            DiskCacheId key;
            std::copy(std::begin(id.words), std::end(id.words), key.words);
            EntryHandle* handle = nullptr;
            EXPECT_EQ(disk.openEntry(source, key, &handle), 0u) << pathOf(id);
            if (handle)
                disk.closeEntry(handle);
        }
    }
}

} // namespace
