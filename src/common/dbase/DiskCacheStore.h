// DiskCacheStore: the engine behind DiskCache. It owns the open "cache.dat",
// a 128-frame page cache over its metadata, the redo log that makes every
// metadata change atomic, the in-memory cluster table with its LRU lists, the
// directory and the open entry handles. Single-threaded: the facade's lock
// serialises every call.
//
// Write-ahead rule: a page changed by a transaction reaches the file only
// after the transaction's log records are durable (flushed and synced), and
// never while the transaction is still open.
//
// Ordering rule of the log: writes between two syncs may reach the disk in
// any subset and order, so every log block names as its replay start a
// transaction whose first block is already durable, and no block names a
// start past a transaction whose pages are not yet durable. Log space behind
// the start that the newest durable block names is never reused: when the
// log runs short, pages are written back and synced and a marker block with
// the advanced start is made durable first. Transaction ids are consecutive
// in the log; replay starts at the newest block's start and stops at the
// first gap, so a lost write cuts the log there and nothing after it counts.
//
// Side files are outside the log: their bytes are checked on every read (a
// lost write reads as a miss), and a checkpoint syncs every side file written
// since the last one, then the directory that names them, before the cache
// file's own pages.
//
// After a failed write the store stops writing; the next call reloads the
// file (what is on disk is what a crash at that write would have left), or
// rebuilds it empty when the damage is in the file itself.
#pragma once

#include "common/dbase/CacheFile.h"
#include "common/dbase/DiskCache.h"
#include "common/dbase/DiskCacheFormat.h"

#include <cstdarg>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace dcstore {

// Doubly linked lists threaded through an array of elements; each element is
// in at most one list. Front is the most recent, back the oldest.
class IndexLists {
public:
    static constexpr int kNone = -1;
    IndexLists(int elements, int lists);
    void pushFront(int list, int element);
    void remove(int element);
    void moveToFront(int list, int element)
    {
        remove(element);
        pushFront(list, element);
    }
    int front(int list) const { return heads_[list]; }
    int back(int list) const { return tails_[list]; }
    int towardsBack(int element) const { return next_[element]; }
    int towardsFront(int element) const { return prev_[element]; }
    int listOf(int element) const { return member_[element]; }
    int count(int list) const { return counts_[list]; }

private:
    std::vector<int> next_, prev_, member_, heads_, tails_, counts_;
};

struct Transaction;

struct PageFrame {
    int pins = 0;
    bool inTable = false;
    bool valid = false;
    bool dirty = false;
    uint32_t page = 0;
    uint8_t* buffer = nullptr;
    uint8_t mask[dcformat::kUnitsPerPage / 8] = {};
    uint32_t dirtyBytes = 0;
    std::vector<Transaction*> transactions; // holds = size()
};

struct Transaction {
    uint32_t id = 0;
    uint32_t estimate = 0;
    uint32_t firstBlock = 0; // absolute log position, set at commit
    std::vector<int> frames; // oldest link first
};

struct ClusterRecord {
    dcformat::ClusterMapEntry map;
    uint32_t openHandles = 0;
};

// Cluster lists.
enum ClusterList { kOpenList, kDirectoryList, kDataList, kFreeList, kBeyondList, kClusterLists };
// Frame lists.
enum FrameList { kPinnedFrames, kHeldFrames, kFreeFrames, kFrameLists };

// Memory aligned for unbuffered I/O.
struct AlignedBuffer {
    explicit AlignedBuffer(size_t bytes);
    ~AlignedBuffer();
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    uint8_t* data;
};

// Error and notice lines of the disk cache.
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace dcstore

struct EntryHandle {
    uint64_t sequence = 0;
    uint8_t id[16] = {};
    uint32_t generation = 0;
    uint32_t block = 0; // first block, or side-file number
    uint32_t blocks = 0; // whole blocks of the entry (true count for side files)
    uint16_t source = 0;
    bool sideFile = false;
    bool defunct = false; // deleted or cleared while open
    uint32_t epoch = 0; // the store's load the handle belongs to
    std::unique_ptr<CacheFile> side;
};

// One valid directory entry, as fsck and the tool see it.
struct DiskCacheEntryInfo {
    dcformat::DirectoryEntry entry;
    uint32_t page = 0;
    bool valid = false;
};

class DiskCacheStore {
    using AlignedBuffer = dcstore::AlignedBuffer;
    using PageFrame = dcstore::PageFrame;
    using Transaction = dcstore::Transaction;

public:
    static constexpr int kFrames = 128;
    static constexpr uint32_t kLogBufferBlocks = 32;

    // frames: size of the page cache (0: kFrames; tests shrink it).
    DiskCacheStore(
        CacheFileSystem& fileSystem, std::string directory, uint64_t sizeLimit, bool unbuffered, int frames = 0);
    ~DiskCacheStore();

    // At the start of every call: a failed store reloads (or rebuilds) its file.
    void recoverIfFailed();
    // Opens, recovers or creates the file (the facade's constructor).
    void open(bool clearRequested);
    bool isOpen() const { return file_ != nullptr && !failed_; }
    // Checkpoints (unless failed) and closes; a failed store deletes its file.
    void close();

    uint16_t registerSource(const std::string& name, uint16_t key);
    void resize(uint64_t sizeLimit);
    Status openEntry(uint16_t source, const uint8_t* id, EntryHandle** handle);
    Status storeEntry(uint16_t source, const uint8_t* id, uint32_t size, EntryHandle** handle);
    Status deleteEntry(uint16_t source, const uint8_t* id);
    uint32_t validateHandle(EntryHandle* handle);
    Status readEntry(EntryHandle* handle, DiskCacheBuffer& buffer);
    Status writeEntry(EntryHandle* handle, const DiskCacheBuffer& buffer);
    void closeEntry(EntryHandle* handle);
    Status checkpoint();
    Status clear();

    // Every directory entry of every directory page (for fsck and listing).
    Status forEachEntry(const std::function<void(const DiskCacheEntryInfo&)>& visit);
    // Consistency check of the open file: bitmaps against the directory, map
    // entries against bitmaps, directory page ranges against the hash table.
    // Problems are appended to *problems; returns true when none.
    bool verify(std::vector<std::string>* problems);
    const std::string& path() const { return path_; }
    uint64_t sizeLimit() const;
    std::string sideFilePath(uint32_t number) const;
    // The file could not be loaded at open and was rebuilt empty.
    bool rebuiltAtOpen() const { return rebuilt_; }

private:
    using Frame = int;

    // --- page cache and redo log (DiskCacheLog.cpp) ---
    // A pinned page, released when the reference goes.
    class PageRef {
    public:
        PageRef() = default;
        ~PageRef() { reset(); }
        PageRef(const PageRef&) = delete;
        PageRef& operator=(const PageRef&) = delete;
        void reset()
        {
            if (store_)
                store_->releasePage(frame_);
            store_ = nullptr;
        }
        uint8_t* data() const { return store_->frames_[frame_].buffer; }
        int frame() const { return frame_; }
        uint32_t page() const { return store_->frames_[frame_].page; }
        // Marks bytes [offset, offset + length) changed in the open transaction.
        void changed(uint32_t offset, uint32_t length) const { store_->markChanged(frame_, offset, length); }

    private:
        friend class DiskCacheStore;
        DiskCacheStore* store_ = nullptr;
        int frame_ = -1;
    };
    Status getPage(uint32_t page, bool read, PageRef* ref);
    void releasePage(Frame frame);
    void markChanged(Frame frame, uint32_t offset, uint32_t length);
    Status writeBack(Frame frame);
    Status takeFreeFrame(Frame* frame);
    Status beginTransaction(uint32_t estimate);
    Status commit();
    Status layOutTransaction(std::unique_ptr<Transaction> transaction);
    void abort();
    Status reserveLog(uint32_t blocks);
    Status flushLog();
    Status syncFile();
    Status appendMarker(uint32_t start);
    void noteBuffered(uint32_t firstBlock, uint32_t start);
    uint32_t blocksBehind(uint32_t position) const;
    uint32_t replayStart() const;
    uint32_t takeTransactionId();
    Status writeBackOldestLogged();
    Status checkpointLocked();
    uint32_t writePosition() const;
    uint32_t oldestNeeded() const;
    uint32_t logUsed() const;
    Status loadFile();
    Status replayLog();
    Status buildClusterTable();
    Status formatFile();
    // Stops writing; damage: the file itself is wrong, so reloading cannot help.
    void fail(const char* what, bool damage = false);
    Status rebuildInPlace();
    void dropTransactionLinks(Transaction* transaction);
    void unlinkFrame(Frame frame);
    void resetPageCache();

    // --- engine (DiskCacheStore.cpp) ---
    // Where an entry is, or would be inserted.
    struct Lookup {
        uint32_t page = 0;
        uint32_t index = 0;
        uint32_t count = 0;
        uint16_t hash = 0;
        uint16_t low = 0;
        uint16_t high = 0;
        dcformat::DirectoryEntry entry;
    };
    Status lookup(uint16_t source, const uint8_t* id, Lookup* result);
    Status lookupValid(uint16_t source, const uint8_t* id, Lookup* result);
    bool entryValid(const dcformat::DirectoryEntry& entry) const;
    bool sourcePresent(uint16_t source) const;
    Status touchCluster(uint32_t cluster, bool opening);
    Status saveTouchedClusters();
    Status allocateBlocks(uint32_t blocks, uint16_t kind, uint32_t* block, uint32_t* generation);
    Status chooseCluster(uint32_t blocks, uint16_t kind, uint32_t* cluster);
    Status wipeCluster(uint32_t cluster);
    Status freeBlocks(uint32_t block, uint32_t blocks);
    Status writeMap(uint32_t cluster);
    void updateClusterUse(uint32_t cluster, bool opening);
    bool entryWellFormed(const dcformat::DirectoryEntry& entry) const;
    bool directoryPageNumberValid(uint32_t page) const;
    Status insertEntry(const Lookup& where, const dcformat::DirectoryEntry& entry);
    Status removeEntryAt(uint32_t page, uint32_t index);
    void markHandlesDefunct(uint16_t source, const uint8_t* id);
    Status collectDirectoryPages(std::vector<uint32_t>* pages);
    Status compactPage(uint32_t page);
    Status splitPage(uint32_t page);
    Status purgePage(uint32_t page);
    Status setHeaderField(size_t offset, const uint8_t* bytes, size_t length);
    Status setHeader32(size_t offset, uint32_t value);
    Status applyResize(uint32_t limit);
    Status shrinkTo(uint32_t keptClusters);
    Status removeSideFile(uint32_t number);
    Status sweepSideFiles();
    Status syncSideFiles();
    void refuseSideFile(uint32_t size);
    void endSideFileRefusals();
    void placeCluster(uint32_t cluster);
    uint32_t sideFileClusters() const;
    uint32_t now();
    Status openOrCreate(bool clearRequested);
    void deleteFile();

    CacheFileSystem& fs_;
    std::string directory_;
    std::string path_;
    uint32_t requestedLimit_;
    bool unbuffered_;
    uint64_t nextSequence_ = 1;

    // Page cache.
    std::vector<PageFrame> frames_;
    AlignedBuffer frameMemory_;
    std::unordered_map<uint32_t, Frame> pageTable_;
    dcstore::IndexLists frameLists_;

    // Log state.
    std::unique_ptr<Transaction> open_;
    std::vector<std::unique_ptr<Transaction>> buffered_; // committed, in the log buffer
    std::vector<std::unique_ptr<Transaction>> logged_; // in the log, oldest first
    uint32_t nextTransactionId_ = 1;
    AlignedBuffer logBuffer_;
    uint32_t bufferStart_ = 0; // block offset of the buffer inside the log
    uint32_t bufferUsed_ = 0; // blocks
    bool unsynced_ = false; // log, pages or entry data written since the last sync
    // Log or entry data written since the last sync: pages written back
    // alone need no sync before the next page goes, since every record they
    // carry out is durable already.
    bool orderedUnsynced_ = false;
    // Ring positions (absolute log blocks) for the ordering rule: the start
    // named by the last block in the buffer and by the last block flushed,
    // the first block of the last transaction flushed and of the last one
    // synced, and the start the newest durable block names.
    uint32_t bufferedStart_ = 0, bufferedFirst_ = 0;
    uint32_t flushedStart_ = 0, flushedFirst_ = 0;
    uint32_t durableFirst_ = 0;
    uint32_t durableStart_ = 0;
    bool anyDurable_ = false, flushedAny_ = false;
    std::vector<uint32_t> finishedUnsynced_; // first blocks of transactions whose pages are not yet synced
    bool failed_ = false;
    bool damaged_ = false;
    bool reloadNeeded_ = false; // the pages hold changes the log never will
    std::unique_ptr<Transaction> unlaid_; // committed, records not yet in the buffer
    int recoveries_ = 0;
    uint32_t epoch_ = 1;

    std::unique_ptr<CacheFile> file_;
    uint8_t header_[dcformat::kHeaderBytes] = {};
    std::vector<dcstore::ClusterRecord> clusters_;
    dcstore::IndexLists clusterLists_;
    std::unordered_map<EntryHandle*, std::unique_ptr<EntryHandle>> handles_;
    std::unordered_map<uint32_t, uint64_t> sideSizes_; // side-file number -> bytes
    uint64_t sideBytes_ = 0;
    std::vector<uint32_t> unsyncedSideFiles_; // written since the last checkpoint
    bool namesUnsynced_ = false; // files made or removed in the directory since the last checkpoint
    uint32_t sideFileRefusals_ = 0; // stores refused in a row for want of side-file room
    bool rebuilt_ = false;
    std::vector<uint32_t> touched_; // clusters whose use is not in the file yet
    std::vector<bool> touchedFlags_;
    AlignedBuffer scratch_; // one cluster for tails and side-file reads

    // Clock: wall time at first use, advanced by a monotonic clock.
    bool clockStarted_ = false;
    uint32_t clockBase_ = 0;
    double clockStart_ = 0;
};
