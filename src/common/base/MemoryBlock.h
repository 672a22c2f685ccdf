// A reference-counted aligned buffer taken from a boundary-tag heap. The
// object itself is tagged memory; its owners count references and the last
// release destroys it, which returns the buffer to its heap. Reference counts
// are atomic, so owners on different threads may share a block.
#pragma once

#include "common/base/BoundaryTagHeap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class MemoryBlock {
public:
    // Reference count 1; data from heap->allocateAligned(size, alignment),
    // null when the heap could not serve it.
    MemoryBlock(BoundaryTagHeap* heap, size_t size, size_t alignment);
    // Returns data to the heap.
    virtual ~MemoryBlock();
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    // Tagged allocation; a new-expression yields null when it fails.
    static void* operator new(size_t bytes) noexcept;
    static void operator delete(void* object);

    void addRef();
    // Drops one reference; the last one destroys the block.
    void release();

    std::atomic<int32_t> referenceCount { 1 };
    void* data;
    MemoryBlock* link = nullptr; // for the owner's lists
    size_t size; // bytes asked for
    BoundaryTagHeap* heap;
};
