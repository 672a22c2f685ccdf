/*
 * Implements the kit's window on the win layer's messages, with GLX drawing into the X window
 * behind it. open finds or makes a render destination, then creates the window, the device and the
 * context, and close undoes this with the context letting go first. pump publishes itself, its
 * manager and its enabled inputs in module variables, and dispatched messages come back through
 * kitWindowProcedure to handleMessage, which turns them into manager calls. Outside pump those
 * variables are empty and the window's messages get default handling. The backend must be set
 * before a window object is constructed, because the input flags are derived from it there.
 */
#include "win32OGL/igWin32Window.h"

#include "common/base/Utf8.h"
#include "kit/core/KitFields.h"
#include "kit/core/igReport.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "platform/winx11/X11Backend.h"

#include <algorithm>
#include <string>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"

#include <X11/keysym.h>

namespace {

constexpr char16_t kWindowClass[] = u"igWin32WindowClass";
constexpr const char* kDefaultTitle = "Zoredoz Window";
// The smallest client size a failed resize shrinks to.
constexpr int kSmallestSide = 35;
constexpr float kRefreshRate = 60.0f;
// Bit 24 of a key message's lParam marks the extended keys.
constexpr win::LPARAM kExtendedKey = win::LPARAM(1) << 24;
// Bit 30 of a key message's lParam is set when the key was already down before the message, which
// for a key-down means auto-repeat.
constexpr win::LPARAM kRepeatedKey = win::LPARAM(1) << 30;

// Module state: the backend, and while pump runs, what it serves.
win::X11Backend* gBackend = nullptr;
// Set only for the duration of pump. kitWindowProcedure compares against it, so handleMessage can
// rely on gManager being non-null.
igWin32Window* gPumped = nullptr;
igInterfaceManager* gManager = nullptr;
bool gKeyboard = false;
// Null while the mouse is disabled, so the mouse cases test this pointer instead of a flag.
igMouse* gMouse = nullptr;
// Shared by all windows, not kept per window: a change is reported to whichever window polls next.
// The order must match down and kCodes in pollModifierKeys.
bool gModifierDown[3] = {}; // Shift, Alt, Control, as last seen
bool gResizing = false;
bool gResizeWarning = true;

// Both ends are inclusive, so a single key has first equal to last.
struct KeyRange {
    unsigned first, last;
    int code; // the code of first; the range maps one to one from it
};

// The ranges do not overlap, so their order does not matter; keep it so when adding one, since the
// first match wins. Virtual key 114 falls in 112 to 123 and gives 172 + 2 = 174. Keys 12 and 101
// both give 149 and cannot be told apart afterwards. Keys 16 to 18, the modifiers, are absent on
// purpose of the lookup: they yield 0 and are reported by pollModifierKeys instead.
constexpr KeyRange kKeyRanges[] = {
    { 8, 9, 8 },
    { 12, 12, 149 },
    { 19, 19, 187 },
    { 20, 20, 20 },
    { 27, 27, 27 },
    { 32, 32, 32 },
    { 33, 33, 136 },
    { 34, 34, 137 },
    { 35, 35, 135 },
    { 36, 36, 134 },
    { 37, 40, 128 },
    { 0x29, 0x2B, 0x29 },
    { 44, 44, 185 },
    { 45, 45, 132 },
    { 0x2F, 0x5F, 0x2F },
    { 96, 100, 144 },
    { 101, 101, 149 },
    { 102, 105, 150 },
    { 106, 106, 158 },
    { 107, 107, 156 },
    { 0x6C, 0x6C, 0x6C },
    { 109, 109, 157 },
    { 110, 110, 154 },
    { 111, 111, 159 },
    { 112, 123, 172 },
    { 0x7C, 0x7E, 0x7C },
    { 144, 144, 184 },
    { 145, 145, 186 },
    { 186, 186, 59 },
    { 187, 187, 61 },
    { 188, 188, 44 },
    { 189, 189, 45 },
    { 190, 190, 46 },
    { 191, 191, 47 },
    { 192, 192, 96 },
    { 219, 219, 91 },
    { 220, 220, 92 },
    { 221, 221, 93 },
    { 222, 222, 39 },
};

// Entry point for each message of the window class. The owner is read from the window's user data,
// which is null during creation and after close has cleared it. Messages that arrive while another
// window, or none, is being pumped get default handling, because there is no manager to report
// them to.
win::LRESULT kitWindowProcedure(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    auto* owner = reinterpret_cast<igWin32Window*>(win::GetWindowLongPtr(window, win::GWLP_USERDATA));
    if (owner == nullptr || owner != gPumped)
        return win::DefWindowProc(window, message, wParam, lParam);
    return owner->handleMessage(message, wParam, lParam);
}

bool registerWindowClass()
{
    // Registration happens once per process. A failed attempt leaves the flag false, so the next
    // open tries again.
    static bool registered = false;
    if (!registered) {
        win::WNDCLASS windowClass;
        windowClass.windowProc = &kitWindowProcedure;
        windowClass.className = kWindowClass;
        registered = win::RegisterClass(windowClass);
    }
    return registered;
}

void declareMouseFields()
{
    using C = igMouse;
    // The field describes an array, so its element count has to match the size of _buttonDown in
    // the class.
    auto* down = kit::appendField<igBoolArrayMetaField>(C::_Meta, "_buttonDown", IG_OFFSET(C, _buttonDown));
    if (down != nullptr)
        down->_num = 3;
    kit::appendField<igShortMetaField>(C::_Meta, "_positionX", IG_OFFSET(C, _positionX));
    kit::appendField<igShortMetaField>(C::_Meta, "_positionY", IG_OFFSET(C, _positionY));
    // Not counted: the window already holds a counted reference to its mouse, and a counted one
    // back would form a cycle that keeps both alive.
    kit::appendObjectRef(C::_Meta, "_attachedWindow", IG_OFFSET(C, _attachedWindow), igWindow::getClassMeta(),
        { .construct = false, .counted = false, .stored = false });
    kit::appendField<igBoolMetaField>(C::_Meta, "_isNormal", IG_OFFSET(C, _isNormal));
    kit::appendField<igFloatMetaField>(C::_Meta, "_normalizedX", IG_OFFSET(C, _normalizedX));
    kit::appendField<igFloatMetaField>(C::_Meta, "_normalizedY", IG_OFFSET(C, _normalizedY));
}

void declareWindowFields()
{
    using C = igWin32Window;
    igMetaObject* cls = C::_Meta;
    kit::appendObjectRef(cls, "_visualContext", IG_OFFSET(C, _visualContext), igVisualContext::getClassMeta(),
        { .construct = false, .counted = true, .stored = false });
    // Defaults are handed over as raw 32-bit patterns, so -1 goes in as 0xFFFFFFFF. The same
    // values stand as member initialisers in the class; change both together.
    const auto integer = [cls](const char* name, int offset, int32_t value) {
        kit::appendField<igIntMetaField>(cls, name, offset)->setDefault32(static_cast<uint32_t>(value));
    };
    const auto flag = [cls](const char* name, int offset, bool value) {
        kit::appendField<igBoolMetaField>(cls, name, offset)->setDefault32(value ? 1 : 0);
    };
    integer("_renderDestination", IG_OFFSET(C, _renderDestination), -1);
    integer("_windowWidth", IG_OFFSET(C, _windowWidth), 640);
    integer("_windowHeight", IG_OFFSET(C, _windowHeight), 448);
    integer("_windowOriginX", IG_OFFSET(C, _windowOriginX), 200);
    integer("_windowOriginY", IG_OFFSET(C, _windowOriginY), 200);
    integer("_desktopWidth", IG_OFFSET(C, _desktopWidth), 0);
    integer("_desktopHeight", IG_OFFSET(C, _desktopHeight), 0);
    flag("_keyboardConnected", IG_OFFSET(C, _keyboardConnected), false);
    flag("_mouseConnected", IG_OFFSET(C, _mouseConnected), false);
    flag("_keyboardEnabled", IG_OFFSET(C, _keyboardEnabled), false);
    flag("_mouseEnabled", IG_OFFSET(C, _mouseEnabled), false);
    flag("_resizeContext", IG_OFFSET(C, _resizeContext), true);
    flag("_fullScreen", IG_OFFSET(C, _fullScreen), false);
    flag("_quitRequested", IG_OFFSET(C, _quitRequested), false);
    kit::appendField<igRawRefMetaField>(cls, "_hWindow", IG_OFFSET(C, _hWindow), false);
    // Unlike the visual context above, the mouse is marked for construction along with its owner.
    kit::appendObjectRef(cls, "_localMouse", IG_OFFSET(C, _localMouse), igMouse::getClassMeta(),
        { .construct = true, .counted = true, .stored = false });
    kit::appendField<igRawRefMetaField>(cls, "_windowProc", IG_OFFSET(C, _windowProc), false);
    flag("_cursorClipped", IG_OFFSET(C, _cursorClipped), false);
    integer("_captureCount", IG_OFFSET(C, _captureCount), 0);
}

// Links the concrete and the abstract window class to each other. Both links store the address of
// the getter, not the meta object it returns.
void proxyWindow(igMetaObject* meta)
{
    meta->_writeProxy = &igWindow::getClassMeta;
    igWindow::getClassMeta()->_abstractProxy = &igWin32Window::getClassMeta;
}

// Signed 16-bit halves of a mouse or size message's lParam.
int lowWord(win::LPARAM value)
{
    // The cast keeps the sign: 0xFFFB becomes -5, not 65531. Negative values occur when a captured
    // pointer moves left of or above the client area, or when a window sits partly off the screen.
    return static_cast<int16_t>(value & 0xFFFF);
}
int highWord(win::LPARAM value)
{
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}

} // namespace

IG_DEFINE_CLASS(igMouse, igEventProducer, false, &declareMouseFields, nullptr, nullptr)
IG_DEFINE_CLASS(igWindow, igEventProducer, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igWin32Window, igWindow, false, &declareWindowFields, nullptr, &proxyWindow)

int kitKeyCode(unsigned virtualKey, bool extended)
{
    // Keys 13 and 46 have two codes each, depending on the extended bit, so they are settled
    // before the table, which has no entry for them. A plain 46 gives 154, the same code the table
    // gives for 110.
    if (virtualKey == 13)
        return extended ? 155 : 13;
    if (virtualKey == 46)
        return extended ? 133 : 154;
    for (const KeyRange& range : kKeyRanges)
        if (virtualKey >= range.first && virtualKey <= range.last)
            return range.code + static_cast<int>(virtualKey - range.first);
    return 0;
}

void igMouse::userConstruct()
{
    igEventProducer::userConstruct();
    std::fill(std::begin(_buttonDown), std::end(_buttonDown), false);
}

// ---- window

void igWin32Window::setBackend(win::X11Backend* backend)
{
    gBackend = backend;
}

void igWin32Window::userConstruct()
{
    igWindow::userConstruct();
    _hWindow = nullptr;
    // An X server always has its core keyboard and pointer.
    const bool display = gBackend != nullptr && gBackend->connected();
    // Without a connected backend both devices start out disconnected and disabled. The flags are
    // not recomputed later, so connecting a backend afterwards does not turn them on.
    _mouseConnected = _mouseEnabled = display;
    _keyboardConnected = _keyboardEnabled = display;
    if (_localMouse != nullptr)
        _localMouse->_attachedWindow = this;
}

void igWin32Window::userDestruct()
{
    // close does nothing when the window is already closed, so an earlier explicit close does no
    // harm here.
    close();
    igWindow::userDestruct();
}

bool igWin32Window::openDefault()
{
    return open(kDefaultTitle, _windowWidth, _windowHeight);
}

bool igWin32Window::openTitled(const char* title)
{
    return open(title, _windowWidth, _windowHeight);
}

// Can be called again on an open window: the existing window and device are then kept and only the
// context setup is repeated. After a failure the steps already done stay in place, so a later call
// continues with the window it finds.
bool igWin32Window::open(const char* title, int width, int height)
{
    _windowWidth = width;
    _windowHeight = height;
    const auto makeDestination = [this, width, height] {
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = width;
        description.height = height;
        description.parameter = 1.0f;
        _renderDestination = _visualContext->createRenderDestination(&description);
        // The context may grant another size than the one asked for. Reading it back here, before
        // the window is created, makes the window match the destination.
        _visualContext->getRenderDestinationSize(_renderDestination, &_windowWidth, &_windowHeight);
    };
    if (_visualContext != nullptr) {
        // A context that already has a current destination keeps it, and the requested size is
        // then used for the window alone.
        _renderDestination = _visualContext->getCurrentRenderDestination();
        if (_renderDestination == -1)
            makeDestination();
    }
    if (gBackend == nullptr || !gBackend->connected() || !registerWindowClass())
        return false;
    if (_hWindow == nullptr) {
        // _fullScreen is read at creation, so setFullScreen on an open window does not restyle it;
        // the new style appears after a close and another open. Full screen ignores the stored
        // origin and starts at 0, 0.
        const win::DWORD style
            = _fullScreen ? win::WS_POPUP | win::WS_CLIPSIBLINGS : win::WS_CLIPCHILDREN | win::WS_CLIPSIBLINGS;
        const int x = _fullScreen ? 0 : _windowOriginX;
        const int y = _fullScreen ? 0 : _windowOriginY;
        _hWindow = win::CreateWindowEx(0, kWindowClass, fromUtf8(title != nullptr ? title : ""), style, x, y,
            _windowWidth, _windowHeight, nullptr, 0, nullptr);
        if (_hWindow == nullptr)
            return false;
        // Stored after creation, so messages sent while the window is being created find no owner
        // and get default handling.
        win::SetWindowLongPtr(_hWindow, win::GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
        win::ShowWindow(_hWindow, win::SW_SHOW);
    }
    // The layer makes the X window when the window is shown.
    const win::XWindowId xWindow = gBackend->xWindowOf(_hWindow);
    Display* display = gBackend->display();
    if (xWindow == 0)
        return false;
    if (_device == nullptr) {
        _device = std::make_unique<GlxDevice>();
        // On failure the half-made device is dropped, so that _device is non-null only when it was
        // opened and the next open tries again.
        if (openGlxDevice(display, xWindow, *_device) != kStatusSuccess) {
            _device.reset();
            return false;
        }
    }
    // Still -1 when no context was supplied beforehand, so the window makes its own. This comes
    // after window creation, which therefore used the requested size.
    if (_renderDestination == -1) {
        if (_visualContext == nullptr)
            _visualContext = igVisualContext::create(getMemoryPool());
        if (_visualContext == nullptr)
            return false;
        makeDestination();
        igDisplayProperties properties;
        properties.fullScreen = _fullScreen ? 1 : 0;
        properties.interlaced = 0;
        properties.refreshRate = kRefreshRate;
        properties.swapInterval = 0;
        _visualContext->setDisplayProperties(&properties);
    }
    _visualContext->setWindowHandle(reinterpret_cast<void*>(xWindow));
    _visualContext->setDeviceContext(_device.get());
    // Dropping the context and resetting the destination to -1 lets a later open start with a
    // fresh context.
    if (_visualContext->initializeContext() == kFailure) {
        igRelease(_visualContext);
        _visualContext = nullptr;
        _renderDestination = -1;
        return false;
    }
    // Waits until the X server has processed the requests sent so far, so the caller does not get
    // back a window whose setup is still queued.
    XSync(display, False);
    return true;
}

void igWin32Window::close()
{
    // Also guards against re-entry: _hWindow is cleared before DestroyWindow is called, so a
    // nested close returns here.
    if (_hWindow == nullptr)
        return;
    _renderDestination = -1;
    // The context may be held elsewhere (the render window's) beyond this
    // window: it lets go of the device before the device goes.
    if (_visualContext != nullptr)
        _visualContext->setDeviceContext(nullptr);
    igRelease(_visualContext);
    _visualContext = nullptr;
    if (_device != nullptr) {
        // The GL window is a child of the layer's X window, so it is destroyed before its parent.
        destroyGlxWindow(*_device);
        _device.reset();
    }
    win::HWND window = _hWindow;
    // Cleared before the destroy so that isOpen already answers false and the loop in pump ends;
    // the local copy serves the remaining calls.
    _hWindow = nullptr;
    // The window's procedure must not reach this object any more.
    win::SetWindowLongPtr(window, win::GWLP_USERDATA, 0);
    // The capture may have passed to another window meanwhile, and that one must keep it.
    if (_captureCount > 0 && win::GetCapture() == window)
        win::ReleaseCapture();
    _captureCount = 0;
    win::DestroyWindow(window);
}

void igWin32Window::setTitle(const char* title)
{
    if (_hWindow != nullptr)
        win::SetWindowText(_hWindow, fromUtf8(title != nullptr ? title : ""));
}

void igWin32Window::setPosition(int x, int y)
{
    // Recorded even without a window, so that a later windowed open starts at this position.
    _windowOriginX = x;
    _windowOriginY = y;
    if (_hWindow != nullptr)
        win::SetWindowPos(
            _hWindow, nullptr, x, y, _windowWidth, _windowHeight, win::SWP_NOZORDER | win::SWP_SHOWWINDOW);
    if (_cursorClipped)
        clipCursor();
}

void igWin32Window::getPosition(int* x, int* y)
{
    if (x != nullptr)
        *x = _windowOriginX;
    if (y != nullptr)
        *y = _windowOriginY;
}

void igWin32Window::setSize(int width, int height)
{
    if (_hWindow != nullptr)
        win::SetWindowPos(
            _hWindow, nullptr, _windowOriginX, _windowOriginY, width, height, win::SWP_NOZORDER | win::SWP_SHOWWINDOW);
    // Called directly because a size message that arrives outside pump does not reach
    // handleMessage. Without a window it still records the size that openDefault and openTitled
    // will use.
    onResize(width, height);
}

void igWin32Window::getSize(int* width, int* height)
{
    if (width != nullptr)
        *width = _windowWidth;
    if (height != nullptr)
        *height = _windowHeight;
}

void igWin32Window::getDesktopSize(int* width, int* height)
{
    // Asks the display on each call and does not use _desktopWidth or _desktopHeight. Without a
    // connection both results are 0.
    Display* display = gBackend != nullptr && gBackend->connected() ? gBackend->display() : nullptr;
    if (width != nullptr)
        *width = display != nullptr ? DisplayWidth(display, DefaultScreen(display)) : 0;
    if (height != nullptr)
        *height = display != nullptr ? DisplayHeight(display, DefaultScreen(display)) : 0;
}

bool igWin32Window::setVisualContext(igVisualContext* context)
{
    if (context == nullptr)
        return false;
    // The new reference is taken before the old one is released, so passing the context already
    // held cannot destroy it in between.
    context->addRef();
    igRelease(_visualContext);
    _visualContext = context;
    igDisplayProperties properties;
    context->getDisplayProperties(&properties);
    // The context's display properties override any earlier setFullScreen.
    _fullScreen = properties.fullScreen != 0;
    return true;
}

int igWin32Window::setInputEnabled(int device, bool on)
{
    switch (device) {
    case 0:
        // pump copies both enable flags when it starts, so a change made from a callback takes
        // effect at the next pump.
        _mouseEnabled = on;
        return kSuccess;
    case 1:
        _keyboardEnabled = on;
        return kSuccess;
    default:
        return kFailure;
    }
}

bool igWin32Window::getInputEnabled(int device)
{
    return device == 0 ? _mouseEnabled : (device == 1 ? _keyboardEnabled : false);
}

bool igWin32Window::isInputConnected(int device)
{
    return device == 1 ? _keyboardConnected : _mouseConnected;
}

// ---- events

void igWin32Window::pollModifierKeys()
{
    if (gBackend == nullptr || !gBackend->connected())
        return;
    Display* display = gBackend->display();
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const auto isDown = [display, &keys](KeySym left, KeySym right) {
        for (KeySym symbol : { left, right }) {
            const KeyCode code = XKeysymToKeycode(display, symbol);
            // The keymap holds one bit per key code: code 50 is bit 2 of byte 6. Code 0 means the
            // keyboard has no key for that symbol.
            if (code != 0 && (keys[code / 8] >> (code % 8)) & 1)
                return true;
        }
        return false;
    };
    // Left and right keys are merged, so releasing one while the other is held reports nothing.
    const bool down[3]
        = { isDown(XK_Shift_L, XK_Shift_R), isDown(XK_Alt_L, XK_Alt_R), isDown(XK_Control_L, XK_Control_R) };
    constexpr int kCodes[3] = { IG_KEY_SHIFT, IG_KEY_ALT, IG_KEY_CONTROL };
    for (int i = 0; i < 3; ++i) {
        if (down[i] == gModifierDown[i])
            continue;
        gModifierDown[i] = down[i];
        if (down[i])
            gManager->keyDown(this, kCodes[i]);
        else
            gManager->keyUp(this, kCodes[i]);
    }
}

void igWin32Window::pump(igInterfaceManager* manager)
{
    if (_hWindow == nullptr || manager == nullptr)
        return;
    // Held: a close callback may let the last reference go.
    addRef();
    gPumped = this;
    gManager = manager;
    gKeyboard = _keyboardEnabled;
    gMouse = _mouseEnabled ? _localMouse : nullptr;
    // Modifiers are polled before the messages are dispatched, so a Shift held now is known to the
    // manager before the key it goes with.
    if (gKeyboard)
        pollModifierKeys();
    win::MSG message;
    // Peeking without removal makes sure the following GetMessage has something to fetch and does
    // not block. _hWindow is tested on every round because a callback may have closed the window.
    while (_hWindow != nullptr && win::PeekMessage(&message, _hWindow, 0, 0, win::PM_NOREMOVE)) {
        // GetMessage answers 0 for a quit message, which is treated as a request to close this
        // window.
        if (win::GetMessage(&message, _hWindow, 0, 0) == 0) {
            close();
            break;
        }
        win::TranslateMessage(&message);
        win::DispatchMessage(&message);
    }
    gPumped = nullptr;
    gManager = nullptr;
    gKeyboard = false;
    gMouse = nullptr;
    // May destroy this object, so nothing may touch a member after it.
    release();
}

void igWin32Window::mouseEvent(win::LPARAM lParam)
{
    // Window coordinates count down from the top and the kit counts up from the bottom: with a
    // height of 448, a y of 100 becomes 348. _windowHeight must be current, which onResize sees
    // to.
    gMouse->_positionX = static_cast<int16_t>(lowWord(lParam));
    gMouse->_positionY = static_cast<int16_t>(_windowHeight - highWord(lParam));
    gMouse->_isNormal = false;
}

win::LRESULT igWin32Window::handleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    // Copied because the hook may close the window and clear _hWindow, while the default case
    // still needs the handle.
    win::HWND window = _hWindow;
    if (_windowProc != nullptr) {
        bool proceed = true;
        win::LRESULT result = _windowProc(window, message, wParam, lParam, &proceed);
        if (!proceed)
            return result;
    }
    const int x = lowWord(lParam), y = highWord(lParam);
    int button = -1;
    switch (message) {
    case win::WM_DESTROY:
        close();
        return 0;
    case win::WM_MOVE:
        _windowOriginX = x;
        _windowOriginY = y;
        gManager->windowMove(this, x, y);
        return 0;
    case win::WM_SIZE:
        // Resizing comes first, so a manager that asks for the size or draws in its callback finds
        // the new state.
        onResize(x, y);
        gManager->windowResize(this, x, y);
        return 0;
    case win::WM_CLOSE:
        // The message stops here: the default procedure would destroy the window, whereas this
        // leaves the decision to the manager's callback.
        gManager->windowClose(this);
        return 0;
    case win::WM_KEYDOWN:
    case win::WM_KEYUP: {
        if (!gKeyboard)
            return 0;
        // Auto-repeat is dropped, so holding a key gives one keyDown.
        if (message == win::WM_KEYDOWN && (lParam & kRepeatedKey) != 0)
            return 0;
        const int code = kitKeyCode(static_cast<unsigned>(wParam), (lParam & kExtendedKey) != 0);
        if (code == 0)
            return 0;
        if (message == win::WM_KEYDOWN)
            gManager->keyDown(this, code);
        else
            gManager->keyUp(this, code);
        return 0;
    }
    case win::WM_MOUSEMOVE:
        if (gMouse != nullptr) {
            mouseEvent(lParam);
            gManager->mouseMotion(this, gMouse);
        }
        return 0;
    case win::WM_LBUTTONDOWN:
    case win::WM_RBUTTONDOWN:
    case win::WM_MBUTTONDOWN:
        button = message == win::WM_LBUTTONDOWN ? 0 : (message == win::WM_RBUTTONDOWN ? 1 : 2);
        if (gMouse != nullptr) {
            beginCapture();
            mouseEvent(lParam);
            // Position and button state are stored before the callback, which receives the same
            // mouse object and so sees the new state.
            gMouse->_buttonDown[button] = true;
            gManager->mouseButtonDown(this, gMouse, button);
        }
        return 0;
    case win::WM_LBUTTONUP:
    case win::WM_RBUTTONUP:
    case win::WM_MBUTTONUP:
        button = message == win::WM_LBUTTONUP ? 0 : (message == win::WM_RBUTTONUP ? 1 : 2);
        if (gMouse != nullptr) {
            mouseEvent(lParam);
            gMouse->_buttonDown[button] = false;
            gManager->mouseButtonUp(this, gMouse, button);
            // Comes last because the callback may close the window; close sets the count to 0 and
            // this call then does nothing.
            endCapture();
        }
        return 0;
    default:
        return win::DefWindowProc(window, message, wParam, lParam);
    }
}

void igWin32Window::beginCapture()
{
    // Counts pressed buttons so that a drag with several of them keeps the capture: left down,
    // right down, left up leaves the count at 1, and only the right button's release frees the
    // pointer.
    if (_captureCount == 0 && _hWindow != nullptr)
        win::SetCapture(_hWindow);
    ++_captureCount;
}

void igWin32Window::endCapture()
{
    // A button-up can arrive without its button-down, for example when the press happened outside
    // the window; the count must not go below 0.
    if (_captureCount <= 0)
        return;
    if (--_captureCount == 0)
        win::ReleaseCapture();
}

void igWin32Window::clipCursor()
{
    // X confines the pointer only during a grab, which would take the
    // pointer from every other client: the window keeps the request and
    // confines nothing.
}

void igWin32Window::onResize(int width, int height)
{
    _windowWidth = width;
    _windowHeight = height;
    if (_visualContext != nullptr && _resizeContext) {
        // With no destination known yet, the current one is only adopted; its size is left alone
        // until the next resize.
        if (_renderDestination == -1) {
            _renderDestination = _visualContext->getCurrentRenderDestination();
            return;
        }
        // Only a double-buffered visual follows the window's size. Another kind is forgotten, and
        // the next resize asks the context for its current destination again.
        if (_visualContext->getRenderDestinationType(_renderDestination)
            != IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL) {
            _renderDestination = -1;
            return;
        }
        if (_visualContext->setRenderDestinationSize(_renderDestination, width, height)) {
            _visualContext->setViewport(0, 0, width, height);
        } else {
            // On failure setSize calls back into this method with half the size. If every attempt
            // fails, 640 x 448 goes through 320 x 224, 160 x 112, 80 x 56 and 40 x 35 to 35 x 35.
            // A side below 35 is raised to 35, so 20 x 20 is followed by one try at 35 x 35.
            const int smallerWidth = std::max(width / 2, kSmallestSide);
            const int smallerHeight = std::max(height / 2, kSmallestSide);
            // Already as small as it gets: shrinking again would come back
            // here with the same size for ever.
            if (smallerWidth == width && smallerHeight == height) {
                gResizing = false;
                return;
            }
            gResizing = true;
            // Warns only when the next try is the smallest size, so the halvings before it pass
            // silently. The silence answer holds for all windows until the program ends.
            if (smallerWidth <= kSmallestSide && smallerHeight <= kSmallestSide && gResizeWarning) {
                const int answer = igReportError("Cannot resize the window.  There is probably not enough\n"
                                                 "video memory for the rendering buffers, or the requested\n"
                                                 "window size (%dx%d) is invalid.\n",
                    smallerWidth, smallerHeight);
                if (answer == IG_REPORT_SILENCE)
                    gResizeWarning = false;
            }
            setSize(smallerWidth, smallerHeight);
            return;
        }
    }
    gResizing = false;
    if (_cursorClipped)
        clipCursor();
}
