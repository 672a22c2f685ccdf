// What the X server exposes is shown again from the window's surface: a
// resize or a new shape, which the server answers with exposures, costs the
// one paint the window layer asks for, and a window another client uncovers
// is not painted again at all.
#include "platform/winx11/X11Fixture.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace {

using namespace x11test;

int paintsOf(X11Test& test, HWND window)
{
    const std::vector<UINT> messages = test.messagesOf(window);
    return int(std::count(messages.begin(), messages.end(), UINT(WM_PAINT)));
}

// A rectangle with its four corners cut, as a skinned frame's region is.
HRGN cutCorners(int width, int height)
{
    constexpr int kCut = 6;
    HRGN region = CreateRectRgn(kCut, 0, width - kCut, height);
    HRGN middle = CreateRectRgn(0, kCut, width, height - kCut);
    CombineRgn(region, region, middle, RGN_OR);
    DeleteObject(middle);
    return region;
}

TEST_F(X11Test, EachResizeStepPaintsTheWindowOnce)
{
    openBackend();
    HWND window = paintedWindow();
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    const struct {
        const char* name;
        bool shaped;
    } cases[] = { { "rectangular", false }, { "shaped at every size", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int step = 0; step < 6; ++step) {
            const bool smaller = step % 2 == 0;
            const int width = smaller ? 144 : 160, height = smaller ? 111 : 120;
            const int before = paintsOf(*this, window);
            SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
            if (c.shaped)
                SetWindowRgn(window, cutCorners(width, height), true);
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
            // The paint before the server's answers are read, as a program
            // that paints a large window is; then everything it answers.
            UpdateWindow(window);
            XSync(backend->display(), False);
            ASSERT_TRUE(serveUntil([] { return true; }));
            EXPECT_EQ(paintsOf(*this, window) - before, 1) << "step " << step;
        }
    }
    DestroyWindow(window);
}

TEST_F(X11Test, AWindowUncoveredByAnotherClientShowsItsPixelsWithoutAPaint)
{
    openBackend();
    HWND window = paintedWindow();
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    const int before = paintsOf(*this, window);
    // Another client's window over part of ours, then gone.
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x000000;
    ::Window cover = XCreateWindow(user, DefaultRootWindow(user), kPlace.left + 20, kPlace.top + 10, 100, 80, 0,
        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(user, cover);
    XSync(user, False);
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) > 0; }));
    XDestroyWindow(user, cover);
    XSync(user, False);
    EXPECT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    EXPECT_EQ(paintsOf(*this, window), before);
    DestroyWindow(window);
}

} // namespace
