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

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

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

#ifdef STREAMPROBE
namespace {

// Runs streamprobe with the arguments; its standard output and exit status.
std::pair<std::string, int> runProbe(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv { const_cast<char*>(STREAMPROBE) };
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return { "", -1 };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, STREAMPROBE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, size_t(got));
    ::close(pipeEnds[0]);
    int status = -1;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid)
        return { output, -1 };
    return { output, WIFEXITED(status) ? WEXITSTATUS(status) : -1 };
}

struct ProbeRun {
    const char* name;
    bool warm; // a second run on the same cache folder
    const char* disk; // the disk line it prints
};

TEST_F(StreamingE2E, StreamProbeReportsTheRootTheNodesAndTheDisk)
{
    NginxPeer nginx(globe.path());
    ASSERT_TRUE(nginx.start());
    const std::string server = "127.0.0.1:" + std::to_string(nginx.port());
    // Cold: the three root versions and the five quadtree packets all miss.
    // Warm: only the two root versions never stored miss.
    for (const ProbeRun& run : { ProbeRun { "cold", false, "disk cache: 0 hits, 8 misses" },
             ProbeRun { "warm", true, "disk cache: 6 hits, 2 misses" } }) {
        const auto [output, status] = runProbe({ "--server", server, "--cache", cacheFolder.path(), "--depth", "3" });
        EXPECT_EQ(status, 0) << run.name << "\n" << output;
        EXPECT_NE(output.find("quadtree version 1, database version 1"), std::string::npos) << run.name << output;
        EXPECT_NE(output.find("quadtree packets: 5 loaded, 0 failed; quadtree nodes 9"), std::string::npos)
            << run.name << output;
        EXPECT_NE(output.find(run.disk), std::string::npos) << run.name << output;
    }
    nginx.stop();
    TempFolder pluginCache;
    const auto [output, status] = runProbe({ "--plugin", globe.path(), "--cache", pluginCache.path() });
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("quadtree packets: 5 loaded, 0 failed"), std::string::npos) << output;
    const auto [refused, refusedStatus] = runProbe({ "--server", server, "--cache", pluginCache.path() });
    EXPECT_NE(refusedStatus, 0) << refused; // nothing of that server is stored there
}

} // namespace
#endif
