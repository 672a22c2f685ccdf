#include "common/base/CellPool.h"

#include "common/base/Lock.h"
#include "common/base/Log.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>

using cellpool::CellStore;
using cellpool::kCachedMark;
using cellpool::kSlotHeaderBytes;
using cellpool::ThreadCells;
using CellChunk = cellpool::Chunk;

namespace {

constexpr size_t kCellChunkHeaderBytes = sizeof(CellChunk);
constexpr uint32_t kClassStep = 32;
constexpr uintptr_t kUntouched = ~uintptr_t(0);
// Cells beyond this fit no chunk: a chunk never spans more than a region.
constexpr size_t kMaxCellBytes = PageRegionAllocator::kMaxRegionBytes - kCellChunkHeaderBytes - 32;

static_assert(kCellChunkHeaderBytes % 16 == kSlotHeaderBytes, "cells must fall on 16-byte boundaries");

// Magazines are refilled from the stores and returned to them this many
// cells at a time, under the lock.
constexpr uint32_t kTransferCells = cellpool::kMagazineCells / 2;
constexpr uint32_t kPoolsPerThread = 8;

// One lock for all cell pools: created once, never destroyed.
Lock& cellLock()
{
    static Lock* const lock = new Lock(0);
    return *lock;
}

std::atomic<uint64_t> gNextPoolId { 1 };

size_t roundUpToGranule(size_t value, size_t granule)
{
    return (value + granule - 1) / granule * granule;
}

uintptr_t& slotWord(CellChunk* chunk, uint32_t offset)
{
    return *reinterpret_cast<uintptr_t*>(reinterpret_cast<char*>(chunk) + offset);
}

uintptr_t& cellWord(void* cell)
{
    return *reinterpret_cast<uintptr_t*>(static_cast<char*>(cell) - kSlotHeaderBytes);
}

ThreadCells gNoCells {}; // pool id 0 matches no pool

} // namespace

constinit thread_local ThreadCells* cellpool::tRecentCells = &gNoCells;

struct cellpool::CellStore {
    const CellPool* pool;
    uint32_t cellClass;
    bool cached; // its cells pass through the thread caches
    uint32_t slotBytes;
    uint32_t chunkPages;
    PageRegionAllocator* pageAllocator; // holds a reference
    CellChunk* freeHead = nullptr; // chunks that still have free cells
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
    static void releaseSlot(uintptr_t& word);
    void destroy();
};

void* CellStore::takeSlot()
{
    CellChunk* chunk = freeTail;
    if (!chunk) {
        chunk = static_cast<CellChunk*>(pageAllocator->allocatePages(chunkPages));
        if (!chunk) {
            logPrintf(gNoticeChannel, u"no more storage for cell storage chunk\n");
            return nullptr;
        }
        chunk->nextFree = kCellChunkHeaderBytes;
        chunk->remaining = static_cast<uint32_t>((size_t(chunkPages) << getPageShift()) - kCellChunkHeaderBytes);
        chunk->store = this;
        chunk->cachingPool = cached ? pool : nullptr;
        chunk->cellClass = cellClass;
        slotWord(chunk, kCellChunkHeaderBytes) = kUntouched;
        chunk->allNext = allChunks;
        allChunks = chunk;
        linkAtHead(chunk);
    }

    const uint32_t offset = chunk->nextFree;
    uintptr_t& word = slotWord(chunk, offset);
    if (word == kUntouched) {
        // remaining is now exactly the untouched space: every freed slot
        // sits before the marker on the free chain and has been taken.
        if (chunk->remaining > 2 * slotBytes) {
            slotWord(chunk, offset + slotBytes) = kUntouched;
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

// word: the first word of a slot handed out, holding its chunk's address.
void CellStore::releaseSlot(uintptr_t& word)
{
    auto* chunk = reinterpret_cast<CellChunk*>(word);
    CellStore* store = chunk->store;
    word = chunk->nextFree;
    if (chunk->nextFree == 0)
        store->linkAtHead(chunk);
    chunk->nextFree = static_cast<uint32_t>(reinterpret_cast<char*>(&word) - reinterpret_cast<char*>(chunk));
    chunk->remaining += store->slotBytes;
}

void CellStore::destroy()
{
    while (allChunks) {
        CellChunk* chunk = allChunks;
        allChunks = chunk->allNext;
        pageAllocator->freePages(chunk, chunkPages);
    }
    pageAllocator->release();
}

namespace {

// Under the lock: cached cells back to their stores.
void returnCells(void* const* cells, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uintptr_t& word = cellWord(cells[i]);
        word &= ~kCachedMark;
        CellStore::releaseSlot(word);
    }
}

void returnAll(ThreadCells& cells)
{
    for (ThreadCells::Magazine& magazine : cells.magazines) {
        returnCells(magazine.cells, magazine.count);
        magazine.count = 0;
    }
}

// The calling thread's caches, one for each pool it used lately. The inline
// paths look only at tRecentCells; this table serves the slow paths.
struct ThreadCaches {
    ThreadCells* slots[kPoolsPerThread] = {};
    uint32_t nextVictim = 0;
    ~ThreadCaches();
};

thread_local ThreadCaches* tTable = nullptr;
thread_local bool tTableGone = false; // the thread is ending
thread_local ThreadCaches tCaches;

// Under the lock: returns a cache's cells if its pool lives, then frees it.
void dropCache(ThreadCells* cells, bool poolAlive)
{
    if (poolAlive)
        returnAll(*cells);
    if (cellpool::tRecentCells == cells)
        cellpool::tRecentCells = &gNoCells;
    delete cells;
}

} // namespace

// The pools alive, under the lock: a thread cache is used or returned only
// while its pool is on this list.
struct cellpool::LivePools {
    static inline CellPool* head = nullptr;

    static void add(CellPool* pool)
    {
        pool->liveNext_ = head;
        if (head)
            head->livePrevious_ = pool;
        head = pool;
    }

    static void remove(CellPool* pool)
    {
        (pool->livePrevious_ ? pool->livePrevious_->liveNext_ : head) = pool->liveNext_;
        if (pool->liveNext_)
            pool->liveNext_->livePrevious_ = pool->livePrevious_;
    }

    static bool alive(uint64_t poolId)
    {
        for (const CellPool* pool = head; pool; pool = pool->liveNext_)
            if (pool->id_ == poolId)
                return true;
        return false;
    }
};

namespace {

ThreadCaches::~ThreadCaches()
{
    tTableGone = true;
    tTable = nullptr;
    cellpool::tRecentCells = &gNoCells;
    ScopedLock hold(cellLock());
    for (ThreadCells*& cells : slots) {
        if (cells)
            dropCache(cells, cellpool::LivePools::alive(cells->poolId));
        cells = nullptr;
    }
}

} // namespace

CellPool::CellPool(uint16_t granularity, uint16_t chunkBytes, PageRegionAllocator* pageAllocator)
    : id_(gNextPoolId.fetch_add(1, std::memory_order_relaxed))
    , liveNext_(nullptr)
    , livePrevious_(nullptr)
    , pageMask_(getPageSize() - 1)
    , lastCachedClass_(0)
    , classShift_(0)
    , granularity_(granularity < 9 ? 8 : static_cast<uint32_t>(roundUpToGranule(granularity, 8)))
    , chunkBytesHint_(chunkBytes)
    , pageAllocator_(pageAllocator ? pageAllocator : getSharedPageAllocator())
{
    if (std::has_single_bit(granularity_))
        classShift_ = static_cast<uint32_t>(std::countr_zero(granularity_));
    lastCachedClass_ = classOf(cellpool::kMaxCachedCellBytes);
    pageAllocator_->addRef();
    ScopedLock hold(cellLock());
    classes_.ensureIndex((granularity_ + 511) / granularity_ - 1);
    cellpool::LivePools::add(this);
}

CellPool::~CellPool()
{
    {
        ScopedLock hold(cellLock());
        cellpool::LivePools::remove(this);
        // This thread's cache of the pool goes now; other threads drop
        // theirs unused when they meet them, the pool being off the list.
        if (tTable) {
            for (ThreadCells*& cells : tTable->slots) {
                if (cells && cells->poolId == id_) {
                    dropCache(cells, false);
                    cells = nullptr;
                }
            }
        }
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

CellStore* CellPool::createStore(size_t cellClass)
{
    const size_t cellBytes = cellClass * granularity_;
    const size_t slotBytes = roundUpToGranule(roundUpToGranule(cellBytes, 8) + kSlotHeaderBytes, 16);
    // A hint below one slot would put the first slot past the chunk's end.
    size_t chunkBytes = chunkBytesHint_;
    if (chunkBytes < kCellChunkHeaderBytes + slotBytes)
        chunkBytes = kCellChunkHeaderBytes + slotBytes;
    const size_t chunkPages = (chunkBytes + getPageSize() - 1) >> getPageShift();

    // A class whose chunks exceed the pool's regions gets an allocator of
    // its own, with regions of at least 1 MB that hold a whole chunk.
    PageRegionAllocator* pages = pageAllocator_;
    if (pages->regionPages() < chunkPages) {
        const size_t regionBytes = std::bit_ceil(chunkPages << getPageShift());
        pages = new (std::nothrow) PageRegionAllocator(regionBytes > PageRegionAllocator::kDefaultRegionBytes
                ? regionBytes
                : PageRegionAllocator::kDefaultRegionBytes);
        if (!pages)
            return nullptr;
    } else {
        pages->addRef();
    }
    auto* store = new (std::nothrow) CellStore { this, static_cast<uint32_t>(cellClass), cellClass <= lastCachedClass_,
        static_cast<uint32_t>(slotBytes), static_cast<uint32_t>(chunkPages), pages };
    if (!store)
        pages->release();
    return store;
}

CellStore* CellPool::storeFor(size_t cellClass)
{
    if (cellClass >= classes_.count()
        && !classes_.ensureIndex(static_cast<uint32_t>(roundUpToGranule(cellClass + 1, kClassStep) - 1)))
        return nullptr;
    auto* store = static_cast<CellStore*>(classes_.at(static_cast<uint32_t>(cellClass)));
    if (!store) {
        store = createStore(cellClass);
        if (store)
            classes_.set(static_cast<uint32_t>(cellClass), store);
    }
    return store;
}

void* CellPool::allocateLocked(size_t size)
{
    if (size > kMaxCellBytes)
        return nullptr;
    ScopedLock hold(cellLock());
    CellStore* store = storeFor(classOf(size));
    char* slot = store ? static_cast<char*>(store->takeSlot()) : nullptr;
    return slot ? slot + kSlotHeaderBytes : nullptr;
}

ThreadCells* CellPool::threadCells()
{
    if (cellpool::tRecentCells->poolId == id_)
        return cellpool::tRecentCells;
    if (!tTable) {
        if (tTableGone)
            return nullptr;
        tTable = &tCaches;
    }
    ThreadCells** freeSlot = nullptr;
    for (ThreadCells*& cells : tTable->slots) {
        if (cells && cells->poolId == id_)
            return cellpool::tRecentCells = cells;
        if (!cells && !freeSlot)
            freeSlot = &cells;
    }
    if (!freeSlot) {
        freeSlot = &tTable->slots[tTable->nextVictim];
        tTable->nextVictim = (tTable->nextVictim + 1) % kPoolsPerThread;
        ScopedLock hold(cellLock());
        dropCache(*freeSlot, cellpool::LivePools::alive((*freeSlot)->poolId));
        *freeSlot = nullptr;
    }
    auto* cells = new (std::nothrow) ThreadCells {};
    if (!cells)
        return nullptr;
    cells->poolId = id_;
    *freeSlot = cells;
    return cellpool::tRecentCells = cells;
}

void* CellPool::refillAndTake(uint32_t cellClass)
{
    ThreadCells* cells = threadCells();
    if (!cells)
        return allocateLocked(size_t(cellClass) * granularity_);
    ThreadCells::Magazine& magazine = cells->magazines[cellClass];
    if (magazine.count == 0) {
        // Up to a batch of cells, but a new chunk only for the first.
        void* taken[kTransferCells];
        uint32_t count = 0;
        {
            ScopedLock hold(cellLock());
            CellStore* store = storeFor(cellClass);
            if (!store)
                return nullptr;
            while (count < kTransferCells && (count == 0 || store->freeTail)) {
                void* slot = store->takeSlot();
                if (!slot)
                    break;
                taken[count++] = slot;
            }
        }
        if (count == 0)
            return nullptr;
        // The magazine hands them out in the order they were taken.
        while (count > 0) {
            char* cell = static_cast<char*>(taken[--count]) + kSlotHeaderBytes;
            cellWord(cell) |= kCachedMark;
            magazine.cells[magazine.count++] = cell;
        }
    }
    void* cell = magazine.cells[--magazine.count];
    cellWord(cell) &= ~kCachedMark;
    return cell;
}

void CellPool::cacheCell(void* cell, uint32_t cellClass)
{
    ThreadCells* cells = threadCells();
    if (!cells)
        return freeLocked(cell);
    ThreadCells::Magazine& magazine = cells->magazines[cellClass];
    if (magazine.count == cellpool::kMagazineCells) {
        // The oldest half goes back; the newest, likeliest in the processor's
        // cache, stays for the next allocations.
        {
            ScopedLock hold(cellLock());
            returnCells(magazine.cells, kTransferCells);
        }
        std::copy(magazine.cells + kTransferCells, magazine.cells + magazine.count, magazine.cells);
        magazine.count -= kTransferCells;
    }
    cellWord(cell) |= kCachedMark;
    magazine.cells[magazine.count++] = cell;
}

void CellPool::freeLocked(void* cell)
{
    ScopedLock hold(cellLock());
    uintptr_t& word = cellWord(cell);
    if (word <= PageRegionAllocator::kMaxRegionBytes || word == kUntouched || (word & pageMask_)) {
        logPrintf(gErrorChannel, u"CellPool::free: cell %p is not in use\n", cell);
        return;
    }
    CellStore::releaseSlot(word);
}

void CellPool::flushThreadCache()
{
    if (!tTable)
        return;
    ScopedLock hold(cellLock());
    for (ThreadCells* cells : tTable->slots)
        if (cells && cells->poolId == id_)
            returnAll(*cells);
}
