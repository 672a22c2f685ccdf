// Cell pool: small cells of fixed sizes, one store per size class (a
// multiple of the granularity), carved out of page runs (chunks) of a
// PageRegionAllocator. Cells are taken and returned in constant time; chunks
// stay with their store until the pool is destroyed. Every cell is 16-byte
// aligned.
//
// Cell chunk layout (its pages come from the page allocator):
//   0   next-free offset (32-bit; 0 when the chunk is full), bytes remaining
//       (32-bit: untouched space plus freed slots), owning store, links of the
//       store's free-chunk list, link of the store's list of all chunks,
//       the pool whose thread caches take its cells (null for classes too
//       large for them), the cells' class
//   56  slots of (cell size rounded up to 8, plus 8) rounded up to 16 bytes
// A slot's first 8 bytes: the chunk's address while the cell is handed out
// (the cell begins 8 bytes into the slot, so on a 16-byte boundary); the
// offset of the next free slot (0 = none) while it is free; all ones on the
// first slot of the untouched rest of the chunk.
//
// Thread-safe: all cell pools share one recursive lock, taken before the page
// allocator's. In front of it each thread keeps a small cache of cells per
// pool and size class (cells up to 512 bytes): a cell freed by a
// thread goes to that thread's cache and the thread's next cell of the class
// comes from there without the lock. Caches are refilled from and returned to
// the stores in batches under the lock, whichever thread made the cells. A
// cached cell's first slot word holds its chunk's address plus 1, so a second
// release of it is refused like that of any free cell. A thread's caches go
// back to their pools when it ends; the caches of a destroyed pool are never
// used again (their cells went with the pool's chunks).
#pragma once

#include "common/base/PageRegionAllocator.h"
#include "common/base/PtrArray.h"
#include "common/base/TaggedMemory.h"

#include <cstddef>
#include <cstdint>

class CellPool;

// What the inline paths of the cell pool need; the rest lives in CellPool.cpp.
namespace cellpool {

struct CellStore;
struct LivePools;

constexpr size_t kSlotHeaderBytes = 8; // the chunk's address, or a free-list offset
constexpr uintptr_t kCachedMark = 1; // added to the chunk address of a cached cell
constexpr size_t kMaxCachedCellBytes = 512;
constexpr uint32_t kCachedClasses = kMaxCachedCellBytes / 8 + 1; // at the finest granularity
constexpr uint32_t kMagazineCells = 32;

struct Chunk {
    uint32_t nextFree; // offset of the next slot to hand out, 0 when full
    uint32_t remaining; // bytes of untouched space and freed slots
    CellStore* store;
    Chunk* freeNext; // the store's list of chunks with free cells
    Chunk* freePrevious;
    Chunk* allNext; // the store's list of all its chunks
    // The pool whose thread caches take this chunk's cells (null when the
    // class is too large for them) and the cells' class: read without the
    // lock by free, so set once when the chunk is made.
    const CellPool* cachingPool;
    uint64_t cellClass;
};

// One thread's cached cells of one pool.
struct ThreadCells {
    struct Magazine {
        uint32_t count;
        void* cells[kMagazineCells]; // the last one is handed out first
    };
    uint64_t poolId; // 0: no pool
    Magazine magazines[kCachedClasses];
};

// The calling thread's cache of the pool it used last (never null).
extern constinit thread_local ThreadCells* tRecentCells;

} // namespace cellpool

class CellPool : public Allocator {
public:
    // granularity below 9 gives 8, else it is rounded up to a multiple of 8.
    // chunkBytes is the size of the chunks to take (0: one slot rounded up to
    // whole pages); a hint too small for one slot of a class is ignored for
    // that class. Takes a reference to pageAllocator; null means the shared
    // one. Classes cover cells up to 512 bytes at first and grow on demand.
    CellPool(uint16_t granularity, uint16_t chunkBytes, PageRegionAllocator* pageAllocator);
    // Destroys every store, returning every chunk's pages, and drops the
    // page-allocator reference.
    ~CellPool() override;
    CellPool(const CellPool&) = delete;
    CellPool& operator=(const CellPool&) = delete;

    // A cell of at least size bytes (size rounded up to the granularity), or
    // null when no chunk can be had or no chunk can hold such a cell.
    void* allocate(size_t size) override
    {
        if (size > cellpool::kMaxCachedCellBytes)
            return allocateLocked(size);
        const uint32_t cellClass = classOf(size);
        cellpool::ThreadCells* cells = cellpool::tRecentCells;
        cellpool::ThreadCells::Magazine& magazine = cells->magazines[cellClass];
        if (cells->poolId != id_ || magazine.count == 0)
            return refillAndTake(cellClass);
        char* cell = static_cast<char*>(magazine.cells[--magazine.count]);
        *reinterpret_cast<uintptr_t*>(cell - cellpool::kSlotHeaderBytes) &= ~cellpool::kCachedMark;
        return cell;
    }

    // Returns a cell of this pool; null does nothing.
    void free(void* cell) override
    {
        if (!cell)
            return;
        uintptr_t& word = *reinterpret_cast<uintptr_t*>(static_cast<char*>(cell) - cellpool::kSlotHeaderBytes);
        const uintptr_t chunkAddress = word;
        // A cell handed out holds its page-aligned chunk address. A free
        // slot's offset, the untouched marker, a cached cell's marked address
        // and cells of classes or pools the caches do not take go to
        // freeLocked, which refuses the first three.
        if (chunkAddress > PageRegionAllocator::kMaxRegionBytes && (chunkAddress & pageMask_) == 0) {
            const auto* chunk = reinterpret_cast<const cellpool::Chunk*>(chunkAddress);
            if (chunk->cachingPool == this) {
                cellpool::ThreadCells* cells = cellpool::tRecentCells;
                cellpool::ThreadCells::Magazine& magazine = cells->magazines[chunk->cellClass];
                if (cells->poolId != id_ || magazine.count == cellpool::kMagazineCells)
                    return cacheCell(cell, static_cast<uint32_t>(chunk->cellClass));
                word = chunkAddress | cellpool::kCachedMark;
                magazine.cells[magazine.count++] = cell;
                return;
            }
        }
        freeLocked(cell);
    }

    // Returns the calling thread's cached cells of this pool to its stores.
    void flushThreadCache();

    uint32_t granularity() const { return granularity_; }
    uint32_t classCount() const;

private:
    friend struct cellpool::LivePools;

    cellpool::CellStore* createStore(size_t cellClass);
    cellpool::CellStore* storeFor(size_t cellClass);
    uint32_t classOf(size_t size) const
    {
        return static_cast<uint32_t>(
            classShift_ ? (size + granularity_ - 1) >> classShift_ : (size + granularity_ - 1) / granularity_);
    }
    cellpool::ThreadCells* threadCells();
    // The slow paths, out of line so that the cached paths stay short.
    void* allocateLocked(size_t size);
    void* refillAndTake(uint32_t cellClass);
    void freeLocked(void* cell);
    void cacheCell(void* cell, uint32_t cellClass);

    uint64_t id_; // unique for the life of the process, never 0
    CellPool* liveNext_; // list of live pools, under the lock
    CellPool* livePrevious_;
    uintptr_t pageMask_;
    uint32_t lastCachedClass_; // classes up to this one pass through the thread caches
    uint32_t classShift_; // log2 of the granularity when a power of two, else 0
    uint32_t granularity_;
    uint32_t chunkBytesHint_;
    PageRegionAllocator* pageAllocator_;
    PtrArray classes_ { 32 }; // CellStore per class, created on demand
};
