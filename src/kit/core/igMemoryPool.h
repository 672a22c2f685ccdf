// igMemoryPool: the interface every kit allocation goes through, and the pool
// registry that turns the one-byte pool code kept in objects and block headers
// back into a pool.
//
// Pool codes: 2 x position for a pool in the primary registry, 2 x position + 1
// for one in the secondary registry; every code is 0 until the core marks its
// bootstrap finished. Positions are stable while a pool lives: removal empties
// an entry and registration reuses the first empty one.
//
// The registries, the current pool and the pool codes are not guarded: the kit
// creates its pools on the main thread during start-up.
#pragma once

#include "kit/core/igClass.h"
#include "kit/core/igResult.h"

#include <cstddef>
#include <cstdint>

// As a kit class igMemoryPool is abstract: creating it by class gives an
// igMallocMemoryPool. A pool made by class enters the registry when it is
// constructed and leaves it when it is destroyed. Its free and dump are the
// pool's own and hide the igObject members of the same names.
class igMemoryPool : public igObject {
    IG_DECLARE_CLASS(igMemoryPool)

    igMemoryPool() = default;
    // Leaves the registry; blocks still live are not freed.
    ~igMemoryPool() override;

    void userConstruct() override { registerPool(this); }
    void userDestruct() override { unregisterPool(this); }

    // Whether the pool belongs in the secondary registry.
    virtual bool usesSecondaryRegistry() const = 0;
    // Makes the pool take part in owner searches and clears its statistics.
    virtual uint32_t activate() = 0;
    virtual void deactivate() = 0;
    virtual bool isActive() const = 0;
    // Guards every allocation and release with a lock (true) or drops it.
    virtual igResult setThreadSafe(bool on);

    virtual igResult setPoolSize(uint64_t size) = 0;
    virtual uint64_t getPoolSize() const = 0;
    virtual void setAlignment(uint16_t alignment) = 0;
    virtual uint16_t getAlignment() const = 0;
    virtual void setElementSize(uint32_t size) = 0;
    virtual uint32_t getElementSize() const = 0;
    virtual void setMaxSize(uint64_t size) = 0;
    virtual uint64_t getMaxSize() const = 0;
    virtual uint64_t getAvailableBytes() const = 0;
    virtual uint64_t getAllocedBytes() const = 0;
    virtual uint64_t getFreeBytes() const = 0;

    // Every allocation answers null when refused by the limit or the heap.
    virtual void* allocateElement() = 0;
    virtual void* allocate(size_t size) = 0;
    virtual void* allocateAligned(size_t size, uint16_t alignment) = 0;
    virtual void* allocateZeroed(size_t count, size_t size) = 0;
    virtual void* allocateZeroedAligned(size_t count, size_t size, uint16_t alignment) = 0;
    virtual void* reallocate(void* block, size_t size) = 0;
    virtual void* reallocateAligned(void* block, size_t size, uint16_t alignment) = 0;
    // One heap allocation holding `count` blocks (low 16 bits of count); on
    // failure every entry of blocks is null.
    virtual igResult allocateMultiple(uint32_t count, const size_t* sizes, void** blocks) = 0;
    virtual igResult allocateMultipleAligned(
        uint32_t count, const size_t* sizes, void** blocks, const uint16_t* alignments)
        = 0;
    // Frees the whole chunk that blocks[0] belongs to.
    virtual void freeMultiple(uint32_t count, void** blocks) = 0;
    virtual void free(void* block) = 0;
    // The size requested for the block.
    virtual size_t getBlockSize(const void* block) const = 0;
    virtual bool owns(const void* block) const = 0;
    virtual void dump(int, int, int, const char* fileName) = 0;

    // Registry. registerPool answers kFailure when the pool's position would not
    // fit in a one-byte pool code.
    static igResult registerPool(igMemoryPool* pool);
    static void unregisterPool(igMemoryPool* pool);
    static uint8_t getPoolIndex(const igMemoryPool* pool) { return pool != nullptr ? pool->_poolCode : 0; }
    // Null for a code that names no registered pool.
    static igMemoryPool* getPoolByIndex(uint32_t code);
    // The first active pool that owns the block: the secondary registry from its
    // last entry, then the primary registry from its first.
    static igMemoryPool* findOwningPool(const void* block);

    // Creates the empty registries (core bootstrap) / forgets them and every
    // registration, the current and default pools and the bootstrap mark (core
    // shutdown).
    static void createRegistries();
    static void destroyRegistries();
    // Until set, every pool code is 0.
    static void setBootstrapped(bool finished);

    // Pool used by the global allocation functions and creation by type.
    static igMemoryPool* getCurrentPool();
    static void setCurrentPool(igMemoryPool* pool);
    static igMemoryPool* getDefaultPool();
    static void setDefaultPool(igMemoryPool* pool);

private:
    friend struct PoolRegistryAccess;

    // Position in its registry while registered, else -1.
    int _registryPosition = -1;
    bool _inSecondaryRegistry = false;
    // The pool code, kept current by the registry: every block header carries
    // it, so allocation must not search for it.
    uint8_t _poolCode = 0;
};
