// igMallocMemoryPool: the kit's pool over the C heap. Every block carries the
// 16-byte header of MemoryBlockHeader.h; the pool keeps statistics, refuses
// requests beyond _maxSize and can guard itself with a lock.
//
// Not thread-safe unless setThreadSafe (true) was called; statistics and limit
// queries never lock. Blocks are not freed when the pool dies, but the heap
// memory it keeps for reuse is: destroy the pool before freeing its memory.
#pragma once

#include "kit/core/BlockCache.h"
#include "kit/core/igMemoryPool.h"

#include <cstdint>
#include <memory>
#include <semaphore>

class igMallocMemoryPool : public igMemoryPool {
    IG_DECLARE_CLASS(igMallocMemoryPool)

    igMallocMemoryPool() = default;
    ~igMallocMemoryPool() override;

    bool usesSecondaryRegistry() const override;
    uint32_t activate() override;
    void deactivate() override;
    bool isActive() const override;
    igResult setThreadSafe(bool on) override;

    igResult setPoolSize(uint64_t size) override;
    uint64_t getPoolSize() const override;
    void setAlignment(uint16_t alignment) override;
    uint16_t getAlignment() const override;
    void setElementSize(uint32_t size) override;
    uint32_t getElementSize() const override;
    void setMaxSize(uint64_t size) override;
    uint64_t getMaxSize() const override;
    uint64_t getAvailableBytes() const override;
    uint64_t getAllocedBytes() const override;
    uint64_t getFreeBytes() const override;

    void* allocateElement() override;
    void* allocate(size_t size) override;
    void* allocateAligned(size_t size, uint16_t alignment) override;
    void* allocateZeroed(size_t count, size_t size) override;
    void* allocateZeroedAligned(size_t count, size_t size, uint16_t alignment) override;
    // Refuses (null, block unchanged) a block of a multi-block chunk: it shares
    // its heap allocation with its neighbours.
    void* reallocate(void* block, size_t size) override;
    void* reallocateAligned(void* block, size_t size, uint16_t alignment) override;
    igResult allocateMultiple(uint32_t count, const size_t* sizes, void** blocks) override;
    igResult allocateMultipleAligned(
        uint32_t count, const size_t* sizes, void** blocks, const uint16_t* alignments) override;
    void freeMultiple(uint32_t count, void** blocks) override;
    void free(void* block) override;
    size_t getBlockSize(const void* block) const override;
    bool owns(const void* block) const override;
    void dump(int, int, int, const char* fileName) override;

    // Fields, in declaration order.
    bool _isActive = false;
    std::unique_ptr<std::binary_semaphore> _allocationLock; // present only while thread-safe
    uint64_t _allocedBytes = 0; // sum of the requested sizes of the live blocks
    uint32_t _elementSize = 0; // size served by allocateElement
    int32_t _nAllocs = 0; // blocks handed out (a reallocation counts once)
    int32_t _nFrees = 0; // blocks returned (a reallocation counts once)
    uint64_t _maxSize = UINT64_MAX; // limit for _allocedBytes
    uint64_t _size = 0; // stored and returned only
    uint16_t _alignment = 4; // minimum alignment of every block

private:
    class LockScope;

    bool withinLimit(uint64_t bytes) const;
    uint32_t headerFlags(uint32_t layoutBits) const;
    void* finishBlock(void* headerAddress, size_t size, uint32_t distance, uint32_t layoutBits);
    void* plainBlock(size_t size, bool zeroed);
    void* alignedBlock(size_t size, uint16_t alignment, bool zeroed);
    void reportRefusal(uint64_t bytes) const;

    void* serve(size_t bytes, uint16_t alignment, bool zeroed);
    void* serveZeroed(size_t count, size_t size, uint16_t alignment);
    void* reallocateAlignedUnlocked(void* block, size_t size, uint16_t alignment);
    void freeUnlocked(void* block);

    // Heap allocations of freed plain blocks, reused before asking the heap.
    kit::BlockCache _blockCache;
};
