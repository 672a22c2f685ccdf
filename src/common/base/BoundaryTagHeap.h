// Boundary-tag heap: variable-size blocks carved out of page runs (chunks)
// taken from a PageRegionAllocator. A freed block merges with both free
// neighbours in constant time through the tags, and a chunk that becomes one
// free block goes back to the page allocator. Every block handed out is
// 16-byte aligned.
//
// Chunk layout (its pages come from the page allocator, so it starts page-aligned):
//   0   next chunk, previous chunk (pointers), page count (32-bit), padding
//   24  blocks, tiling the chunk up to its last 8 bytes
//   chunk bytes - 8: unused, so that every block is a multiple of 16 bytes
//   and every user area (24 + 8 + 16k) is 16-byte aligned
//
// Block: two 32-bit words, then the user area.
//   word 0  bit 31 in use; bit 30 last block of its chunk; bit 29 small
//           leftover (a free block under 24 bytes, too small for the
//           free-list links, kept out of the free list until a neighbour
//           merges with it); bits 0-23 size of the previous block in the
//           chunk (0 for the first)
//   word 1  this block's size in bytes, header included
// A free block in the free list keeps {next free, previous free} at the
// start of its user area. The previous-size field holds 24 bits, which is why
// regions (and with them chunks) are capped at 16 MB.
//
// Thread-safe: each heap has its own recursive lock, taken before the page
// allocator's. One lock for all heaps would make the main thread's frees of
// an unloaded node wait behind the fetcher's worker building another node.
#pragma once

#include "common/base/Lock.h"
#include "common/base/PageRegionAllocator.h"
#include "common/base/TaggedMemory.h"

#include <cstddef>
#include <string>

class BoundaryTagHeap : public Allocator {
public:
    // Takes a reference to pageAllocator; null means the shared one.
    explicit BoundaryTagHeap(PageRegionAllocator* pageAllocator);
    // Returns every chunk's pages and drops the page-allocator reference.
    ~BoundaryTagHeap() override;
    BoundaryTagHeap(const BoundaryTagHeap&) = delete;
    BoundaryTagHeap& operator=(const BoundaryTagHeap&) = delete;

    // A block of at least size bytes, or null (also for sizes no chunk can hold).
    void* allocate(size_t size) override;
    // Returns a block of this heap; null does nothing. A block that is not in
    // use is refused with a message on the error channel.
    void free(void* block) override;
    // A block of at least size bytes aligned to alignment (rounded up to a
    // power of two), or null.
    void* allocateAligned(size_t size, size_t alignment);

    size_t bytesInUse() const;
    size_t pagesHeld() const;

    // Walks every chunk and the free list and checks the tags: blocks tile
    // each chunk, sizes and previous sizes agree, no two free blocks touch,
    // the free list holds exactly the listed free blocks, the counters add
    // up. Returns an empty text when all hold, else the first fault found.
    std::string checkIntegrity() const;

private:
    struct Block;
    struct Chunk;

    void pushFree(Block* block);
    void unlinkFree(Block* block);

    mutable Lock lock_;
    PageRegionAllocator* pageAllocator_;
    size_t bytesInUse_ = 0;
    size_t pagesHeld_ = 0;
    Block* freeList_ = nullptr;
    Chunk* chunks_ = nullptr;
};
