/*
 * These tests work a trackbar by messages and by routed pointer events, and compare its range,
 * position and pixels, and the scroll messages its parent hears, with expected values. The
 * parent's hook turns each WM_HSCROLL or WM_VSCROLL into a Scroll and appends it to scrolls, which
 * whole sequences are then compared against. Setting a position by message sends no scroll
 * message, so a test can place the thumb freely, clear the list and then act. The last test makes
 * a real dialog from the resource data and checks the sliders in it.
 */
#include "platform/win/CommonControls.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowFixture.h"

#include <cstdlib>
#include <string>

namespace {

using namespace win;
using namespace wintest;

// Text is measured with the project's fonts only.
const bool kTrackbarTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// One scroll message as the parent received it, unpacked from its parameters. The defaulted
// comparison covers the sender too, so a message from another bar does not match.
struct Scroll {
    UINT message;
    int code;
    int pos;
    HWND from;
    bool operator==(const Scroll&) const = default;
};

// Lets a failed expectation print a readable sequence: a horizontal message with code 5 and
// position -2 appears as H(5,-2). The sender is left out.
std::ostream& operator<<(std::ostream& out, const Scroll& s)
{
    return out << (s.message == WM_HSCROLL ? "H" : "V") << "(" << s.code << "," << s.pos << ")";
}

class Trackbar : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
        parent = make(WS_VISIBLE, 0, 0, 400, 300);
        // Returns false even for the messages it logs, so they are only observed and not answered
        // here.
        hook(parent, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
            // The position travels in the high word and is read as a signed 16-bit number: 0xFFFE
            // becomes -2 and not 65534.
            if (message == WM_HSCROLL || message == WM_VSCROLL)
                scrolls.push_back({ message, LOWORD(wParam), int(int16_t(HIWORD(wParam))), HWND(lParam) });
            return false;
        });
    }
    // The rectangle gives edges in the parent, which are turned into a size: the default makes a
    // bar 200 wide and 30 high at 20, 20.
    HWND makeBar(DWORD style = 0, RECT at = { 20, 20, 220, 50 })
    {
        return make(WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, at.left, at.top, at.right - at.left, at.bottom - at.top,
            parent, 61, TRACKBAR_CLASSW);
    }
    // The rectangle is in the bar's client coordinates and holds for the current position only, so
    // it must be read again after the thumb moves.
    RECT thumbOf(HWND bar)
    {
        RECT rect {};
        SendMessage(bar, TBM_GETTHUMBRECT, 0, LPARAM(&rect));
        return rect;
    }
    // Routed pointer events take screen coordinates, while mouse messages sent straight to the bar
    // take client ones. Only the former need this conversion.
    POINT screen(HWND bar, int x, int y)
    {
        POINT p { x, y };
        ClientToScreen(bar, &p);
        return p;
    }
    HWND parent = nullptr;
    std::vector<Scroll> scrolls;
};

TEST_F(Trackbar, RangeAndPositionClamp)
{
    HWND bar = makeBar();
    // One message and the state expected after it. The rows share one bar and each starts from
    // what the row before left, so they cannot be reordered or removed singly.
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        int min, max, pos;
    };
    // The position follows the range: 100 drops to 10 when the range shrinks to -10..10. A minimum
    // of 40 over a maximum of 10 lifts the maximum to 40, and the position with it; a maximum of
    // -3 then pulls the minimum down to -3. The words 9 and 2 are sorted into 2..9, which raises
    // -3 to 2. The low 32 bits of 1 << 40 are zero, so cutting the value to an int before clamping
    // would give 0 instead of 100.
    const Case cases[] = {
        { "negative range packed in words", TBM_SETRANGE, 0, MAKELPARAM(-100, 100), -100, 100, 0 },
        { "position above the range", TBM_SETPOS, 1, 500, -100, 100, 100 },
        { "position below the range", TBM_SETPOS, 1, -500, -100, 100, -100 },
        { "position far outside int range", TBM_SETPOS, 1, LPARAM(1) << 40, -100, 100, 100 },
        { "range shrinks over the position", TBM_SETRANGE, 1, MAKELPARAM(-10, 10), -10, 10, 10 },
        { "minimum above the position", TBM_SETRANGEMIN, 1, 5, 5, 10, 10 },
        { "minimum above the maximum lifts it", TBM_SETRANGEMIN, 1, 40, 40, 40, 40 },
        { "maximum below the minimum lowers it", TBM_SETRANGEMAX, 1, -3, -3, -3, -3 },
        { "reversed range is put in order", TBM_SETRANGE, 0, MAKELPARAM(9, 2), 2, 9, 2 },
        { "empty range holds one position", TBM_SETRANGE, 0, MAKELPARAM(4, 4), 4, 4, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendMessage(bar, c.message, c.wParam, c.lParam);
        EXPECT_EQ(SendMessage(bar, TBM_GETRANGEMIN, 0, 0), c.min);
        EXPECT_EQ(SendMessage(bar, TBM_GETRANGEMAX, 0, 0), c.max);
        EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), c.pos);
    }
    EXPECT_TRUE(scrolls.empty()) << "setting by message tells nobody";
}

TEST_F(Trackbar, SizesAnswerTheirPreviousValue)
{
    HWND bar = makeBar();
    EXPECT_EQ(SendMessage(bar, TBM_GETLINESIZE, 0, 0), 1);
    EXPECT_EQ(SendMessage(bar, TBM_GETPAGESIZE, 0, 0), 20) << "a fifth of 0..100";
    // The setters return the size they replace: first the defaults 1 and 20, while the new sizes 3
    // and 7 are read back below.
    EXPECT_EQ(SendMessage(bar, TBM_SETLINESIZE, 0, 3), 1);
    EXPECT_EQ(SendMessage(bar, TBM_SETPAGESIZE, 0, 7), 20);
    EXPECT_EQ(SendMessage(bar, TBM_GETLINESIZE, 0, 0), 3);
    EXPECT_EQ(SendMessage(bar, TBM_GETPAGESIZE, 0, 0), 7);
    // A fifth of the new range would be 200, but a page size set by hand no longer follows the
    // range.
    SendMessage(bar, TBM_SETRANGE, 0, MAKELPARAM(0, 1000));
    EXPECT_EQ(SendMessage(bar, TBM_GETPAGESIZE, 0, 0), 7) << "a page size that was set stays";
}

// Each key from a known position: the code and the position the parent hears.
TEST_F(Trackbar, KeysMoveAndTellTheParent)
{
    HWND bar = makeBar();
    SendMessage(bar, TBM_SETRANGE, 0, MAKELPARAM(-10, 10));
    SendMessage(bar, TBM_SETLINESIZE, 0, 2);
    SendMessage(bar, TBM_SETPAGESIZE, 0, 5);
    // The key to press, the position to press it at, the code the parent must hear and the
    // position that must result.
    struct Case {
        UINT key;
        int from;
        int code;
        int to;
    };
    // Left and Up both lower the position, Right and Down both raise it. Steps past an end are
    // cut: 9 + 2 gives 10, 8 + 5 gives 10 and -7 - 5 gives -10. Left at -10 moves nothing, yet the
    // parent still hears TB_LINEUP.
    const Case cases[] = {
        { VK_LEFT, 0, TB_LINEUP, -2 },
        { VK_UP, 0, TB_LINEUP, -2 },
        { VK_RIGHT, 0, TB_LINEDOWN, 2 },
        { VK_DOWN, 0, TB_LINEDOWN, 2 },
        { VK_PRIOR, 0, TB_PAGEUP, -5 },
        { VK_NEXT, 0, TB_PAGEDOWN, 5 },
        { VK_HOME, 3, TB_TOP, -10 },
        { VK_END, 3, TB_BOTTOM, 10 },
        { VK_RIGHT, 9, TB_LINEDOWN, 10 },
        { VK_NEXT, 8, TB_PAGEDOWN, 10 },
        { VK_LEFT, -10, TB_LINEUP, -10 },
        { VK_PRIOR, -7, TB_PAGEUP, -10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.from);
        SendMessage(bar, TBM_SETPOS, 1, c.from);
        scrolls.clear();
        SendMessage(bar, WM_KEYDOWN, c.key, 0);
        SendMessage(bar, WM_KEYUP, c.key, 0);
        EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), c.to);
        // Both messages carry position 0, since only the thumb codes carry a real one; the new
        // position is read with TBM_GETPOS. The key press sends the first message and the key
        // release sends TB_ENDTRACK.
        std::vector<Scroll> expected { { WM_HSCROLL, c.code, 0, bar }, { WM_HSCROLL, TB_ENDTRACK, 0, bar } };
        EXPECT_EQ(scrolls, expected);
    }
    scrolls.clear();
    SendMessage(bar, WM_KEYDOWN, 'A', 0);
    SendMessage(bar, WM_KEYUP, 'A', 0);
    EXPECT_TRUE(scrolls.empty()) << "other keys move nothing and end no track";
}

// The thumb dragged by routed pointer events (capture holds it beyond the
// control): positions in order while tracking, then the final one and the end.
TEST_F(Trackbar, DraggingTheThumbTracksThenEnds)
{
    for (DWORD style : { DWORD(TBS_HORZ), DWORD(TBS_VERT) }) {
        SCOPED_TRACE(style == TBS_VERT ? "vertical" : "horizontal");
        bool vertical = style == TBS_VERT;
        // The vertical bar is the horizontal one with its axes swapped, 30 by 200, so the same
        // distances along the track serve both rounds.
        HWND bar = makeBar(style, vertical ? RECT { 20, 20, 50, 220 } : RECT { 20, 20, 220, 50 });
        SendMessage(bar, TBM_SETRANGE, 0, MAKELPARAM(0, 10));
        SendMessage(bar, TBM_SETPOS, 1, 2);
        RECT thumb = thumbOf(bar);
        // Grabs the centre of the thumb, so the press starts a drag and does not page the bar.
        POINT grab = screen(bar, (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
        scrolls.clear();
        routeButton(MouseButton::left, true, grab.x, grab.y);
        pump();
        std::vector<int> seen;
        int last = 2;
        // Forty steps of 8 reach 320 pixels from the grab point, more than the bar's whole length
        // of 200. One position is about 20 pixels at most, so several moves in a row fall on the
        // same one.
        for (int step = 1; step <= 40; ++step) {
            int along = step * 8; // well past the far end by the last steps
            routePointerMove(grab.x + (vertical ? 0 : along), grab.y + (vertical ? along : 0));
            pump();
        }
        // One far jump after the maximum is reached. It must add no further track message, because
        // the check below wants each position to be greater than the last.
        routePointerMove(grab.x + (vertical ? 0 : 2000), grab.y + (vertical ? 2000 : 0));
        pump();
        for (const Scroll& s : scrolls) {
            EXPECT_EQ(s.message, UINT(vertical ? WM_VSCROLL : WM_HSCROLL));
            EXPECT_EQ(s.from, bar);
            // An assertion, so a wrong code ends the test at once and prints the message
            // concerned.
            ASSERT_EQ(s.code, TB_THUMBTRACK) << s;
            EXPECT_GT(s.pos, last) << "each track moves the thumb forward, never repeats";
            last = s.pos;
            seen.push_back(s.pos);
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 10) << "dragged past the end stops at the maximum";
        EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 10);
        scrolls.clear();
        // Along the track the pointer goes 500 before the bar's start, while across it stays at
        // 15, the middle of the 30 pixels.
        POINT back = screen(bar, vertical ? 15 : -500, vertical ? -500 : 15);
        routePointerMove(back.x, back.y);
        routeButton(MouseButton::left, false, back.x, back.y);
        pump();
        UINT m = vertical ? WM_VSCROLL : WM_HSCROLL;
        // The jump back gives a single track message at the minimum 0. The release at the same
        // point adds no second one, only the final position and the end of tracking.
        std::vector<Scroll> expected { { m, TB_THUMBTRACK, 0, bar }, { m, TB_THUMBPOSITION, 0, bar },
            { m, TB_ENDTRACK, 0, bar } };
        EXPECT_EQ(scrolls, expected) << "back before the start, then released there";
        EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 0);
        // Tracking beyond the bar relies on mouse capture, which must be given up on release.
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(bar);
    }
}

TEST_F(Trackbar, APressOnTheChannelPagesTowardThePointer)
{
    HWND bar = makeBar();
    SendMessage(bar, TBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessage(bar, TBM_SETPAGESIZE, 0, 30);
    SendMessage(bar, TBM_SETPOS, 1, 50);
    // Measured once at position 50. The first two presses are placed relative to this rectangle
    // even though the thumb has moved by the second.
    RECT thumb = thumbOf(bar);
    int y = (thumb.top + thumb.bottom) / 2;
    struct Case {
        int x;
        int code;
        int pos;
    };
    // The rows build on each other with a page of 30: 50 goes to 20, then to 0 because -10 is cut.
    // Presses at 195, near the right end of the 200 pixel bar, then give 30, 60, 90 and finally
    // 100 instead of 120.
    const Case cases[] = {
        { thumb.left - 20, TB_PAGEUP, 20 },
        { thumb.left - 60, TB_PAGEUP, 0 },
        { 195, TB_PAGEDOWN, 30 },
        { 195, TB_PAGEDOWN, 60 },
        { 195, TB_PAGEDOWN, 90 },
        { 195, TB_PAGEDOWN, 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "press at " << c.x);
        scrolls.clear();
        SendMessage(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, y));
        SendMessage(bar, WM_LBUTTONUP, 0, MAKELPARAM(c.x, y));
        std::vector<Scroll> expected { { WM_HSCROLL, c.code, 0, bar }, { WM_HSCROLL, TB_ENDTRACK, 0, bar } };
        EXPECT_EQ(scrolls, expected);
        EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), c.pos);
    }
    EXPECT_EQ(GetFocus(), bar) << "a press takes the focus";
}

TEST_F(Trackbar, AParentDestroyingTheTrackbarMidDragIsSafe)
{
    HWND bar = makeBar();
    SendMessage(bar, TBM_SETRANGE, 0, MAKELPARAM(0, 10));
    // Destroys the bar from inside the scroll message it is sending, so control returns to a
    // trackbar whose window is already gone.
    hook(parent, [&](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_HSCROLL && LOWORD(wParam) == TB_THUMBTRACK)
            DestroyWindow(bar);
        return false;
    });
    RECT thumb = thumbOf(bar);
    int y = (thumb.top + thumb.bottom) / 2;
    SendMessage(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(thumb.left + 5, y));
    // The pointer has moved 75 pixels since the press. With ten steps on a bar 200 wide that is
    // several positions, enough to make the bar send TB_THUMBTRACK.
    SendMessage(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(thumb.left + 80, y));
    EXPECT_FALSE(IsWindow(bar));
    // Destroying the bar in the middle of a drag must not leave the capture with a dead window.
    EXPECT_EQ(GetCapture(), nullptr);
    // The release still arrives for the old handle, as the end of a real drag would, and must do
    // no harm.
    SendMessage(bar, WM_LBUTTONUP, 0, MAKELPARAM(thumb.left + 80, y));
}

// Channel, thumb and ticks where the position and range put them.
TEST_F(Trackbar, DrawsChannelThumbAndTicks)
{
    HWND bar = makeBar(TBS_AUTOTICKS);
    SendMessage(bar, TBM_SETRANGE, 0, MAKELPARAM(0, 4));
    SendMessage(bar, TBM_SETPOS, 1, 1);
    // Brings a system colour into the surface's order, with red in the high byte and blue in the
    // low one.
    auto rgb = [](COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); };
    // Takes a point in the bar and adds its offset of 20 within the parent. It pumps before each
    // read, so a change made just before is painted first. Without a surface it returns 0xDEAD,
    // which stands out in a failure message, and reads no pixel.
    auto at = [&](int x, int y) {
        pump();
        int w = 0, h = 0;
        const uint32_t* pixels = windowSurfacePixels(parent, &w, &h);
        return pixels ? pixels[size_t((y + 20) * w + x + 20)] & 0xFFFFFF : 0xDEADu;
    };
    RECT channel {};
    SendMessage(bar, TBM_GETCHANNELRECT, 0, LPARAM(&channel));
    RECT thumb = thumbOf(bar);
    // The thumb's centre travels between points one pixel inside each end of the channel. A
    // channel from 10 to 190 gives first 11 and length 178, so position 1 of 4 sits at 11 + 44 =
    // 55.
    int first = channel.left + 1, length = channel.right - 1 - first;
    int middle = (channel.top + channel.bottom) / 2;
    EXPECT_EQ(at(thumb.left, (thumb.top + thumb.bottom) / 2), rgb(GetSysColor(COLOR_3DDKSHADOW))) << "thumb edge";
    EXPECT_EQ((thumb.left + thumb.right) / 2, first + length / 4) << "the thumb centres on position 1";
    // Three quarters along is position 3, well away from the thumb at position 1.
    EXPECT_EQ(at(first + length * 3 / 4, middle), rgb(GetSysColor(COLOR_WINDOW))) << "the channel's inside";
    EXPECT_EQ(at(channel.left, middle), rgb(GetSysColor(COLOR_BTNSHADOW))) << "the channel's end";
    for (int value = 0; value <= 4; ++value) {
        // Multiplies before dividing so that rounding does not add up: with length 178, value 3
        // gives 534 / 4 = 133, whereas three times 44 would give 132.
        int x = first + value * length / 4;
        EXPECT_EQ(at(x, thumb.bottom + 2), rgb(GetSysColor(COLOR_WINDOWTEXT))) << "tick " << value;
        // Three pixels beside a tick the plain face colour must be back, so the marks are thin and
        // separate.
        EXPECT_EQ(at(x + 3, thumb.bottom + 2), rgb(GetSysColor(COLOR_BTNFACE))) << "between ticks " << value;
    }
    // Moves the thumb to the far end to check that both places are repainted, the one it left and
    // the one it reached.
    SendMessage(bar, TBM_SETPOS, 1, 4);
    EXPECT_EQ(at(first + length / 4, middle), rgb(GetSysColor(COLOR_WINDOW))) << "the old place is channel again";
    EXPECT_EQ(at(thumbOf(bar).left, middle), rgb(GetSysColor(COLOR_3DDKSHADOW)));
}

// The navigation panel's template holds two trackbars; with the classes
// registered the dialog is made and the sliders take its ranges.
TEST_F(Trackbar, NavigationPanelTemplateCreates)
{
    for (const char* language : { "en", "jp" }) {
        SCOPED_TRACE(language);
        auto module = openResourceModule(std::string(OV3D_SOURCE_DIR) + "/data", "orrinres", language);
        ASSERT_TRUE(module);
        // No dialog procedure is passed, as only the creation of the controls matters here.
        HWND dialog = CreateDialogParamW(module.get(), 246, parent, nullptr, 0);
        ASSERT_NE(dialog, nullptr);
        made.push_back(dialog);
        for (int id : { 1974, 1975 }) {
            HWND slider = GetDlgItem(dialog, id);
            ASSERT_NE(slider, nullptr) << id;
            char16_t name[64] = {};
            GetClassName(slider, name, 64);
            EXPECT_EQ(std::u16string(name), std::u16string(TRACKBAR_CLASSW));
            // The slider 1975 gets -100..100 and 1974 gets -10..10, each centred on 0.
            int range = id == 1975 ? 100 : 10;
            SendMessage(slider, TBM_SETRANGE, 0, MAKELPARAM(-range, range));
            SendMessage(slider, TBM_SETPOS, 1, 0);
            EXPECT_EQ(SendMessage(slider, TBM_GETRANGEMIN, 0, 0), -range);
            EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 0);
            // Without DLGC_WANTARROWS the dialog's keyboard handling would use the arrow keys to
            // move between controls, and the slider would not get them. The mask ignores other
            // bits the control may report.
            EXPECT_EQ(SendMessage(slider, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, DLGC_WANTARROWS);
        }
        DestroyWindow(dialog);
    }
}

} // namespace
