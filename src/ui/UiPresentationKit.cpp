/*
 * Adapts a kit window and its controllers to PresentationWindow. Two interface managers share one
 * set of callbacks: one watches the window, the other the controllers, so each can be polled
 * separately. A poll stores its receiver in gPolled, lets the manager process events, and the
 * callbacks forward to that receiver before the poll returns. Apart from the constructor's and
 * destructor's work, most calls simply pass through to the window and fall back to a fixed result
 * when there is none.
 */
#include "ui/UiPresentationKit.h"

#include "kit/graphics/igController.h"
#include "kit/graphics/igInterfaceManager.h"
#include "win32OGL/igWin32Window.h"

namespace {

// The events of the adapter being polled; the kit's callbacks carry no context.
PresentationEvents* gPolled = nullptr;

// Like the other callbacks here, drops the event when gPolled is null, that is, when the kit calls
// outside pollWith.
void onKeyDown(igObject*, int key)
{
    if (gPolled != nullptr)
        gPolled->keyDown(key);
}

void onKeyUp(igObject*, int key)
{
    if (gPolled != nullptr)
        gPolled->keyUp(key);
}

// Shared by press and release. The position is read from the mouse object, since the callback's
// arguments hold only the button.
void onButton(void* mouse, int button, bool down)
{
    auto* pointer = static_cast<igMouse*>(mouse);
    if (gPolled != nullptr && pointer != nullptr)
        gPolled->mouseButton(button, down, pointer->_positionX, pointer->_positionY);
}

void onButtonDown(igObject*, void* mouse, int button)
{
    onButton(mouse, button, true);
}

void onButtonUp(igObject*, void* mouse, int button)
{
    onButton(mouse, button, false);
}

void onMotion(igObject*, void* mouse)
{
    auto* pointer = static_cast<igMouse*>(mouse);
    if (gPolled != nullptr && pointer != nullptr)
        gPolled->mouseMoved(pointer->_positionX, pointer->_positionY);
}

void onResize(igObject*, int width, int height)
{
    if (gPolled != nullptr)
        gPolled->resized(width, height);
}

// The program ends the ordered way; the window stays until then.
bool onClose(igObject*)
{
    if (gPolled != nullptr)
        gPolled->closed();
    // False tells the kit not to close the window itself.
    return false;
}

// The controller argument is dropped, so the receiver cannot tell two controllers apart.
void onJoystick(igObject*, igController*, int stick, float x, float y)
{
    if (gPolled != nullptr)
        gPolled->joystickAxes(stick, x, y);
}

void onJoystickDown(igObject*, igController*, int button)
{
    if (gPolled != nullptr)
        gPolled->joystickButton(button, true);
}

void onJoystickUp(igObject*, igController*, int button)
{
    if (gPolled != nullptr)
        gPolled->joystickButton(button, false);
}

// The caller owns the returned manager and must release it. It reports nothing until a device is
// added, so the full callback set suits both the window and the joystick manager.
igDefaultInterfaceManager* makeInterfaceManager()
{
    auto* manager = static_cast<igDefaultInterfaceManager*>(igInterfaceManager::getClassMeta()->createInstance());
    manager->_keyDownFunction = &onKeyDown;
    manager->_keyUpFunction = &onKeyUp;
    manager->_mouseMotionFunction = &onMotion;
    manager->_mouseButtonDownFunction = &onButtonDown;
    manager->_mouseButtonUpFunction = &onButtonUp;
    manager->_windowResizeFunction = &onResize;
    manager->_windowCloseFunction = &onClose;
    manager->_controllerJoystickMotionFunction = &onJoystick;
    manager->_controllerButtonDownFunction = &onJoystickDown;
    manager->_controllerButtonUpFunction = &onJoystickUp;
    return manager;
}

// Runs `poll` with `events` as the receiver of the kit's callbacks.
template <typename Poll> void pollWith(PresentationEvents& events, Poll poll)
{
    // Saving the old receiver lets a poll started from within a callback hand control back to the
    // outer one; after the outermost poll gPolled is null again.
    PresentationEvents* previous = gPolled;
    gPolled = &events;
    poll();
    gPolled = previous;
}

} // namespace

KitPresentationWindow::KitPresentationWindow(igWin32Window* window)
    : window_(window)
{
    interface_ = makeInterfaceManager();
    // Without a window the manager is still made, so pollEvents has an object to call but no
    // device to read.
    if (window_ != nullptr)
        interface_->addDevice(window_);
    controllers_ = static_cast<igControllerManager*>(igWin32ControllerManager::getClassMeta()->createInstance());
    if (controllers_ != nullptr) {
        // Enumeration must come before the count, which otherwise has no found controllers to
        // report.
        controllers_->enumerateControllers(window_);
        joystick_ = controllers_->countControllers() > 0;
        // The joystick is polled on its own, only while root.joystick is on.
        joystickInterface_ = makeInterfaceManager();
        joystickInterface_->addDevice(controllers_);
    }
}

// Managers let go of their devices before being released, and the controller manager, itself a
// device of joystickInterface_, goes last. The window is not released here, so its lifetime is the
// business of whoever passed it in.
KitPresentationWindow::~KitPresentationWindow()
{
    for (igDefaultInterfaceManager* manager : { interface_, joystickInterface_ })
        if (manager != nullptr) {
            manager->removeAllDevices();
            manager->release();
        }
    if (controllers_ != nullptr)
        controllers_->release();
}

void KitPresentationWindow::setTitle(const std::string& utf8)
{
    if (window_ != nullptr)
        window_->setTitle(utf8.c_str());
}

void KitPresentationWindow::getScreenSize(int& width, int& height)
{
    // Zeroed first so that the outputs are defined without a window.
    // PresentationMode::setScreenSize then sees a 0 by 0 screen and refuses any positive size.
    width = 0;
    height = 0;
    if (window_ != nullptr)
        window_->getDesktopSize(&width, &height);
}

void KitPresentationWindow::setPosition(int x, int y)
{
    if (window_ != nullptr)
        window_->setPosition(x, y);
}

void KitPresentationWindow::resize(int width, int height)
{
    if (window_ != nullptr)
        window_->setSize(width, height);
}

void KitPresentationWindow::pollEvents(PresentationEvents& events)
{
    pollWith(events, [this] { interface_->processEvents(); });
}

void KitPresentationWindow::pollJoystick(PresentationEvents& events)
{
    // Null when no controller manager could be created; the poll then does nothing.
    if (joystickInterface_ != nullptr)
        pollWith(events, [this] { joystickInterface_->processEvents(); });
}

igVisualContext* KitPresentationWindow::visualContext()
{
    return window_ != nullptr ? window_->getVisualContext() : nullptr;
}

int KitPresentationWindow::renderDestination()
{
    // The -1 stands for no window. visualContext is null in the same case, and
    // PresentationMode::applySize tests that first, so it does not pass -1 on.
    return window_ != nullptr ? window_->_renderDestination : -1;
}

win::HWND KitPresentationWindow::nativeWindow()
{
    return window_ != nullptr ? window_->_hWindow : nullptr;
}
