#include "common/base/TaggedMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
    for (size_t size : {size_t(0), size_t(1), size_t(24), size_t(4096)}) {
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

TEST(TaggedMemory, NullSmallValuesAndPlainBlocks)
{
    tagFree(nullptr);
    tagFree(reinterpret_cast<void*>(8));
    tagFreeTo(nullptr, nullptr);

    // A block that never had a header is freed as a plain runtime-heap block.
    void* plain = std::malloc(64);
    std::memset(plain, 0, 64);
    tagFree(plain);
}

TEST(TaggedMemory, RefusesSizesThatWouldWrap)
{
    RecordingAllocator heap;
    EXPECT_EQ(tagAlloc(SIZE_MAX), nullptr);
    EXPECT_EQ(tagAllocFrom(SIZE_MAX - 4, &heap), nullptr);
    EXPECT_TRUE(heap.sizes.empty());
}
