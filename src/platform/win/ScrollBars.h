// The scroll bars of a scrolling control (tree view, list view): a part the
// control owns, drawn inside the control's own window along its right
// (vertical) and bottom (horizontal) edges, since windows here have no
// non-client area. The part keeps each bar's range, page and position with
// SCROLLINFO semantics, hides a bar whose range fits in one page, draws
// arrows, page areas and a thumb, and turns mouse presses on them into
// WM_VSCROLL / WM_HSCROLL sent to the control itself (lParam 0, as from a
// window's standard bars):
//   arrow        SB_LINEUP/LEFT or SB_LINEDOWN/RIGHT at the press, again every
//                kRepeatInterval ms after kRepeatDelay ms while held;
//   page area    SB_PAGEUP/LEFT or SB_PAGEDOWN/RIGHT the same way, repeating
//                only while the pointer stays on that side of the thumb;
//   thumb        SB_THUMBTRACK with the dragged position (HIWORD of wParam,
//                and SIF_TRACKPOS in full) each time it changes, then
//                SB_THUMBPOSITION with it at the release;
//   at release   SB_ENDSCROLL.
// Like the system's bars, the part never moves the position by itself: the
// control answers these messages by computing its new position and calling
// setInfo. The control forwards its mouse, timer and capture messages to
// handleMessage and paints the bars in its WM_PAINT. The part and its owner
// live on the owner's thread; the owner keeps the part alive while it
// forwards a message (a handler of the scroll message may destroy the window).
//
// SetScrollInfo, GetScrollInfo and GetScrollPos reach the part a window
// owns (declared in CommonControls.h); a window without one answers 0.
#pragma once

#include "platform/win/CommonControls.h"
#include "platform/win/Gdi.h"
#include "platform/win/WinTypes.h"

namespace win {

class ScrollBars {
public:
    static constexpr uintptr_t kRepeatTimer = 0x5C8011; // the owner's timer id for auto-repeat; keep clear of it
    static constexpr UINT kRepeatDelay = 400; // ms from the press to the first repeat
    static constexpr UINT kRepeatInterval = 50; // ms between repeats
    static constexpr int kMinThumb = 8; // pixels: a long range still leaves a thumb to grab

    // Both bars start hidden with the range 0..0.
    explicit ScrollBars(HWND owner);
    ~ScrollBars();
    ScrollBars(const ScrollBars&) = delete;
    ScrollBars& operator=(const ScrollBars&) = delete;

    // Sets what `info.mask` names of bar SB_VERT or SB_HORZ: the page is
    // clamped to the range's size, the position to [min, max - page + 1]
    // (max for a zero page). Shows or hides the bar; with `redraw` it
    // invalidates what changed (all of the window when a bar appears or goes,
    // since the content rectangle changes). Returns the new position.
    int setInfo(int bar, const SCROLLINFO& info, bool redraw = true);
    // Fills what `info->mask` names; SIF_TRACKPOS is the dragged position
    // while the thumb is held, the position otherwise. False for a bad bar.
    bool getInfo(int bar, SCROLLINFO* info) const;
    int position(int bar) const;
    // Whether the bar shows: its range does not fit in one page.
    bool shown(int bar) const;
    // The owner's client rectangle less the bars that show.
    RECT contentRect() const;
    // The rectangle a bar takes in the owner's client area (empty when hidden).
    RECT barRect(int bar) const;
    // Bar thickness, SM_CXVSCROLL.
    static int thickness();

    // Draws the bars that show, in the owner's client coordinates.
    void paint(HDC dc) const;
    // Takes the owner's WM_LBUTTONDOWN/DBLCLK on a bar, and WM_MOUSEMOVE,
    // WM_LBUTTONUP, WM_TIMER (kRepeatTimer) and WM_CAPTURECHANGED while a
    // press lasts. True when the part used the message: the owner does
    // nothing else with it.
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Whether a press on a bar is being held.
    bool tracking() const { return press_.bar >= 0; }

private:
    enum class Part { none, arrowLow, pageLow, thumb, pageHigh, arrowHigh };
    struct Bar {
        int min = 0;
        int max = 0;
        UINT page = 0;
        int pos = 0;
        bool shown = false;
    };
    // Positions along the bar, in the owner's client coordinates.
    struct Layout {
        int start = 0, end = 0; // the whole bar
        int trackStart = 0, trackEnd = 0; // between the arrows
        int thumbStart = 0, thumbEnd = 0; // empty when there is no room for a thumb
    };
    struct Press {
        int bar = -1;
        Part part = Part::none;
        int grab = 0; // pointer offset within the thumb
        int trackPos = 0;
        POINT last;
    };

    int maxPosition(const Bar& bar) const;
    Layout layout(int bar, int thumbPos) const;
    Part hitTest(int bar, POINT point, const Layout& layout) const;
    // Sends the scroll message; false when the owner went away meanwhile.
    bool send(int bar, int code, int pos);
    void endPress(bool notify);
    void invalidateBar(int bar);
    void paintBar(HDC dc, int bar) const;

    HWND owner_;
    Bar bars_[2];
    Press press_;
};

} // namespace win
