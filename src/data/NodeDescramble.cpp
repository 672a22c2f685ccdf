/*
 * Holds the process's current XOR key and applies it to packet data in place. Setting a key
 * publishes an immutable record through an atomic pointer, and descrambling loads that pointer
 * once per call, so a key change midway does not mix two keys in one buffer. As the transform is a
 * plain XOR, running it twice with the same key restores the input.
 */
#include "data/NodeDescramble.h"

#include <atomic>
#include <cstring>

namespace {

constexpr size_t kGroupBytes = 8;
constexpr size_t kPassStride = 24; // three interleaved passes of 8-byte groups
constexpr size_t kShortDataKeyOffset = 16;
constexpr uint32_t kDescrambledRootType = 1;

struct DescrambleKey {
    const uint8_t* bytes;
    size_t length;
    const DescrambleKey* older; // every record stays reachable for the life of the process
};

// gKey is the record in use, or null; gAllKeys heads the list of all records, which clearing the
// key leaves untouched.
std::atomic<const DescrambleKey*> gKey { nullptr };
std::atomic<const DescrambleKey*> gAllKeys { nullptr };

} // namespace

bool setDescrambleKey(const uint8_t* key, size_t length)
{
    if (!key || length < kMinimumDescrambleKeyBytes)
        return false;
    // Published once per root; older records are kept, since a reader on
    // another thread may still hold one.
    auto* record = new DescrambleKey { key, length, gAllKeys.load(std::memory_order_acquire) };
    // A failed exchange stores the current head in record->older, so the retry needs no loop body.
    while (!gAllKeys.compare_exchange_weak(record->older, record)) { }
    // The release pairs with the acquire in descrambleNodeData, so a reader that sees the record
    // also sees its pointer and length.
    gKey.store(record, std::memory_order_release);
    return true;
}

void clearDescrambleKey()
{
    gKey.store(nullptr, std::memory_order_release);
}

void descrambleNodeData(uint8_t* data, size_t length, uint32_t nodeType)
{
    const DescrambleKey* key = gKey.load(std::memory_order_acquire);
    if (!key || nodeType == kDescrambledRootType)
        return;
    descrambleWithKey(data, length, key->bytes, key->length);
}

void descrambleWithKey(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength)
{
    if (!data || length == 0 || !key || keyLength < kMinimumDescrambleKeyBytes)
        return;
    // At most 7 bytes use key offsets 16 to 22, inside the 24-byte minimum.
    if (length < kGroupBytes) {
        for (size_t i = 0; i < length; ++i)
            data[i] ^= key[kShortDataKeyOffset + i];
        return;
    }
    const size_t bulk = length & ~(kGroupBytes - 1);
    size_t passOffset = 8;
    passOffset = (passOffset + 8) % kPassStride;
    size_t k = passOffset;
    for (size_t at = 0; at < bulk; at += kGroupBytes) {
        // With a 1016-byte key the first pass uses offsets 16, 40 and so on to 1000; 1024 would
        // run past the end, so the next pass starts at 0.
        if (k + kGroupBytes > keyLength) {
            passOffset = (passOffset + 8) % kPassStride;
            k = passOffset;
        }
        uint64_t group;
        uint64_t mask;
        std::memcpy(&group, data + at, kGroupBytes);
        std::memcpy(&mask, key + k, kGroupBytes);
        group ^= mask;
        std::memcpy(data + at, &group, kGroupBytes);
        k += kPassStride;
    }
    // The test asks for a whole group although at most 7 key bytes are used; relaxing it would
    // pick other key bytes and garble the tail.
    if (k + kGroupBytes > keyLength)
        k = (passOffset + 8) % kPassStride;
    for (size_t i = bulk; i < length; ++i)
        data[i] ^= key[k + (i - bulk)];
}
