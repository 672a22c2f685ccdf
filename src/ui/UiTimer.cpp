/*
 * Keeps one window timer in step with two counts, the linked clients and the holds, in a single
 * process-wide state. Joins, leaves, holds, releases and a new host go through apply, which starts
 * or kills the timer by those counts. Clients and holds may come before any host: adoptHost acts
 * on what has gathered by then. WM_TIMER on the host window then advances the tick counter and
 * walks the client list.
 */
#include "ui/UiTimer.h"

#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <cassert>

namespace ui {

namespace {

struct TimerState {
    win::HWND host = nullptr;
    UiTimerClient* head = nullptr;
    int clientCount = 0;
    int holds = 0; // animations under way
};

TimerState& state()
{
    // Built on first use, so a client that joins during static initialisation finds it ready.
    static TimerState s;
    return s;
}

bool liveHost()
{
    // The handle is kept until releaseHost, so IsWindow covers a host destroyed without it.
    return state().host && win::IsWindow(state().host);
}

bool wanted()
{
    return state().clientCount > 0 && state().holds > 0;
}

// Starts the timer when it is wanted and stops it when not; SetTimer on a
// running timer restarts its period.
void apply(bool restart)
{
    TimerState& s = state();
    // The counts have already changed by now; without a live host they simply wait for adoptHost.
    if (!liveHost())
        return;
    if (!wanted())
        win::KillTimer(s.host, UiTimer::kTimerId);
    else if (restart)
        win::SetTimer(s.host, UiTimer::kTimerId, UiTimer::kIntervalMs, nullptr);
}

} // namespace

void UiTimerClient::OnTimerTick(uint32_t) { }

void UiTimer::join(UiTimerClient* client)
{
    assert(client && !client->previous_ && !client->next_);
    TimerState& s = state();
    client->next_ = s.head;
    if (s.head)
        s.head->previous_ = client;
    s.head = client;
    ++s.clientCount;
    // With a hold under way each join restarts the period: the next tick is a full 55 ms off.
    apply(true);
}

void UiTimer::leave(UiTimerClient* client)
{
    TimerState& s = state();
    if (s.clientCount > 0 && --s.clientCount == 0)
        apply(false);
    if (client->next_)
        client->next_->previous_ = client->previous_;
    if (client->previous_)
        client->previous_->next_ = client->next_;
    else if (s.head == client)
        s.head = client->next_;
    // Cleared links let the client join again; join asserts on them.
    client->previous_ = client->next_ = nullptr;
}

void UiTimer::adoptHost(win::HWND host)
{
    TimerState& s = state();
    // The old host's timer must go while s.host still names it.
    if (liveHost())
        win::KillTimer(s.host, kTimerId);
    s.host = host;
    apply(true);
}

void UiTimer::hold()
{
    ++state().holds;
    // Only the first hold restarts the period. A second one 30 ms into it leaves the tick due in
    // 25 ms.
    apply(state().holds == 1);
}

void UiTimer::release()
{
    TimerState& s = state();
    // The count stops at 0, so a surplus release cannot cancel a later hold.
    if (s.holds > 0 && --s.holds == 0)
        apply(false);
}

void UiTimer::releaseHost(win::HWND host)
{
    TimerState& s = state();
    if (s.host != host)
        return; // a window that no longer hosts the timer
    if (liveHost())
        win::KillTimer(s.host, kTimerId);
    // Clients and holds stay counted, so the next adopted host resumes ticking.
    s.host = nullptr;
}

void UiTimer::tickClients(uint32_t tick)
{
    // A client may leave during its own tick: take the next one first.
    for (UiTimerClient* client = state().head; client;) {
        UiTimerClient* next = client->next_;
        client->OnTimerTick(tick);
        client = next;
    }
}

win::HWND UiTimer::host()
{
    return state().host;
}

int UiTimer::clientCount()
{
    return state().clientCount;
}

int UiTimer::holdCount()
{
    return state().holds;
}

UiTimerClient* UiTimer::head()
{
    return state().head;
}

bool UiTimerHost::ProcessHostMessage(
    win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM, win::LRESULT& result)
{
    switch (message) {
    case win::WM_CREATE:
        UiTimer::adoptHost(window);
        // Not consumed: the window's own handling of WM_CREATE still follows.
        return false;
    case win::WM_TIMER:
        if (wParam != UiTimer::kTimerId)
            return false;
        if (++tickCount_ == kTickWrap)
            tickCount_ = 0;
        UiTimer::tickClients(tickCount_);
        result = 0;
        return true;
    case win::WM_DESTROY:
        UiTimer::releaseHost(window);
        return false;
    }
    return false;
}

} // namespace ui
