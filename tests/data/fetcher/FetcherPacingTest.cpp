// How many frames a frame's requests cost. The worker here runs only when
// woken (rate 0), so one frame pumps it once. Every packet that frame asked
// for must still arrive before another frame is drawn, from the server and
// from the disk cache alike, under the program's limits: one request in
// flight, a network queue of 16 a frame and a pass budget of 8.3 ms, of which
// each build spends 1 ms on the test's clock. A worker that waits for the
// next frame to deliver an answer, send the next request or go on with the
// hits its budget left serves one answer, or one budget, a frame.
#include "data/fetcher/FetcherHarness.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
            if (nodes[i]->has(kNodeLoaded))
                EXPECT_EQ(referentText(rig.cache.getReferent(nodes[i], 0)), expected[i]) << i;
        }
        rig.cache.setFetcherRunning(false);
        setDecodeClock(nullptr);
    }
}

} // namespace
