/*
 * Checks a pool that sorts requests into size classes and serves each class with equal cells from
 * its own chunks. Each test builds a pool over a new page allocator and watches cell addresses,
 * class counts and pages in use to see where a cell came from. The pool is declared after the page
 * allocator, so it is destroyed first and can still give its pages back. The tests also cover
 * reuse order, oversized and impossible requests, and double frees.
 */
#include "AllocatorTestSupport.h"

#include "common/base/CellPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

bool aligned16(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

TEST(CellPool, GranularityAndClassCount)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    // The asked granularity is rounded up to a multiple of 8, with 0 becoming 8. The class counts
    // match 512 divided by the result and rounded up: 512 / 104 is 4.9, so 5, and 600 still gets
    // one class.
    const struct {
        uint16_t asked;
        uint32_t granularity, classes;
    } cases[] = { { 0, 8, 64 }, { 8, 8, 64 }, { 9, 16, 32 }, { 12, 16, 32 }, { 16, 16, 32 }, { 100, 104, 5 },
        { 600, 600, 1 } };
    for (const auto& c : cases) {
        CellPool pool(c.asked, 0, pages.get());
        EXPECT_EQ(pool.granularity(), c.granularity) << c.asked;
        EXPECT_EQ(pool.classCount(), c.classes) << c.asked;
    }
}

TEST(CellPool, SizesShareTheirClassStore)
{
    // Granularity 12 becomes 16: 20 and 32 bytes are class 2, 32-byte cells
    // in 48-byte slots (8 bytes of chunk address, rounded to 16).
    PageAllocatorHandle pages = makePageAllocator(0);
    CellPool pool(12, 0, pages.get());
    char* a = static_cast<char*>(pool.allocate(20));
    char* b = static_cast<char*>(pool.allocate(32));
    char* c = static_cast<char*>(pool.allocate(17));
    char* other = static_cast<char*>(pool.allocate(33)); // class 3
    ASSERT_TRUE(a && b && c && other);
    // A distance of 48 is one slot: 32 + 8 = 40, rounded up to 16. The requests for 20, 32 and 17
    // bytes therefore sit side by side.
    EXPECT_EQ(b, a + 48);
    EXPECT_EQ(c, b + 48);
    EXPECT_EQ(pages->pagesInUse(), 2u); // one chunk per class
    for (char* cell : { a, b, c, other })
        pool.free(cell);
}

TEST(CellPool, ClassArrayGrowsToWholeStepsOf32)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    CellPool pool(8, 0, pages.get());
    ASSERT_EQ(pool.classCount(), 64u);
    // Classes 0 to 63 exist at first, so class 64 is the first one past the end, and one more step
    // of 32 gives 96.
    void* cell = pool.allocate(64 * 8); // class 64
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(pool.classCount(), 96u);
    std::memset(cell, 0x7E, 64 * 8);
    pool.free(cell);
}

TEST(CellPool, CellsAreAlignedDistinctAndReused)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    CellPool pool(8, 0, pages.get());
    for (size_t size : { size_t(0), size_t(1), size_t(8), size_t(24), size_t(40), size_t(200), size_t(3000) }) {
        std::vector<unsigned char*> cells;
        for (int i = 0; i < 300; ++i) { // several chunks for the small classes
            auto* cell = static_cast<unsigned char*>(pool.allocate(size));
            ASSERT_NE(cell, nullptr) << size;
            EXPECT_TRUE(aligned16(cell)) << size;
            // Every cell is filled before any is checked, so a later cell that overlaps an earlier
            // one spoils its pattern. Patterns repeat only 256 cells apart, so neighbours always
            // differ.
            std::memset(cell, i & 0xFF, size);
            cells.push_back(cell);
        }
        for (int i = 0; i < 300; ++i) {
            for (size_t j = 0; j < size; ++j)
                ASSERT_EQ(cells[i][j], i & 0xFF) << "cells overlap, size " << size;
        }
        // Freed cells are served again before any new chunk is taken.
        const size_t pagesUsed = pages->pagesInUse();
        for (unsigned char* cell : cells)
            pool.free(cell);
        for (unsigned char*& cell : cells)
            cell = static_cast<unsigned char*>(pool.allocate(size));
        EXPECT_EQ(pages->pagesInUse(), pagesUsed) << size;
        for (unsigned char* cell : cells)
            pool.free(cell);
    }
}

TEST(CellPool, FreedCellIsTheNextOneOfItsChunk)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    CellPool pool(8, 0, pages.get());
    void* cells[4];
    for (void*& cell : cells)
        cell = pool.allocate(24);
    pool.free(cells[1]);
    pool.free(cells[2]);
    // The last cell freed comes back first: 2, then 1. Both land in their old places, so the loop
    // below frees each of the four cells once.
    EXPECT_EQ(pool.allocate(24), cells[2]);
    EXPECT_EQ(pool.allocate(24), cells[1]);
    for (void* cell : cells)
        pool.free(cell);
}

TEST(CellPool, ChunkHintTooSmallForASlotIsNotTrusted)
{
    // A 64-byte chunk hint is one page; a 6000-byte cell needs two. Writing
    // the whole cell would fault past the page if the hint were taken.
    PageAllocatorHandle pages = makePageAllocator(0);
    CellPool pool(8, 64, pages.get());
    void* small = pool.allocate(8); // the hint still serves small classes
    void* large = pool.allocate(6000);
    void* second = pool.allocate(6000);
    ASSERT_TRUE(small && large && second);
    std::memset(large, 1, 6000);
    std::memset(second, 2, 6000);
    // The last byte still holds 1 after the second cell was filled with 2, so the two large cells
    // do not share memory.
    EXPECT_EQ(static_cast<unsigned char*>(large)[5999], 1);
    pool.free(small);
    pool.free(large);
    pool.free(second);
}

TEST(CellPool, ChunksLargerThanTheRegionsGetAnAllocatorOfTheirOwn)
{
    PageAllocatorHandle pages = makePageAllocator(getPageSize()); // one-page regions
    CellPool pool(16, 0, pages.get());
    void* small = pool.allocate(100);
    // Three pages of data cannot fit in a one-page region, so this chunk must come from elsewhere
    // and does not show up in the count of pages.
    void* large = pool.allocate(3 * getPageSize());
    ASSERT_TRUE(small && large);
    std::memset(large, 3, 3 * getPageSize());
    EXPECT_EQ(pages->pagesInUse(), 1u); // only the small class's chunk
    pool.free(small);
    pool.free(large);
}

TEST(CellPool, ImpossibleSizesAreRefused)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    CellPool pool(8, 0, pages.get());
    // Rounding the first two sizes up to 8 would wrap: max - 6 + 7 is 0. The third would need
    // class 2097152.
    for (size_t size : { std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max() - 6, size_t(1) << 24 })
        EXPECT_EQ(pool.allocate(size), nullptr) << size;
    // A refused request must leave no trace, neither a grown class array nor a page taken.
    EXPECT_EQ(pool.classCount(), 64u);
    EXPECT_EQ(pages->pagesInUse(), 0u);
}

TEST(CellPool, ReleasingACellTwiceIsRefused)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    CellPool pool(8, 0, pages.get());
    void* a = pool.allocate(16);
    void* b = pool.allocate(16);
    pool.free(a);
    pool.free(a);
    // Had the second release gone through, a would come back twice.
    void* c = pool.allocate(16);
    void* d = pool.allocate(16);
    EXPECT_EQ(c, a);
    EXPECT_NE(d, a);
    // c is the same cell as a, so a is left out here; freeing both would be another double
    // release.
    for (void* cell : { b, c, d })
        pool.free(cell);
}

TEST(CellPool, TaggedCellsAndDestructionReturnEveryPage)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    {
        // The inner scope ends the pool while the page allocator lives on, so its count can be
        // read afterwards. Cells still allocated go with the pool, and pointers to them are dead
        // from then on.
        CellPool pool(16, 0, pages.get());
        void* tagged = tagAllocFrom(40, &pool);
        ASSERT_NE(tagged, nullptr);
        EXPECT_TRUE(aligned16(tagged));
        tagFree(tagged);
        EXPECT_EQ(tagAllocFrom(40, &pool), tagged); // the same cell again
        for (int i = 0; i < 500; ++i)
            ASSERT_NE(pool.allocate(i % 300), nullptr); // left allocated on purpose
        EXPECT_GT(pages->pagesInUse(), 0u);
    }
    EXPECT_EQ(pages->pagesInUse(), 0u);
}

} // namespace
