// The fetcher with its pump worker, HTTP threads and the main thread at
// once: frames queue nodes, blocking requests cut in, the settings change
// (cookies, then the server) while downloads are in flight. Run under
// ThreadSanitizer as well.
#include "data/fetcher/FetcherHarness.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace fetchtest;

TEST(FetcherThreads, FramesBlockingRequestsAndServerChangesAgree)
{
    auto byPath = [](const ReceivedRequest& request, size_t) {
        return Reply { LoopbackServer::answer(200, "net " + pathOfHead(request.head)) };
    };
    LoopbackServer first(byPath);
    LoopbackServer second(byPath);
    FetcherSettings settings = loopbackSettings(first.port());
    settings.rate = 200;
    settings.maxActiveNet = 3;
    settings.numServers = 2;
    Rig rig(settings);

    constexpr uint32_t kNodes = 48;
    std::vector<CacheNode*> nodes;
    // A network-first node whose download is cut off by the server change
    // falls back to its disk copy; every other node has exactly one answer.
    std::vector<std::vector<std::string>> expected;
    for (uint32_t i = 0; i < kNodes; ++i) {
        const bool networkFirst = i % 5 == 0;
        nodes.push_back(rig.node(networkFirst ? kNetworkFirstType : kPlainType, 300 + i));
        const std::string fromServer = "net " + pathOf(nodes.back()->id);
        const std::string fromDisk = "disk " + std::to_string(i);
        if (i % 3 != 0) {
            expected.push_back({ fromServer });
            continue;
        }
        rig.store(nodes.back()->id, fromDisk);
        expected.push_back(
            networkFirst ? std::vector<std::string> { fromServer, fromDisk } : std::vector<std::string> { fromDisk });
    }
    rig.cache.setFetcherRunning(true);

    uint32_t frame = 0;
    for (uint32_t loaded = 0; loaded < kNodes; ++frame) {
        ASSERT_LT(frame, 200000u) << "only " << loaded << " loaded";
        loaded = 0;
        for (uint32_t i = 0; i < kNodes; ++i)
            if (rig.cache.getReferent(nodes[i], static_cast<int8_t>(i)))
                ++loaded;
        if (frame % 97 == 5) {
            CacheNode* wanted = nodes[(frame / 97) % kNodes];
            rig.cache.getReferentBlocking(wanted, 1);
        }
        if (frame == 40) {
            settings.cookieName = u"a";
            settings.cookieValue = u"1";
            rig.publish(settings);
        }
        if (frame == 120) {
            settings.port = second.port();
            rig.publish(settings);
        }
        rig.cache.updateFrame();
    }
    for (uint32_t i = 0; i < kNodes; ++i) {
        const std::string text = referentText(rig.cache.getReferent(nodes[i], 0));
        EXPECT_NE(std::find(expected[i].begin(), expected[i].end(), text), expected[i].end()) << i << ": " << text;
        EXPECT_FALSE(nodes[i]->has(kNodeFailed)) << i;
    }
    rig.cache.setFetcherRunning(false);
}

} // namespace
