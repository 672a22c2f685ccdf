/*
 * Ties a heap buffer's lifetime to an atomic reference count: construction allocates the buffer,
 * and the final release deletes the object, whose destructor frees it.
 */
#include "common/base/MemoryBlock.h"

#include "common/base/Lock.h"

MemoryBlock::MemoryBlock(BoundaryTagHeap* owner, size_t bytes, size_t alignment)
    : data(owner->allocateAligned(bytes, alignment))
    , size(bytes)
    , heap(owner)
{
}

MemoryBlock::~MemoryBlock()
{
    heap->free(data);
}

void* MemoryBlock::operator new(size_t bytes) noexcept
{
    return tagAlloc(bytes);
}

void MemoryBlock::operator delete(void* object)
{
    tagFree(object);
}

void MemoryBlock::addRef()
{
    atomicAdd(referenceCount, 1);
}

void MemoryBlock::release()
{
    // The result is compared as the count before the decrement.
    if (atomicAdd(referenceCount, -1) == 1)
        delete this;
}
