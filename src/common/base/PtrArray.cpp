/*
 * Implements the array's growth and insertion. Both ensureIndex and insertEmpty obtain storage
 * through reserve before changing the count, so a failure leaves the array intact.
 */
#include "common/base/PtrArray.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>

PtrArray::PtrArray(uint32_t growthStep)
    : growthStep_(growthStep ? growthStep : 1)
{
}

PtrArray::~PtrArray()
{
    std::free(entries_);
}

bool PtrArray::reserve(uint64_t needed)
{
    if (needed <= capacity_)
        return true;
    // needed + step - needed % step: the smallest multiple of the step above
    // needed (a whole step more when needed is a multiple already).
    const uint64_t newCapacity = needed + growthStep_ - needed % growthStep_;
    if (newCapacity > std::numeric_limits<uint32_t>::max())
        return false;
    void** grown = static_cast<void**>(std::malloc(newCapacity * sizeof(void*)));
    if (!grown)
        return false;
    if (count_)
        std::memcpy(grown, entries_, count_ * sizeof(void*));
    // Keeps the slots beyond the count null, which ensureIndex and insertEmpty rely on when they
    // raise it.
    std::memset(grown + count_, 0, (newCapacity - count_) * sizeof(void*));
    std::free(entries_);
    entries_ = grown;
    capacity_ = static_cast<uint32_t>(newCapacity);
    return true;
}

bool PtrArray::ensureIndex(uint32_t index)
{
    const uint64_t needed = uint64_t(index) + 1;
    if (!reserve(needed))
        return false;
    if (needed > count_)
        count_ = static_cast<uint32_t>(needed);
    return true;
}

bool PtrArray::insertEmpty(uint32_t index, uint32_t n)
{
    if (n == 0)
        return true;
    const uint32_t oldCount = count_;
    // With 3 entries, inserting 2 at index 5 gives a count of 7; slots 3 to 6 are null already.
    const uint64_t newCount = uint64_t(index > oldCount ? index : oldCount) + n;
    if (!reserve(newCount))
        return false;
    if (index < oldCount) {
        std::memmove(entries_ + index + n, entries_ + index, (oldCount - index) * sizeof(void*));
        std::memset(entries_ + index, 0, uint64_t(n) * sizeof(void*));
    }
    count_ = static_cast<uint32_t>(newCount);
    return true;
}

void PtrArray::set(uint32_t index, void* entry)
{
    // Compiled out under NDEBUG, so callers must ensure the range themselves.
    assert(index < count_);
    entries_[index] = entry;
}
