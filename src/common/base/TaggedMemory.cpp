#include "common/base/TaggedMemory.h"

#include <cassert>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct TagHeader {
    uint32_t magic;
    uint32_t unused;
    Allocator* owner;
};
static_assert(sizeof(TagHeader) == kTagHeaderSize, "header must keep user blocks 16-byte aligned");

// The addresses of every live tagged block. Whether a block is ours is decided
// here, from the address alone: the bytes in front of a block someone else
// made may be another allocator's bookkeeping, a guard page or the previous
// block's data, and must never be read. Open addressing with linear probing in
// shards, each under its own lock, so threads freeing unrelated blocks rarely
// meet; slots hold addresses, 0 marks a free one.
class TaggedBlockSet {
public:
    // False when the set could not grow: the block must not be handed out.
    bool insert(const void* block)
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        const size_t hash = hashOf(address);
        Shard& shard = shards[hash % kShardCount];
        std::lock_guard<std::mutex> guard(shard.lock);
        // Grown at three quarters full, so a probe always meets a free slot.
        if ((shard.count + 1) * 4 > shard.slots.size() * 3 && !grow(shard))
            return false;
        place(shard.slots, address, hash);
        ++shard.count;
        return true;
    }

    // True when the block was ours; it is ours no more.
    bool erase(const void* block)
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        const size_t hash = hashOf(address);
        Shard& shard = shards[hash % kShardCount];
        std::lock_guard<std::mutex> guard(shard.lock);
        std::vector<uintptr_t>& slots = shard.slots;
        if (slots.empty())
            return false;
        const size_t mask = slots.size() - 1;
        size_t hole = (hash / kShardCount) & mask;
        while (slots[hole] != address) {
            if (slots[hole] == 0)
                return false;
            hole = (hole + 1) & mask;
        }
        // Backward shift: later entries of the probe run move into the hole
        // unless their home lies cyclically after it, so no tombstones build up.
        for (size_t next = (hole + 1) & mask; slots[next] != 0; next = (next + 1) & mask) {
            const size_t home = (hashOf(slots[next]) / kShardCount) & mask;
            const bool homeAfterHole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
            if (!homeAfterHole) {
                slots[hole] = slots[next];
                hole = next;
            }
        }
        slots[hole] = 0;
        --shard.count;
        return true;
    }

private:
    // A power of two, comfortably above the number of threads that allocate.
    static constexpr size_t kShardCount = 64;
    // Slots of a shard's first table (a power of two).
    static constexpr size_t kFirstSlots = 64;

    // A cache line each, so threads working on different shards do not slow
    // each other down.
    struct alignas(64) Shard {
        std::mutex lock;
        std::vector<uintptr_t> slots; // a power of two in size, or empty
        size_t count = 0;
    };

    static size_t hashOf(uintptr_t address)
    {
        // Blocks are 16-byte aligned: the low bits carry nothing. The odd
        // multiplier (2^64 / golden ratio) spreads neighbouring blocks.
        const uint64_t mixed = static_cast<uint64_t>(address >> 4) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(mixed >> 16);
    }

    static void place(std::vector<uintptr_t>& slots, uintptr_t address, size_t hash)
    {
        const size_t mask = slots.size() - 1;
        size_t slot = (hash / kShardCount) & mask;
        while (slots[slot] != 0) {
            assert(slots[slot] != address && "a live block is tagged twice");
            slot = (slot + 1) & mask;
        }
        slots[slot] = address;
    }

    static bool grow(Shard& shard)
    {
        std::vector<uintptr_t> larger;
        try {
            larger.assign(shard.slots.empty() ? kFirstSlots : shard.slots.size() * 2, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (uintptr_t address : shard.slots) {
            if (address != 0)
                place(larger, address, hashOf(address));
        }
        shard.slots.swap(larger);
        return true;
    }

    Shard shards[kShardCount];
};

// Never destroyed: blocks may be freed by static destructors and by threads
// still running while the process exits.
TaggedBlockSet& taggedBlocks()
{
    static TaggedBlockSet* const set = new TaggedBlockSet;
    return *set;
}

// Values below the header size cannot be blocks of ours (a null handle with an
// offset added, for instance).
bool isBlockAddress(const void* block)
{
    return reinterpret_cast<uintptr_t>(block) >= kTagHeaderSize;
}

TagHeader* headerOf(void* block)
{
    return reinterpret_cast<TagHeader*>(static_cast<char*>(block) - kTagHeaderSize);
}

// Writes the header in front of the address handed out and records the block;
// the raw block goes back to where it came from when it cannot be recorded.
void* stamp(void* raw, Allocator* owner)
{
    if (raw == nullptr)
        return nullptr;
    TagHeader* header = static_cast<TagHeader*>(raw);
    header->magic = kTagMagic;
    header->unused = 0;
    header->owner = owner;
    void* block = static_cast<char*>(raw) + kTagHeaderSize;
    if (!taggedBlocks().insert(block)) {
        if (owner != nullptr)
            owner->free(raw);
        else
            std::free(raw);
        return nullptr;
    }
    return block;
}

// The block has just left the set of tagged blocks: its header is ours to read.
void releaseTagged(void* block)
{
    TagHeader* header = headerOf(block);
    assert(header->magic == kTagMagic);
    Allocator* owner = header->owner;
    header->magic = 0;
    if (owner != nullptr)
        owner->free(header);
    else
        std::free(header);
}

} // namespace

Allocator::~Allocator() = default;

void* tagAlloc(size_t size)
{
    if (size > SIZE_MAX - kTagHeaderSize)
        return nullptr;
    return stamp(std::malloc(size + kTagHeaderSize), nullptr);
}

void* tagAllocFrom(size_t size, Allocator* allocator)
{
    if (allocator == nullptr)
        return tagAlloc(size);
    if (size > SIZE_MAX - kTagHeaderSize)
        return nullptr;
    return stamp(allocator->allocate(size + kTagHeaderSize), allocator);
}

void tagFree(void* block)
{
    if (!isBlockAddress(block))
        return;
    if (taggedBlocks().erase(block))
        releaseTagged(block);
    else
        std::free(block);
}

void tagFreeTo(void* block, Allocator* allocator)
{
    if (allocator == nullptr) {
        tagFree(block);
        return;
    }
    if (!isBlockAddress(block))
        return;
    if (taggedBlocks().erase(block))
        releaseTagged(block);
    else
        allocator->free(block);
}
