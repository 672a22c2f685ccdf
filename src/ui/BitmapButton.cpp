/*
 * Turns window messages into a button state, picks the picture for that state and reports clicks
 * to the parent as WM_COMMAND. Messages enter through ProcessWindowMessage; the mouse handlers
 * follow the pointer by holding the capture between BeginTracking and EndTracking, and SetState
 * updates the state, the picture and the repeat timer together. mouseDown_ tells a press that
 * began on the button from a pointer that merely passes over it. The hooks OnPress, OnDrag and
 * OnRelease receive the same tracking in screen coordinates, and the resize grip at the end uses
 * them to size its parent window.
 */
#include "ui/BitmapButton.h"

#include "app/UiFacade.h"
#include "common/registry/Value.h"
#include "platform/win/Controls.h"
#include "platform/win/WindowPlacement.h"
#include "ui/SkinImage.h"

#include <algorithm>

namespace ui {

using namespace win;

namespace {

constexpr COLORREF kDefaultFocusColor = 0xFFFFFF; // the focus frame without a text colour

POINT difference(POINT a, POINT b)
{
    return { a.x - b.x, a.y - b.y };
}

POINT pointOf(LPARAM lParam)
{
    // The macros keep the sign: while the button holds the capture, the pointer may be left of or
    // above its client area, which gives negative coordinates.
    return { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
}

} // namespace

bool CHitTestImpl::ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    return hitOuter_.ProcessWindowMessage(window, message, wParam, lParam, result, 0);
}

LRESULT CHitTestImpl::FilterHitTest(LRESULT hitCode)
{
    // HTTRANSPARENT hands the mouse to the window beneath in the same thread. Codes other than
    // HTCLIENT pass unchanged.
    if (hitCode == HTCLIENT && (hitOuter_.flags() & CBitmapButton::clickThrough))
        return HTTRANSPARENT;
    return hitCode;
}

// One set of values shared by all buttons. A button copies them as it is constructed, so a later
// change reaches only buttons made after it.
CBitmapButton::Defaults& CBitmapButton::defaults()
{
    static Defaults values;
    return values;
}

CBitmapButton::CBitmapButton(int imageCount)
    : CSkinWnd(imageCount)
    , CHitTestImpl(*this)
{
    initFields();
}

CBitmapButton::CBitmapButton(int id0, int id1, int id2, int id3)
    : CSkinWnd(id0, id1, id2, id3)
    , CHitTestImpl(*this)
{
    initFields();
}

void CBitmapButton::initFields()
{
    // Just these two flags are taken from the defaults; behaviour such as toggle or autoRepeat
    // starts off and has to be set on the button itself.
    flags_ = defaults().flags & (focusFrame | imageFallback);
    trackingCursor_ = defaults().trackingCursor;
}

CBitmapButton::~CBitmapButton()
{
    // A button that goes while tracking gives everything back: the capture
    // and its timer would go with the window, the replaced cursor would not.
    if (m_hWnd && IsWindow(m_hWnd)) {
        KillTimer(m_hWnd, kRepeatTimerId);
        if (GetCapture() == m_hWnd)
            ReleaseCapture();
    }
    // Stands outside the window check, so the cursor comes back even when the window is already
    // gone. EndTracking and WM_DESTROY clear savedCursor_, which keeps it from being restored
    // twice.
    if (savedCursor_) {
        SetCursor(savedCursor_);
        savedCursor_ = nullptr;
    }
}

// --- State ---

bool CBitmapButton::hasImage(int slot) const
{
    return image(slot) != nullptr;
}

// Maps a state to an image slot. With imageFallback a missing picture is replaced by the next best
// one: pressed without its own picture tries hot, then normal. Without the flag the state is the
// slot.
int CBitmapButton::ImageForState(int state) const
{
    if (!(flags_ & imageFallback))
        return state;
    switch (state) {
    case mixed:
        return hasImage(mixed) ? mixed : normal;
    case checked:
        if (hasImage(checked))
            return checked;
        [[fallthrough]];
    case pressed:
        if (hasImage(pressed))
            return pressed;
        [[fallthrough]];
    case hot:
        // A checked toggle button keeps its checked look under the pointer: in state hot with
        // checkState_ 1 and no checked picture, it shows pressed even if a hot picture exists.
        if (checkState_ == 1) {
            if (hasImage(checked))
                return checked;
            if (hasImage(pressed))
                return pressed;
        }
        if (hasImage(hot))
            return hot;
        return hasImage(pressed) ? pressed : normal;
    default:
        return state;
    }
}

void CBitmapButton::SetState(int state, bool redraw)
{
    const bool exists = m_hWnd && IsWindow(m_hWnd);
    // Here normal means "at rest": a disabled window gives disabled, and a toggle button with
    // checkState_ 2 gives mixed. Callers can therefore pass normal without looking at either.
    if (state == normal) {
        if (exists && !IsWindowEnabled(m_hWnd))
            state = disabled;
        else if (flags_ & toggle)
            state = checkState_ == 1 ? checked : checkState_ == 2 ? mixed : normal;
    }
    // The picture is compared as well as the state, since a new check state can change the picture
    // of a state that stays the same, such as hot.
    if (state != state_ || ImageForState(state) != currentImage_) {
        if (flags_ & autoRepeat) {
            currentInterval_ = 0;
            if (state == pressed) {
                // Reset on entering pressed and not on leaving it: OnLButtonUp leaves pressed
                // before OnRelease reads the count to choose its code.
                repeatCount_ = 0;
                currentInterval_ = firstRepeatDelay_;
                if (exists)
                    SetTimer(m_hWnd, kRepeatTimerId, firstRepeatDelay_, nullptr);
            } else if (state_ == pressed && exists) {
                KillTimer(m_hWnd, kRepeatTimerId);
            }
        }
        const int old = state_;
        state_ = state;
        // A slot outside the image list leaves the former picture in place.
        if (const int slot = ImageForState(state); slot >= 0 && slot < imageCount())
            currentImage_ = slot;
        // SetFocus sends WM_SETFOCUS, which calls SetState again from inside this call. state_ is
        // stored by then, so the nested call sees the new state.
        if (state == pressed && exists && (GetWindowLongPtr(m_hWnd, GWL_STYLE) & WS_TABSTOP))
            SetFocus(m_hWnd);
        if (!exists)
            return;
        ShiftPressedRegion(old, state);
        redraw = true;
    }
    if (exists && redraw) {
        InvalidateRect(m_hWnd, nullptr, false);
        UpdateWindow(m_hWnd);
    }
}

void CBitmapButton::ShiftPressedRegion(int oldState, int newState)
{
    // Equal states must stop here: SetState also comes this way when just the picture changed, and
    // a second shift for the same press would not be undone. With an offset of (1, 1), entering
    // pressed moves the region by (1, 1) and leaving it by (-1, -1), back to where it was.
    if (!isColorSet(colorKey_) || (pressedOffset_.x == 0 && pressedOffset_.y == 0) || oldState == newState
        || (oldState != pressed && newState != pressed))
        return;
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (!region)
        return;
    if (GetWindowRgn(m_hWnd, region) == RGN_ERROR) {
        // The region has not been handed to the window on this path, so it is still ours to
        // delete.
        DeleteObject(region);
        return;
    }
    const int sign = newState == pressed ? 1 : -1;
    const int dx = sign * pressedOffset_.x;
    const int dy = sign * pressedOffset_.y;
    POINT cursor;
    GetCursorPos(&cursor);
    OffsetRgn(region, dx, dy);
    SetWindowRgn(m_hWnd, region, true); // the window owns it from here
    // The pointer stays on the same spot of the shifted picture.
    SetCursorPos(cursor.x + dx, cursor.y + dy);
}

// --- Hit testing and tracking ---

bool CBitmapButton::HitTest(POINT client) const
{
    if (!m_hWnd)
        return false;
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    if ((flags_ & rectHitTest) || !isColorSet(colorKey_))
        return PtInRect(rect, client);
    // GetWindowRgn copies into a region that must already exist, hence the empty one made first
    // and deleted below.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (!region)
        return PtInRect(rect, client);
    bool hit;
    switch (GetWindowRgn(m_hWnd, region)) {
    case RGN_ERROR: // no region: a rectangular window
        hit = PtInRect(rect, client);
        break;
    case NULLREGION:
        hit = false;
        break;
    default:
        hit = PtInRegion(region, client.x, client.y);
    }
    DeleteObject(region);
    return hit;
}

void CBitmapButton::BeginTracking()
{
    // OnMouseMove calls this for move after move; once the capture is held there is nothing more
    // to take.
    if (!m_hWnd || GetCapture() == m_hWnd)
        return;
    SetCapture(m_hWnd);
    if (trackingCursor_) {
        HCURSOR replaced = SetCursor(trackingCursor_);
        // Tracking taken again before it ended keeps the cursor it first replaced.
        if (!savedCursor_)
            savedCursor_ = replaced;
    }
}

// Ends a press or a hover in one step. With normal as the state, SetState settles on disabled,
// checked or mixed where that applies.
void CBitmapButton::EndTracking(int state)
{
    // The layer never confines the pointer, so there is no cursor clip to release.
    mouseDown_ = false;
    SetState(state, false);
    if (m_hWnd && GetCapture() == m_hWnd)
        ReleaseCapture();
    if (savedCursor_) {
        SetCursor(savedCursor_);
        savedCursor_ = nullptr;
    }
}

// Sets the pointer to the place it already has and returns that place, which OnLButtonUp takes as
// the release point.
POINT CBitmapButton::PokeCursor()
{
    POINT position;
    GetCursorPos(&position);
    SetCursorPos(position.x, position.y);
    return position;
}

bool CBitmapButton::ForegroundCheck() const
{
    HWND foreground = GetForegroundWindow();
    // Top-level windows are compared, so a button nested deep in child windows counts as
    // foreground when its frame is.
    HWND top = foreground && IsWindow(foreground) ? GetAncestor(foreground, GA_ROOT) : nullptr;
    return top && m_hWnd && top == GetAncestor(m_hWnd, GA_ROOT);
}

// --- Notifications and hooks ---

void CBitmapButton::Notify(int code)
{
    HWND parent = m_hWnd ? GetParent(m_hWnd) : nullptr;
    if (!parent)
        return;
    // The control id goes in the low word and the code in the high word: id 5 with code 2 gives
    // 0x00020005.
    const WPARAM wParam = MAKEWPARAM(GetDlgCtrlID(m_hWnd), code);
    // A posted notification is handled after the button's own handler has returned. A sent one
    // runs the parent's code inside this call, and the button's window may be gone when it
    // returns.
    if (flags_ & postNotify)
        PostMessage(parent, WM_COMMAND, wParam, LPARAM(m_hWnd));
    else
        SendMessage(parent, WM_COMMAND, wParam, LPARAM(m_hWnd));
}

void CBitmapButton::OnPress(POINT) { }

void CBitmapButton::OnDrag(POINT, POINT, POINT)
{
    // mouseDown_ is tested here because with dragHookFirst OnMouseMove calls this hook for moves
    // without a press too.
    if ((flags_ & notifyOnDrag) && mouseDown_)
        Notify(0);
}

void CBitmapButton::OnRelease(POINT, POINT, bool inside)
{
    if (!inside)
        return;
    // Code 0 is a plain click. Once repeats have been reported, the release carries its own code,
    // so the parent can tell the end of a series from a click.
    Notify((flags_ & autoRepeat) && repeatCount_ != 0 ? kReleaseAfterRepeat : 0);
}

// --- Painting ---

bool CBitmapButton::PaintImage(HDC dc, const RECT& rect)
{
    SkinImage* current = currentImage();
    if (state_ != pressed || (pressedOffset_.x == 0 && pressedOffset_.y == 0) || !current)
        return CSkinWnd::PaintImage(dc, rect);
    const POINT offset = current->GetOffset();
    // The offset is changed for this one draw and then restored, or the shift would grow with
    // every paint. An image at (2, 2) with a pressed offset of (1, 1) is drawn at (3, 3).
    current->SetOffset(offset.x + pressedOffset_.x, offset.y + pressedOffset_.y);
    const bool drawn = CSkinWnd::PaintImage(dc, rect);
    current->SetOffset(offset.x, offset.y);
    return drawn;
}

bool CBitmapButton::DrawFocus(HDC dc, const RECT& rect)
{
    if (!(flags_ & focusFrame))
        return false;
    // A shaped window gets a frame one pixel wide along its region, which is deleted here after
    // use; a rectangular one gets the system's focus rectangle, 2 pixels inside.
    if (HRGN region = GetWindowRegion()) {
        HBRUSH brush = CreateSolidBrush(isColorSet(textColor_) ? textColor_ : kDefaultFocusColor);
        if (brush) {
            FrameRgn(dc, region, brush, 1, 1);
            DeleteObject(brush);
        }
        DeleteObject(region);
        return true;
    }
    RECT inner = rect;
    InflateRect(&inner, -2, -2);
    DrawFocusRect(dc, inner);
    return true;
}

// --- Messages ---

void CBitmapButton::OnMouseMove(LPARAM lParam)
{
    if (!IsWindowEnabled(m_hWnd) || !IsWindowVisible(m_hWnd) || ((flags_ & foregroundOnly) && !ForegroundCheck())) {
        EndTracking(normal);
        return;
    }
    POINT cursor;
    GetCursorPos(&cursor);
    // The capture is taken for a mere hover as well: moves outside the button would otherwise go
    // elsewhere, and the hot state would have nothing to end it.
    BeginTracking();
    // Screen coordinates keep the distances right even if the window itself moves during the drag.
    // Pressed at x 100, last seen at 110 and now at 115, the pointer is 15 from the press and 5
    // from the last move.
    const POINT fromPress = difference(cursor, pressPoint_);
    const POINT fromLast = difference(cursor, lastPoint_);
    lastPoint_ = cursor;
    if (flags_ & dragHookFirst)
        OnDrag(fromPress, fromLast, cursor);
    const bool inside = HitTest(pointOf(lParam));
    // While the mouse button is down, leaving shows hot but keeps the capture, so coming back
    // shows pressed again.
    if (inside && mouseDown_)
        SetState(pressed, false);
    else if (inside) {
        // Pressed without mouseDown_ comes from the Space key or BM_SETSTATE; a passing pointer
        // leaves it alone.
        if (state_ != pressed)
            SetState(hot, false);
    } else if (mouseDown_)
        SetState(hot, false);
    else if (state_ != pressed)
        EndTracking(normal); // the capture is given back
    if (!(flags_ & dragHookFirst) && mouseDown_)
        OnDrag(fromPress, fromLast, cursor);
}

void CBitmapButton::OnLButtonUp(LPARAM lParam)
{
    // Ignores a release whose press began elsewhere, was cancelled by a loss of focus or has lost
    // the capture.
    if (!mouseDown_ || GetCapture() != m_hWnd)
        return;
    const bool inside = HitTest(pointOf(lParam));
    if (inside) {
        mouseDown_ = false;
        // The pointer is still over the button, so it turns hot and tracking goes on; a release
        // outside gives everything back.
        SetState(hot, false);
    } else {
        EndTracking(normal);
    }
    const POINT cursor = PokeCursor();
    // The hook comes last, because its notification may lead the parent to destroy the button.
    OnRelease(difference(cursor, pressPoint_), cursor, inside);
}

void CBitmapButton::OnRepeatTimer()
{
    if (!(flags_ & autoRepeat) || state_ != pressed)
        return;
    ++repeatCount_;
    // The code has 16 bits in the message, so the count is cut to that: the first repeat reports
    // 1, the second 2.
    Notify(int(repeatCount_ & 0xFFFF));
    // The parent may have destroyed the button as it answered; a timer set
    // now would be a thread timer that nobody ends.
    if (!m_hWnd)
        return;
    // From the third repeat on, the timer runs at three quarters of the first delay, 300 ms for a
    // delay of 400, if that is above the minimum. This is a single step: the interval is derived
    // from the first delay, not from the current one.
    if (repeatCount_ > 2) {
        const UINT interval = firstRepeatDelay_ * 3 / 4;
        if (interval != currentInterval_ && interval > kMinRepeatIntervalMs) {
            currentInterval_ = interval;
            SetTimer(m_hWnd, kRepeatTimerId, interval, nullptr);
        }
    }
}

bool CBitmapButton::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    // True means handled, with the answer in result. Cases that break are passed on to CSkinWnd at
    // the end.
    if (mapId != 0)
        return false;
    const bool enabled = IsWindowEnabled(window);
    result = 0;
    switch (message) {
    case WM_NCHITTEST:
        result = FilterHitTest(DefWindowProc(message, wParam, lParam));
        return true;
    case WM_SETCURSOR:
        if (savedCursor_) {
            SetCursor(trackingCursor_);
            result = 1;
        }
        return true;
    case WM_CREATE:
        PokeCursor();
        break;
    case WM_LBUTTONDOWN:
        if (enabled && (!(flags_ & foregroundOnly) || ForegroundCheck())) {
            // Set before SetState, which may take the focus: WM_SETFOCUS shows pressed only while
            // mouseDown_ is set and would otherwise turn the button back to normal.
            mouseDown_ = true;
            GetCursorPos(&pressPoint_);
            lastPoint_ = pressPoint_;
            BeginTracking();
            SetState(pressed, false);
            OnPress(pressPoint_);
        }
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(lParam);
        break;
    case WM_LBUTTONUP:
        OnLButtonUp(lParam);
        break;
    case WM_SETFOCUS:
        SetState(mouseDown_ ? pressed : normal, true);
        return true;
    case WM_KILLFOCUS:
        // Losing the focus cancels a press: the later mouse or Space release finds neither
        // mouseDown_ nor the pressed state and reports no click.
        mouseDown_ = false;
        SetState(normal, true);
        return true;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE)
            EndTracking(normal);
        return true;
    case WM_ENABLE:
        if (wParam) {
            SetState(normal, false); // a toggle button shows its check state
            PokeCursor();
        } else {
            EndTracking(normal); // shows the disabled picture
        }
        return true;
    case WM_SHOWWINDOW:
        if (!wParam)
            EndTracking(normal);
        break;
    case WM_DESTROY:
        // The capture and the timer go with the window; the replaced cursor must come back.
        mouseDown_ = false;
        if (savedCursor_) {
            SetCursor(savedCursor_);
            savedCursor_ = nullptr;
        }
        break;
    case WM_TIMER:
        if (wParam != kRepeatTimerId)
            break;
        OnRepeatTimer();
        return true;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            if (enabled) {
                // Return clicks on key down. The state is settled before the parent is told, since
                // the parent may destroy the button as it answers.
                EndTracking(normal);
                PokeCursor();
                Notify(0);
            }
            return true;
        }
        if (wParam == VK_SPACE) {
            // Space only shows the press; the click is reported when the key comes up. With
            // autoRepeat the held key also starts the repeat timer.
            if (enabled)
                SetState(pressed, false);
            return true;
        }
        break;
    case WM_KEYUP:
        if (wParam == VK_SPACE) {
            if (enabled && state_ == pressed) {
                EndTracking(normal);
                PokeCursor();
                Notify(0);
            }
            return true;
        }
        break;
    case BM_GETCHECK:
        result = (flags_ & toggle) ? checkState_ : 0;
        return true;
    case BM_SETCHECK:
        if (flags_ & toggle) {
            checkState_ = int(wParam & 3);
            EndTracking(normal); // shows the new check state
        }
        return true;
    case BM_GETSTATE:
        // Combines the check state with the focus and pushed bits: checked (1) with the focus (8)
        // answers 9.
        result = LRESULT((flags_ & toggle) ? checkState_ : 0) | LRESULT(GetFocus() == window ? LRESULT(BST_FOCUS) : 0)
            | LRESULT(state_ == pressed ? LRESULT(BST_PUSHED) : 0);
        return true;
    case BM_SETSTATE:
        if (flags_ & toggle)
            checkState_ = int(wParam & 3);
        // The focus goes first: its WM_SETFOCUS sets the button to normal when no mouse press is
        // on, which would undo a pushed state set before it.
        if (wParam & BST_FOCUS)
            SetFocus(window);
        EndTracking((wParam & BST_PUSHED) ? pressed : normal);
        return true;
    case WM_GETDLGCODE:
        // The first match wins: a click-through button presents itself to the dialog as static
        // text even if it is also a toggle or the default button.
        result = (flags_ & clickThrough) ? DLGC_STATIC
            : (flags_ & toggle)          ? DLGC_BUTTON
            : (flags_ & defaultButton)   ? DLGC_DEFPUSHBUTTON
                                         : DLGC_UNDEFPUSHBUTTON;
        return true;
    }
    result = 0;
    return CSkinWnd::ProcessWindowMessage(window, message, wParam, lParam, result, 0);
}

// --- Resize grip ---

CSizeGripButton::CSizeGripButton(int imageId, SIZE minimum)
    : CBitmapButton(imageId, imageId, imageId, imageId)
    , minimum_(minimum)
{
}

HWND CSizeGripButton::target() const
{
    return m_hWnd ? GetParent(m_hWnd) : nullptr;
}

bool CSizeGripButton::resizeLocked() const
{
    // Looked up at each drag step, so a change takes effect in the middle of a drag. Without the
    // setting, resizing is allowed.
    mwValue* lock = findValue(u"gui.lockResize");
    return lock && lock->getBool();
}

RECT CSizeGripButton::DraggedRect(const RECT& window, POINT point, POINT offset, const RECT& workArea, SIZE minimum)
{
    // The top left corner stays and the bottom right follows the pointer. For a window at (100,
    // 100), a pointer at (500, 400) and an offset of (6, 6), the right edge is 506; a minimum
    // width of 450 then moves it to 550.
    RECT dragged { window.left, window.top, point.x + offset.x, point.y + offset.y };
    dragged.left = std::max(dragged.left, workArea.left);
    dragged.top = std::max(dragged.top, workArea.top);
    dragged.right = std::min(dragged.right, workArea.right);
    dragged.bottom = std::min(dragged.bottom, workArea.bottom);
    // The minimum wins over the work area: a window smaller than it cannot
    // show its controls.
    dragged.right = std::max(dragged.right, dragged.left + minimum.cx);
    dragged.bottom = std::max(dragged.bottom, dragged.top + minimum.cy);
    return dragged;
}

// Remembers how far the frame's corner lies from the pressed point, so the first move does not
// make the corner jump to the pointer.
void CSizeGripButton::OnPress(POINT pressPoint)
{
    CBitmapButton::OnPress(pressPoint);
    RECT window {};
    if (HWND frame = target(); frame && GetWindowRect(frame, &window))
        offset_ = { window.right - pressPoint.x, window.bottom - pressPoint.y };
}

void CSizeGripButton::OnDrag(POINT fromPress, POINT fromLast, POINT point)
{
    CBitmapButton::OnDrag(fromPress, fromLast, point);
    HWND frame = target();
    RECT window {};
    if (!frame || !mouseDown_ || IsZoomed(frame) || resizeLocked() || !GetWindowRect(frame, &window))
        return;
    // The size comes from the pointer's position and not from summed steps, so after a stop at a
    // limit the edge meets the pointer again at the same spot.
    const RECT dragged = DraggedRect(window, point, offset_, desktopWorkArea(), minimum_);
    SetWindowPos(frame, nullptr, 0, 0, dragged.right - dragged.left, dragged.bottom - dragged.top,
        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS | SWP_NOOWNERZORDER);
    UpdateWindow(frame);
}

void CSizeGripButton::OnRelease(POINT fromPress, POINT point, bool inside)
{
    offset_ = {};
    HWND frame = target();
    if (frame && !IsZoomed(frame)) {
        InvalidateRect(frame, nullptr, true);
        invalidateChildWindows(frame, true, false, true);
        UpdateWindow(frame);
    }
    // The base call comes last: it notifies the parent, which may destroy this button.
    CBitmapButton::OnRelease(fromPress, point, inside);
}

} // namespace ui
