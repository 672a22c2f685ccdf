// How many frames a frame's requests cost. The worker here runs only when
// woken (rate 0), so one frame pumps it once. Every packet that frame asked
// for must still arrive before another frame is drawn, from the server and
// from the disk cache alike, under the program's limits: one request in
// flight, a network queue of 16 a frame and a pass budget of 8.3 ms, of which
// each build spends 1 ms on the test's clock. A worker that waits for the
// next frame to deliver an answer, send the next request or go on with the
// hits its budget left serves one answer, or one budget, a frame. And the
// frame's purge, which lets go of disk-cache entries, never waits for the
// disk writer.
#include "common/dbase/CacheFile.h"
#include "data/fetcher/FetcherHarness.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace fetchtest;

// More packets than a pass budget builds and than a frame's network queue holds.
constexpr uint32_t kPackets = 40;
// Bounds the wait for the packets of one frame, which take milliseconds.
constexpr auto kArrivalBound = std::chrono::seconds(20);

// The main thread's wakes: the fetcher wakes it once what arrived is built.
class Wakes {
public:
    void wake()
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++count_;
        changed_.notify_all();
    }

    // Waits from wake to wake until done() holds, within kArrivalBound;
    // whether it holds.
    template <class Done> bool waitUntil(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kArrivalBound;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            const uint64_t seen = count_;
            hold.unlock();
            if (done())
                return true;
            hold.lock();
            if (!changed_.wait_until(hold, deadline, [&] { return count_ != seen; }))
                break;
        }
        hold.unlock();
        return done();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t count_ = 0;
};

struct PacingCase {
    const char* name;
    bool onDisk; // every packet is in the disk cache beforehand
    int32_t maxActiveNet;
    int32_t numServers;
};

TEST(FetcherPacing, AFramesPacketsArriveBeforeTheNextFrame)
{
    const PacingCase cases[] = {
        { "from the server, one request in flight over two connections", false, 1, 2 },
        { "from the server, four in flight over one connection", false, 4, 1 },
        { "from the disk cache", true, 1, 2 },
    };
    for (const PacingCase& pacing : cases) {
        SCOPED_TRACE(pacing.name);
        LoopbackServer server([](const ReceivedRequest& request, size_t) {
            return Reply { LoopbackServer::answer(200, "net " + pathOfHead(request.head)) };
        });
        FetcherSettings settings = loopbackSettings(server.port());
        settings.maxActiveNet = pacing.maxActiveNet;
        settings.numServers = pacing.numServers;
        Wakes wakes;
        Rig rig(settings, nullptr, {},
            [&wakes](FetcherEnvironment& environment) { environment.wakeMainThread = [&wakes] { wakes.wake(); }; });
        setDecodeClock(&rig.clock);

        std::vector<CacheNode*> nodes;
        std::vector<std::string> expected;
        for (uint32_t i = 0; i < kPackets; ++i) {
            nodes.push_back(rig.node(kPlainType, 700 + i));
            expected.push_back(pacing.onDisk ? "disk " + std::to_string(i) : "net " + pathOf(nodes.back()->id));
            if (pacing.onDisk)
                rig.store(nodes.back()->id, expected.back());
        }
        rig.cache.setFetcherRunning(true);
        for (CacheNode* node : nodes)
            EXPECT_EQ(rig.cache.getReferent(node, 0), nullptr);
        rig.cache.updateFrame(); // the one frame: its pump hands the requests over

        auto loaded = [&] {
            return std::count_if(nodes.begin(), nodes.end(), [](CacheNode* node) { return node->has(kNodeLoaded); });
        };
        EXPECT_TRUE(wakes.waitUntil([&] { return loaded() == kPackets; }))
            << loaded() << " of " << kPackets << " packets arrived after one frame";
        for (uint32_t i = 0; i < kPackets; ++i) {
            if (!nodes[i]->has(kNodeLoaded))
                continue;
            EXPECT_EQ(referentText(rig.cache.getReferent(nodes[i], 0)), expected[i]) << i;
        }
        rig.cache.setFetcherRunning(false);
        setDecodeClock(nullptr);
    }
}

// The real file system, except that while held every write and sync waits
// until it is let go (or kArrivalBound has passed, which is recorded), as a
// slow disk holds the cache's writer.
class HeldDisk final : public CacheFileSystem {
public:
    Status open(
        const std::string& path, CacheFileOpen mode, CacheFileFlags flags, std::unique_ptr<CacheFile>* file) override
    {
        std::unique_ptr<CacheFile> inner;
        const Status status = posixCacheFileSystem().open(path, mode, flags, &inner);
        if (status == kStatusSuccess)
            *file = std::make_unique<File>(*this, std::move(inner));
        return status;
    }
    Status remove(const std::string& path) override { return posixCacheFileSystem().remove(path); }
    Status list(const std::string& directory, std::vector<std::string>* names) override
    {
        return posixCacheFileSystem().list(directory, names);
    }
    Status createDirectories(const std::string& directory) override
    {
        return posixCacheFileSystem().createDirectories(directory);
    }
    Status syncDirectory(const std::string& directory) override
    {
        waitIfHeld();
        return posixCacheFileSystem().syncDirectory(directory);
    }

    void hold()
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = true;
    }
    void letGo()
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = false;
        changed_.notify_all();
    }
    // Waits (bounded) until a write or sync is held; whether one is.
    bool waitForHeld()
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, kArrivalBound, [&] { return waiting_ > 0; });
    }
    bool boundPassed()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return boundPassed_;
    }

private:
    class File final : public CacheFile {
    public:
        File(HeldDisk& owner, std::unique_ptr<CacheFile> inner)
            : owner_(owner)
            , inner_(std::move(inner))
        {
        }
        Status readAt(uint64_t offset, void* data, size_t length, size_t* done) override
        {
            return inner_->readAt(offset, data, length, done);
        }
        Status writeAt(uint64_t offset, const void* data, size_t length) override
        {
            owner_.waitIfHeld();
            return inner_->writeAt(offset, data, length);
        }
        Status sync() override
        {
            owner_.waitIfHeld();
            return inner_->sync();
        }
        Status size(uint64_t* bytes) override { return inner_->size(bytes); }
        Status setSize(uint64_t bytes) override { return inner_->setSize(bytes); }

    private:
        HeldDisk& owner_;
        std::unique_ptr<CacheFile> inner_;
    };

    void waitIfHeld()
    {
        std::unique_lock<std::mutex> guard(lock_);
        ++waiting_;
        changed_.notify_all();
        if (!changed_.wait_for(guard, kArrivalBound, [&] { return !held_; }))
            boundPassed_ = true;
        --waiting_;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool boundPassed_ = false;
    int waiting_ = 0;
};

TEST(FetcherPacing, LettingGoOfAnEntryNeverWaitsForTheDisk)
{
    LoopbackServer server([](const ReceivedRequest& request, size_t) {
        return Reply { LoopbackServer::answer(200, "net " + pathOfHead(request.head)) };
    });
    HeldDisk files;
    Rig rig(loopbackSettings(server.port()), nullptr, {},
        [&files](FetcherEnvironment& environment) { environment.diskOptions.fileSystem = &files; });
    CacheNode* unloaded = rig.node(kPlainType, 900);
    ASSERT_NE(rig.frameUntilSettled(unloaded), nullptr);
    rig.fetcher->flushDiskWrites();
    ASSERT_TRUE(rig.fetcher->hasOpenEntry(unloaded));

    // The next packet's store is held on its way to the disk.
    files.hold();
    CacheNode* stored = rig.node(kPlainType, 901);
    ASSERT_NE(rig.frameUntilSettled(stored), nullptr);
    ASSERT_TRUE(files.waitForHeld());

    // What the frame's purge does when it unloads a node.
    rig.fetcher->closeNodeEntry(&rig.cache, unloaded);
    EXPECT_FALSE(files.boundPassed()) << "letting go of an entry waited for the disk writer";
    EXPECT_FALSE(rig.fetcher->hasOpenEntry(unloaded));
    files.letGo();
    rig.fetcher->flushDiskWrites();
    EXPECT_EQ(rig.stored(stored->id).value_or("<none>"), "net " + pathOf(stored->id));
}

} // namespace
