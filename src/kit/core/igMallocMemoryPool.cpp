#include "kit/core/igMallocMemoryPool.h"

#include "kit/core/MemoryBlockHeader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using kit::BlockHeader;
using kit::ChunkPrefix;
using kit::headerOf;
using kit::kBlockHeaderSize;

namespace {

// Alignments up to this are served by plain blocks; above it a block is laid
// out with its own padding (and bit 2 set in its header).
constexpr uint16_t kPlainAlignment = 4;
// Blocks of a multi-block chunk start at this alignment, like plain blocks.
constexpr size_t kChunkBlockAlignment = 16;
// allocateMultiple serves at most this many blocks (its count is 16 bits).
constexpr uint32_t kMultipleCountMask = 0xFFFF;

constexpr char kDumpText[] = "The method dump() has no meaning for an igMallocMemoryPool\n";

bool isPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// The statistics counters are 32-bit fields; they wrap instead of overflowing.
void countUp(int32_t& counter, uint32_t amount = 1)
{
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + amount);
}

bool roundUp(size_t value, size_t alignment, size_t* result)
{
    if (__builtin_add_overflow(value, alignment - 1, result))
        return false;
    *result &= ~(alignment - 1);
    return true;
}

} // namespace

// Holds the pool's lock, if it has one, for the length of one operation.
// Operations forward to each other only through the unlocked variants, so the
// lock is never taken twice.
class igMallocMemoryPool::LockScope {
public:
    explicit LockScope(const igMallocMemoryPool& pool)
        : _lock(pool._allocationLock.get())
    {
        if (_lock != nullptr)
            _lock->acquire();
    }
    ~LockScope()
    {
        if (_lock != nullptr)
            _lock->release();
    }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    std::binary_semaphore* _lock;
};

igMallocMemoryPool::~igMallocMemoryPool() = default;

bool igMallocMemoryPool::usesSecondaryRegistry() const
{
    return false;
}

uint32_t igMallocMemoryPool::activate()
{
    _isActive = true;
    _allocedBytes = 0;
    _nAllocs = 0;
    _nFrees = 0;
    _size = 0;
    return 0;
}

void igMallocMemoryPool::deactivate()
{
    _isActive = false;
}
bool igMallocMemoryPool::isActive() const
{
    return _isActive;
}

igResult igMallocMemoryPool::setThreadSafe(bool on)
{
    if (on && !_allocationLock) {
        _allocationLock = std::make_unique<std::binary_semaphore>(1);
    } else if (!on && _allocationLock) {
        // Out of the pool first, then wait for the operation that may hold it.
        std::unique_ptr<std::binary_semaphore> lock = std::move(_allocationLock);
        lock->acquire();
        lock->release();
    }
    return kSuccess;
}

igResult igMallocMemoryPool::setPoolSize(uint64_t size)
{
    _size = size;
    return kSuccess;
}

uint64_t igMallocMemoryPool::getPoolSize() const
{
    return _size;
}
void igMallocMemoryPool::setAlignment(uint16_t alignment)
{
    _alignment = alignment;
}
uint16_t igMallocMemoryPool::getAlignment() const
{
    return _alignment;
}
void igMallocMemoryPool::setElementSize(uint32_t size)
{
    _elementSize = size;
}
uint32_t igMallocMemoryPool::getElementSize() const
{
    return _elementSize;
}
void igMallocMemoryPool::setMaxSize(uint64_t size)
{
    _maxSize = size;
}
uint64_t igMallocMemoryPool::getMaxSize() const
{
    return _maxSize;
}
uint64_t igMallocMemoryPool::getAvailableBytes() const
{
    return _maxSize - _allocedBytes;
}
uint64_t igMallocMemoryPool::getAllocedBytes() const
{
    return _allocedBytes;
}
uint64_t igMallocMemoryPool::getFreeBytes() const
{
    return _maxSize - _allocedBytes;
}

void* igMallocMemoryPool::allocateElement()
{
    return allocate(_elementSize);
}

void* igMallocMemoryPool::allocate(size_t size)
{
    LockScope scope(*this);
    return serve(size, 0, false);
}

void* igMallocMemoryPool::allocateAligned(size_t size, uint16_t alignment)
{
    LockScope scope(*this);
    return serve(size, alignment, false);
}

void* igMallocMemoryPool::allocateZeroed(size_t count, size_t size)
{
    LockScope scope(*this);
    return serveZeroed(count, size, 0);
}

void* igMallocMemoryPool::allocateZeroedAligned(size_t count, size_t size, uint16_t alignment)
{
    LockScope scope(*this);
    return serveZeroed(count, size, alignment);
}

void* igMallocMemoryPool::reallocateAligned(void* block, size_t size, uint16_t alignment)
{
    LockScope scope(*this);
    return reallocateAlignedUnlocked(block, size, alignment);
}

void igMallocMemoryPool::free(void* block)
{
    LockScope scope(*this);
    freeUnlocked(block);
}

// Equal to the limit is still served.
bool igMallocMemoryPool::withinLimit(uint64_t bytes) const
{
    return _allocedBytes <= _maxSize && bytes <= _maxSize - _allocedBytes;
}

uint32_t igMallocMemoryPool::headerFlags(uint32_t layoutBits) const
{
    uint32_t code = getPoolIndex(this);
    uint32_t position = std::min<uint32_t>(code / 2, kit::kHeaderPositionMask);
    return kit::kHeaderMarkBit | layoutBits | (position << kit::kHeaderPositionShift) | (code << kit::kHeaderCodeShift)
        | (kit::kHeaderMagic << kit::kHeaderMagicShift);
}

void* igMallocMemoryPool::finishBlock(void* headerAddress, size_t size, uint32_t distance, uint32_t layoutBits)
{
    auto* header = static_cast<BlockHeader*>(headerAddress);
    header->size = size;
    header->distance = distance;
    header->flags = headerFlags(layoutBits);
    _allocedBytes += size;
    countUp(_nAllocs);
    return static_cast<char*>(headerAddress) + kBlockHeaderSize;
}

void* igMallocMemoryPool::plainBlock(size_t size, bool zeroed)
{
    size_t total;
    if (!kit::BlockCache::heapBytes(size, &total))
        return nullptr;
    char* raw = static_cast<char*>(_blockCache.take(size));
    if (raw != nullptr) {
        if (zeroed)
            std::memset(raw + kBlockHeaderSize, 0, size);
    } else {
        raw = static_cast<char*>(zeroed ? std::calloc(total, 1) : std::malloc(total));
        if (raw == nullptr)
            return nullptr;
    }
    kit::BlockCache::markSlack(raw + kBlockHeaderSize, size);
    return finishBlock(raw, size, 0, 0);
}

// One heap allocation of size + alignment + header bytes; the block starts at
// the first multiple of the alignment with room for the header before it.
void* igMallocMemoryPool::alignedBlock(size_t size, uint16_t alignment, bool zeroed)
{
    size_t total;
    if (__builtin_add_overflow(size, size_t { alignment } + kBlockHeaderSize, &total))
        return nullptr;
    char* raw = static_cast<char*>(zeroed ? std::calloc(total, 1) : std::malloc(total));
    if (raw == nullptr)
        return nullptr;
    uintptr_t firstBlock = reinterpret_cast<uintptr_t>(raw) + kBlockHeaderSize;
    uintptr_t block = (firstBlock + alignment - 1) & ~uintptr_t { alignment - 1u };
    char* header = raw + (block - kBlockHeaderSize - reinterpret_cast<uintptr_t>(raw));
    return finishBlock(header, size, static_cast<uint32_t>(header - raw), kit::kHeaderAlignedBit);
}

void igMallocMemoryPool::reportRefusal(uint64_t bytes) const
{
    char text[256];
    std::snprintf(text, sizeof text,
        "igMallocMemoryPool 0x%" PRIxPTR " - refused request of %" PRIu64 " bytes\n"
        "Pool has already allocated %" PRIu64 " bytes of maximum %" PRIu64 " bytes\n",
        reinterpret_cast<uintptr_t>(this), bytes, _allocedBytes, _maxSize);
    std::fputs(text, stderr);
}

// Every allocation but the chunks: the larger of the requested and the pool's
// alignment decides between a plain and an aligned block; only aligned
// requests report a refusal by the limit.
void* igMallocMemoryPool::serve(size_t bytes, uint16_t alignment, bool zeroed)
{
    uint16_t effective = std::max(alignment, _alignment);
    if (effective <= kPlainAlignment) {
        if (!withinLimit(bytes))
            return nullptr;
        return plainBlock(bytes, zeroed);
    }
    if (!isPowerOfTwo(effective))
        return nullptr;
    if (!withinLimit(bytes)) {
        reportRefusal(bytes);
        return nullptr;
    }
    return alignedBlock(bytes, effective, zeroed);
}

void* igMallocMemoryPool::serveZeroed(size_t count, size_t size, uint16_t alignment)
{
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes))
        return nullptr;
    return serve(bytes, alignment, true);
}

void* igMallocMemoryPool::reallocate(void* block, size_t size)
{
    LockScope scope(*this);
    if (block == nullptr)
        return serve(size, 0, false);
    BlockHeader* header = headerOf(block);
    if ((header->flags & kit::kHeaderMultiBit) != 0)
        return nullptr;
    if (_alignment > kPlainAlignment)
        return reallocateAlignedUnlocked(block, size, _alignment);
    if ((header->flags & kit::kHeaderAlignedBit) != 0)
        return reallocateAlignedUnlocked(block, size, kPlainAlignment);

    uint64_t oldSize = header->size;
    // Signed: shrinking lowers the total, and the total may have been cleared by activate.
    __int128 newTotal = static_cast<__int128>(_allocedBytes) + size - oldSize;
    if (newTotal > static_cast<__int128>(_maxSize))
        return nullptr;
    size_t total;
    if (!kit::BlockCache::heapBytes(size, &total))
        return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, total));
    if (moved == nullptr)
        return nullptr;
    moved->size = size;
    moved->distance = 0;
    moved->flags = headerFlags(0);
    kit::BlockCache::markSlack(moved + 1, size);
    countUp(_nAllocs);
    countUp(_nFrees);
    _allocedBytes = _allocedBytes + size - oldSize;
    return reinterpret_cast<char*>(moved) + kBlockHeaderSize;
}

void* igMallocMemoryPool::reallocateAlignedUnlocked(void* block, size_t size, uint16_t alignment)
{
    void* moved = serve(size, alignment, false);
    if (block == nullptr || moved == nullptr)
        return moved;
    std::memcpy(moved, block, std::min<size_t>(size, headerOf(block)->size));
    freeUnlocked(block);
    return moved;
}

// Chunk layout: the prefix, then for each block a header and the block, each
// block rounded up so the next header keeps blocks 16-byte aligned.
igResult igMallocMemoryPool::allocateMultiple(uint32_t count, const size_t* sizes, void** blocks)
{
    LockScope scope(*this);
    count &= kMultipleCountMask;
    if (_alignment > kPlainAlignment)
        return kFailure;
    if (count == 0)
        return kSuccess;

    // Every header's distance back to the prefix must fit its 32-bit field.
    uint64_t sum = 0;
    size_t chunkBytes = sizeof(ChunkPrefix);
    bool representable = true;
    for (uint32_t i = 0; i < count && representable; ++i) {
        size_t rounded;
        representable = chunkBytes <= UINT32_MAX && roundUp(sizes[i], kChunkBlockAlignment, &rounded)
            && rounded <= SIZE_MAX - kBlockHeaderSize
            && !__builtin_add_overflow(chunkBytes, kBlockHeaderSize + rounded, &chunkBytes)
            && !__builtin_add_overflow(sum, sizes[i], &sum);
    }
    char* chunk = nullptr;
    if (representable && withinLimit(sum))
        chunk = static_cast<char*>(std::malloc(chunkBytes));
    if (chunk == nullptr) {
        std::fill(blocks, blocks + count, nullptr);
        return kFailure;
    }

    auto* prefix = reinterpret_cast<ChunkPrefix*>(chunk);
    prefix->total = sum;
    prefix->reserved = 0;
    prefix->liveCount = count;
    uint32_t flags = headerFlags(kit::kHeaderMultiBit);
    size_t offset = sizeof(ChunkPrefix);
    for (uint32_t i = 0; i < count; ++i) {
        auto* header = reinterpret_cast<BlockHeader*>(chunk + offset);
        header->size = sizes[i];
        header->distance = static_cast<uint32_t>(offset);
        header->flags = flags;
        blocks[i] = chunk + offset + kBlockHeaderSize;
        size_t rounded;
        roundUp(sizes[i], kChunkBlockAlignment, &rounded);
        offset += kBlockHeaderSize + rounded;
    }
    _allocedBytes += sum;
    countUp(_nAllocs, count);
    return kSuccess;
}

igResult igMallocMemoryPool::allocateMultipleAligned(uint32_t, const size_t*, void**, const uint16_t*)
{
    return kFailure;
}

void igMallocMemoryPool::freeMultiple(uint32_t, void** blocks)
{
    LockScope scope(*this);
    if (blocks == nullptr || blocks[0] == nullptr)
        return;
    BlockHeader* header = headerOf(blocks[0]);
    if ((header->flags & kit::kHeaderMultiBit) == 0)
        return;
    auto* prefix = reinterpret_cast<ChunkPrefix*>(reinterpret_cast<char*>(header) - header->distance);
    _allocedBytes -= prefix->total;
    countUp(_nFrees, prefix->liveCount);
    std::free(prefix);
}

void igMallocMemoryPool::freeUnlocked(void* block)
{
    if (block == nullptr)
        return;
    BlockHeader* header = headerOf(block);
    // A block kept for reuse has lost its header mark: freeing it twice does
    // nothing (under AddressSanitizer the header is poisoned and reported).
    if (!kit::isPoolHeader(*header))
        return;
    char* headerBytes = reinterpret_cast<char*>(header);
    if ((header->flags & kit::kHeaderMultiBit) != 0) {
        auto* prefix = reinterpret_cast<ChunkPrefix*>(headerBytes - header->distance);
        if (--prefix->liveCount == 0) {
            _allocedBytes -= prefix->total;
            std::free(prefix);
        }
    } else if ((header->flags & kit::kHeaderAlignedBit) != 0) {
        _allocedBytes -= header->size;
        std::free(headerBytes - header->distance);
    } else {
        _allocedBytes -= header->size;
        header->flags = 0;
        _blockCache.give(header, header->size);
    }
    countUp(_nFrees);
}

size_t igMallocMemoryPool::getBlockSize(const void* block) const
{
    return headerOf(block)->size;
}

// The full pool code in the header names the owner directly, whatever the
// pool's registry or position.
bool igMallocMemoryPool::owns(const void* block) const
{
    if (block == nullptr)
        return false;
    const BlockHeader& header = *headerOf(block);
    return kit::isPoolHeader(header) && getPoolByIndex(kit::headerPoolCode(header)) == this;
}

void igMallocMemoryPool::dump(int, int, int, const char* fileName)
{
    if (fileName == nullptr) {
        std::fputs(kDumpText, stdout);
        return;
    }
    if (std::FILE* file = std::fopen(fileName, "w")) {
        std::fputs(kDumpText, file);
        std::fclose(file);
    }
}
