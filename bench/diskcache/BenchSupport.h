// Shared pieces of the disk cache benchmarks: scratch directories, payloads,
// ids and the fill levels every store uses.
#pragma once

#include "common/dbase/DiskCache.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>

namespace dcbench {

// Every store runs with a 256 MB budget; "full" stores twice what fits.
constexpr uint64_t kCacheBytes = 256u << 20;

// For 2048 bytes, 2591 / 512 gives 5 blocks, 512 / 5 gives 102 entries a cluster, and 1024 - 8
// clusters hold 1016 * 102 = 103632 entries.
inline uint32_t liveEntries(uint32_t size)
{
    // Entries that fit: whole clusters of data, less the metadata and a
    // cluster for directory pages.
    uint32_t blocks = (size + 32 + 511) / 512;
    uint32_t perCluster = 512 / blocks;
    return uint32_t(kCacheBytes / 262144 - 8) * perCluster;
}

// With 2048-byte entries, half full is 51816 stores and full is 207264. missPath also uses the
// half count as the distance between a new id and the old one it deletes.
inline uint32_t entriesFor(uint32_t size, bool full)
{
    return full ? 2 * liveEntries(size) : liveEntries(size) / 2;
}

class Scratch {
public:
    explicit Scratch(const std::string& name)
    {
        const char* base = std::getenv("OV3D_BENCH_DIR");
        // The process id and the counter keep apart the directories of parallel runs and of
        // several stores in one run.
        path_ = std::string(base ? base : "/tmp") + "/ov3d-bench-" + name + "-" + std::to_string(::getpid()) + "-"
            + std::to_string(counter()++);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    // Widens byte by byte, so the result names the same directory only while the path is ASCII.
    std::u16string wide() const { return std::u16string(path_.begin(), path_.end()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }
    std::string path_;
};

// The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 2048 becomes
// 4096 and 6144 becomes 8192.
struct AlignedBuffer {
    explicit AlignedBuffer(uint32_t bytes)
        : capacity((bytes + 4095) / 4096 * 4096)
    {
        data = static_cast<uint8_t*>(std::aligned_alloc(4096, capacity));
        std::memset(data, 0x5A, capacity);
    }
    ~AlignedBuffer() { std::free(data); }
    uint8_t* data;
    uint32_t capacity;
};

struct Payload {
    explicit Payload(uint32_t size)
        : buffer(size)
        , length(size)
    {
    }
    AlignedBuffer buffer;
    uint32_t length;
};

// A xorshift generator: the same seed repeats the same sequence. The seed must not be 0, because
// the state would then stay 0.
struct Random {
    explicit Random(uint64_t seed)
        : state(seed)
    {
    }
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    uint64_t state;
};

// Entry sizes 2-64 KB, half full and full.
template <typename Bench> void sizeAndFillArguments(Bench* bench)
{
    bench->ArgNames({ "bytes", "full" });
    for (int full : { 0, 1 })
        for (int size : { 2048, 16384, 65536 })
            bench->Args({ size, full });
}

// The second word is n itself, so different n give different ids even though the product wraps at
// 32 bits.
inline DiskCacheId idOf(uint32_t n)
{
    return { { 0x00030000u | (n & 0xFF), n, n * 2654435761u, 0 } };
}
inline uint64_t keyOf(uint32_t n)
{
    return uint64_t(n) * 2654435761u ^ 0x30000;
}

inline Status storeOne(DiskCache& cache, uint16_t source, uint32_t n, Payload& payload)
{
    EntryHandle* handle = nullptr;
    Status status = cache.storeEntry(source, idOf(n), payload.length, &handle);
    if (status != kStatusSuccess)
        return status;
    DiskCacheBuffer block { payload.buffer.data, payload.length, payload.buffer.capacity };
    status = cache.writeEntry(handle, block);
    // Closed whether or not the write succeeded; the caller gets the write's status.
    cache.closeEntry(handle);
    return status;
}

} // namespace dcbench
