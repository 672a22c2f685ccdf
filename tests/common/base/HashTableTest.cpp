#include "common/base/HashTable.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <vector>

namespace {

struct Item {
    uint32_t key;
};

// Keys are uint32_t values carried in the pointer; a constant hash puts every
// item into one chain when a test wants to see the chain's counters.
class ItemTable : public HashTable {
public:
    explicit ItemTable(uint32_t hint, bool oneChain = false)
        : HashTable(hint)
        , oneChain_(oneChain)
    {
    }

    static const void* keyFor(uint32_t key) { return reinterpret_cast<const void*>(uintptr_t(key)); }
    uint32_t hashOf(uint32_t key) const { return hash(keyFor(key)); }
    int add(Item& item) { return insert(hashOf(item.key), &item); }
    Item* lookup(uint32_t key) { return static_cast<Item*>(find(keyFor(key))); }

protected:
    uint32_t hash(const void* key) const override
    {
        return oneChain_ ? 7 : uint32_t(reinterpret_cast<uintptr_t>(key) * 2654435761u);
    }
    const void* keyOf(const void* item) const override { return keyFor(static_cast<const Item*>(item)->key); }
    bool equals(const void* keyA, const void* keyB) const override { return keyA == keyB; }

private:
    bool oneChain_;
};

} // namespace

TEST(HashTable, BucketCountIsTheFirstPrimeNotBelowTheHint)
{
    const struct {
        uint32_t hint;
        uint32_t buckets;
    } cases[] = {
        { 0, 53 },
        { 15, 53 },
        { 54, 97 },
        { 65536, 98317 },
        { 4294967292u, 4294967292u },
        { 4294967295u, 4294967295u },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HashTable::bucketCountFor(c.hint), c.buckets) << c.hint;
    }
    ItemTable table(15);
    EXPECT_EQ(table.bucketCount(), 53u);

    // The whole sequence: each prime is its own count, one above it gives the next.
    const uint32_t primes[] = {
        53,
        97,
        193,
        389,
        769,
        1543,
        3079,
        6151,
        12289,
        24593,
        49157,
        98317,
        196613,
        393241,
        786433,
        1572869,
        3145739,
        6291469,
        12582917,
        25165843,
        50331653,
        100663319,
        201326611,
        402653189,
        805306457,
        1610612741,
        3221225473u,
        4294967291u,
    };
    for (size_t index = 0; index < std::size(primes); ++index) {
        EXPECT_EQ(HashTable::bucketCountFor(primes[index]), primes[index]);
        if (index + 1 < std::size(primes)) {
            EXPECT_EQ(HashTable::bucketCountFor(primes[index] + 1), primes[index + 1]);
        }
    }
}

TEST(HashTable, FindInsertRemoveByItemPointer)
{
    ItemTable table(100);
    std::vector<Item> items;
    for (uint32_t key = 0; key < 1000; ++key)
        items.push_back({ key * 3 });
    for (Item& item : items)
        EXPECT_EQ(table.add(item), 1);
    EXPECT_EQ(table.itemCount(), 1000u);

    EXPECT_EQ(table.lookup(300), &items[100]);
    EXPECT_EQ(table.lookup(301), nullptr);

    // Insert and remove compare pointers: the same item twice is refused, an
    // equal-keyed other item is accepted, and found second (heads first).
    EXPECT_EQ(table.add(items[5]), 0);
    Item twin { items[5].key };
    EXPECT_EQ(table.add(twin), 1);
    EXPECT_EQ(table.lookup(twin.key), &twin);
    EXPECT_EQ(table.remove(table.hashOf(twin.key), &twin), 1);
    EXPECT_EQ(table.remove(table.hashOf(twin.key), &twin), 0);
    EXPECT_EQ(table.lookup(items[5].key), &items[5]);

    EXPECT_EQ(table.remove(table.hashOf(items[7].key), &items[7]), 1);
    EXPECT_EQ(table.lookup(items[7].key), nullptr);
    EXPECT_EQ(table.itemCount(), 999u);

    table.clear();
    EXPECT_EQ(table.itemCount(), 0u);
    EXPECT_EQ(table.lookup(300), nullptr);
    EXPECT_EQ(table.add(items[0]), 1); // buckets survive clear
}

TEST(HashTable, CountersOfLookupsHitsAndProbes)
{
    ItemTable table(0, /*oneChain=*/true);
    Item a { 1 }, b { 2 }, c { 3 };
    table.add(a);
    table.add(b);
    table.add(c); // chain: c, b, a

    EXPECT_EQ(table.lookup(99), nullptr);
    EXPECT_EQ(table.lookups(), 1u);
    EXPECT_EQ(table.hits(), 0u);
    EXPECT_EQ(table.probes(), 3u); // all three compared

    EXPECT_EQ(table.lookup(1), &a);
    EXPECT_EQ(table.lookups(), 2u);
    EXPECT_EQ(table.hits(), 1u);
    EXPECT_EQ(table.probes(), 5u); // two passed before the match
}

TEST(HashTable, CursorVisitsEveryItemOnce)
{
    ItemTable table(0);
    HashTable::Cursor cursor;
    EXPECT_EQ(table.first(cursor), nullptr);

    ItemTable oneChain(0, true);
    std::vector<Item> items;
    for (uint32_t key = 0; key < 300; ++key)
        items.push_back({ key });
    for (Item& each : items) {
        table.add(each);
        oneChain.add(each);
    }
    for (ItemTable* visited : { &table, &oneChain }) {
        std::set<void*> seen;
        for (void* at = visited->first(cursor); at != nullptr; at = visited->next(cursor)) {
            EXPECT_TRUE(seen.insert(at).second);
        }
        EXPECT_EQ(seen.size(), items.size());
    }
    // Tear-down pattern of owners: take the first until none is left.
    while (void* at = table.first(cursor)) {
        ASSERT_EQ(table.remove(table.hashOf(static_cast<Item*>(at)->key), at), 1);
    }
    EXPECT_EQ(table.itemCount(), 0u);
}

// removeItem finds the chain from the item's own key and then removes by
// pointer: of two items with equal keys only the one given goes, in the
// middle of a chain as well as at its head.
TEST(HashTable, RemoveItemTakesOutThatItemUnderItsOwnKey)
{
    for (bool oneChain : { false, true }) {
        ItemTable table(13, oneChain);
        Item first { 40 }, twin { 40 }, other { 41 };
        for (Item* item : { &first, &twin, &other })
            ASSERT_EQ(table.add(*item), 1);

        EXPECT_TRUE(table.removeItem(&first)) << oneChain;
        EXPECT_FALSE(table.removeItem(&first)) << oneChain;
        EXPECT_EQ(table.lookup(40), &twin) << oneChain;
        EXPECT_EQ(table.lookup(41), &other) << oneChain;
        EXPECT_EQ(table.itemCount(), 2u);

        Item stranger { 40 };
        EXPECT_FALSE(table.removeItem(&stranger));
        EXPECT_FALSE(table.removeItem(nullptr));
        EXPECT_TRUE(table.removeItem(&twin));
        EXPECT_EQ(table.lookup(40), nullptr);
        EXPECT_EQ(table.itemCount(), 1u);
    }
}
