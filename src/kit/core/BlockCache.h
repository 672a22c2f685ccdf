// BlockCache: the heap allocations of recently freed plain blocks, kept by a
// heap pool for its next allocations so the common allocate/free pattern
// costs no heap call. Small blocks are kept per 16-byte size class (their
// heap allocations are taken rounded up to the class); larger ones in a few
// slots by capacity. What is kept is bounded: about 150 KB of small blocks and
// four blocks of at most 1 MB.
//
// Each allocation starts with the block header; while kept, its first word
// links to the next kept allocation of its class and everything after that
// word is poisoned under AddressSanitizer, so a use after free (or a second
// free) is still reported.
//
// Not locked: the owning pool's lock covers it.
#pragma once

#include "kit/core/MemoryBlockHeader.h"

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace kit {

class BlockCache {
public:
    BlockCache() = default;
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;
    ~BlockCache() { clear(); }

    // Bytes of heap to take for a block of `size` bytes behind its header, such
    // that the cache can later serve the allocation for any size of the same
    // class; false on overflow.
    static bool heapBytes(size_t size, size_t* bytes)
    {
        if (size <= kLargestSmall)
            size = smallClass(size) * kClassBytes;
        return !__builtin_add_overflow(size, kBlockHeaderSize, bytes);
    }

    // A kept heap allocation with room for a header and `size` bytes, or null.
    void* take(size_t size)
    {
        if (size > kLargestSmall)
            return takeLarge(size);
        size_t index = smallClass(size);
        void* allocation = _heads[index];
        if (allocation == nullptr)
            return nullptr;
        _heads[index] = link(allocation);
        --_counts[index];
        poison(allocation, index * kClassBytes, false);
        return allocation;
    }

    // Keeps (or frees) the heap allocation of a freed block of `size` bytes.
    void give(void* allocation, size_t size)
    {
        size_t index = smallClass(size);
        if (size > kLargestSmall || _counts[index] == kPerClass) {
            giveLarge(allocation, size);
            return;
        }
        link(allocation) = _heads[index];
        _heads[index] = allocation;
        ++_counts[index];
        poison(allocation, index * kClassBytes, true);
    }

    // Poisons, under AddressSanitizer, the bytes of a small block's class that
    // lie beyond its `size`, so overruns into them are reported.
    static void markSlack(void* block, size_t size)
    {
#if defined(__SANITIZE_ADDRESS__)
        if (size <= kLargestSmall) {
            ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + size, smallClass(size) * kClassBytes - size);
        }
#else
        (void)block, (void)size;
#endif
    }

    // Frees everything kept.
    void clear();

    static constexpr size_t kClassBytes = 16;
    static constexpr size_t kLargestSmall = 256;
    static constexpr size_t kLargestKept = size_t { 1 } << 20;

private:
    static constexpr size_t kSmallClasses = kLargestSmall / kClassBytes + 1; // sizes 0, 1-16, ..., 241-256
    static constexpr uint32_t kPerClass = 32;
    static constexpr size_t kLargeSlots = 4;

    struct Slot {
        void* allocation;
        size_t capacity;
    };

    static size_t smallClass(size_t size)
    {
        return (size + kClassBytes - 1) / kClassBytes;
    }
    static void*& link(void* allocation)
    {
        return *static_cast<void**>(allocation);
    }
    static void poison(void* allocation, size_t capacity, bool on)
    {
#if defined(__SANITIZE_ADDRESS__)
        char* afterLink = static_cast<char*>(allocation) + sizeof(void*);
        size_t bytes = kBlockHeaderSize - sizeof(void*) + capacity;
        if (on)
            ASAN_POISON_MEMORY_REGION(afterLink, bytes);
        else
            ASAN_UNPOISON_MEMORY_REGION(afterLink, bytes);
#else
        (void)allocation, (void)capacity, (void)on;
#endif
    }

    void* takeLarge(size_t size);
    // Keeps a large allocation in a free slot; frees it (or a small one whose
    // class is full).
    void giveLarge(void* allocation, size_t size);

    void* _heads[kSmallClasses] = {};
    uint32_t _counts[kSmallClasses] = {};
    Slot _slots[kLargeSlots] = {};
};

} // namespace kit
