// Routing of pointer input: capture, HTTRANSPARENT, shaped and disabled
// windows, parent notifications, activation by click, double clicks on the
// injected clock, SetCursorPos and dragging by a caption.
#include "WindowFixture.h"

using namespace wintest;

namespace {

// Feeds synthetic pointer and key input into the routing functions and checks which window
// received which message. A typical test builds windows with make, drains pending messages with
// pump, empties the log with clear, routes input, pumps again, then reads the log or asks for the
// resulting focus, capture or position. clickAt wraps that cycle for one press and release, so the
// log it leaves behind describes the latest click. Routed positions are screen coordinates, while
// client mouse messages carry positions relative to the window that receives them.
class InputRouting : public WindowTest {
public:
    // Where a click lands: the first window that got a button message, and the message.
    std::pair<HWND, UINT> clickAt(int x, int y)
    {
        pump(); // paint first, so the log holds only what the click caused
        clear();
        routeButton(MouseButton::left, true, x, y);
        routeButton(MouseButton::left, false, x, y);
        pump();
        // The log keeps the order of arrival, so the first match is where the press went. Releases
        // are not looked for, and a press that no window received ends in the null result, which
        // the disabled top-level case relies on.
        for (const Entry& e : log())
            if (e.message == WM_LBUTTONDOWN || e.message == WM_LBUTTONDBLCLK || e.message == WM_NCLBUTTONDOWN)
                return { e.window, e.message };
        return { nullptr, 0 };
    }
};

// Away from the screen's origin, so that a mix-up of screen and window coordinates shows as a
// wrong window or position.
constexpr int kTopX = 100, kTopY = 100;

TEST_F(InputRouting, ClicksReachTheRightWindow)
{
    struct Case {
        const char* name;
        // Builds children of `top`; returns the window the click at (x, y) in top's coordinates must reach.
        std::function<HWND(InputRouting&, HWND top)> build;
        POINT click;
    };
    const std::vector<Case> cases = {
        { "plain child",
            [](InputRouting& t, HWND top) { return t.make(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, 1); },
            { 20, 20 } },
        { "outside every child goes to the parent",
            [](InputRouting& t, HWND top) {
                t.make(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, 1);
                return top;
            },
            { 150, 150 } },
        { "HTTRANSPARENT passes to the sibling beneath",
            [](InputRouting& t, HWND top) {
                HWND above = t.make(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, 1); // created first: on top
                HWND beneath = t.make(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, 2);
                t.hook(above, [](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) {
                    // Returning false leaves a message to its normal handling, returning true
                    // makes r the answer. A press that wrongly reached this window would therefore
                    // still be handled as usual.
                    if (m != WM_NCHITTEST)
                        return false;
                    r = HTTRANSPARENT;
                    return true;
                });
                return beneath;
            },
            { 30, 30 } },
        { "shaped child is missed outside its region",
            [](InputRouting& t, HWND top) {
                HWND shaped = t.make(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, 1);
                // A bar 40 high across the top and a column 40 wide below it. The click at (70,
                // 70) is inside the child's 100 by 100 rectangle but in the notch of the L, so the
                // parent must get it.
                RECT parts[] = { { 0, 0, 100, 40 }, { 0, 40, 40, 100 } }; // an L
                // The window takes ownership of the region, so the handle is neither kept nor
                // deleted here.
                SetWindowRgn(shaped, ExtCreateRegion(parts, 2), false);
                return top;
            },
            { 70, 70 } },
        { "shaped child is hit inside its region",
            [](InputRouting& t, HWND top) {
                HWND shaped = t.make(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, 1);
                RECT parts[] = { { 0, 0, 100, 40 }, { 0, 40, 40, 100 } };
                // The same L as above; (20, 70) is below the bar but within the column, where x
                // runs from 0 to 39.
                SetWindowRgn(shaped, ExtCreateRegion(parts, 2), false);
                return shaped;
            },
            { 20, 70 } },
        { "disabled child is skipped",
            [](InputRouting& t, HWND top) {
                HWND disabled = t.make(WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, 100, 100, top, 1);
                (void)disabled;
                // Created second, so it lies beneath the disabled child and covers the same area.
                // The click has to fall through to it instead of going to top.
                return t.make(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, 2);
            },
            { 30, 30 } },
        { "hidden child is skipped",
            [](InputRouting& t, HWND top) {
                t.make(WS_CHILD, 0, 0, 100, 100, top, 1);
                return top;
            },
            { 30, 30 } },
        { "disabled top-level swallows the click",
            [](InputRouting&, HWND top) {
                // No window may get the press, so null stands for both an empty result from
                // clickAt and no window at the point.
                EnableWindow(top, false);
                return HWND(nullptr);
            },
            { 30, 30 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh top for every case, destroyed at the end of the pass, so that a disabled or
        // hooked window cannot affect the next case at the same place.
        HWND top = make(WS_POPUP | WS_VISIBLE, kTopX, kTopY, 200, 200);
        HWND expected = c.build(*this, top);
        EXPECT_EQ(clickAt(kTopX + c.click.x, kTopY + c.click.y).first, expected);
        // The query without input must agree with the routed click, including where a window is
        // transparent, shaped or disabled.
        EXPECT_EQ(WindowFromPoint({ kTopX + c.click.x, kTopY + c.click.y }), expected);
        DestroyWindow(top);
    }
}

TEST_F(InputRouting, CaptureGetsInputOutsideTheWindow)
{
    HWND top = make(WS_POPUP | WS_VISIBLE, kTopX, kTopY, 200, 200);
    HWND child = make(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, 1);
    SetCapture(child);
    pump();
    clear();
    // Left of and above top, which starts at (100, 100), so without the capture this move could
    // not reach the child.
    routePointerMove(5, 7);
    pump();
    auto entries = log();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].window, child);
    EXPECT_EQ(entries[0].message, UINT(WM_MOUSEMOVE));
    // The child's client area starts at screen (110, 110), so the expected position is (-105,
    // -103). Captured input can be negative, which is why the signed GET_X_LPARAM is used; LOWORD
    // would turn -105 into 65431.
    EXPECT_EQ(GET_X_LPARAM(entries[0].lParam), 5 - kTopX - 10);
    EXPECT_EQ(GET_Y_LPARAM(entries[0].lParam), 7 - kTopY - 10);
    clear();
    ReleaseCapture();
    // There is no pump after ReleaseCapture: the message is sent during the call, not queued.
    EXPECT_EQ(messagesOf(child), std::vector<UINT> { WM_CAPTURECHANGED });
}

TEST_F(InputRouting, ParentsAreNotifiedOfClicksUnlessTheChildOptsOut)
{
    HWND top = make(WS_POPUP | WS_VISIBLE, kTopX, kTopY, 200, 200);
    HWND panel = make(WS_CHILD | WS_VISIBLE, 20, 20, 100, 100, top, 1);
    HWND button = make(WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, panel, 2);
    HWND quiet = make(WS_CHILD | WS_VISIBLE, 50, 50, 20, 20, panel, 3, u"TestWindow", WS_EX_NOPARENTNOTIFY);
    // The panel starts at (20, 20) in top and the button at (5, 5) in the panel, so the button
    // covers 25 to 44 in top's coordinates and (30, 30) hits it.
    clickAt(kTopX + 30, kTopY + 30);
    std::vector<std::pair<HWND, POINT>> notified;
    // The low word of wParam names the event in the child. Other events, such as the creation of a
    // child, use the same message and are left out.
    for (const Entry& e : log())
        if (e.message == WM_PARENTNOTIFY && LOWORD(e.wParam) == WM_LBUTTONDOWN)
            notified.push_back({ e.window, { GET_X_LPARAM(e.lParam), GET_Y_LPARAM(e.lParam) } });
    // The notice climbs from the nearest parent outwards, and its point is converted for each
    // receiver: 30 in top is 30 - 20 = 10 in the panel.
    ASSERT_EQ(notified.size(), 2u);
    EXPECT_EQ(notified[0].first, panel);
    EXPECT_EQ(notified[0].second.x, 10);
    EXPECT_EQ(notified[1].first, top);
    EXPECT_EQ(notified[1].second.x, 30);
    // (75, 75) in top is (55, 55) in the panel, inside the quiet child at 50 to 69. clickAt clears
    // the log first, so the loop below cannot see the notices of the earlier click.
    EXPECT_EQ(clickAt(kTopX + 75, kTopY + 75).first, quiet);
    for (const Entry& e : log())
        EXPECT_NE(e.message, UINT(WM_PARENTNOTIFY));
    (void)button;
}

TEST_F(InputRouting, ClickActivatesAnInactiveTopLevel)
{
    HWND first = make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    HWND second = make(WS_POPUP | WS_VISIBLE, 300, 300, 50, 50);
    // Showing a top-level window activates it, so the one made last is active. This must hold
    // before the click, or the test would prove nothing.
    ASSERT_EQ(GetActiveWindow(), second);
    clickAt(10, 10);
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    bool clickActivated = false;
    // The creation of the window also activated it, but clickAt has cleared that entry. The low
    // word tells activation by mouse from activation by a call.
    for (const Entry& e : log())
        if (e.window == first && e.message == WM_ACTIVATE)
            clickActivated = LOWORD(e.wParam) == WA_CLICKACTIVE;
    EXPECT_TRUE(clickActivated);
}

TEST_F(InputRouting, DoubleClicksNeedTheClassStyleTimeAndPlace)
{
    struct Case {
        const char* name;
        std::u16string_view className;
        uint64_t gap;
        int dx;
        UINT second;
    };
    // The limits are inclusive: a gap of exactly kDoubleClickTime still makes a double click, one
    // unit more does not. The last case meets both limits, so the missing class style alone must
    // decide it.
    const Case cases[] = {
        { "quick second click", u"TestDoubleClick", kDoubleClickTime, 0, WM_LBUTTONDBLCLK },
        { "too slow", u"TestDoubleClick", kDoubleClickTime + 1, 0, WM_LBUTTONDOWN },
        { "too far", u"TestDoubleClick", 10, kDoubleClickDistance + 1, WM_LBUTTONDOWN },
        { "class without CS_DBLCLKS", u"TestWindow", 10, 0, WM_LBUTTONDOWN },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0, c.className);
        clock.advance(10000); // forget earlier clicks
        EXPECT_EQ(clickAt(20, 20).second, UINT(WM_LBUTTONDOWN));
        clock.advance(c.gap);
        EXPECT_EQ(clickAt(20 + c.dx, 20).second, c.second);
        if (c.second == WM_LBUTTONDBLCLK) {
            // Near enough in time and place to pair with the second click, but that one was
            // already used up by the double click.
            clock.advance(10);
            EXPECT_EQ(clickAt(20, 20).second, UINT(WM_LBUTTONDOWN)) << "a third click starts over";
        }
        DestroyWindow(w);
    }
}

TEST_F(InputRouting, SetCursorPosSendsAFreshMouseMove)
{
    HWND w = make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    int cursorAsked = 0;
    hook(w, [&](HWND, UINT m, WPARAM, LPARAM l, LRESULT&) {
        // The high word of lParam holds the mouse message that caused the cursor query. The hook
        // counts these queries itself because the message list checked below names WM_MOUSEMOVE
        // alone.
        if (m == WM_SETCURSOR && HIWORD(uintptr_t(l)) == WM_MOUSEMOVE)
            ++cursorAsked;
        return false;
    });
    pump();
    clear();
    SetCursorPos(40, 30);
    pump();
    EXPECT_EQ(cursorAsked, 1);
    EXPECT_EQ(messagesOf(w), std::vector<UINT> { WM_MOUSEMOVE });
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
}

TEST_F(InputRouting, CaptionDragMovesTheWindowInsideItsOwnLoop)
{
    HWND frame = make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
    HWND driver = make(WS_POPUP, 0, 0, 1, 1);
    hook(frame, [driver](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m == WM_NCLBUTTONDOWN)
            PostMessage(driver, WM_USER, 0, 0); // taken by the move loop that this message starts
        if (m != WM_NCHITTEST)
            return false;
        // The whole window counts as caption, so the press at (110, 105) arrives as
        // WM_NCLBUTTONDOWN and starts a move.
        r = HTCAPTION;
        return true;
    });
    hook(driver, [](HWND, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m == WM_USER) {
            // The user drags while the frame's move loop runs.
            routePointerMove(140, 125);
            // The release ends the move loop. Both inputs have to come from inside the loop,
            // because the test's own code does not continue until pump returns.
            routeButton(MouseButton::left, false, 140, 125);
        }
        return false;
    });
    clear();
    routeButton(MouseButton::left, true, 110, 105);
    pump();
    RECT r;
    GetWindowRect(frame, &r);
    // The pointer went from (110, 105) to (140, 125), a shift of (30, 20), which is added to the
    // window's old corner at (100, 100).
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(GetCapture(), nullptr);
    for (UINT m : messagesOf(frame))
        EXPECT_NE(m, UINT(WM_MOUSEMOVE)) << "the move loop keeps the drag's input";
}

} // namespace

namespace {

TEST_F(InputRouting, KeysGoToTheFocusWithTheirText)
{
    HWND top = make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND edit = make(WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, top, 1);
    HWND other = make(WS_CHILD | WS_VISIBLE, 5, 40, 50, 20, top, 2);
    SetFocus(edit);
    pump();
    clear();
    // Text given with a key press becomes a WM_CHAR right after WM_KEYDOWN. The release and the
    // system key carry 0 and produce no character.
    routeKey('A', true, u'a', false);
    routeKey('A', false, 0, false);
    routeKey('F', true, 0, true);
    pump();
    EXPECT_EQ(messagesOf(edit), (std::vector<UINT> { WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_SYSKEYDOWN }));
    clear();
    EnableWindow(edit, false);
    EXPECT_EQ(GetFocus(), top) << "a disabled window gives the focus to its parent";
    EXPECT_EQ(SetFocus(edit), nullptr) << "and cannot take it back";
    SetFocus(other);
    routeKey('B', true, u'b', false);
    pump();
    // The log was last cleared before the focus moved, so WM_SETFOCUS comes first, ahead of the
    // routed key.
    EXPECT_EQ(messagesOf(other), (std::vector<UINT> { WM_SETFOCUS, WM_KEYDOWN, WM_CHAR }));
}

TEST_F(InputRouting, FurtherUnitsOfATypedCharacterFollowTheFirstToTheSameWindow)
{
    HWND top = make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND edit = make(WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, top, 1);
    SetFocus(edit);
    pump();
    clear();
    // U+1F600 as a surrogate pair, typed once and then auto-repeated.
    routeKey(0xE7, true, u'\xD83D', false);
    routeCharacter(u'\xDE00');
    routeKey(0xE7, true, u'\xD83D', false, true);
    routeCharacter(u'\xDE00', true);
    pump();
    std::vector<std::pair<WPARAM, bool>> characters;
    // Bit 30 of lParam says that the key was already down. It must be set on both halves of the
    // repeated pair and on neither half of the first.
    for (const Entry& e : log())
        if (e.window == edit && e.message == WM_CHAR)
            characters.push_back({ e.wParam, (e.lParam & 0x40000000) != 0 });
    EXPECT_EQ(characters,
        (std::vector<std::pair<WPARAM, bool>> {
            { 0xD83D, false }, { 0xDE00, false }, { 0xD83D, true }, { 0xDE00, true } }));

    SetFocus(nullptr);
    SetActiveWindow(top);
    pump();
    clear();
    routeCharacter(u'x');
    pump();
    EXPECT_EQ(messagesOf(top), std::vector<UINT> { WM_CHAR }) << "with no focus the active window types";
}

TEST_F(InputRouting, WindowRegionsAreOwnedAndCopiedOut)
{
    HWND w = make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // GetWindowRgn fills an existing region and does not create one, so the test supplies this and
    // deletes it at the end.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(w, copy), RGN_ERROR) << "no region yet";
    // Two squares that do not touch, which makes the region complex. The point (15, 15) lies in
    // the gap between them, inside the window's rectangle but not part of the window.
    RECT parts[] = { { 0, 0, 10, 10 }, { 20, 20, 30, 30 } };
    SetWindowRgn(w, ExtCreateRegion(parts, 2), true);
    EXPECT_EQ(GetWindowRgn(w, copy), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(copy, 25, 25));
    EXPECT_FALSE(PtInRegion(copy, 15, 15));
    EXPECT_EQ(WindowFromPoint({ 15, 15 }), nullptr);
    EXPECT_EQ(WindowFromPoint({ 5, 5 }), w);
    DeleteObject(copy);
}

} // namespace
