// Message queues: one per thread that calls in, made on first use. Posted and
// input messages wait in the queue; sent messages run the target's procedure
// directly on the same thread or, across threads, inside the target thread's
// next Get/Peek/WaitMessage while the sender waits and keeps answering sends
// addressed to itself. The wait is a poll over the queue's own descriptor,
// the main-thread waker (when attached) and descriptors a backend adds.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>

class Waker;

namespace win {

BOOL GetMessage(MSG* message, HWND window, UINT first, UINT last); // 0 on WM_QUIT, -1 on error
BOOL PeekMessage(MSG* message, HWND window, UINT first, UINT last, UINT remove);
BOOL WaitMessage();
LRESULT DispatchMessage(const MSG* message);
BOOL TranslateMessage(const MSG* message);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Sends and waits for the answer. Fails (returns 0, `*ok` false) for a dead
// window or a window whose thread has ended, even while waiting.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* ok = nullptr);
BOOL InSendMessage();
// What waits in the calling thread's queue, without taking or answering anything.
enum : UINT { QS_POSTMESSAGE = 0x0008, QS_INPUT = 0x0407, QS_SENDMESSAGE = 0x0040 };
UINT GetQueueStatus(UINT flags);
DWORD GetCurrentThreadId();
DWORD GetMessageTime();
POINT GetMessagePos();

// Makes the calling thread's queue turn each wake of `waker` into the thread
// message WM_APP with wParam 1 (the main thread attaches mainThreadWaker()).
void attachWaker(Waker* waker);
// Asks every thread's message loop to end: at the next wake of an attached
// waker, WM_QUIT (exitCode) is posted to each thread that has a queue, so
// the modal loops of menus, boxes and dialogs end and hand the quit on to the
// application's own loop. Only stores a flag: safe in a signal handler, and
// the caller wakes the waker.
void requestQuit(int exitCode);
// A descriptor the calling thread's wait also polls; `ready` runs on this
// thread when it becomes readable (the X connection of a real backend).
void addQueueDescriptor(int fd, std::function<void()> ready);
void removeQueueDescriptor(int fd);

// Window and thread timers. A timer's WM_TIMER is produced only when the
// queue holds nothing else, at most one at a time, and re-armed from the time
// it is taken. Thread timers (window null) get fresh ids.
uintptr_t SetTimer(HWND window, uintptr_t id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, uintptr_t id);

} // namespace win
