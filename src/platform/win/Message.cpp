/*
 * Gives a thread its message queue on first use, and fills, waits on and empties it. Other threads
 * add to a queue's lists under userLock() and then write its eventfd; the owner takes messages
 * with PeekMessage or GetMessage and passes them to window procedures through DispatchMessage.
 * SendMessage skips those lists: it calls a procedure of its own thread directly and otherwise
 * blocks until the owning thread has answered. PeekMessage makes WM_QUIT, WM_PAINT and WM_TIMER on
 * the spot from a flag, the windows and the timers, once no queued message matches. The lock is
 * released before a window procedure runs.
 */
#include "platform/win/Message.h"

#include "platform/waker/Waker.h"
#include "platform/win/Backend.h"
#include "platform/win/Clock.h"
#include "platform/win/Controls.h"
#include "platform/win/WindowState.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace win {

namespace {

constexpr UINT kMinimumTimerElapse = 10; // milliseconds; shorter timers would starve the queue
constexpr UINT kMaximumTimerElapse = 0x7FFFFFFF;

void endQueue(const std::shared_ptr<Queue>& queue);

// Ends the thread's queue when the thread exits: senders waiting on it are released with a failure.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    ~QueueHolder()
    {
        if (queue)
            endQueue(queue);
    }
};
thread_local QueueHolder holder;
// An exit request waiting for the waker's thread to post it (requestQuit).
std::atomic<bool> quitRequested { false };
std::atomic<int> requestedQuitCode { 0 };

// Only sets the flag in each live queue; each thread's own PeekMessage then turns it into a
// WM_QUIT. The map holds weak pointers, so an entry may already be dead.
void postQuitToEveryThread(int exitCode)
{
    auto lock = userLock();
    for (auto& [threadId, weak] : user().queues) {
        auto queue = weak.lock();
        if (!queue || !queue->alive)
            continue;
        queue->quit = true;
        queue->quitCode = exitCode;
        queue->signal();
    }
}
thread_local int crossThreadSends = 0; // InSendMessage: answering another thread's send

// Clearing `alive` and taking the pending sends happen under one lock. SendMessage checks `alive`
// under that same lock, so a send is either in `pending` and failed here or refused at once; no
// sender is left waiting for a thread that has gone.
void endQueue(const std::shared_ptr<Queue>& queue)
{
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        auto lock = userLock();
        queue->alive = false;
        pending.swap(queue->sent);
        user().queues.erase(queue->threadId);
        for (auto& sent : pending) {
            sent->failed = true;
            sent->done = true;
        }
        forgetWindowsOf(queue.get());
    }
    for (auto& sent : pending)
        sent->sender->signal();
}

// A window filter also lets through messages for that window's children. A range of 0 to 0 means
// no range filter; otherwise both ends are included, so 0x100 to 0x101 takes 0x100 and 0x101 but
// not 0x102.
bool matches(const MSG& message, HWND window, UINT first, UINT last)
{
    if (window && message.hwnd != window && !IsChild(window, message.hwnd))
        return false;
    if (first == 0 && last == 0)
        return true;
    return message.message >= first && message.message <= last;
}

// Answers every message other threads have sent to this thread.
void answerSentMessages(const std::shared_ptr<Queue>& self)
{
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        WNDPROC proc = nullptr;
        std::shared_ptr<Window> keep;
        {
            auto lock = userLock();
            if (self->sent.empty())
                return;
            sent = self->sent.front();
            // Taken off the list before the procedure runs, because the procedure may come back
            // here through its own SendMessage or PeekMessage and must not find the same message
            // again.
            self->sent.pop_front();
            // Holding the record keeps it valid if the procedure destroys its window. If the
            // window is already gone, `proc` stays null and the send is reported as failed.
            keep = findWindow(sent->window);
            if (keep)
                proc = keep->proc;
        }
        LRESULT result = 0;
        if (proc) {
            // A count rather than a flag: while it runs, the procedure may wait in a send of its
            // own and answer further sends, nested in this one.
            ++crossThreadSends;
            result = proc(sent->window, sent->message, sent->wParam, sent->lParam);
            --crossThreadSends;
        }
        {
            auto lock = userLock();
            sent->result = result;
            sent->failed = !proc;
            sent->done = true;
        }
        sent->sender->signal();
    }
}

// One read returns the whole eventfd counter and resets it to zero, so the next read fails and
// ends the loop. This relies on EFD_NONBLOCK; a blocking descriptor would hang here.
void drainEventFd(int fd)
{
    uint64_t value;
    while (read(fd, &value, sizeof value) == sizeof value) { }
}

// Polls the queue's descriptors for up to `timeout` ms (-1 = forever) and handles what is ready.
void waitAndCollect(const std::shared_ptr<Queue>& self, int timeout)
{
    // The outermost wait of a thread reuses its lists, so that a wait
    // allocates nothing once warm; a wait nested in a ready callback (a modal
    // loop) has its own. The descriptors are copied because a callback may add
    // or remove some.
    struct Scratch {
        std::vector<pollfd> fds;
        std::vector<Queue::Descriptor> descriptors;
        bool busy = false;
    };
    thread_local Scratch reused;
    Scratch nested;
    // A nested wait must not touch `reused`, since the outer one is still walking its lists. The
    // Release object below clears the mark on every way out, including the early return after
    // poll.
    Scratch& scratch = reused.busy ? nested : reused;
    scratch.busy = true;
    struct Release {
        Scratch& scratch;
        ~Release() { scratch.busy = false; }
    } release { scratch };
    std::vector<pollfd>& fds = scratch.fds;
    std::vector<Queue::Descriptor>& descriptors = scratch.descriptors;
    fds.clear();
    Waker* waker;
    WindowBackend* backend;
    {
        auto lock = userLock();
        waker = self->waker;
        descriptors.assign(self->descriptors.begin(), self->descriptors.end());
        backend = self->backend;
    }
    if (backend)
        backend->prepareWait();
    // The order of the entries is what the reading below relies on: the eventfd at 0, the waker
    // next if there is one, then the descriptors. With a waker and two descriptors these are 0, 1,
    // 2 and 3; without a waker the descriptors start at 1.
    fds.push_back({ self->eventFd, POLLIN, 0 });
    if (waker)
        fds.push_back({ waker->fd(), POLLIN, 0 });
    for (auto& d : descriptors)
        fds.push_back({ d.fd, POLLIN, 0 });
    int ready = poll(fds.data(), nfds_t(fds.size()), timeout);
    // Covers both a timeout and a failed or interrupted poll; callers look at their lists again
    // either way.
    if (ready <= 0)
        return;
    size_t index = 0;
    if (fds[index++].revents)
        drainEventFd(self->eventFd);
    // `index` moves past the waker's entry only when there is a waker, matching how the list was
    // filled.
    if (waker && fds[index++].revents && waker->drain()) {
        // The exchange takes the request once, so one requestQuit gives one round of quits.
        if (quitRequested.exchange(false))
            postQuitToEveryThread(requestedQuitCode.load());
        auto lock = userLock();
        MSG message;
        message.message = WM_APP;
        message.wParam = 1;
        message.time = DWORD(clockNow());
        message.pt = user().cursor;
        self->posted.push_back(message);
    }
    // Callbacks run without the lock, on the queue's own thread, and may start a nested message
    // loop. Any event bit triggers them, so an error or hang-up on the descriptor does too.
    for (auto& d : descriptors)
        if (fds[index++].revents && d.ready)
            d.ready();
}

// Gives a poll timeout: -1 (forever) without timers, 0 when one is due, else the milliseconds to
// the nearest. At time 1000 with timers due at 1250 and 1040 the result is 40. The comparison
// comes before the subtraction because the values are unsigned and an overdue timer would wrap
// round.
int timeUntilNextTimer(const Queue& queue)
{
    if (queue.timers.empty())
        return -1;
    uint64_t now = clockNow();
    uint64_t due = UINT64_MAX;
    for (const Timer& t : queue.timers)
        due = std::min(due, t.due);
    return due <= now ? 0 : int(std::min<uint64_t>(due - now, INT_MAX));
}

} // namespace

// Must run on the thread that will own the queue, as it records the caller's thread id. If eventfd
// fails the descriptor is -1, which signal() and the destructor skip and poll ignores.
Queue::Queue()
{
    eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    threadId = GetCurrentThreadId();
}

Queue::~Queue()
{
    if (eventFd >= 0)
        close(eventFd);
}

void Queue::signal()
{
    // The owning thread is not waiting while it runs, and it looks at its
    // lists before every wait (GetMessage, WaitMessage): only other threads
    // need to wake it.
    if (holder.queue.get() == this)
        return;
    // Signals add up in the counter and one drain clears them together, so a wake-up says only
    // that something changed; the lists say what.
    uint64_t one = 1;
    if (eventFd >= 0)
        (void)!write(eventFd, &one, sizeof one);
}

// The holder owns the queue and the map gives other threads a way to find it. Others may keep the
// object alive past its thread's end, which is why they check `alive`.
std::shared_ptr<Queue> currentQueue()
{
    if (!holder.queue) {
        auto queue = std::make_shared<Queue>();
        auto lock = userLock();
        user().queues[queue->threadId] = queue;
        holder.queue = queue;
    }
    return holder.queue;
}

DWORD GetCurrentThreadId()
{
    return DWORD(syscall(SYS_gettid));
}

// Returns the procedure's result, or 0 on failure; `ok`, which may be null, tells a failure from a
// procedure that returned 0. A send to another thread has no time limit, and meanwhile this thread
// answers incoming sends but handles no posted messages, input or timers.
LRESULT SendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, bool* ok)
{
    if (ok)
        *ok = false;
    auto self = currentQueue();
    std::shared_ptr<SentMessage> sent;
    {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window || !window->queue)
            return 0;
        if (window->queue == self) {
            WNDPROC proc = window->proc;
            // The procedure may run for long or wait for another thread that needs the lock, so it
            // is called without it.
            lock.unlock();
            // `window` keeps the record alive even if the procedure destroys it.
            LRESULT result = proc ? proc(handle, message, wParam, lParam) : 0;
            if (ok)
                *ok = true;
            return result;
        }
        if (!window->queue->alive)
            return 0;
        sent = std::make_shared<SentMessage>();
        sent->window = handle;
        sent->message = message;
        sent->wParam = wParam;
        sent->lParam = lParam;
        sent->sender = self;
        window->queue->sent.push_back(sent);
        window->queue->signal();
    }
    for (;;) {
        // Drain first, then look, then poll. A signal that arrives after the drain stays in the
        // counter and makes the poll return at once; draining after the look could swallow the
        // answer's wake-up and block for good.
        drainEventFd(self->eventFd);
        answerSentMessages(self); // a thread waiting on us may be sending to us: answer it
        {
            auto lock = userLock();
            if (sent->done)
                break;
        }
        pollfd fd { self->eventFd, POLLIN, 0 };
        poll(&fd, 1, -1);
    }
    if (ok)
        *ok = !sent->failed;
    // Once `done` has been seen under the lock nobody writes the record again, so it is read here
    // without it.
    return sent->failed ? 0 : sent->result;
}

BOOL InSendMessage()
{
    return crossThreadSends > 0;
}

// Reports only the posted, input and sent lists; a pending quit, paint or due timer does not show.
UINT GetQueueStatus(UINT flags)
{
    auto self = currentQueue();
    auto lock = userLock();
    UINT status = (self->posted.empty() ? 0u : UINT(QS_POSTMESSAGE)) | (self->input.empty() ? 0u : UINT(QS_INPUT))
        | (self->sent.empty() ? 0u : UINT(QS_SENDMESSAGE));
    return status & flags;
}

BOOL PostMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Queue> queue;
    {
        auto lock = userLock();
        if (handle) {
            auto window = findWindow(handle);
            if (!window)
                return false;
            queue = window->queue;
        }
    }
    // A null handle posts to the caller's own queue.
    if (!queue)
        queue = currentQueue();
    auto lock = userLock();
    // The lock was let go after the lookup, so the owning thread may have ended since.
    if (!queue->alive)
        return false;
    MSG posted;
    posted.hwnd = handle;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    posted.time = DWORD(clockNow());
    posted.pt = user().cursor;
    queue->posted.push_back(posted);
    queue->signal();
    return true;
}

// Fails for a thread that has not yet used its queue, because currentQueue() makes the map entry
// on first use.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto lock = userLock();
    auto it = user().queues.find(threadId);
    auto queue = it == user().queues.end() ? nullptr : it->second.lock();
    if (!queue || !queue->alive)
        return false;
    MSG posted;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    posted.time = DWORD(clockNow());
    posted.pt = user().cursor;
    queue->posted.push_back(posted);
    queue->signal();
    return true;
}

void requestQuit(int exitCode)
{
    // The code is stored before the flag, so whoever sees the flag reads the matching code.
    // Nothing is woken here: the request is picked up in waitAndCollect when the waker's drain()
    // reports true.
    requestedQuitCode.store(exitCode);
    quitRequested.store(true);
}

void PostQuitMessage(int exitCode)
{
    auto self = currentQueue();
    auto lock = userLock();
    self->quit = true;
    self->quitCode = exitCode;
    self->signal();
}

// Input goes to its own list, which is searched after the posted one, and carries the position
// given by the caller rather than the current cursor. It is dropped when the window or its thread
// is gone.
void postInput(HWND target, UINT message, WPARAM wParam, LPARAM lParam, POINT screen)
{
    auto lock = userLock();
    auto window = findWindow(target);
    if (!window || !window->queue || !window->queue->alive)
        return;
    MSG input;
    input.hwnd = target;
    input.message = message;
    input.wParam = wParam;
    input.lParam = lParam;
    input.time = DWORD(clockNow());
    input.pt = screen;
    window->queue->input.push_back(input);
    window->queue->signal();
}

namespace {

// Takes (or looks at) the first posted, else input, message that matches; needs userLock() held.
bool takeQueued(Queue& self, MSG* out, HWND window, UINT first, UINT last, UINT remove)
{
    // A matching posted message goes before matching input even if the input came earlier.
    // Messages that don't match keep their place.
    for (auto* list : { &self.posted, &self.input }) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (!matches(*it, window, first, last))
                continue;
            MSG message = *it;
            if (remove & PM_REMOVE) {
                list->erase(it);
                self.last = message;
                // The modifier state follows the keys as they are taken, as the controls read it.
                if (message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_SYSKEYDOWN
                    || message.message == WM_SYSKEYUP)
                    noteKeyState(
                        UINT(message.wParam), message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN);
            }
            if (out)
                *out = message;
            return true;
        }
    }
    return false;
}

} // namespace

BOOL PeekMessage(MSG* out, HWND window, UINT first, UINT last, UINT remove)
{
    auto self = currentQueue();
    answerSentMessages(self);
    {
        // What is queued already is older than anything the descriptors hold:
        // it goes first, and the poll waits for a call that finds nothing.
        auto lock = userLock();
        if (takeQueued(*self, out, window, first, last, remove))
            return true;
    }
    waitAndCollect(self, 0);
    answerSentMessages(self);
    auto lock = userLock();
    if (takeQueued(*self, out, window, first, last, remove))
        return true;
    // The quit flag is looked at only after both lists gave no match, so messages queued before it
    // are still delivered. The window filter does not apply, but the range does. Removing it
    // clears the flag, so it is delivered once.
    if (self->quit && ((first == 0 && last == 0) || (WM_QUIT >= first && WM_QUIT <= last))) {
        MSG message;
        message.message = WM_QUIT;
        message.wParam = WPARAM(self->quitCode);
        message.time = DWORD(clockNow());
        if (remove & PM_REMOVE)
            self->quit = false;
        if (out)
            *out = message;
        return true;
    }
    if ((first == 0 && last == 0) || (WM_PAINT >= first && WM_PAINT <= last)) {
        HWND paint = windowNeedingPaint(*self);
        if (paint && (!window || paint == window || IsChild(window, paint))) {
            MSG message;
            message.hwnd = paint;
            message.message = WM_PAINT;
            message.time = DWORD(clockNow());
            message.pt = user().cursor;
            if (out)
                *out = message;
            return true; // WM_PAINT stays until the window is validated
        }
    }
    if ((first == 0 && last == 0) || (WM_TIMER >= first && WM_TIMER <= last)) {
        // The timer due longest goes first (the earlier one on a tie), so that a
        // timer whose handler outlasts its period cannot starve the others.
        uint64_t now = clockNow();
        Timer* next = nullptr;
        for (Timer& timer : self->timers) {
            if (timer.due > now || (window && timer.window != window && !IsChild(window, timer.window)))
                continue;
            if (!next || timer.due < next->due)
                next = &timer;
        }
        if (next) {
            Timer& timer = *next;
            MSG message;
            message.hwnd = timer.window;
            message.message = WM_TIMER;
            message.wParam = timer.id;
            message.lParam = LPARAM(timer.procedure);
            message.time = DWORD(now);
            message.pt = user().cursor;
            if (remove & PM_REMOVE) {
                // The next tick counts from now, not from the missed time, so late ticks are not
                // made up: a 100 ms timer due at 1000 and taken at 1350 gives one message and is
                // next due at 1450.
                timer.due = now + timer.elapse;
                self->last = message;
            }
            if (out)
                *out = message;
            return true;
        }
    }
    return false;
}

// Returns false for WM_QUIT, -1 for a null `out` and true otherwise. A signal sent between the
// peek and the wait is not lost, since the eventfd keeps it and the poll returns at once.
BOOL GetMessage(MSG* out, HWND window, UINT first, UINT last)
{
    if (!out)
        return -1;
    auto self = currentQueue();
    for (;;) {
        if (PeekMessage(out, window, first, last, PM_REMOVE))
            return out->message != WM_QUIT;
        int timeout;
        {
            auto lock = userLock();
            timeout = timeUntilNextTimer(*self);
        }
        waitAndCollect(self, timeout);
    }
}

// Waits at most once, so true does not promise a message: a sent message, a callback or an
// interrupted poll also ends the wait.
BOOL WaitMessage()
{
    auto self = currentQueue();
    if (PeekMessage(nullptr, nullptr, 0, 0, PM_NOREMOVE))
        return true;
    int timeout;
    {
        auto lock = userLock();
        timeout = timeUntilNextTimer(*self);
    }
    waitAndCollect(self, timeout);
    return true;
}

LRESULT DispatchMessage(const MSG* message)
{
    if (!message)
        return 0;
    // A timer with a procedure bypasses the window procedure, so it also works for thread timers
    // without a window.
    if (message->message == WM_TIMER && message->lParam) {
        auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
        procedure(message->hwnd, WM_TIMER, message->wParam, message->time);
        return 0;
    }
    if (!message->hwnd)
        return 0;
    WNDPROC proc;
    std::shared_ptr<Window> keep;
    {
        auto lock = userLock();
        keep = findWindow(message->hwnd);
        // A message is dispatched only on the thread that owns its window; elsewhere it is dropped
        // with 0.
        if (!keep || keep->queue != currentQueue())
            return 0;
        proc = keep->proc;
    }
    return proc ? proc(message->hwnd, message->message, message->wParam, message->lParam) : 0;
}

BOOL TranslateMessage(const MSG*)
{
    // Backends deliver WM_CHAR themselves from the keyboard layout's text, right after the key.
    return false;
}

// Follows the last message removed from a list or made from a timer; peeking without removal,
// WM_PAINT and WM_QUIT leave it as it was.
DWORD GetMessageTime()
{
    return currentQueue()->last.time;
}

POINT GetMessagePos()
{
    return currentQueue()->last.pt;
}

// The waker is not owned: it must outlive its use by this thread's waits, and null detaches it.
void attachWaker(Waker* waker)
{
    auto self = currentQueue();
    auto lock = userLock();
    self->waker = waker;
}

// Acts on the calling thread's queue, whose waits will run `ready`. The descriptor stays the
// caller's to close.
void addQueueDescriptor(int fd, std::function<void()> ready)
{
    auto self = currentQueue();
    auto lock = userLock();
    self->descriptors.push_back({ fd, std::move(ready) });
}

// Removes every entry for `fd`, and only from the calling thread's queue, so it must be called on
// the thread that added it.
void removeQueueDescriptor(int fd)
{
    auto self = currentQueue();
    auto lock = userLock();
    auto& d = self->descriptors;
    d.erase(std::remove_if(d.begin(), d.end(), [&](const Queue::Descriptor& x) { return x.fd == fd; }), d.end());
}

uintptr_t SetTimer(HWND handle, uintptr_t id, UINT elapse, TIMERPROC procedure)
{
    auto lock = userLock();
    std::shared_ptr<Queue> queue;
    if (handle) {
        auto window = findWindow(handle);
        if (!window)
            return 0;
        queue = window->queue;
    } else {
        queue = currentQueue();
    }
    // An elapse of 0 becomes 10 ms, and 0xFFFFFFFF becomes 0x7FFFFFFF.
    elapse = std::clamp(elapse, kMinimumTimerElapse, kMaximumTimerElapse);
    uint64_t due = clockNow() + elapse;
    // Setting a timer that exists restarts it with the new period and procedure instead of adding
    // a second one.
    for (Timer& timer : queue->timers)
        if (timer.window == handle && timer.id == id && (handle || id)) {
            timer.elapse = elapse;
            timer.procedure = procedure;
            timer.due = due;
            return handle ? (id ? id : 1) : id;
        }
    // A new thread timer ignores the id asked for and takes the next number, so callers must keep
    // the returned id for KillTimer.
    if (!handle)
        id = user().nextThreadTimer++;
    queue->timers.push_back({ handle, id, elapse, procedure, due });
    queue->signal(); // a waiting GetMessage recomputes its timeout
    // 0 means failure, so a window timer with id 0 reports 1. The timer itself keeps id 0, which
    // is what WM_TIMER carries and KillTimer expects.
    return handle ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND handle, uintptr_t id)
{
    auto lock = userLock();
    std::shared_ptr<Queue> queue;
    if (handle) {
        auto window = findWindow(handle);
        if (!window)
            return false;
        queue = window->queue;
    } else {
        queue = currentQueue();
    }
    auto& timers = queue->timers;
    auto it
        = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == handle && t.id == id; });
    if (it == timers.end())
        return false;
    // Erasing the timer is enough, as PeekMessage builds WM_TIMER from this list and queues none
    // ahead.
    timers.erase(it);
    return true;
}

// Must run while findWindow still finds the window; after that it does nothing.
void dropTimersOf(HWND handle)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window || !window->queue)
        return;
    auto& timers = window->queue->timers;
    timers.erase(
        std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == handle; }), timers.end());
}

} // namespace win
