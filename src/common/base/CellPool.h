// Cell pool: small cells of fixed sizes, one store per size class (a
// multiple of the granularity), carved out of page runs (chunks) of a
// PageRegionAllocator. Cells are taken and returned in constant time; chunks
// stay with their store until the pool is destroyed. Every cell is 16-byte
// aligned.
//
// Cell chunk layout (its pages come from the page allocator):
//   0   next-free offset (32-bit; 0 when the chunk is full), bytes remaining
//       (32-bit: untouched space plus freed slots), owning store, links of the
//       store's free-chunk list, link of the store's list of all chunks
//   40  slots of (cell size rounded up to 8, plus 8) rounded up to 16 bytes
// A slot's first 8 bytes: the chunk's address while the cell is handed out
// (the cell begins 8 bytes into the slot, so on a 16-byte boundary); the
// offset of the next free slot (0 = none) while it is free; all ones on the
// first slot of the untouched rest of the chunk.
//
// Thread-safe: all cell pools share one recursive lock, taken before the page
// allocator's.
#pragma once

#include "common/base/PageRegionAllocator.h"
#include "common/base/PtrArray.h"
#include "common/base/TaggedMemory.h"

#include <cstddef>
#include <cstdint>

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
    void* allocate(size_t size) override;
    // Returns a cell of this pool; null does nothing.
    void free(void* cell) override;

    uint32_t granularity() const { return granularity_; }
    uint32_t classCount() const;

    struct CellStore;

private:
    CellStore* createStore(size_t cellBytes);

    uint32_t granularity_;
    uint32_t chunkBytesHint_;
    PageRegionAllocator* pageAllocator_;
    PtrArray classes_{32}; // CellStore per class, created on demand
};
