/*
 * Runs loadDatabaseRoot end to end against a loopback HTTP server and a disk store. Each
 * LoaderCase row says which root versions the server answers, which are on disk and which range
 * may be tried, and one test body checks them all. Since rootOf gives each version its own key,
 * database version and provider setting, the returned root, the registry and the process key each
 * tell which version was loaded.
 */
#include "../../common/registry/RegistryFixture.h"
#include "RootPackets.h"

#include "data/DatabaseRoot.h"
#include "data/NodeTypeTable.h"
#include "data/fetcher/FetcherHarness.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace {

using namespace dbroottest;
using namespace fetchtest;

// Built from the whole range, so zero bytes inside a packet are kept.
std::string text(const std::vector<uint8_t>& bytes)
{
    return { bytes.begin(), bytes.end() };
}

struct LoaderCase {
    // Also becomes the test's name, so it must be unique and made of characters gtest accepts
    // there.
    const char* name;
    std::map<int, std::string> served; // root version -> packet; others 404
    std::map<int, std::string> onDisk; // root version -> packet stored before
    // Versions are tried from here down to minVersion, both included: with 4 and 2, a server
    // holding just version 2 still loads it, while 4 and 4 allow no fallback.
    int maxVersion;
    int minVersion;
    int loadedVersion; // 0: nothing loads
};

void PrintTo(const LoaderCase& row, std::ostream* out)
{
    *out << row.name;
}

// Version v's root: its own key and a provider setting naming v.
std::string rootOf(int version)
{
    // Version 4, for example, gets testKey(44), database version 4 and info 4. The test body
    // repeats the 40 + version sum to find the expected key.
    return text(makePacket(testKey(static_cast<uint8_t>(40 + version)), 1, static_cast<uint16_t>(version),
        bytesOf("[export] { [provider] { [info] " + std::to_string(version) + " } }")));
}

class LoaderTest : public RegistryTest, public ::testing::WithParamInterface<LoaderCase> {
protected:
    // Clearing the key lets a row where nothing loads prove that none was installed. The info
    // value must exist beforehand, because the checks use the result of find directly.
    LoaderTest()
    {
        registerNodeTypes();
        registerDatabaseRootBuilder();
        clearDescrambleKey();
        mwValue* exported = mwValue::create(gStructType, u"export", root, nullptr);
        mwValue::create(gIntType, u"info", mwValue::create(gStructType, u"provider", exported, nullptr), nullptr);
    }
    ~LoaderTest() override { clearDescrambleKey(); }
};

TEST_P(LoaderTest, LoadsTheFirstVersionThatDecodesAndNeverAnotherVersionsCopy)
{
    const LoaderCase& row = GetParam();
    LoopbackServer server([&row](const ReceivedRequest& request, size_t) {
        for (const auto& [version, packet] : row.served) {
            // The space ends the requested path, so a longer version number starting with the same
            // digit does not match.
            if (request.head.find("/dbRoot.v" + std::to_string(version) + " ") != std::string::npos)
                return Reply(LoopbackServer::answer(200, packet));
        }
        return Reply(LoopbackServer::answer(404, "no such root"));
    });
    Rig rig(loopbackSettings(server.port()));
    for (const auto& [version, packet] : row.onDisk)
        rig.store(databaseRootNodeId(version), packet);

    DatabaseRootLoadSettings settings;
    settings.maxRootVersion = row.maxVersion;
    settings.minRootVersion = row.minVersion;
    settings.retries = 1;
    Status status = 0;
    const DatabaseRoot* loaded = loadDatabaseRoot(rig.cache, root, settings, &status);

    // A failed load must leave nothing behind: null result, error status, info still 0 and probe
    // bytes unchanged.
    if (row.loadedVersion == 0) {
        EXPECT_EQ(loaded, nullptr);
        EXPECT_NE(status, kStatusSuccess);
        EXPECT_EQ(root->find(u"export.provider.info")->getInt(), 0);
        std::vector<uint8_t> probe(64, 1), untouched(64, 1);
        descrambleNodeData(probe.data(), probe.size(), 2);
        EXPECT_EQ(probe, untouched) << "no key without a root";
        return;
    }
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(status, kStatusSuccess);
    // This tells the two copies apart in the row that prefers the server: its disk entry for
    // version 4 holds rootOf(2), which would report 2 here.
    EXPECT_EQ(loaded->databaseVersion(), row.loadedVersion);
    EXPECT_EQ(root->find(u"export.provider.info")->getInt(), row.loadedVersion);
    const std::vector<uint8_t> key = testKey(static_cast<uint8_t>(40 + row.loadedVersion));
    std::vector<uint8_t> probe(64, 1), expected(64, 1);
    descrambleNodeData(probe.data(), probe.size(), 2);
    descrambleWithKey(expected.data(), expected.size(), key.data(), key.size());
    EXPECT_EQ(probe, expected) << "the loaded root's key is in force";
}

// The short packet has the right magic but ends inside the key; the foreign one is over 2000
// bytes, long enough for a root, so its magic must give it away.
const std::string kShort = rootOf(4).substr(0, 700);
const std::string kForeign = "<html>not a root</html>" + std::string(2000, ' ');

INSTANTIATE_TEST_SUITE_P(Roots, LoaderTest,
    ::testing::Values(
        LoaderCase { "ServerCopyOfTheHighestVersion", { { 4, rootOf(4) }, { 3, rootOf(3) } }, {}, 4, 2, 4 },
        LoaderCase { "MissingVersionFallsToTheNextOne", { { 3, rootOf(3) } }, {}, 4, 2, 3 },
        LoaderCase { "ShortPacketIsNoRoot", { { 4, kShort }, { 2, rootOf(2) } }, {}, 4, 2, 2 },
        LoaderCase { "ForeignPacketIsNoRoot", { { 4, kForeign } }, {}, 4, 4, 0 },
        LoaderCase { "DiskCopyServesItsOwnVersion", {}, { { 3, rootOf(3) } }, 4, 2, 3 },
        LoaderCase { "AnotherVersionsDiskCopyIsNotUsed", {}, { { 3, rootOf(3) } }, 4, 4, 0 },
        LoaderCase { "ServerCopyIsPreferredToTheDiskCopy", { { 4, rootOf(4) } }, { { 4, rootOf(2) } }, 4, 4, 4 },
        LoaderCase { "NothingAnywhere", {}, {}, 4, 2, 0 }),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

} // namespace
