/*
 * Exercises a string pool that keeps one counted copy of each distinct text, a sorted table of
 * those copies and the memory chunks that hold them. Interning adds a reference or a new entry,
 * and the last release takes the entry out and gives its region back. The tests follow this
 * through returned addresses, search positions, table capacity and chunk counts. Pools are built
 * on the fixture's memory pool, whose limit and byte count serve to refuse memory and to prove
 * that teardown returns it.
 */
#include "PoolFixture.h"

#include "kit/core/igStringPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

class StringPoolTest : public PoolFixture {
protected:
    std::vector<std::string> tableTexts(const igStringPool& strings) const
    {
        std::vector<std::string> texts;
        for (size_t i = 0; i < strings.getCount(); ++i)
            texts.emplace_back(strings.getEntry(i));
        return texts;
    }

    // Interns distinct 40-character strings until the pool has `chunks`
    // chunks; answers them grouped by the chunk they went to (chunks fill in
    // order, and equal sizes leave no room behind in a full chunk).
    std::vector<std::vector<const char*>> fillChunks(igStringPool& strings, size_t chunks, const char* prefix)
    {
        std::vector<std::vector<const char*>> byChunk(chunks);
        // Stops right after the string that opens the last chunk, so on a fresh pool the last
        // group holds a single string and the groups before it hold full chunks.
        for (int i = 0; strings.getChunkCount() < chunks || byChunk.back().empty(); ++i) {
            std::string text = prefix + std::to_string(i);
            // Padding keeps the texts distinct: the digits end at the first x, so "s1xx..." and
            // "s10xx..." differ.
            text.resize(40, 'x');
            const char* interned = strings.intern(text.c_str());
            // The newest chunk is the one that took the string. This holds only while nothing is
            // released, since a hole in an older chunk would be filled first.
            byChunk[strings.getChunkCount() - 1].push_back(interned);
        }
        return byChunk;
    }
};

TEST_F(StringPoolTest, EqualTextsShareOneCountedCopy)
{
    igStringPool strings(&pool);
    // A separate buffer, so the match with the literal "abc" below has to come from the characters
    // and not from a shared address.
    std::string first = "abc";
    const char* a = strings.intern(first.c_str());
    const char* b = strings.intern("abc");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, first.c_str());
    EXPECT_EQ(igStringPool::getReferenceCount(a), 2u);
    // Drops the count from 2 to 1, so the text must still be found. Only the second release
    // removes it.
    igStringPool::release(a);
    size_t position;
    EXPECT_TRUE(strings.find("abc", &position));
    igStringPool::release(b);
    EXPECT_FALSE(strings.find("abc", &position));
    EXPECT_EQ(strings.getCount(), 0u);
    EXPECT_EQ(strings.intern(nullptr), nullptr);
}

TEST_F(StringPoolTest, TableStaysSortedAndSearchGivesInsertionPositions)
{
    igStringPool strings(&pool);
    for (const char* text : { "b", "a", "c" })
        strings.intern(text);
    EXPECT_EQ(tableTexts(strings), (std::vector<std::string> { "a", "b", "c" }));

    // On a miss the position is where the text would be inserted: "bb" goes between "b" at 1 and
    // "c" at 2, so 2. Order is by character code, which puts "B" ahead of "a".
    struct Case {
        const char* text;
        bool found;
        size_t position;
    } cases[] = { { "a", true, 0 }, { "c", true, 2 }, { "", false, 0 }, { "bb", false, 2 }, { "d", false, 3 },
        { "B", false, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // With three entries 99 is no possible answer, so a search that leaves the position unset
        // fails.
        size_t position = 99;
        EXPECT_EQ(strings.find(c.text, &position), c.found);
        EXPECT_EQ(position, c.position);
    }
}

// The power-of-two search step must follow the count through growth past the
// initial 1,024 slots and back down as strings leave.
TEST_F(StringPoolTest, TableGrowsPastItsFirstCapacityAndShrinksConsistently)
{
    igStringPool strings(&pool);
    std::vector<std::string> texts;
    // 3001 is prime and 7919 is no multiple of it, so the 3000 remainders are distinct and arrive
    // out of order: 0, 1917, 833 and so on. Insertions therefore land all over the table.
    for (int i = 0; i < 3000; ++i)
        texts.push_back("name" + std::to_string(i * 7919 % 3001));
    std::vector<const char*> interned;
    for (size_t i = 0; i < texts.size(); ++i) {
        interned.push_back(strings.intern(texts[i].c_str()));
        if (i + 1 == 1024) {
            EXPECT_EQ(strings.getCapacity(), 1024u);
        } else if (i + 1 == 1025) {
            EXPECT_EQ(strings.getCapacity(), 2048u) << "the 1,025th string doubles the table";
        }
    }
    std::vector<std::string> sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(tableTexts(strings), sorted);

    // A fixed seed makes a failing release order repeatable.
    std::mt19937 random(7);
    std::vector<size_t> order(texts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < order.size(); ++i) {
        igStringPool::release(interned[order[i]]);
        // Searching after every release would be slow, so the survivors are sampled: after
        // releases 1, 251, 501 and so on, every 37th remaining string is looked up.
        if (i % 250 != 0)
            continue;
        for (size_t j = i + 1; j < order.size(); j += 37) {
            size_t position;
            ASSERT_TRUE(strings.find(texts[order[j]].c_str(), &position)) << "after " << i + 1 << " releases";
            // The entry must be the very pointer handed out at interning, because table changes
            // may move entries but not the strings.
            EXPECT_EQ(strings.getEntry(position), interned[order[j]]);
        }
    }
    EXPECT_EQ(strings.getCount(), 0u);
}

TEST_F(StringPoolTest, FreedRegionIsReusedFirstFit)
{
    igStringPool strings(&pool);
    const char* a = strings.intern("alpha");
    const char* b = strings.intern("bravo");
    const char* c = strings.intern("charlie");
    igStringPool::release(b);
    // At 28 characters this cannot go into the region that "bravo" left, so the hole must still be
    // there for "delta", which has the same length as "bravo".
    const char* longer = strings.intern("a text too long for the hole");
    EXPECT_NE(longer, b);
    const char* same = strings.intern("delta");
    EXPECT_EQ(same, b) << "the first hole that fits is taken";
    for (const char* text : { a, c, longer, same })
        igStringPool::release(text);
    EXPECT_EQ(strings.getChunkCount(), 1u);
}

// Releasing every string of a chunk, in an order that exercises every merge
// case, must give the whole chunk back as one free region.
TEST_F(StringPoolTest, FirstEmptiedChunkStaysLaterOnesAreFreed)
{
    igStringPool strings(&pool);
    // The third chunk holds one string, which stays interned until the end and keeps that chunk in
    // use while the other two are emptied.
    std::vector<std::vector<const char*>> byChunk = fillChunks(strings, 3, "s");
    ASSERT_EQ(strings.getChunkCount(), 3u);

    std::mt19937 random(11);
    std::vector<const char*> first = byChunk[0];
    std::shuffle(first.begin(), first.end(), random);
    for (const char* text : first)
        igStringPool::release(text);
    EXPECT_EQ(strings.getChunkCount(), 3u) << "the first chunk to empty is kept";

    std::vector<const char*> second = byChunk[1];
    std::shuffle(second.begin(), second.end(), random);
    for (const char* text : second)
        igStringPool::release(text);
    EXPECT_EQ(strings.getChunkCount(), 2u) << "a later empty chunk is freed";

    // The kept chunk is one free region again: refilling it starts at its start
    // and holds as many strings as before.
    std::vector<const char*> refill;
    for (size_t i = 0; i < byChunk[0].size(); ++i) {
        // The new prefix matters: a text still interned from the third chunk would be shared
        // instead of taking room in the kept chunk.
        std::string text = "r" + std::to_string(i);
        text.resize(40, 'x');
        refill.push_back(strings.intern(text.c_str()));
    }
    EXPECT_EQ(refill.front(), byChunk[0].front());
    EXPECT_EQ(strings.getChunkCount(), 2u);
    for (const char* text : refill)
        igStringPool::release(text);
    for (const char* text : byChunk[2])
        igStringPool::release(text);
    EXPECT_EQ(strings.getCount(), 0u);
}

// Strings larger than a chunk get a chunk of their own, including ones that
// a 16-bit region size could not describe.
TEST_F(StringPoolTest, LongTextsGetAChunkOfTheirOwn)
{
    igStringPool strings(&pool);
    const char* small = strings.intern("small");
    for (size_t length : { size_t { 20000 }, size_t { 300000 } }) {
        SCOPED_TRACE(length);
        std::string text(length, 'q');
        text[0] = static_cast<char>('a' + length % 20);
        // Read again in each round, so the check does not depend on whether the previous long
        // text's chunk was kept or freed.
        size_t chunksBefore = strings.getChunkCount();
        const char* big = strings.intern(text.c_str());
        ASSERT_NE(big, nullptr);
        // Compares characters, not addresses, because one side is a std::string.
        EXPECT_EQ(big, text);
        EXPECT_EQ(strings.getChunkCount(), chunksBefore + 1);
        const char* after = strings.intern("after the long text");
        EXPECT_EQ(strings.getChunkCount(), chunksBefore + 1) << "small strings still fit the first chunk";
        igStringPool::release(big);
        igStringPool::release(after);
    }
    EXPECT_STREQ(small, "small");
    igStringPool::release(small);
}

TEST_F(StringPoolTest, RefusedMemoryLeavesTheTableUnchanged)
{
    igStringPool strings(&pool);
    const char* kept = strings.intern("kept");
    // Caps the memory pool at what it has already handed out, so any request for more is refused
    // while the room inside the existing chunk stays usable.
    pool.setMaxSize(pool.getAllocedBytes());
    // This many characters cannot fit the chunk that "kept" opened, so a new chunk is needed, and
    // its refusal comes back as null.
    EXPECT_EQ(strings.intern(std::string(igStringPool::kChunkSize, 'z').c_str()), nullptr);
    EXPECT_EQ(strings.getCount(), 1u);
    const char* fits = strings.intern("fits the chunk");
    EXPECT_STREQ(fits, "fits the chunk");
    EXPECT_EQ(strings.getCount(), 2u);
    pool.setMaxSize(UINT64_MAX);
    igStringPool::release(fits);
    igStringPool::release(kept);
}

TEST_F(StringPoolTest, DefaultPoolComesFromTheCurrentPool)
{
    const char* name = igStringPool::getDefault()->intern("igObject");
    EXPECT_GT(pool.getAllocedBytes(), 0u);
    EXPECT_EQ(igStringPool::getDefault()->intern("igObject"), name);
    // The name still holds its references here, so destroying the default pool must free the
    // memory regardless of counts.
    igStringPool::destroyDefault();
    EXPECT_EQ(pool.getAllocedBytes(), 0u) << "teardown frees every chunk and the table";
}

} // namespace
