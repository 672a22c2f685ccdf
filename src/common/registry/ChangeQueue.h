// Watches and change queues: how a change reaches its watchers on the main
// thread, and how a worker hands a change to the main thread.
//
// A setter (main thread) queues one event per watcher, each with a private
// snapshot of the value (strings deep-copied), then wakes the main thread;
// the main thread dispatches the queue, oldest event first.
//
// Workers never call getters or setters (Value.h). A worker that produces a
// value posts it with postSet: the queue keeps the new data and wakes the
// main thread, and dispatch applies it with the value's setter, in the order
// posted, so dependants and watchers hear of it as of any change made there.
//
// post() and postSet() may run on any thread; dispatch() runs on the main
// thread and holds the lock only while it takes the events, so callbacks may
// set values.
#pragma once

#include "common/base/Lock.h"
#include "common/registry/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct mwWatch {
    mwChangeQueue* queue = nullptr;
    mwWatchCallback callback = nullptr;
    void* context = nullptr;
    mwWatch* next = nullptr;
};

// New data for postSet, one alternative per kind it may set: int32_t for
// <mwInt>, uint32_t for <mwUint>, bool, float, double, and the text of a
// <mwString> (stored as it is; the empty text clears it).
using mwPostedData = std::variant<int32_t, uint32_t, bool, float, double, std::u16string>;

// A watcher's event (callback and snapshot) or a posted change (target and data).
struct mwChangeEvent {
    mwWatchCallback callback = nullptr;
    void* context = nullptr;
    std::unique_ptr<mwValue> snapshot;
    mwValue* target = nullptr;
    mwPostedData data;
};

class mwChangeQueue {
public:
    mwChangeQueue() = default;
    // Drops every queued event without running it.
    ~mwChangeQueue() = default;
    mwChangeQueue(const mwChangeQueue&) = delete;
    mwChangeQueue& operator=(const mwChangeQueue&) = delete;

    // Queues one event with a snapshot of value; returns 1. Any thread, for
    // a value no other thread writes meanwhile: registry values are posted
    // by their setters on the main thread.
    int post(const mwValue& value, mwWatchCallback callback, void* context);
    // Queues setting target to data and wakes the main thread (once it is
    // named); returns 1, or 0 when data is not of target's kind (nothing is
    // queued). The target is neither read nor written here, only its fixed
    // type; it must live until the dispatch that applies the change (the
    // settings block's values live for the run). Any thread.
    int postSet(mwValue& target, mwPostedData data);
    // Runs and frees every queued event, oldest first: calls each watcher's
    // callback and applies each posted change; returns their number.
    // Events posted meanwhile stay for the next call. Main thread.
    int dispatch();
    // Events waiting.
    int count();

private:
    Lock lock { 0 }; // held only to link or take events
    std::vector<std::unique_ptr<mwChangeEvent>> events; // oldest first
};
