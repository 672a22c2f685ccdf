// The system's synchronisation primitives: two full-barrier atomic operations,
// a recursive lock that may spin briefly before it sleeps, a counting
// semaphore, a reusable barrier and the process-wide global lock that guards
// one-time initialisations.
//
// A Lock or Semaphore costs no system call while nobody has to wait: the
// counter is an atomic word and the kernel semaphore behind it is touched only
// when a thread must sleep or be woken. Every call may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <semaphore.h>

// Adds delta and returns the previous value (full barrier).
int32_t atomicAdd(std::atomic<int32_t>& counter, int32_t delta);

// Stores newValue when target holds expected; returns the value held before
// (full barrier).
int32_t compareExchange(std::atomic<int32_t>& target, int32_t newValue, int32_t expected);

// Recursive lock. The owner may lock again and must unlock as often; unlock by
// a thread that does not own it changes nothing and returns -1.
class Lock {
public:
    // spin: attempts to take a free lock before sleeping; ignored (0) on a
    // machine with one processor, where nobody could release it meanwhile.
    explicit Lock(int32_t spin = 0);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock();
    // 0, or -1 when the caller is not the owner.
    int unlock();

private:
    std::atomic<int32_t> count_ { 0 }; // threads that hold or wait for the lock
    std::atomic<uintptr_t> owner_ { 0 }; // identity of the holder, 0 when free
    int32_t recursion_ = 0; // touched by the owner only
    int32_t spin_ = 0;
    sem_t semaphore_; // sleepers wait here, one post per hand-over
};

// Takes a Lock for the lifetime of a scope.
class ScopedLock {
public:
    explicit ScopedLock(Lock& lock)
        : lock_(lock)
    {
        lock_.lock();
    }
    ~ScopedLock() { lock_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lock& lock_;
};

// Counting semaphore; a negative count is the number of waiting threads.
class Semaphore {
public:
    explicit Semaphore(int32_t initial = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void wait();
    // 0 when a count was taken, -1 when none was available; never blocks.
    int tryWait();
    void post();

private:
    std::atomic<int32_t> count_;
    sem_t semaphore_;
};

// Meeting point for a fixed number of threads. It can be used again as soon as
// a round completes: a generation number tells the sleepers of one round from
// the early arrivals of the next.
class Barrier {
public:
    explicit Barrier(int32_t parties);
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    void wait();

private:
    Lock lock_;
    std::atomic<int32_t> generation_ { 0 };
    int32_t parties_;
    int32_t waiting_ = 0;
};

// The process-wide lock (recursive, created exactly once on first use). Hold it
// only for short one-time initialisations, never while waiting for something
// that needs it.
void lockGlobal();
void unlockGlobal();
