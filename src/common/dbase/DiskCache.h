// DiskCache: the persistent store of downloaded items, kept in "cache.dat"
// (and side files "cache-%d.dat") in one directory. Entries are byte blobs
// keyed by an item id and a source id. Space is reclaimed a cluster at a time,
// least recently used first; metadata changes are atomic through a redo log,
// so a crash loses at most the last changes, and a read returns either the
// exact bytes stored or a miss. Every method takes the cache's lock, so any
// thread may call it.
#pragma once

#include "common/base/Lock.h"
#include "common/base/Status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CacheFileSystem;
class DiskCacheStore;
struct EntryHandle;

// One directory entry as the diagnostics see it.
struct DiskCacheListing {
    uint32_t words[4] = {};
    uint16_t source = 0;
    bool sideFile = false;
    uint32_t location = 0; // first block, or side-file number
    uint32_t blocks = 0; // modulo 512 for side files
    bool valid = false; // false: stale, reads as absent
    uint32_t page = 0; // the directory page holding it
};

// The four 32-bit words that name one server item.
struct DiskCacheId {
    uint32_t words[4] = {};
};

// A caller's buffer: data must be aligned to DiskCache::bufferAlignment() and
// capacity a multiple of DiskCache::sectorSize().
struct DiskCacheBuffer {
    uint8_t* data = nullptr;
    uint32_t length = 0; // bytes in use
    uint32_t capacity = 0; // bytes available
};

struct DiskCacheOptions {
    bool unbuffered = false; // O_DIRECT for entry data and pages
    bool clearRequested = false; // start with an empty file
    CacheFileSystem* fileSystem = nullptr; // null: the real one
    int pageFrames = 0; // metadata pages cached; 0: the standard 128 (tests shrink it)
};

class DiskCache {
public:
    // Creates directory, then opens, recovers or creates "cache.dat" in it.
    // sizeLimit is clamped to 32 MB..2 GB.
    DiskCache(const std::u16string& directory, uint64_t sizeLimit, const DiskCacheOptions& options = {});
    // Checkpoints and closes.
    ~DiskCache();
    DiskCache(const DiskCache&) = delete;
    DiskCache& operator=(const DiskCache&) = delete;

    // Id 1..0x7FFF for (name, key); 0 when no file is open or the name is not
    // 1..119 characters of 8 bits. A ninth source replaces the oldest.
    uint16_t registerSource(const std::u16string& name, uint16_t key);
    // New size limit, clamped and rounded up to 256 KB.
    void resize(uint64_t sizeLimit);
    // 0 and a handle; kErrFileNotFound when absent; kErrIoFailed on failure.
    Status openEntry(uint16_t source, const DiskCacheId& id, EntryHandle** handle);
    // 0 and a handle on room for size bytes; kErrObjectExists when present.
    Status storeEntry(uint16_t source, const DiskCacheId& id, uint32_t size, EntryHandle** handle);
    // 0, or kErrFileNotFound when absent.
    Status deleteEntry(uint16_t source, const DiskCacheId& id);
    // Capacity a read buffer needs for the entry (a multiple of the sector
    // size); 0 for an unknown or stale handle.
    uint32_t validateHandle(EntryHandle* handle);
    // Reads the entry, setting buffer.length to its exact length. A record
    // that does not check out reads as kErrFileNotFound (a miss);
    // kErrInvalidArgument for an unaligned or too small buffer.
    Status readEntry(EntryHandle* handle, DiskCacheBuffer& buffer);
    // Writes buffer.length bytes (at most the size given to storeEntry) and
    // zero-fills the rest of the entry.
    Status writeEntry(EntryHandle* handle, const DiskCacheBuffer& buffer);
    void closeEntry(EntryHandle* handle);
    // 0 once every committed change is durable: "cache.dat", the side files
    // and their names in the directory.
    Status checkpoint();
    // Deletes the file and starts an empty one with the current limit.
    Status clear();

    // Diagnostics for the developer tool and tests: every directory entry;
    // the consistency check (problems appended, true when none); whether the
    // file could not be loaded at open and was rebuilt empty.
    Status forEachEntry(const std::function<void(const DiskCacheListing&)>& visit);
    bool verify(std::vector<std::string>* problems);
    bool rebuiltAtOpen();

    uint32_t bufferAlignment() const;
    uint32_t sectorSize() const;
    bool isOpen();

private:
    Lock lock_;
    std::unique_ptr<DiskCacheStore> store_;
};
