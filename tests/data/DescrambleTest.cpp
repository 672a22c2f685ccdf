/*
 * The tests check the XOR between node data and a key by working out, for each data byte, which
 * key byte it must meet. descrambleWithKey() is compared with listed offsets and with a slow
 * byte-by-byte walk, for many data and key lengths. The last test covers the process-wide key,
 * which setDescrambleKey() installs and descrambleNodeData() then uses.
 */
#include "data/NodeDescramble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t kRootKeyBytes = 1016;

std::vector<uint8_t> makeKey(size_t length, uint32_t seed)
{
    std::vector<uint8_t> key(length);
    std::mt19937 random(seed);
    for (uint8_t& byte : key)
        byte = static_cast<uint8_t>(random() | 1); // never 0, so every XOR shows
    return key;
}

// The key offset each data byte is XORed with, walked one byte at a time the
// way the format describes it: passes of 8-byte groups 24 bytes apart.
std::vector<size_t> referenceOffsets(size_t n, size_t m)
{
    std::vector<size_t> offsets(n);
    // Short data never enters the group loop and takes its key from offset 16 on.
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            offsets[i] = 16 + i;
        return offsets;
    }
    // The advance below turns 8 into 16, the first pass's start. Later passes use the same step,
    // so the starts go 16, 0, 8 and round again.
    size_t o = 8;
    o = (o + 8) % 24;
    size_t k = o;
    const size_t bulk = n / 8 * 8;
    for (size_t group = 0; group < bulk / 8; ++group) {
        // True when a whole 8-byte group no longer fits. With a 1016-byte key the last usable
        // start is 1008. The new start is at most 16, so it fits any key of 24 bytes or more
        // without another check.
        if (k >= m - 7) {
            o = (o + 8) % 24;
            k = o;
        }
        for (size_t b = 0; b < 8; ++b)
            offsets[group * 8 + b] = k + b;
        k += 24;
    }
    // The tail follows the same rule as a full group, though it needs at most 7 bytes. For 337
    // bytes and a 1016-byte key, 42 groups leave k at 1024, so the last byte takes key[0].
    if (k >= m - 7)
        k = (o + 8) % 24;
    for (size_t i = bulk; i < n; ++i)
        offsets[i] = k + (i - bulk);
    return offsets;
}

// 8-aligned buffer, like node data blocks.
struct AlignedData {
    // Sized in 64-bit words for alignment and never empty, so bytes is a real pointer even for n =
    // 0. bytes points into this object's storage, so a copy would still point at the original's.
    explicit AlignedData(size_t n)
        : storage((n + 15) / 8 + 1)
    {
        bytes = reinterpret_cast<uint8_t*>(storage.data());
    }
    std::vector<uint64_t> storage;
    uint8_t* bytes;
};

TEST(DescrambleTest, KeyOffsetsOfShortAndOddLengths)
{
    const std::vector<uint8_t> key = makeKey(kRootKeyBytes, 1);
    struct Case {
        const char* name;
        size_t length;
        std::vector<size_t> offsets; // key offset per data byte
    } const cases[] = {
        { "13 bytes: one group, then 5 bytes from the next group's key", 13,
            { 16, 17, 18, 19, 20, 21, 22, 23, 40, 41, 42, 43, 44 } },
        { "5 bytes: key from offset 16", 5, { 16, 17, 18, 19, 20 } },
        { "1 byte", 1, { 16 } },
        { "8 bytes: one group", 8, { 16, 17, 18, 19, 20, 21, 22, 23 } },
        { "16 bytes: groups 24 apart", 16, { 16, 17, 18, 19, 20, 21, 22, 23, 40, 41, 42, 43, 44, 45, 46, 47 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlignedData data(c.length);
        // XOR with zeros leaves the key bytes themselves, so the data shows directly which offsets
        // were used.
        std::memset(data.bytes, 0, c.length);
        descrambleWithKey(data.bytes, c.length, key.data(), key.size());
        for (size_t i = 0; i < c.length; ++i)
            EXPECT_EQ(data.bytes[i], key[c.offsets[i]]) << "byte " << i;
    }
}

TEST(DescrambleTest, MatchesTheByteWalkAcrossPassBoundaries)
{
    // Lengths around the ends of the three passes of a 1016-byte key (42, 43
    // and 42 groups: 336, 680 and 1016 bytes), and far beyond, where the
    // passes start over.
    const std::vector<uint8_t> key = makeKey(kRootKeyBytes, 2);
    const size_t lengths[] = { 0, 7, 8, 9, 335, 336, 337, 343, 344, 345, 679, 680, 681, 687, 688, 689, 1015, 1016, 1017,
        1023, 1024, 1025, 4093, 20000 };
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        AlignedData data(n);
        // Seeded by the length, so a failing case repeats with the same bytes.
        std::mt19937 random(static_cast<uint32_t>(n));
        std::vector<uint8_t> original(n);
        for (uint8_t& byte : original)
            byte = static_cast<uint8_t>(random());
        if (n)
            std::memcpy(data.bytes, original.data(), n);
        descrambleWithKey(data.bytes, n, key.data(), key.size());
        const std::vector<size_t> offsets = referenceOffsets(n, key.size());
        for (size_t i = 0; i < n; ++i) {
            // Guards the next line, which indexes the key with this offset.
            ASSERT_LT(offsets[i], key.size());
            ASSERT_EQ(data.bytes[i], original[i] ^ key[offsets[i]]) << "byte " << i;
        }
        descrambleWithKey(data.bytes, n, key.data(), key.size());
        EXPECT_TRUE(n == 0 || std::memcmp(data.bytes, original.data(), n) == 0) << "the XOR undoes itself";
    }
}

TEST(DescrambleTest, KeysOfUnusualLengthNeverReadPastTheirEnd)
{
    // Outside data decides the key's length; an odd one must stay in bounds
    // (AddressSanitizer watches the heap copies).
    for (size_t m : { 24, 25, 31, 32, 47, 100, 1017 }) {
        SCOPED_TRACE(m);
        std::vector<uint8_t> exact = makeKey(m, 3);
        // An allocation of exactly m bytes makes a read just past the key visible. At 31 bytes the
        // pass from 0 holds one group; at 32 the group at offset 24 fits as well. At 24 each pass
        // is a single group.
        auto* key = static_cast<uint8_t*>(std::malloc(m));
        std::memcpy(key, exact.data(), m);
        // 3001 bytes are 375 groups and one tail byte, so the tail follows many passes.
        AlignedData data(3001);
        std::memset(data.bytes, 0, 3001);
        descrambleWithKey(data.bytes, 3001, key, m);
        const std::vector<size_t> offsets = referenceOffsets(3001, m);
        for (size_t i = 0; i < 3001; ++i)
            ASSERT_EQ(data.bytes[i], key[offsets[i]]) << "byte " << i;
        std::free(key);
    }
}

TEST(DescrambleTest, ProcessKeyLeavesTheDatabaseRootAndRefusesShortKeys)
{
    const std::vector<uint8_t> key = makeKey(kRootKeyBytes, 4);
    // One byte less than the first group needs, as it covers key offsets 16 to 23.
    const std::vector<uint8_t> shortKey = makeKey(23, 5);
    AlignedData data(64);
    std::memset(data.bytes, 0x5A, 64);

    // The key is shared by the whole process, so the test starts by clearing it and clears it
    // again at the end.
    clearDescrambleKey();
    descrambleNodeData(data.bytes, 64, 2);
    EXPECT_EQ(data.bytes[0], 0x5A) << "no key: nothing happens";

    ASSERT_TRUE(setDescrambleKey(key.data(), key.size()));
    // The last argument is the node type: 1 is the database root, which is left alone even with a
    // key set.
    descrambleNodeData(data.bytes, 64, 1);
    EXPECT_EQ(data.bytes[0], 0x5A) << "the database root is never descrambled";

    EXPECT_FALSE(setDescrambleKey(shortKey.data(), shortKey.size()));
    EXPECT_FALSE(setDescrambleKey(nullptr, 1016));
    // The first byte meets key[16]; the XOR also shows that none of the earlier calls changed the
    // data.
    descrambleNodeData(data.bytes, 64, 2);
    EXPECT_EQ(data.bytes[0], 0x5A ^ key[16]) << "a refused key leaves the previous one in force";

    // Null data and zero length only have to return without touching memory.
    descrambleNodeData(nullptr, 64, 2);
    descrambleNodeData(data.bytes, 0, 2);
    clearDescrambleKey();
}

} // namespace
