/*
 * Lends out graphics arrays in power-of-two sizes and takes them back for reuse, while a moving
 * target limits how many idle entries are kept. getBlock takes a free block of the right class or
 * has the derived pool's createArray make one, and putBlock returns it to the free list of its
 * class. Both end in updateTargetAndTrim, which moves the target and releases surplus free blocks.
 * Lists and entry counters change together under the pool's own lock, so the totals match the
 * lists whenever the lock is free.
 */
#include "common/dbase/GeometryPools.h"

#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igVertexArray.h"

#include <cassert>

namespace {

// The kit's allocator and its per-class instance counts are not guarded:
// every pool makes and releases its arrays under this one lock, so pools
// used from several threads never touch the kit at the same time. Taken
// inside a pool's lock, never the other way round.
Lock& kitArrayLock()
{
    static Lock lock;
    return lock;
}

} // namespace

// Classes are tried upwards, so the first power of two that fits wins: 0 and 16 entries give 4, 17
// gives 5, 512 gives 9 and 513 gives -1.
int GeometryArrayPool::classFor(uint32_t entries)
{
    for (int sizeClass = kSmallestClass; sizeClass <= kLargestClass; ++sizeClass) {
        if ((1u << sizeClass) >= entries)
            return sizeClass;
    }
    return -1;
}

GeometryArrayPool::GeometryArrayPool(float floor, float smoothing)
    : floor_(floor)
    , target_(floor)
    , smoothing_(smoothing)
{
}

// Takes no pool lock, so no other thread may still be using the pool. Only the static releaseBlock
// is called, because the derived part with createArray and arraySize is already gone here.
GeometryArrayPool::~GeometryArrayPool()
{
    while (inUse_.front != nullptr) {
        GeometryPoolBlock* block = inUse_.front;
        inUse_.remove(block);
        releaseBlock(block);
    }
    for (BlockList& list : free_) {
        while (list.front != nullptr) {
            GeometryPoolBlock* block = list.front;
            list.remove(block);
            releaseBlock(block);
        }
    }
}

void GeometryArrayPool::BlockList::pushFront(GeometryPoolBlock* block)
{
    block->prev = nullptr;
    block->next = front;
    if (front != nullptr)
        front->prev = block;
    else
        back = block;
    front = block;
    ++count;
}

void GeometryArrayPool::BlockList::remove(GeometryPoolBlock* block)
{
    assert(count > 0);
    if (block->prev != nullptr)
        block->prev->next = block->next;
    else
        front = block->next;
    if (block->next != nullptr)
        block->next->prev = block->prev;
    else
        back = block->prev;
    block->prev = block->next = nullptr;
    --count;
}

void GeometryArrayPool::releaseBlock(GeometryPoolBlock* block)
{
    if (block->array != nullptr) {
        ScopedLock hold(kitArrayLock());
        block->array->release();
    }
    delete block;
}

GeometryPoolBlock* GeometryArrayPool::getBlock(uint32_t entries)
{
    const int sizeClass = classFor(entries);
    if (sizeClass < 0)
        return nullptr;
    const uint32_t size = 1u << sizeClass;

    lock();
    // Blocks enter at the front, so the back holds the one that has lain free longest.
    GeometryPoolBlock* block = free_[sizeClass].back;
    if (block != nullptr) {
        free_[sizeClass].remove(block);
        entriesFree_ -= size;
    } else {
        // Making an array allocates; other threads need not wait for it.
        unlock();
        igObject* array = nullptr;
        {
            ScopedLock hold(kitArrayLock());
            array = createArray(size);
        }
        // The pool lock is not held and no counter has changed yet, so a failure can return with
        // nothing to undo.
        if (array == nullptr)
            return nullptr;
        block = new GeometryPoolBlock;
        block->array = array;
        block->owner = this;
        block->size = size;
        lock();
    }
    inUse_.pushFront(block);
    entriesInUse_ += size;
    updateTargetAndTrim();
    unlock();
    return block;
}

void GeometryArrayPool::putBlock(GeometryPoolBlock* block)
{
    if (block == nullptr)
        return;
    assert(block->owner == this);
    // The holder may have resized the array. Only the size it was made with
    // goes back to a free list: another size, even another pool size, would
    // take from the in-use count entries it never added. Such a block stays
    // counted as in use until the pool goes.
    const uint32_t size = arraySize(block->array);
    // classFor rounds up, so the shift test rejects sizes between classes: 100 entries give class
    // 7, and 128 is not 100. The sign is tested first because shifting by -1 is undefined.
    const int sizeClass = classFor(size);
    if (sizeClass < 0 || (1u << sizeClass) != size || size != block->size)
        return;

    lock();
    inUse_.remove(block);
    free_[sizeClass].pushFront(block);
    entriesInUse_ -= size;
    entriesFree_ += size;
    updateTargetAndTrim();
    unlock();
}

// Must run with the pool lock held and the counters already changed. With a smoothing from 0 to 1
// the target cannot end below the entries in use, so releasing free blocks is enough to get down
// to it.
void GeometryArrayPool::updateTargetAndTrim()
{
    const float inUse = static_cast<float>(entriesInUse_);
    if (target_ < inUse) {
        target_ = inUse;
    } else {
        // With a smoothing of 0.25, a target of 1000 and 600 entries in use, the new target is 750
        // + 150 = 900.
        target_ = (1.0f - smoothing_) * target_ + smoothing_ * inUse;
        if (target_ < floor_)
            target_ = floor_;
    }

    for (int sizeClass = kLargestClass; sizeClass >= kSmallestClass; --sizeClass) {
        BlockList& list = free_[sizeClass];
        while (static_cast<float>(entriesInUse_ + entriesFree_) > target_ && list.back != nullptr) {
            GeometryPoolBlock* oldest = list.back;
            list.remove(oldest);
            // Exact, because putBlock lets only arrays of the full class size into a free list.
            entriesFree_ -= 1u << sizeClass;
            releaseBlock(oldest);
        }
    }
}

uint32_t GeometryArrayPool::entriesInUse()
{
    ScopedLock hold(*this);
    return entriesInUse_;
}

uint32_t GeometryArrayPool::entriesFree()
{
    ScopedLock hold(*this);
    return entriesFree_;
}

float GeometryArrayPool::target()
{
    ScopedLock hold(*this);
    return target_;
}

// Includes blocks that putBlock refused because their array had been resized.
uint32_t GeometryArrayPool::blocksInUse()
{
    ScopedLock hold(*this);
    return inUse_.count;
}

uint32_t GeometryArrayPool::freeBlocks(int sizeClass)
{
    if (sizeClass < 0 || sizeClass >= kClassCount)
        return 0;
    ScopedLock hold(*this);
    return free_[sizeClass].count;
}

// ---- index arrays

IndexArrayPool::IndexArrayPool(float floor, float smoothing, igVisualContext* context)
    : GeometryArrayPool(floor, smoothing)
    , context_(context)
{
}

// The cast is unchecked: the block must come from an IndexArrayPool.
igIndexArray* IndexArrayPool::indices(const GeometryPoolBlock* block)
{
    return block != nullptr ? static_cast<igIndexArray*>(block->array) : nullptr;
}

igObject* IndexArrayPool::createArray(uint32_t entries)
{
    igIndexArray* array = igIndexArray::create();
    if (array == nullptr)
        return nullptr;
    // A result of zero counts as failure here, while the vertex pool rejects only negative
    // results.
    if (array->configure(entries, IG_GFX_USAGE_WRITE_ONLY, IG_GFX_INDEX_SIZE_16_BIT, context_) <= 0) {
        array->release();
        return nullptr;
    }
    return array;
}

// Reads the array's present count, which is how putBlock notices that a holder has resized it.
uint32_t IndexArrayPool::arraySize(igObject* array) const
{
    return static_cast<igIndexArray*>(array)->_numIndices;
}

// ---- vertex arrays

VertexArrayPool::VertexArrayPool(float floor, float smoothing, igVisualContext* context)
    : GeometryArrayPool(floor, smoothing)
    , context_(context)
{
}

igVertexArray* VertexArrayPool::vertices(const GeometryPoolBlock* block)
{
    return block != nullptr ? static_cast<igVertexArray*>(block->array) : nullptr;
}

igObject* VertexArrayPool::createArray(uint32_t entries)
{
    igVertexArray* array = igVertexArray::create();
    if (array == nullptr)
        return nullptr;
    igVertexFormat format;
    format.word = kVertexFormat;
    if (array->configure(&format, entries, IG_GFX_USAGE_FREQUENT_UPDATES, context_) < 0) {
        // The array was created but not configured, so its one reference is dropped here before
        // the failure is reported.
        array->release();
        return nullptr;
    }
    return array;
}

uint32_t VertexArrayPool::arraySize(igObject* array) const
{
    return static_cast<igVertexArray*>(array)->_numVerts;
}
