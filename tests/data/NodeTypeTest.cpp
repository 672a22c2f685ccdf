/*
 * Checks how node types are identified, found, named and equipped. An id is four 32-bit words; its
 * type and version form a 16-bit key under which findCacheNodetype returns the registered type,
 * and that type prints the id, hashes it and turns it into a request name. The later tests work on
 * the types of kNodeTypeTable, which registerNodeTypes has to register first. Request names also
 * depend on two process-wide settings, the database root version and the compressed packet switch,
 * so the tests that change the switch turn it back on.
 */
#include "common/base/Log.h"
#include "data/CacheNodetype.h"
#include "data/NodeTypeTable.h"
#include "data/StreamingFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Cuts each unit down to one char, which is enough for the ASCII names compared here. A null
// pointer gives an empty string.
std::string narrow(const char16_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

CacheNodeId ofWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    return CacheNodeId { { w0, w1, w2, w3 } };
}

TEST(CacheNodetypeTest, PrintIdNeedsRoomForAllThirtyFiveCharacters)
{
    const streamtest::FakeNodetype& type = streamtest::fakeTypes().plain;
    const CacheNodeId id = ofWords(0x01020001, 0xC, 0xDEADBEEF, 0x1);
    char16_t buffer[64];
    // The filler shows any write that should not have happened, both on refusal and beyond the
    // terminator.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Four groups of 8 digits and 3 dashes make 35 characters, so 36 is the smallest size
    // accepted, with the terminator counted in.
    EXPECT_EQ(type.printId(id, buffer, 35), nullptr);
    EXPECT_EQ(buffer[0], u'#') << "a refused print must not write";
    ASSERT_EQ(type.printId(id, buffer, 36), buffer);
    EXPECT_EQ(narrow(buffer), "01020001-0000000c-deadbeef-00000001");
    EXPECT_EQ(buffer[35], 0);
    EXPECT_EQ(buffer[36], u'#');
    EXPECT_EQ(type.printId(id, nullptr, 100), nullptr);
}

TEST(CacheNodetypeTest, HashFollowsTheFormulaModulo32Bits)
{
    const streamtest::FakeNodetype& type = streamtest::fakeTypes().plain;
    // The hash is the sum of word 1 << 22, the type << 24, word 2 << 7 and word 3, in 32 bits. In
    // the last case the high part of word 1 and all of word 2 are shifted out, which leaves
    // 0x00800000 + 0x03000000 = 0x03800000.
    struct Case {
        CacheNodeId id;
        uint32_t expected;
    } const cases[] = {
        { ofWords(0, 0, 0, 0), 0 },
        { ofWords(0x01020001, 0, 0, 0), 0x02000000 },
        { ofWords(0xFF000000, 0, 0, 0), 0 }, // the version takes no part
        { ofWords(0x0000FFFF, 0, 0, 0), 0 }, // nor does the data version
        { ofWords(0, 1, 0, 0), 1u << 22 },
        { ofWords(0, 0x400, 0, 0), 0 }, // shifted out of 32 bits
        { ofWords(0, 0, 1, 0), 1u << 7 },
        { ofWords(0, 0, 0, 0xFFFFFFFF), 0xFFFFFFFF },
        { ofWords(0x00FF0000, 0, 0, 0x01000000), 0 }, // 0xFF000000 + 0x01000000 wraps
        { ofWords(0x01030003, 0x000C0002, 0x70000000, 0), (0x000C0002u << 22) + (3u << 24) + (0x70000000u << 7) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(type.hashId(c.id), c.expected) << std::hex << c.id.words[0] << " " << c.id.words[1];
}

TEST(CacheNodetypeTest, DefaultRequestNameIsThePrintedId)
{
    const streamtest::FakeNodetype& type = streamtest::fakeTypes().plain;
    char16_t buffer[64];
    ASSERT_NE(type.requestName(ofWords(1, 2, 3, 4), buffer, 64), nullptr);
    EXPECT_EQ(narrow(buffer), "00000001-00000002-00000003-00000004");
    EXPECT_TRUE(type.useDiskCache());
    EXPECT_FALSE(type.preferNetwork());
}

TEST(CacheNodetypeTest, LookupFindsRegisteredKeysOnlyAndKeysTakeTypeAndVersionModulo256)
{
    streamtest::FakeTypes& types = streamtest::fakeTypes();
    // The version is the high byte of the key and the type the low one: 0x0104 is type 4, version
    // 1.
    EXPECT_EQ(findCacheNodetype(0x0104), &types.plain);
    EXPECT_EQ(findCacheNodetype(0x0106), &types.arena);
    EXPECT_EQ(findCacheNodetype(0x0104), &types.plain) << "the memo must not answer for another key";
    EXPECT_EQ(findCacheNodetype(0x0204), nullptr);
    EXPECT_EQ(findCacheNodetype(0x00FE), nullptr);
    EXPECT_EQ(findCacheNodetype(0xFFFF), nullptr);
    // 0x104 is 260, and 260 modulo 256 is 4, so the key equals that of the plain fake type.
    // Constructing a type does not register it, so the two don't clash here.
    streamtest::FakeNodetype wrapped(0x104, false, 16);
    EXPECT_EQ(wrapped.key(), 0x0104);
}

TEST(CacheNodetypeDeathTest, SecondTypeWithTheSameKeyEndsTheProcess)
{
    // In this style the child process runs the test binary anew, so the fake types are registered
    // there again before the twin is.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    streamtest::fakeTypes();
    // The log is sent to stderr because that is the stream EXPECT_EXIT matches its pattern
    // against.
    EXPECT_EXIT(
        {
            openLogChannels(u"stderr", true, nullptr, false);
            static streamtest::FakeNodetype twin(streamtest::kFakeType, false, 16);
            registerCacheNodetype(&twin);
        },
        testing::ExitedWithCode(1), "CacheNodetype \\(type=4 vers=1\\) has multiple instances");
}

TEST(NodeTypeTableTest, EveryKeyOfTheTableResolvesAfterStartUp)
{
    registerNodeTypes();
    registerNodeTypes(); // a second start-up call registers nothing twice
    for (const NodeTypeRow& row : kNodeTypeTable) {
        SCOPED_TRACE(narrow(row.name));
        CacheNodetype* type = findCacheNodetype(static_cast<uint16_t>(row.version << 8 | row.type));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->type(), row.type);
        EXPECT_EQ(type->version(), row.version);
        EXPECT_EQ(type->useNodeArena(), row.useNodeArena);
        EXPECT_EQ(type->preferNetwork(), row.preferNetwork);
        EXPECT_TRUE(type->useDiskCache());
        EXPECT_LT(type->type(), NodeCache::kTypeSlots) << "per-type counters index by type";
    }
    // The table has type 1 at version 4, key 0x0401; the same type at version 1 is not found.
    EXPECT_EQ(findCacheNodetype(0x0101), nullptr);
    EXPECT_FALSE(setReferentBuilder(0x0104, nullptr)) << "only table types take builders";
}

TEST(NodeTypeTableTest, RequestNamesOfEveryType)
{
    registerNodeTypes();
    // The names put a 0 in front of the digits, so { 1, 3 } prints as 013, { 0, 3, 1 } as 0031,
    // and an id without digits as a plain 0.
    const uint8_t digits013[] = { 1, 3 };
    const uint8_t digits031[] = { 0, 3, 1 };
    uint8_t digits32[32];
    std::fill(std::begin(digits32), std::end(digits32), uint8_t(3));
    // In a layer's name the last argument of the id comes first: 12 and 3 give d.12.3. The
    // compressed switch turns f1 into f1c for layers and terrain, while imagery keeps f1 with the
    // switch on as well.
    struct Case {
        const char* name;
        CacheNodeId id;
        bool compressed;
        const char* expected; // null: no name
    } const cases[] = {
        { "database root", makeCacheNodeId(1, 4, 0, 0, nullptr, 0), true, "dbRoot.v7" },
        { "root quadtree packet", makeCacheNodeId(2, 1, 1, 0, nullptr, 0), true, "flatfile?q2-0" },
        { "quadtree packet", makeCacheNodeId(2, 1, 9, 2, digits013, 0), true, "flatfile?q2-013" },
        { "layer, compressed", makeCacheNodeId(3, 1, 3, 2, digits013, 12), true, "flatfile?f1c-013-d.12.3" },
        { "layer, plain", makeCacheNodeId(3, 1, 3, 2, digits013, 12), false, "flatfile?f1-013-d.12.3" },
        { "layer, largest numbers", makeCacheNodeId(3, 1, 65535, 2, digits013, 65535), false,
            "flatfile?f1-013-d.65535.65535" },
        { "quadtree packet, 32 digits", makeCacheNodeId(2, 1, 1, 32, digits32, 0), true,
            "flatfile?q2-033333333333333333333333333333333" },
        { "terrain, plain", makeCacheNodeId(7, 1, 5, 2, digits013, 0), false, "flatfile?f1-013-t.5" },
        { "terrain, compressed", makeCacheNodeId(7, 1, 5, 2, digits013, 0), true, "flatfile?f1c-013-t.5" },
        { "imagery", makeCacheNodeId(5, 1, 7, 3, digits031, 0), true, "flatfile?f1-0031-i.7" },
        { "imagery of the whole level", makeCacheNodeId(5, 1, 7, 0, nullptr, 0), false, "flatfile?f1-0-i.7" },
    };
    // The number in the database root's name comes from this setting; the id itself holds 0 there.
    setDatabaseRootVersion(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setCompressedPacketRequests(c.compressed);
        CacheNodetype* type = findCacheNodetype(c.id.typeKey());
        ASSERT_NE(type, nullptr);
        char16_t buffer[260];
        ASSERT_EQ(type->requestName(c.id, buffer, 260), buffer);
        EXPECT_EQ(narrow(buffer), c.expected);
    }
    setCompressedPacketRequests(true);
}

TEST(NodeTypeTableTest, RequestNameRefusesABufferTooSmallAndClampsTheDigitCount)
{
    registerNodeTypes();
    CacheNodetype* terrain = findCacheNodetype(0x0107);
    ASSERT_NE(terrain, nullptr);
    const uint8_t digits[] = { 1, 3 };
    const CacheNodeId id = makeCacheNodeId(7, 1, 5, 2, digits, 0);
    setCompressedPacketRequests(false);
    char16_t buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(terrain->requestName(id, buffer, 19), nullptr) << "19 characters and the terminator need 20";
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(terrain->requestName(id, buffer, 20), buffer);
    // An id read from outside may claim up to 255 digits; only 32 exist.
    CacheNodeId claims = id;
    // The low byte of this word is the digit count. The name below then has the leading 0 and 32
    // digits, 17 + 32 = 49 characters.
    claims.words[1] = 0xFF;
    char16_t wide[260];
    ASSERT_NE(terrain->requestName(claims, wide, 260), nullptr);
    EXPECT_EQ(narrow(wide).size(), std::string("flatfile?f1-0-t.5").size() + 32);
    setCompressedPacketRequests(true);
}

// Hands out the address of its own member as the referent, so nothing is allocated and
// destroyReferent can tell that it gets back the very same pointer.
struct CountingBuilder final : ReferentBuilder {
    void* createReferent(NodeCache&, CacheNode&, MemoryBlock&) override { return &made; }
    void destroyReferent(NodeCache&, CacheNode&, void* referent) override
    {
        EXPECT_EQ(referent, &made);
        ++destroyed;
    }
    int made = 0;
    int destroyed = 0;
};

TEST(NodeTypeTableTest, TypesBuildNothingUntilTheirParserInstallsABuilder)
{
    registerNodeTypes();
    NodeCache cache(NodeCacheSettings {});
    CacheNode* node = cache.getNode(makeCacheNodeId(2, 1, 1, 0, nullptr, 0));
    ASSERT_NE(node, nullptr);
    MemoryBlock* data = node->type->allocateData(cache, *node, 64, 8);
    ASSERT_NE(data, nullptr);
    // The failure is not reported through completeRequests, so the node isn't marked as failed and
    // the same block can be tried again once a builder is in place.
    EXPECT_EQ(cache.populateNode(node, data), kErrDecodeFailed);
    // Declared after the cache and so destroyed before it: the node has to be unloaded and the
    // builder taken out again before the test ends, or the cache would call a builder that is
    // gone.
    CountingBuilder builder;
    ASSERT_TRUE(setReferentBuilder(0x0102, &builder));
    EXPECT_EQ(cache.populateNode(node, data), kStatusSuccess);
    EXPECT_EQ(node->referent, &builder.made);
    NodeResult loaded { node, kStatusSuccess, false };
    cache.completeRequests(&loaded, 1);
    data->release();
    cache.releaseNode(node);
    cache.updateFrame(); // unloaded through the builder
    EXPECT_EQ(builder.destroyed, 1);
    setReferentBuilder(0x0102, nullptr);
}

} // namespace
