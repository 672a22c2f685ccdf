/*
 * Checks igMallocMemoryPool, the registry that finds pools, and the global functions such as
 * igMalloc and igFree that work through both. Each block is preceded by a header that records its
 * layout and its pool, which is how igFree and igRealloc can act on a bare pointer. The tests
 * follow blocks through allocation, resizing and release, and compare the pool's statistics after
 * the steps: getAllocedBytes counts requested bytes without headers, while _nAllocs and _nFrees
 * count blocks. The fixture's pool holds the first registry position and is the current pool that
 * igMalloc draws from.
 */
#include "PoolFixture.h"

#include "kit/core/MemoryBlockHeader.h"
#include "kit/core/igMalloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Heap exhaustion is part of the contract: let the sanitizer's allocator answer
// null for impossible requests instead of aborting.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

// Reads the bytes in front of the block, so it may only be given pointers that a pool handed out.
uint32_t flagsOf(const void* block)
{
    return kit::headerOf(block)->flags;
}

void fill(void* block, size_t size, unsigned char value)
{
    std::memset(block, value, size);
}

// Returns true for size 0, which lets the zero-sized cases share the checks of the others.
bool allBytesAre(const void* block, size_t size, unsigned char value)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    return std::all_of(bytes, bytes + size, [value](unsigned char b) { return b == value; });
}

// A pool that lives in the secondary registry.
class SecondaryPool : public igMallocMemoryPool {
public:
    bool usesSecondaryRegistry() const override { return true; }
};

using MemoryPoolTest = PoolFixture;

TEST_F(MemoryPoolTest, HeaderBitsDescribeTheLayout)
{
    // A larger pool alignment would give even plain requests the aligned layout and make
    // allocateMultiple refuse, as later tests show.
    pool.setAlignment(1);
    void* plain = pool.allocate(40);
    void* aligned = pool.allocateAligned(40, 64);
    size_t sizes[] = { 8, 24 };
    void* chunk[2] = {};
    ASSERT_EQ(pool.allocateMultiple(2, sizes, chunk), kSuccess);

    struct Case {
        const char* name;
        void* block;
        uint32_t layoutBits;
    } cases[] = {
        { "plain", plain, 0 },
        { "aligned", aligned, kit::kHeaderAlignedBit },
        { "chunk block 0", chunk[0], kit::kHeaderMultiBit },
        { "chunk block 1", chunk[1], kit::kHeaderMultiBit },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t flags = flagsOf(c.block);
        EXPECT_EQ(flags & kit::kHeaderMarkBit, kit::kHeaderMarkBit);
        EXPECT_EQ(flags & (kit::kHeaderMultiBit | kit::kHeaderAlignedBit), c.layoutBits);
        // The fixture's pool was registered first, so its blocks carry position 0.
        EXPECT_EQ(kit::headerPosition(*kit::headerOf(c.block)), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.block) % 16, 0u) << "blocks keep the heap's alignment";
        EXPECT_TRUE(pool.owns(c.block));
    }
    EXPECT_EQ(pool.getBlockSize(chunk[1]), 24u);
    pool.freeMultiple(2, chunk);
    pool.free(aligned);
    pool.free(plain);
    EXPECT_EQ(pool.getAllocedBytes(), 0u);
}

// Bits 3-5 hold the position up to 6 and 7 beyond; ownership comes from the
// full pool code, so pools at any position or in the secondary registry
// recognise their blocks.
TEST_F(MemoryPoolTest, PoolCodeAndPositionForEveryRegistrySlot)
{
    // The eight pools take positions 1 to 8 after the fixture's pool, which reaches past the
    // largest position the header bits can hold.
    std::vector<std::unique_ptr<igMallocMemoryPool>> primary;
    for (int i = 1; i <= 8; ++i) {
        primary.push_back(std::make_unique<igMallocMemoryPool>());
        primary.back()->activate();
        ASSERT_EQ(igMemoryPool::registerPool(primary.back().get()), kSuccess);
    }
    SecondaryPool secondary;
    secondary.activate();
    ASSERT_EQ(igMemoryPool::registerPool(&secondary), kSuccess);

    // A pool code is twice the registry position, plus one in the secondary registry. primary[5]
    // is at position 6 and has code 12; primary[7] is at position 8 and has code 16, but its
    // header position stops at 7, the same as primary[6].
    struct Case {
        igMallocMemoryPool* pool;
        uint8_t code;
        uint32_t headerPosition;
    } cases[] = {
        { &pool, 0, 0 },
        { primary[0].get(), 2, 1 },
        { primary[5].get(), 12, 6 },
        { primary[6].get(), 14, 7 },
        { primary[7].get(), 16, 7 },
        { &secondary, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(igMemoryPool::getPoolIndex(c.pool), c.code);
        EXPECT_EQ(igMemoryPool::getPoolByIndex(c.code), c.pool);
        void* block = c.pool->allocate(8);
        EXPECT_EQ(kit::headerPosition(*kit::headerOf(block)), c.headerPosition);
        EXPECT_EQ(kit::headerPoolCode(*kit::headerOf(block)), c.code);
        EXPECT_EQ(igMemoryPool::findOwningPool(block), c.pool);
        // igFree gets no pool, so the counters below also show that it found the right one from
        // the header.
        igFree(block);
        EXPECT_EQ(c.pool->getAllocedBytes(), 0u);
        EXPECT_EQ(c.pool->_nFrees, 1);
    }
}

TEST_F(MemoryPoolTest, RegistryReusesEmptiedPositionsAndCodesWaitForBootstrap)
{
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto second = std::make_unique<igMallocMemoryPool>();
    igMallocMemoryPool third;
    igMemoryPool::registerPool(second.get());
    igMemoryPool::registerPool(&third);
    EXPECT_EQ(igMemoryPool::getPoolIndex(&third), 4);
    second.reset(); // destruction leaves the registry
    EXPECT_EQ(igMemoryPool::getPoolByIndex(2), nullptr);
    igMallocMemoryPool fourth;
    igMemoryPool::registerPool(&fourth);
    // The fourth pool fills the gap at position 1 and so gets code 2, while the third keeps
    // position 2 and code 4.
    EXPECT_EQ(igMemoryPool::getPoolIndex(&fourth), 2);
    EXPECT_EQ(igMemoryPool::getPoolIndex(&third), 4) << "positions are stable";
    EXPECT_EQ(igMemoryPool::getPoolByIndex(200), nullptr);

    igMemoryPool::setBootstrapped(false);
    // Until the registry is bootstrapped the index reads 0, even for a pool whose code is 4.
    EXPECT_EQ(igMemoryPool::getPoolIndex(&third), 0);
}

TEST_F(MemoryPoolTest, OwnerSearchSkipsInactivePoolsAndForeignPointers)
{
    void* block = pool.allocate(16);
    // An inactive pool is passed over in the owner search, so igRealloc finds no owner and returns
    // null. The block itself stays valid and can be freed once the pool is active again.
    pool.deactivate();
    EXPECT_EQ(igMemoryPool::findOwningPool(block), nullptr);
    EXPECT_EQ(igRealloc(block, 32), nullptr);
    pool.activate();
    EXPECT_EQ(igMemoryPool::findOwningPool(block), &pool);

    // A pointer whose preceding bytes are no pool header.
    alignas(16) static unsigned char foreign[64] = {};
    // The lookup reads the bytes before the pointer, so 32 bytes of the array are left in front of
    // it. They are zero and carry no header mark, and the calls below must then do nothing or
    // return zero or null.
    EXPECT_EQ(igMemoryPool::findOwningPool(foreign + 32), nullptr);
    igFree(foreign + 32);
    EXPECT_EQ(igGetMemorySize(foreign + 32), 0u);
    EXPECT_EQ(igDuplicateMemory(foreign + 32), nullptr);
    igFree(block);
}

TEST_F(MemoryPoolTest, MaximumSizeBoundaryForEveryAllocation)
{
    using Blocks = std::vector<void*>;
    // Turns one pointer into a list, empty for null, so that single blocks and chunks share the
    // checks below.
    auto single = [](void* block) { return block != nullptr ? Blocks { block } : Blocks {}; };
    struct Case {
        const char* name;
        std::function<Blocks(igMallocMemoryPool&, size_t)> allocate;
    } cases[] = {
        { "allocate", [&](igMallocMemoryPool& p, size_t n) { return single(p.allocate(n)); } },
        { "allocateAligned", [&](igMallocMemoryPool& p, size_t n) { return single(p.allocateAligned(n, 256)); } },
        { "allocateZeroed", [&](igMallocMemoryPool& p, size_t n) { return single(p.allocateZeroed(n, 1)); } },
        { "allocateZeroedAligned",
            [&](igMallocMemoryPool& p, size_t n) { return single(p.allocateZeroedAligned(1, n, 32)); } },
        { "reallocate", [&](igMallocMemoryPool& p, size_t n) { return single(p.reallocate(nullptr, n)); } },
        { "allocateMultiple",
            [](igMallocMemoryPool& p, size_t n) {
                // The limit applies to the sum of the sizes: 601 is split into 300 and 301 and
                // must be refused as a whole.
                size_t sizes[] = { n / 2, n - n / 2 };
                void* blocks[2] = { &p, &p };
                // The outputs start as non-null pointers, so that a refusal which left them alone
                // would be noticed.
                igResult result = p.allocateMultiple(2, sizes, blocks);
                if (result == kSuccess)
                    return Blocks { blocks[0], blocks[1] };
                EXPECT_EQ(blocks[0], nullptr);
                EXPECT_EQ(blocks[1], nullptr) << "refusal clears every output";
                return Blocks {};
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igMallocMemoryPool limited;
        limited.activate();
        // With 400 bytes taken, 601 more would make 1001 and is refused, while 600 more makes
        // exactly 1000 and is served.
        limited.setMaxSize(1000);
        void* first = limited.allocate(400);
        ::testing::internal::CaptureStderr();
        // An aligned refusal prints to stderr, so the output is captured around this call and
        // dropped.
        EXPECT_TRUE(c.allocate(limited, 601).empty());
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(limited.getAllocedBytes(), 400u);
        // A refused request must leave the counters alone; only the first block has been counted.
        EXPECT_EQ(limited._nAllocs, 1);
        Blocks exact = c.allocate(limited, 600);
        EXPECT_FALSE(exact.empty()) << "reaching the limit exactly is served";
        EXPECT_EQ(limited.getAllocedBytes(), 1000u);
        EXPECT_EQ(limited.getAvailableBytes(), 0u);
        // The blocks of a chunk may be freed one at a time; its bytes leave the count with the
        // last one.
        for (void* block : exact)
            limited.free(block);
        limited.free(first);
        EXPECT_EQ(limited.getAllocedBytes(), 0u);
    }
}

TEST_F(MemoryPoolTest, GrowingReallocationRespectsTheLimitAndKeepsTheBlock)
{
    pool.setMaxSize(100);
    auto* block = static_cast<unsigned char*>(pool.allocate(60));
    fill(block, 60, 0x5A);
    // Only the new size is held against the limit, since the old block is given up: 101 is
    // refused, but 100 is served although 60 + 100 would exceed the limit. After a refusal the old
    // block is still valid and unchanged.
    EXPECT_EQ(pool.reallocate(block, 101), nullptr);
    EXPECT_TRUE(allBytesAre(block, 60, 0x5A));
    EXPECT_EQ(pool.getBlockSize(block), 60u);
    void* grown = pool.reallocate(block, 100);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(allBytesAre(grown, 60, 0x5A));
    EXPECT_EQ(pool.getAllocedBytes(), 100u);
    // A successful reallocation counts as one allocation and one free, so the totals are 2 and 1
    // with one live block.
    EXPECT_EQ(pool._nAllocs, 2);
    EXPECT_EQ(pool._nFrees, 1);
    pool.free(grown);
}

TEST_F(MemoryPoolTest, AlignedRefusalPrintsBothLines)
{
    pool.setMaxSize(10);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(pool.allocateAligned(11, 64), nullptr);
    std::string text = ::testing::internal::GetCapturedStderr();
    char expected[160];
    // The message names the pool by its address, so the expected text has to be built at run time.
    std::snprintf(expected, sizeof expected, "igMallocMemoryPool 0x%" PRIxPTR " - refused request of 11 bytes\n",
        reinterpret_cast<uintptr_t>(&pool));
    EXPECT_EQ(text, std::string(expected) + "Pool has already allocated 0 bytes of maximum 10 bytes\n");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(pool.allocate(11), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "plain refusals are silent";
}

TEST_F(MemoryPoolTest, AlignedBlocksAtEveryAlignment)
{
    for (uint16_t alignment : { 16, 128, 4096 }) {
        // Size 0 must also give a non-null, aligned block with a header of its own that reports 0
        // bytes.
        for (size_t size : { size_t { 0 }, size_t { 1 }, size_t { 100 }, size_t { 5000 } }) {
            SCOPED_TRACE(testing::Message() << "alignment " << alignment << " size " << size);
            void* block = pool.allocateAligned(size, alignment);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            EXPECT_NE(flagsOf(block) & kit::kHeaderAlignedBit, 0u);
            EXPECT_EQ(pool.getBlockSize(block), size);
            fill(block, size, 0xA5); // the sanitizer checks the block lies inside its allocation
            void* zeroed = pool.allocateZeroedAligned(size, 1, alignment);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed) % alignment, 0u);
            EXPECT_TRUE(allBytesAre(zeroed, size, 0));
            igFree(block);
            igFree(zeroed);
        }
    }
    EXPECT_EQ(pool.getAllocedBytes(), 0u);
    EXPECT_EQ(pool._nAllocs, pool._nFrees);
}

TEST_F(MemoryPoolTest, PoolAlignmentDecidesTheLayout)
{
    // The larger of the pool's and the requested alignment decides. In these cases 4 or less gives
    // a plain block, which still has the heap's 16-byte alignment, while 8 already selects the
    // aligned layout and is then checked only for a multiple of 8.
    struct Case {
        uint16_t poolAlignment;
        uint16_t requested;
        bool aligned;
        uintptr_t expectedAlignment;
    } cases[] = {
        { 4, 2, false, 16 }, // small requests get plain blocks
        { 1, 4, false, 16 },
        { 4, 8, true, 8 },
        { 64, 0, true, 64 }, // the pool's own alignment applies to every request
        { 64, 512, true, 512 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.poolAlignment << "/" << c.requested);
        pool.setAlignment(c.poolAlignment);
        void* viaAligned = pool.allocateAligned(24, c.requested);
        EXPECT_EQ((flagsOf(viaAligned) & kit::kHeaderAlignedBit) != 0, c.aligned);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(viaAligned) % c.expectedAlignment, 0u);
        pool.free(viaAligned);
    }
    // allocate() takes no alignment, yet it must follow the pool's and switch to the aligned
    // layout.
    pool.setAlignment(32);
    void* plainRequest = pool.allocate(10);
    EXPECT_NE(flagsOf(plainRequest) & kit::kHeaderAlignedBit, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plainRequest) % 32, 0u);
    pool.free(plainRequest);
    pool.setAlignment(24);
    EXPECT_EQ(pool.allocate(10), nullptr) << "an alignment that is no power of two is refused";
}

TEST_F(MemoryPoolTest, ZeroSizedAndZeroedBlocks)
{
    void* a = pool.allocate(0);
    void* b = pool.allocate(0);
    ASSERT_NE(a, nullptr);
    // Zero-sized blocks must still be distinct, because each is freed through its own header.
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.getBlockSize(a), 0u);
    // The size is count times element size, 37 * 3 = 111 bytes, and the header stores the product.
    auto* zeroed = static_cast<unsigned char*>(pool.allocateZeroed(37, 3));
    EXPECT_EQ(pool.getBlockSize(zeroed), 111u);
    EXPECT_TRUE(allBytesAre(zeroed, 111, 0));
    pool.setElementSize(48);
    void* element = pool.allocateElement();
    EXPECT_EQ(pool.getBlockSize(element), 48u);
    for (void* block : { a, b, static_cast<void*>(zeroed), element })
        pool.free(block);
    EXPECT_EQ(pool.getAllocedBytes(), 0u);
}

// Sizes beyond 2^26 bytes keep their exact size; requests whose byte count
// cannot be represented are refused before reaching the heap.
TEST_F(MemoryPoolTest, LargeSizesAndOverflowingRequests)
{
    for (size_t size : { size_t { 1 } << 26, (size_t { 1 } << 26) + 3, size_t { 1 } << 27 }) {
        void* block = pool.allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(pool.getBlockSize(block), size);
        EXPECT_EQ(igGetMemorySize(block), size);
        EXPECT_EQ(pool.getAllocedBytes(), size);
        pool.free(block);
    }
    // The 16-byte block is handed straight to reallocate, which gives it up on success, so only
    // the grown block is left to free.
    void* grown = pool.reallocate(pool.allocate(16), (size_t { 1 } << 27) + 1);
    EXPECT_EQ(pool.getBlockSize(grown), (size_t { 1 } << 27) + 1);
    pool.free(grown);

    // So close to the top of size_t that adding room for a header wraps the sum to a small number;
    // the request has to be refused before that sum is used.
    const size_t huge = SIZE_MAX - 8;
    // With a 64-bit size_t the products wrap in different ways. 2^33 * 2^31 is 2^64 and wraps to
    // 0; (SIZE_MAX / 16) + 2 is 2^60 + 1, and times 16 it wraps to 16, which the heap would gladly
    // serve. The multiplication itself must therefore be checked, not just its result.
    struct Case {
        const char* name;
        void* (*allocate)(igMallocMemoryPool&);
    } cases[] = {
        { "allocate", [](igMallocMemoryPool& p) { return p.allocate(huge); } },
        { "allocate beyond the heap", [](igMallocMemoryPool& p) { return p.allocate(SIZE_MAX - 64); } },
        { "allocateAligned", [](igMallocMemoryPool& p) { return p.allocateAligned(SIZE_MAX - 100, 4096); } },
        { "allocateZeroed count x size",
            [](igMallocMemoryPool& p) { return p.allocateZeroed(size_t { 1 } << 33, size_t { 1 } << 31); } },
        { "allocateZeroed product wraps to small",
            [](igMallocMemoryPool& p) { return p.allocateZeroed((SIZE_MAX / 16) + 2, 16); } },
        { "allocateZeroedAligned", [](igMallocMemoryPool& p) { return p.allocateZeroedAligned(SIZE_MAX / 2, 3, 64); } },
        { "igCalloc", [](igMallocMemoryPool&) { return igCalloc(SIZE_MAX / 4, 8); } },
        { "reallocate",
            [](igMallocMemoryPool& p) {
                // The refused reallocation leaves this block alive with its size of 8, so the case
                // has to free it itself.
                void* block = p.allocate(8);
                void* result = p.reallocate(block, huge);
                EXPECT_EQ(p.getBlockSize(block), 8u);
                p.free(block);
                return result;
            } },
        { "allocateMultiple",
            [](igMallocMemoryPool& p) {
                // The first two sizes add up to SIZE_MAX - 1, and the 16 wraps the sum to 14, so
                // the running total needs a check at each addition.
                size_t sizes[] = { SIZE_MAX / 2, SIZE_MAX / 2, 16 };
                void* blocks[3];
                EXPECT_EQ(p.allocateMultiple(3, sizes, blocks), kFailure);
                // The array starts uninitialized, so the null expected by the caller also shows
                // that the refusal cleared the last output.
                return blocks[2];
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The difference is compared, not each counter, because the reallocate case allocates and
        // frees a helper block and so raises both by one.
        int32_t allocs = pool._nAllocs - pool._nFrees;
        EXPECT_EQ(c.allocate(pool), nullptr);
        EXPECT_EQ(pool.getAllocedBytes(), 0u);
        EXPECT_EQ(pool._nAllocs - pool._nFrees, allocs);
    }
}

TEST_F(MemoryPoolTest, ReallocationKeepsContentsAndTurnsAlignedBlocksPlain)
{
    auto* fromNull = static_cast<unsigned char*>(pool.reallocate(nullptr, 12));
    EXPECT_EQ(pool.getBlockSize(fromNull), 12u);
    EXPECT_EQ(pool._nAllocs, 1);

    void* aligned = pool.allocateAligned(64, 256);
    fill(aligned, 64, 0x33);
    // Shrinks from 64 to 40 bytes, so only the first 40 can be compared. The result is a plain
    // block: reallocate doesn't carry the alignment over, and a caller who needs it must use
    // reallocateAligned.
    void* moved = pool.reallocate(aligned, 40);
    EXPECT_EQ(flagsOf(moved) & kit::kHeaderAlignedBit, 0u);
    EXPECT_TRUE(allBytesAre(moved, 40, 0x33));
    // The 12 bytes of fromNull plus the 40 of the shrunken block.
    EXPECT_EQ(pool.getAllocedBytes(), 52u);

    void* realigned = pool.reallocateAligned(moved, 80, 1024);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(realigned) % 1024, 0u);
    // Only the 40 bytes of the old block are defined; the rest of the 80 are not checked.
    EXPECT_TRUE(allBytesAre(realigned, 40, 0x33));
    EXPECT_EQ(pool.getBlockSize(realigned), 80u);

    // igRealloc is given no pool and finds it through the block's header.
    void* viaGlobal = igRealloc(fromNull, 4000);
    EXPECT_EQ(igGetMemorySize(viaGlobal), 4000u);
    igFree(viaGlobal);
    igFree(realigned);
    EXPECT_EQ(pool.getAllocedBytes(), 0u);
}

// A block of a multi-block chunk shares its heap allocation: resizing it in
// place would corrupt its neighbours, so reallocate refuses it.
TEST_F(MemoryPoolTest, ReallocateRefusesChunkBlocks)
{
    size_t sizes[] = { 16, 16, 16 };
    void* blocks[3];
    ASSERT_EQ(pool.allocateMultiple(3, sizes, blocks), kSuccess);
    // Each block gets its own value, so damage spilling over from a neighbour would show in the
    // comparison below.
    for (int i = 0; i < 3; ++i)
        fill(blocks[i], 16, static_cast<unsigned char>(i + 1));
    for (int i = 0; i < 3; ++i) {
        // Growing and shrinking are both refused, here to 4096 through the pool and below to 8
        // through the global function.
        EXPECT_EQ(pool.reallocate(blocks[i], 4096), nullptr);
        EXPECT_EQ(igRealloc(blocks[i], 8), nullptr);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(allBytesAre(blocks[i], 16, static_cast<unsigned char>(i + 1)));
        EXPECT_EQ(pool.getBlockSize(blocks[i]), 16u);
    }
    EXPECT_EQ(pool.getAllocedBytes(), 48u);
    pool.freeMultiple(3, blocks);
}

// The chunk's heap memory goes with its last block, whatever the order; the
// sanitizer reports any early release when the remaining blocks are written.
TEST_F(MemoryPoolTest, ChunkBlocksFreedInEveryOrder)
{
    // The sizes add up to 131. The zero-sized block counts like the others: it has its own header
    // and must be freed before the chunk can go.
    const size_t sizes[] = { 24, 0, 100, 7 };
    // Must start sorted: next_permutation then runs through all 24 orders and returns false after
    // the last.
    std::vector<int> order = { 0, 1, 2, 3 };
    do {
        void* blocks[4];
        ASSERT_EQ(pool.allocateMultiple(4, sizes, blocks), kSuccess);
        EXPECT_EQ(pool.getAllocedBytes(), 131u);
        for (size_t i = 0; i < order.size(); ++i) {
            int32_t frees = pool._nFrees;
            igFree(blocks[order[i]]);
            EXPECT_EQ(pool._nFrees, frees + 1);
            bool last = i + 1 == order.size();
            // The free count rises with each block, but the bytes stay at 131 until the last block
            // is gone, since the chunk's memory is still held.
            EXPECT_EQ(pool.getAllocedBytes(), last ? 0u : 131u);
            for (size_t j = i + 1; j < order.size(); ++j)
                fill(blocks[order[j]], sizes[order[j]], 0xEE);
        }
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(pool._nAllocs, 24 * 4);
    EXPECT_EQ(pool._nFrees, 24 * 4);
}

TEST_F(MemoryPoolTest, FreeMultipleReleasesTheWholeChunk)
{
    const size_t sizes[] = { 10, 20, 30 };
    void* blocks[3];
    ASSERT_EQ(pool.allocateMultiple(3, sizes, blocks), kSuccess);
    pool.free(blocks[1]);
    // blocks[1] has already been freed on its own. freeMultiple must skip it, so the free count
    // ends at 3 and not 4.
    pool.freeMultiple(3, blocks);
    EXPECT_EQ(pool.getAllocedBytes(), 0u);
    EXPECT_EQ(pool._nFrees, 3);

    // With this pool alignment allocateMultiple fails before it touches the outputs, unlike a
    // refusal for size, which sets them to null.
    pool.setAlignment(16);
    void* untouched[3] = { &pool, &pool, &pool };
    EXPECT_EQ(pool.allocateMultiple(3, sizes, untouched), kFailure);
    EXPECT_EQ(untouched[0], &pool);
    EXPECT_EQ(pool.allocateMultipleAligned(3, sizes, untouched, nullptr), kFailure);
}

// Random allocations, reallocations and frees of every layout and size range,
// checked against a model of the live blocks: contents survive, zeroed blocks
// are zero also when their memory is reused, and the statistics match. The
// sanitizer checks that no block reaches beyond its size.
TEST_F(MemoryPoolTest, RandomUseMatchesAModel)
{
    struct Live {
        void* block;
        size_t size;
        unsigned char value;
    };
    std::vector<Live> live;
    // The fixed seed makes each run repeat the same steps, so a failing step number can be looked
    // up again.
    std::mt19937 random(5);
    // Mixes four size ranges: 0 to 32, 0 to 299, 300 to 5299 and 60000 to 69999. The first two can
    // yield zero-sized blocks.
    auto pickSize = [&random]() -> size_t {
        switch (random() % 4) {
        case 0:
            return random() % 33;
        case 1:
            return random() % 300;
        case 2:
            return 300 + random() % 5000;
        default:
            return 60000 + random() % 10000;
        }
    };
    uint64_t expectedBytes = 0;
    unsigned char nextValue = 1;
    for (int step = 0; step < 3000; ++step) {
        unsigned operation = random() % 6;
        // Operations 0 to 2 allocate, 3 reallocates, and 4 and 5 free. With no live block every
        // operation has to allocate, and those above 2 then end up in allocateAligned.
        if (operation <= 2 || live.empty()) {
            size_t size = pickSize();
            void* block = operation == 0 ? pool.allocate(size)
                : operation == 1         ? pool.allocateZeroed(1, size)
                                         : pool.allocateAligned(size, 64);
            ASSERT_NE(block, nullptr);
            if (operation == 1) {
                // Must come before the fill, which overwrites the zeros being checked.
                ASSERT_TRUE(allBytesAre(block, size, 0)) << "step " << step;
            }
            fill(block, size, nextValue);
            // The value is an unsigned char and wraps after 255, so distant blocks may share one;
            // blocks allocated close together still differ.
            live.push_back({ block, size, nextValue++ });
            expectedBytes += size;
        } else {
            size_t index = random() % live.size();
            Live& entry = live[index];
            // Checked before the block is resized or freed, so damage done to it by operations on
            // other blocks is found here.
            ASSERT_TRUE(allBytesAre(entry.block, entry.size, entry.value)) << "step " << step;
            if (operation == 3) {
                size_t size = pickSize();
                void* moved = pool.reallocate(entry.block, size);
                ASSERT_NE(moved, nullptr);
                // Only the part common to the old and the new size has to survive the move.
                ASSERT_TRUE(allBytesAre(moved, std::min(size, entry.size), entry.value)) << "step " << step;
                fill(moved, size, nextValue);
                // Has to run before entry is overwritten below, as it still needs the old size.
                expectedBytes = expectedBytes + size - entry.size;
                entry = { moved, size, nextValue++ };
            } else {
                pool.free(entry.block);
                expectedBytes -= entry.size;
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
        ASSERT_EQ(pool.getAllocedBytes(), expectedBytes) << "step " << step;
    }
    for (const Live& entry : live)
        pool.free(entry.block);
    EXPECT_EQ(pool.getAllocedBytes(), 0u);
    EXPECT_EQ(pool._nAllocs, pool._nFrees);
}

TEST_F(MemoryPoolTest, GlobalFunctionsUseTheCurrentPool)
{
    igMallocMemoryPool other;
    other.activate();
    // Registered so that its blocks can be found, but not made current, so igMalloc keeps using
    // the fixture's pool.
    igMemoryPool::registerPool(&other);
    auto* block = static_cast<char*>(igMalloc(6));
    std::memcpy(block, "kit42", 6);
    // Takes the length from the block's header: all 6 bytes are copied, including the terminator
    // that the string comparison needs.
    auto* copy = static_cast<char*>(igDuplicateMemory(block));
    EXPECT_STREQ(copy, "kit42");
    EXPECT_EQ(igMemoryPool::findOwningPool(copy), &pool);
    void* fromOther = igMallocAlignedFromPool(10, 64, &other);
    EXPECT_EQ(igMemoryPool::findOwningPool(fromOther), &other);
    EXPECT_EQ(other.getAllocedBytes(), 10u);
    // One call serves blocks of both pools, since each block leads back to its owner.
    for (void* b : { static_cast<void*>(block), static_cast<void*>(copy), fromOther })
        igFreeMemory(b);
    igFree(nullptr);
    EXPECT_EQ(pool.getAllocedBytes() + other.getAllocedBytes(), 0u);

    // Without a current pool igMalloc has nowhere to allocate from and returns null.
    igMemoryPool::setCurrentPool(nullptr);
    EXPECT_EQ(igMalloc(4), nullptr);
}

TEST_F(MemoryPoolTest, ThreadSafePoolKeepsItsStatistics)
{
    // Must be switched on before the threads start: both update the same counters, and unguarded
    // updates could be lost.
    ASSERT_EQ(pool.setThreadSafe(true), kSuccess);
    constexpr int kRounds = 20000;
    auto churn = [this] {
        // Sizes run from 0 to 96, and each block is freed at once, so a lost update would leave
        // the totals unequal to 2 * 20000 or the byte count above 0.
        for (int i = 0; i < kRounds; ++i)
            pool.free(pool.allocate(static_cast<size_t>(i % 97)));
    };
    std::thread first(churn);
    std::thread second(churn);
    first.join();
    second.join();
    // The statistics are read only after both joins, when no other thread can change them.
    EXPECT_EQ(pool._nAllocs, 2 * kRounds);
    EXPECT_EQ(pool._nFrees, 2 * kRounds);
    EXPECT_EQ(pool.getAllocedBytes(), 0u);
    EXPECT_EQ(pool.setThreadSafe(false), kSuccess);
    // Turning thread safety off also drops the lock object.
    EXPECT_FALSE(pool._allocationLock);
}

TEST_F(MemoryPoolTest, DumpWritesItsNoticeToTheNamedFile)
{
    std::string path = testing::TempDir() + "kit_pool_dump.txt";
    pool.dump(0, 0, 0, path.c_str());
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // The dump consists of this notice alone, whatever numbers are passed, and the file must be
    // complete by the time dump returns.
    EXPECT_EQ(text.str(), "The method dump() has no meaning for an igMallocMemoryPool\n");
    std::remove(path.c_str());
    pool.dump(0, 0, 0, "/nonexistent-folder/dump.txt"); // a failed open writes nothing
}

} // namespace
