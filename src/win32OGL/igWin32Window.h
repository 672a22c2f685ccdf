// The kit's own top-level window with a visual context, used when the globe
// runs in a window of its own. The window is a window of our window layer
// (class "igWin32WindowClass") on the layer's X backend: it shares the
// backend's one X connection and is served by the one message loop of the
// main thread; its GL context draws on a child of the layer's X window. pump
// hands what the window received since the last call to an interface manager
// as kit events: keys as kit key codes (kitKeyCode), mouse positions in
// client pixels counted from the bottom. Main thread only; one window is
// pumped at a time.
#pragma once

#include "kit/graphics/igInterfaceManager.h"
#include "platform/win/WinTypes.h"

#include <memory>

class igVisualContext;
class igWindow;
struct GlxDevice;

namespace win {
class X11Backend;
}

// The kit key code of a virtual key; extended is the key message's extended
// bit (lParam bit 24), which tells keypad Enter and the editing Delete from
// the main Enter and keypad Decimal. 0 for keys without a code.
int kitKeyCode(unsigned virtualKey, bool extended);

// Kit key codes of the modifiers, which are polled rather than taken from
// key messages.
enum : int { IG_KEY_ALT = 200, IG_KEY_SHIFT = 202, IG_KEY_CONTROL = 204 };

class igMouse : public igEventProducer {
    IG_DECLARE_CLASS(igMouse)

    void produce(igInterfaceManager*) override { }
    void userConstruct() override;

    bool _buttonDown[3] = {}; // left, right, middle
    int16_t _positionX = 0;
    int16_t _positionY = 0; // from the bottom of the client area
    igWindow* _attachedWindow = nullptr; // not counted
    bool _isNormal = false;
    float _normalizedX = 0;
    float _normalizedY = 0;
};

class igWindow : public igEventProducer {
    IG_DECLARE_CLASS(igWindow)

    void produce(igInterfaceManager* manager) override { pump(manager); }
    virtual void pump(igInterfaceManager* manager) = 0;
    virtual bool openDefault() = 0;
    virtual bool open(const char* title, int width, int height) = 0;
    virtual void setTitle(const char* title) = 0;
    virtual void setPosition(int x, int y) = 0;
    virtual void getPosition(int* x, int* y) = 0;
    virtual void setSize(int width, int height) = 0;
    virtual void getSize(int* width, int* height) = 0;
    virtual void getDesktopSize(int* width, int* height) = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual bool getFullScreen() = 0;
    virtual igVisualContext* getVisualContext() = 0;
    virtual bool setVisualContext(igVisualContext* context) = 0;
    virtual int setInputEnabled(int device, bool on) = 0;
    virtual bool getInputEnabled(int device) = 0;
    virtual bool isInputConnected(int device) = 0;
    virtual bool isOpen() = 0;
    virtual bool openTitled(const char* title) = 0;
};

class igWin32Window : public igWindow {
    IG_DECLARE_CLASS(igWin32Window)

    // The layer's X backend the windows are made on (not owned); set once by
    // the program before the first open.
    static void setBackend(win::X11Backend* backend);

    void pump(igInterfaceManager* manager) override;
    bool openDefault() override;
    bool open(const char* title, int width, int height) override;
    // Closes the window and releases the visual context; true when a window
    // was closed.
    void close() override;
    void setTitle(const char* title) override;
    void setPosition(int x, int y) override;
    void getPosition(int* x, int* y) override;
    void setSize(int width, int height) override;
    void getSize(int* width, int* height) override;
    void getDesktopSize(int* width, int* height) override;
    void setFullScreen(bool on) override { _fullScreen = on; }
    bool getFullScreen() override { return _fullScreen; }
    igVisualContext* getVisualContext() override { return _visualContext; }
    bool setVisualContext(igVisualContext* context) override;
    // Device 0 the mouse, 1 the keyboard; kFailure for any other.
    int setInputEnabled(int device, bool on) override;
    bool getInputEnabled(int device) override;
    bool isInputConnected(int device) override;
    bool isOpen() override { return _hWindow != nullptr; }
    bool openTitled(const char* title) override;

    // A new client size: the render destination follows. When it cannot,
    // the window shrinks by halves, down to 35 x 35 pixels, where it stops.
    void onResize(int width, int height);
    // The message handling of the window procedure.
    win::LRESULT handleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

    void userConstruct() override;
    void userDestruct() override;

    igVisualContext* _visualContext = nullptr; // counted
    int32_t _renderDestination = -1;
    int32_t _windowWidth = 640;
    int32_t _windowHeight = 448;
    int32_t _windowOriginX = 200;
    int32_t _windowOriginY = 200;
    int32_t _desktopWidth = 0;
    int32_t _desktopHeight = 0;
    bool _keyboardConnected = false;
    bool _mouseConnected = false;
    bool _keyboardEnabled = false;
    bool _mouseEnabled = false;
    bool _resizeContext = true;
    bool _fullScreen = false;
    bool _quitRequested = false;
    win::HWND _hWindow = nullptr;
    igMouse* _localMouse = nullptr; // made with the window
    // Called first for every message; setting *proceed false makes the
    // window answer the hook's result and do nothing else.
    win::LRESULT (*_windowProc)(win::HWND, win::UINT, win::WPARAM, win::LPARAM, bool* proceed) = nullptr;
    bool _cursorClipped = false;
    int32_t _captureCount = 0;

    // The device the visual context draws on while the window is open.
    std::unique_ptr<GlxDevice> _device;

private:
    void beginCapture();
    void endCapture();
    void clipCursor();
    void mouseEvent(win::LPARAM lParam);
    void pollModifierKeys();
};
