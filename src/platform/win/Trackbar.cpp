// msctls_trackbar32: a thumb on a channel between a minimum and a maximum.
// Keys move it by lines, pages or to either end; a press on the channel pages
// toward the pointer; dragging the thumb tracks it. Each move tells the parent
// with WM_HSCROLL (TBS_VERT: WM_VSCROLL), the code in the low word of wParam,
// the position in the high word for the thumb codes, and the trackbar's
// handle in lParam; a drag ends with TB_THUMBPOSITION then TB_ENDTRACK, a key
// or a page press with TB_ENDTRACK when released. Setting the position by
// message tells nobody.
#include "platform/win/CommonControls.h"
#include "platform/win/ControlsInternal.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"

#include <algorithm>

namespace win {

namespace {

constexpr int kThumbWidth = 11; // along the channel
constexpr int kThumbHalf = kThumbWidth / 2;
// Comes to 5 + 3 = 8, so the thumb stays inside the control when it is centred on either end of
// the travel.
constexpr int kTrackMargin = kThumbHalf + 3; // from each end of the control to the channel's ends
constexpr int kChannelThickness = 4;
constexpr int kTickLength = 3;

// The position stays within min and max: setRangeOf and moveTo are the places that change it, and
// both clamp. The three flags remember which action still owes the parent a closing TB_ENDTRACK.
struct TrackState {
    int min = 0;
    int max = 100;
    int pos = 0;
    int line = 1;
    int page = 20;
    bool pageSet = false; // the page size was set; otherwise a fifth of the range
    bool focused = false;
    bool dragging = false;
    int grab = 0; // pointer offset from the thumb's centre when the drag began
    bool keyDown = false; // a moving key is down; its release ends the track
    bool paging = false; // a press on the channel is down
};

// States are shared, so a message being handled can keep its own alive while the parent's handlers
// run.
ControlStates<TrackState> trackbars;

bool isVertical(HWND window)
{
    return GetWindowLongPtr(window, GWL_STYLE) & TBS_VERT;
}

// Keeps min <= pos <= max: a maximum below the minimum is raised to it, and the position is pulled
// inside without telling the parent. An unset page follows the range: 0 to 100 gives 20, and 0 to
// 3 gives 1 instead of 0. The difference is taken in 64 bits because it can exceed int.
void setRangeOf(TrackState& s, int min, int max)
{
    s.min = min;
    s.max = std::max(min, max);
    s.pos = std::clamp(s.pos, s.min, s.max);
    if (!s.pageSet)
        s.page = std::max(1, int((int64_t(s.max) - s.min) / 5));
}

struct Geometry {
    int start = 0; // channel's first pixel along the travel axis
    int length = 0; // pixels of travel
    int across = 0; // the control's size across the channel
};

// Read from the window on each call, so a resize needs no handling. A control 200 pixels long has
// start 8 and length 184; one shorter than 16 has no travel at all.
Geometry geometryOf(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    int along = isVertical(window) ? client.bottom - client.top : client.right - client.left;
    Geometry g;
    g.start = kTrackMargin;
    g.length = std::max(0, along - 2 * kTrackMargin);
    g.across = isVertical(window) ? client.right - client.left : client.bottom - client.top;
    return g;
}

// Maps a position to the thumb's centre. With a range of 0 to 100, start 8 and length 184,
// position 50 gives 8 + 92 = 100. An empty range puts the thumb at the start and avoids dividing
// by zero.
int pixelOf(const TrackState& s, const Geometry& g, int pos)
{
    int64_t range = int64_t(s.max) - s.min;
    if (range <= 0)
        return g.start;
    return g.start + int((int64_t(pos) - s.min) * g.length / range);
}

// The inverse of pixelOf, rounded to the nearest position by adding half the length. In the same
// example pixel 100 gives 9292 / 184 = 50 and pixel 101 gives 9392 / 184 = 51.
int posOf(const TrackState& s, const Geometry& g, int pixel)
{
    int64_t range = int64_t(s.max) - s.min;
    if (range <= 0 || g.length <= 0)
        return s.min;
    // A pointer dragged past the channel counts as being at its end.
    int64_t offset = std::clamp<int64_t>(pixel - g.start, 0, g.length);
    return int(s.min + (offset * range + g.length / 2) / g.length);
}

// Rectangles in client coordinates, the travel axis mapped to x or y.
RECT oriented(HWND window, int alongFrom, int alongTo, int acrossFrom, int acrossTo)
{
    if (isVertical(window))
        return { acrossFrom, alongFrom, acrossTo, alongTo };
    return { alongFrom, acrossFrom, alongTo, acrossTo };
}

RECT thumbRect(HWND window, const TrackState& s)
{
    Geometry g = geometryOf(window);
    int centre = pixelOf(s, g, s.pos);
    bool ticks = GetWindowLongPtr(window, GWL_STYLE) & TBS_AUTOTICKS;
    // With ticks, 6 pixels are left free on the far side: in a control 30 across the thumb ends at
    // 24 and the ticks take 25 to 27. The lower limit keeps the rectangle from turning inside out
    // in a tiny control.
    int acrossEnd = std::max(2, g.across - (ticks ? kTickLength + 3 : 2));
    return oriented(window, centre - kThumbHalf, centre + kThumbHalf + 1, 2, acrossEnd);
}

// Centred on the thumb's middle across the channel, so it moves aside with the thumb when ticks
// take up room: a thumb from 2 to 24 has its middle at 13 and the channel runs from 11 to 15.
RECT channelRect(HWND window, const TrackState& s)
{
    Geometry g = geometryOf(window);
    RECT thumb = thumbRect(window, s);
    int thumbFrom = isVertical(window) ? thumb.left : thumb.top;
    int thumbTo = isVertical(window) ? thumb.right : thumb.bottom;
    int middle = (thumbFrom + thumbTo) / 2;
    return oriented(window, g.start - 1, g.start + g.length + 1, middle - kChannelThickness / 2,
        middle + kChannelThickness - kChannelThickness / 2);
}

// MAKEWPARAM keeps 16 bits of the position, so a parent with a wider range has to ask with
// TBM_GETPOS. Callers store the new position first, so that the answer is current. The parent's
// handler may do anything, including destroying this window.
void notifyScroll(HWND window, int code, int pos)
{
    HWND parent = GetParent(window);
    if (!parent)
        return;
    bool thumb = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
    SendMessage(
        parent, isVertical(window) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, thumb ? pos : 0), LPARAM(window));
}

// Changes the position and repaints without telling the parent, which is what TBM_SETPOS needs;
// step and the drag send their own notification afterwards.
void moveTo(HWND window, TrackState& s, int pos)
{
    pos = std::clamp(pos, s.min, s.max);
    if (pos == s.pos)
        return;
    s.pos = pos;
    InvalidateRect(window, nullptr, true);
}

// A key or a page press: moves and tells the parent.
void step(HWND window, TrackState& s, int code)
{
    // In 64 bits, since a line or page may be as large as INT32_MAX and the sum would overflow int
    // before it is clamped.
    int64_t target = s.pos;
    switch (code) {
    case TB_LINEUP:
        target -= s.line;
        break;
    case TB_LINEDOWN:
        target += s.line;
        break;
    case TB_PAGEUP:
        target -= s.page;
        break;
    case TB_PAGEDOWN:
        target += s.page;
        break;
    case TB_TOP:
        target = s.min;
        break;
    case TB_BOTTOM:
        target = s.max;
        break;
    }
    moveTo(window, s, int(std::clamp<int64_t>(target, s.min, s.max)));
    // Sent even when the thumb was already at the end and did not move.
    notifyScroll(window, code, s.pos);
}

int alongOf(HWND window, LPARAM lParam)
{
    return isVertical(window) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
}

// Ends a drag once, whichever of button release or lost capture comes first. The flag is cleared
// before the parent is told, so a second call, also one made from inside its handler, returns at
// the top.
void endDrag(HWND window, TrackState& s, bool tell)
{
    if (!s.dragging)
        return;
    s.dragging = false;
    InvalidateRect(window, nullptr, true);
    if (tell) {
        notifyScroll(window, TB_THUMBPOSITION, s.pos);
        notifyScroll(window, TB_ENDTRACK, s.pos);
    }
}

void paintTrackbar(HWND window, const TrackState& s)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    // Fills the whole client area, as WM_ERASEBKGND leaves that to painting.
    FillRect(dc, client, controlBrush(window, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE));
    RECT channel = channelRect(window, s);
    FillRect(dc, channel, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, channel, GetSysColorBrush(COLOR_BTNSHADOW));
    Geometry g = geometryOf(window);
    RECT thumb = thumbRect(window, s);
    if (GetWindowLongPtr(window, GWL_STYLE) & TBS_AUTOTICKS) {
        // With 184 pixels of travel, a range of 50 needs 100 and gets a tick for each value; a
        // range of 100 would need 200 and gets just the two ends.
        int64_t range = int64_t(s.max) - s.min;
        // Every value while they stand two pixels apart; the ends otherwise.
        bool every = range > 0 && range * 2 <= g.length;
        int acrossFrom = (isVertical(window) ? thumb.right : thumb.bottom) + 1;
        auto tick = [&](int pos) {
            int pixel = pixelOf(s, g, pos);
            FillRect(dc, oriented(window, pixel, pixel + 1, acrossFrom, acrossFrom + kTickLength),
                GetSysColorBrush(COLOR_WINDOWTEXT));
        };
        // The 64-bit counter can step past a maximum of INT32_MAX and end the loop, which an int
        // could not.
        if (every)
            for (int64_t pos = s.min; pos <= s.max; ++pos)
                tick(int(pos));
        else {
            tick(s.min);
            tick(s.max);
        }
    }
    bool enabled = IsWindowEnabled(window);
    // Drawn after the channel, which it has to cover.
    FillRect(dc, thumb, GetSysColorBrush(s.dragging ? COLOR_3DLIGHT : COLOR_BTNFACE));
    FrameRect(dc, thumb, GetSysColorBrush(enabled ? COLOR_3DDKSHADOW : COLOR_GRAYTEXT));
    RECT inner { thumb.left + 1, thumb.top + 1, thumb.right - 1, thumb.bottom - 1 };
    FrameRect(dc, inner, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
    if (s.focused)
        DrawFocusRect(dc, client);
    EndPaint(window, &paint);
}

LRESULT trackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Made before the lookup, so that the creation messages already find a state.
    if (message == WM_NCCREATE)
        trackbars.make(window);
    auto state = trackbars.find(window);
    if (!state || message == WM_NCDESTROY) {
        trackbars.drop(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    // The reference stays valid until this call returns, because `state` shares ownership even if
    // a handler destroys the window.
    TrackState& s = *state;
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_PAINT:
        paintTrackbar(window, s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s.focused = message == WM_SETFOCUS;
        InvalidateRect(window, nullptr, false);
        return 0;
    case WM_ENABLE:
        InvalidateRect(window, nullptr, true);
        return 0;
    case WM_KEYDOWN: {
        // Stays -1 for keys that do not move the thumb. Up and Left both lower the position, in
        // either orientation.
        int code = -1;
        switch (wParam) {
        case VK_LEFT:
        case VK_UP:
            code = TB_LINEUP;
            break;
        case VK_RIGHT:
        case VK_DOWN:
            code = TB_LINEDOWN;
            break;
        case VK_PRIOR:
            code = TB_PAGEUP;
            break;
        case VK_NEXT:
            code = TB_PAGEDOWN;
            break;
        case VK_HOME:
            code = TB_TOP;
            break;
        case VK_END:
            code = TB_BOTTOM;
            break;
        }
        // Keys are ignored during a drag, as the pointer then decides the position.
        if (code < 0 || s.dragging)
            return 0;
        // Set before the parent is told. A held key repeats WM_KEYDOWN and steps each time, but
        // its release sends a single TB_ENDTRACK.
        s.keyDown = true;
        step(window, s, code);
        return 0;
    }
    case WM_KEYUP:
        if (s.keyDown) {
            s.keyDown = false;
            notifyScroll(window, TB_ENDTRACK, s.pos);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != window)
            SetFocus(window);
        // SetFocus can run handlers that destroy the window, so the state has to be looked up
        // again before going on.
        if (trackbars.find(window) != state || s.dragging)
            return 0;
        POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
        RECT thumb = thumbRect(window, s);
        int along = alongOf(window, lParam);
        int centre = pixelOf(s, geometryOf(window), s.pos);
        // With the capture, moves and the release reach the control even when the pointer has left
        // it.
        SetCapture(window);
        if (PtInRect(thumb, point)) {
            s.dragging = true;
            // Keeps the thumb from jumping under the pointer: pressed at 103 with the centre at
            // 100, grab is 3, and a move to 113 puts the centre at 110.
            s.grab = along - centre;
            InvalidateRect(window, nullptr, true);
        } else {
            // Set before step, which calls the parent. One press moves one page; holding the
            // button does not repeat it.
            s.paging = true;
            step(window, s, along < centre ? TB_PAGEUP : TB_PAGEDOWN);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s.dragging) {
            int pos = posOf(s, geometryOf(window), alongOf(window, lParam) - s.grab);
            // Pointer moves that land on the same position are not reported.
            if (pos != s.pos) {
                moveTo(window, s, pos);
                notifyScroll(window, TB_THUMBTRACK, s.pos);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (s.dragging) {
            // Releasing the capture brings WM_CAPTURECHANGED, which may already end the drag; the
            // endDrag below then finds nothing left to do and the parent hears the end once.
            if (GetCapture() == window)
                ReleaseCapture();
            endDrag(window, s, true);
        } else if (s.paging) {
            // Cleared before the capture is released, so WM_CAPTURECHANGED does not send a second
            // TB_ENDTRACK.
            s.paging = false;
            if (GetCapture() == window)
                ReleaseCapture();
            notifyScroll(window, TB_ENDTRACK, s.pos);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Capture taken away mid-drag: the thumb stays where it is, and the
        // parent still hears the end.
        endDrag(window, s, true);
        if (s.paging) {
            s.paging = false;
            notifyScroll(window, TB_ENDTRACK, s.pos);
        }
        return 0;

    case TBM_GETPOS:
        return s.pos;
    case TBM_GETRANGEMIN:
        return s.min;
    case TBM_GETRANGEMAX:
        return s.max;
    case TBM_SETPOS:
        // Clamped while still at the full width of LPARAM; narrowing first could turn a large
        // value into a valid-looking one.
        moveTo(window, s, int(std::clamp<int64_t>(lParam, s.min, s.max)));
        return 0;
    case TBM_SETRANGE: {
        // Both halves are signed 16-bit values, so -50 to 50 works. Wider limits need
        // TBM_SETRANGEMIN and TBM_SETRANGEMAX.
        int low = int16_t(LOWORD(uintptr_t(lParam)));
        int high = int16_t(HIWORD(uintptr_t(lParam)));
        setRangeOf(s, std::min(low, high), std::max(low, high));
        // wParam only asks for a repaint; the range, and a position outside it, change either way.
        if (wParam)
            InvalidateRect(window, nullptr, true);
        return 0;
    }
    case TBM_SETRANGEMIN: {
        int low = int(std::clamp<int64_t>(lParam, INT32_MIN, INT32_MAX));
        // A minimum above the maximum takes the maximum along: 150 on a range of 0 to 100 gives
        // 150 to 150, with the position at 150.
        setRangeOf(s, low, std::max(low, s.max));
        if (wParam)
            InvalidateRect(window, nullptr, true);
        return 0;
    }
    case TBM_SETRANGEMAX: {
        int high = int(std::clamp<int64_t>(lParam, INT32_MIN, INT32_MAX));
        // The mirror case: a maximum below the minimum pulls the minimum down to it.
        setRangeOf(s, std::min(high, s.min), high);
        if (wParam)
            InvalidateRect(window, nullptr, true);
        return 0;
    }
    case TBM_SETPAGESIZE: {
        int previous = s.page;
        s.page = int(std::clamp<int64_t>(lParam, 0, INT32_MAX));
        // From now on a new range no longer changes the page size. A size of 0 is accepted: paging
        // then leaves the thumb in place but still notifies.
        s.pageSet = true;
        return previous;
    }
    case TBM_GETPAGESIZE:
        return s.page;
    case TBM_SETLINESIZE: {
        int previous = s.line;
        s.line = int(std::clamp<int64_t>(lParam, 0, INT32_MAX));
        return previous;
    }
    case TBM_GETLINESIZE:
        return s.line;
    case TBM_GETTHUMBRECT:
        if (auto* rect = reinterpret_cast<RECT*>(lParam))
            *rect = thumbRect(window, s);
        return 0;
    case TBM_GETCHANNELRECT:
        if (auto* rect = reinterpret_cast<RECT*>(lParam))
            *rect = channelRect(window, s);
        return 0;
    case CCM_SETUNICODEFORMAT:
        return 1;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

void registerTrackbarClass()
{
    // Has to run before a trackbar window can be created.
    RegisterClass({ 0, trackbarProc, nullptr, TRACKBAR_CLASSW });
}

} // namespace win
