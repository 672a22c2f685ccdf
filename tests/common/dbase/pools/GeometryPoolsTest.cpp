// The pools against the kit's real arrays: size classes, reuse order, the
// smoothed target and its trimming, blocks whose array changed size, and two
// threads sharing one pool.
#include "common/dbase/GeometryPools.h"

#include "kit/core/igCore.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igVertexArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Exercises the index and vertex array pools through get and put, and reads the pools' counts
// after the steps to see what was kept. A request is rounded up to a class, and a block put back
// is either kept free or released, depending on a target that follows the entries in use and
// settles at the floor given to the constructor. freeBlocks takes the class as an exponent:
// freeBlocks(5) counts the free blocks of 32 entries. Every test builds its own pools, so its
// counts start from zero.
constexpr float kSmoothing = 1.0f / 120.0f;
// The target does not decay below this many entries. One free block of 512 fits under it; two,
// 1024 entries, do not.
constexpr float kIndexFloor = 768.0f;
constexpr float kVertexFloor = 32768.0f;

// The pools are locals of the test bodies, so they are gone before TearDown shuts the core down.
// As members of the fixture they would outlive it.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { coreStartup(); }
    void TearDown() override { coreShutdown(); }
};

struct SizeCase {
    uint32_t asked;
    // Entries of the array handed out, or nullopt where no class is large enough and get returns
    // null.
    std::optional<uint32_t> given;
};

TEST_F(PoolTest, EveryRequestGetsTheSmallestPowerOfTwoClassThatHoldsIt)
{
    // The edges of the classes, which run from 16 to 512: 17 is one too many for 16 and gets 32,
    // and 513 is past the last class. UINT32_MAX checks that rounding up does not wrap round to a
    // small class.
    const SizeCase cases[] = {
        { 0, 16 },
        { 1, 16 },
        { 16, 16 },
        { 17, 32 },
        { 255, 256 },
        { 257, 512 },
        { 512, 512 },
        { 513, std::nullopt },
        { UINT32_MAX, std::nullopt },
    };
    IndexArrayPool indices(kIndexFloor, kSmoothing);
    VertexArrayPool vertices(kVertexFloor, kSmoothing);
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.asked);
        GeometryPoolBlock* indexBlock = indices.get(c.asked);
        GeometryPoolBlock* vertexBlock = vertices.get(c.asked);
        if (!c.given) {
            EXPECT_EQ(indexBlock, nullptr);
            EXPECT_EQ(vertexBlock, nullptr);
            continue;
        }
        ASSERT_NE(indexBlock, nullptr);
        ASSERT_NE(vertexBlock, nullptr);
        igIndexArray* indexArray = IndexArrayPool::indices(indexBlock);
        EXPECT_EQ(indexArray->_numIndices, *c.given);
        EXPECT_TRUE(indexArray->hasSixteenBitIndices());
        EXPECT_EQ(indexArray->_usageFlags, IG_GFX_USAGE_WRITE_ONLY);
        igVertexArray* vertexArray = VertexArrayPool::vertices(vertexBlock);
        EXPECT_EQ(vertexArray->_numVerts, *c.given);
        EXPECT_EQ(vertexArray->getVertexFormat()->word, VertexArrayPool::kVertexFormat);
        EXPECT_EQ(vertexArray->_usageFlags, IG_GFX_USAGE_FREQUENT_UPDATES);
        // The whole array is writable: the last index and the last vertex.
        indexArray->setIndex16(*c.given - 1, 7);
        EXPECT_EQ(indexArray->getIndex16(*c.given - 1), 7);
        vertexArray->setTextureCoord(0, *c.given - 1, igVec2f { 0.25f, 0.5f });
        // Blocks go back in every round that got them, so the first three cases, all of class 16,
        // check a reused array as well: it must still have its count and flags.
        indices.put(indexBlock);
        vertices.put(vertexBlock);
    }
    EXPECT_EQ(indices.entriesInUse(), 0u);
    EXPECT_EQ(vertices.entriesInUse(), 0u);
}

TEST_F(PoolTest, ReturnedBlocksAreReusedOldestFirstWithinTheirClass)
{
    IndexArrayPool pool(kIndexFloor, kSmoothing);
    GeometryPoolBlock* first = pool.get(16);
    // 10 rounds up to 16, so this block queues behind first in the same class, and the free total
    // below is 16 + 16 + 32 = 64.
    GeometryPoolBlock* second = pool.get(10);
    GeometryPoolBlock* larger = pool.get(32);
    pool.put(first);
    pool.put(second);
    pool.put(larger);
    EXPECT_EQ(pool.entriesFree(), 64u);

    EXPECT_EQ(pool.get(3), first);
    EXPECT_EQ(pool.get(16), second);
    // Class 16 has run out. The free block of 32 is not given in its place, so a new array is
    // made: 3 * 16 = 48 entries in use and 32 still free.
    GeometryPoolBlock* fresh = pool.get(16);
    EXPECT_NE(fresh, first);
    EXPECT_NE(fresh, second);
    EXPECT_EQ(pool.freeBlocks(5), 1u);
    EXPECT_EQ(pool.entriesInUse(), 48u);
    EXPECT_EQ(pool.entriesFree(), 32u);
    EXPECT_EQ(pool.blocksInUse(), 3u);
}

TEST_F(PoolTest, ABlockWithinTheFloorStaysFree)
{
    IndexArrayPool pool(kIndexFloor, kSmoothing);
    GeometryPoolBlock* block = pool.get(512);
    pool.put(block);
    EXPECT_EQ(pool.freeBlocks(9), 1u);
    EXPECT_EQ(pool.entriesFree(), 512u);
    EXPECT_EQ(pool.entriesInUse(), 0u);
    EXPECT_FLOAT_EQ(pool.target(), kIndexFloor);
    // 500 rounds up to 512, so the block kept free is the one handed out again.
    EXPECT_EQ(pool.get(500), block);
}

TEST_F(PoolTest, ABlockOverTheTargetIsReleasedAsSoonAsItComesBack)
{
    // A floor of 16: two 512 blocks in use lift the target to 1024; the
    // first put lowers it below 1024, so the block just returned goes.
    IndexArrayPool pool(16.0f, kSmoothing);
    GeometryPoolBlock* a = pool.get(512);
    GeometryPoolBlock* b = pool.get(512);
    // The target rises to the entries in use at once, 2 * 512; the smoothing shows only when it
    // falls.
    EXPECT_FLOAT_EQ(pool.target(), 1024.0f);
    pool.put(a);
    EXPECT_EQ(pool.freeBlocks(9), 0u);
    EXPECT_EQ(pool.entriesFree(), 0u);
    EXPECT_EQ(pool.entriesInUse(), 512u);
    pool.put(b);
    EXPECT_EQ(pool.entriesInUse(), 0u);
}

struct ResizeCase {
    const char* name;
    uint32_t newCount;
};

TEST_F(PoolTest, ABlockWhoseArrayChangedSizeStaysInUse)
{
    const ResizeCase cases[] = {
        { "not a power of two", 20 },
        { "another pool size", 32 },
        { "past the largest class", 1024 },
        { "below the smallest class", 8 },
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New pools for each case, because the resized block stays in the counts of the old ones.
        IndexArrayPool indices(kIndexFloor, kSmoothing);
        VertexArrayPool vertices(kVertexFloor, kSmoothing);
        GeometryPoolBlock* indexBlock = indices.get(16);
        GeometryPoolBlock* vertexBlock = vertices.get(16);
        // The resize goes straight to the array, past the pool, so put can learn of it only by
        // looking at the array.
        ASSERT_GT(IndexArrayPool::indices(indexBlock)->resize(c.newCount, 0, IG_GFX_INDEX_SIZE_16_BIT, nullptr), 0);
        igVertexFormat format;
        format.word = VertexArrayPool::kVertexFormat;
        ASSERT_GE(VertexArrayPool::vertices(vertexBlock)->resize(&format, c.newCount, 0, nullptr), 0);

        indices.put(indexBlock);
        vertices.put(vertexBlock);
        for (GeometryArrayPool* pool :
            { static_cast<GeometryArrayPool*>(&indices), static_cast<GeometryArrayPool*>(&vertices) }) {
            // The count stays at the 16 lent out, whatever the array holds now. Taking off the new
            // size, 20 or 1024, would leave it wrong.
            EXPECT_EQ(pool->entriesInUse(), 16u);
            EXPECT_EQ(pool->entriesFree(), 0u);
            EXPECT_EQ(pool->blocksInUse(), 1u);
        }
        // The pool still works around it and frees it when it goes.
        indices.put(indices.get(16));
        // The second block of 16 went out and came back as usual; the 16 still in use are the
        // resized one.
        EXPECT_EQ(indices.entriesInUse(), 16u);
        EXPECT_EQ(indices.entriesFree(), 16u);
    }
}

TEST_F(PoolTest, APeakDecaysToTheFloorReleasingTheLargestClassFirst)
{
    IndexArrayPool pool(kIndexFloor, kSmoothing);
    std::vector<GeometryPoolBlock*> large;
    std::vector<GeometryPoolBlock*> small;
    // Each class makes half of the peak: 4 * 512 and 64 * 32 are 2048 each, 4096 together.
    for (int i = 0; i < 4; ++i)
        large.push_back(pool.get(512));
    for (int i = 0; i < 64; ++i)
        small.push_back(pool.get(32));
    ASSERT_EQ(pool.entriesInUse(), 4096u);
    EXPECT_FLOAT_EQ(pool.target(), 4096.0f);

    uint32_t smallReturned = 0;
    float lastTarget = pool.target();
    auto checkOrder = [&] {
        // Blocks of 32 put back, less those still free, are those released. This holds in the last
        // loop too, since get(16) takes none of them.
        const uint32_t smallReleased = smallReturned - pool.freeBlocks(5);
        if (pool.freeBlocks(9) > 0) {
            // A failure here leaves only the lambda, so the loops around it go on.
            ASSERT_EQ(smallReleased, 0u) << "a 32-entry block went while a 512-entry one was free";
        }
        // Trimming is complete when put returns: lent and free entries together already fit under
        // the target.
        EXPECT_LE(static_cast<float>(pool.entriesInUse() + pool.entriesFree()), pool.target());
        EXPECT_LE(pool.target(), lastTarget);
        lastTarget = pool.target();
    };
    for (GeometryPoolBlock* block : large) {
        pool.put(block);
        checkOrder();
    }
    for (GeometryPoolBlock* block : small) {
        pool.put(block);
        ++smallReturned;
        checkOrder();
    }
    EXPECT_EQ(pool.entriesInUse(), 0u);

    // Later traffic of one small label decays the target to the floor.
    for (int i = 0; i < 2000; ++i) {
        // 16 entries in use are far below the target, so this get cannot raise it again, and after
        // the first round the same block goes back and forth.
        pool.put(pool.get(16));
        checkOrder();
    }
    EXPECT_FLOAT_EQ(pool.target(), kIndexFloor);
    EXPECT_EQ(pool.freeBlocks(9), 0u);
    EXPECT_EQ(pool.freeBlocks(4), 1u);
    EXPECT_LE(pool.entriesFree(), static_cast<uint32_t>(kIndexFloor));
    // Whole blocks are released, so trimming stops less than 32 below the floor. With one block of
    // 16 and otherwise blocks of 32, the total can only be 23 * 32 + 16 = 752; 24 of them would
    // make 784, over 768.
    EXPECT_GT(pool.entriesFree(), static_cast<uint32_t>(kIndexFloor) - 32u);
}

TEST_F(PoolTest, TwoThreadsShareOnePool)
{
    IndexArrayPool indices(kIndexFloor, kSmoothing);
    // A low floor, equal to the largest class asked for below, so that this pool has to trim while
    // both threads use it.
    VertexArrayPool vertices(64.0f, kSmoothing);
    auto work = [&](uint32_t seed) {
        std::vector<GeometryPoolBlock*> held;
        uint32_t state = seed;
        for (int i = 0; i < 3000; ++i) {
            state = state * 1664525u + 1013904223u;
            const uint32_t size = 1 + (state >> 8) % 600; // some beyond 512
            if (GeometryPoolBlock* block = indices.get(size)) {
                // The class is at least size, so size - 1 is inside the array. A block belongs to
                // the thread that got it until put, so it is written without a lock.
                IndexArrayPool::indices(block)->setIndex16(size - 1, static_cast<uint16_t>(seed));
                held.push_back(block);
            }
            // 0 to 63 entries, so the classes are 16, 32 and 64 and none is refused for its size.
            if (GeometryPoolBlock* block = vertices.get(size % 64))
                held.push_back(block);
            // A round adds at most two blocks, so a thread holds 8 at the most. The bit of state
            // empties the list earlier at irregular times, which mixes the order of gets and puts
            // of the two threads.
            if (held.size() > 6 || (state & 0x10000) != 0) {
                for (GeometryPoolBlock* block : held) {
                    // held mixes blocks of both pools, and owner tells which of them lent this
                    // one.
                    if (block->owner == &indices)
                        indices.put(block);
                    else
                        vertices.put(block);
                }
                held.clear();
            }
        }
        for (GeometryPoolBlock* block : held) {
            if (block->owner == &indices)
                indices.put(block);
            else
                vertices.put(block);
        }
    };
    std::thread other(work, 1u);
    work(2u);
    other.join();
    for (GeometryArrayPool* pool :
        { static_cast<GeometryArrayPool*>(&indices), static_cast<GeometryArrayPool*>(&vertices) }) {
        // Read after the join, when no other thread can change the counts.
        EXPECT_EQ(pool->entriesInUse(), 0u);
        EXPECT_EQ(pool->blocksInUse(), 0u);
        EXPECT_LE(static_cast<float>(pool->entriesFree()), pool->target());
    }
}

} // namespace
