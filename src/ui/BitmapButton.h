// The framework's push button: a skinned window with one picture per visual
// state (normal, hot, pressed, disabled, checked, mixed), hot tracking by
// mouse capture, optional check behaviour, auto-repeat while held (timer
// 146), keyboard activation, an optional pressed offset that also moves a
// shaped region and the pointer, and WM_COMMAND notifications to its parent
// (code 0 click, 1, 2, ... repeats, 0xFFFF release after repeating). A button
// destroyed while tracking gives back the capture, the cursor and its timer.
// Main thread only.
#pragma once

#include "ui/CompositeWndArrays.h"
#include "ui/SkinWnd.h"

#include "platform/win/Input.h"

namespace ui {

class CBitmapButton;

// The hit-test part: lets clicks fall through a click-through button.
class CHitTestImpl {
public:
    explicit CHitTestImpl(CBitmapButton& outer)
        : hitOuter_(outer)
    {
    }
    virtual ~CHitTestImpl() = default;
    virtual bool ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // HTCLIENT becomes HTTRANSPARENT for a click-through button.
    virtual LRESULT FilterHitTest(LRESULT hitCode);

private:
    CBitmapButton& hitOuter_;
};

class CBitmapButton : public CSkinWnd, public CHitTestImpl {
public:
    enum Flag : uint32_t {
        autoRepeat = 0x1,
        focusFrame = 0x2,
        notifyOnDrag = 0x4,
        dragHookFirst = 0x8,
        imageFallback = 0x10,
        toggle = 0x20,
        postNotify = 0x40,
        foregroundOnly = 0x80,
        clickThrough = 0x100,
        rectHitTest = 0x200,
        defaultButton = 0x400,
    };
    enum State : int { normal = 0, hot = 1, pressed = 2, disabled = 3, checked = 4, mixed = 5 };

    static constexpr uintptr_t kRepeatTimerId = 146;
    static constexpr UINT kFirstRepeatDelayMs = 550;
    static constexpr UINT kMinRepeatIntervalMs = 55; // one UI timer tick
    static constexpr int kReleaseAfterRepeat = 0xFFFF;

    // Process-wide defaults every button copies at construction (set by the
    // UI application before any window exists).
    struct Defaults {
        uint32_t flags = 0; // only focusFrame and imageFallback are taken
        win::HCURSOR trackingCursor = nullptr;
    };
    static Defaults& defaults();

    explicit CBitmapButton(int imageCount);
    CBitmapButton(int id0, int id1, int id2, int id3);
    ~CBitmapButton() override;

    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override;
    bool PaintImage(HDC dc, const RECT& rect) override;
    bool DrawFocus(HDC dc, const RECT& rect) override;

    // --- Appended virtual slots, in order ---
    virtual void SetState(int state, bool redraw);
    virtual void OnPress(win::POINT pressPoint);
    virtual void OnDrag(win::POINT fromPress, win::POINT fromLast, win::POINT point);
    virtual void OnRelease(win::POINT fromPress, win::POINT point, bool inside);
    virtual void Notify(int code);

    // The image slot that shows `state`.
    int ImageForState(int state) const;
    // Whether the client point hits the button (its region unless rectHitTest or no colour key).
    bool HitTest(win::POINT client) const;
    void BeginTracking();
    void EndTracking(int state);
    // Moves the pointer onto itself so the window under it gets a fresh WM_MOUSEMOVE.
    win::POINT PokeCursor();

    uint32_t flags() const { return flags_; }
    void SetFlags(uint32_t mask, bool on) { flags_ = on ? flags_ | mask : flags_ & ~mask; }
    int state() const { return state_; }
    int checkState() const { return checkState_; }
    bool mouseDown() const { return mouseDown_; }
    uint32_t repeatCount() const { return repeatCount_; }
    UINT currentRepeatInterval() const { return currentInterval_; }
    void SetFirstRepeatDelay(UINT ms) { firstRepeatDelay_ = ms; }
    void SetPressedOffset(int dx, int dy) { pressedOffset_ = { dx, dy }; }
    void SetTrackingCursor(win::HCURSOR cursor) { trackingCursor_ = cursor; }

protected:
    void ShiftPressedRegion(int oldState, int newState);
    bool ForegroundCheck() const;
    void OnMouseMove(LPARAM lParam);
    void OnLButtonUp(LPARAM lParam);
    void OnRepeatTimer();
    bool hasImage(int slot) const;

    uint32_t flags_ = 0;
    int state_ = normal;
    bool mouseDown_ = false;
    uint32_t repeatCount_ = 0;
    UINT firstRepeatDelay_ = kFirstRepeatDelayMs;
    UINT currentInterval_ = 0;
    win::HCURSOR trackingCursor_ = nullptr;
    win::HCURSOR savedCursor_ = nullptr;
    win::POINT pressPoint_;
    win::POINT lastPoint_;
    win::POINT pressedOffset_;
    int checkState_ = 0;

private:
    void initFields();
};

// The resize grip in the bottom-right corner of a top-level window (its
// parent): dragging it moves the window's right and bottom edges with the
// pointer, clipped to the desktop's work area and never below the minimum
// size. Nothing moves while the window is maximised or root.gui.lockResize
// is on.
class CSizeGripButton : public CBitmapButton {
public:
    CSizeGripButton(int imageId, win::SIZE minimum);

    // Remembers the offset from the pointer to the window's bottom-right corner.
    void OnPress(win::POINT pressPoint) override;
    void OnDrag(win::POINT fromPress, win::POINT fromLast, win::POINT point) override;
    // Repaints the whole window at its new size.
    void OnRelease(win::POINT fromPress, win::POINT point, bool inside) override;

    // The place a drag to `point` gives a window now at `window` (screen
    // coordinates), the corner offset being `offset`.
    static win::RECT DraggedRect(
        const win::RECT& window, win::POINT point, win::POINT offset, const win::RECT& workArea, win::SIZE minimum);

private:
    HWND target() const;
    bool resizeLocked() const;

    win::SIZE minimum_;
    win::POINT offset_ {};
};

// The buttons a window owns, deleted with it.
using ButtonPtrArray = OwnedPtrArray<CBitmapButton>;

} // namespace ui
