// A blocking request to a server that accepts and never answers: abandoning
// the blocking requests (what the program's exit request does at start-up)
// ends the wait at once instead of after twice the answer time-out, and
// later blocking requests return at once until it is lifted.
#include "data/fetcher/FetcherHarness.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace fetchtest;

TEST(AbandonedWait, EndsABlockingRequestToAServerThatNeverAnswers)
{
    std::atomic<PacketFetcherImpl*> fetcher { nullptr };
    // The exit request comes while the request waits: when the server has it.
    LoopbackServer server([&](const ReceivedRequest&, size_t) {
        if (PacketFetcherImpl* waiting = fetcher.load())
            waiting->abandonBlockingRequests(true);
        Reply silent;
        silent.silent = true;
        return silent;
    });
    FetcherSettings settings = loopbackSettings(server.port());
    settings.responseTimeout = 600; // the wait would last twenty minutes
    Rig rig(settings);
    fetcher = rig.fetcher;
    CacheNode* node = rig.node(kPlainType, 1);
    EXPECT_EQ(rig.cache.getReferentBlocking(node, 3), nullptr);
    EXPECT_EQ(server.received().size(), 1u); // the retries were not sent either
    EXPECT_FALSE(node->has(kNodeFailed)); // nothing was decided about the node

    // Lifted: requests wait for their answers again.
    rig.fetcher->abandonBlockingRequests(false);
    fetcher = nullptr;
}

} // namespace
