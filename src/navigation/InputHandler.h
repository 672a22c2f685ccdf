// InputHandler: the program's InputListener, the one object through which
// the render window's input reaches navigation. Keys and the joystick write
// navigation settings (rates, toggles, mode flags) that the per-frame step
// turns into camera commands; mouse events go to the mouse navigation once
// the handler is enabled; the 3D mouse drives its camera directly; OnSize
// lays out the 3D view, the control strip and the on-screen controls.
// Main thread only.
#pragma once

#include "common/shell/InputListener.h"

class mwDrawable;

// The GUI root of the on-screen controls: its position and scale, its named
// children's positions, and its geometry update. The shell fills it once the
// GUI tree is read; null (the default) means no controls.
class GuiLayout {
public:
    virtual ~GuiLayout() = default;
    virtual void setPosition(double x, double y, double z) = 0;
    virtual void setScale(double x, double y, double z) = 0;
    // The position of the named child; false when there is none.
    virtual bool childPosition(const char16_t* name, double& x, double& y, double& z) = 0;
    virtual void setChildPosition(const char16_t* name, double x, double y, double z) = 0;
    virtual void updateGeometry() = 0;
};

class InputHandler : public InputListener {
public:
    void Enable() override { enabled = true; }
    void OnKey(uint32_t code, bool down) override;
    void OnMove(int, int) override { }
    void OnSize(int width, int height, int stripX, int stripY, int stripRight, int stripHeight) override;
    void OnMouseButtonPixels(int button, bool down, int x, int y) override;
    void OnMouseButton(int button, bool down, int x, int y, float fx, float fy) override;
    void OnMouseMovePixels(int x, int y) override;
    void OnMouseMove(int x, int y, float fx, float fy) override;
    void OnJoystickAxes(int pair, float x, float y) override;
    void OnJoystickButtonUp(int button) override;
    void OnJoystickButtonDown(int button) override;
    void OnSpaceMouseMotion(int tx, int ty, int tz, int rx, int ry, int rz) override;
    void OnSpaceMouseButtonUp(int) override { }
    void OnSpaceMouseButtonDown(int) override { }

    bool isEnabled() const { return enabled; }
    // Back to the state at construction (tests and tools).
    void reset()
    {
        enabled = false;
        preferencesMade = false;
    }

    // Places the on-screen controls on the current view: the GUI root's
    // position and scale, and its anchored children moved by the change from
    // a view of oldSizex x oldSizey pixels. OnSize runs it on every resize;
    // start-up runs it once with the size the GUI file was laid out for.
    void layOutGui(double oldSizex, double oldSizey);

    // Screen pixels per GUI unit (2 on a display of twice the usual density):
    // the controls keep their look at any scale, anchored as at scale 1.
    double guiScale = 1.0;

    // The on-screen controls laid out by OnSize (not owned; null: none).
    GuiLayout* guiLayout = nullptr;

private:
    void keyDown(uint32_t code);
    void keyUp(uint32_t code);
    void resizeView(int width, int height, int controlWidth);
    bool enabled = false;
    bool preferencesMade = false;
};

// The static instance start-up registers with the render window.
InputHandler& getInputHandler();
