// A growable array of pointers, grown in whole multiples of its growth step.
// The page-region allocator keeps its regions sorted by address in one; the
// window layer keeps its child lists in them. Slots beyond the count are
// always null, so growing the count exposes only null entries. Not locked:
// the owner serialises access.
#pragma once

#include <cstdint>

class PtrArray {
public:
    // A growth step of 0 is taken as 1.
    explicit PtrArray(uint32_t growthStep);
    ~PtrArray();
    PtrArray(const PtrArray&) = delete;
    PtrArray& operator=(const PtrArray&) = delete;

    // Makes index valid: when index + 1 exceeds the capacity, the capacity
    // becomes the smallest multiple of the growth step above index + 1 and the
    // entries move to new storage; then count = max(count, index + 1).
    // Returns false, changing nothing, when the storage cannot be had.
    bool ensureIndex(uint32_t index);

    // Inserts n null slots at index; the entries from index on move up by n.
    // An index beyond the count first grows the count to it. Returns false,
    // changing nothing, when the storage cannot be had.
    bool insertEmpty(uint32_t index, uint32_t n);

    // The entry at index, or null at or beyond the count.
    void* at(uint32_t index) const { return index < count_ ? entries_[index] : nullptr; }
    // Stores entry at index, which must be below the count.
    void set(uint32_t index, void* entry);

    void** entries() const { return entries_; }
    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t growthStep() const { return growthStep_; }

private:
    bool reserve(uint64_t needed);

    void** entries_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    uint32_t growthStep_;
};
