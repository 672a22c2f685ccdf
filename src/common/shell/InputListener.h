// InputListener: what the render window calls, synchronously on the main
// thread, for every piece of user input it delivers to the registered
// listener. NullInputListener takes every call and does nothing; the render
// window holds one until a listener is registered.
//
// Key codes: letters and digits as upper-case ASCII, '-' 45, '=' 61, space
// 32, Esc 27, arrows, page keys, keypad and function keys as below, with the
// modifier bits or-ed in. Pointer positions are window pixels with y counted
// from the bottom edge, plus the same point normalised to [-1, 1].
#pragma once

#include <cstdint>

namespace inputkey {
inline constexpr uint32_t kBackspace = 8;
inline constexpr uint32_t kTab = 9;
inline constexpr uint32_t kReturn = 13;
inline constexpr uint32_t kCapsLock = 20;
inline constexpr uint32_t kEscape = 27;
inline constexpr uint32_t kSpace = 32;
inline constexpr uint32_t kMinus = 45;
inline constexpr uint32_t kEquals = 61;
inline constexpr uint32_t kLeft = 128;
inline constexpr uint32_t kUp = 129;
inline constexpr uint32_t kRight = 130;
inline constexpr uint32_t kDown = 131;
inline constexpr uint32_t kPageUp = 136;
inline constexpr uint32_t kPageDown = 137;
inline constexpr uint32_t kInsert = 132;
inline constexpr uint32_t kDelete = 133;
inline constexpr uint32_t kHome = 134;
inline constexpr uint32_t kEnd = 135;
inline constexpr uint32_t kPad0 = 144; // keypad 0..9 are 144..153
inline constexpr uint32_t kPadDecimal = 154;
inline constexpr uint32_t kPadPlus = 156;
inline constexpr uint32_t kPadMinus = 157;
inline constexpr uint32_t kPadStar = 158;
inline constexpr uint32_t kPadSlash = 159;
inline constexpr uint32_t kF1 = 172; // F1..F12 are 172..183
inline constexpr uint32_t kF12 = 183;
inline constexpr uint32_t kNumLock = 184;
inline constexpr uint32_t kPrintScreen = 185;
inline constexpr uint32_t kScrollLock = 186;
inline constexpr uint32_t kPause = 187;
inline constexpr uint32_t kShiftKey = 202;
inline constexpr uint32_t kCtrlKey = 204;

inline constexpr uint32_t kCtrl = 0x10000;
inline constexpr uint32_t kShift = 0x20000;
// Set when the key was already down: an auto-repeat of a held key.
inline constexpr uint32_t kRepeat = 0x80000;
inline constexpr uint32_t kModifiers = kCtrl | kShift | kRepeat;
} // namespace inputkey

class InputListener {
public:
    virtual ~InputListener() = default;
    // Lets the pointer operations act; until then they do nothing.
    virtual void Enable() { }
    virtual void OnKey(uint32_t code, bool down) = 0;
    // The window's top-left corner in screen pixels.
    virtual void OnMove(int x, int y) = 0;
    // The window's size and its control strip: left edge, bottom edge as a
    // distance from the window's bottom, right edge (the strip's width when
    // it starts at 0) and height. The separate window passes zeros.
    virtual void OnSize(int width, int height, int stripX, int stripY, int stripRight, int stripHeight) = 0;
    // Separate-window mode: the pointer in pixels only.
    virtual void OnMouseButtonPixels(int button, bool down, int x, int y) = 0;
    // button 0 left, 1 right, 2 middle; y counted from the bottom.
    virtual void OnMouseButton(int button, bool down, int x, int y, float fx, float fy) = 0;
    virtual void OnMouseMovePixels(int x, int y) = 0;
    virtual void OnMouseMove(int x, int y, float fx, float fy) = 0;
    // Axis pair 0 is the first stick; values in [-1, 1].
    virtual void OnJoystickAxes(int pair, float x, float y) = 0;
    virtual void OnJoystickButtonUp(int button) = 0;
    virtual void OnJoystickButtonDown(int button) = 0;
    // The six axes of the 3D mouse (x translation negated); all zero once
    // when it comes to rest.
    virtual void OnSpaceMouseMotion(int tx, int ty, int tz, int rx, int ry, int rz) = 0;
    virtual void OnSpaceMouseButtonUp(int button) = 0;
    virtual void OnSpaceMouseButtonDown(int button) = 0;
    // Called by nobody; kept so implementations match the interface's slots.
    virtual int OnReserved(int, int, int, int) { return 0; }
};

class NullInputListener : public InputListener {
public:
    void OnKey(uint32_t, bool) override { }
    void OnMove(int, int) override { }
    void OnSize(int, int, int, int, int, int) override { }
    void OnMouseButtonPixels(int, bool, int, int) override { }
    void OnMouseButton(int, bool, int, int, float, float) override { }
    void OnMouseMovePixels(int, int) override { }
    void OnMouseMove(int, int, float, float) override { }
    void OnJoystickAxes(int, float, float) override { }
    void OnJoystickButtonUp(int) override { }
    void OnJoystickButtonDown(int) override { }
    void OnSpaceMouseMotion(int, int, int, int, int, int) override { }
    void OnSpaceMouseButtonUp(int) override { }
    void OnSpaceMouseButtonDown(int) override { }
};
