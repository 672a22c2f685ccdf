/*
 * Checks a UTF-16 string kept in a reference-counted heap block: the block's size, its life and
 * the longest text it takes. A new block starts with two references, so a test must release it
 * twice, or release it once and assign again, to give it back. Blocks come from a counting
 * allocator or, when none is passed, from the runtime heap.
 */
#include "common/base/RefString.h"

#include "common/base/TaggedMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Records the requested sizes and the number of blocks still out, so a live count of 0 shows that
// allocations and frees balance.
class CountingAllocator : public Allocator {
public:
    void* allocate(size_t size) override
    {
        sizes.push_back(size);
        ++live;
        return std::malloc(size);
    }
    void free(void* block) override
    {
        --live;
        std::free(block);
    }
    std::vector<size_t> sizes;
    int live = 0;
};

} // namespace

TEST(RefString, BlockSizeIsHeaderPlusTextRoundedToEight)
{
    CountingAllocator heap;
    RefString name;
    ASSERT_EQ(name.assign(u"abc", &heap), kStatusSuccess);
    ASSERT_EQ(heap.sizes.size(), 1u);
    // Four units of 2 bytes make 8, already a multiple of eight, so rounding adds nothing and the
    // block takes 24 bytes.
    EXPECT_EQ(heap.sizes[0], 16u + 8u); // header, then 3 characters and the NUL
    EXPECT_EQ(heap.sizes[0], RefString::blockSize(3));
    EXPECT_EQ(std::u16string(name.c_str()), u"abc");
    EXPECT_EQ(name.length(), 3u);
    name.release();
    name.release();
}

TEST(RefString, NewBlocksStartWithTwoReferences)
{
    CountingAllocator heap;
    RefString name;
    name.assign(u"node", &heap);
    EXPECT_EQ(name.referenceCount(), 2);
    name.release();
    EXPECT_EQ(heap.live, 1); // one release leaves it allocated
    EXPECT_EQ(name.referenceCount(), 1);
    EXPECT_EQ(std::u16string(name.c_str()), u"node");
    name.release();
    EXPECT_EQ(heap.live, 0);
    EXPECT_TRUE(name.isNull());
    name.release(); // nothing left to release

    // Assigning again releases the block held before.
    name.assign(u"first", &heap);
    name.release();
    // One reference to "first" is left at this point. The assignment drops it, which is why one
    // block is live afterwards and not two.
    name.assign(u"second", &heap);
    EXPECT_EQ(heap.live, 1);
    name.release();
    name.release();
    EXPECT_EQ(heap.live, 0);

    // The runtime heap serves when no allocator is given; the leak checker
    // sees a block that is not returned.
    RefString plain;
    plain.assign(u"plain");
    plain.release();
    plain.release();
}

TEST(RefString, AllocateGivesRoomForAnEmptyText)
{
    RefString text;
    ASSERT_EQ(text.allocate(10), kStatusSuccess);
    EXPECT_EQ(text.capacity(), 10u);
    EXPECT_EQ(text.length(), 0u);
    // The 11 units are ten digits and the NUL. The length follows from what the buffer holds, as
    // no call reports the new text.
    std::char_traits<char16_t>::copy(text.buffer(), u"0123456789", 11);
    EXPECT_EQ(text.length(), 10u);
    text.release();
    text.release();
}

TEST(RefString, RefusesTextsThatOverflowTheSixteenBitSizes)
{
    CountingAllocator heap;
    const std::u16string longest(RefString::kMaxRefStringLength - 1, u'x');
    const std::u16string tooLong(RefString::kMaxRefStringLength, u'x');

    RefString text;
    ASSERT_EQ(text.assign(longest.c_str(), &heap), kStatusSuccess);
    EXPECT_EQ(text.length(), longest.size());
    EXPECT_EQ(text.capacity(), longest.size());
    text.release();
    text.release();

    EXPECT_EQ(text.assign(tooLong.c_str(), &heap), kErrInvalidArgument);
    EXPECT_TRUE(text.isNull());
    // Cut to 16 bits, 70000 would become 4464 and pass as a modest request, so the check must come
    // before narrowing. The string stays null, and c_str() then yields an empty text instead of a
    // null pointer.
    EXPECT_EQ(text.allocate(70000, &heap), kErrInvalidArgument);
    EXPECT_EQ(std::u16string(text.c_str()), u"");
    EXPECT_EQ(heap.live, 0);
}
