/*
 * Serves blocks above 256 bytes from four slots and empties the whole cache. giveLarge also
 * receives small blocks whose class already holds 32 and frees them at once. A slot is in use
 * exactly while its allocation is non-null; its capacity alone says nothing.
 */
#include "kit/core/BlockCache.h"

#include <cstdlib>

namespace kit {

// A kept block serves requests down to half its capacity.
void* BlockCache::takeLarge(size_t size)
{
    if (size > kLargestKept)
        return nullptr;
    for (Slot& slot : _slots) {
        // A slot of 1,000 bytes serves requests of 500 to 1,000, so a small request cannot tie it
        // up.
        if (slot.allocation != nullptr && slot.capacity >= size && slot.capacity / 2 <= size) {
            void* allocation = slot.allocation;
            slot.allocation = nullptr;
            poison(allocation, slot.capacity, false);
            return allocation;
        }
    }
    return nullptr;
}

void BlockCache::giveLarge(void* allocation, size_t size)
{
    if (size > kLargestSmall && size <= kLargestKept) {
        for (Slot& slot : _slots) {
            if (slot.allocation == nullptr) {
                slot = { allocation, size };
                poison(allocation, size, true);
                return;
            }
        }
    }
    std::free(allocation);
}

void BlockCache::clear()
{
    for (size_t index = 0; index < kSmallClasses; ++index) {
        while (void* allocation = _heads[index]) {
            // Poisoning starts after the link word, so it can be read first.
            _heads[index] = link(allocation);
            poison(allocation, index * kClassBytes, false);
            std::free(allocation);
        }
        _counts[index] = 0;
    }
    for (Slot& slot : _slots) {
        if (slot.allocation != nullptr) {
            poison(slot.allocation, slot.capacity, false);
            std::free(slot.allocation);
        }
        slot = {};
    }
}

} // namespace kit
