// WorkerPool: a few threads that run one work item over and over. Each
// worker waits until it is woken or its period elapses, runs the item, and
// meets the other workers at a barrier. The fetcher runs its pump this way on
// one thread: the frame wakes it, the period keeps it going without frames.
//
// Wakes are counted per worker, up to two: a wake of a waiting worker
// releases it at once; a second wake before it has run makes its next turn
// start without waiting; further wakes are not counted.
//
// stop() is seen between work items: a worker inside the item finishes it and
// then leaves; workers waiting for a wake or at the barrier leave at once.
// stop() returns when every worker has left. A long item may poll stopping()
// to end early. start, stop and the destructor belong to the owner's thread;
// wake and setPeriod may come from any thread.
#pragma once

#include "common/base/Status.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// The work item: the fetcher's second interface.
class PumpWork {
public:
    virtual ~PumpWork() = default;
    // One turn of work; true when there was work.
    virtual bool pumpWork() = 0;
};

class WorkerPool {
public:
    WorkerPool(PumpWork* work, uint32_t workerCount);
    // Stops the workers when they still run.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts every worker and returns once all of them run; kErrObjectActive
    // when the pool was started before (a pool starts once).
    Status start();
    // Asks the workers to leave and waits until they have; 0.
    Status stop();
    // Counts a wake for every worker (see above); nothing before start.
    void wake();
    // Longest wait of a worker in milliseconds; kWaitForever waits only for wakes.
    void setPeriod(int32_t milliseconds) { period_.store(milliseconds, std::memory_order_relaxed); }
    int32_t period() const { return period_.load(std::memory_order_relaxed); }
    bool stopping() const { return stopping_.load(std::memory_order_relaxed); }
    uint32_t runningWorkers() const { return running_.load(std::memory_order_relaxed); }
    uint32_t workerCount() const { return workerCount_; }

    static constexpr int32_t kWaitForever = -1;

private:
    struct Worker {
        std::thread thread;
        uint32_t posts = 0; // releases not yet taken by the worker
        uint32_t wakeCount = 0; // 0, 1 or 2
    };

    void run(Worker& worker);
    // Waits until n threads have arrived (false when the pool stops meanwhile).
    bool barrier(uint32_t n);

    PumpWork* work_;
    uint32_t workerCount_;
    std::unique_ptr<Worker[]> workers_;
    std::atomic<bool> stopping_ { false };
    bool started_ = false;
    std::atomic<uint32_t> running_ { 0 };
    std::atomic<int32_t> period_ { kWaitForever };
    std::mutex mutex_; // guards the wake counts, posts and the barrier
    std::condition_variable wakeup_;
    std::condition_variable barrierDone_;
    uint32_t barrierArrived_ = 0;
    uint64_t barrierGeneration_ = 0;
};
