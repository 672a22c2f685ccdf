// Recycling pools for the short-lived kit arrays that labels and icons are
// drawn from: IndexArrayPool hands out 16-bit igIndexArrays, VertexArrayPool
// igVertexArrays with one position and one texture-coordinate set. Arrays come
// in power-of-two sizes from 16 to 512 entries and are reused by exact size
// class, never resized, so a frame that draws what the last one drew creates
// nothing.
//
// The pool keeps a smoothed target of entries: it rises at once to the entries
// in use and decays towards them by the smoothing factor on every get and put,
// never below the floor. Whenever in use plus free exceeds the target, free
// arrays are released, largest class first and oldest first within a class;
// arrays in use are never released.
//
// Every operation may come from any thread: one lock per pool guards counters
// and lists; new arrays are made outside it. The kit itself is not
// thread-safe, so all pools make and release arrays under one shared lock;
// the arrays handed out belong to their holder's thread until put back.
#pragma once

#include "common/base/Lock.h"

#include <cstdint>

class igIndexArray;
class igObject;
class igVertexArray;
class igVisualContext;

class GeometryArrayPool;

// One handed-out array. The holder may fill the array but must not keep it
// past put; a block belongs to the pool that made it.
struct GeometryPoolBlock {
    GeometryPoolBlock* prev = nullptr;
    GeometryPoolBlock* next = nullptr;
    igObject* array = nullptr; // one reference, owned by the block
    const GeometryArrayPool* owner = nullptr;
    uint32_t size = 0; // entries of the array when it was made
};

class GeometryArrayPool : public Lock {
public:
    static constexpr int kSmallestClass = 4; // 16 entries
    static constexpr int kLargestClass = 9; // 512 entries
    static constexpr int kClassCount = kLargestClass + 1; // lists below the smallest stay empty

    GeometryArrayPool(const GeometryArrayPool&) = delete;
    GeometryArrayPool& operator=(const GeometryArrayPool&) = delete;

    // Size class (log2 of the entries) that serves n entries; -1 past 512.
    static int classFor(uint32_t entries);

    // Snapshots for diagnostics and tests, each read under the lock.
    uint32_t entriesInUse();
    uint32_t entriesFree();
    float target();
    uint32_t blocksInUse();
    uint32_t freeBlocks(int sizeClass);

protected:
    GeometryArrayPool(float floor, float smoothing);
    // Releases the arrays of every block, in use or free.
    virtual ~GeometryArrayPool();

    GeometryPoolBlock* getBlock(uint32_t entries);
    void putBlock(GeometryPoolBlock* block);

    // A new array of exactly the entries, or null when it cannot be made.
    virtual igObject* createArray(uint32_t entries) = 0;
    virtual uint32_t arraySize(igObject* array) const = 0;

private:
    struct BlockList {
        GeometryPoolBlock* front = nullptr;
        GeometryPoolBlock* back = nullptr;
        uint32_t count = 0;

        void pushFront(GeometryPoolBlock* block);
        void remove(GeometryPoolBlock* block);
    };

    void updateTargetAndTrim();
    static void releaseBlock(GeometryPoolBlock* block);

    uint32_t entriesInUse_ = 0;
    uint32_t entriesFree_ = 0;
    float floor_;
    float target_;
    float smoothing_;
    BlockList inUse_;
    BlockList free_[kClassCount];
};

class IndexArrayPool : public GeometryArrayPool {
public:
    IndexArrayPool(float floor, float smoothing, igVisualContext* context = nullptr);
    ~IndexArrayPool() override = default;

    // A block whose array holds the smallest power of two >= n and >= 16
    // indices; null when n > 512 or no array can be made.
    GeometryPoolBlock* get(uint32_t entries) { return getBlock(entries); }
    // Takes the block back; one whose array no longer has the size it was
    // made with stays counted as in use.
    void put(GeometryPoolBlock* block) { putBlock(block); }

    static igIndexArray* indices(const GeometryPoolBlock* block);

protected:
    igObject* createArray(uint32_t entries) override;
    uint32_t arraySize(igObject* array) const override;

private:
    igVisualContext* context_;
};

class VertexArrayPool : public GeometryArrayPool {
public:
    // Position and one 2-D texture-coordinate set per vertex.
    static constexpr uint32_t kVertexFormat = 0x10001;

    VertexArrayPool(float floor, float smoothing, igVisualContext* context = nullptr);
    ~VertexArrayPool() override = default;

    GeometryPoolBlock* get(uint32_t entries) { return getBlock(entries); }
    void put(GeometryPoolBlock* block) { putBlock(block); }

    static igVertexArray* vertices(const GeometryPoolBlock* block);

protected:
    igObject* createArray(uint32_t entries) override;
    uint32_t arraySize(igObject* array) const override;

private:
    igVisualContext* context_;
};
