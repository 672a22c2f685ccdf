// Watches and change queues: how a change made on any thread reaches its
// watchers on the main thread. A setter queues one event per watcher, each
// with a private snapshot of the value (strings deep-copied), then wakes the
// main thread; the main thread dispatches the queue, oldest event first.
// post() may run on any thread; dispatch() runs on the main thread and holds
// the lock only while it takes the events, so callbacks may set values.
#pragma once

#include "common/base/Lock.h"
#include "common/registry/Value.h"

#include <memory>
#include <vector>

struct mwWatch {
    mwChangeQueue* queue = nullptr;
    mwWatchCallback callback = nullptr;
    void* context = nullptr;
    mwWatch* next = nullptr;
};

struct mwChangeEvent {
    mwWatchCallback callback = nullptr;
    void* context = nullptr;
    std::unique_ptr<mwValue> snapshot;
};

class mwChangeQueue {
public:
    mwChangeQueue() = default;
    // Drops every queued event without running it.
    ~mwChangeQueue() = default;
    mwChangeQueue(const mwChangeQueue&) = delete;
    mwChangeQueue& operator=(const mwChangeQueue&) = delete;

    // Queues one event with a snapshot of value; returns 1. Any thread.
    int post(const mwValue& value, mwWatchCallback callback, void* context);
    // Runs and frees every queued event, oldest first; returns their number.
    // Events posted meanwhile stay for the next call. Main thread.
    int dispatch();
    // Events waiting.
    int count();

private:
    Lock lock{0}; // held only to link or take events
    std::vector<std::unique_ptr<mwChangeEvent>> events; // oldest first
};
