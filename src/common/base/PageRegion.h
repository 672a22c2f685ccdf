// One region of the page-region allocator: a run of reserved address space
// and a descriptor per page. Free pages form runs, each listed once in a
// circular list of free runs (by its first page); used runs are not recorded,
// their owner passes their length back on release. Not locked: the
// PageRegionAllocator serialises every call.
//
// Page descriptor (one per page, plus a sentinel heading the free-run list):
//   next, previous  free-run list links, meaningful on the first page of a run
//   flags           bit 0 committed, bit 1 free, bit 2 run boundary
//   value           on the first and the last page of a free run: its length
//                   in pages; undefined on the pages between
#pragma once

#include <cstddef>
#include <cstdint>

class PageRegion {
public:
    explicit PageRegion(uint32_t pageCount);
    ~PageRegion();
    PageRegion(const PageRegion&) = delete;
    PageRegion& operator=(const PageRegion&) = delete;

    // False when the descriptors could not be had; the region is then unusable.
    bool valid() const { return pages_ != nullptr; }

    // n committed pages by best fit, or null. The address space is reserved on
    // first use. newlyCommitted receives the pages that had to be committed.
    void* allocate(uint32_t n, uint32_t& newlyCommitted);
    // Frees n pages at address, merging with free neighbours. False, changing
    // nothing, when they are not pages of this region in use.
    bool release(void* address, uint32_t n);
    // Decommits free committed pages, at most maxPages of them; returns their number.
    uint32_t decommit(uint32_t maxPages = UINT32_MAX);

    bool contains(const void* address) const;
    char* base() const { return base_; }
    uint32_t largestFreeRun() const { return largestFreeRun_; }
    uint32_t committedPages() const { return committedPages_; }

    // Links of the allocator's list of regions.
    PageRegion* newer = nullptr;
    PageRegion* older = nullptr;

private:
    struct PageDescriptor {
        uint32_t next;
        uint32_t previous;
        uint32_t flags;
        uint32_t value;
    };

    bool reserve();
    void markFreeRun(uint32_t first, uint32_t length);
    void appendFreeRun(uint32_t first);
    void unlinkFreeRun(uint32_t first);

    uint32_t pageCount_;
    uint32_t largestFreeRun_;
    PageDescriptor* pages_; // pageCount_ descriptors, then the list's sentinel
    uint32_t freeRunCount_ = 0;
    char* base_ = nullptr; // reserved on first use
    uint32_t committedPages_ = 0;
};
