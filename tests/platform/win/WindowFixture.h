// A recording window procedure and a clock the tests move by hand. Every
// window of a test records the messages it is sent or dispatched into one
// log, in order; a per-window hook can answer or act before the default.
#pragma once

#include "platform/win/Clock.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace wintest {

using namespace win;

// The value is atomic, so another thread may call now() while a test advances it.
class ManualClock final : public MillisecondClock {
public:
    uint64_t now() const override { return value.load(); }
    void advance(uint64_t ms) { value += ms; }
    std::atomic<uint64_t> value { 1000000 };
};

struct Entry {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Equality looks at window and message only; entries that differ just in wParam or lParam
    // compare equal.
    bool operator==(const Entry& o) const { return window == o.window && message == o.message; }
};

// Hooks return true when they answered the message themselves.
using Hook = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)>;

struct Recorder {
    std::mutex lock;
    std::vector<Entry> log;
    std::map<HWND, Hook> hooks;
    // These messages are kept out of the log but still reach the hook and DefWindowProc.
    std::set<UINT> ignored { WM_GETTEXTLENGTH, WM_GETTEXT, WM_SETCURSOR, WM_NCHITTEST, WM_MOUSEACTIVATE, WM_GETFONT };
};
// One recorder serves the whole process, so log and hooks outlive a test unless the fixture
// empties them.
inline Recorder& recorder()
{
    static Recorder r;
    return r;
}

inline LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The hook is copied under the lock and called after it is released. A hook that sends a
    // message re-enters this procedure, and the mutex is not recursive, so calling it under the
    // lock would deadlock.
    Hook hook;
    {
        std::lock_guard guard(recorder().lock);
        // Logging comes before the hook runs, so a message sent from inside a hook stands after
        // the one that caused it.
        if (!recorder().ignored.count(message))
            recorder().log.push_back({ window, message, wParam, lParam });
        auto it = recorder().hooks.find(window);
        if (it != recorder().hooks.end())
            hook = it->second;
    }
    LRESULT result = 0;
    if (hook && hook(window, message, wParam, lParam, result))
        return result;
    return DefWindowProc(window, message, wParam, lParam);
}

inline void registerTestClasses()
{
    // The static's initialiser runs once per process, however many tests call this.
    static bool done = [] {
        RegisterClass({ 0, recordingProc, nullptr, u"TestWindow" });
        RegisterClass({ CS_DBLCLKS, recordingProc, nullptr, u"TestDoubleClick" });
        RegisterClass({ 0, recordingProc, reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1)), u"TestErased" });
        return true;
    }();
    (void)done;
}

// Each test starts with an empty log and its own clock, and destroys what it made.
class WindowTest : public ::testing::Test {
public:
    void SetUp() override
    {
        registerTestClasses();
        setClock(&clock);
        clear();
    }
    void TearDown() override
    {
        // Newest first, so children go before their parents. IsWindow skips what the test, or a
        // parent's destruction, has already removed. Hooks are still installed here although the
        // test body's locals are gone, so a hook must not touch captured locals on destruction
        // messages.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (IsWindow(*it))
                DestroyWindow(*it);
        ReleaseCapture();
        MSG m;
        // Leftover messages are dropped without dispatch; the first paint or timer message ends
        // the loop.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_PAINT && m.message != WM_TIMER) { }
        {
            std::lock_guard guard(recorder().lock);
            recorder().hooks.clear();
        }
        // The clock is a member of this fixture, so its pointer is withdrawn before the fixture
        // dies.
        setClock(nullptr);
    }
    HWND make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, uintptr_t id = 0,
        std::u16string_view className = u"TestWindow", DWORD exStyle = 0)
    {
        HWND window = CreateWindowEx(exStyle, className, u"", style, x, y, w, h, parent, id, nullptr);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_NE(window, nullptr);
        made.push_back(window);
        return window;
    }
    void hook(HWND window, Hook h)
    {
        std::lock_guard guard(recorder().lock);
        recorder().hooks[window] = std::move(h);
    }
    void clear()
    {
        std::lock_guard guard(recorder().lock);
        recorder().log.clear();
    }
    std::vector<Entry> log()
    {
        std::lock_guard guard(recorder().lock);
        return recorder().log;
    }
    std::vector<UINT> messagesOf(HWND window)
    {
        std::vector<UINT> out;
        for (const Entry& e : log())
            if (e.window == window)
                out.push_back(e.message);
        return out;
    }
    // Takes and dispatches everything waiting except paint and timers.
    void pump()
    {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            // A paint message is dispatched and the loop goes on, since PeekMessage keeps
            // returning WM_PAINT until the window is validated. The first timer message ends the
            // loop undispatched.
            if (m.message == WM_PAINT || m.message == WM_TIMER) {
                if (m.message == WM_PAINT)
                    DispatchMessage(&m);
                else
                    break;
                continue;
            }
            DispatchMessage(&m);
        }
    }
    ManualClock clock;
    std::vector<HWND> made;
};

} // namespace wintest
