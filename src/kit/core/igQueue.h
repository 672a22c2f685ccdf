// The kit's thread-safe queue of pointer-sized values. igQueue is the
// interface; creating one by type gives an igStandardQueue: a ring buffer
// that grows (doubling, up to _maxCapacity) and is guarded by two binary
// semaphores, one for producers and one for consumers, and counted by a third.
//
// Invariants: _removeElement is the slot of the oldest value, _insertElement
// the slot for the next one; _held is the number of slots in use. A producer
// raises _held only after storing its value, a consumer lowers it only after
// reading its slot, so a producer that sees a free slot (holding
// _insertLock) may write it even while consumers run. _queueSema counts the
// values a consumer may still take; it is posted before _insertLock is
// released, so the next producer never judges fullness on a stale count.
// Paths that hold both locks take _insertLock first.
//
// insert and remove are safe from any thread. Growth allocates from the
// queue's pool: a queue shared between threads wants a pool that no other
// thread allocates from meanwhile, or a thread-safe one. Capacity setters,
// allocateData and freeData belong to the owner.
#pragma once

#include "kit/core/igResult.h"
#include "kit/core/igThread.h"

#include <atomic>
#include <cstdint>

class igSemaphore;

class igQueue : public igObject {
    IG_DECLARE_CLASS(igQueue)

    // Makes the ring of _capacity slots; a queue holds nothing before.
    virtual void allocateData() = 0;
    virtual void freeData() = 0;
    virtual bool hasData() = 0;
    // block: wait for room (a queue at its maximum capacity is polled every
    // 100 ms) and for the locks; else answer kFailure rather than wait.
    virtual igResult insert(void* value, bool block) = 0;
    // block: wait for a value; else answer kFailure when there is none.
    virtual igResult remove(void** value, bool block) = 0;
    // The values a consumer may take now.
    virtual int32_t getCount() = 0;
    virtual bool isFull() = 0;
    // Refused below the number of values held or above the maximum.
    virtual igResult setCapacity(uint32_t capacity) = 0;
    virtual uint32_t getCapacity() = 0;
    // Refused below the number of values held; shrinks the ring to it.
    virtual igResult setMaxCapacity(uint32_t capacity) = 0;
    virtual uint32_t getMaxCapacity() = 0;

    void userDestruct() override;

    // Threads that serve the queue; stopped (cancelled and joined) when the
    // queue is destroyed.
    igThreadList* _serviceThreads = nullptr;
};

class igStandardQueue : public igQueue {
    IG_DECLARE_CLASS(igStandardQueue)

    static constexpr uint32_t kDefaultCapacity = 4;
    static constexpr uint32_t kDefaultMaxCapacity = 8192;

    void allocateData() override;
    void freeData() override;
    bool hasData() override;
    igResult insert(void* value, bool block) override;
    igResult remove(void** value, bool block) override;
    int32_t getCount() override;
    bool isFull() override;
    igResult setCapacity(uint32_t capacity) override;
    uint32_t getCapacity() override;
    igResult setMaxCapacity(uint32_t capacity) override;
    uint32_t getMaxCapacity() override;

    void userConstruct() override;
    void userDestruct() override;

    igSemaphore* _insertLock = nullptr;
    igSemaphore* _removeLock = nullptr;
    igSemaphore* _queueSema = nullptr;
    std::atomic<uint32_t> _capacity { kDefaultCapacity }; // read unlocked by isFull
    uint32_t _insertElement = 0;
    uint32_t _removeElement = 0;
    void** _data = nullptr;
    uint32_t _maxCapacity = kDefaultMaxCapacity;

private:
    // With both locks held: moves the values, oldest first, to a new ring of
    // capacity slots; false (nothing changed) when there is no memory.
    bool resize(uint32_t capacity);
    bool ringFull() const { return _held.load(std::memory_order_acquire) >= _capacity; }

    std::atomic<uint32_t> _held { 0 };
};
