/*
 * Keeps item pointers in singly linked chains, one per bucket, picked by hash value modulo a fixed
 * bucket count. insert and remove take the hash value from the caller and match by item pointer,
 * while find and removeItem compute it with the derived class's hash, so both values must agree or
 * an item cannot be found again. The table frees its nodes but not the items. first and next share
 * advance, with the position held in the caller's cursor.
 */
#include "common/base/HashTable.h"

#include "common/base/TaggedMemory.h"

#include <cstdlib>

namespace {

// Each roughly doubles the one before and lies far from powers of two, so
// hash values with regular low bits still spread over the buckets.
constexpr uint32_t kBucketPrimes[] = {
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

} // namespace

// A hint of 97 gives 97, 100 gives 193 and 0 gives 53, so the result is never 0.
uint32_t HashTable::bucketCountFor(uint32_t hint)
{
    for (uint32_t prime : kBucketPrimes) {
        if (prime >= hint) {
            return prime;
        }
    }
    return hint;
}

HashTable::HashTable(uint32_t hint)
    : bucketCount_(bucketCountFor(hint))
{
    buckets_ = static_cast<Node**>(std::calloc(bucketCount_, sizeof(Node*)));
    if (buckets_ == nullptr) {
        bucketCount_ = 0; // every operation then finds nothing and adds nothing
    }
}

HashTable::~HashTable()
{
    // The derived part is already destroyed here, so clear must not call the pure virtual methods.
    clear();
    std::free(buckets_);
}

HashTable::Node* HashTable::newNode()
{
    return static_cast<Node*>(tagAlloc(sizeof(Node)));
}

void* HashTable::find(const void* key)
{
    if (bucketCount_ == 0) {
        return nullptr;
    }
    ++lookups_;
    uint32_t passed = 0;
    for (Node* node = buckets_[hash(key) % bucketCount_]; node != nullptr; node = node->next) {
        if (equals(keyOf(node->item), key)) {
            ++hits_;
            probes_ += passed;
            return node->item;
        }
        // Counts only nodes that did not match: in a chain of three, a hit on the last adds 2 and
        // a miss adds 3.
        ++passed;
    }
    probes_ += passed;
    return nullptr;
}

int HashTable::insert(uint32_t hashValue, void* item)
{
    if (bucketCount_ == 0) {
        return 0;
    }
    // A reference to the bucket's slot, so assigning head below relinks the chain itself. Equal
    // keys are not refused: find returns the item inserted last.
    Node*& head = buckets_[hashValue % bucketCount_];
    for (Node* node = head; node != nullptr; node = node->next) {
        if (node->item == item) {
            return 0;
        }
    }
    Node* node = newNode();
    if (node == nullptr) {
        return 0;
    }
    node->item = item;
    node->next = head;
    head = node;
    ++itemCount_;
    return 1;
}

int HashTable::remove(uint32_t hashValue, void* item)
{
    if (bucketCount_ == 0) {
        return 0;
    }
    // link points at the pointer leading to the node, so the head and later nodes are unlinked
    // alike.
    for (Node** link = &buckets_[hashValue % bucketCount_]; *link != nullptr; link = &(*link)->next) {
        Node* node = *link;
        if (node->item == item) {
            *link = node->next;
            tagFree(node);
            --itemCount_;
            return 1;
        }
    }
    return 0;
}

bool HashTable::removeItem(void* item)
{
    return item != nullptr && remove(hash(keyOf(item)), item) == 1;
}

void HashTable::clear()
{
    for (uint32_t bucket = 0; bucket < bucketCount_ && itemCount_ > 0; ++bucket) {
        Node* node = buckets_[bucket];
        buckets_[bucket] = nullptr;
        while (node != nullptr) {
            // Read before the node is freed.
            Node* next = node->next;
            tagFree(node);
            --itemCount_;
            node = next;
        }
    }
    itemCount_ = 0;
}

void* HashTable::first(Cursor& cursor) const
{
    cursor.bucket = 0;
    cursor.node = nullptr;
    return advance(cursor, bucketCount_ > 0 ? buckets_[0] : nullptr);
}

void* HashTable::next(Cursor& cursor) const
{
    // After the end this keeps returning null. The cursor's node must still be in the table, so
    // step on before removing its item.
    if (cursor.node == nullptr) {
        return nullptr;
    }
    return advance(cursor, cursor.node->next);
}

void* HashTable::advance(Cursor& cursor, Node* from) const
{
    while (from == nullptr) {
        // Increments first, so bucket 0 is visited only because first passes its head in.
        if (++cursor.bucket >= bucketCount_) {
            cursor.bucket = bucketCount_;
            cursor.node = nullptr;
            return nullptr;
        }
        from = buckets_[cursor.bucket];
    }
    cursor.node = from;
    return from->item;
}
