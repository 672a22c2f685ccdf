/*
 * Exercises an allocator that hands out runs of whole pages from larger regions, watching its
 * counters for pages in use, pages committed and regions. Apart from the shared instance, the
 * allocators are fresh ones, so the tests can predict where runs land. Callers give the page count
 * again on release, and freed runs merge with free neighbours so that larger requests fit later.
 */
#include "AllocatorTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PageRegionAllocator, RegionSizes)
{
    const size_t page = getPageSize();
    // The page size has to be a power of two that matches the shift, 4096 with 12 for example.
    ASSERT_EQ(size_t(1) << getPageShift(), page);
    const struct {
        size_t regionBytes;
        size_t pages;
    } cases[] = {
        { 0, 0x100000 / page }, // default 1 MB
        { 3 * 0x100000, 2 * 0x100000 / page }, // rounded down to a power of two
        { 100, 1 }, // at least one page
        { size_t(1) << 30, (size_t(1) << 24) / page }, // no more than the tags can hold
    };
    for (const auto& c : cases)
        EXPECT_EQ(makePageAllocator(c.regionBytes)->regionPages(), c.pages) << c.regionBytes;
}

TEST(PageRegionAllocator, RequestsBeyondARegionAreRefused)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    const size_t regionPages = pages->regionPages();
    EXPECT_EQ(pages->allocatePages(0), nullptr);
    EXPECT_EQ(pages->allocatePages(regionPages + 1), nullptr);
    void* whole = pages->allocatePages(regionPages);
    ASSERT_NE(whole, nullptr);
    // Writing to the whole run would fault on a page that had been reserved but not committed.
    std::memset(whole, 0xAB, regionPages * getPageSize()); // committed and writable
    EXPECT_EQ(pages->pagesInUse(), regionPages);
    EXPECT_EQ(pages->regionCount(), 1u);
    pages->freePages(whole, regionPages);
    EXPECT_EQ(pages->pagesInUse(), 0u);
}

TEST(PageRegionAllocator, FreedNeighboursMergeInEitherOrder)
{
    // Releasing a first makes b merge with the free run before it and the tail behind it; the
    // other order makes a merge forwards.
    for (bool firstRunFirst : { true, false }) {
        PageAllocatorHandle pages = makePageAllocator(0);
        const size_t regionPages = pages->regionPages();
        char* a = static_cast<char*>(pages->allocatePages(10));
        char* b = static_cast<char*>(pages->allocatePages(10));
        ASSERT_EQ(b, a + 10 * getPageSize());
        pages->freePages(firstRunFirst ? a : b, 10);
        pages->freePages(firstRunFirst ? b : a, 10);
        // One free run of the whole region again: a whole-region request fits it.
        EXPECT_EQ(pages->allocatePages(regionPages), a);
        EXPECT_EQ(pages->regionCount(), 1u);
    }
}

TEST(PageRegionAllocator, BestFitPicksTheSmallestRunThatHolds)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    char* small = static_cast<char*>(pages->allocatePages(4));
    // The one-page fences stay allocated, so the freed 4-page and 12-page runs can't merge with
    // each other or with the tail.
    char* fence1 = static_cast<char*>(pages->allocatePages(1));
    char* large = static_cast<char*>(pages->allocatePages(12));
    char* fence2 = static_cast<char*>(pages->allocatePages(1));
    ASSERT_TRUE(small && fence1 && large && fence2);
    pages->freePages(large, 12);
    pages->freePages(small, 4);
    // Three pages come from the front of the 4-page run and leave one at its end, which the last
    // request takes.
    EXPECT_EQ(pages->allocatePages(3), small); // 4-page run beats 12 and the tail
    EXPECT_EQ(pages->allocatePages(12), large); // exactly fits
    EXPECT_EQ(pages->allocatePages(1), small + 3 * getPageSize()); // leftover of the 4-page run
}

TEST(PageRegionAllocator, FreePagesStayCommittedUntilDecommitted)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    char* run = static_cast<char*>(pages->allocatePages(8));
    ASSERT_NE(run, nullptr);
    // Only the requested pages are committed, not the region around them.
    EXPECT_EQ(pages->pagesCommitted(), 8u);
    std::memset(run, 0x5A, 8 * getPageSize());
    pages->freePages(run, 8);
    EXPECT_EQ(pages->pagesCommitted(), 8u);
    // Reused without committing again.
    ASSERT_EQ(pages->allocatePages(8), run);
    EXPECT_EQ(pages->pagesCommitted(), 8u);
    pages->freePages(run, 8);

    // Returns how many pages it gave back, so a second call finds nothing left and returns 0.
    EXPECT_EQ(pages->decommitUnused(), 8u);
    EXPECT_EQ(pages->pagesCommitted(), 0u);
    EXPECT_EQ(pages->decommitUnused(), 0u);
    // Committed again on demand, zero-filled after the decommit.
    ASSERT_EQ(pages->allocatePages(2), run);
    EXPECT_EQ(pages->pagesCommitted(), 2u);
    // The run was filled with 0x5A before, so a zero shows fresh memory.
    EXPECT_EQ(run[0], 0);
    // Last byte of the second page, to show that the run is writable to its end.
    run[2 * getPageSize() - 1] = 1;
}

TEST(PageRegionAllocator, RegionsAreFoundByAddress)
{
    // Twelve of 16 pages leave a tail of 4, too small for the next run, so each request opens a
    // new region.
    PageAllocatorHandle pages = makePageAllocator(16 * getPageSize());
    void* runs[6];
    for (void*& run : runs) {
        run = pages->allocatePages(12); // one run per region
        ASSERT_NE(run, nullptr);
    }
    EXPECT_EQ(pages->regionCount(), 6u);
    // In this mixed order the region can't be guessed from the last one used; each release has to
    // find its own. The request for 16 pages below gets runs[0] only if that region has merged
    // completely.
    for (int i : { 3, 0, 5, 1, 4, 2 })
        pages->freePages(runs[i], 12);
    EXPECT_EQ(pages->pagesInUse(), 0u);
    // Oldest region first: the first region serves the next request.
    EXPECT_EQ(pages->allocatePages(16), runs[0]);
}

TEST(PageRegionAllocator, ForeignAndRepeatedReleasesChangeNothing)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    PageAllocatorHandle other = makePageAllocator(0);
    char* run = static_cast<char*>(pages->allocatePages(4));
    char* foreign = static_cast<char*>(other->allocatePages(4));
    ASSERT_TRUE(run && foreign);
    pages->freePages(nullptr, 4);
    pages->freePages(run, 0);
    pages->freePages(foreign, 4); // another allocator's pages
    pages->freePages(run + 1, 1); // not on a page boundary
    pages->freePages(run, pages->regionPages() + 5); // longer than a region
    // Still the 4 pages of run: none of the five calls above was counted.
    EXPECT_EQ(pages->pagesInUse(), 4u);
    pages->freePages(run, 4);
    pages->freePages(run, 4); // twice
    // These two pages lie inside the run that is already free.
    pages->freePages(run + getPageSize(), 2);
    EXPECT_EQ(pages->pagesInUse(), 0u);
    EXPECT_EQ(pages->allocatePages(pages->regionPages()), run);
}

TEST(PageRegionAllocator, SharedAllocatorIsOneMegabyteRegions)
{
    PageRegionAllocator* shared = getSharedPageAllocator();
    EXPECT_EQ(shared, getSharedPageAllocator());
    EXPECT_EQ(shared->regionPages(), PageRegionAllocator::kDefaultRegionBytes / getPageSize());
}

} // namespace
