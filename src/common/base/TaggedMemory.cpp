#include "common/base/TaggedMemory.h"

#include <cstdlib>

namespace {

struct TagHeader {
    uint32_t magic;
    uint32_t unused;
    Allocator* owner;
};
static_assert(sizeof(TagHeader) == kTagHeaderSize, "header must keep user blocks 16-byte aligned");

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

// A plain runtime-heap block has no header of ours: the magic test reads the
// heap's own bookkeeping in front of it, which the address sanitizer would
// otherwise report.
__attribute__((no_sanitize("address"))) bool hasMagic(void* block)
{
    return headerOf(block)->magic == kTagMagic;
}

void* stamp(void* raw, Allocator* owner)
{
    if (raw == nullptr) {
        return nullptr;
    }
    TagHeader* header = static_cast<TagHeader*>(raw);
    header->magic = kTagMagic;
    header->unused = 0;
    header->owner = owner;
    return static_cast<char*>(raw) + kTagHeaderSize;
}

void releaseTagged(void* block)
{
    TagHeader* header = headerOf(block);
    Allocator* owner = header->owner;
    header->magic = 0; // a second release of the same block is not mistaken for a tagged one
    if (owner != nullptr) {
        owner->free(header);
    } else {
        std::free(header);
    }
}

} // namespace

Allocator::~Allocator() = default;

void* tagAlloc(size_t size)
{
    if (size > SIZE_MAX - kTagHeaderSize) {
        return nullptr;
    }
    return stamp(std::malloc(size + kTagHeaderSize), nullptr);
}

void* tagAllocFrom(size_t size, Allocator* allocator)
{
    if (allocator == nullptr) {
        return tagAlloc(size);
    }
    if (size > SIZE_MAX - kTagHeaderSize) {
        return nullptr;
    }
    return stamp(allocator->allocate(size + kTagHeaderSize), allocator);
}

void tagFree(void* block)
{
    if (!isBlockAddress(block)) {
        return;
    }
    if (hasMagic(block)) {
        releaseTagged(block);
    } else {
        std::free(block);
    }
}

void tagFreeTo(void* block, Allocator* allocator)
{
    if (allocator == nullptr) {
        tagFree(block);
        return;
    }
    if (isBlockAddress(block)) {
        releaseTagged(block);
    }
}
