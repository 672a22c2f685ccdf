/*
 * Forwards global allocation calls to memory pools. New blocks come from the current or a given
 * pool, and without a pool the result is null. Calls on an existing block look up its owner first,
 * so they still work after the current pool has changed.
 */
#include "kit/core/igMalloc.h"

#include "kit/core/igMemoryPool.h"

#include <cstring>

void* igMallocFromPool(size_t size, igMemoryPool* pool)
{
    return pool != nullptr ? pool->allocate(size) : nullptr;
}

void* igMalloc(size_t size)
{
    return igMallocFromPool(size, igMemoryPool::getCurrentPool());
}

void* igMallocAlignedFromPool(size_t size, uint16_t alignment, igMemoryPool* pool)
{
    return pool != nullptr ? pool->allocateAligned(size, alignment) : nullptr;
}

void* igMallocAligned(size_t size, uint16_t alignment)
{
    return igMallocAlignedFromPool(size, alignment, igMemoryPool::getCurrentPool());
}

void* igCalloc(size_t count, size_t size)
{
    igMemoryPool* pool = igMemoryPool::getCurrentPool();
    // count and size are passed on unmultiplied, which leaves the overflow check to the pool.
    return pool != nullptr ? pool->allocateZeroed(count, size) : nullptr;
}

void* igRealloc(void* block, size_t size)
{
    if (block == nullptr)
        return igMalloc(size);
    // The owner resizes the block, so it does not move to the current pool.
    igMemoryPool* pool = igMemoryPool::findOwningPool(block);
    return pool != nullptr ? pool->reallocate(block, size) : nullptr;
}

void* igReallocMemory(void* block, size_t size)
{
    return igRealloc(block, size);
}

void igFree(void* block)
{
    if (igMemoryPool* pool = igMemoryPool::findOwningPool(block))
        pool->free(block);
}

void igFreeMemory(void* block)
{
    igFree(block);
}

void igFreeBlock(void* block)
{
    igFree(block);
}

size_t igGetMemorySize(const void* block)
{
    igMemoryPool* pool = igMemoryPool::findOwningPool(block);
    return pool != nullptr ? pool->getBlockSize(block) : 0;
}

void* igDuplicateMemory(const void* block)
{
    // Ownership is tested separately because a size of 0 could also mean an empty block.
    if (igMemoryPool::findOwningPool(block) == nullptr)
        return nullptr;
    size_t size = igGetMemorySize(block);
    void* copy = igMalloc(size);
    if (copy != nullptr)
        std::memcpy(copy, block, size);
    return copy;
}
