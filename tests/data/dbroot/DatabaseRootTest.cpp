/*
 * Checks how a database-root packet becomes usable state: decoded root, process-wide descrambling
 * key, node ids and registry settings. makePacket builds the input, decodeDatabaseRoot fills a
 * DatabaseRoot from it, and only a separate installDatabaseRootKey call puts that root's key in
 * force. The key is shared by the whole process and is observed through its effect on probe bytes,
 * so the decode fixture clears it after each test. The settings tests skip packets and hand body
 * text straight to applyDatabaseRootSettings, against a small registry tree built by their
 * fixture.
 */
#include "../../common/registry/RegistryFixture.h"
#include "RootPackets.h"

#include "common/dbase/PacketInflate.h"
#include "common/registry/Value.h"
#include "data/DatabaseRoot.h"
#include "data/NodeDescramble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dbroottest;

// Decodes from a heap block of exactly the packet's size, so any read past
// its end is caught by the address sanitizer.
Status decodeExact(const std::vector<uint8_t>& packet, DatabaseRoot& root)
{
    // An empty packet still gets one byte of storage, while the length passed on stays 0, so the
    // refusal has to come from the size.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[packet.size() ? packet.size() : 1]);
    if (!packet.empty())
        std::memcpy(exact.get(), packet.data(), packet.size());
    return decodeDatabaseRoot(exact.get(), packet.size(), root);
}

// What the process key does to a probe, against what key does to it.
bool processKeyIs(const std::vector<uint8_t>& key)
{
    // The key is compared by its effect: both buffers start as the same 200 bytes, one goes
    // through the process key and the other through the given key. An empty key stands for no key
    // installed, in which case both buffers must stay equal.
    std::vector<uint8_t> probe(200, 0x5a), expected(200, 0x5a);
    descrambleNodeData(probe.data(), probe.size(), 2);
    descrambleWithKey(expected.data(), expected.size(), key.data(), key.size());
    return probe == expected;
}

class DatabaseRootDecodeTest : public ::testing::Test {
protected:
    // Without this a key installed by one test would still be in force in the next, and the check
    // that decoding alone installs no key would depend on test order.
    ~DatabaseRootDecodeTest() override { clearDescrambleKey(); }
};

TEST_F(DatabaseRootDecodeTest, RefusesShortAndForeignPacketsWithoutTouchingTheKey)
{
    // A known key goes in first, so a refused packet that replaced or cleared it would show up in
    // the processKeyIs check of every case.
    const std::vector<uint8_t> previous = testKey(1);
    DatabaseRoot previousRoot;
    ASSERT_EQ(decodeExact(makePacket(previous, 1, 1, {}), previousRoot), kStatusSuccess);
    installDatabaseRootKey(previousRoot);

    // The cuts below count from the packet's start, so they include the 8 header bytes before the
    // key. Flipping a bit of byte 0 damages just the magic, which makePacket stores unscrambled;
    // length, key and body stay good.
    const std::vector<uint8_t> good = makePacket(testKey(2), 3, 9, bytesOf("[export] { }"));
    std::vector<uint8_t> badMagic = good;
    badMagic[0] ^= 1;
    const struct {
        const char* name;
        std::vector<uint8_t> packet;
    } cases[] = {
        { "empty", {} },
        { "header only", { good.begin(), good.begin() + 8 } },
        { "key cut short", { good.begin(), good.begin() + 100 } },
        { "one byte short of the key", { good.begin(), good.begin() + 1023 } },
        { "wrong magic", badMagic },
    };
    for (const auto& c : cases) {
        DatabaseRoot root;
        // A marker that must survive: a refused packet may not leave a half-filled root behind.
        root.body = "untouched";
        EXPECT_EQ(decodeExact(c.packet, root), kErrInvalidArgument) << c.name;
        EXPECT_EQ(root.body, "untouched") << c.name;
        EXPECT_TRUE(processKeyIs(previous)) << c.name;
    }
    DatabaseRoot root;
    // 5000 bytes would be long enough for a header and key, so the null pointer itself has to be
    // refused.
    EXPECT_EQ(decodeDatabaseRoot(nullptr, 5000, root), kErrInvalidArgument);
}

TEST_F(DatabaseRootDecodeTest, DecodesHeaderKeyAndBodyForms)
{
    const std::vector<uint8_t> key = testKey(3);
    // Seven bytes: five of text, a zero and a bracket. The decoded body must end before the zero,
    // leaving the five characters \"[a] 1\".
    std::vector<uint8_t> zeroInside = bytesOf("[a] 1");
    zeroInside.push_back(0);
    zeroInside.push_back('[');
    std::vector<uint8_t> notWrapped = bytesOf("[b] 2");
    const struct {
        const char* name;
        std::vector<uint8_t> body;
        bool swapped;
        std::string expected;
    } cases[] = {
        { "no body", {}, false, "" },
        { "swapped magic", {}, true, "" },
        { "plain body", bytesOf("[export] { [style] { } }"), false, "[export] { [style] { } }" },
        { "plain body cut at zero", zeroInside, false, "[a] 1" },
        { "body of one byte", bytesOf("x"), false, "x" },
        { "zlib-wrapped body", wrapped(std::string(3000, 'q') + "end"), false, std::string(3000, 'q') + "end" },
        { "wrapper magic over a broken stream",
            [] {
                // Ten bytes keep the wrapper's magic and size fields but at most two bytes of the
                // zlib stream, so inflating cannot finish.
                std::vector<uint8_t> w = wrapped("abc");
                w.resize(10);
                return w;
            }(),
            false, "" },
    };
    for (const auto& c : cases) {
        // The two bytes of 0x1234 differ, so a header read in the wrong byte order would give
        // 0x3412 and fail, both for the normal and the swapped packet.
        const std::vector<uint8_t> packet = makePacket(key, 7, 0x1234, c.body, c.swapped);
        DatabaseRoot root;
        ASSERT_EQ(decodeExact(packet, root), kStatusSuccess) << c.name;
        EXPECT_EQ(root.quadtreeVersion(), 7) << c.name;
        EXPECT_EQ(root.databaseVersion(), 0x1234) << c.name;
        uint32_t magic = 0;
        // Holds for the swapped packet too: the decoded header carries the normal magic whichever
        // form arrived.
        std::memcpy(&magic, root.header.data(), 4);
        EXPECT_EQ(magic, kDatabaseRootMagic) << c.name;
        EXPECT_TRUE(std::equal(root.key.begin(), root.key.end(), key.begin())) << c.name;
        // For a broken stream the test fixes only that decoding succeeds and the body has no zero
        // byte; what text is left is not pinned down.
        if (std::string(c.name) != "wrapper magic over a broken stream") {
            EXPECT_EQ(root.body, c.expected) << c.name;
        }
        EXPECT_EQ(root.body.find('\0'), std::string::npos) << c.name;
    }
    EXPECT_TRUE(processKeyIs({})) << "decoding alone installs no key";
}

TEST_F(DatabaseRootDecodeTest, RootQuadtreeIdComesFromTheHeader)
{
    DatabaseRoot root;
    // Both versions in this header are 1, and the id expected below holds for that input;
    // everything past its first word is zero.
    ASSERT_EQ(decodeExact(makePacket(testKey(4), 1, 1, {}), root), kStatusSuccess);
    const CacheNodeId id = rootQuadtreeId(root);
    EXPECT_EQ(id.words[0], 0x01020001u);
    EXPECT_EQ(id.words[1], 0u);
    EXPECT_EQ(id.words[2], 0u);
    EXPECT_EQ(id.words[3], 0u);
}

TEST_F(DatabaseRootDecodeTest, InstalledKeyOutlivesThePacketAndTheRoot)
{
    const std::vector<uint8_t> key = testKey(5);
    {
        // Decodes straight from this vector rather than through decodeExact, which works on a
        // private copy: scribbling over the packet would then prove nothing. Both objects are on
        // the heap so that leaving the block really frees them.
        auto packet = std::make_unique<std::vector<uint8_t>>(makePacket(key, 1, 1, bytesOf("[x] 1")));
        auto root = std::make_unique<DatabaseRoot>();
        ASSERT_EQ(decodeDatabaseRoot(packet->data(), packet->size(), *root), kStatusSuccess);
        installDatabaseRootKey(*root);
        // Scribble over and free every buffer the key came from.
        std::fill(packet->begin(), packet->end(), 0xEE);
        // If the install had kept a pointer into the root or the packet, the check after the block
        // would meet 0xEE bytes or freed memory instead of the key.
        root->key.fill(0xEE);
    }
    EXPECT_TRUE(processKeyIs(key));

    // A second, different root replaces the key; the same one again keeps it.
    const std::vector<uint8_t> other = testKey(6);
    DatabaseRoot second;
    ASSERT_EQ(decodeExact(makePacket(other, 1, 1, {}), second), kStatusSuccess);
    installDatabaseRootKey(second);
    installDatabaseRootKey(second);
    EXPECT_TRUE(processKeyIs(other));
}

TEST(DatabaseRootIdTest, EachVersionHasItsOwnNode)
{
    const CacheNodeId v4 = databaseRootNodeId(4);
    const CacheNodeId v3 = databaseRootNodeId(3);
    // Both ids share one type key, so the difference found by memcmp below must come from the
    // version.
    EXPECT_EQ(v4.typeKey(), kDatabaseRootTypeKey);
    EXPECT_EQ(v3.typeKey(), kDatabaseRootTypeKey);
    EXPECT_EQ(v4.words[0], 0x04010000u);
    EXPECT_NE(std::memcmp(v4.words, v3.words, sizeof v4.words), 0)
        << "a failed request for one version must not find another version's disk copy";
}

// --- settings from the server

class DatabaseRootSettingsTest : public RegistryTest {
protected:
    // Lays out values the server may set beside ones it may not. Integers are left unassigned and
    // read back as 0, strings get known text, so any write by the server is visible. The options
    // value sits directly under export, next to the three subtrees that the server can reach.
    DatabaseRootSettingsTest()
    {
        mwValue* server = group(u"server", root);
        string(u"host", server, u"data.example");
        string(u"host", group(u"proxy", root), u"");
        mwValue::create(gIntType, u"httpLibrary", root, nullptr);
        mwValue::create(gIntType, u"plugins", root, nullptr);
        string(u"logPath", root, u"/var/log/ov3d");
        mwValue* exported = group(u"export", root);
        mwValue::create(gIntType, u"info", group(u"provider", exported), nullptr);
        mwValue::create(gIntType, u"range", group(u"style", exported), nullptr);
        mwValue::create(gIntType, u"count", group(u"channelLODs", exported), nullptr);
        mwValue::create(gIntType, u"options", exported, nullptr);
    }
    // Returns the new struct so that calls nest, as in a string placed under group(u\"proxy\",
    // root).
    static mwValue* group(const char16_t* name, mwValue* parent)
    {
        return mwValue::create(gStructType, name, parent, nullptr);
    }
    static void string(const char16_t* name, mwValue* parent, std::u16string_view text)
    {
        mwValue::create(gStringType, name, parent, nullptr)->storeString(text);
    }
    // Only the body is filled in, since these tests concern the settings text; no packet is
    // decoded and no key installed.
    DatabaseRoot rootWithBody(const std::string& body)
    {
        DatabaseRoot dbRoot;
        dbRoot.body = body;
        return dbRoot;
    }
    // The path must exist, as the result of find is used unchecked. Strings come back with their
    // quotes and integers as digits, which is why the expected host is written with escaped
    // quotes.
    std::u16string text(const char16_t* path) { return root->find(path)->getValueString(); }
};

TEST_F(DatabaseRootSettingsTest, ServerSetsOnlyItsSubtrees)
{
    // The body tries to change every value in the tree and to add a new one. Just the provider,
    // style and channelLODs subtrees may take it; the rest is skipped without turning the result
    // into an error.
    const DatabaseRoot dbRoot = rootWithBody("[server] { [host] \"evil.example\" } [proxy] { [host] \"evil:8080\" } "
                                             "[httpLibrary] 1 [plugins] 1 [logPath] \"/tmp/x\" [newTop] 3 "
                                             "[export] { [provider] { [info] 5 } [style] { [range] 6 } "
                                             "[channelLODs] { [count] 7 } [options] 8 }");
    EXPECT_EQ(applyDatabaseRootSettings(dbRoot, root), kStatusSuccess);
    EXPECT_EQ(text(u"export.provider.info"), u"5");
    EXPECT_EQ(text(u"export.style.range"), u"6");
    EXPECT_EQ(text(u"export.channelLODs.count"), u"7");
    EXPECT_EQ(text(u"export.options"), u"0");
    EXPECT_EQ(text(u"server.host"), u"\"data.example\"");
    EXPECT_EQ(text(u"proxy.host"), u"\"\"");
    EXPECT_EQ(text(u"httpLibrary"), u"0");
    EXPECT_EQ(text(u"plugins"), u"0");
    EXPECT_EQ(text(u"logPath"), u"\"/var/log/ov3d\"");
    EXPECT_EQ(root->find(u"newTop"), nullptr);
}

TEST_F(DatabaseRootSettingsTest, RefusesInvalidTextAndARegistryWithoutServerSubtrees)
{
    // The invalid bytes come after a complete \"[info] 9\", so applying values while still reading
    // would leave 9 behind. The value must remain 0.
    EXPECT_EQ(applyDatabaseRootSettings(rootWithBody("[export] { [provider] { [info] 9 \xff\xfe } }"), root),
        kErrInvalidArgument);
    EXPECT_EQ(text(u"export.provider.info"), u"0");

    // This struct has no export subtree at all, yet its host matches the name in the body, so an
    // unrestricted update would write 42 here.
    mwValue* bare = mwValue::create(gStructType, u"bare", root, nullptr);
    mwValue::create(gIntType, u"host", bare, nullptr);
    EXPECT_EQ(applyDatabaseRootSettings(rootWithBody("[host] 42"), bare), kStatusSuccess);
    EXPECT_EQ(text(u"bare.host"), u"0") << "no allowed subtree must not mean the whole tree";
    EXPECT_EQ(applyDatabaseRootSettings(rootWithBody(""), root), kStatusSuccess);
}

} // namespace
