#include "common/base/TaggedMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Hands out runtime-heap blocks and records what it was asked for and given back.
class RecordingAllocator : public Allocator {
public:
    void* allocate(size_t size) override
    {
        sizes.push_back(size);
        void* block = std::malloc(size);
        given.push_back(block);
        return block;
    }
    void free(void* block) override
    {
        returned.push_back(block);
        std::free(block);
    }

    std::vector<size_t> sizes;
    std::vector<void*> given;
    std::vector<void*> returned;
};

uint32_t magicOf(void* block)
{
    uint32_t magic;
    std::memcpy(&magic, static_cast<char*>(block) - kTagHeaderSize, sizeof magic);
    return magic;
}

} // namespace

TEST(TaggedMemory, RuntimeHeapBlocksAreTaggedAlignedAndFreedWhole)
{
    for (size_t size : { size_t(0), size_t(1), size_t(24), size_t(4096) }) {
        void* block = tagAlloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        EXPECT_EQ(magicOf(block), kTagMagic);
        std::memset(block, 0xAB, size);
        tagFree(block); // the leak checker reports a header left behind
    }
}

TEST(TaggedMemory, AllocatorBlocksGoBackToTheirOwnerWithTheHeaderAddress)
{
    RecordingAllocator heap;
    void* block = tagAllocFrom(40, &heap);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(heap.sizes.size(), 1u);
    EXPECT_EQ(heap.sizes[0], 40 + kTagHeaderSize);
    EXPECT_EQ(static_cast<char*>(block) - kTagHeaderSize, heap.given[0]);

    tagFree(block);
    ASSERT_EQ(heap.returned.size(), 1u);
    EXPECT_EQ(heap.returned[0], heap.given[0]);

    // tagFreeTo goes to the owner the header names.
    void* second = tagAllocFrom(8, &heap);
    tagFreeTo(second, &heap);
    ASSERT_EQ(heap.returned.size(), 2u);
    EXPECT_EQ(heap.returned[1], heap.given[1]);

    // Without an allocator, tagAllocFrom is tagAlloc and tagFreeTo is tagFree.
    void* plain = tagAllocFrom(8, nullptr);
    tagFreeTo(plain, nullptr);
    EXPECT_EQ(heap.returned.size(), 2u);
}

TEST(TaggedMemory, NullAndSmallValuesAreIgnored)
{
    tagFree(nullptr);
    tagFree(reinterpret_cast<void*>(8));
    tagFreeTo(nullptr, nullptr);
    RecordingAllocator heap;
    tagFreeTo(reinterpret_cast<void*>(8), &heap);
    EXPECT_TRUE(heap.returned.empty());
}

// Blocks that never had a header are freed as plain runtime-heap blocks, and
// nothing in front of them is read: the address sanitizer reports a read of
// the heap's bookkeeping before a block, and the leak checker a block kept.
TEST(TaggedMemory, PlainRuntimeHeapBlocksAreFreedWithoutReadingInFrontOfThem)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        const char* name;
        void* block;
    };
    const Case cases[] = {
        { "malloc", std::malloc(64) },
        { "one byte", std::malloc(1) },
        { "calloc", std::calloc(3, 40) },
        { "at the start of a page", std::aligned_alloc(page, page) },
        { "grown", std::realloc(std::malloc(8), 3000) },
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.block, nullptr) << c.name;
        tagFree(c.block);
    }
}

// A block an allocator made without a tag, handed back through tagFreeTo: the
// bytes in front of it belong to someone else. Here they are a guard page
// (a read faults) or a forged header naming another owner (a read misleads).
class PageAllocator : public Allocator {
public:
    PageAllocator()
        : page(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
        , region(
              static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
    }
    ~PageAllocator() override { munmap(region, 2 * page); }
    void* allocate(size_t) override { return region + page; }
    void free(void* block) override { returned.push_back(block); }

    const size_t page;
    char* const region;
    std::vector<void*> returned;
};

TEST(TaggedMemory, UntaggedAllocatorBlocksGoBackWithoutTheirFrontBeingRead)
{
    for (bool guardPage : { true, false }) {
        PageAllocator pages;
        ASSERT_NE(pages.region, MAP_FAILED);
        RecordingAllocator stranger;
        void* block = pages.allocate(64);
        if (guardPage) {
            ASSERT_EQ(mprotect(pages.region, pages.page, PROT_NONE), 0);
        } else {
            const uint64_t unused = 0;
            Allocator* owner = &stranger;
            char* forged = static_cast<char*>(block) - kTagHeaderSize;
            std::memcpy(forged, &kTagMagic, sizeof kTagMagic);
            std::memcpy(forged + 4, &unused, 4);
            std::memcpy(forged + 8, &owner, sizeof owner);
        }
        tagFreeTo(block, &pages);
        ASSERT_EQ(pages.returned.size(), 1u) << guardPage;
        EXPECT_EQ(pages.returned[0], block);
        EXPECT_TRUE(stranger.returned.empty());
    }
}

// A tagged block is told from its address, whatever its header holds by the
// time it is freed; once freed, the same address is no longer taken for one.
TEST(TaggedMemory, TaggedBlocksAreKnownByAddressNotByTheirHeader)
{
    PageAllocator pages;
    ASSERT_NE(pages.region, MAP_FAILED);
    void* block = tagAllocFrom(64, &pages);
    ASSERT_EQ(block, pages.region + pages.page + kTagHeaderSize);
    tagFree(block);
    ASSERT_EQ(pages.returned.size(), 1u);
    EXPECT_EQ(pages.returned[0], pages.region + pages.page);
    EXPECT_NE(magicOf(block), kTagMagic);

    // The page now holds a plain block of the allocator's at that address.
    tagFreeTo(block, &pages);
    ASSERT_EQ(pages.returned.size(), 2u);
    EXPECT_EQ(pages.returned[1], block);
}

TEST(TaggedMemory, RefusesSizesThatWouldWrap)
{
    RecordingAllocator heap;
    EXPECT_EQ(tagAlloc(SIZE_MAX), nullptr);
    EXPECT_EQ(tagAllocFrom(SIZE_MAX - 4, &heap), nullptr);
    EXPECT_TRUE(heap.sizes.empty());
}
