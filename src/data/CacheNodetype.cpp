/*
 * Keeps the registered types in one list ordered by key and supplies a type's default behaviour:
 * buffer allocation, id hash and id text. Registration fills the list under the global lock;
 * lookups search it without one and remember the last type found. Registration therefore has to be
 * over before the first lookup.
 */
#include "data/CacheNodetype.h"

#include "common/base/BoundaryTagHeap.h"
#include "common/base/Lock.h"
#include "common/base/Log.h"
#include "common/base/MemoryBlock.h"
#include "data/NodeCache.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Sorted by key. Written only by registerCacheNodetype during start-up; the
// memo is the one thing lookups write, so it is atomic.
struct NodeTypeRegistry {
    std::vector<CacheNodetype*> types;
    std::atomic<CacheNodetype*> memo { nullptr };
};

NodeTypeRegistry& registry()
{
    static NodeTypeRegistry* instance = nullptr;
    static std::atomic<bool> made { false };
    // The flag is set with release after the list is built, so a thread that reads true with
    // acquire also sees the finished object. Threads that read false check again under the lock,
    // and only the first builds it.
    if (!made.load(std::memory_order_acquire)) {
        lockGlobal();
        if (!instance) {
            instance = new NodeTypeRegistry;
            instance->types.reserve(16);
            made.store(true, std::memory_order_release);
        }
        unlockGlobal();
    }
    return *instance;
}

} // namespace

// Type 2 with version 0x101 gives key 0x0102: only the low byte of each number is kept.
CacheNodetype::CacheNodetype(uint32_t type, uint32_t version, bool useNodeArena)
    : key_(static_cast<uint16_t>((version & 0xFFu) << 8 | (type & 0xFFu)))
    , useNodeArena_(useNodeArena)
{
}

CacheNodetype::~CacheNodetype() = default;

MemoryBlock* CacheNodetype::allocateData(NodeCache& cache, CacheNode& node, size_t size, size_t alignment)
{
    BoundaryTagHeap* heap = useNodeArena_ ? cache.getNodeArena(&node) : cache.dataHeap();
    if (!heap)
        return nullptr;
    return newMemoryBlock(heap, size, alignment);
}

uint32_t CacheNodetype::hashId(const CacheNodeId& id) const
{
    // For the words 0x01020000, 1, 2, 3 the type is 2 and the result 0x00400000 + 0x02000000 +
    // 0x100 + 3 = 0x02400103. The version byte is left out, so ids that differ only in version
    // share a hash.
    const uint32_t type = (id.words[0] >> 16) & 0xFFu;
    return (id.words[1] << 22) + (type << 24) + (id.words[2] << 7) + id.words[3];
}

char16_t* CacheNodetype::printId(const CacheNodeId& id, char16_t* buffer, size_t capacity) const
{
    if (!buffer || capacity < kPrintIdCapacity)
        return nullptr;
    char text[kPrintIdCapacity];
    std::snprintf(text, sizeof text, "%08x-%08x-%08x-%08x", id.words[0], id.words[1], id.words[2], id.words[3]);
    for (size_t i = 0; i < kPrintIdCapacity; ++i)
        buffer[i] = static_cast<char16_t>(text[i]);
    return buffer;
}

char16_t* CacheNodetype::requestName(const CacheNodeId& id, char16_t* buffer, size_t capacity) const
{
    return printId(id, buffer, capacity);
}

void registerCacheNodetype(CacheNodetype* type)
{
    // Fetched before locking, because registry() takes the same global lock on its first call.
    NodeTypeRegistry& types = registry();
    lockGlobal();
    auto at = types.types.begin();
    while (at != types.types.end() && (*at)->key() < type->key())
        ++at;
    if (at != types.types.end() && (*at)->key() == type->key()) {
        unlockGlobal();
        logPrintf(
            gErrorChannel, u"CacheNodetype (type=%d vers=%d) has multiple instances\n", type->type(), type->version());
        std::exit(1);
    }
    if (types.types.size() == types.types.capacity())
        types.types.reserve(types.types.size() + 16);
    types.types.insert(at, type);
    unlockGlobal();
}

CacheNodetype* findCacheNodetype(uint16_t key)
{
    NodeTypeRegistry& types = registry();
    // Relaxed order is enough: the types were complete before the first lookup, and an outdated
    // memo costs only a search.
    CacheNodetype* memo = types.memo.load(std::memory_order_relaxed);
    if (memo && memo->key() == key)
        return memo;
    size_t low = 0;
    size_t high = types.types.size();
    // The key, if present, lies in [low, high). With keys 0x0101, 0x0102, 0x0201 and a search for
    // 0x0201, middle 1 is too small, low becomes 2, and middle 2 matches.
    while (low < high) {
        const size_t middle = (low + high) / 2;
        CacheNodetype* candidate = types.types[middle];
        if (candidate->key() == key) {
            types.memo.store(candidate, std::memory_order_relaxed);
            return candidate;
        }
        if (candidate->key() < key)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

size_t registeredCacheNodetypeCount()
{
    return registry().types.size();
}

MemoryBlock* newMemoryBlock(BoundaryTagHeap* heap, size_t size, size_t alignment)
{
    MemoryBlock* block = new MemoryBlock(heap, size, alignment);
    if (!block)
        return nullptr;
    // A block without data is given up here, so a non-null result has its data.
    if (!block->data) {
        block->release();
        return nullptr;
    }
    return block;
}
