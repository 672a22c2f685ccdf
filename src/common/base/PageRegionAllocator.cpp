/*
 * Serves page runs from a growing set of equally sized regions, under one lock. Regions are kept
 * in two structures: a circular list by age, which allocatePages walks from the oldest, and an
 * array sorted by base address, which lets freePages find the owner by binary search. A new region
 * is made only when no existing one can serve the request, and it stays until the allocator is
 * destroyed. The page totals are updated here from what the regions report.
 */
#include "common/base/PageRegionAllocator.h"

#include "common/base/Log.h"
#include "common/base/PageRegion.h"

#include <algorithm>
#include <bit>
#include <new>
#include <unistd.h>

size_t getPageSize()
{
    static const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return pageSize;
}

uint32_t getPageShift()
{
    // The page size is a power of two, so its trailing zero count is the logarithm: 4096 gives 12.
    static const uint32_t pageShift = static_cast<uint32_t>(std::countr_zero(getPageSize()));
    return pageShift;
}

PageRegionAllocator::PageRegionAllocator(size_t regionBytes)
{
    if (regionBytes == 0)
        regionBytes = kDefaultRegionBytes;
    if (regionBytes > kMaxRegionBytes)
        regionBytes = kMaxRegionBytes;
    if (regionBytes < getPageSize())
        regionBytes = getPageSize();
    // With 4096-byte pages, a request for 3 MB is rounded down to 2 MB, which makes 512 pages.
    regionPages_ = std::bit_floor(regionBytes) >> getPageShift();
}

PageRegionAllocator::~PageRegionAllocator()
{
    for (uint32_t i = 0; i < regionsByAddress_.count(); ++i)
        delete static_cast<PageRegion*>(regionsByAddress_.at(i));
}

void PageRegionAllocator::addRef()
{
    atomicAdd(references_, 1);
}

void PageRegionAllocator::release()
{
    if (atomicAdd(references_, -1) == 1)
        delete this;
}

// Reads the shared array without locking, so the caller must hold lock_.
PageRegion* PageRegionAllocator::findRegion(const void* address) const
{
    // The last region whose base is not above the address.
    uint32_t low = 0;
    uint32_t high = regionsByAddress_.count();
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        if (static_cast<PageRegion*>(regionsByAddress_.at(middle))->base() <= address)
            low = middle + 1;
        else
            high = middle;
    }
    // low now counts the regions whose base is at or below the address. The one before it is the
    // only candidate, and contains rules out a gap behind its end.
    if (low == 0)
        return nullptr;
    PageRegion* region = static_cast<PageRegion*>(regionsByAddress_.at(low - 1));
    return region->contains(address) ? region : nullptr;
}

void* PageRegionAllocator::allocatePages(size_t n)
{
    if (n == 0 || n > regionPages_)
        return nullptr;
    ScopedLock hold(lock_);
    uint32_t newlyCommitted = 0;
    void* pages = nullptr;
    if (newest_) {
        // The list is circular, so the newest region's newer link leads round to the oldest. A
        // region that fails to commit does not end the search.
        for (PageRegion* region = newest_->newer;; region = region->newer) { // oldest first
            if (region->largestFreeRun() >= n)
                pages = region->allocate(static_cast<uint32_t>(n), newlyCommitted);
            if (pages || region == newest_)
                break;
        }
    }
    if (!pages) {
        PageRegion* region = new (std::nothrow) PageRegion(static_cast<uint32_t>(regionPages_));
        // Allocating comes before the position search because a region has no base until its first
        // allocate reserves one.
        if (region && region->valid())
            pages = region->allocate(static_cast<uint32_t>(n), newlyCommitted);
        // The address array keeps regions sorted by base for freePages.
        uint32_t position = 0;
        for (uint32_t high = regionsByAddress_.count(); pages && position < high;) {
            const uint32_t middle = (position + high) / 2;
            if (static_cast<PageRegion*>(regionsByAddress_.at(middle))->base() < region->base())
                position = middle + 1;
            else
                high = middle;
        }
        // Deleting the region also unmaps the pages just obtained, and the totals have not been
        // touched yet.
        if (!pages || !regionsByAddress_.insertEmpty(position, 1)) {
            delete region;
            return nullptr;
        }
        regionsByAddress_.set(position, region);
        // Links the region between the previous newest and the oldest; the first region points to
        // itself both ways.
        if (newest_) {
            region->older = newest_;
            region->newer = newest_->newer;
            newest_->newer->older = region;
            newest_->newer = region;
        } else {
            region->older = region->newer = region;
        }
        newest_ = region;
        ++regionCount_;
    }
    pagesInUse_ += n;
    pagesCommitted_ += newlyCommitted;
    return pages;
}

void PageRegionAllocator::freePages(void* address, size_t n)
{
    if (!address || n == 0)
        return;
    ScopedLock hold(lock_);
    PageRegion* region = findRegion(address);
    // The size test precedes the cast, which would otherwise cut a huge n down to a plausible
    // 32-bit count.
    if (!region || n > regionPages_ || !region->release(address, static_cast<uint32_t>(n))) {
        logPrintf(gErrorChannel, u"PageRegionAllocator::freePages: %p is no run of %d pages in use here\n", address,
            int(n > regionPages_ ? regionPages_ : n));
        return;
    }
    // pagesCommitted_ stays as it is, since released pages remain committed.
    pagesInUse_ -= n;
}

size_t PageRegionAllocator::decommitUnused(size_t maxPages)
{
    ScopedLock hold(lock_);
    size_t decommitted = 0;
    for (uint32_t i = 0; i < regionsByAddress_.count() && decommitted < maxPages; ++i) {
        // Limited to 32 bits before the cast, as the default maxPages is SIZE_MAX.
        const size_t left = std::min<size_t>(maxPages - decommitted, UINT32_MAX);
        decommitted += static_cast<PageRegion*>(regionsByAddress_.at(i))->decommit(static_cast<uint32_t>(left));
    }
    pagesCommitted_ -= decommitted;
    return decommitted;
}

size_t PageRegionAllocator::pagesInUse() const
{
    ScopedLock hold(lock_);
    return pagesInUse_;
}

size_t PageRegionAllocator::pagesCommitted() const
{
    ScopedLock hold(lock_);
    return pagesCommitted_;
}

size_t PageRegionAllocator::regionCount() const
{
    ScopedLock hold(lock_);
    return regionCount_;
}

PageRegionAllocator* getSharedPageAllocator()
{
    // Never destroyed: heaps and pools in static objects may outlive main.
    static PageRegionAllocator* const shared = new PageRegionAllocator(0);
    return shared;
}
