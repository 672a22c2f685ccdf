/*
 * Checks a heap that cuts blocks out of page chunks, merges freed neighbours and hands a chunk
 * back once nothing in it is in use. Fixture tests allocate, write and free on a new heap over a
 * new page allocator, and compare the counters of both layers. The heap's consistency check runs
 * between steps, so that damage shows near the operation that caused it. The last tests reach the
 * heap through tagged blocks and reference-counted memory blocks.
 */
#include "AllocatorTestSupport.h"

#include "common/base/BoundaryTagHeap.h"
#include "common/base/MemoryBlock.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

class BoundaryTagHeapTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(heap.checkIntegrity(), ""); }

    // Must stay declared before the heap: the heap's constructor needs the page allocator, and
    // reverse destruction removes the heap before this reference is dropped.
    PageAllocatorHandle pages = makePageAllocator(0);
    BoundaryTagHeap heap { pages.get() };
};

bool aligned(const void* p, size_t alignment)
{
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

TEST_F(BoundaryTagHeapTest, SmallBlocksShareAChunk)
{
    char* first = static_cast<char*>(heap.allocate(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(heap.bytesInUse(), 16u); // 8 bytes of tags + 1, rounded to 16
    EXPECT_EQ(heap.pagesHeld(), 1u);
    char* second = static_cast<char*>(heap.allocate(1));
    EXPECT_EQ(second, first + 16);
    EXPECT_EQ(heap.pagesHeld(), 1u);
    EXPECT_EQ(heap.checkIntegrity(), "");
    heap.free(first);
    heap.free(second);
}

// The expected block is the request plus 8 bytes of tags, rounded up to 16: 9 gives 17 and so 32,
// 100 gives 108 and so 112, while 5000 gives 5008, already a multiple of 16.
TEST_F(BoundaryTagHeapTest, BlockSizesAndAlignment)
{
    const struct {
        size_t size;
        size_t block;
    } cases[] = { { 0, 16 }, { 8, 16 }, { 9, 32 }, { 24, 32 }, { 100, 112 }, { 4000, 4016 }, { 5000, 5008 },
        { 70000, 70016 } };
    for (const auto& c : cases) {
        void* p = heap.allocate(c.size);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_TRUE(aligned(p, 16)) << c.size;
        EXPECT_EQ(heap.bytesInUse(), c.block) << c.size;
        std::memset(p, 0xC3, c.size);
        EXPECT_EQ(heap.checkIntegrity(), "") << c.size;
        heap.free(p);
        EXPECT_EQ(heap.bytesInUse(), 0u);
    }
}

TEST_F(BoundaryTagHeapTest, FreeingEveryBlockReturnsTheChunk)
{
    void* blocks[5];
    for (void*& block : blocks)
        block = heap.allocate(300);
    EXPECT_EQ(heap.pagesHeld(), 1u);
    // Middle first, then its neighbours, then the ends: every merge path.
    for (int i : { 2, 1, 3, 0 }) {
        // With the blocks in address order, 2 finds no free neighbour, 1 merges forward with 2, 3
        // merges back into that pair, and 0 merges forward with all three.
        heap.free(blocks[i]);
        EXPECT_EQ(heap.checkIntegrity(), "") << i;
    }
    EXPECT_EQ(heap.pagesHeld(), 1u);
    heap.free(blocks[4]);
    EXPECT_EQ(heap.pagesHeld(), 0u);
    EXPECT_EQ(pages->pagesInUse(), 0u);
}

TEST_F(BoundaryTagHeapTest, AlignedBlocks)
{
    void* fence = heap.allocate(24); // so the next block does not start aligned by chance
    for (size_t alignment : { size_t(8), size_t(16), size_t(32), size_t(48), size_t(64), size_t(256), size_t(4096) }) {
        void* p = heap.allocateAligned(100, alignment);
        ASSERT_NE(p, nullptr) << alignment;
        // Alignments below 16 count as 16 and the others are raised to a power of two, so 48 is
        // checked as 64.
        EXPECT_TRUE(aligned(p, alignment < 16 ? 16 : std::bit_ceil(alignment))) << alignment;
        std::memset(p, 0x11, 100);
        EXPECT_EQ(heap.checkIntegrity(), "") << alignment;
        heap.free(p);
        EXPECT_EQ(heap.checkIntegrity(), "") << alignment;
    }
    heap.free(fence);
    EXPECT_EQ(heap.pagesHeld(), 0u);
}

TEST_F(BoundaryTagHeapTest, AlignmentLeavesASmallLeftoverThatMergesBack)
{
    // After one 16-byte block the next user area lies 48 bytes into the
    // page: the 64-byte boundary leaves a 16-byte leading block, too small
    // for the free-list links.
    void* first = heap.allocate(1);
    void* p = heap.allocateAligned(40, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned(p, 64));
    EXPECT_EQ(heap.checkIntegrity(), "");
    heap.free(first); // merges with the leftover
    EXPECT_EQ(heap.checkIntegrity(), "");
    heap.free(p);
    EXPECT_EQ(heap.pagesHeld(), 0u);
}

TEST_F(BoundaryTagHeapTest, ImpossibleSizesAreRefused)
{
    const size_t region = pages->regionPages() * getPageSize();
    // Adding the tags to the first two sizes would wrap: max - 7 + 8 is 0. region - 32 needs
    // region - 24 with its tags, rounded up to region - 16, but one block can have at most region
    // - 32. That is why region - 40 below just fits.
    for (size_t size : { std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max() - 7, region,
             region - 32, size_t(1) << 40 }) {
        EXPECT_EQ(heap.allocate(size), nullptr) << size;
        EXPECT_EQ(heap.allocateAligned(size, 64), nullptr) << size;
    }
    EXPECT_EQ(heap.allocateAligned(16, std::numeric_limits<size_t>::max()), nullptr);
    EXPECT_EQ(heap.pagesHeld(), 0u);
    // The largest block a region can hold still works.
    void* largest = heap.allocate(region - 40);
    ASSERT_NE(largest, nullptr);
    heap.free(largest);
}

TEST(BoundaryTagHeap, BlocksOfAFullSizeRegionKeepTheirTags)
{
    // Regions are capped so that any block of a chunk fits the 24-bit
    // previous-size tag: ask for far more and a block just under 16 MB is
    // followed by a small one that must still find its predecessor.
    PageAllocatorHandle pages = makePageAllocator(size_t(1) << 30);
    ASSERT_EQ(pages->regionPages() * getPageSize(), size_t(1) << 24);
    BoundaryTagHeap heap(pages.get());
    const size_t chunkBlock = (size_t(1) << 24) - 32;
    // With its 8 tag bytes this block takes exactly chunkBlock - 64. The small one needs 40 + 8 =
    // 48 of the 64 bytes that remain.
    void* big = heap.allocate(chunkBlock - 64 - 8);
    void* small = heap.allocate(40);
    ASSERT_TRUE(big && small);
    EXPECT_EQ(static_cast<char*>(small), static_cast<char*>(big) + chunkBlock - 64);
    EXPECT_EQ(heap.checkIntegrity(), "");
    heap.free(big);
    EXPECT_EQ(heap.checkIntegrity(), "");
    heap.free(small);
    EXPECT_EQ(heap.pagesHeld(), 0u);
    EXPECT_EQ(heap.allocate(size_t(1) << 24), nullptr);
}

TEST_F(BoundaryTagHeapTest, ReleasingABlockTwiceIsRefused)
{
    void* a = heap.allocate(50);
    void* b = heap.allocate(50);
    heap.free(a);
    heap.free(a);
    // 50 + 8 rounds up to 64, so this is b alone; counting the second free of a would give 0.
    EXPECT_EQ(heap.bytesInUse(), 64u);
    EXPECT_EQ(heap.checkIntegrity(), "");
    heap.free(b);
    heap.free(nullptr);
}

TEST_F(BoundaryTagHeapTest, TaggedBlocksFindTheirWayBack)
{
    void* block = tagAllocFrom(200, &heap);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(aligned(block, 16));
    EXPECT_GT(heap.bytesInUse(), 200u);
    // No heap is passed here, so the way back to it has to be stored with the block.
    tagFree(block);
    EXPECT_EQ(heap.bytesInUse(), 0u);
}

TEST_F(BoundaryTagHeapTest, MemoryBlockReturnsItsDataOnLastRelease)
{
    MemoryBlock* block = new MemoryBlock(&heap, 1000, 128);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->data, nullptr);
    EXPECT_TRUE(aligned(block->data, 128));
    EXPECT_EQ(block->size, 1000u);
    EXPECT_EQ(block->link, nullptr);
    EXPECT_EQ(block->referenceCount.load(), 1);
    // The count goes 1, 2, 1, and the data must still be held then; the release that reaches 0
    // gives it back.
    block->addRef();
    block->release();
    EXPECT_GT(heap.bytesInUse(), 1000u);
    block->release();
    EXPECT_EQ(heap.bytesInUse(), 0u);
}

} // namespace
