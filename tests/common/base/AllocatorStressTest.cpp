// Mixed allocate / free / aligned traffic over the heap, the cell pool and
// raw page runs sharing one page allocator, checking the heap's boundary tags
// after every batch and every block's contents on release.
#include "AllocatorTestSupport.h"

#include "common/base/BoundaryTagHeap.h"
#include "common/base/CellPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// Puts random allocations and releases through a heap, a cell pool and raw page runs that all draw
// on one page allocator. Each block is stamped when it is allocated and checked when it is
// released, so a block that overlaps another is likely to be noticed. Every live block remembers
// where it came from, because it must go back to the same allocator. One test runs a long sequence
// on a single thread with regular integrity checks; the other lets four threads share the
// allocators. Both destroy the heap and pool before they count the pages still in use.
enum class Source { Heap, Cell, Pages };

struct Live {
    unsigned char* address;
    size_t size; // bytes, or pages for a page run
    Source source;
    unsigned char stamp;
};

// Writes a stamp over the ends of a block; checkStamp finds it again only if
// no other block overlapped this one meanwhile.
constexpr size_t kStampBytes = 48;

// Stamps up to 48 bytes at the front and, in longer blocks, the last 24: a block of 100 bytes gets
// 0 to 47 and 76 to 99. Between 49 and 71 bytes the two parts overlap, which does no harm, and a
// block of size 0 is not touched.
void writeStamp(const Live& live, size_t bytes)
{
    std::memset(live.address, live.stamp, bytes < kStampBytes ? bytes : kStampBytes);
    if (bytes > kStampBytes)
        std::memset(live.address + bytes - kStampBytes / 2, live.stamp, kStampBytes / 2);
}

bool checkStamp(const Live& live, size_t bytes)
{
    for (size_t i = 0; i < bytes && i < kStampBytes; ++i)
        if (live.address[i] != live.stamp)
            return false;
    // For blocks of up to 48 bytes this starts at the end and does nothing, matching what
    // writeStamp wrote.
    for (size_t i = bytes > kStampBytes ? bytes - kStampBytes / 2 : bytes; i < bytes; ++i)
        if (live.address[i] != live.stamp)
            return false;
    return true;
}

class Traffic {
public:
    // Keeps references only, so the allocators must outlive this object. The same seed repeats the
    // same sequence of choices.
    Traffic(BoundaryTagHeap& heap, CellPool& pool, PageRegionAllocator& pages, uint32_t seed)
        : heap_(heap)
        , pool_(pool)
        , pages_(pages)
        , random_(seed)
    {
    }

    // One random operation; false when a block's contents were damaged.
    bool step()
    {
        // An empty list must allocate, as the release below takes a remainder by its size. At 3000
        // blocks only releases happen; in between, 52 in 100 steps allocate, so the number of live
        // blocks drifts upward.
        const bool allocateNow = live_.empty() || (live_.size() < kMaxLive && random_() % 100 < 52);
        if (!allocateNow)
            return release(random_() % live_.size());
        Live live { nullptr, 0, Source::Heap, static_cast<unsigned char>(random_()) };
        // Out of 100 steps, 45 use the heap, 10 the heap with an alignment, 42 the pool and 3
        // whole pages.
        const uint32_t kind = random_() % 100;
        if (kind < 45) {
            live.size = randomSize(4096);
            live.address = static_cast<unsigned char*>(heap_.allocate(live.size));
        } else if (kind < 55) {
            live.size = randomSize(2048);
            // A power of two from 32 to 4096, so it can exceed the size of the block.
            const size_t alignment = size_t(32) << (random_() % 8);
            live.address = static_cast<unsigned char*>(heap_.allocateAligned(live.size, alignment));
            if (live.address && reinterpret_cast<uintptr_t>(live.address) % alignment)
                return false;
        } else if (kind < 97) {
            live.source = Source::Cell;
            live.size = randomSize(600);
            live.address = static_cast<unsigned char*>(pool_.allocate(live.size));
        } else {
            live.source = Source::Pages;
            live.size = 1 + random_() % 16;
            live.address = static_cast<unsigned char*>(pages_.allocatePages(live.size));
        }
        // Holds for every source and also for size 0, which randomSize can return: even then a
        // non-null address on a 16-byte boundary is expected.
        if (!live.address || reinterpret_cast<uintptr_t>(live.address) % 16)
            return false;
        writeStamp(live, bytesOf(live));
        live_.push_back(live);
        return true;
    }

    bool releaseAll()
    {
        bool intact = true;
        // The release comes first in the expression, so damage found in one block does not stop
        // the rest from being freed.
        while (!live_.empty())
            intact = release(live_.size() - 1) && intact;
        return intact;
    }

private:
    static constexpr size_t kMaxLive = 3000;

    // Mostly small, now and then large.
    size_t randomSize(size_t largest)
    {
        const uint32_t roll = random_() % 8;
        return random_() % (roll < 6 ? 128 : largest);
    }

    static size_t bytesOf(const Live& live)
    {
        return live.source == Source::Pages ? live.size * getPageSize() : live.size;
    }

    bool release(size_t index)
    {
        // Copied first, because the last entry then takes its slot; order in the list does not
        // matter. The stamp is checked before the block is freed, since an allocator may write
        // into memory it gets back.
        const Live live = live_[index];
        live_[index] = live_.back();
        live_.pop_back();
        const bool intact = checkStamp(live, bytesOf(live));
        switch (live.source) {
        case Source::Heap:
            heap_.free(live.address);
            break;
        case Source::Cell:
            pool_.free(live.address);
            break;
        case Source::Pages:
            pages_.freePages(live.address, live.size);
            break;
        }
        return intact;
    }

    BoundaryTagHeap& heap_;
    CellPool& pool_;
    PageRegionAllocator& pages_;
    std::mt19937 random_;
    std::vector<Live> live_;
};

TEST(AllocatorStress, MillionMixedOperations)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    {
        // The inner scope ends the pool and heap while the page allocator still exists, and before
        // its pages are counted.
        BoundaryTagHeap heap(pages.get());
        CellPool pool(16, 0, pages.get());
        Traffic traffic(heap, pool, *pages, 20261217);
        constexpr int kBatches = 100;
        constexpr int kBatchOperations = 10000;
        for (int batch = 0; batch < kBatches; ++batch) {
            for (int i = 0; i < kBatchOperations; ++i)
                ASSERT_TRUE(traffic.step()) << "batch " << batch << ", operation " << i;
            // An empty text means that the boundary tags are consistent.
            ASSERT_EQ(heap.checkIntegrity(), "") << "after batch " << batch;
        }
        ASSERT_TRUE(traffic.releaseAll());
        EXPECT_EQ(heap.checkIntegrity(), "");
        EXPECT_EQ(heap.bytesInUse(), 0u);
        EXPECT_EQ(heap.pagesHeld(), 0u);
    }
    EXPECT_EQ(pages->pagesInUse(), 0u);
    // Pages no longer in use can still be committed, so they are given back before the last count.
    pages->decommitUnused();
    EXPECT_EQ(pages->pagesCommitted(), 0u);
}

TEST(AllocatorStress, ThreadsShareHeapPoolAndPages)
{
    PageAllocatorHandle pages = makePageAllocator(0);
    {
        BoundaryTagHeap heap(pages.get());
        CellPool pool(8, 0, pages.get());
        constexpr int kThreads = 4;
        constexpr int kOperations = 20000;
        // One counter per thread, each written by its own thread alone and read after the joins.
        std::vector<int> damaged(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread has its own block list and random sequence, so only the allocators
                // are shared.
                Traffic traffic(heap, pool, *pages, 1000 + t);
                for (int i = 0; i < kOperations; ++i)
                    damaged[t] += traffic.step() ? 0 : 1;
                damaged[t] += traffic.releaseAll() ? 0 : 1;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(damaged[t], 0) << "thread " << t;
        EXPECT_EQ(heap.checkIntegrity(), "");
        EXPECT_EQ(heap.pagesHeld(), 0u);
    }
    EXPECT_EQ(pages->pagesInUse(), 0u);
}

} // namespace
