/*
 * Keeps the state of a window's two scroll bars, draws them and turns mouse input into scroll
 * messages. Geometry is not stored: layout derives it from the client rectangle and the bar's
 * values, and painting, hit testing and dragging all go through it, so they agree. A press lives
 * in press_ from button down until endPress, with the mouse captured and, except for the thumb, a
 * repeat timer running. Sending a message may re-enter setInfo or destroy the window, so state is
 * updated before a send. A locked map from window to part serves the free functions at the end.
 */
#include "platform/win/ScrollBars.h"

#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace win {

namespace {

// Which part each window's bars are kept by, for SetScrollInfo and friends.
struct Owners {
    // Guards the map; the window-level calls also hold it while they use the part they found.
    std::mutex lock;
    std::unordered_map<HWND, ScrollBars*> parts;
};
Owners& owners()
{
    static Owners o;
    return o;
}

bool validBar(int bar)
{
    return bar == SB_VERT || bar == SB_HORZ;
}

// The coordinate along a bar, and across it.
int along(int bar, POINT p)
{
    return bar == SB_VERT ? p.y : p.x;
}
int across(int bar, POINT p)
{
    return bar == SB_VERT ? p.x : p.y;
}

// A rectangle of the bar from `from` to `to` along it.
RECT span(int bar, const RECT& barRect, int from, int to)
{
    return bar == SB_VERT ? RECT { barRect.left, from, barRect.right, to }
                          : RECT { from, barRect.top, to, barRect.bottom };
}

// A filled triangle pointing away from the track, centred in `box`.
void drawArrow(HDC dc, const RECT& box, int bar, bool low)
{
    HBRUSH ink = GetSysColorBrush(COLOR_BTNTEXT);
    // A 17 by 17 box gives size 4: rows 1, 3, 5 and 7 pixels wide at offsets -2 to 1. For the high
    // arrow the offsets run from 1 down to -2, which puts the tip at the far end.
    const int size = std::max(1, std::min(box.right - box.left, box.bottom - box.top) / 4);
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    for (int i = 0; i < size; ++i) {
        // Row i of the triangle: 1 + 2i pixels wide, from the tip outwards.
        const int offset = (low ? i : size - 1 - i) - size / 2;
        if (bar == SB_VERT)
            FillRect(dc, { cx - i, cy + offset, cx + i + 1, cy + offset + 1 }, ink);
        else
            FillRect(dc, { cx + offset, cy - i, cx + offset + 1, cy + i + 1 }, ink);
    }
}

void drawButton(HDC dc, const RECT& r)
{
    FillRect(dc, r, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(dc, r, GetSysColorBrush(COLOR_BTNSHADOW));
}

} // namespace

ScrollBars::ScrollBars(HWND owner)
    : owner_(owner)
{
    std::lock_guard guard(owners().lock);
    owners().parts[owner] = this;
}

ScrollBars::~ScrollBars()
{
    std::lock_guard guard(owners().lock);
    auto it = owners().parts.find(owner_);
    // A later part for the same window replaces the map entry, and the earlier part's end must not
    // remove it.
    if (it != owners().parts.end() && it->second == this)
        owners().parts.erase(it);
}

int ScrollBars::thickness()
{
    return GetSystemMetrics(SM_CXVSCROLL);
}

// With range 0..99 and page 10 this is 99 - 9 = 90; a page of 0 or 1 gives 99. The 64-bit sums
// keep ranges near the limits of int from overflowing.
int ScrollBars::maxPosition(const Bar& bar) const
{
    // The last position shows the last page whole: max - page + 1.
    const int64_t last = int64_t(bar.max) - std::max<int64_t>(int64_t(bar.page) - 1, 0);
    return int(std::max<int64_t>(last, bar.min));
}

int ScrollBars::setInfo(int which, const SCROLLINFO& info, bool redraw)
{
    if (!validBar(which))
        return 0;
    Bar& bar = bars_[which];
    const bool wasShown[2] = { bars_[0].shown, bars_[1].shown };
    const Bar before = bar;
    if (info.mask & SIF_RANGE) {
        bar.min = info.min;
        // A maximum below the minimum collapses the range to the single value min, which also
        // hides the bar.
        bar.max = std::max(info.min, info.max);
    }
    if (info.mask & SIF_PAGE)
        bar.page = info.page;
    // Both ends count, so 0..99 has size 100. The full int range has 2^32 values, more than 32
    // bits can hold.
    const int64_t rangeSize = int64_t(bar.max) - bar.min + 1;
    bar.page = UINT(std::min<int64_t>(bar.page, rangeSize));
    if (info.mask & SIF_POS)
        bar.pos = info.pos;
    // Runs even without SIF_POS, because a new range or page can push the old position out: at 90
    // in 0..99, growing the page from 10 to 20 pulls it back to 80.
    bar.pos = std::clamp(bar.pos, bar.min, maxPosition(bar));
    // A bar shows while its range does not fit in one page.
    bar.shown = bar.max > bar.min && int64_t(bar.page) < rangeSize;
    // A hidden bar cannot be held. The press ends without notification, so no scroll message goes
    // out from inside setInfo.
    if (press_.bar == which && !bar.shown)
        endPress(false);
    // Setting what the bar already shows draws nothing: a control may set
    // its bars while it paints, and a redraw there would paint for ever.
    const bool changed = before.min != bar.min || before.max != bar.max || before.page != bar.page
        || before.pos != bar.pos || before.shown != bar.shown;
    if (redraw && changed) {
        if (wasShown[0] != bars_[0].shown || wasShown[1] != bars_[1].shown)
            InvalidateRect(owner_, nullptr, true);
        else
            invalidateBar(which);
    }
    return bar.pos;
}

bool ScrollBars::getInfo(int which, SCROLLINFO* info) const
{
    if (!validBar(which) || !info)
        return false;
    const Bar& bar = bars_[which];
    if (info->mask & SIF_RANGE) {
        info->min = bar.min;
        info->max = bar.max;
    }
    if (info->mask & SIF_PAGE)
        info->page = bar.page;
    if (info->mask & SIF_POS)
        info->pos = bar.pos;
    if (info->mask & SIF_TRACKPOS)
        info->trackPos = press_.bar == which && press_.part == Part::thumb ? press_.trackPos : bar.pos;
    return true;
}

int ScrollBars::position(int which) const
{
    return validBar(which) ? bars_[which].pos : 0;
}

bool ScrollBars::shown(int which) const
{
    return validBar(which) && bars_[which].shown;
}

RECT ScrollBars::contentRect() const
{
    RECT client;
    GetClientRect(owner_, &client);
    const int t = thickness();
    // The max here and below keeps the rectangle from inverting in a window narrower than a bar.
    if (bars_[SB_VERT].shown)
        client.right = std::max(client.left, client.right - t);
    if (bars_[SB_HORZ].shown)
        client.bottom = std::max(client.top, client.bottom - t);
    return client;
}

RECT ScrollBars::barRect(int which) const
{
    if (!shown(which))
        return {};
    RECT client;
    GetClientRect(owner_, &client);
    const int t = thickness();
    // Where both show, the bottom-right square belongs to neither.
    if (which == SB_VERT)
        return { std::max(client.left, client.right - t), client.top, client.right,
            bars_[SB_HORZ].shown ? std::max(client.top, client.bottom - t) : client.bottom };
    return { client.left, std::max(client.top, client.bottom - t),
        bars_[SB_VERT].shown ? std::max(client.left, client.right - t) : client.right, client.bottom };
}

// Maps a position to pixels. The caller passes thumbPos apart from the bar's own position so that
// a dragged thumb can be drawn where the owner has not scrolled yet. For a bar 200 pixels long
// with thickness 17, range 0..99 and page 10, the track is 17..183, the thumb is 166 * 10 / 100 =
// 16 pixels and 150 pixels of travel serve 90 steps.
ScrollBars::Layout ScrollBars::layout(int which, int thumbPos) const
{
    const RECT r = barRect(which);
    const Bar& bar = bars_[which];
    Layout l;
    l.start = which == SB_VERT ? r.top : r.left;
    l.end = which == SB_VERT ? r.bottom : r.right;
    // In a bar shorter than two arrows they share its length, and the track is left with one pixel
    // at most.
    const int arrow = std::min(thickness(), (l.end - l.start) / 2);
    l.trackStart = l.start + arrow;
    l.trackEnd = l.end - arrow;
    const int track = l.trackEnd - l.trackStart;
    const int64_t rangeSize = int64_t(bar.max) - bar.min + 1;
    // A zero page gives no proportion to draw, so the thumb is then as long as the bar is thick.
    int thumb = bar.page ? int(std::max<int64_t>(kMinThumb, int64_t(track) * bar.page / rangeSize)) : thickness();
    if (thumb > track) {
        l.thumbStart = l.thumbEnd = l.trackStart; // no room: arrows only
        return l;
    }
    const int64_t positions = int64_t(maxPosition(bar)) - bar.min;
    // Adding half the divisor rounds to the nearest pixel. In the example above, position 45 gives
    // (150 * 45 + 45) / 90 = 75, so the thumb starts at 92; position 90 gives 150 and ends it
    // exactly at 183.
    const int64_t offset
        = positions > 0 ? (int64_t(track - thumb) * (int64_t(thumbPos) - bar.min) + positions / 2) / positions : 0;
    l.thumbStart = l.trackStart + int(std::clamp<int64_t>(offset, 0, track - thumb));
    l.thumbEnd = l.thumbStart + thumb;
    return l;
}

ScrollBars::Part ScrollBars::hitTest(int which, POINT point, const Layout& l) const
{
    // Right and bottom edges are exclusive. Past this test a point beyond either end of the track
    // must be on an arrow.
    const RECT r = barRect(which);
    if (point.x < r.left || point.x >= r.right || point.y < r.top || point.y >= r.bottom)
        return Part::none;
    const int a = along(which, point);
    if (a < l.trackStart)
        return Part::arrowLow;
    if (a >= l.trackEnd)
        return Part::arrowHigh;
    if (l.thumbEnd > l.thumbStart) {
        if (a < l.thumbStart)
            return Part::pageLow;
        if (a >= l.thumbEnd)
            return Part::pageHigh;
        return Part::thumb;
    }
    return Part::none; // a track too short for a thumb does nothing
}

bool ScrollBars::send(int which, int code, int pos)
{
    // The handler may destroy the window, so the handle is held in a local for the check
    // afterwards.
    const HWND owner = owner_;
    // MAKEWPARAM keeps 16 bits of the position: 70000 arrives as 4464. While the thumb is dragged,
    // getInfo gives the full value through SIF_TRACKPOS.
    SendMessage(owner, which == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), 0);
    return IsWindow(owner);
}

void ScrollBars::invalidateBar(int which)
{
    RECT r = barRect(which);
    if (r.right > r.left && r.bottom > r.top)
        InvalidateRect(owner_, &r, false);
}

void ScrollBars::endPress(bool notify)
{
    // The copy outlives the reset of press_, since the redraw and the final messages still need
    // the bar, part and position.
    const Press press = press_;
    if (press.bar < 0)
        return;
    press_ = Press {};
    KillTimer(owner_, kRepeatTimer);
    // Cleared before releasing, so the WM_CAPTURECHANGED that follows finds no press.
    if (GetCapture() == owner_)
        ReleaseCapture();
    invalidateBar(press.bar);
    if (!notify)
        return;
    // When the owner goes away while handling this message, SB_ENDSCROLL is skipped.
    if (press.part == Part::thumb && !send(press.bar, SB_THUMBPOSITION, press.trackPos))
        return;
    send(press.bar, SB_ENDSCROLL, 0);
}

bool ScrollBars::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // A second press while one is held is swallowed, so it cannot replace the first and lose
        // its closing messages.
        if (tracking())
            return true;
        for (int which : { SB_VERT, SB_HORZ }) {
            if (!bars_[which].shown)
                continue;
            const Layout l = layout(which, bars_[which].pos);
            const RECT r = barRect(which);
            if (point.x < r.left || point.x >= r.right || point.y < r.top || point.y >= r.bottom)
                continue;
            const Part part = hitTest(which, point, l);
            if (part == Part::none)
                return true;
            // The grab offset matters for the thumb alone. trackPos starts at the current
            // position, so a click without movement reports that same position at release.
            press_ = Press { which, part, along(which, point) - l.thumbStart, bars_[which].pos, point };
            SetCapture(owner_);
            invalidateBar(which);
            if (part == Part::thumb)
                return true;
            // Started before the send: the handler may hide the bar, and endPress must find the
            // timer already set in order to stop it.
            SetTimer(owner_, kRepeatTimer, kRepeatDelay, nullptr);
            // Indexed by Part in its declared order; none and thumb never get here, so their
            // entries are fillers. The horizontal codes have the same values as the vertical ones.
            static constexpr int kCodes[] = { 0, SB_LINEUP, SB_PAGEUP, 0, SB_PAGEDOWN, SB_LINEDOWN };
            send(which, kCodes[int(part)], 0);
            return true;
        }
        // The square where both bars meet belongs to neither, nor to the content.
        const RECT content = contentRect();
        RECT client;
        GetClientRect(owner_, &client);
        // With no bar shown the content equals the client area, so this is false and the owner
        // handles the click.
        return (point.x >= content.right || point.y >= content.bottom) && point.x >= client.left
            && point.x < client.right && point.y >= client.top && point.y < client.bottom;
    }
    case WM_MOUSEMOVE: {
        if (!tracking())
            return false;
        // Kept for arrow and page presses too, because the repeat timer tests where the pointer
        // was last seen.
        press_.last = point;
        if (press_.part != Part::thumb)
            return true;
        const int which = press_.bar;
        const Bar& bar = bars_[which];
        const Layout l = layout(which, bar.pos);
        const int room = (l.trackEnd - l.trackStart) - (l.thumbEnd - l.thumbStart);
        const int64_t positions = int64_t(maxPosition(bar)) - bar.min;
        int trackPos = bar.min;
        if (room > 0 && positions > 0) {
            // The inverse of the mapping in layout; subtracting grab keeps the same point of the
            // thumb under the pointer. With 150 pixels of room and 90 steps, offset 75 gives (75 *
            // 90 + 75) / 150 = 45.
            const int64_t offset
                = std::clamp<int64_t>(int64_t(along(which, point)) - press_.grab - l.trackStart, 0, room);
            trackPos = int(bar.min + (offset * positions + room / 2) / room);
        }
        // Far across the bar the thumb springs back, as the system's bars do.
        const int t = thickness();
        const RECT r = barRect(which);
        const int nearSide = which == SB_VERT ? r.left : r.top;
        // The pointer may stray four thicknesses to either side. With thickness 17 and the bar's
        // left edge at 300, x from 232 to 384 still drags.
        if (across(which, point) < nearSide - 4 * t || across(which, point) >= nearSide + 5 * t)
            trackPos = bar.pos;
        if (trackPos == press_.trackPos)
            return true;
        // Stored before the send, so a handler asking for SIF_TRACKPOS gets the new value.
        press_.trackPos = trackPos;
        invalidateBar(which);
        send(which, SB_THUMBTRACK, trackPos);
        return true;
    }
    case WM_LBUTTONUP:
        if (!tracking())
            return false;
        endPress(true);
        return true;
    case WM_TIMER: {
        if (wParam != kRepeatTimer)
            return false;
        // A tick that finds nothing to repeat stops the timer and is still consumed.
        if (!tracking() || press_.part == Part::thumb) {
            KillTimer(owner_, kRepeatTimer);
            return true;
        }
        // Setting the same id again replaces the first, longer delay with the repeat interval.
        SetTimer(owner_, kRepeatTimer, kRepeatInterval, nullptr);
        const int which = press_.bar;
        const Layout l = layout(which, bars_[which].pos);
        // Tested against a fresh layout, as the owner has usually moved the thumb since the last
        // tick. A mismatch sends nothing but leaves the timer running, so repeating resumes if the
        // pointer returns to the pressed part.
        const Part under = hitTest(which, press_.last, l);
        // Arrows repeat while held on them; pages until the thumb reaches the pointer.
        if (under != press_.part)
            return true;
        static constexpr int kCodes[] = { 0, SB_LINEUP, SB_PAGEUP, 0, SB_PAGEDOWN, SB_LINEDOWN };
        send(which, kCodes[int(press_.part)], 0);
        return true;
    }
    case WM_CAPTURECHANGED:
        if (!tracking())
            return false;
        // Losing the capture closes the press just as a release does, so the owner still gets
        // SB_ENDSCROLL.
        endPress(true);
        return true;
    default:
        return false;
    }
}

void ScrollBars::paintBar(HDC dc, int which) const
{
    const RECT r = barRect(which);
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // A dragged thumb follows the pointer even if the owner ignores SB_THUMBTRACK and keeps its
    // old position.
    const int thumbPos = press_.bar == which && press_.part == Part::thumb ? press_.trackPos : bars_[which].pos;
    const Layout l = layout(which, thumbPos);
    FillRect(dc, span(which, r, l.trackStart, l.trackEnd), GetSysColorBrush(COLOR_SCROLLBAR));
    const auto pressed = [&](Part part) { return press_.bar == which && press_.part == part; };
    // A held page area darkens, as feedback that it repeats.
    if (pressed(Part::pageLow))
        FillRect(dc, span(which, r, l.trackStart, l.thumbStart), GetSysColorBrush(COLOR_3DDKSHADOW));
    if (pressed(Part::pageHigh))
        FillRect(dc, span(which, r, l.thumbEnd, l.trackEnd), GetSysColorBrush(COLOR_3DDKSHADOW));
    const RECT low = span(which, r, l.start, l.trackStart), high = span(which, r, l.trackEnd, l.end);
    drawButton(dc, low);
    drawButton(dc, high);
    drawArrow(dc, low, which, true);
    drawArrow(dc, high, which, false);
    if (l.thumbEnd > l.thumbStart)
        drawButton(dc, span(which, r, l.thumbStart, l.thumbEnd));
}

void ScrollBars::paint(HDC dc) const
{
    paintBar(dc, SB_VERT);
    paintBar(dc, SB_HORZ);
    if (bars_[SB_VERT].shown && bars_[SB_HORZ].shown) {
        const RECT v = barRect(SB_VERT), h = barRect(SB_HORZ);
        FillRect(dc, { v.left, h.top, v.right, h.bottom }, GetSysColorBrush(COLOR_BTNFACE));
    }
}

// ---------------------------------------------------------------------------
// The window-level calls

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw)
{
    if (!info)
        return 0;
    // The lock is held throughout setInfo and std::mutex is not recursive, so nothing setInfo
    // triggers on this thread may call back into these window-level functions.
    std::lock_guard guard(owners().lock);
    auto it = owners().parts.find(window);
    return it == owners().parts.end() ? 0 : it->second->setInfo(bar, *info, redraw);
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info)
{
    std::lock_guard guard(owners().lock);
    auto it = owners().parts.find(window);
    return it != owners().parts.end() && it->second->getInfo(bar, info);
}

int GetScrollPos(HWND window, int bar)
{
    std::lock_guard guard(owners().lock);
    auto it = owners().parts.find(window);
    return it == owners().parts.end() ? 0 : it->second->position(bar);
}

} // namespace win
