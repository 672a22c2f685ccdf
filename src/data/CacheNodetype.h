// CacheNodetype: the kind of a streamed item, one registered object per
// (type, version) pair. It turns an item's bytes into its referent, frees the
// referent, allocates the buffer the bytes arrive in, hashes and prints ids
// and names the server request. The node cache and the fetcher reach a type
// only through findCacheNodetype.
//
// Types are registered by explicit calls at start-up (registerCacheNodetype),
// on one thread, before any lookup; after that the registry never changes and
// lookups from any thread take no lock.
#pragma once

#include "common/shell/CacheNodeId.h"

#include <cstddef>
#include <cstdint>

class MemoryBlock;
class NodeCache;
struct CacheNode;

class CacheNodetype {
public:
    // The key is (version mod 256) << 8 | (type mod 256). Not registered yet.
    CacheNodetype(uint32_t type, uint32_t version, bool useNodeArena);
    virtual ~CacheNodetype();
    CacheNodetype(const CacheNodetype&) = delete;
    CacheNodetype& operator=(const CacheNodetype&) = delete;

    // Builds the referent from the node's (descrambled) data; null on failure.
    virtual void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) = 0;
    // Frees a referent that createReferent made.
    virtual void destroyReferent(NodeCache& cache, CacheNode& node, void* referent) = 0;
    // A new block of size bytes aligned to alignment, from the node's arena
    // when the type uses one, else from the cache's shared data heap; null
    // when it cannot be had.
    virtual MemoryBlock* allocateData(NodeCache& cache, CacheNode& node, size_t size, size_t alignment);
    // (word1 << 22) + (type << 24) + (word2 << 7) + word3, modulo 2^32.
    virtual uint32_t hashId(const CacheNodeId& id) const;
    // "%08x-%08x-%08x-%08x" of the four words; null when capacity < 36.
    virtual char16_t* printId(const CacheNodeId& id, char16_t* buffer, size_t capacity) const;
    // The name the data server knows the item by; null when there is none.
    // The default is printId's text.
    virtual char16_t* requestName(const CacheNodeId& id, char16_t* buffer, size_t capacity) const;
    // Whether fetched data goes into the disk cache.
    virtual bool useDiskCache() const { return true; }
    // Whether a disk copy is only a fall-back for the server's copy.
    virtual bool preferNetwork() const { return false; }

    uint16_t key() const { return key_; }
    uint8_t type() const { return static_cast<uint8_t>(key_); }
    uint8_t version() const { return static_cast<uint8_t>(key_ >> 8); }
    bool useNodeArena() const { return useNodeArena_; }

    static constexpr size_t kPrintIdCapacity = 36; // 4 x 8 digits, 3 dashes, terminator

private:
    uint16_t key_;
    bool useNodeArena_;
};

// Adds a type to the registry, kept sorted by key. A second type with the
// same key is a programming error: "CacheNodetype (type=%d vers=%d) has
// multiple instances" on the error channel and exit code 1.
void registerCacheNodetype(CacheNodetype* type);
// The registered type of a key (word 0 of an id shifted right by 16), or null.
CacheNodetype* findCacheNodetype(uint16_t key);
// Number of registered types, for the start-up check.
size_t registeredCacheNodetypeCount();

// A block whose data comes from heap, or null (the header released) when
// either part cannot be had.
MemoryBlock* newMemoryBlock(class BoundaryTagHeap* heap, size_t size, size_t alignment);
