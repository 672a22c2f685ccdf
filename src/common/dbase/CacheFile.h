// The file layer of the disk cache: every byte the cache reads or writes goes
// through CacheFile and CacheFileSystem, so tests can hand the engine files
// that fail or tear after a number of operations. The POSIX implementation
// maps the system's unbuffered, write-through, share-mode files to open(2)
// with O_DIRECT (dropped where the file system refuses it), pread/pwrite,
// fdatasync and flock.
#pragma once

#include "common/base/Status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One open file. Offsets and lengths are in bytes; with unbuffered I/O they
// and the buffers must be multiples of kDirectIoAlignment.
class CacheFile {
public:
    virtual ~CacheFile() = default;
    // Reads up to length bytes; *done receives the count read (short at the end of the file).
    virtual Status readAt(uint64_t offset, void* data, size_t length, size_t* done) = 0;
    // Writes all length bytes or fails.
    virtual Status writeAt(uint64_t offset, const void* data, size_t length) = 0;
    // Makes every write so far durable (fdatasync): the write-ahead barrier.
    virtual Status sync() = 0;
    virtual Status size(uint64_t* bytes) = 0;
    virtual Status setSize(uint64_t bytes) = 0;
};

enum class CacheFileOpen {
    readOnly, // existing file, read only
    readWrite, // existing file
    createNew, // fails when the file exists
    createAlways, // created or truncated
};

struct CacheFileFlags {
    bool unbuffered = false; // O_DIRECT where the file system allows it
    bool exclusive = false; // flock: a second holder gets kErrObjectActive
    // Reads of a buffered file are copied from a read-only shared mapping (no
    // system call) wherever the range lies within the file's known size; the
    // rest are read with pread. For a file read often and kept open; ignored
    // with unbuffered.
    bool mappedReads = false;
};

// Buffers and offsets of unbuffered transfers are aligned to this; 4096 also
// serves devices with 4 KB logical sectors.
constexpr size_t kDirectIoAlignment = 4096;

// The operations on names: open, remove, list, make directories, and the
// barrier that makes a directory's creations and removals durable (a synced
// file whose name was never synced may be gone after a crash).
class CacheFileSystem {
public:
    virtual ~CacheFileSystem() = default;
    // kErrFileNotFound when an existing file is wanted and missing,
    // kErrObjectActive when the lock is held elsewhere, kErrInvalidArgument
    // when the path is a symbolic link (never followed), kErrFileOpenFailed otherwise.
    virtual Status open(
        const std::string& path, CacheFileOpen mode, CacheFileFlags flags, std::unique_ptr<CacheFile>* file)
        = 0;
    virtual Status remove(const std::string& path) = 0;
    virtual Status list(const std::string& directory, std::vector<std::string>* names) = 0;
    virtual Status createDirectories(const std::string& directory) = 0;
    // Makes every creation and removal of a name in directory durable (fsync of the directory).
    virtual Status syncDirectory(const std::string& directory) = 0;
};

// The process's real file system.
CacheFileSystem& posixCacheFileSystem();
