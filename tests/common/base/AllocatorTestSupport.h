// Helpers shared by the allocator tests.
#pragma once

#include "common/base/PageRegionAllocator.h"

#include <memory>

struct PageAllocatorRelease {
    void operator()(PageRegionAllocator* allocator) const { allocator->release(); }
};

// Holds the creator's reference of a page allocator for one test.
using PageAllocatorHandle = std::unique_ptr<PageRegionAllocator, PageAllocatorRelease>;

inline PageAllocatorHandle makePageAllocator(size_t regionBytes)
{
    return PageAllocatorHandle(new PageRegionAllocator(regionBytes));
}
