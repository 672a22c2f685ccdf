// The data road end to end: nginx serves a packed folder on loopback; the
// blocking database-root load installs its key and settings; the root
// quadtree and the packets it names arrive through bounded frames while the
// main thread is woken; with nginx gone a new cache on the same folder serves
// everything from disk; a 404 fails a node for good while a refused
// connection only delays it; and with the network off our plug-in serves the
// same folder. Both HTTP clients run the server cases.
#include "../../common/registry/RegistryFixture.h"
#include "common/dbase/QuadTreePacket.h"
#include "data/DatabaseRoot.h"
#include "data/LocalFlatFile.h"
#include "data/NodeDescramble.h"
#include "data/e2e/GlobeFolder.h"
#include "data/e2e/NginxPeer.h"
#include "data/e2e/Stream.h"
#include "data/fetcher/FetcherHarness.h"
#include "net/HttpRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace e2etest;
using fetchtest::referentText;
using fetchtest::TempFolder;

bool sameId(const CacheNodeId& a, const CacheNodeId& b)
{
    return std::equal(std::begin(a.words), std::end(a.words), std::begin(b.words));
}

class StreamingE2E : public RegistryTest {
protected:
    StreamingE2E()
    {
        registerEverything();
        clearDescrambleKey();
        mwValue* exported = mwValue::create(gStructType, u"export", root, nullptr);
        mwValue::create(gIntType, u"info", mwValue::create(gStructType, u"provider", exported, nullptr), nullptr);
        GlobeFolder::write(globe.path());
    }
    ~StreamingE2E() override { clearDescrambleKey(); }

    int providerSetting() { return root->find(u"export.provider.info")->getInt(); }

    // Loads the root, blocking, and checks what it installs.
    const DatabaseRoot* loadRoot(Stream& stream)
    {
        root->find(u"export.provider.info")->setInt(0);
        Status status = 0;
        const DatabaseRoot* loaded = loadDatabaseRoot(stream.cache, root, DatabaseRootLoadSettings {}, &status);
        EXPECT_EQ(status, kStatusSuccess);
        if (!loaded)
            return nullptr;
        EXPECT_EQ(providerSetting(), GlobeFolder::kProviderSetting) << "the body is read into the settings";
        const std::vector<uint8_t> key = GlobeFolder::key();
        std::vector<uint8_t> probe(64, 1), expected(64, 1);
        descrambleNodeData(probe.data(), probe.size(), 2);
        descrambleWithKey(expected.data(), expected.size(), key.data(), key.size());
        EXPECT_EQ(probe, expected) << "the root's key is in force";
        EXPECT_TRUE(sameId(rootQuadtreeId(*loaded), GlobeFolder::rootQuadtreeId()));
        return loaded;
    }

    // The root quadtree, then the packets it names and the plain packets:
    // all must arrive, each with the content the folder holds.
    void loadGlobe(Stream& stream, const DatabaseRoot& loaded)
    {
        CacheNode* top = stream.node(rootQuadtreeId(loaded));
        const int wakesBefore = stream.wakes.load();
        ASSERT_TRUE(stream.frameUntilSettled({ top })) << "root quadtree";
        // The completing thread wakes the main thread just after it hands
        // the packet over, so the wake may trail the delivery a little.
        EXPECT_TRUE(stream.waitForWakes(wakesBefore + 1, 10.0)) << "the main thread is woken";
        const auto* tree = static_cast<const QuadTreeNode*>(stream.cache.getReferent(top, 0));
        ASSERT_NE(tree, nullptr);

        std::vector<CacheNode*> wanted;
        for (int child = 0; child < 4; ++child) {
            const QuadTreeNode* node = tree->child(child);
            ASSERT_NE(node, nullptr) << child;
            ASSERT_TRUE(node->continuesInPacket()) << child;
            const auto* packet = static_cast<const CacheNode*>(node->children[2]);
            EXPECT_TRUE(sameId(packet->id, GlobeFolder::childQuadtreeId(child))) << child;
            wanted.push_back(stream.node(GlobeFolder::childQuadtreeId(child)));
        }
        for (int i = 0; i < GlobeFolder::kPlainPackets; ++i)
            wanted.push_back(stream.node(GlobeFolder::plainId(i)));
        ASSERT_TRUE(stream.frameUntilSettled(wanted));
        for (int i = 0; i < GlobeFolder::kPlainPackets; ++i)
            EXPECT_EQ(referentText(stream.cache.getReferent(wanted[4 + i], 0)), GlobeFolder::plainText(i)) << i;
    }

    TempFolder globe;
    TempFolder cacheFolder;
};

class ServedByNginx : public StreamingE2E, public ::testing::WithParamInterface<const char16_t*> { };

TEST_P(ServedByNginx, ThenFromTheDiskCacheAloneOnceNginxIsGone)
{
    NginxPeer nginx(globe.path());
    ASSERT_TRUE(nginx.start());
    {
        Stream stream(cacheFolder.path(), serverSettings(nginx.port()), GetParam());
        const DatabaseRoot* loaded = loadRoot(stream);
        ASSERT_NE(loaded, nullptr);
        loadGlobe(stream, *loaded);
    }
    nginx.stop();
    clearDescrambleKey();
    Stream stream(cacheFolder.path(), serverSettings(nginx.port()), GetParam());
    const DatabaseRoot* loaded = loadRoot(stream); // the server's copy fails: the disk's of this version
    ASSERT_NE(loaded, nullptr);
    loadGlobe(stream, *loaded);
}

TEST_P(ServedByNginx, A404FailsForGoodARefusedConnectionOnlyDelays)
{
    NginxPeer nginx(globe.path());
    ASSERT_TRUE(nginx.start());
    Stream stream(cacheFolder.path(), serverSettings(nginx.port()), GetParam());
    ASSERT_NE(loadRoot(stream), nullptr);

    CacheNode* absent = stream.node(GlobeFolder::plainId(GlobeFolder::kPlainPackets)); // no such file
    EXPECT_FALSE(stream.frameUntilSettled({ absent }));
    EXPECT_TRUE(absent->has(kNodeFailed));

    nginx.stop();
    CacheNode* delayed = stream.node(GlobeFolder::plainId(0));
    constexpr int kRefusedFrames = 12;
    EXPECT_FALSE(stream.frameUntilSettled({ delayed }, kRefusedFrames));
    EXPECT_FALSE(delayed->has(kNodeFailed)) << "a refused connection is transient";

    // Asked for again by later frames, with nothing reset by hand.
    ASSERT_TRUE(nginx.start());
    EXPECT_TRUE(stream.frameUntilSettled({ delayed }));
    EXPECT_EQ(referentText(stream.cache.getReferent(delayed, 0)), GlobeFolder::plainText(0));
    EXPECT_TRUE(absent->has(kNodeFailed)) << "a failed node stays failed";
}

INSTANTIATE_TEST_SUITE_P(
    Clients, ServedByNginx, ::testing::Values(kInternalServerTypeName, kWinInetServerTypeName), [](const auto& info) {
        return std::u16string_view(info.param) == kWinInetServerTypeName ? std::string("Curl") : std::string("Socket");
    });

TEST_F(StreamingE2E, WithTheNetworkOffThePluginServesTheSameFolder)
{
    const std::string rootFile = globe.path() + "/" + GlobeFolder::fileNames()[0];
    LocalFlatFile plugin;
    ASSERT_EQ(plugin.load({ true, std::u16string(u"" FLATFILE_PLUGIN_U), globe.path16(),
                  std::u16string(rootFile.begin(), rootFile.end()), globe.path16() }),
        kStatusSuccess);
    FetcherSettings settings = serverSettings(fetchtest::RefusingPort().port());
    settings.enableNetwork = false;
    Stream stream(cacheFolder.path(), settings, kInternalServerTypeName, &plugin);
    const DatabaseRoot* loaded = loadRoot(stream);
    ASSERT_NE(loaded, nullptr);
    loadGlobe(stream, *loaded);
    EXPECT_GT(plugin.served(), 0u);
}

} // namespace
