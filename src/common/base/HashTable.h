// HashTable: the system's chained hash table of item pointers. Each use derives
// from it and says how to hash a key, how to get an item's key and how to
// compare keys. The bucket count is chosen once, from a fixed list of primes,
// and the table never rehashes, so the hint must fit the expected size.
// Counters of lookups, hits and probes measure its efficiency.
//
// Not locked: the owner serialises calls.
#pragma once

#include <cstdint>

class HashTable {
public:
    struct Node {
        Node* next;
        void* item;
    };

    // Iteration state: visits the buckets in index order, each chain from its head.
    struct Cursor {
        uint32_t bucket = 0;
        Node* node = nullptr;
    };

    // The bucket count is the first listed prime not below hint (a hint above
    // the last prime is used as it is).
    explicit HashTable(uint32_t hint);
    virtual ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // The bucket count a hint gives.
    static uint32_t bucketCountFor(uint32_t hint);

    // The item whose key equals key, or null.
    void* find(const void* key);
    // Adds an item at the head of the chain of hash; 1, or 0 when this very
    // item (same pointer) is already there or no node could be had.
    int insert(uint32_t hash, void* item);
    // Removes this very item from the chain of hash; 1, or 0 when absent.
    int remove(uint32_t hash, void* item);
    // Removes this very item from the chain its own key hashes to; true when
    // it was there.
    bool removeItem(void* item);
    // Frees every node; the buckets stay.
    void clear();

    // The first item (null when empty) and the one after the cursor's.
    void* first(Cursor& cursor) const;
    void* next(Cursor& cursor) const;

    uint32_t bucketCount() const { return bucketCount_; }
    uint32_t itemCount() const { return itemCount_; }
    uint32_t lookups() const { return lookups_; }
    uint32_t hits() const { return hits_; }
    uint32_t probes() const { return probes_; }

protected:
    // A node from tagged memory; released with tagFree.
    virtual Node* newNode();
    virtual uint32_t hash(const void* key) const = 0;
    virtual const void* keyOf(const void* item) const = 0;
    virtual bool equals(const void* keyA, const void* keyB) const = 0;

private:
    void* advance(Cursor& cursor, Node* from) const;

    Node** buckets_;
    uint32_t bucketCount_;
    uint32_t itemCount_ = 0;
    uint32_t lookups_ = 0;
    uint32_t hits_ = 0;
    uint32_t probes_ = 0;
};
