#include "common/base/CellPool.h"

#include "common/base/Lock.h"
#include "common/base/Log.h"

#include <bit>
#include <new>

namespace {

constexpr size_t kSlotHeaderBytes = 8; // the chunk's address, or a free-list offset
constexpr size_t kChunkHeaderBytes = 40;
constexpr uint32_t kClassStep = 32;
constexpr uintptr_t kUntouched = ~uintptr_t(0);
// Cells beyond this fit no chunk: a chunk never spans more than a region.
constexpr size_t kMaxCellBytes = PageRegionAllocator::kMaxRegionBytes - kChunkHeaderBytes - 32;

// One lock for all cell pools: created once, never destroyed.
Lock& cellLock()
{
    static Lock* const lock = new Lock(0);
    return *lock;
}

size_t roundUp(size_t value, size_t granule) { return (value + granule - 1) / granule * granule; }

struct CellChunk {
    uint32_t nextFree;  // offset of the next slot to hand out, 0 when full
    uint32_t remaining; // bytes of untouched space and freed slots
    CellPool::CellStore* store;
    CellChunk* freeNext; // the store's list of chunks with free cells
    CellChunk* freePrevious;
    CellChunk* allNext; // the store's list of all its chunks

    uintptr_t& slotWord(uint32_t offset) { return *reinterpret_cast<uintptr_t*>(reinterpret_cast<char*>(this) + offset); }
};

static_assert(sizeof(CellChunk) == kChunkHeaderBytes && kChunkHeaderBytes % 16 == kSlotHeaderBytes,
              "cells must fall on 16-byte boundaries");

} // namespace

struct CellPool::CellStore {
    uint32_t slotBytes;
    uint32_t chunkPages;
    PageRegionAllocator* pageAllocator; // holds a reference
    CellChunk* freeHead = nullptr;      // chunks that still have free cells
    CellChunk* freeTail = nullptr;
    uint32_t freeCount = 0;
    CellChunk* allChunks = nullptr;

    void linkAtHead(CellChunk* chunk)
    {
        chunk->freePrevious = nullptr;
        chunk->freeNext = freeHead;
        if (freeHead)
            freeHead->freePrevious = chunk;
        else
            freeTail = chunk;
        freeHead = chunk;
        ++freeCount;
    }

    void unlink(CellChunk* chunk)
    {
        (chunk->freePrevious ? chunk->freePrevious->freeNext : freeHead) = chunk->freeNext;
        (chunk->freeNext ? chunk->freeNext->freePrevious : freeTail) = chunk->freePrevious;
        --freeCount;
    }

    void* takeSlot();
    void destroy();
};

void* CellPool::CellStore::takeSlot()
{
    CellChunk* chunk = freeTail;
    if (!chunk) {
        chunk = static_cast<CellChunk*>(pageAllocator->allocatePages(chunkPages));
        if (!chunk) {
            logPrintf(gNoticeChannel, u"no more storage for cell storage chunk\n");
            return nullptr;
        }
        chunk->nextFree = kChunkHeaderBytes;
        chunk->remaining = static_cast<uint32_t>((size_t(chunkPages) << getPageShift()) - kChunkHeaderBytes);
        chunk->store = this;
        chunk->slotWord(kChunkHeaderBytes) = kUntouched;
        chunk->allNext = allChunks;
        allChunks = chunk;
        linkAtHead(chunk);
    }

    const uint32_t offset = chunk->nextFree;
    uintptr_t& word = chunk->slotWord(offset);
    if (word == kUntouched) {
        // remaining is now exactly the untouched space: every freed slot
        // sits before the marker on the free chain and has been taken.
        if (chunk->remaining > 2 * slotBytes) {
            chunk->slotWord(offset + slotBytes) = kUntouched;
            chunk->nextFree = offset + slotBytes;
            chunk->remaining -= slotBytes;
        } else {
            chunk->nextFree = 0;
            chunk->remaining = 0;
        }
    } else {
        chunk->nextFree = static_cast<uint32_t>(word);
        chunk->remaining -= slotBytes;
    }
    if (chunk->nextFree == 0)
        unlink(chunk);
    word = reinterpret_cast<uintptr_t>(chunk);
    return &word;
}

void CellPool::CellStore::destroy()
{
    while (allChunks) {
        CellChunk* chunk = allChunks;
        allChunks = chunk->allNext;
        pageAllocator->freePages(chunk, chunkPages);
    }
    pageAllocator->release();
}

CellPool::CellPool(uint16_t granularity, uint16_t chunkBytes, PageRegionAllocator* pageAllocator)
    : granularity_(granularity < 9 ? 8 : static_cast<uint32_t>(roundUp(granularity, 8))),
      chunkBytesHint_(chunkBytes),
      pageAllocator_(pageAllocator ? pageAllocator : getSharedPageAllocator())
{
    pageAllocator_->addRef();
    classes_.ensureIndex((granularity_ + 511) / granularity_ - 1);
}

CellPool::~CellPool()
{
    {
        ScopedLock hold(cellLock());
        for (uint32_t i = 0; i < classes_.count(); ++i) {
            if (auto* store = static_cast<CellStore*>(classes_.at(i))) {
                store->destroy();
                delete store;
            }
        }
    }
    pageAllocator_->release();
}

uint32_t CellPool::classCount() const
{
    ScopedLock hold(cellLock());
    return classes_.count();
}

CellPool::CellStore* CellPool::createStore(size_t cellBytes)
{
    const size_t slotBytes = roundUp(roundUp(cellBytes, 8) + kSlotHeaderBytes, 16);
    // A hint below one slot would put the first slot past the chunk's end.
    size_t chunkBytes = chunkBytesHint_;
    if (chunkBytes < kChunkHeaderBytes + slotBytes)
        chunkBytes = kChunkHeaderBytes + slotBytes;
    const size_t chunkPages = (chunkBytes + getPageSize() - 1) >> getPageShift();

    // A class whose chunks exceed the pool's regions gets an allocator of
    // its own, with regions of at least 1 MB that hold a whole chunk.
    PageRegionAllocator* pages = pageAllocator_;
    if (pages->regionPages() < chunkPages) {
        const size_t regionBytes = std::bit_ceil(chunkPages << getPageShift());
        pages = new (std::nothrow) PageRegionAllocator(
            regionBytes > PageRegionAllocator::kDefaultRegionBytes ? regionBytes : PageRegionAllocator::kDefaultRegionBytes);
        if (!pages)
            return nullptr;
    } else {
        pages->addRef();
    }
    auto* store = new (std::nothrow) CellStore{static_cast<uint32_t>(slotBytes), static_cast<uint32_t>(chunkPages), pages};
    if (!store)
        pages->release();
    return store;
}

void* CellPool::allocate(size_t size)
{
    if (size > kMaxCellBytes)
        return nullptr;
    const size_t cellClass = (size + granularity_ - 1) / granularity_;

    ScopedLock hold(cellLock());
    if (cellClass >= classes_.count() &&
        !classes_.ensureIndex(static_cast<uint32_t>(roundUp(cellClass + 1, kClassStep) - 1)))
        return nullptr;
    auto* store = static_cast<CellStore*>(classes_.at(static_cast<uint32_t>(cellClass)));
    if (!store) {
        store = createStore(cellClass * granularity_);
        if (!store)
            return nullptr;
        classes_.set(static_cast<uint32_t>(cellClass), store);
    }
    char* slot = static_cast<char*>(store->takeSlot());
    return slot ? slot + kSlotHeaderBytes : nullptr;
}

void CellPool::free(void* cell)
{
    if (!cell)
        return;
    ScopedLock hold(cellLock());
    uintptr_t& word = *reinterpret_cast<uintptr_t*>(static_cast<char*>(cell) - kSlotHeaderBytes);
    // A cell handed out holds its page-aligned chunk address; a free slot
    // holds an offset below any region size or the untouched marker.
    if (word <= PageRegionAllocator::kMaxRegionBytes || word == kUntouched || (word & (getPageSize() - 1))) {
        logPrintf(gErrorChannel, u"CellPool::free: cell %p is not in use\n", cell);
        return;
    }
    auto* chunk = reinterpret_cast<CellChunk*>(word);
    CellStore* store = chunk->store;
    word = chunk->nextFree;
    if (chunk->nextFree == 0)
        store->linkAtHead(chunk);
    chunk->nextFree = static_cast<uint32_t>(reinterpret_cast<char*>(&word) - reinterpret_cast<char*>(chunk));
    chunk->remaining += store->slotBytes;
}
