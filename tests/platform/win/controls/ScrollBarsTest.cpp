// The scroll-bar part of the scrolling controls: presses on arrows, page
// areas and the thumb give the scroll messages in order, positions clamp,
// bars show only when the range does not fit, and a handler that destroys
// the control mid-press leaves nothing running.
#include "platform/win/WindowFixture.h"

#include "platform/win/Controls.h"
#include "platform/win/ScrollBars.h"

#include <map>
#include <memory>

namespace {

using namespace win;
using namespace wintest;

// A stand-in scrolling control: owns a part, answers the scroll messages the
// way the tree and list do (moving its position and setting it back), and
// logs each one with the position it left.
struct Host {
    std::shared_ptr<ScrollBars> bars;
    // Indexed by the bar constant itself: SB_HORZ is 0 and SB_VERT is 1, which is also why the
    // tests can write 1 - bar for the other bar.
    std::vector<std::pair<int, int>> scrolls[2]; // per bar: (code, HIWORD of wParam)
    // A scroll code is the low word of wParam, 0 to 65535, so -1 matches none and the window
    // survives unless a test sets this.
    int destroyOnCode = -1;
};
// The map owns the hosts by window handle. An entry appears at WM_NCCREATE and goes at
// WM_NCDESTROY, so the tests can reach a host's part and log from its handle while the window
// lives.
std::map<HWND, std::shared_ptr<Host>>& hosts()
{
    static std::map<HWND, std::shared_ptr<Host>> h;
    return h;
}

LRESULT hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Creation does not return here: the new entry is found just below, so WM_NCCREATE itself also
    // goes through the part and then to DefWindowProc.
    if (message == WM_NCCREATE) {
        auto host = std::make_shared<Host>();
        host->bars = std::make_shared<ScrollBars>(window);
        hosts()[window] = host;
    }
    // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY have no entry and get the
    // default treatment.
    auto found = hosts().find(window);
    if (found == hosts().end())
        return DefWindowProc(window, message, wParam, lParam);
    // DestroyWindow sends WM_NCDESTROY before it returns, which re-enters this procedure and
    // erases the map entry. An outer call may still be inside the part's handleMessage at that
    // moment, so these local references keep the host and its part alive until that call unwinds.
    // The iterator must not be used after such a call.
    const std::shared_ptr<Host> host = found->second; // kept while a handler may destroy the window
    const std::shared_ptr<ScrollBars> bars = host->bars;
    switch (message) {
    case WM_VSCROLL:
    case WM_HSCROLL: {
        const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
        const int code = LOWORD(wParam);
        // Logged before the destroy check, so the message that destroys the window is recorded
        // too.
        host->scrolls[bar].push_back({ code, HIWORD(wParam) });
        if (code == host->destroyOnCode) {
            DestroyWindow(window);
            // Leaves at once, because the window is gone and there is no position left to set.
            return 0;
        }
        SCROLLINFO info;
        // The thumb cases below need the tracking position as well as the position and page, so
        // everything is asked for.
        info.mask = SIF_ALL;
        bars->getInfo(bar, &info);
        int pos = info.pos;
        switch (code) {
        case SB_LINEUP:
            pos -= 1;
            break;
        case SB_LINEDOWN:
            pos += 1;
            break;
        case SB_PAGEUP:
            pos -= int(info.page);
            break;
        case SB_PAGEDOWN:
            pos += int(info.page);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // The full tracking position comes from the part; the high word of wParam carries just
            // 16 bits and is used for the log alone.
            pos = info.trackPos;
            break;
        // SB_ENDSCROLL ends up here: it is logged but moves nothing.
        default:
            return 0;
        }
        SCROLLINFO set;
        // The new position is passed on unclamped and the part brings it into range. From position
        // 0 a line up asks for -1 and the tests expect 0 back; from 80 a line down asks for 81 and
        // must stay at 80.
        set.mask = SIF_POS;
        set.pos = pos;
        bars->setInfo(bar, set);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        // The host fills just the content area and leaves the strips of the shown bars to the
        // part's own paint.
        FillRect(dc, bars->contentRect(), GetSysColorBrush(COLOR_WINDOW));
        bars->paint(dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_NCDESTROY:
        // Drops the map's reference. The local one above still holds the host until this call
        // returns.
        hosts().erase(window);
        break;
    default:
        // A message the part takes stops here; the rest fall through to DefWindowProc.
        if (bars->handleMessage(message, wParam, lParam))
            return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

constexpr int kSide = 200; // the host is kSide square
constexpr int kBar = 17; // SM_CXVSCROLL
// Range 0..99 with a page of 20: positions 0..80; the track is 200 - 2*17 = 166
// long, the thumb 166 * 20 / 100 = 33, leaving 133 pixels for 80 positions.

class ScrollBarPart : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The static initializer runs once per process, since registering the same class name
        // again for a later test would fail.
        static bool registered = RegisterClass({ 0, hostProc, nullptr, u"TestScrollHost" });
        ASSERT_TRUE(registered);
    }
    // The range is set after creation because the part it goes to is made during WM_NCCREATE. The
    // host is a child at (5, 5) of a slightly larger popup, an offset the drawing test has to add
    // back.
    HWND makeHost(int bar, int pos = 0)
    {
        HWND top = make(WS_POPUP | WS_VISIBLE, 10, 10, kSide + 20, kSide + 20);
        HWND host = make(WS_CHILD | WS_VISIBLE, 5, 5, kSide, kSide, top, 3, u"TestScrollHost");
        setRange(host, bar, 0, 99, 20, pos);
        return host;
    }
    static void setRange(HWND host, int bar, int min, int max, UINT page, int pos)
    {
        SCROLLINFO info;
        info.mask = SIF_ALL;
        info.min = min;
        info.max = max;
        info.page = page;
        info.pos = pos;
        SetScrollInfo(host, bar, &info, true);
    }
    // A point `along` the bar, in its middle across.
    static LPARAM at(int bar, int along, int across = kSide - kBar / 2)
    {
        // Along is y for a vertical bar and x for a horizontal one. The default across is 200 - 8
        // = 192, inside the bar's strip from 183 to 200. Negative values are packed into 16 bits
        // and rely on the receiver reading them as signed.
        return bar == SB_VERT ? MAKELPARAM(across, along) : MAKELPARAM(along, across);
    }
    // SendMessage calls the window procedure directly, so the scroll messages a press causes are
    // already logged when this returns. It also reaches the host whoever holds the capture.
    void press(HWND host, int bar, int along) { SendMessage(host, WM_LBUTTONDOWN, MK_LBUTTON, at(bar, along)); }
    void release(HWND host, int bar, int along) { SendMessage(host, WM_LBUTTONUP, 0, at(bar, along)); }
    void move(HWND host, int bar, int along, int across = kSide - kBar / 2)
    {
        SendMessage(host, WM_MOUSEMOVE, MK_LBUTTON, at(bar, along, across));
    }
    // Lets `ms` pass and dispatches the timers that fall due meanwhile.
    void wait(int ms)
    {
        // Time moves in steps of 10 ms with the timers dispatched after each, so a repeating timer
        // fires at each of its due times instead of several periods merging into one message. A
        // wait of 0 does nothing.
        for (int step = 0; step < ms; step += 10) {
            clock.advance(10);
            MSG m;
            while (PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
                DispatchMessage(&m);
        }
    }
    // Returns a copy of the log. The host must still exist: for a destroyed window the lookup
    // would insert an empty pointer and then follow it.
    static std::vector<std::pair<int, int>> scrolls(HWND host, int bar) { return hosts()[host]->scrolls[bar]; }
};

using Scrolls = std::vector<std::pair<int, int>>;

TEST_F(ScrollBarPart, PressesOnArrowsAndPagesSendTheirMessagesAndRepeatWhileHeld)
{
    struct Case {
        const char* name;
        int start; // position before the press
        int along; // where the press lands along the bar
        int heldMs; // how long it is held
        Scrolls expected; // (code, 0) in order
        int end; // position after
    };
    // The held arrow runs for 400 + 2 * 50 = 500 ms: one message at the press, then one each at
    // 400, 450 and 500, which makes four and position 4. On the low page, 80 goes to 60, 40, 20
    // and 0, where the thumb covers 17..50 and so the pointer at 20, and the repeats stop.
    const Case cases[] = {
        { "a click on the low arrow", 5, 8, 0, { { SB_LINEUP, 0 }, { SB_ENDSCROLL, 0 } }, 4 },
        { "the low arrow at the first position clamps", 0, 8, 0, { { SB_LINEUP, 0 }, { SB_ENDSCROLL, 0 } }, 0 },
        { "a click on the high arrow", 0, 190, 0, { { SB_LINEDOWN, 0 }, { SB_ENDSCROLL, 0 } }, 1 },
        { "the high arrow at the last position clamps", 80, 190, 0, { { SB_LINEDOWN, 0 }, { SB_ENDSCROLL, 0 } }, 80 },
        { "held on an arrow: a delay, then repeats", 0, 190, 400 + 2 * 50,
            { { SB_LINEDOWN, 0 }, { SB_LINEDOWN, 0 }, { SB_LINEDOWN, 0 }, { SB_LINEDOWN, 0 }, { SB_ENDSCROLL, 0 } },
            4 },
        { "released just before the delay: no repeat", 0, 190, 390, { { SB_LINEDOWN, 0 }, { SB_ENDSCROLL, 0 } }, 1 },
        { "a click below the thumb", 0, 120, 0, { { SB_PAGEDOWN, 0 }, { SB_ENDSCROLL, 0 } }, 20 },
        { "a click above the thumb", 80, 40, 0, { { SB_PAGEUP, 0 }, { SB_ENDSCROLL, 0 } }, 60 },
        // Thumb at 17 + 133 * pos / 80: pos 20 -> 50..83, pos 40 -> 84..117: the pointer at 100 is then on it.
        { "held on a page: repeats until the thumb reaches the pointer", 0, 100, 2000,
            { { SB_PAGEDOWN, 0 }, { SB_PAGEDOWN, 0 }, { SB_ENDSCROLL, 0 } }, 40 },
        { "held on the low page", 80, 20, 2000,
            { { SB_PAGEUP, 0 }, { SB_PAGEUP, 0 }, { SB_PAGEUP, 0 }, { SB_PAGEUP, 0 }, { SB_ENDSCROLL, 0 } }, 0 },
    };
    for (int bar : { SB_VERT, SB_HORZ })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bar == SB_VERT ? " (vertical)" : " (horizontal)"));
            HWND host = makeHost(bar, c.start);
            press(host, bar, c.along);
            // Holding the capture is what brings the button release to the host even when the
            // pointer has left it.
            EXPECT_EQ(GetCapture(), host);
            wait(c.heldMs);
            release(host, bar, c.along);
            EXPECT_EQ(GetCapture(), nullptr);
            EXPECT_EQ(scrolls(host, bar), c.expected);
            EXPECT_EQ(GetScrollPos(host, bar), c.end);
            // Long enough to pass the 400 ms delay and many repeats, so a timer left running would
            // add to the log.
            wait(1000);
            EXPECT_EQ(scrolls(host, bar).size(), c.expected.size()) << "nothing repeats after the release";
            EXPECT_TRUE(scrolls(host, 1 - bar).empty());
            DestroyWindow(host);
        }
}

TEST_F(ScrollBarPart, DraggingTheThumbTracksThenSetsThePosition)
{
    for (int bar : { SB_VERT, SB_HORZ }) {
        SCOPED_TRACE(bar == SB_VERT ? "vertical" : "horizontal");
        HWND host = makeHost(bar);
        press(host, bar, 30); // on the thumb (17..50), 13 pixels into it
        EXPECT_TRUE(scrolls(host, bar).empty()) << "a press on the thumb scrolls nothing yet";
        move(host, bar, 31); // 1 pixel = 0.6 positions: rounds to 1
        move(host, bar, 31); // no change, no message
        move(host, bar, 30 + 73); // 73 * 80 / 133 = 43.9
        SCROLLINFO info;
        info.mask = SIF_TRACKPOS | SIF_POS;
        ASSERT_TRUE(GetScrollInfo(host, bar, &info));
        EXPECT_EQ(info.trackPos, 44);
        // Nothing is logged for this move. The host already set position 44 while handling
        // SB_THUMBTRACK, so springing back to the position leaves the tracking value at 44. Going
        // back to the position at the press would have added a track to 0.
        move(host, bar, 30 + 73, kSide - 6 * kBar); // far off the bar: springs back to the position
        move(host, bar, 500); // past the end
        move(host, bar, -300); // before the start
        // The pointer is 160 pixels from the press, and 160 * 80 / 133 is about 96, which clamps
        // to 80.
        move(host, bar, 190); // the thumb's end at 190 - 13 + 33 is past the track: the last position
        // The release is at the same point as the last move, so no further track message comes
        // before the final position and the end.
        release(host, bar, 190);
        const Scrolls expected = { { SB_THUMBTRACK, 1 }, { SB_THUMBTRACK, 44 }, { SB_THUMBTRACK, 80 },
            { SB_THUMBTRACK, 0 }, { SB_THUMBTRACK, 80 }, { SB_THUMBPOSITION, 80 }, { SB_ENDSCROLL, 0 } };
        EXPECT_EQ(scrolls(host, bar), expected);
        EXPECT_EQ(GetScrollPos(host, bar), 80);
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(host);
    }
}

TEST_F(ScrollBarPart, LosingTheCaptureEndsThePressOnce)
{
    HWND host = makeHost(SB_VERT);
    press(host, SB_VERT, 30);
    move(host, SB_VERT, 64); // 34 pixels: 20 positions
    HWND other = make(WS_POPUP | WS_VISIBLE, 300, 300, 10, 10);
    // Taking the capture away tells the host it has lost it, and that must finish the drag at 20,
    // with the final position followed by the end message.
    SetCapture(other);
    // This move and the release still reach the host, as they are sent straight to it. With the
    // press over they must neither scroll nor send a second SB_ENDSCROLL.
    move(host, SB_VERT, 150);
    release(host, SB_VERT, 150);
    wait(1000);
    const Scrolls expected = { { SB_THUMBTRACK, 20 }, { SB_THUMBPOSITION, 20 }, { SB_ENDSCROLL, 0 } };
    EXPECT_EQ(scrolls(host, SB_VERT), expected);
    // The other window still holds the capture, so it is given up here.
    ReleaseCapture();
}

TEST_F(ScrollBarPart, AHandlerThatDestroysTheControlStopsThePress)
{
    // The codes cover the stages of a press: SB_LINEDOWN comes during the button press,
    // SB_THUMBTRACK during the move, and the last two during the release.
    for (int code : { SB_LINEDOWN, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL }) {
        SCOPED_TRACE(code);
        HWND host = makeHost(SB_VERT);
        hosts()[host]->destroyOnCode = code;
        // A weak reference, so that watching the host does not itself keep it alive.
        std::weak_ptr<Host> watch = hosts()[host];
        // 190 lies on the high arrow; 30 lies on the thumb at 17..50, so the move to 100 is a drag
        // of 70 pixels, to position 42.
        const int along = code == SB_LINEDOWN ? 190 : 30;
        press(host, SB_VERT, along);
        if (IsWindow(host))
            move(host, SB_VERT, 100);
        if (IsWindow(host))
            release(host, SB_VERT, 100);
        wait(1000);
        EXPECT_FALSE(IsWindow(host));
        // Shows that neither the map nor any unwound call still holds the host.
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST_F(ScrollBarPart, PositionAndPageClampAndTheBarShowsOnlyWhenTheRangeDoesNotFit)
{
    struct Case {
        const char* name;
        UINT mask;
        int min, max;
        UINT page;
        int pos;
        // After:
        int wantMin, wantMax;
        UINT wantPage;
        int wantPos;
        bool shown;
    };
    // The last position is max - page + 1, or max when the page is 0: 99 - 20 + 1 = 80, and with a
    // page of 60 it is 40. A page is cut to the number of values, so 50 over 0..9 becomes 10,
    // which leaves position 0 and hides the bar. In the extreme row the count is 2^32, which does
    // not fit in 32 bits, so the sums need a wider type.
    const Case cases[] = {
        { "in range", SIF_ALL, 0, 99, 20, 50, 0, 99, 20, 50, true },
        { "past the last page", SIF_ALL, 0, 99, 20, 95, 0, 99, 20, 80, true },
        { "before the start", SIF_ALL, 10, 99, 20, -5, 10, 99, 20, 10, true },
        { "no page: the last position is max", SIF_ALL, 0, 99, 0, 150, 0, 99, 0, 99, true },
        { "a page bigger than the range", SIF_ALL, 0, 9, 50, 5, 0, 9, 10, 0, false },
        { "a page of exactly the range fits", SIF_ALL, 0, 9, 10, 3, 0, 9, 10, 0, false },
        { "one line more than a page shows", SIF_ALL, 0, 10, 10, 3, 0, 10, 10, 1, true },
        { "an empty range", SIF_ALL, 0, 0, 0, 0, 0, 0, 0, 0, false },
        { "max below min", SIF_ALL, 5, 2, 0, 0, 5, 5, 0, 5, false },
        // 2^32 values and a page one short of them: two positions.
        { "extreme values", SIF_ALL, INT32_MIN, INT32_MAX, 0xFFFFFFFFu, 0, INT32_MIN, INT32_MAX, 0xFFFFFFFFu,
            INT32_MIN + 1, true },
        { "only the position: clamped to the range kept", SIF_POS, 0, 0, 0, 1000, 0, 99, 20, 80, true },
        { "only the page: the position moves into the new last page", SIF_PAGE, 0, 0, 60, 0, 0, 99, 60, 40, true },
        { "only the range: the position follows", SIF_RANGE, 0, 49, 0, 0, 0, 49, 20, 30, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at the last position, so that a row changing just the page or the range forces
        // the position to move.
        HWND host = makeHost(SB_VERT, 80);
        SCROLLINFO info;
        // All fields are filled in whatever the mask says; the zeros in the partial rows must be
        // ignored in favour of the values the bar already has.
        info.mask = c.mask;
        info.min = c.min;
        info.max = c.max;
        info.page = c.page;
        info.pos = c.pos;
        // The return value is the position after clamping, not the one asked for.
        EXPECT_EQ(SetScrollInfo(host, SB_VERT, &info, true), c.wantPos);
        SCROLLINFO got;
        got.mask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(host, SB_VERT, &got));
        EXPECT_EQ(got.min, c.wantMin);
        EXPECT_EQ(got.max, c.wantMax);
        EXPECT_EQ(got.page, c.wantPage);
        EXPECT_EQ(got.pos, c.wantPos);
        // With no drag under way, the tracking position equals the position.
        EXPECT_EQ(got.trackPos, c.wantPos);
        EXPECT_EQ(hosts()[host]->bars->shown(SB_VERT), c.shown);
        DestroyWindow(host);
    }
}

TEST_F(ScrollBarPart, SettingWhatTheBarAlreadyShowsLeavesNothingToPaint)
{
    // A control that sets its bars while it paints must not ask for another
    // paint each time, or it paints for ever.
    HWND host = makeHost(SB_VERT, 30);
    UpdateWindow(GetParent(host));
    RECT dirty;
    // The checks below mean something only if nothing is waiting to be painted at this point.
    ASSERT_FALSE(GetUpdateRect(host, &dirty, false));
    setRange(host, SB_VERT, 0, 99, 20, 30);
    EXPECT_FALSE(GetUpdateRect(host, &dirty, false)) << "the same values redrew the bar";
    setRange(host, SB_VERT, 0, 99, 20, 31);
    EXPECT_TRUE(GetUpdateRect(host, &dirty, false)) << "a new position must redraw";
}

TEST_F(ScrollBarPart, ShownBarsTakeTheirRoomFromTheContentAndOnlyThemRespondToPresses)
{
    HWND host = makeHost(SB_VERT);
    // The reference stays good because this test keeps the same window through all its cases.
    ScrollBars& bars = *hosts()[host]->bars;
    struct Case {
        const char* name;
        bool vertical, horizontal;
        RECT content;
    };
    const Case cases[] = {
        { "no bars", false, false, { 0, 0, kSide, kSide } },
        { "vertical", true, false, { 0, 0, kSide - kBar, kSide } },
        { "horizontal", false, true, { 0, 0, kSide, kSide - kBar } },
        { "both", true, true, { 0, 0, kSide - kBar, kSide - kBar } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Six values, 0..5, fit in a page of 20, so this range hides the bar.
        setRange(host, SB_VERT, 0, c.vertical ? 99 : 5, 20, 0);
        setRange(host, SB_HORZ, 0, c.horizontal ? 99 : 5, 20, 0);
        const RECT r = bars.contentRect();
        EXPECT_EQ(r.right, c.content.right);
        EXPECT_EQ(r.bottom, c.content.bottom);
        // Presses from the previous case are still in the log, as the host is reused.
        hosts()[host]->scrolls[0].clear();
        hosts()[host]->scrolls[1].clear();
        // The high arrow of each bar, and the content.
        const LPARAM vArrow = MAKELPARAM(kSide - 5, kSide - kBar - 5 - (c.horizontal ? kBar : 0));
        // When both bars are shown each stops short of the shared corner, so the point moves back
        // by one bar width, from 178 to 161.
        const LPARAM hArrow = MAKELPARAM(kSide - kBar - 5 - (c.vertical ? kBar : 0), kSide - 5);
        for (LPARAM point : { vArrow, hArrow, MAKELPARAM(50, 50) }) {
            SendMessage(host, WM_LBUTTONDOWN, MK_LBUTTON, point);
            SendMessage(host, WM_LBUTTONUP, 0, point);
        }
        // A press and release on a shown bar logs two entries, the scroll and SB_ENDSCROLL. A
        // hidden bar's point is content and logs none.
        EXPECT_EQ(scrolls(host, SB_VERT).size(), c.vertical ? 2u : 0u);
        EXPECT_EQ(scrolls(host, SB_HORZ).size(), c.horizontal ? 2u : 0u);
        // The part is called directly here because hostProc does not pass on whether it took the
        // message.
        EXPECT_EQ(bars.handleMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(50, 50)), false) << "content is the control's";
        EXPECT_EQ(bars.handleMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(kSide - 3, kSide - 3)), c.vertical || c.horizontal)
            << "the corner is nobody's content";
        // With a single bar shown, the press above lands on that bar and starts scrolling; this
        // release ends it before the next case.
        bars.handleMessage(WM_LBUTTONUP, 0, 0);
    }
}

TEST_F(ScrollBarPart, WindowsWithoutAPartAnswerNothing)
{
    // The window has the scroll style but no part, and it is the part that answers.
    HWND plain = make(DWORD(WS_POPUP) | DWORD(WS_VSCROLL), 0, 0, 50, 50);
    SCROLLINFO info;
    info.mask = SIF_ALL;
    info.max = 100;
    info.page = 10;
    info.pos = 7;
    EXPECT_EQ(SetScrollInfo(plain, SB_VERT, &info, true), 0);
    EXPECT_FALSE(GetScrollInfo(plain, SB_VERT, &info));
    EXPECT_EQ(GetScrollPos(plain, SB_VERT), 0);
    // Position 7 is not 0, so the 0 read after the window is destroyed cannot be a leftover value.
    HWND host = makeHost(SB_VERT, 7);
    EXPECT_EQ(SetScrollInfo(host, 5, &info, true), 0) << "no such bar";
    EXPECT_FALSE(GetScrollInfo(host, SB_VERT, nullptr));
    EXPECT_EQ(SetScrollInfo(host, SB_VERT, nullptr, true), 0);
    DestroyWindow(host);
    EXPECT_EQ(GetScrollPos(host, SB_VERT), 0) << "a destroyed control's part is gone";
}

TEST_F(ScrollBarPart, TheThumbIsDrawnWhereThePositionPutsIt)
{
    HWND host = makeHost(SB_VERT, 0);
    HWND top = GetParent(host);
    // Both windows are brought up to date before the pixels are read, since a change merely marks
    // the bar for painting. The child's pixels are read from the top-level window's surface, and
    // the mask drops the top byte.
    auto probe = [&](int y) {
        UpdateWindow(top);
        UpdateWindow(host);
        int w = 0, h = 0;
        const uint32_t* pixels = windowSurfacePixels(top, &w, &h);
        // The host sits at (5, 5) in its top-level window; probe the bar's middle column.
        return pixels[(5 + y) * w + 5 + kSide - kBar / 2] & 0xFFFFFF;
    };
    // A COLORREF keeps red in its low byte while the surface pixels have it in the third, so the
    // channels are reordered before comparing.
    auto rgb = [](int index) {
        const COLORREF c = GetSysColor(index);
        return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | uint32_t(GetBValue(c));
    };
    // If the thumb and the track had the same colour, the probes below could not tell them apart.
    ASSERT_NE(rgb(COLOR_BTNFACE), rgb(COLOR_SCROLLBAR));
    EXPECT_EQ(probe(33), rgb(COLOR_BTNFACE)) << "thumb at the top";
    EXPECT_EQ(probe(150), rgb(COLOR_SCROLLBAR)) << "track below it";
    // At position 80 the thumb starts at 17 + 133 = 150 and ends at 183, so 33 is now track and
    // 166 is thumb.
    setRange(host, SB_VERT, 0, 99, 20, 80);
    EXPECT_EQ(probe(33), rgb(COLOR_SCROLLBAR)) << "track above the moved thumb";
    EXPECT_EQ(probe(166), rgb(COLOR_BTNFACE)) << "thumb at the bottom";
    press(host, SB_VERT, 166);
    // Dragging back by the whole 133 pixels of travel puts the thumb at 17..50 again, under the
    // probe at 33.
    move(host, SB_VERT, 166 - 133); // the thumb follows the drag before the position is set
    EXPECT_EQ(probe(33), rgb(COLOR_BTNFACE));
    // Ends the drag so that the press does not outlast the test.
    release(host, SB_VERT, 33);
}

} // namespace
