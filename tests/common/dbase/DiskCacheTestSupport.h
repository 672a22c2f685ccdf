// Shared helpers of the disk cache tests: a scratch directory, aligned
// buffers, entry bytes that follow from the id, and store/fetch in the order
// the fetcher uses.
#pragma once

#include "common/dbase/DiskCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace dctest {

// A fresh directory under the build tree, removed afterwards.
class ScratchDirectory {
public:
    // The process id keeps test processes that run at the same time apart. Within one process, two
    // objects with the same name share a directory, and the later constructor empties it.
    explicit ScratchDirectory(const std::string& name)
        : path_(std::string(OV3D_BINARY_DIR) + "/test-scratch/" + name + "-" + std::to_string(::getpid()))
    {
        // Process ids get reused, so a run that ended before its destructor may have left this
        // very path behind.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    // Widens char by char without decoding, so the path has to be ASCII.
    std::u16string wide() const { return std::u16string(path_.begin(), path_.end()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct AlignedBlock {
    explicit AlignedBlock(uint32_t capacity)
    {
        // Rounds up to whole 4096-byte pages, as aligned_alloc wants a size that is a multiple of
        // the alignment: 1 gives 4096, 4097 gives 8192, and 0 is lifted to 4096 by the max.
        block.capacity = std::max<uint32_t>((capacity + 4095) / 4096 * 4096, 4096);
        block.data = static_cast<uint8_t*>(std::aligned_alloc(4096, block.capacity));
        std::memset(block.data, 0, block.capacity);
    }
    ~AlignedBlock() { std::free(block.data); }
    // The destructor frees the block, so a copy would free it twice.
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
    DiskCacheBuffer block;
};

inline DiskCacheId makeId(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0)
{
    return { { a, b, c, d } };
}

inline std::vector<uint8_t> patternFor(const DiskCacheId& id, uint32_t length)
{
    std::vector<uint8_t> bytes(length);
    // The length goes into the seed too, so one id stored at two lengths gets different byte
    // sequences, not a prefix of the other.
    uint32_t x = id.words[0] * 2654435761u ^ id.words[1] * 40503u ^ id.words[2] ^ length;
    for (uint32_t i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        bytes[i] = uint8_t(x >> 24);
    }
    return bytes;
}

// storeEntry, writeEntry, closeEntry; a failed write deletes the entry.
inline Status storeBytes(DiskCache& cache, uint16_t source, const DiskCacheId& id, const std::vector<uint8_t>& bytes)
{
    EntryHandle* handle = nullptr;
    Status status = cache.storeEntry(source, id, uint32_t(bytes.size()), &handle);
    if (status != kStatusSuccess)
        return status;
    AlignedBlock buffer(uint32_t(bytes.size()));
    if (!bytes.empty())
        std::memcpy(buffer.block.data, bytes.data(), bytes.size());
    // The length is the exact byte count, while the capacity is rounded: 5000 bytes travel in a
    // block of 8192.
    buffer.block.length = uint32_t(bytes.size());
    status = cache.writeEntry(handle, buffer.block);
    // Closes on success and failure alike, and before the delete below, so no handle is held on
    // the entry by then.
    cache.closeEntry(handle);
    if (status != kStatusSuccess)
        cache.deleteEntry(source, id);
    return status;
}

// openEntry, validateHandle, readEntry, closeEntry.
inline Status fetchBytes(DiskCache& cache, uint16_t source, const DiskCacheId& id, std::vector<uint8_t>* bytes)
{
    EntryHandle* handle = nullptr;
    Status status = cache.openEntry(source, id, &handle);
    if (status != kStatusSuccess)
        return status;
    uint32_t size = cache.validateHandle(handle);
    AlignedBlock buffer(size);
    // A size of 0 counts as a failed validation and skips the read, but the handle is still
    // closed. On failure the caller's vector stays as it was.
    status = size == 0 ? kErrIoFailed : cache.readEntry(handle, buffer.block);
    cache.closeEntry(handle);
    if (status == kStatusSuccess)
        bytes->assign(buffer.block.data, buffer.block.data + buffer.block.length);
    return status;
}

// Overwrites bytes of a file in place, as another program would.
inline void patchFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    // Neither O_CREAT nor O_TRUNC: the file must exist, and the bytes outside the patch stay.
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    ::close(fd);
}

inline std::vector<std::string> problemsOf(DiskCache& cache)
{
    std::vector<std::string> problems;
    cache.verify(&problems);
    return problems;
}

} // namespace dctest
