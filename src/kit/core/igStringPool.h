// igStringPool: the kit's interned strings. Each distinct text is stored once,
// reference counted, and handed out by pointer, so equal names compare by
// address. Look-up is a binary search over a sorted pointer array; the texts
// live in 16 KB chunks with a first-fit, address-ordered free list each.
//
// Not locked: one thread at a time interns and releases.
#pragma once

#include <cstddef>
#include <cstdint>

class igMemoryPool;

class igStringPool {
public:
    // Chunks and the table come from `pool`, which must outlive the string pool.
    explicit igStringPool(igMemoryPool* pool);
    // Frees every chunk and the table; strings still referenced become invalid.
    ~igStringPool();
    igStringPool(const igStringPool&) = delete;
    igStringPool& operator=(const igStringPool&) = delete;

    // The interned copy of text with one more reference; null for null text or
    // when the pool gives no memory.
    const char* intern(const char* text);
    // Drops one reference; at zero the string leaves the pool.
    static void release(const char* interned);
    static void addReference(const char* interned);
    static uint32_t getReferenceCount(const char* interned);

    // Whether text is interned; its table position, or the position it would
    // be inserted at. Adds no reference.
    bool find(const char* text, size_t* position) const;
    size_t getCount() const { return _count; }
    size_t getCapacity() const { return _capacity; }
    const char* getEntry(size_t position) const;
    size_t getChunkCount() const;

    // The process's string pool, made on first use from the current memory
    // pool (null while there is none), destroyed at core shutdown.
    static igStringPool* getDefault();
    static void destroyDefault();

    static constexpr size_t kChunkSize = 16384;
    static constexpr size_t kInitialCapacity = 1024;

private:
    struct Chunk;
    struct StringHeader;

    bool grow();
    void insertAt(size_t position, StringHeader* header);
    void removeAt(size_t position);
    char* allocateRegion(size_t bytes);
    char* takeFromChunk(Chunk* chunk, size_t bytes);
    Chunk* appendChunk(size_t bytes);
    void returnRegion(Chunk* chunk, char* start, size_t bytes);
    void freeChunk(Chunk* chunk);
    void remove(StringHeader* header);

    igMemoryPool* _pool;
    StringHeader** _array = nullptr; // ascending byte order of the texts
    size_t _count = 0;
    size_t _step = 0; // largest power of two not above _count
    size_t _capacity = 0;
    Chunk* _firstChunk = nullptr;
    // The first chunk to become empty is kept for reuse; later ones are freed.
    bool _emptyChunkKept = false;
};
