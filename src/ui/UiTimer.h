// The shared UI timer: one window timer (id 1, every 55 ms) on a host window
// (the main frame). Clients (composite window objects) form an intrusive
// list, newest first; each tick reaches every client in that order. The
// timer runs only while a client exists and something animates (a panel
// sliding, an animated image playing) and holds it: an idle program must
// sleep until input or work arrives, not wake 18 times a second for ticks
// nobody uses. Process-wide state, main thread only.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>

namespace ui {

class UiTimerClient {
public:
    virtual ~UiTimerClient() = default;
    // Called on every tick of the shared timer; the base does nothing.
    virtual void OnTimerTick(uint32_t tick);

private:
    friend class UiTimer;
    UiTimerClient* previous_ = nullptr;
    UiTimerClient* next_ = nullptr;
};

class UiTimer {
public:
    static constexpr uintptr_t kTimerId = 1;
    static constexpr win::UINT kIntervalMs = 55; // the classic 18.2 Hz clock tick

    // Makes `client` the list head and locks the timer; (re)starts it on a live host.
    static void join(UiTimerClient* client);
    // Unlinks `client` and unlocks; the last leave stops the timer on a live host.
    static void leave(UiTimerClient* client);
    // The host window was created: the timer moves to it and runs when locked.
    static void adoptHost(win::HWND host);
    // The host window is being destroyed: the timer stops and the host is forgotten.
    static void releaseHost(win::HWND host);
    // An animation starts (hold) or ends (release): the timer runs while
    // holds outnumber releases and a client exists.
    static void hold();
    static void release();
    // Calls every client with `tick`, from the head on.
    static void tickClients(uint32_t tick);

    static win::HWND host();
    static int clientCount();
    static int holdCount();
    static UiTimerClient* head();
};

// The part of the host window (the main frame) that carries the timer: its
// message map chains these handlers.
class UiTimerHost {
public:
    // WM_CREATE adopts the timer, WM_TIMER id 1 ticks the clients (consumed),
    // WM_DESTROY releases it. True when consumed.
    bool ProcessHostMessage(
        win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam, win::LRESULT& result);
    uint32_t tickCount() const { return tickCount_; }
    void setTickCount(uint32_t value) { tickCount_ = value; }

    // Ticks run 1, 2, ..., 0x7FFFFFFE, 0, 1, ...: the counter wraps to 0 when it reaches this.
    static constexpr uint32_t kTickWrap = 0x7FFFFFFF;

private:
    uint32_t tickCount_ = 0;
};

} // namespace ui
