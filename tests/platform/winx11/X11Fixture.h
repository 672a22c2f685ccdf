// The X11 backend's test fixture: a backend on $DISPLAY (Xvfb in CI), a
// second connection that plays the user (XTest) and reads the screen back,
// and a window painted with a pattern that shows shifts and seams.
#pragma once

#include "platform/win/WindowFixture.h"
#include "platform/winx11/X11Backend.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace x11test {

using namespace wintest;

constexpr RECT kPlace { 40, 30, 200, 150 }; // 160 x 120 on the screen

// The pattern every test window paints: four coloured quadrants and a
// one-pixel grey grid every 8 pixels, so that shifts and seams show.
inline uint32_t patternAt(int x, int y)
{
    if (x % 8 == 0 || y % 8 == 0)
        return 0x808080;
    bool right = x >= 80, bottom = y >= 60;
    static const uint32_t quadrant[4] = { 0xE02010, 0x10C030, 0x2040F0, 0xF0E020 };
    return quadrant[(bottom ? 2 : 0) + (right ? 1 : 0)];
}

inline bool paintPattern(HWND window, UINT message, WPARAM, LPARAM, LRESULT& result)
{
    if (message != WM_PAINT)
        return false;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            SetPixel(
                dc, x, y, RGB((patternAt(x, y) >> 16) & 0xFF, (patternAt(x, y) >> 8) & 0xFF, patternAt(x, y) & 0xFF));
    EndPaint(window, &paint);
    result = 0;
    return true;
}

inline bool near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2)
            return false;
    return true;
}

class X11Test : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        user = XOpenDisplay(nullptr);
        ASSERT_NE(user, nullptr) << "these tests need an X server in $DISPLAY";
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(user, &event, &error, &major, &minor)) << "the X server lacks XTEST";
        // The pointer starts away from every test window.
        XTestFakeMotionEvent(user, DefaultScreen(user), 900, 900, CurrentTime);
        XSync(user, False);
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        backend.reset();
        if (user)
            XCloseDisplay(user);
    }
    void openBackend(bool sharedMemory = true)
    {
        backend = X11Backend::open(nullptr, sharedMemory);
        ASSERT_NE(backend, nullptr);
    }
    // Serves X events and the queue (paints included) until `done` holds or
    // five seconds pass; waits only on the connection in between.
    bool serveUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            backend->processEvents();
            MSG message;
            while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&message);
            XSync(backend->display(), False);
            if (XPending(backend->display()))
                continue;
            if (done())
                return true;
            pollfd fd { ConnectionNumber(backend->display()), POLLIN, 0 };
            poll(&fd, 1, 20);
        }
        return done();
    }
    std::vector<uint32_t> screen(const RECT& area)
    {
        XSync(backend->display(), False);
        XImage* image = XGetImage(user, DefaultRootWindow(user), area.left, area.top, unsigned(area.right - area.left),
            unsigned(area.bottom - area.top), AllPlanes, ZPixmap);
        std::vector<uint32_t> out;
        if (!image)
            return out;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                out.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }
    // How many pixels of the window's place differ from `expected(x, y)` (window coordinates).
    int mismatches(const std::function<uint32_t(int, int)>& expected)
    {
        std::vector<uint32_t> got = screen(kPlace);
        if (got.empty())
            return -1;
        int bad = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                bad += !near(got[size_t(y) * 160 + size_t(x)], expected(x, y));
        return bad;
    }
    HWND paintedWindow(std::u16string_view className = u"TestWindow")
    {
        HWND window = make(WS_POPUP, kPlace.left, kPlace.top, 160, 120, nullptr, 0, className);
        hook(window, paintPattern);
        ShowWindow(window, SW_SHOW);
        return window;
    }
    void fake(const std::function<void()>& events)
    {
        events();
        XSync(user, False);
    }
    std::vector<UINT> inputOf(HWND window, std::initializer_list<UINT> kinds)
    {
        std::vector<UINT> out;
        for (UINT m : messagesOf(window))
            if (std::find(kinds.begin(), kinds.end(), m) != kinds.end())
                out.push_back(m);
        return out;
    }

    Display* user = nullptr;
    std::unique_ptr<X11Backend> backend;
};

} // namespace x11test
