// The kit's global allocation functions: the current pool serves new blocks,
// and a block goes back to whichever registered pool owns it.
#pragma once

#include <cstddef>
#include <cstdint>

class igMemoryPool;

void* igMalloc(size_t size);
void* igMallocFromPool(size_t size, igMemoryPool* pool);
void* igMallocAligned(size_t size, uint16_t alignment);
void* igMallocAlignedFromPool(size_t size, uint16_t alignment, igMemoryPool* pool);
// Null when count x size overflows.
void* igCalloc(size_t count, size_t size);
// A null block is igMalloc (size); a block no pool owns gives null.
void* igRealloc(void* block, size_t size);
void* igReallocMemory(void* block, size_t size);
// Null is ignored, so is a block no pool owns.
void igFree(void* block);
void igFreeMemory(void* block);
void igFreeBlock(void* block);
// 0 for a block no pool owns.
size_t igGetMemorySize(const void* block);
// A copy of the block in the current pool; null when no pool owns the block.
void* igDuplicateMemory(const void* block);
