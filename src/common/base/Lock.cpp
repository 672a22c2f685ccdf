/*
 * Blocks and wakes threads with an atomic count in front of a kernel semaphore, or with a futex
 * for the barrier. A thread changes the count first, and the value it found there tells it whether
 * to sleep or to wake someone. A wake-up hands over the lock or the unit directly, so the woken
 * thread does not touch the count again.
 */
#include "common/base/Lock.h"

#include "common/base/MachineInfo.h"

#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A distinct non-zero identity per thread, without a system call: the address
// of a thread-local byte.
uintptr_t currentThreadIdentity()
{
    // Two live threads never share this address, but it can be reused once a thread has ended.
    static thread_local char identity;
    return reinterpret_cast<uintptr_t>(&identity);
}

// A signal can end sem_wait early with EINTR; without the retry the caller would go on as if it
// had been handed the lock.
void semaphoreWait(sem_t& semaphore)
{
    while (sem_wait(&semaphore) != 0 && errno == EINTR) { }
}

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The kernel sleeps only if the word still equals expected, so a change made just before the call
// is not missed. The call may also return early, so the caller loops.
void futexWait(std::atomic<int32_t>& word, int32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeAll(std::atomic<int32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "futex needs a plain 32-bit word");

} // namespace

int32_t atomicAdd(std::atomic<int32_t>& counter, int32_t delta)
{
    return counter.fetch_add(delta, std::memory_order_seq_cst);
}

int32_t compareExchange(std::atomic<int32_t>& target, int32_t newValue, int32_t expected)
{
    target.compare_exchange_strong(expected, newValue, std::memory_order_seq_cst);
    return expected; // on failure compare_exchange stored the value it found
}

Lock::Lock(int32_t spin)
    : spin_(getProcessorCount() > 1 ? spin : 0)
{
    sem_init(&semaphore_, 0, 0);
}

Lock::~Lock()
{
    sem_destroy(&semaphore_);
}

void Lock::lock()
{
    const uintptr_t self = currentThreadIdentity();
    // Relaxed order is enough: a thread can find its own identity here only if it stored it
    // itself.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++recursion_;
        return;
    }
    bool taken = false;
    for (int32_t attempt = 0; attempt < spin_ && !taken; ++attempt) {
        int32_t expected = 0;
        taken = count_.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
        if (!taken) {
            cpuRelax();
        }
    }
    // With one holder the count is 1; a second thread finds 1, leaves 2 and sleeps.
    if (!taken && count_.fetch_add(1, std::memory_order_acquire) != 0) {
        semaphoreWait(semaphore_); // the unlocking thread hands the lock over with one post
    }
    owner_.store(self, std::memory_order_relaxed);
    recursion_ = 1;
}

int Lock::unlock()
{
    if (owner_.load(std::memory_order_relaxed) != currentThreadIdentity()) {
        return -1;
    }
    if (--recursion_ > 0) {
        return 0;
    }
    // Cleared before the count drops, since afterwards a new holder may already have stored its
    // identity here.
    owner_.store(0, std::memory_order_relaxed);
    if (count_.fetch_sub(1, std::memory_order_release) > 1) {
        sem_post(&semaphore_);
    }
    return 0;
}

Semaphore::Semaphore(int32_t initial)
    : count_(initial)
{
    sem_init(&semaphore_, 0, 0);
}

Semaphore::~Semaphore()
{
    sem_destroy(&semaphore_);
}

void Semaphore::wait()
{
    // Starting from 1, the first wait finds 1 and passes; the second finds 0, leaves -1 and sleeps
    // until a post finds that -1.
    if (count_.fetch_sub(1, std::memory_order_acquire) <= 0) {
        semaphoreWait(semaphore_);
    }
}

int Semaphore::tryWait()
{
    int32_t current = count_.load(std::memory_order_relaxed);
    while (current > 0) {
        if (count_.compare_exchange_weak(current, current - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            return 0;
        }
    }
    return -1;
}

void Semaphore::post()
{
    if (count_.fetch_add(1, std::memory_order_release) < 0) {
        sem_post(&semaphore_);
    }
}

Barrier::Barrier(int32_t parties)
    : parties_(parties)
{
}

void Barrier::wait()
{
    lock_.lock();
    const int32_t generation = generation_.load(std::memory_order_relaxed);
    if (++waiting_ >= parties_) {
        waiting_ = 0;
        // The new generation must be stored before the wake-up, or a woken thread would see the
        // old one and sleep again.
        generation_.store(generation + 1, std::memory_order_release);
        lock_.unlock();
        futexWakeAll(generation_);
        return;
    }
    lock_.unlock();
    while (generation_.load(std::memory_order_acquire) == generation) {
        futexWait(generation_, generation);
    }
}

namespace {

// Created once, thread-safely, on first use, and never destroyed: static
// destructors that run at exit may still take it.
Lock& globalLock()
{
    static Lock* const lock = new Lock(0);
    return *lock;
}

} // namespace

void lockGlobal()
{
    globalLock().lock();
}

void unlockGlobal()
{
    globalLock().unlock();
}
