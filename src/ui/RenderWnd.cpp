/*
 * Owns the child window that is rendered into: builds its graphics context and turns window
 * messages into calls on an input listener. Create leads to WM_CREATE, where OnCreate makes the
 * context before CreateWindowEx returns, so the hooks, shared by the whole process, must be set
 * earlier. windowProc finds the object through the window's user data and passes messages to
 * ProcessWindowMessage. 3D-mouse input arrives on a polled descriptor instead, is queued, and
 * comes back as one posted message per event. Destroying the object destroys the window first,
 * then the context, then the device.
 */
#include "ui/RenderWnd.h"

#include "app/HandOff.h"
#include "common/base/Log.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/input/EvdevJoystick.h"
#include "platform/win/Controls.h"
#include "platform/win/DragDrop.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Region.h"
#include "platform/win/Window.h"
#include "win32OGL/igWin32Window.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

using namespace win;

namespace {

constexpr char16_t kClassName[] = u"earthRenderWnd";
constexpr char16_t kSpaceMouseMessageName[] = u"SpaceWareMessage00";

// Bit 30 of a key message's lParam: the key was down before this message.
constexpr LPARAM kKeyWasDown = LPARAM(1) << 30;

// Stands in when no listener is set, so listener_ is never null and the handlers call it without a
// check.
NullInputListener gNullListener;

// The once-only joystick check of the first focus.
bool gJoystickChecked = false;
bool gJoystickFound = false;

// Tries the event nodes in turn and stops at the first that opens as a joystick: "event3" is
// tried, "mouse0" is passed over. A node that cannot be opened is skipped; a missing or unreadable
// directory gives false.
bool anyEvdevJoystick()
{
    std::error_code error;
    std::filesystem::directory_iterator entry("/dev/input", error), end;
    for (; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind("event", 0) != 0)
            continue;
        if (auto channel = openEvdevChannel(entry->path().string()); channel && EvdevJoystick::open(std::move(channel)))
            return true;
    }
    return false;
}

// Made on first use, so it does not depend on the order in which static objects are initialised.
RenderWndHooks& hooks()
{
    static RenderWndHooks instance;
    return instance;
}

// Settings the window reads and writes; null when the tree has no such value.
mwValue* setting(const char16_t* path)
{
    return findValue(path);
}

// Asks the program to end through the settings tree; without a state.exit value nothing happens.
void setExitFlag()
{
    if (mwValue* exit = setting(u"state.exit")) {
        exit->setBool(true);
        exit->notifyChanged();
    }
}

void storeInt(const char16_t* path, int value)
{
    if (mwValue* v = setting(path)) {
        v->setInt(value);
        v->notifyChanged();
    }
}

// The fallback counts only when the value is missing, not when it is false.
bool settingOn(const char16_t* path, bool fallback)
{
    mwValue* v = setting(path);
    return v != nullptr ? v->getBool() : fallback;
}

// View files end in ".mwa", in any case.
bool isMwaPath(const std::u16string& path)
{
    // The length test comes first, since the index would wrap below zero on a shorter path. For
    // "a.MWA", five characters, the dot is looked for at index 1 and the extension starts at 2.
    if (path.size() < 4 || path[path.size() - 4] != u'.')
        return false;
    const char16_t* ext = path.c_str() + path.size() - 3;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    return lower(ext[0]) == u'm' && lower(ext[1]) == u'w' && lower(ext[2]) == u'a';
}

} // namespace

// Messages that come before WM_NCCREATE has stored the object find a null pointer and get the
// default handling.
LRESULT CRenderWnd::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        // The pointer that Create passed as the last argument of CreateWindowEx.
        auto* self = static_cast<CRenderWnd*>(create->createParams);
        SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
        if (self != nullptr)
            self->window_ = window; // WM_CREATE comes before CreateWindowEx returns
    }
    auto* self = reinterpret_cast<CRenderWnd*>(GetWindowLongPtr(window, GWLP_USERDATA));
    LRESULT result = 0;
    // False does not mean the message was ignored: WM_DESTROY and WM_KILLFOCUS do their work and
    // still want the default handling.
    if (self != nullptr && self->ProcessWindowMessage(message, wParam, lParam, result))
        return result;
    // The last message a window gets. Both links are cut, so neither the destructor nor a later
    // call uses a dead handle, and Create can be called again.
    if (message == WM_NCDESTROY && self != nullptr) {
        SetWindowLongPtr(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

bool CRenderWnd::registerClass()
{
    // Runs once per process; a failed registration is remembered too, and each later Create then
    // returns null.
    static const bool registered = [] {
        WNDCLASS windowClass;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.windowProc = &CRenderWnd::windowProc;
        windowClass.className = kClassName;
        return bool(RegisterClass(windowClass));
    }();
    return registered;
}

RenderWndHooks& renderWndHooks()
{
    return hooks();
}

// Replaces the whole set: a hook left empty in newHooks is gone, not kept from before. Without
// openDevice no device can be made, and the context fails unless separateWindow is on.
void setRenderWndHooks(RenderWndHooks newHooks)
{
    hooks() = std::move(newHooks);
}

CRenderWnd::CRenderWnd()
    : listener_(&gNullListener)
{
}

CRenderWnd::~CRenderWnd()
{
    // Goes first, while the members are intact, because WM_DESTROY comes back into this object
    // through windowProc.
    if (window_ != nullptr && IsWindow(window_))
        DestroyWindow(window_);
    window_ = nullptr;
    // Needed even after WM_DESTROY has done it, as the window may never have been destroyed
    // through here; a second call finds nothing to close.
    closeSpaceMouse();
    // The context reaches its device until it is gone: the device goes last
    // (its GL window may already have gone with this window's X window,
    // which the device tolerates).
    if (visualContext_ != nullptr)
        visualContext_->release();
    visualContext_ = nullptr;
    // Presentation mode's kit window holds its own context and GL window.
    if (kitWindow_ != nullptr) {
        kitWindow_->close();
        igRelease(kitWindow_);
        kitWindow_ = nullptr;
    }
    device_.reset();
}

// One window at a time: null when there is one already. The edges become a position and a size, so
// left 10, top 20, right 650, bottom 500 gives 640 x 480 at (10, 20). When OnCreate returns -1 the
// creation fails and null comes back.
HWND CRenderWnd::Create(HWND parent, const RECT& rect, uintptr_t id)
{
    if (window_ != nullptr || !registerClass())
        return nullptr;
    HWND made = CreateWindowEx(0, kClassName, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect.left,
        rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, id, this);
    window_ = made;
    return made;
}

void CRenderWnd::SetInputListener(InputListener* listener)
{
    listener_ = listener != nullptr ? listener : &gNullListener;
}

bool CRenderWnd::joystickChecked()
{
    return gJoystickChecked;
}

bool CRenderWnd::joystickFound()
{
    return gJoystickFound;
}

// The number is agreed at run time from the name, so it cannot be a case label and is compared
// after the switch in ProcessWindowMessage.
UINT CRenderWnd::spaceMouseMessage()
{
    static const UINT message = RegisterWindowMessage(kSpaceMouseMessageName);
    return message;
}

// Returns true when the message is dealt with and result is its answer, false when windowProc
// should go on to the default handling.
bool CRenderWnd::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (message) {
    case WM_CREATE:
        result = OnCreate();
        return true;
    case WM_MOVE: {
        // The position is read back because the listener gets screen coordinates, while the
        // message's own are relative to the parent.
        RECT rect;
        GetWindowRect(window_, &rect);
        listener_->OnMove(rect.left, rect.top);
        return true;
    }
    case WM_SIZE:
        OnSize();
        return true;
    case WM_DESTROY:
        closeSpaceMouse(); // its events would be posted to a window that is gone
        return false;
    case WM_SETFOCUS:
        if (!gJoystickChecked) {
            gJoystickChecked = true; // marked first: a failing check is not repeated
            gJoystickFound = hooks().joystickPresent ? hooks().joystickPresent() : anyEvdevJoystick();
        }
        return true;
    case WM_KILLFOCUS:
        // A modifier released while another window has the focus never
        // reaches us: forget both, or they would stick to every later key.
        ctrlState_ = 0;
        shiftState_ = 0;
        return false;
    case WM_ERASEBKGND:
        // Nonzero claims the background is erased, so no default brush paints over the rendered
        // picture.
        result = 1;
        return true;
    case WM_GETDLGCODE:
        // Keeps a dialog around this window from taking Tab, Enter and the arrows for its own
        // navigation.
        result = DLGC_WANTALLKEYS;
        return true;
    case WM_KEYDOWN:
    case WM_KEYUP:
        OnKey(wParam, lParam, message == WM_KEYDOWN);
        return true;
    // Swallowed: keys are reported from WM_KEYDOWN and WM_KEYUP, and characters would report them
    // twice.
    case WM_CHAR:
        return true;
    case WM_MOUSEMOVE:
        // Moves and the left button are offered to the floating child first; the right and middle
        // buttons are not.
        if (!forwardMouseMsg(message, wParam, lParam))
            sendMouseMove(lParam);
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        if (!forwardMouseMsg(message, wParam, lParam))
            sendMouseButton(0, message == WM_LBUTTONDOWN, lParam);
        return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        sendMouseButton(1, message == WM_RBUTTONDOWN, lParam);
        return true;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        sendMouseButton(2, message == WM_MBUTTONDOWN, lParam);
        return true;
    case WM_DROPFILES:
        OnDropFiles(wParam);
        return true;
    default:
        break;
    }
    if (message == spaceMouseMessage()) {
        OnSpaceMouseEvent();
        result = 1;
        return true;
    }
    return false;
}

// Returning -1 makes CreateWindowEx destroy the window and return null; the exit flag is set as
// well, since without a context there is nothing to show.
int CRenderWnd::OnCreate()
{
    DragAcceptFiles(window_, 1);
    if (!createVisualContext()) {
        setExitFlag();
        return -1;
    }
    // Opened after the context, so a failed creation leaves no descriptor registered. A missing
    // setting counts as on.
    if (settingOn(u"enableSpaceMouse", true))
        openSpaceMouse();
    return 0;
}

// Keeps the last size when there is no window or the query fails.
void CRenderWnd::refreshClientSize()
{
    RECT client;
    if (window_ != nullptr && GetClientRect(window_, &client)) {
        clientWidth_ = client.right - client.left;
        clientHeight_ = client.bottom - client.top;
    }
}

// Makes the context either in a separate kit window or in this one, then publishes the buffer
// depths for both. On failure it leaves what it has made in the members, where the destructor
// releases it.
bool CRenderWnd::createVisualContext()
{
    refreshClientSize();
    RenderWndHooks& h = hooks();
    if (settingOn(u"separateWindow", false)) {
        if (kitWindow_ == nullptr)
            kitWindow_ = igWin32Window::create();
        if (kitWindow_ == nullptr)
            return false;
        mwValue* resX = setting(u"export.options.screenResX");
        mwValue* resY = setting(u"export.options.screenResY");
        // The kit window takes the export resolution rather than this window's client size; a
        // missing value falls back to 640 or 480 on its own.
        clientWidth_ = resX != nullptr ? getIntInRange(*resX) : 640;
        clientHeight_ = resY != nullptr ? getIntInRange(*resY) : 480;
        if (!kitWindow_->open("extra window", clientWidth_, clientHeight_)) {
            setExitFlag();
            return false;
        }
        visualContext_ = kitWindow_->getVisualContext();
        if (visualContext_ == nullptr)
            return false;
        // The kit window keeps its own reference; this one pairs with the release in the
        // destructor.
        visualContext_->addRef();
        igDisplayProperties properties;
        properties.fullScreen = 1;
        properties.interlaced = 0;
        properties.refreshRate = 59.94f;
        properties.swapInterval = 1;
        visualContext_->setDisplayProperties(&properties);
        renderDestination_ = visualContext_->getCurrentRenderDestination();
    } else {
        // The device comes before the context, which is given the device's window handle and
        // device context below. One left from an earlier attempt is reused.
        if (device_ == nullptr && h.openDevice)
            device_ = h.openDevice(window_);
        if (device_ == nullptr || device_->deviceContext() == nullptr)
            return false;
        if (visualContext_ == nullptr)
            visualContext_ = h.createVisualContext ? h.createVisualContext() : igVisualContext::create(nullptr);
        if (visualContext_ == nullptr)
            return false;
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = clientWidth_;
        description.height = clientHeight_;
        description.parameter = 1.0f;
        renderDestination_ = visualContext_->createRenderDestination(&description);
        visualContext_->setWindowHandle(device_->windowHandle());
        visualContext_->setDeviceContext(device_->deviceContext());
        igDisplayProperties properties;
        properties.refreshRate = 0.0f;
        properties.swapInterval = 1;
        visualContext_->setDisplayProperties(&properties);
        // Comes after the handles and display properties are set, so the context has them when it
        // starts up.
        if (visualContext_->initializeContext() == kFailure) {
            if (h.showErrorBox)
                h.showErrorBox(kMessageNoContext, kCaptionError, kIconError);
            return false;
        }
        logPrintf(gNoticeChannel, u"Rendering Destination Information:\n");
        logPrintf(gNoticeChannel, u" -   Color bits: %d\n",
            visualContext_->getRenderDestinationColorBits(renderDestination_));
        logPrintf(gNoticeChannel, u" -   Alpha bits: %d\n",
            visualContext_->getRenderDestinationAlphaBits(renderDestination_));
        logPrintf(gNoticeChannel, u" -   Depth bits: %d\n",
            visualContext_->getRenderDestinationDepthBits(renderDestination_));
        logPrintf(gNoticeChannel, u" - Stencil bits: %d\n",
            visualContext_->getRenderDestinationStencilBits(renderDestination_));
        // Without a depth buffer near and far surfaces cannot be told apart, so this counts as a
        // failure although the context itself works.
        if (visualContext_->getRenderDestinationDepthBits(renderDestination_) == 0) {
            if (h.showErrorBox)
                h.showErrorBox(kMessageNoDepthBuffer, kCaptionError, kIconError);
            return false;
        }
    }
    storeInt(u"view.colorBits", visualContext_->getRenderDestinationColorBits(renderDestination_));
    storeInt(u"view.alphaBits", visualContext_->getRenderDestinationAlphaBits(renderDestination_));
    storeInt(u"view.depthBits", visualContext_->getRenderDestinationDepthBits(renderDestination_));
    storeInt(u"view.stencilBits", visualContext_->getRenderDestinationStencilBits(renderDestination_));
    return true;
}

void CRenderWnd::OnSize()
{
    refreshClientSize();
    // The kit window follows this window's size, and is told even when that is zero.
    if (kitWindow_ != nullptr)
        kitWindow_->setSize(clientWidth_, clientHeight_);
    // A window with no area, as when minimised, leaves the render target, the viewport and the
    // listener at their last size.
    if (clientWidth_ == 0 || clientHeight_ == 0)
        return;
    if (visualContext_ != nullptr) {
        const int width = clientWidth_, height = clientHeight_;
        // The device is fitted first, then the render target and the viewport take the size read
        // above. The steps form one callable so that the hook can run them together under its
        // lock.
        auto change = [this, width, height] {
            if (device_ != nullptr)
                device_->fit();
            visualContext_->setRenderDestinationSize(renderDestination_, width, height);
            visualContext_->setViewport(0, 0, width, height);
        };
        if (hooks().underNodeCacheLock)
            hooks().underNodeCacheLock(change);
        else
            change();
    }
    // The strip is held top-down and reported bottom-up: with a client height of 600 and a strip
    // from 560 to 600, its lower edge becomes 600 - 600 = 0 and its height 40. With a kit window
    // the origin is given as 0, 0 instead.
    const RECT& strip = controlStripRect_;
    if (kitWindow_ != nullptr)
        listener_->OnSize(clientWidth_, clientHeight_, 0, 0, strip.right, strip.bottom);
    else
        listener_->OnSize(clientWidth_, clientHeight_, strip.left, clientHeight_ - strip.bottom, strip.right,
            strip.bottom - strip.top);
}

// Maps a virtual key to the listener's key code, by range where the codes run in sequence and by
// table otherwise. Key 101, the keypad's 5, gives kPad0 + 5, and 116, F5, gives kF1 + 4. Zero
// means unknown.
uint32_t CRenderWnd::translateKeyCode(uint32_t virtualKey)
{
    // Digits and capital letters have their ASCII values as virtual keys and pass unchanged.
    if (virtualKey >= 48 && virtualKey <= 90)
        return virtualKey;
    if (virtualKey >= 96 && virtualKey <= 105) // keypad digits
        return virtualKey - 96 + inputkey::kPad0;
    if (virtualKey >= 112 && virtualKey <= 123) // F1 to F12
        return virtualKey - 112 + inputkey::kF1;
    struct Mapping {
        uint16_t virtualKey;
        uint16_t code;
    };
    // The entries from 186 on are the punctuation keys, named by their character on a US keyboard.
    static constexpr Mapping kMap[] = {
        { 8, inputkey::kBackspace },
        { 9, inputkey::kTab },
        { 12, 149 }, // Clear: the keypad's 5 without NumLock
        { 13, inputkey::kReturn },
        { 16, inputkey::kShiftKey },
        { 17, inputkey::kCtrlKey },
        { 19, inputkey::kPause },
        { 20, inputkey::kCapsLock },
        // Escape is bound with Shift by the navigation: it must not be an unknown key.
        { 27, inputkey::kEscape },
        { 32, inputkey::kSpace },
        { 33, inputkey::kPageUp },
        { 34, inputkey::kPageDown },
        { 35, inputkey::kEnd },
        { 36, inputkey::kHome },
        { 37, inputkey::kLeft },
        { 38, inputkey::kUp },
        { 39, inputkey::kRight },
        { 40, inputkey::kDown },
        { 44, inputkey::kPrintScreen },
        { 45, inputkey::kInsert },
        { 46, inputkey::kDelete },
        { 106, inputkey::kPadStar },
        { 107, inputkey::kPadPlus },
        { 109, inputkey::kPadMinus },
        { 110, inputkey::kPadDecimal },
        { 111, inputkey::kPadSlash },
        { 144, inputkey::kNumLock },
        { 145, inputkey::kScrollLock },
        { 186, ';' },
        { 187, '=' },
        { 188, ',' },
        { 189, '-' },
        { 190, '.' },
        { 191, '/' },
        { 192, '`' },
        { 219, '[' },
        { 220, '\\' },
        { 221, ']' },
        { 222, '\'' },
    };
    for (const Mapping& m : kMap)
        if (m.virtualKey == virtualKey)
            return m.code;
    logPrintf(gErrorChannel, u"Unknown Key code: %x\n", virtualKey);
    return 0;
}

void CRenderWnd::OnKey(WPARAM virtualKey, LPARAM lParam, bool down)
{
    // Set for releases as well as presses whenever the bit is there, so a key-up can carry kRepeat
    // too.
    previousState_ = (lParam & kKeyWasDown) != 0 ? inputkey::kRepeat : 0;
    const uint32_t code = translateKeyCode(uint32_t(virtualKey));
    // An unknown key is already logged, and is not passed on.
    if (code == 0)
        return;
    // The modifier state changes before the code is put together: pressing Shift reports its code
    // with kShift, releasing it reports the code without.
    if (code == inputkey::kShiftKey)
        shiftState_ = down ? inputkey::kShift : 0;
    else if (code == inputkey::kCtrlKey)
        ctrlState_ = down ? inputkey::kCtrl : 0;
    listener_->OnKey(code | ctrlState_ | shiftState_ | previousState_, down);
}

void CRenderWnd::mousePosition(LPARAM lParam, int* x, int* y, float* fx, float* fy, bool* valid) const
{
    *x = GET_X_LPARAM(lParam);
    *y = int(int16_t(clientHeight_ - GET_Y_LPARAM(lParam)));
    // A window of no width or height has no position to report (and must
    // not divide by its size).
    *valid = clientWidth_ > 0 && clientHeight_ > 0;
    // On false, fx and fy stay unset and callers must not use them. Otherwise both axes run from
    // -1 to 1 with y upwards: in an 800 x 600 window the message point (600, 150) becomes x 600, y
    // 450, and fx and fy are both (0.75 - 0.5) * 2 = 0.5.
    if (!*valid)
        return;
    *fx = *x == 0 ? -1.0f : (float(*x) / float(clientWidth_) - 0.5f) * 2.0f;
    *fy = *y == 0 ? -1.0f : (float(*y) / float(clientHeight_) - 0.5f) * 2.0f;
}

// The button is 0 for left, 1 for right and 2 for middle. Focus and capture are handled even when
// the position is not valid and nothing is reported.
void CRenderWnd::sendMouseButton(int button, bool down, LPARAM lParam)
{
    // A child window does not get the keyboard by being clicked; it has to take it.
    SetFocus(window_);
    if (down) {
        // Capture brings the release here even when the pointer has left the window. It is not
        // taken from the floating child, which may be in the middle of its own drag.
        HWND holder = GetCapture();
        if (floatingChild_ == nullptr || holder != floatingChild_)
            SetCapture(window_);
    } else if (GetCapture() == window_) {
        // Given up only when this window holds it, so a capture held elsewhere is left alone.
        ReleaseCapture();
    }
    int x, y;
    float fx, fy;
    bool valid;
    mousePosition(lParam, &x, &y, &fx, &fy, &valid);
    if (valid)
        listener_->OnMouseButton(button, down, x, y, fx, fy);
}

void CRenderWnd::sendMouseMove(LPARAM lParam)
{
    int x, y;
    float fx, fy;
    bool valid;
    mousePosition(lParam, &x, &y, &fx, &fy, &valid);
    if (valid)
        listener_->OnMouseMove(x, y, fx, fy);
}

// Sends the message to the floating child when the pointer is over its visible shape. True means
// the child got it and this window must not act on it too.
bool CRenderWnd::forwardMouseMsg(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The flag stops recursion: if the child sends the message back while handling it, the nested
    // call returns false and this window handles it itself.
    if (floatingChild_ == nullptr || forwarding_ || !IsWindow(floatingChild_))
        return false;
    forwarding_ = true;
    POINT point { LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)) };
    MapWindowPoints(window_, floatingChild_, &point, 1);
    RECT rect;
    GetWindowRect(floatingChild_, &rect);
    // The child's screen rectangle is brought into its own client coordinates, where the point
    // already is. The right and bottom edges count as outside.
    POINT corners[2] = { { rect.left, rect.top }, { rect.right, rect.bottom } };
    MapWindowPoints(nullptr, floatingChild_, corners, 2);
    bool inside
        = point.x >= corners[0].x && point.x < corners[1].x && point.y >= corners[0].y && point.y < corners[1].y;
    if (inside) {
        // GetWindowRgn copies into an existing region, so one is made first. A child with a shape
        // is tested against that shape; with no region, or an empty one, the rectangle's answer
        // stands.
        HRGN region = CreateRectRgn(0, 0, rect.right - rect.left, rect.bottom - rect.top);
        RECT box;
        if (region != nullptr && GetWindowRgn(floatingChild_, region) != RGN_ERROR
            && GetRgnBox(region, &box) != NULLREGION)
            inside = PtInRegion(region, point.x, point.y);
        if (region != nullptr)
            DeleteObject(region);
    }
    // SendMessage returns after the child has handled the message, so forwarding_ stays set for
    // that whole time.
    if (inside)
        SendMessage(floatingChild_, message, wParam, MAKELPARAM(point.x, point.y));
    forwarding_ = false;
    return inside;
}

void CRenderWnd::OnDropFiles(WPARAM dropParam)
{
    auto drop = reinterpret_cast<HDROP>(dropParam);
    // Only the first file counts. A path longer than the limit is refused
    // whole: cut short it could name another file.
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::u16string path;
    if (length > 0 && length <= kMaxDroppedPath) {
        // One unit more for the terminator that DragQueryFileW writes, cut off again afterwards.
        path.resize(length + 1);
        DragQueryFileW(drop, 0, path.data(), length + 1);
        path.resize(length);
    } else if (length > kMaxDroppedPath) {
        logPrintf(gErrorChannel, u"dropped path of %u characters refused\n", length);
    }
    // Frees the drop handle, so it follows the last query and precedes the early return for an
    // empty or refused path.
    DragFinish(drop);
    if (path.empty())
        return;
    RenderWndHooks& h = hooks();
    if (isMwaPath(path)) {
        // A view file takes the same route as one handed over by a second start of the program:
        // the value is written first, then the running instance is told to fetch it.
        writeHandOffValue({ path });
        if (h.postArgsToRunningInstance)
            h.postArgsToRunningInstance();
        return;
    }
    if (h.loadOverlay)
        h.loadOverlay(path);
}

void CRenderWnd::openSpaceMouse()
{
    if (spaceMouse_ != nullptr)
        return;
    std::unique_ptr<spacemouse::Device> device;
    const int status = hooks().openSpaceMouse ? hooks().openSpaceMouse(&device) : spacemouse::openDevice(&device);
    if (status != 0 || device == nullptr)
        return; // no library or no device: no 3D-mouse input, and nothing said
    spaceMouse_ = std::move(device);
    // Kept apart from the device, whose own fd turns negative once the connection is lost, while
    // the queue still has to be told the old number.
    spaceMouseFd_ = spaceMouse_->fd();
    // The callback holds this object's pointer, so the descriptor must be removed before the
    // object goes; closeSpaceMouse does that.
    if (spaceMouseFd_ >= 0)
        addQueueDescriptor(spaceMouseFd_, [this] { readSpaceMouse(); });
}

// Takes whatever events are waiting and posts one message for each. Handling them from the message
// queue keeps their order and sets them among the other input messages.
void CRenderWnd::readSpaceMouse()
{
    if (spaceMouse_ == nullptr)
        return;
    spacemouse::Event event;
    while (spaceMouse_->next(&event)) {
        spaceEvents_.push_back(event);
        PostMessage(window_, spaceMouseMessage(), 0, 0);
    }
    if (spaceMouse_->fd() < 0 && spaceMouseFd_ >= 0) {
        // The daemon went away: stop polling its closed socket.
        removeQueueDescriptor(spaceMouseFd_);
        spaceMouseFd_ = -1;
    }
}

void CRenderWnd::closeSpaceMouse()
{
    // Polling stops before the device goes, or the queue would watch a descriptor that is no
    // longer the device's.
    if (spaceMouseFd_ >= 0)
        removeQueueDescriptor(spaceMouseFd_);
    spaceMouseFd_ = -1;
    spaceMouse_.reset();
}

void CRenderWnd::OnSpaceMouseEvent()
{
    // The message number belongs to whoever registers the same name, so a message can arrive with
    // nothing queued.
    if (spaceEvents_.empty())
        return;
    const spacemouse::Event event = spaceEvents_.front();
    spaceEvents_.pop_front();
    switch (event.type) {
    // One event may carry a press and a release together; -1 means there is none.
    case spacemouse::kEventButton:
        if (event.pressed != -1)
            listener_->OnSpaceMouseButtonDown(event.pressed);
        if (event.released != -1)
            listener_->OnSpaceMouseButtonUp(event.released);
        break;
    case spacemouse::kEventMotion: {
        const int* a = event.axes;
        // The first axis changes sign for the listener and the others pass as they are: axes 5, 2,
        // 0, 0, 0, 0 arrive as -5, 2, 0, 0, 0, 0.
        listener_->OnSpaceMouseMotion(-a[0], a[1], a[2], a[3], a[4], a[5]);
        // A motion of zeros alone does not set the flag, so the zero event after it sends no
        // further stop.
        for (int i = 0; i < 6; ++i)
            if (a[i] != 0)
                spaceMouseMoved_ = true;
        break;
    }
    case spacemouse::kEventZero:
        // The listener keeps applying the last rates every frame: this one
        // all-zero motion is what stops the view.
        if (spaceMouseMoved_) {
            listener_->OnSpaceMouseMotion(0, 0, 0, 0, 0, 0);
            // Cleared so that repeated zero events send a single stop until the next real motion.
            spaceMouseMoved_ = false;
        }
        break;
    default:
        break;
    }
}
