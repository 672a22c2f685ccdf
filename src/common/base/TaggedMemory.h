// Tagged memory: every tagged block carries a header naming the allocator that
// made it, so one routine can free a block without knowing where it came from.
//
// Header, directly before the address handed out (16 bytes, so that the
// address handed out keeps the 16-byte alignment of the block beneath):
//   bytes 0-3   magic 0xBABE4DAD
//   bytes 4-7   unused (0)
//   bytes 8-15  owner: the Allocator that made the block, null for the runtime heap
//
// Which blocks are tagged is also recorded by address, and the free routines
// decide from that record alone: they read a header only in front of a block
// they handed out themselves, never in front of someone else's block.
//
// Tagged allocation and release are as thread-safe as the allocator behind
// them; the record of tagged blocks is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// A source of blocks: the boundary-tag heaps and cell pools implement it.
class Allocator {
public:
    virtual ~Allocator();
    // A block of at least size bytes, or null.
    virtual void* allocate(size_t size) = 0;
    // Returns a block this allocator made.
    virtual void free(void* block) = 0;
};

constexpr uint32_t kTagMagic = 0xBABE4DAD;
constexpr size_t kTagHeaderSize = 16;

// A runtime-heap block of size bytes (0 gives a header-only block); null on failure.
void* tagAlloc(size_t size);

// Like tagAlloc, but from allocator->allocate(size + kTagHeaderSize) when an
// allocator is given; the header records it.
void* tagAllocFrom(size_t size, Allocator* allocator);

// Releases a block: null does nothing. A tagged block goes back to its owner
// (with the header's address) or to the runtime heap; any other block is taken
// to be a plain runtime-heap block and freed as it is.
void tagFree(void* block);

// With an allocator argument a tagged block goes back to the owner its header
// names, and any other block is taken to be a plain block of that allocator and
// handed to it as it is; with null this is tagFree.
void tagFreeTo(void* block, Allocator* allocator);
