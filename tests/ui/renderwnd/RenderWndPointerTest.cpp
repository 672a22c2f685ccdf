// The pointer: window pixels and the normalised point of clicks and moves,
// buttons, a window with no area, sizes with the control strip, and the
// floating child that takes left clicks over its visible part only.
#include "RenderWndFixture.h"

#include "platform/win/Region.h"

#include <gtest/gtest.h>

namespace {

using win::MouseButton;

TEST_F(RenderWndTest, ClicksAndMovesReportPixelsFromTheBottomAndTheNormalisedPoint)
{
    struct Case {
        MouseButton button;
        int x, y; // client pixels, y downwards
        std::string down;
    };
    // 200 x 100 window: the top row is y 100 and fy 1, the bottom row y 1;
    // the leftmost column x 0 and fx -1.
    const Case cases[] = {
        { MouseButton::left, 0, 0, "button 0 down 0 100 -1 1" },
        { MouseButton::left, 0, 99, "button 0 down 0 1 -1 -0.98" },
        { MouseButton::right, 100, 50, "button 1 down 100 50 0 0" },
        { MouseButton::middle, 199, 99, "button 2 down 199 1 0.99 -0.98" },
        { MouseButton::left, 150, 25, "button 0 down 150 75 0.5 0.5" },
    };
    ASSERT_TRUE(create());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.down);
        win::routeButton(c.button, true, screenX(c.x), screenY(c.y));
        win::routeButton(c.button, false, screenX(c.x), screenY(c.y));
        pump();
        std::vector<std::string> calls = listener.take();
        std::string up = c.down;
        up.replace(up.find(" down "), 6, " up ");
        // The press gives the window the focus and the capture; the release frees it.
        ASSERT_EQ(calls, (std::vector<std::string> { c.down, up }));
        EXPECT_EQ(win::GetFocus(), hwnd());
        EXPECT_EQ(win::GetCapture(), nullptr);
    }
    win::routePointerMove(screenX(0), screenY(0));
    win::routePointerMove(screenX(50), screenY(75));
    pump();
    std::vector<std::string> moves = listener.take();
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front(), "mouse 0 100 -1 1");
    EXPECT_EQ(moves.back(), "mouse 50 25 -0.5 -0.5");
}

TEST_F(RenderWndTest, ButtonDownHoldsTheCaptureOutsideTheWindow)
{
    ASSERT_TRUE(create());
    win::routeButton(MouseButton::left, true, screenX(10), screenY(10));
    pump();
    EXPECT_EQ(win::GetCapture(), hwnd());
    win::routePointerMove(screenX(-20), screenY(150)); // outside, still ours while captured
    win::routeButton(MouseButton::left, false, screenX(-20), screenY(150));
    pump();
    std::vector<std::string> calls = listener.take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "mouse -20 -50 -1.2 -2");
    EXPECT_EQ(calls.back(), "button 0 up -20 -50 -1.2 -2");
    EXPECT_EQ(win::GetCapture(), nullptr);
}

TEST_F(RenderWndTest, SizesFollowUnderTheCacheLockAndAZeroSizeChangesNothing)
{
    ASSERT_TRUE(create());
    EXPECT_EQ(creationCalls.front(), "size 200 100 0 100 0 0") << "an empty strip at construction";
    StandInContext::calls.clear();

    win::MoveWindow(hwnd(), kChildX, kChildY, 0, 0, 1);
    pump();
    EXPECT_TRUE(StandInContext::calls.empty()) << "no destination size or viewport for a 0 x 0 window";
    EXPECT_TRUE(listener.take().empty()) << "nobody is told of a 0 x 0 window";
    // The pointer over a window of no size divides by nothing and reports nothing.
    win::SendMessage(hwnd(), win::WM_LBUTTONDOWN, 0, win::MAKELPARAM(0, 0));
    win::SendMessage(hwnd(), win::WM_MOUSEMOVE, 0, win::MAKELPARAM(3, 4));
    EXPECT_TRUE(listener.take().empty());
    win::ReleaseCapture();

    struct Case {
        win::RECT strip;
        int width, height;
        std::string expected;
    };
    const Case cases[] = {
        { { 10, 60, 110, 90 }, 300, 200, "size 300 200 10 110 110 30" },
        { { 0, 150, 300, 200 }, 320, 240, "size 320 240 0 40 300 50" },
        { { 0, 0, 0, 0 }, 640, 480, "size 640 480 0 480 0 0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        window->setControlStripRect(c.strip);
        win::MoveWindow(hwnd(), kChildX, kChildY, c.width, c.height, 1);
        pump();
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::string destination = std::to_string(window->GetRenderDestination());
        EXPECT_EQ(StandInContext::calls,
            (std::vector<std::string> {
                "fit locked", "size " + destination + " " + size + " locked", "viewport 0 0 " + size + " locked" }));
        StandInContext::calls.clear();
        std::vector<std::string> calls = listener.take();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.expected);
        EXPECT_EQ(window->clientWidth(), c.width);
        EXPECT_EQ(window->clientHeight(), c.height);
    }
}

// The floating child's procedure: hit tests fall through it (as its own X
// window lets the pointer through), and what it is sent is recorded.
std::vector<std::string> gChildCalls;
win::LRESULT floatingProc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (message == win::WM_NCHITTEST)
        return win::HTTRANSPARENT;
    if (message == win::WM_LBUTTONDOWN || message == win::WM_LBUTTONUP || message == win::WM_MOUSEMOVE)
        gChildCalls.push_back(std::to_string(message) + " " + std::to_string(win::GET_X_LPARAM(lParam)) + " "
            + std::to_string(win::GET_Y_LPARAM(lParam)));
    return win::DefWindowProc(window, message, wParam, lParam);
}

TEST_F(RenderWndTest, FloatingChildTakesLeftClicksOverItsVisiblePartOnly)
{
    static const bool registered = win::RegisterClass({ 0, floatingProc, nullptr, u"RenderWndTestFloat" });
    ASSERT_TRUE(registered);
    ASSERT_TRUE(create());
    // 40 x 30 at client (20, 10) of the render window; only its left half is visible.
    win::HWND child = win::CreateWindowEx(0, u"RenderWndTestFloat", u"", win::WS_CHILD | win::WS_VISIBLE, kChildX + 20,
        kChildY + 10, 40, 30, topWindow, 9, nullptr);
    ASSERT_NE(child, nullptr);
    win::SetWindowRgn(child, win::CreateRectRgn(0, 0, 20, 30), 0);
    window->setFloatingChild(child);
    gChildCalls.clear();

    struct Case {
        const char* name;
        MouseButton button;
        int x, y;
        bool childTakes;
    };
    const Case cases[] = {
        { "left over the visible part", MouseButton::left, 25, 15, true },
        { "left over the cut-away part", MouseButton::left, 50, 15, false },
        { "left beside the child", MouseButton::left, 100, 15, false },
        { "right over the visible part", MouseButton::right, 25, 15, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win::routeButton(c.button, true, screenX(c.x), screenY(c.y));
        win::routeButton(c.button, false, screenX(c.x), screenY(c.y));
        pump();
        std::vector<std::string> calls = listener.take();
        if (c.childTakes) {
            EXPECT_TRUE(calls.empty());
            const std::string at = " " + std::to_string(c.x - 20) + " " + std::to_string(c.y - 10);
            ASSERT_EQ(gChildCalls.size(), 2u);
            EXPECT_EQ(gChildCalls[0], std::to_string(win::WM_LBUTTONDOWN) + at);
            EXPECT_EQ(gChildCalls[1], std::to_string(win::WM_LBUTTONUP) + at);
        } else {
            EXPECT_EQ(calls.size(), 2u);
            EXPECT_TRUE(gChildCalls.empty());
        }
        gChildCalls.clear();
    }
    win::DestroyWindow(child);
    // A child that went away is no longer offered anything.
    win::routeButton(MouseButton::left, true, screenX(25), screenY(15));
    pump();
    EXPECT_EQ(listener.take().size(), 1u);
}

} // namespace
