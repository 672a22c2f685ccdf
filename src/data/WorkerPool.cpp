/*
 * Runs one work item on a fixed set of threads, in rounds. start() launches run() on each thread,
 * where a worker takes a counted wake or waits, calls pumpWork() and meets the others at
 * barrier(). One mutex covers wake counts, posts and barrier state; pumpWork() runs outside it, so
 * wake() need not wait for a turn to end. stop() raises stopping_, notifies both condition
 * variables and joins the threads.
 */
#include "data/WorkerPool.h"

#include <cassert>
#include <chrono>
#include <system_error>

WorkerPool::WorkerPool(PumpWork* work, uint32_t workerCount)
    : work_(work)
    , workerCount_(workerCount)
    , workers_(new Worker[workerCount])
{
}

WorkerPool::~WorkerPool()
{
    stop();
}

Status WorkerPool::start()
{
    if (started_)
        return kErrObjectActive;
    started_ = true;
    stopping_.store(false);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        barrierArrived_ = 0;
        for (uint32_t i = 0; i < workerCount_; ++i) {
            workers_[i].posts = 0;
            // Starting at 1 lets a wake that comes before the first turn raise the count to 2, so
            // that turn skips its wait; without one the first turn waits.
            workers_[i].wakeCount = 1;
        }
    }
    uint32_t started = 0;
    for (uint32_t i = 0; i < workerCount_; ++i) {
        try {
            workers_[i].thread = std::thread([this, i] { run(workers_[i]); });
            ++started;
        } catch (const std::system_error&) {
            // A worker that could not start is left out; the rest still run.
        }
    }
    // Returns only when every started worker runs.
    std::unique_lock<std::mutex> hold(mutex_);
    barrierDone_.wait(hold, [&] { return running_.load() == started; });
    return kStatusSuccess;
}

Status WorkerPool::stop()
{
    if (!started_)
        return kStatusSuccess;
    {
        // Set under the mutex so that no worker can test its condition, miss the flag and then
        // sleep through the notify below.
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_.store(true);
    }
    wakeup_.notify_all();
    barrierDone_.notify_all();
    for (uint32_t i = 0; i < workerCount_; ++i) {
        if (workers_[i].thread.joinable())
            workers_[i].thread.join();
    }
    // started_ stays set, so a later start() is refused, and a second stop() finds no thread to
    // join.
    stopping_.store(false);
    return kStatusSuccess;
}

void WorkerPool::wake()
{
    if (!started_)
        return;
    bool posted = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (uint32_t i = 0; i < workerCount_; ++i) {
            Worker& worker = workers_[i];
            if (worker.wakeCount >= 2)
                continue;
            // At 0 the worker has used up its count and may be asleep, so it needs a post; at 1
            // the raised count alone makes its next turn skip the wait.
            if (worker.wakeCount == 0) {
                ++worker.posts;
                posted = true;
            }
            ++worker.wakeCount;
        }
    }
    if (posted)
        wakeup_.notify_all();
}

bool WorkerPool::barrier(uint32_t n)
{
    std::unique_lock<std::mutex> hold(mutex_);
    if (++barrierArrived_ >= n) {
        barrierArrived_ = 0;
        ++barrierGeneration_;
        hold.unlock();
        barrierDone_.notify_all();
        return true;
    }
    // Waiters compare generations because the last arrival has already reset barrierArrived_ to 0
    // and the next round may be counting.
    const uint64_t generation = barrierGeneration_;
    barrierDone_.wait(hold, [&] { return barrierGeneration_ != generation || stopping_.load(); });
    return barrierGeneration_ != generation;
}

void WorkerPool::run(Worker& worker)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        running_.fetch_add(1);
    }
    barrierDone_.notify_all();
    for (;;) {
        std::unique_lock<std::mutex> hold(mutex_);
        if (stopping_.load())
            break;
        const uint32_t wakes = worker.wakeCount;
        if (wakes > 0)
            worker.wakeCount = wakes - 1;
        if (wakes < 2) {
            const auto released = [&] { return worker.posts > 0 || stopping_.load(); };
            const int32_t period = period_.load(std::memory_order_relaxed);
            if (period < 0)
                wakeup_.wait(hold, released);
            else
                wakeup_.wait_for(hold, std::chrono::milliseconds(period), released);
            if (worker.posts > 0)
                --worker.posts;
        }
        if (stopping_.load())
            break;
        hold.unlock();
        work_->pumpWork();
        if (workerCount_ > 1 && !barrier(workerCount_))
            break;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        worker.wakeCount = 0;
        running_.fetch_sub(1);
    }
}
