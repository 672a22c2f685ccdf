// CRenderWnd: the child window of the main frame in which the globe is drawn.
// It makes the program's one visual context on its own window (or, with
// root.separateWindow, on a kit window of its own) and turns the window's
// key, mouse, size, move, file-drop and 3D-mouse messages into calls of one
// InputListener, which is never null: the no-op listener until one is set.
//
// Main thread only: the listener is called synchronously from the window
// procedure, inside the message pump. What the window needs of parts above
// it (error boxes, the hand-off to the main window, overlays, the node
// cache's lock, the GL device) it reaches through RenderWndHooks, which
// start-up fills and tests replace.
#pragma once

#include "common/shell/InputListener.h"
#include "platform/spacemouse/SpaceMouse.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class igVisualContext;
class igWin32Window;

// The device a visual context draws on, for one window: on X a GLX device on
// the window layer's real X child of the render window.
class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    // The device context handed to igVisualContext::setDeviceContext; null
    // when the window cannot carry one.
    virtual void* deviceContext() = 0;
    // What igVisualContext::setWindowHandle gets (the X window drawn into).
    virtual void* windowHandle() = 0;
    // The window changed size: the drawable follows before the destination does.
    virtual void fit() = 0;
};

struct RenderWndHooks {
    // The UI facade's error box: message id, caption id, MB_* flags.
    std::function<void(int message, int caption, unsigned flags)> showErrorBox;
    // Tells the main window that the "OV3DArgs" value holds a file to open.
    std::function<void()> postArgsToRunningInstance;
    // Opens a picture in the overlays pane. Empty when the main frame has no
    // overlays pane: a dropped picture then does nothing.
    std::function<void(const std::u16string& path)> loadOverlay;
    // Runs `change` under the node cache's lock (render-destination resizes);
    // empty: runs it unlocked.
    std::function<void(const std::function<void()>& change)> underNodeCacheLock;
    // Makes the device for `window`; null when none can be made.
    std::function<std::unique_ptr<RenderDevice>(win::HWND window)> openDevice;
    // Makes the visual context (igVisualContext::create when empty).
    std::function<igVisualContext*()> createVisualContext;
    // Whether a joystick is attached (asked once per process, at the first
    // focus); empty: the evdev devices are looked at. Reading the joystick is
    // the kit's controller manager's business.
    std::function<bool()> joystickPresent;
    // Opens the 3D mouse: 0 and a device, spacemouse::kNoLibrary when the
    // library cannot be loaded, any other value when there is no device.
    // Empty: spacemouse::openDevice.
    std::function<int(std::unique_ptr<spacemouse::Device>* device)> openSpaceMouse;
};

namespace win {
class X11Backend;
}
// The device on the window layer's X backend: a GLX device inside the
// backend's real X child of `window`; null when it cannot be made. What
// start-up puts in RenderWndHooks::openDevice.
std::unique_ptr<RenderDevice> openX11RenderDevice(win::X11Backend& backend, win::HWND window);

// The hooks in force (empty until set).
RenderWndHooks& renderWndHooks();
void setRenderWndHooks(RenderWndHooks hooks);

class CRenderWnd {
public:
    // Resource string ids of the creation failures, and their caption.
    static constexpr int kMessageNoContext = 40118;
    static constexpr int kMessageNoDepthBuffer = 40119;
    static constexpr int kCaptionError = 40045;
    static constexpr unsigned kIconError = 0x10; // MB_ICONERROR
    static constexpr size_t kMaxDroppedPath = 1024; // characters; longer paths are refused

    CRenderWnd();
    ~CRenderWnd();
    CRenderWnd(const CRenderWnd&) = delete;
    CRenderWnd& operator=(const CRenderWnd&) = delete;

    // Creates the window ("earthRenderWnd") as child `id` of `parent`; WM_CREATE
    // makes the visual context. Null when creation was refused.
    win::HWND Create(win::HWND parent, const win::RECT& rect, uintptr_t id);
    win::HWND hwnd() const { return window_; }

    // Null restores the no-op listener.
    void SetInputListener(InputListener* listener);
    InputListener* GetInputListener() const { return listener_; }

    // The strip of on-screen controls, client pixels with y downwards.
    void setControlStripRect(const win::RECT& strip) { controlStripRect_ = strip; }
    const win::RECT& controlStripRect() const { return controlStripRect_; }

    // A window over the render window that gets left clicks and moves over
    // its visible part (the activity button); null for none.
    void setFloatingChild(win::HWND child) { floatingChild_ = child; }
    win::HWND floatingChild() const { return floatingChild_; }

    igVisualContext* GetVisualContext() const { return visualContext_; }
    igWin32Window* GetKitWindow() const { return kitWindow_; }
    int GetRenderDestination() const { return renderDestination_; }
    int clientWidth() const { return clientWidth_; }
    int clientHeight() const { return clientHeight_; }

    // The message map; true when the message was handled, with its result.
    bool ProcessWindowMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam, win::LRESULT& result);

    // The listener's key code of a virtual key; 0 (logged) for unknown keys.
    static uint32_t translateKeyCode(uint32_t virtualKey);
    // The registered message that carries 3D-mouse events to the window.
    static win::UINT spaceMouseMessage();

    // Whether the once-only joystick check has run, and what it found.
    static bool joystickChecked();
    static bool joystickFound();

    // 3D mouse: opens the device (when the setting allows), and reads what
    // it has. Called by OnCreate and by the window's descriptor watch.
    void openSpaceMouse();
    bool hasSpaceMouse() const { return spaceMouse_ != nullptr; }
    // Reads every event the device holds and posts one message for each.
    void readSpaceMouse();

private:
    static win::LRESULT windowProc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    static bool registerClass();
    int OnCreate();
    bool createVisualContext();
    void OnSize();
    void OnKey(win::WPARAM virtualKey, win::LPARAM lParam, bool down);
    void sendMouseButton(int button, bool down, win::LPARAM lParam);
    void sendMouseMove(win::LPARAM lParam);
    void mousePosition(win::LPARAM lParam, int* x, int* y, float* fx, float* fy, bool* valid) const;
    bool forwardMouseMsg(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    void OnDropFiles(win::WPARAM drop);
    void OnSpaceMouseEvent();
    void refreshClientSize();
    void closeSpaceMouse();

    win::HWND window_ = nullptr;
    win::HWND floatingChild_ = nullptr;
    igVisualContext* visualContext_ = nullptr; // counted
    igWin32Window* kitWindow_ = nullptr;
    int renderDestination_ = 0;
    InputListener* listener_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    win::RECT controlStripRect_ {};
    bool forwarding_ = false;
    uint32_t ctrlState_ = 0;
    uint32_t shiftState_ = 0;
    uint32_t previousState_ = 0;
    std::unique_ptr<spacemouse::Device> spaceMouse_;
    int spaceMouseFd_ = -1;
    std::deque<spacemouse::Event> spaceEvents_;
    bool spaceMouseMoved_ = false;
    std::unique_ptr<RenderDevice> device_;
};
