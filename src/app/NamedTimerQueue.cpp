/*
 * Keeps named one-shot callbacks in a list ordered by deadline and serves them all with one host
 * timer. byName_ holds iterators into byDeadline_, so the two must change together, and lock_
 * guards both along with armed_. schedule and cancel rearm only when the first entry is affected;
 * fire takes out what is due, rearms for the rest and then runs the callbacks unlocked.
 */
#include "app/NamedTimerQueue.h"

#include "platform/win/Clock.h"
#include "platform/win/Message.h"

#include <cassert>
#include <vector>

namespace {

// Thread timers of the window layer are periodic, as Win32's are; the queue
// kills each one when it goes off, so it acts once.
class WindowLayerTimerHost final : public TimerHost {
public:
    uintptr_t arm(uint32_t milliseconds) override { return win::SetTimer(nullptr, 0, milliseconds, nullptr); }
    void kill(uintptr_t id) override { win::KillTimer(nullptr, id); }
    double now() const override { return double(win::clockNow()) * 0.001; }
};

} // namespace

TimerHost& windowLayerTimerHost()
{
    static WindowLayerTimerHost host;
    return host;
}

NamedTimerQueue::NamedTimerQueue(TimerHost& host)
    : host_(host)
{
}

NamedTimerQueue::~NamedTimerQueue()
{
    std::lock_guard guard(lock_);
    killLocked();
}

void NamedTimerQueue::killLocked()
{
    if (armed_ != 0) {
        host_.kill(armed_);
        // Clearing the id also makes a timer message that is already waiting stale, so fire will
        // ignore it.
        armed_ = 0;
    }
}

void NamedTimerQueue::armForFirstLocked()
{
    assert(armed_ == 0 && !byDeadline_.empty());
    double remaining = byDeadline_.front().deadline - host_.now();
    // A deadline already passed still waits for the pump: the shortest timer.
    uint32_t milliseconds = 1;
    if (remaining > 0)
        milliseconds = remaining * 1000.0 >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(remaining * 1000.0);
    if (milliseconds == 0)
        milliseconds = 1;
    // If arming fails, armed_ stays 0 and the next schedule tries again.
    armed_ = host_.arm(milliseconds);
}

bool NamedTimerQueue::schedule(
    std::u16string_view name, uint32_t delayMilliseconds, NamedTimerCallback callback, void* userValue)
{
    std::lock_guard guard(lock_);
    double deadline = host_.now() + delayMilliseconds * 0.001;
    Entry entry { std::u16string(name), deadline, callback, userValue };
    auto found = byName_.find(entry.name);
    if (found != byName_.end()) {
        byDeadline_.erase(found->second);
        byName_.erase(found);
    }
    auto position = byDeadline_.begin();
    // Passing over equal deadlines puts the new entry behind them, which keeps ties in scheduling
    // order.
    while (position != byDeadline_.end() && position->deadline <= deadline)
        ++position;
    auto inserted = byDeadline_.insert(position, std::move(entry));
    // The name is taken from the list node because entry has been moved from. List iterators stay
    // valid while other entries come and go.
    byName_.emplace(inserted->name, inserted);
    // Only a new first entry needs an earlier timer. If A at 5 s moves to 20 s while B waits at 10
    // s, the timer for 5 s stays, finds nothing due and is then rearmed for B.
    if (inserted == byDeadline_.begin())
        killLocked();
    if (armed_ == 0)
        armForFirstLocked();
    return true;
}

bool NamedTimerQueue::cancel(std::u16string_view name)
{
    std::lock_guard guard(lock_);
    auto found = byName_.find(std::u16string(name));
    if (found == byName_.end())
        return false;
    if (found->second == byDeadline_.begin())
        killLocked();
    byDeadline_.erase(found->second);
    byName_.erase(found);
    if (!byDeadline_.empty() && armed_ == 0)
        armForFirstLocked();
    return true;
}

void NamedTimerQueue::fire(uintptr_t timerId)
{
    EntryList due;
    {
        std::lock_guard guard(lock_);
        if (timerId == 0 || timerId != armed_)
            return;
        killLocked();
        double limit = host_.now() + kDueSlackSeconds;
        while (!byDeadline_.empty() && byDeadline_.front().deadline <= limit) {
            // From here on cancel no longer finds the entry, so a callback cannot stop a later one
            // of the same batch.
            byName_.erase(byDeadline_.front().name);
            due.splice(due.end(), byDeadline_, byDeadline_.begin());
        }
        if (!byDeadline_.empty())
            armForFirstLocked();
    }
    // Earliest first. The entries are out of the queue: a callback that
    // schedules its own name makes a new entry for a later fire.
    for (Entry& entry : due)
        if (entry.callback != nullptr)
            entry.callback(entry.name, entry.userValue);
}

size_t NamedTimerQueue::pendingCount() const
{
    std::lock_guard guard(lock_);
    return byDeadline_.size();
}

uintptr_t NamedTimerQueue::armedTimer() const
{
    std::lock_guard guard(lock_);
    return armed_;
}
