// One-shot timers identified by a name ("DemoIdleTimeout", "GPSTracking").
// Scheduling a pending name moves its deadline. All pending timers share one
// thread timer of the window layer, armed for the earliest deadline; its
// WM_TIMER reaches the pump, which calls fire with the timer's id, so every
// callback runs on the main thread inside UiApplication::Run, without the
// queue's lock held (a callback may schedule or cancel, its own name too).
//
// Invariant: while entries are pending exactly one thread timer is armed,
// due no later than the earliest deadline (it stays armed for an older,
// earlier deadline when the first entry was moved later); after fire or
// cancel leave the queue empty, none is armed.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// The thread timer and the clock the queue runs on: the window layer's in
// the program, a fake in tests.
class TimerHost {
public:
    virtual ~TimerHost() = default;
    // Arms a thread timer that goes off once after `milliseconds`; its id (never 0), or 0 on failure.
    virtual uintptr_t arm(uint32_t milliseconds) = 0;
    virtual void kill(uintptr_t id) = 0;
    // Seconds on a monotonic clock.
    virtual double now() const = 0;
};

// Thread timers of the calling thread's window-layer queue, timed by the
// window layer's clock.
TimerHost& windowLayerTimerHost();

using NamedTimerCallback = void (*)(const std::u16string& name, void* userValue);

class NamedTimerQueue {
public:
    explicit NamedTimerQueue(TimerHost& host = windowLayerTimerHost());
    // Kills the armed timer; pending callbacks are dropped, never called.
    ~NamedTimerQueue();
    NamedTimerQueue(const NamedTimerQueue&) = delete;
    NamedTimerQueue& operator=(const NamedTimerQueue&) = delete;

    // Due in delayMilliseconds; replaces the deadline, callback and value of
    // a pending entry of the same name. Always true.
    bool schedule(std::u16string_view name, uint32_t delayMilliseconds, NamedTimerCallback callback, void* userValue);
    // True when a pending entry of that name was removed.
    bool cancel(std::u16string_view name);
    // The pump's WM_TIMER for thread timer `timerId`: runs every entry due
    // within 1 ms from now. A stale id does nothing.
    void fire(uintptr_t timerId);

    // Inspection for tests and diagnostics.
    size_t pendingCount() const;
    uintptr_t armedTimer() const;

private:
    // A deadline within this of now counts as due, so that two entries a
    // hair apart fire together instead of arming a 0 ms timer.
    static constexpr double kDueSlackSeconds = 0.001;

    struct Entry {
        std::u16string name;
        double deadline;
        NamedTimerCallback callback;
        void* userValue;
    };
    using EntryList = std::list<Entry>; // ascending deadlines, ties in scheduling order

    void armForFirstLocked();
    void killLocked();

    TimerHost& host_;
    mutable std::mutex lock_;
    EntryList byDeadline_;
    std::unordered_map<std::u16string, EntryList::iterator> byName_;
    uintptr_t armed_ = 0;
};
