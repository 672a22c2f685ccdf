/*
 * The tests pin down how makeCacheNodeId() packs a node's identity into four 32-bit words, first
 * against literal words, then through the accessors, then through comparison. Word 0 holds type
 * version, type and data version, word 1 the channel and digit count, and words 2 and 3 the
 * quadtree digits at two bits each, from the top bit down.
 */
#include "common/shell/CacheNodeId.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct IdCase {
    const char* name;
    uint32_t type, version;
    uint16_t dataVersion;
    std::vector<uint8_t> digits;
    uint32_t digitCount; // may claim more digits than given: only the stored ones are read
    uint16_t channel;
    uint32_t expected[4];
};

std::vector<uint8_t> repeatDigits(uint8_t value, size_t count)
{
    return std::vector<uint8_t>(count, value);
}

TEST(CacheNodeIdTest, PacksWordsAsTheTableSays)
{
    // Digit 15 fills the lowest two bits of word 2 and digit 16 the highest two of word 3, so a
    // shift off by one shows at the boundary.
    std::vector<uint8_t> seventeen(17, 0);
    seventeen[0] = 1;
    seventeen[15] = 2;
    seventeen[16] = 3;
    // Digits 1, 3 give the bits 01 11, hence 0x70000000. Digits 5, 6, 7 keep their low two bits,
    // 1, 2, 3, hence 0x6C000000. With 40 digits the count stays 40 though only 32 are stored.
    const IdCase cases[] = {
        { "root quadtree of a version-1 database", 2, 1, 1, {}, 0, 0, { 0x01020001, 0, 0, 0 } },
        { "database root", 1, 4, 0, {}, 0, 0, { 0x04010000, 0, 0, 0 } },
        { "layer at level 2, channel 12", 3, 1, 3, { 1, 3 }, 2, 12, { 0x01030003, 0x000C0002, 0x70000000, 0 } },
        { "digit 17 starts word 3", 2, 1, 0, seventeen, 17, 0, { 0x01020000, 17, 0x40000002, 0xC0000000 } },
        { "digits taken modulo 4", 2, 1, 0, { 5, 6, 7 }, 3, 0, { 0x01020000, 3, 0x6C000000, 0 } },
        { "type and version modulo 256", 0x107, 0x201, 0, {}, 0, 0, { 0x01070000, 0, 0, 0 } },
        { "32 digits fill both words", 2, 1, 0, repeatDigits(3, 32), 32, 0,
            { 0x01020000, 32, 0xFFFFFFFF, 0xFFFFFFFF } },
        { "digits beyond 32 are dropped", 2, 1, 0, repeatDigits(3, 40), 40, 0,
            { 0x01020000, 40, 0xFFFFFFFF, 0xFFFFFFFF } },
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CacheNodeId id
            = makeCacheNodeId(c.type, c.version, c.dataVersion, c.digitCount, c.digits.data(), c.channel);
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(id.words[w], c.expected[w]) << "word " << w;
    }
}

TEST(CacheNodeIdTest, FieldAccessorsReadBackWhatWasPacked)
{
    // Eighteen digits, so that reading back also covers word 3.
    const uint8_t digits[] = { 0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2, 3, 3, 0, 0, 2, 1 };
    const CacheNodeId id = makeCacheNodeId(7, 1, 0xBEEF, 18, digits, 0x1234);
    EXPECT_EQ(id.type(), 7);
    EXPECT_EQ(id.typeVersion(), 1);
    EXPECT_EQ(id.typeKey(), 0x0107);
    EXPECT_EQ(id.dataVersion(), 0xBEEF);
    EXPECT_EQ(id.channel(), 0x1234);
    EXPECT_EQ(id.digitCount(), 18);
    for (uint32_t i = 0; i < 18; ++i)
        EXPECT_EQ(id.digit(i), digits[i]) << i;
    // Past the count, digit() returns 0, even for an index far outside both words.
    EXPECT_EQ(id.digit(18), 0u);
    EXPECT_EQ(id.digit(1000), 0u);
}

TEST(CacheNodeIdTest, EqualityComparesAllFourWords)
{
    const uint8_t a[] = { 1, 2 };
    const uint8_t b[] = { 1, 3 };
    EXPECT_EQ(makeCacheNodeId(2, 1, 1, 2, a, 0), makeCacheNodeId(2, 1, 1, 2, a, 0));
    // Each unequal pair differs in one input: a digit, the channel, or the data version.
    EXPECT_NE(makeCacheNodeId(2, 1, 1, 2, a, 0), makeCacheNodeId(2, 1, 1, 2, b, 0));
    EXPECT_NE(makeCacheNodeId(2, 1, 1, 2, a, 0), makeCacheNodeId(2, 1, 1, 2, a, 1));
    EXPECT_NE(makeCacheNodeId(2, 1, 1, 2, a, 0), makeCacheNodeId(2, 1, 2, 2, a, 0));
}

} // namespace
