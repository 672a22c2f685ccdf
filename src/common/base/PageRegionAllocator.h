// Page-region allocator: reserves address space in regions of a fixed number
// of pages and hands out runs of committed pages within them. Freed pages stay
// committed until decommitUnused, so allocate/free cycles cost no system
// call once warm. The boundary-tag heaps and cell pools take their chunks
// from it.
//
// Thread-safe: every operation holds the allocator's own lock. Heaps and cell
// pools take their locks before this one, never the other way round.
// Reference counted: the creator holds one reference, each heap or cell pool
// using it another; the last release destroys it with all its regions.
#pragma once

#include "common/base/Lock.h"
#include "common/base/PtrArray.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class PageRegion;

// The system's page size and its base-2 logarithm, read once.
size_t getPageSize();
uint32_t getPageShift();

class PageRegionAllocator {
public:
    // Region sizes this allocator accepts. The boundary tags of the heaps
    // record block sizes in 24 bits, and a chunk never spans regions, so a
    // region may not exceed 16 MB; a region holds at least one page.
    static constexpr size_t kDefaultRegionBytes = 0x100000;
    static constexpr size_t kMaxRegionBytes = size_t(1) << 24;

    // regionBytes 0 means 1 MB; otherwise it is clamped to
    // [page size, kMaxRegionBytes] and rounded down to a power of two.
    // The reference count starts at 1.
    explicit PageRegionAllocator(size_t regionBytes);
    PageRegionAllocator(const PageRegionAllocator&) = delete;
    PageRegionAllocator& operator=(const PageRegionAllocator&) = delete;

    void addRef();
    // Drops one reference; the last one destroys the allocator.
    void release();

    // Address of n committed, contiguous pages, or null (n = 0, n above the
    // region size, or no address space).
    void* allocatePages(size_t n);
    // Returns n pages that allocatePages gave; they stay committed. A null
    // address or n = 0 does nothing. Pages that this allocator did not hand
    // out are refused with a message on the error channel.
    void freePages(void* address, size_t n);
    // Decommits free but committed pages, at most maxPages of them (a caller
    // with a time budget gives them back a slice at a time); returns their number.
    size_t decommitUnused(size_t maxPages = SIZE_MAX);

    size_t regionPages() const { return regionPages_; }
    size_t pagesInUse() const;
    size_t pagesCommitted() const;
    size_t regionCount() const;

private:
    ~PageRegionAllocator();
    PageRegion* findRegion(const void* address) const;

    mutable Lock lock_ { 0 };
    std::atomic<int32_t> references_ { 1 };
    size_t regionPages_;
    PageRegion* newest_ = nullptr; // circular list of regions, newest first
    size_t regionCount_ = 0;
    PtrArray regionsByAddress_ { 32 };
    size_t pagesInUse_ = 0;
    size_t pagesCommitted_ = 0;
};

// The process-wide default allocator (1 MB regions), made on first use and
// never destroyed.
PageRegionAllocator* getSharedPageAllocator();
