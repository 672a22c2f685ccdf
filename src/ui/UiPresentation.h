// Presentation mode: the globe draws in the kit's own top-level window
// instead of the main frame, and the application object polls that window's
// events once per Run and hands them to the input listener. The kit window
// is reached through PresentationWindow so that tests drive it with a fake.
// Main thread only.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

class igVisualContext;
class InputListener;
struct PumpSettings;
class UiApplication;

// What the kit window reports, in the kit's terms (key codes as kitKeyCode,
// positions in client pixels counted from the bottom).
class PresentationEvents {
public:
    virtual ~PresentationEvents() = default;
    virtual void keyDown(int code) = 0;
    virtual void keyUp(int code) = 0;
    virtual void mouseButton(int button, bool down, int x, int y) = 0;
    virtual void mouseMoved(int x, int y) = 0;
    // axis: the kit's first value, whose low 16 bits name the axis pair.
    virtual void joystickAxes(int axis, float x, float y) = 0;
    virtual void joystickButton(int button, bool down) = 0;
    virtual void resized(int width, int height) = 0;
    virtual void closed() = 0;
};

// The kit window of presentation mode.
class PresentationWindow {
public:
    virtual ~PresentationWindow() = default;
    virtual void setTitle(const std::string& utf8) = 0;
    virtual void getScreenSize(int& width, int& height) = 0;
    virtual void setPosition(int x, int y) = 0;
    virtual void resize(int width, int height) = 0;
    // Hands the events received since the last call to `events`.
    virtual void pollEvents(PresentationEvents& events) = 0;
    virtual bool joystickPresent() = 0;
    virtual void pollJoystick(PresentationEvents& events) = 0;
    virtual igVisualContext* visualContext() = 0;
    virtual int renderDestination() = 0;
    // The window layer's handle of the kit window (null: none), the owner
    // of the navigation panel.
    virtual win::HWND nativeWindow() { return nullptr; }
};

class PresentationMode : public PresentationEvents {
public:
    // Modifier bits or-ed into key codes while the key is held.
    static constexpr uint32_t kAltBit = 0x40000;
    static constexpr uint32_t kShiftBit = 0x20000;
    static constexpr uint32_t kCtrlBit = 0x10000;
    // Kit key codes of the modifiers and of "C" (shows the navigation panel).
    static constexpr int kKeyAlt = 200, kKeyShift = 202, kKeyCtrl = 204, kKeyC = 67;

    PresentationMode(
        UiApplication& application, const PumpSettings& settings, PresentationWindow& window, InputListener* listener);

    // Titles the window (UTF-8), places it at (5, 15) and sizes it to the
    // configured screen resolution.
    void start(std::u16string_view title);
    // Asks for a render size; false (and a notice box) when the screen is
    // smaller than the request in either direction.
    bool setScreenSize(int width, int height);
    // One Run in presentation mode: polls the window, the navigation panel
    // and the joystick, then at most one message.
    int run();

    PresentationWindow& window() { return window_; }
    InputListener* listener() const { return listener_; }
    void setListener(InputListener* listener) { listener_ = listener; }
    bool renderSizeZero() const { return renderSizeZero_; }
    // The navigation panel may poll only while no key is held.
    bool noKeyHeld() const { return noKeyHeld_; }

    void keyDown(int code) override;
    void keyUp(int code) override;
    void mouseButton(int button, bool down, int x, int y) override;
    void mouseMoved(int x, int y) override;
    void joystickAxes(int axis, float x, float y) override;
    void joystickButton(int button, bool down) override;
    void resized(int width, int height) override;
    void closed() override;

private:
    uint32_t modifierBits() const { return modifiers_[0] | modifiers_[1] | modifiers_[2] | modifiers_[3]; }
    void applySize(int width, int height);

    UiApplication& application_;
    const PumpSettings& settings_;
    PresentationWindow& window_;
    InputListener* listener_;
    uint32_t modifiers_[4] = {}; // ctrl, shift, alt; the fourth stays 0
    bool noKeyHeld_ = true;
    bool joystick_ = false;
    bool renderSizeZero_ = false;
};
