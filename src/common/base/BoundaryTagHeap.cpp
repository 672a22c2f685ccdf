/*
 * Serves memory blocks out of page chunks, first fit, and joins neighbouring free blocks again as
 * they are released. The blocks of a chunk lie end to end, and each header holds its own size and
 * that of the block before it, so free can reach both neighbours without a search. Free blocks big
 * enough for two links form one list across the chunks; a chunk that becomes wholly free goes back
 * to the page allocator at once. The lists, headers and counters are shared state under lock_.
 * checkIntegrity tests the rules that the other methods rely on.
 */
#include "common/base/BoundaryTagHeap.h"

#include "common/base/Lock.h"
#include "common/base/Log.h"

#include <bit>
#include <cstdint>

namespace {

// The top three bits of the tag word are flags and the low 24 bits hold the previous block's size,
// where 0 marks the first block of a chunk.
constexpr uint32_t kInUse = 1u << 31;
constexpr uint32_t kLast = 1u << 30;
constexpr uint32_t kLeftover = 1u << 29;
constexpr uint32_t kPreviousSizeMask = 0xFFFFFF;

constexpr size_t kHeaderBytes = 8; // the two tag words
constexpr size_t kGranule = 16; // block sizes and user areas
// Sizes are multiples of 16, so a free block below this has exactly 16 bytes, and its second link
// would overwrite the next header.
constexpr size_t kListedMinimum = 24; // header + the two free-list links
constexpr size_t kChunkHeaderBytes = 24; // next, previous, page count
// The 8 bytes left at the chunk's end keep block sizes multiples of 16: a 4096-byte chunk holds
// 4064 bytes of blocks.
constexpr size_t kChunkOverhead = kChunkHeaderBytes + 8;

static_assert(PageRegionAllocator::kMaxRegionBytes - kChunkOverhead <= kPreviousSizeMask,
    "every block of a chunk must fit the previous-size field");

size_t roundUp(size_t value, size_t granule)
{
    // Works only for a granule that is a power of two.
    return (value + granule - 1) & ~(granule - 1);
}

// The free list and the chunk list: doubly linked through next / previous,
// null-terminated at both ends.
template <typename Node> void pushFront(Node*& head, Node* node)
{
    node->next = head;
    node->previous = nullptr;
    if (head)
        head->previous = node;
    head = node;
}

template <typename Node> void unlink(Node*& head, Node* node)
{
    (node->previous ? node->previous->next : head) = node->next;
    if (node->next)
        node->next->previous = node->previous;
}

} // namespace

// Just the first 8 bytes are a real header. The links overlap the user area, so listing a block
// overwrites the start of its old contents.
struct BoundaryTagHeap::Block {
    uint32_t tags;
    uint32_t size;
    // The free-list links, valid only while the block is listed.
    Block* next;
    Block* previous;

    bool inUse() const { return tags & kInUse; }
    bool isLast() const { return tags & kLast; }
    bool isLeftover() const { return tags & kLeftover; }
    uint32_t previousSize() const { return tags & kPreviousSizeMask; }
    void setPreviousSize(uint32_t bytes) { tags = (tags & ~kPreviousSizeMask) | bytes; }
    void setLast(bool last) { tags = last ? tags | kLast : tags & ~kLast; }
    char* address() { return reinterpret_cast<char*>(this); }
    void* userArea() { return address() + kHeaderBytes; }
    // Meaningful only when isLast() is false; beyond the last block there is no header to read.
    Block* following() { return reinterpret_cast<Block*>(address() + size); }
    Block* preceding() { return reinterpret_cast<Block*>(address() - previousSize()); }
    static Block* at(void* address) { return static_cast<Block*>(address); }
};

struct BoundaryTagHeap::Chunk {
    Chunk* next;
    Chunk* previous;
    uint32_t pageCount;
    uint32_t padding;

    size_t bytes() const { return size_t(pageCount) << getPageShift(); }
    Block* firstBlock() { return Block::at(reinterpret_cast<char*>(this) + kChunkHeaderBytes); }
};

BoundaryTagHeap::BoundaryTagHeap(PageRegionAllocator* pageAllocator)
    : pageAllocator_(pageAllocator ? pageAllocator : getSharedPageAllocator())
{
    // The first block starts 24 bytes into the chunk and its user area at 32. As sizes are
    // multiples of 16, later user areas stay aligned too.
    static_assert(sizeof(Chunk) == kChunkHeaderBytes && kChunkHeaderBytes % kGranule == kHeaderBytes,
        "user areas must fall on 16-byte boundaries");
    pageAllocator_->addRef();
}

BoundaryTagHeap::~BoundaryTagHeap()
{
    {
        ScopedLock hold(lock_);
        while (chunks_) {
            Chunk* chunk = chunks_;
            // The link lies inside the pages about to be returned, so it is read first. Blocks
            // still in use go with their chunk.
            chunks_ = chunk->next;
            pageAllocator_->freePages(chunk, chunk->pageCount);
        }
    }
    // The reference is dropped last, since freePages above still needs the allocator.
    pageAllocator_->release();
}

void BoundaryTagHeap::pushFree(Block* block)
{
    pushFront(freeList_, block);
}

void BoundaryTagHeap::unlinkFree(Block* block)
{
    unlink(freeList_, block);
}

void* BoundaryTagHeap::allocate(size_t size)
{
    // Sizes arrive from the network: refuse before the arithmetic can wrap.
    if (size > PageRegionAllocator::kMaxRegionBytes)
        return nullptr;
    // The header is part of the block: a request for 100 bytes needs 112, and one for 0 bytes
    // still gets 16.
    const size_t needed = roundUp(size + kHeaderBytes, kGranule);

    ScopedLock hold(lock_);
    Block* block = freeList_;
    while (block && block->size < needed)
        block = block->next;
    if (block) {
        unlinkFree(block);
    } else {
        // Rounds up to whole pages, counting the chunk's own 32 bytes; the new chunk starts as a
        // single block that is both first and last.
        const size_t pages = (needed + kChunkOverhead + getPageSize() - 1) >> getPageShift();
        Chunk* chunk = static_cast<Chunk*>(pageAllocator_->allocatePages(pages));
        if (!chunk)
            return nullptr;
        chunk->pageCount = static_cast<uint32_t>(pages);
        pushFront(chunks_, chunk);
        pagesHeld_ += pages;
        block = chunk->firstBlock();
        block->tags = kLast;
        block->size = static_cast<uint32_t>(chunk->bytes() - kChunkOverhead);
    }

    // Splits only if at least 32 bytes remain. With 112 needed, a block of 144 leaves a free 32,
    // while one of 128 is handed out whole.
    if (block->size > needed + kListedMinimum) {
        Block* rest = Block::at(block->address() + needed);
        rest->tags = (block->tags & kLast) | static_cast<uint32_t>(needed);
        rest->size = block->size - static_cast<uint32_t>(needed);
        pushFree(rest);
        // The block behind must now name the remainder as its predecessor. It is in use, as two
        // free blocks never touch, so there is nothing to merge.
        if (!rest->isLast())
            rest->following()->setPreviousSize(rest->size);
        block->setLast(false);
        block->size = static_cast<uint32_t>(needed);
    }
    block->tags |= kInUse;
    // Counts header and rounding, the same size that free subtracts later.
    bytesInUse_ += block->size;
    return block->userArea();
}

void BoundaryTagHeap::free(void* userArea)
{
    if (!userArea)
        return;
    ScopedLock hold(lock_);
    Block* block = Block::at(static_cast<char*>(userArea) - kHeaderBytes);
    if (!block->inUse()) {
        logPrintf(gErrorChannel, u"BoundaryTagHeap::free: block %p is not in use\n", userArea);
        return;
    }
    block->tags &= ~kInUse;
    bytesInUse_ -= block->size;

    Block* merged = block;
    bool listed = false;
    // A previous size of 0 means there is no block in front to look at.
    if (block->previousSize() && !block->preceding()->inUse()) {
        merged = block->preceding();
        // A listed predecessor keeps its place while it grows, because the list has no order by
        // size. Remembering this avoids pushing it a second time.
        listed = !merged->isLeftover();
        merged->tags &= ~kLeftover;
        merged->size += block->size;
        merged->setLast(block->isLast());
    }
    if (!merged->isLast() && !merged->following()->inUse()) {
        Block* next = merged->following();
        // A leftover was never listed, so unlinking it would follow links that do not exist.
        if (!next->isLeftover())
            unlinkFree(next);
        merged->size += next->size;
        merged->setLast(next->isLast());
    }
    if (!merged->isLast())
        merged->following()->setPreviousSize(merged->size);

    if (merged->previousSize() == 0) {
        Chunk* chunk = reinterpret_cast<Chunk*>(merged->address() - kChunkHeaderBytes);
        if (merged->size + kChunkOverhead == chunk->bytes()) {
            // The links lie in the memory being returned, so the block must leave the list first.
            if (listed)
                unlinkFree(merged);
            unlink(chunks_, chunk);
            pagesHeld_ -= chunk->pageCount;
            pageAllocator_->freePages(chunk, chunk->pageCount);
            return;
        }
    }
    if (!listed) {
        // Reached with 16 bytes when a block of that size is freed between neighbours in use; it
        // waits outside the list until a neighbour is freed.
        if (merged->size < kListedMinimum)
            merged->tags |= kLeftover;
        else
            pushFree(merged);
    }
}

void* BoundaryTagHeap::allocateAligned(size_t size, size_t alignment)
{
    if (alignment <= kGranule)
        return allocate(size);
    // Both limits come before the arithmetic, so neither bit_ceil nor size + boundary can
    // overflow.
    if (alignment > PageRegionAllocator::kMaxRegionBytes || size > PageRegionAllocator::kMaxRegionBytes)
        return nullptr;
    const size_t boundary = std::bit_ceil(alignment);

    // Held across the split so that no other thread sees it half done. allocate takes lock_ again,
    // so the lock must let its owner in twice.
    ScopedLock hold(lock_);
    // The extra boundary bytes leave room to move forward. For 100 bytes at 64, a block of 176
    // with its user area at 0x1020 moves to 0x1040: 32 bytes are cut off in front and 144 remain.
    char* userArea = static_cast<char*>(allocate(size + boundary));
    if (!userArea)
        return nullptr;
    char* aligned = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(userArea), boundary));
    if (aligned == userArea)
        return userArea;

    // The part before the boundary becomes a free block of its own.
    Block* leading = Block::at(userArea - kHeaderBytes);
    // Both addresses are multiples of 16, so the part cut off has at least 16 bytes and can carry
    // a header. Size and last flag must be read before that header is rewritten.
    const uint32_t leadingBytes = static_cast<uint32_t>(aligned - userArea);
    const uint32_t totalBytes = leading->size;
    const bool wasLast = leading->isLast();
    leading->tags = leading->previousSize();
    leading->size = leadingBytes;
    if (leadingBytes < kListedMinimum)
        leading->tags |= kLeftover;
    else
        pushFree(leading);

    Block* block = Block::at(aligned - kHeaderBytes);
    block->tags = kInUse | (wasLast ? kLast : 0) | leadingBytes;
    block->size = totalBytes - leadingBytes;
    if (!wasLast)
        block->following()->setPreviousSize(block->size);
    // allocate counted the whole block, but the leading part is free again.
    bytesInUse_ -= leadingBytes;
    return aligned;
}

size_t BoundaryTagHeap::bytesInUse() const
{
    ScopedLock hold(lock_);
    return bytesInUse_;
}

size_t BoundaryTagHeap::pagesHeld() const
{
    ScopedLock hold(lock_);
    return pagesHeld_;
}

// Returns an empty text when everything agrees, otherwise the first mismatch found.
std::string BoundaryTagHeap::checkIntegrity() const
{
    ScopedLock hold(lock_);
    size_t usedBytes = 0;
    size_t pages = 0;
    size_t listedBlocks = 0;
    for (Chunk* chunk = chunks_; chunk; chunk = chunk->next) {
        if (chunk->next && chunk->next->previous != chunk)
            return "chunk list links disagree";
        pages += chunk->pageCount;
        const char* end = reinterpret_cast<char*>(chunk) + chunk->bytes() - (kChunkOverhead - kChunkHeaderBytes);
        uint32_t previousSize = 0;
        bool previousFree = false;
        for (Block* block = chunk->firstBlock();; block = block->following()) {
            // Checked before the walk moves on: a size of 0 would keep it in place, and too large
            // a size would lead it out of the chunk.
            if (block->size < kGranule || block->size % kGranule || block->address() + block->size > end)
                return "block size out of its chunk";
            if (reinterpret_cast<uintptr_t>(block->userArea()) % kGranule)
                return "user area not 16-byte aligned";
            if (block->previousSize() != previousSize)
                return "previous size disagrees with the previous block";
            if (!block->inUse() && previousFree)
                return "two free blocks side by side";
            if (block->isLeftover() && (block->inUse() || block->size >= kListedMinimum))
                return "small-leftover flag on a block that is not one";
            if (block->inUse())
                usedBytes += block->size;
            else if (!block->isLeftover())
                ++listedBlocks;
            if (!block->inUse() && block->size + kChunkOverhead == chunk->bytes())
                return "a wholly free chunk was kept";
            previousSize = block->size;
            previousFree = !block->inUse();
            if (block->isLast()) {
                if (block->address() + block->size != end)
                    return "last block does not end the chunk";
                break;
            }
            if (block->address() + block->size == end)
                return "chunk ends without a last block";
        }
    }
    size_t listLength = 0;
    for (Block* block = freeList_; block; block = block->next) {
        // The bound also ends the walk if the links form a circle.
        if (++listLength > listedBlocks)
            return "free list longer than the free blocks";
        if (block->inUse() || block->isLeftover())
            return "free list holds a block that is not a listed free block";
        if (block->next && block->next->previous != block)
            return "free list links disagree";
    }
    if (listLength != listedBlocks)
        return "a free block is missing from the free list";
    if (usedBytes != bytesInUse_)
        return "bytes in use disagree with the blocks";
    if (pages != pagesHeld_)
        return "pages held disagree with the chunks";
    return {};
}
