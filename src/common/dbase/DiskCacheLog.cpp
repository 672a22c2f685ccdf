// The page cache, transactions and the redo log of DiskCacheStore, and the
// loading (with log replay) and formatting of "cache.dat".
//
// A transaction's log form: its page records in the order the pages joined
// it, each a 48-byte RedoRecord header (never split across blocks) followed
// by the page's changed 16-byte units in increasing order, 31 units to a
// block's 496-byte payload; every block after the first starts with a
// continuation header. Transactions start on a block boundary. Replay applies
// a transaction only once all its records have been read, so a torn tail is
// dropped whole.
#include "common/dbase/DiskCacheStore.h"

#include "common/base/Format.h"
#include "common/base/Log.h"
#include "common/dbase/DiskCacheEntry.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstdlib>

using namespace dcformat;
using namespace dcstore;

namespace dcstore {

IndexLists::IndexLists(int elements, int lists)
    : next_(elements, kNone)
    , prev_(elements, kNone)
    , member_(elements, kNone)
    , heads_(lists, kNone)
    , tails_(lists, kNone)
    , counts_(lists, 0)
{
}

void IndexLists::pushFront(int list, int element)
{
    assert(member_[element] == kNone);
    member_[element] = list;
    prev_[element] = kNone;
    next_[element] = heads_[list];
    if (heads_[list] != kNone)
        prev_[heads_[list]] = element;
    else
        tails_[list] = element;
    heads_[list] = element;
    ++counts_[list];
}

void IndexLists::remove(int element)
{
    int list = member_[element];
    if (list == kNone)
        return;
    if (prev_[element] != kNone)
        next_[prev_[element]] = next_[element];
    else
        heads_[list] = next_[element];
    if (next_[element] != kNone)
        prev_[next_[element]] = prev_[element];
    else
        tails_[list] = prev_[element];
    member_[element] = kNone;
    prev_[element] = next_[element] = kNone;
    --counts_[list];
}

AlignedBuffer::AlignedBuffer(size_t bytes)
    : data(static_cast<uint8_t*>(std::aligned_alloc(
        kDirectIoAlignment, (bytes + kDirectIoAlignment - 1) / kDirectIoAlignment * kDirectIoAlignment)))
{
    if (!data)
        std::abort();
    std::memset(data, 0, bytes);
}

AlignedBuffer::~AlignedBuffer()
{
    std::free(data);
}

void logError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string line = formatTextV(format, args);
    va_end(args);
    logPrintf(gErrorChannel, u"%S", line.c_str());
}

void logNotice(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string line = formatTextV(format, args);
    va_end(args);
    logPrintf(gNoticeChannel, u"%S", line.c_str());
}

} // namespace dcstore

namespace {

constexpr uint32_t kLogBufferBytes = DiskCacheStore::kLogBufferBlocks * kBlockSize;

uint32_t unitCount(const uint8_t* mask)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < kUnitsPerPage / 8; ++i)
        count += uint32_t(std::popcount(unsigned(mask[i])));
    return count;
}

} // namespace

// ---------------------------------------------------------------- page cache

Status DiskCacheStore::getPage(uint32_t page, bool read, PageRef* ref)
{
    ref->reset();
    if (!file_ || failed_)
        return kErrIoFailed;
    Frame frame;
    auto found = pageTable_.find(page);
    if (found != pageTable_.end()) {
        frame = found->second;
    } else {
        Status status = takeFreeFrame(&frame);
        if (status != kStatusSuccess)
            return status;
        PageFrame& f = frames_[frame];
        assert(f.transactions.empty() && f.pins == 0 && !f.dirty);
        if (f.inTable)
            pageTable_.erase(f.page);
        f.page = page;
        f.valid = false;
        f.inTable = true;
        std::memset(f.mask, 0, sizeof f.mask);
        f.dirtyBytes = 0;
        pageTable_[page] = frame;
        frameLists_.moveToFront(kFreeFrames, frame);
    }
    PageFrame& f = frames_[frame];
    if (f.pins++ == 0)
        frameLists_.moveToFront(kPinnedFrames, frame);
    ref->store_ = this;
    ref->frame_ = frame;
    if (!f.valid && read) {
        size_t done = 0;
        if (file_->readAt(uint64_t(page) * kPageSize, f.buffer, kPageSize, &done) != kStatusSuccess) {
            logError("disk cache: could not read cache file at offset %u\n", page * kPageSize);
            ref->reset();
            return kErrIoFailed;
        }
        // A page past the end of the file was never written: it reads as zeros.
        std::memset(f.buffer + done, 0, kPageSize - done);
    }
    f.valid = true;
    return kStatusSuccess;
}

void DiskCacheStore::releasePage(Frame frame)
{
    PageFrame& f = frames_[frame];
    assert(f.pins > 0);
    if (--f.pins == 0)
        frameLists_.moveToFront(f.transactions.empty() ? kFreeFrames : kHeldFrames, frame);
}

void DiskCacheStore::markChanged(Frame frame, uint32_t offset, uint32_t length)
{
    PageFrame& f = frames_[frame];
    assert(length > 0 && offset + length <= kPageSize && f.pins > 0);
    for (uint32_t unit = offset / kUnitSize; unit <= (offset + length - 1) / kUnitSize; ++unit) {
        if (!testBit(f.mask, unit)) {
            setBit(f.mask, unit);
            f.dirtyBytes += kUnitSize;
        }
    }
    f.dirty = true;
    Transaction* transaction = open_.get();
    if (transaction && std::find(f.transactions.begin(), f.transactions.end(), transaction) == f.transactions.end()) {
        f.transactions.push_back(transaction);
        transaction->frames.push_back(frame);
    }
}

// Removes every transaction link of a frame; a logged transaction left
// without pages is finished.
void DiskCacheStore::unlinkFrame(Frame frame)
{
    PageFrame& f = frames_[frame];
    for (Transaction* transaction : f.transactions) {
        auto& pages = transaction->frames;
        pages.erase(std::remove(pages.begin(), pages.end(), frame), pages.end());
        if (pages.empty()) {
            auto finished = std::find_if(
                logged_.begin(), logged_.end(), [&](const auto& item) { return item.get() == transaction; });
            if (finished != logged_.end()) {
                // Its log records stay needed until its pages are synced.
                finishedUnsynced_.push_back(transaction->firstBlock);
                logged_.erase(finished);
            }
        }
    }
    f.transactions.clear();
    if (f.pins == 0)
        frameLists_.moveToFront(kFreeFrames, frame);
}

Status DiskCacheStore::writeBack(Frame frame)
{
    PageFrame& f = frames_[frame];
    if (failed_)
        return kErrIoFailed;
    assert(!open_ || std::find(f.transactions.begin(), f.transactions.end(), open_.get()) == f.transactions.end());
    if (f.dirty) {
        if (file_->writeAt(uint64_t(f.page) * kPageSize, f.buffer, kPageSize) != kStatusSuccess) {
            logError("disk cache: could not write cache file at offset %u, %d\n", f.page * kPageSize, errno);
            fail("page write");
            return kErrIoFailed;
        }
        unsynced_ = true;
    }
    unlinkFrame(frame);
    std::memset(f.mask, 0, sizeof f.mask);
    f.dirtyBytes = 0;
    f.dirty = false;
    return kStatusSuccess;
}

Status DiskCacheStore::takeFreeFrame(Frame* frame)
{
    Frame candidate = frameLists_.back(kFreeFrames);
    if (candidate != IndexLists::kNone) {
        // An unheld dirty page (changed outside a transaction) goes out first.
        if (frames_[candidate].dirty && writeBack(candidate) != kStatusSuccess)
            return kErrIoFailed;
        *frame = candidate;
        return kStatusSuccess;
    }
    if (frameLists_.count(kHeldFrames) == 0) {
        logError("disk cache: could not free a pinned page (nothing pinned)\n");
        return kErrIoFailed;
    }
    // Never a page of the open transaction: its changes are not logged yet.
    Transaction* open = open_.get();
    for (candidate = frameLists_.back(kHeldFrames); candidate != IndexLists::kNone;
         candidate = frameLists_.towardsFront(candidate)) {
        const auto& holders = frames_[candidate].transactions;
        if (std::find(holders.begin(), holders.end(), open) == holders.end())
            break;
    }
    if (candidate == IndexLists::kNone) {
        logError("disk cache: could not find a free page\n");
        return kErrIoFailed;
    }
    // One log sync pays for writing back many pages: the older half of the
    // held frames go out together.
    if (flushLog() != kStatusSuccess || syncFile() != kStatusSuccess)
        return kErrIoFailed;
    int batch = std::max(1, frameLists_.count(kHeldFrames) / 2);
    while (candidate != IndexLists::kNone && batch-- > 0) {
        Frame older = candidate;
        for (candidate = frameLists_.towardsFront(candidate); candidate != IndexLists::kNone;
             candidate = frameLists_.towardsFront(candidate)) {
            const auto& holders = frames_[candidate].transactions;
            if (std::find(holders.begin(), holders.end(), open) == holders.end())
                break;
        }
        if (writeBack(older) != kStatusSuccess)
            return kErrIoFailed;
    }
    *frame = frameLists_.back(kFreeFrames);
    return kStatusSuccess;
}

void DiskCacheStore::fail(const char* what, bool damage)
{
    if (!failed_)
        logError(damage ? "disk cache: %s failed, the cache file will be rebuilt\n"
                        : "disk cache: %s failed, the cache file will be reloaded\n",
            what);
    failed_ = true;
    damaged_ = damaged_ || damage;
}

void DiskCacheStore::resetPageCache()
{
    pageTable_.clear();
    frameLists_ = IndexLists(int(frames_.size()), kFrameLists);
    for (int i = 0; i < int(frames_.size()); ++i) {
        PageFrame& f = frames_[i];
        f = PageFrame();
        f.buffer = frameMemory_.data + size_t(i) * kPageSize;
        frameLists_.pushFront(kFreeFrames, i);
    }
    open_.reset();
    unlaid_.reset();
    buffered_.clear();
    logged_.clear();
    std::memset(logBuffer_.data, 0, kLogBufferBytes);
    bufferStart_ = bufferUsed_ = 0;
    nextTransactionId_ = 1;
    unsynced_ = false;
    orderedUnsynced_ = false;
    bufferedStart_ = bufferedFirst_ = flushedStart_ = flushedFirst_ = kFirstLogBlock;
    durableFirst_ = durableStart_ = kFirstLogBlock;
    anyDurable_ = flushedAny_ = false;
    finishedUnsynced_.clear();
    touched_.clear();
    touchedFlags_.assign(kMaxClusters, false);
}

// ---------------------------------------------------------------- transactions

uint32_t DiskCacheStore::writePosition() const
{
    return kFirstLogBlock + (bufferStart_ + bufferUsed_) % kLogBlocks;
}

// Blocks from a ring position up to the write position.
uint32_t DiskCacheStore::blocksBehind(uint32_t position) const
{
    return (writePosition() + kLogBlocks - position) % kLogBlocks;
}

// The first block of the oldest transaction whose records are still needed:
// logged, buffered, or finished with its pages not yet synced.
uint32_t DiskCacheStore::oldestNeeded() const
{
    uint32_t oldest = writePosition();
    auto consider = [&](uint32_t position) {
        if (blocksBehind(position) > blocksBehind(oldest))
            oldest = position;
    };
    for (const auto& transaction : logged_)
        consider(transaction->firstBlock);
    for (const auto& transaction : buffered_)
        consider(transaction->firstBlock);
    for (uint32_t position : finishedUnsynced_)
        consider(position);
    return oldest;
}

// The start a new block names: never past a needed transaction, and always a
// first block already durable, so that a lost write cannot leave it naming
// an older block that happens to lie there.
uint32_t DiskCacheStore::replayStart() const
{
    uint32_t start = oldestNeeded();
    if (anyDurable_ && blocksBehind(durableFirst_) > blocksBehind(start))
        start = durableFirst_;
    return start;
}

uint32_t DiskCacheStore::logUsed() const
{
    return blocksBehind(durableStart_);
}

uint32_t DiskCacheStore::takeTransactionId()
{
    uint32_t id = nextTransactionId_++;
    if (nextTransactionId_ == 0)
        nextTransactionId_ = 1;
    return id;
}

void DiskCacheStore::noteBuffered(uint32_t firstBlock, uint32_t start)
{
    bufferedFirst_ = firstBlock;
    bufferedStart_ = start;
}

Status DiskCacheStore::beginTransaction(uint32_t pages)
{
    assert(!open_);
    if (!file_ || failed_)
        return kErrIoFailed;
    // A page record costs at most its 48-byte header and 256 units: 10 blocks.
    uint32_t estimate = pages * 10 + 1;
    assert(estimate + kLogBufferBlocks < kLogBlocks);
    Status status = reserveLog(estimate);
    if (status != kStatusSuccess)
        return status;
    open_ = std::make_unique<Transaction>();
    open_->estimate = estimate;
    return kStatusSuccess;
}

void DiskCacheStore::abort()
{
    if (!open_)
        return;
    // Changed pages cannot be rolled back: their units would reach the log
    // with a later transaction, so the store stops and reloads its file.
    if (!open_->frames.empty()) {
        fail("transaction");
        reloadNeeded_ = true;
    }
    for (Frame frame : open_->frames) {
        auto& holders = frames_[frame].transactions;
        holders.erase(std::remove(holders.begin(), holders.end(), open_.get()), holders.end());
        if (frames_[frame].pins == 0 && holders.empty())
            frameLists_.moveToFront(kFreeFrames, frame);
    }
    open_.reset();
}

// Room for a transaction of the given blocks, counted from the start the
// newest durable block names (reusing that space would let a lost write cut
// the log behind what the pages already hold). Two blocks stay spare for the
// marker.
Status DiskCacheStore::reserveLog(uint32_t blocks)
{
    constexpr uint32_t kSpare = 2;
    if (logUsed() + blocks + kSpare < kLogBlocks)
        return kStatusSuccess;
    // Make room for the whole log at once: the three syncs below cost the
    // same however many transactions they retire, and the pages these
    // transactions changed are mostly the same few directory and map pages.
    if (flushLog() != kStatusSuccess)
        return kErrIoFailed;
    while (!logged_.empty())
        if (writeBackOldestLogged() != kStatusSuccess)
            return kErrIoFailed;
    // The pages are durable before a block names a start past them; the
    // marker naming it is durable before the space behind it is reused.
    if (syncFile() != kStatusSuccess || appendMarker(replayStart()) != kStatusSuccess || flushLog() != kStatusSuccess
        || syncFile() != kStatusSuccess)
        return kErrIoFailed;
    if (logUsed() + blocks + kSpare >= kLogBlocks) {
        logError("disk cache: no log room for a transaction of %u blocks\n", blocks);
        fail("log reservation");
        return kErrIoFailed;
    }
    return kStatusSuccess;
}

// Appends a kind-3 block naming the given start to the empty log buffer.
Status DiskCacheStore::appendMarker(uint32_t start)
{
    assert(bufferUsed_ == 0);
    uint8_t* block = logBuffer_.data;
    uint32_t position = writePosition();
    store32(block + 4, takeTransactionId());
    store32(block + 8, start);
    store16(block + 12, 0);
    block[14] = kLogCheckpoint;
    store32(block, byteSum(block + 4, kBlockSize - 4));
    bufferUsed_ = 1;
    noteBuffered(position, start);
    return kStatusSuccess;
}

Status DiskCacheStore::writeBackOldestLogged()
{
    if (logged_.empty())
        return kStatusSuccess;
    // The oldest transaction's records must be durable before its pages go.
    // When only pages went out since the last sync they are: a run of
    // write-backs shares one sync instead of paying one each.
    if (orderedUnsynced_ && syncFile() != kStatusSuccess)
        return kErrIoFailed;
    Transaction* oldest = logged_.front().get();
    std::vector<Frame> pages = oldest->frames;
    for (Frame frame : pages)
        if (writeBack(frame) != kStatusSuccess)
            return kErrIoFailed;
    if (!logged_.empty() && logged_.front().get() == oldest) {
        finishedUnsynced_.push_back(oldest->firstBlock);
        logged_.erase(logged_.begin());
    }
    return kStatusSuccess;
}

// One sync makes everything written so far durable: the log blocks flushed
// (so the newest of them now bounds replay) and the pages written back (so
// their transactions' records are no longer needed).
Status DiskCacheStore::syncFile()
{
    if (unsynced_) {
        if (file_->sync() != kStatusSuccess) {
            fail("sync");
            return kErrIoFailed;
        }
        unsynced_ = false;
        orderedUnsynced_ = false;
    }
    durableStart_ = flushedStart_;
    durableFirst_ = flushedFirst_;
    anyDurable_ = flushedAny_;
    finishedUnsynced_.clear();
    return kStatusSuccess;
}

Status DiskCacheStore::flushLog()
{
    if (failed_)
        return kErrIoFailed;
    if (bufferUsed_ == 0)
        return kStatusSuccess;
    // Never over the blocks the newest durable block may still need.
    assert((kFirstLogBlock + bufferStart_ + kLogBlocks - durableStart_) % kLogBlocks + bufferUsed_ <= kLogBlocks);
    uint32_t first = std::min(bufferUsed_, kLogBlocks - bufferStart_);
    bool written = file_->writeAt(uint64_t(kFirstLogBlock + bufferStart_) * kBlockSize, logBuffer_.data,
                       size_t(first) * kBlockSize)
        == kStatusSuccess;
    if (written && first < bufferUsed_)
        written = file_->writeAt(uint64_t(kFirstLogBlock) * kBlockSize, logBuffer_.data + first * kBlockSize,
                      size_t(bufferUsed_ - first) * kBlockSize)
            == kStatusSuccess;
    if (!written) {
        logError("disk cache: could not write transaction log\n");
        fail("log write");
        return kErrIoFailed;
    }
    unsynced_ = true;
    orderedUnsynced_ = true;
    flushedAny_ = true;
    flushedStart_ = bufferedStart_;
    flushedFirst_ = bufferedFirst_;
    for (auto& transaction : buffered_)
        logged_.push_back(std::move(transaction));
    buffered_.clear();
    bufferStart_ = (bufferStart_ + bufferUsed_) % kLogBlocks;
    bufferUsed_ = 0;
    std::memset(logBuffer_.data, 0, kLogBufferBytes);
    return kStatusSuccess;
}

namespace {

// Lays a transaction's records out into log blocks; with a null buffer it
// only counts the blocks.
class LogBlockWriter {
public:
    LogBlockWriter(uint8_t* buffer, uint32_t offset, uint32_t id, uint32_t oldest, uint16_t pages)
        : buffer_(buffer)
        , offset_(offset)
        , id_(id)
        , oldest_(oldest)
        , pages_(pages)
    {
        startBlock(kLogFirst);
    }

    // Makes room for size bytes; flush is called when the buffer is full.
    template <typename Flush> bool room(uint32_t size, Flush&& flush)
    {
        uint32_t inBlock = offset_ % kBlockSize;
        if (inBlock != 0 && inBlock + size > kBlockSize)
            offset_ += kBlockSize - inBlock;
        if (offset_ % kBlockSize != 0)
            return true;
        completeBlock(offset_ - kBlockSize);
        if (offset_ == kLogBufferBytes) {
            if (!flush())
                return false;
            offset_ = 0;
        }
        startBlock(kLogContinuation);
        return true;
    }

    void put(const uint8_t* bytes, uint32_t size)
    {
        if (buffer_)
            std::memcpy(buffer_ + offset_, bytes, size);
        offset_ += size;
    }

    // Completes the last block; returns the blocks used in the buffer.
    uint32_t finish()
    {
        completeBlock((offset_ - 1) / kBlockSize * kBlockSize);
        ++blocks_;
        return (offset_ + kBlockSize - 1) / kBlockSize;
    }

    uint32_t blocks() const { return blocks_; }

private:
    void startBlock(uint8_t kind)
    {
        if (buffer_) {
            uint8_t* block = buffer_ + offset_;
            store32(block + 4, id_);
            store32(block + 8, oldest_);
            store16(block + 12, pages_);
            block[14] = kind;
            block[15] = 0;
        }
        offset_ += kLogBlockHeaderSize;
    }

    void completeBlock(uint32_t at)
    {
        if (buffer_)
            store32(buffer_ + at, byteSum(buffer_ + at + 4, kBlockSize - 4));
        if (at != lastCompleted_)
            ++blocks_;
        lastCompleted_ = at;
    }

    uint8_t* buffer_;
    uint32_t offset_;
    uint32_t id_, oldest_;
    uint16_t pages_;
    uint32_t blocks_ = 0;
    uint32_t lastCompleted_ = UINT32_MAX;
};

} // namespace

Status DiskCacheStore::commit()
{
    assert(open_);
    std::unique_ptr<Transaction> transaction = std::move(open_);
    if (transaction->frames.empty())
        return kStatusSuccess;
    if (failed_) {
        // Its changes are in the pages but will never be logged.
        reloadNeeded_ = true;
        return kErrIoFailed;
    }
    return layOutTransaction(std::move(transaction));
}

// Puts a committed transaction's records into the log buffer. A failed flush
// before any of its blocks left the buffer keeps it, committed, for the
// recovery to lay out again: the caller's change stands.
Status DiskCacheStore::layOutTransaction(std::unique_ptr<Transaction> transaction)
{
    // Lay the records out twice: first counting, to check the reservation.
    auto layOut = [&](LogBlockWriter& writer, auto&& flush) {
        uint8_t header[kRecordHeaderSize];
        for (Frame frame : transaction->frames) {
            const PageFrame& f = frames_[frame];
            if (!writer.room(kRecordHeaderSize, flush))
                return false;
            store32(header, kRecordMagic);
            store32(header + 4, f.page);
            store32(header + 8, f.dirtyBytes);
            store32(header + 12, 0);
            std::memcpy(header + 16, f.mask, sizeof f.mask);
            writer.put(header, kRecordHeaderSize);
            for (uint32_t unit = 0; unit < kUnitsPerPage; ++unit) {
                if (!testBit(f.mask, unit))
                    continue;
                if (!writer.room(kUnitSize, flush))
                    return false;
                writer.put(f.buffer + unit * kUnitSize, kUnitSize);
            }
        }
        return true;
    };
    uint16_t pages = uint16_t(transaction->frames.size());
    LogBlockWriter counter(nullptr, 0, 0, 0, pages);
    layOut(counter, [] { return true; });
    counter.finish();
    if (counter.blocks() > transaction->estimate) {
        open_ = std::move(transaction);
        logError("disk cache: transaction larger than its log reservation\n");
        abort();
        return kErrIoFailed;
    }
    // A transaction that does not fit behind the buffered ones starts a new buffer.
    if (bufferUsed_ > 0 && bufferUsed_ + counter.blocks() > kLogBufferBlocks && flushLog() != kStatusSuccess) {
        unlaid_ = std::move(transaction);
        return kStatusSuccess;
    }

    const uint32_t usedBefore = bufferUsed_;
    const uint32_t bufferedStartBefore = bufferedStart_, bufferedFirstBefore = bufferedFirst_;
    transaction->id = takeTransactionId();
    transaction->firstBlock = writePosition();
    uint32_t oldest = replayStart();
    noteBuffered(transaction->firstBlock, oldest);
    LogBlockWriter writer(logBuffer_.data, bufferUsed_ * kBlockSize, transaction->id, oldest, pages);
    int flushes = 0;
    bool written = layOut(writer, [&] {
        bufferUsed_ = kLogBufferBlocks;
        if (flushLog() != kStatusSuccess)
            return false;
        ++flushes;
        return true;
    });
    if (!written && flushes == 0) {
        // Nothing of it left the buffer: take it out again, id and all.
        std::memset(logBuffer_.data + usedBefore * kBlockSize, 0, (kLogBufferBlocks - usedBefore) * kBlockSize);
        bufferUsed_ = usedBefore;
        nextTransactionId_ = transaction->id;
        noteBuffered(bufferedFirstBefore, bufferedStartBefore);
        unlaid_ = std::move(transaction);
        return kStatusSuccess;
    }
    if (!written) {
        // Part of it is in the log, the rest lost with the buffer.
        reloadNeeded_ = true;
        return kErrIoFailed;
    }
    bufferUsed_ = writer.finish();
    buffered_.push_back(std::move(transaction));
    return kStatusSuccess;
}

Status DiskCacheStore::checkpointLocked()
{
    if (!file_ || failed_)
        return kErrIoFailed;
    assert(!open_);
    endSideFileRefusals();
    if (syncSideFiles() != kStatusSuccess || saveTouchedClusters() != kStatusSuccess || flushLog() != kStatusSuccess)
        return kErrIoFailed;
    while (!logged_.empty())
        if (writeBackOldestLogged() != kStatusSuccess)
            return kErrIoFailed;
    for (Frame frame = 0; frame < Frame(frames_.size()); ++frame)
        if (frames_[frame].dirty && writeBack(frame) != kStatusSuccess)
            return kErrIoFailed;
    // The checkpoint block says every page reached the file: make it so. It
    // names itself as the replay start.
    if (syncFile() != kStatusSuccess || appendMarker(writePosition()) != kStatusSuccess || flushLog() != kStatusSuccess
        || syncFile() != kStatusSuccess)
        return kErrIoFailed;
    return kStatusSuccess;
}

// ---------------------------------------------------------------- loading

namespace {

struct ReplayRecord {
    uint32_t page = 0;
    uint8_t mask[kUnitsPerPage / 8] = {};
    std::vector<uint8_t> units;
};

struct ReplayTransaction {
    uint32_t id = 0;
    uint32_t firstBlock = 0;
    uint32_t pages = 0;
    std::vector<ReplayRecord> records;
    uint32_t unitsLeft = 0; // of the last record
    bool complete() const { return records.size() == pages && unitsLeft == 0; }
};

} // namespace

Status DiskCacheStore::replayLog()
{
    AlignedBuffer blocks(kLogBufferBytes);
    auto readBlocks = [&](uint32_t index, uint32_t count, uint8_t* into) {
        size_t done = 0;
        return file_->readAt(uint64_t(kFirstLogBlock + index) * kBlockSize, into, size_t(count) * kBlockSize, &done)
            == kStatusSuccess
            && done == size_t(count) * kBlockSize;
    };
    auto validBlock = [](const uint8_t* block) { return load32(block) == byteSum(block + 4, kBlockSize - 4); };
    auto knownKind = [](const uint8_t* block) {
        return block[14] == kLogFirst || block[14] == kLogContinuation || block[14] == kLogCheckpoint;
    };

    // The newest block is the one with the highest id anywhere in the ring:
    // lost writes leave holes, so the ring is not ordered around one point.
    bufferStart_ = 0;
    uint32_t newestId = 0, newest = 0;
    for (uint32_t index = 0; index < kLogBlocks; index += kLogBufferBlocks) {
        uint32_t count = std::min(kLogBufferBlocks, kLogBlocks - index);
        if (!readBlocks(index, count, blocks.data)) {
            logError("disk cache: could not read interior log record\n");
            return kErrIoFailed;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* block = blocks.data + i * kBlockSize;
            uint32_t id = load32(block + 4);
            if (validBlock(block) && knownKind(block) && id > newestId) {
                newestId = id;
                newest = index + i;
            }
        }
    }
    if (newestId == 0)
        return kStatusSuccess; // a log never written
    nextTransactionId_ = newestId + 1 == 0 ? 1 : newestId + 1;
    if (!readBlocks(newest, 1, blocks.data))
        return kErrIoFailed;
    uint32_t start = load32(blocks.data + 8);
    if (start < kFirstLogBlock || start >= kFirstLogBlock + kLogBlocks) {
        logError("disk cache: invalid log block header, log recovery terminated\n");
        return kErrIoFailed;
    }
    // The start names a durable first block; anything else there is damage.
    if (!readBlocks(start - kFirstLogBlock, 1, blocks.data) || !validBlock(blocks.data)
        || (blocks.data[14] != kLogFirst && blocks.data[14] != kLogCheckpoint)) {
        logError("disk cache: log replay start is invalid\n");
        return kErrIoFailed;
    }
    // Until the next checkpoint the newest block on disk bounds replay: the
    // space from its start on is not reused.
    durableStart_ = durableFirst_ = flushedStart_ = flushedFirst_ = bufferedStart_ = bufferedFirst_ = start;
    anyDurable_ = flushedAny_ = true;

    // Replay forward from the start; every transaction's id follows the
    // previous one, and the first that does not ends the log.
    uint32_t index = start - kFirstLogBlock;
    uint32_t goodEnd = index; // block after the last complete transaction
    uint32_t previousId = 0;
    bool first = true;
    std::vector<ReplayTransaction> complete;
    ReplayTransaction current;
    bool active = false;
    bool stop = false;
    for (uint32_t seen = 0; seen < kLogBlocks && !stop;) {
        uint32_t count = std::min({ kLogBufferBlocks, kLogBlocks - index, kLogBlocks - seen });
        if (!readBlocks(index, count, blocks.data)) {
            logError("disk cache: could not read interior log records\n");
            return kErrIoFailed;
        }
        for (uint32_t i = 0; i < count && !stop; ++i, ++seen) {
            const uint8_t* block = blocks.data + i * kBlockSize;
            uint32_t position = (index + i) % kLogBlocks;
            uint32_t id = load32(block + 4);
            uint8_t kind = block[14];
            if (!validBlock(block)) {
                if (id != 0 || kind != 0)
                    logNotice("disk cache: log block is invalid, recovery terminated\n");
                stop = true;
                break;
            }
            uint32_t following = previousId + 1 == 0 ? 1 : previousId + 1;
            if (kind == kLogFirst || kind == kLogCheckpoint) {
                if (!first && id != following) {
                    stop = true;
                    break;
                }
                if (active && !current.complete()) {
                    stop = true;
                    break;
                }
                first = false;
                if (active)
                    complete.push_back(std::move(current));
                active = false;
                previousId = id;
                if (kind == kLogCheckpoint) {
                    goodEnd = (position + 1) % kLogBlocks;
                    continue;
                }
                current = ReplayTransaction();
                current.id = id;
                current.firstBlock = kFirstLogBlock + position;
                current.pages = load16(block + 12);
                active = true;
                goodEnd = position;
            } else if (kind != kLogContinuation || !active || id != current.id || current.complete()) {
                if (kind != kLogContinuation)
                    logError("disk cache: invalid log block header, log recovery terminated\n");
                stop = true;
                break;
            }
            // Records and units of the block's payload.
            uint32_t at = kLogBlockHeaderSize;
            while (at < kBlockSize && !current.complete()) {
                if (current.unitsLeft > 0) {
                    ReplayRecord& record = current.records.back();
                    record.units.insert(record.units.end(), block + at, block + at + kUnitSize);
                    at += kUnitSize;
                    --current.unitsLeft;
                    continue;
                }
                if (at + kRecordHeaderSize > kBlockSize)
                    break;
                const uint8_t* header = block + at;
                ReplayRecord record;
                record.page = load32(header + 4);
                std::memcpy(record.mask, header + 16, sizeof record.mask);
                uint32_t units = unitCount(record.mask);
                if (load32(header) != kRecordMagic || load32(header + 8) != units * kUnitSize
                    || record.page >= kMaxClusters * kPagesPerCluster) {
                    logError("disk cache: invalid log entry header, log recovery terminated\n");
                    stop = true;
                    break;
                }
                current.records.push_back(std::move(record));
                current.unitsLeft = units;
                at += kRecordHeaderSize;
            }
            if (active && current.complete())
                goodEnd = (position + 1) % kLogBlocks;
        }
        index = (index + count) % kLogBlocks;
    }
    if (active && current.complete())
        complete.push_back(std::move(current));

    // Apply: each page takes the logged units and stays dirty, held by a
    // logged transaction, until the next write-back.
    for (ReplayTransaction& replayed : complete) {
        open_ = std::make_unique<Transaction>();
        open_->id = replayed.id;
        open_->firstBlock = replayed.firstBlock;
        for (const ReplayRecord& record : replayed.records) {
            PageRef page;
            if (getPage(record.page, true, &page) != kStatusSuccess) {
                logError("disk cache: could not fetch update page, log recovery terminated\n");
                open_.reset();
                return kErrIoFailed;
            }
            const uint8_t* unit = record.units.data();
            for (uint32_t u = 0; u < kUnitsPerPage; ++u) {
                if (!testBit(record.mask, u))
                    continue;
                std::memcpy(page.data() + u * kUnitSize, unit, kUnitSize);
                page.changed(u * kUnitSize, kUnitSize);
                unit += kUnitSize;
            }
        }
        if (open_->frames.empty())
            open_.reset();
        else
            logged_.push_back(std::move(open_));
    }
    bufferStart_ = goodEnd;
    return kStatusSuccess;
}
