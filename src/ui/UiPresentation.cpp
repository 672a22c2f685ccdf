/*
 * Drives the kit window once per pass: the window's events come in through the callbacks below,
 * become modifier-tagged keys, pixel positions and sizes, and go to the input listener if one is
 * set. Size changes, whether asked for here or reported by the window, meet in applySize, which
 * brings settings, visual context and application into step. Polling comes before the message step
 * because the callbacks update the state that the rest of the pass tests.
 */
#include "ui/UiPresentation.h"

#include "common/base/Utf8.h"
#include "common/registry/Value.h"
#include "common/shell/InputListener.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/win/Message.h"
#include "platform/win/MessageBox.h"
#include "ui/UiApplication.h"

namespace {

// Where the kit window goes on the screen: clear of a panel at the top-left corner.
constexpr int kWindowX = 5;
constexpr int kWindowY = 15;

// A setting missing from the root stays null, so writing to it does nothing.
void setInt(mwValue* value, int number)
{
    if (value != nullptr)
        value->setInt(number);
}

} // namespace

PresentationMode::PresentationMode(
    UiApplication& application, const PumpSettings& settings, PresentationWindow& window, InputListener* listener)
    : application_(application)
    , settings_(settings)
    , window_(window)
    , listener_(listener)
{
    // Asked once, so run works with the answer from construction time for the life of this object.
    joystick_ = window_.joystickPresent();
}

void PresentationMode::start(std::u16string_view title)
{
    // The title is UTF-8 whatever the locale: no code page loses characters.
    window_.setTitle(toUtf8(title));
    int screenWidth = 0;
    int screenHeight = 0;
    window_.getScreenSize(screenWidth, screenHeight);
    window_.setPosition(kWindowX, kWindowY);
    int width = settings_.screenResX != nullptr ? settings_.screenResX->getInt() : 640;
    int height = settings_.screenResY != nullptr ? settings_.screenResY->getInt() : 480;
    // The result is ignored: when the configured size does not fit, the notice appears and the
    // window keeps the size it had.
    setScreenSize(width, height);
}

bool PresentationMode::setScreenSize(int width, int height)
{
    int screenWidth = 0;
    int screenHeight = 0;
    window_.getScreenSize(screenWidth, screenHeight);
    // An exact fit passes: on a 1920 by 1080 screen, 1920 by 1080 is accepted and 1920 by 1200
    // refused. Refusal comes before any setting, context or window is touched.
    if (screenWidth < width || screenHeight < height) {
        constexpr std::u16string_view kText = u"Chosen screen size is too large.";
        constexpr std::u16string_view kCaption = u"NOTICE!!";
        if (application_.hooks().notice)
            application_.hooks().notice(kText, kCaption);
        else
            win::MessageBoxW(nullptr, kText, kCaption, win::MB_OK | win::MB_SETFOREGROUND | win::MB_TOPMOST);
        return false;
    }
    applySize(width, height);
    window_.resize(width, height);
    return true;
}

// Leaves the window itself alone, so it serves both a requested size and one the window has
// already taken. The view settings are written first, so they hold the new size by the time
// application_.resize informs the listener.
void PresentationMode::applySize(int width, int height)
{
    setInt(settings_.viewSizeX, width);
    setInt(settings_.viewSizeY, height);
    if (igVisualContext* context = window_.visualContext()) {
        context->setRenderDestinationSize(window_.renderDestination(), width, height);
        context->setViewport(0, 0, width, height);
    }
    application_.resize(width, height);
    // Both sides must be zero: 0 by 0 sets the flag, 0 by 480 does not. A later non-zero size
    // clears it.
    renderSizeZero_ = width == 0 && height == 0;
}

int PresentationMode::run()
{
    // The callbacks run inside this call, so key state and render size are current for the tests
    // below.
    window_.pollEvents(*this);
    bool joystickOn = settings_.joystick != nullptr && settings_.joystick->getBool();
    if (noKeyHeld_ && !joystickOn && application_.hooks().pollNavigationPanel)
        application_.hooks().pollNavigationPanel();
    if (joystickOn && joystick_)
        window_.pollJoystick(*this);
    // With no render area the pass ends here, before the message and the change queue are handled.
    if (renderSizeZero_)
        return 0;
    win::MSG message;
    // GetMessage would block on an empty queue, so PeekMessage first checks that something is
    // waiting and leaves it there. GetMessage returns 0 for a quit message, which is therefore
    // taken but not dispatched.
    if (win::PeekMessage(&message, nullptr, 0, 0, win::PM_NOREMOVE) && win::GetMessage(&message, nullptr, 0, 0) > 0) {
        if (!application_.isDialogMessage(message)) {
            win::TranslateMessage(&message);
            win::DispatchMessage(&message);
        }
    }
    if (UiMainWindow* main = application_.mainWindow())
        main->drainChangeQueue();
    return -1;
}

void PresentationMode::keyDown(int code)
{
    noKeyHeld_ = false;
    if (code == kKeyC && application_.hooks().showNavigationPanel)
        application_.hooks().showNavigationPanel();
    if (code == kKeyAlt)
        modifiers_[2] = kAltBit;
    else if (code == kKeyShift)
        modifiers_[1] = kShiftBit;
    else if (code == kKeyCtrl)
        modifiers_[0] = kCtrlBit;
    // The modifier was recorded above, so its own press carries its bit: Alt arrives as 200 |
    // 0x40000 = 0x400C8. C with Ctrl held arrives as 0x10043. Code 0 is not passed on.
    if (code != 0 && listener_ != nullptr)
        listener_->OnKey(uint32_t(code) | modifierBits(), true);
}

void PresentationMode::keyUp(int code)
{
    noKeyHeld_ = true;
    if (code == 0)
        return;
    // Cleared before the listener is called, so releasing Alt reports plain 200, without the bit
    // its press had.
    if (code == kKeyAlt)
        modifiers_[2] = 0;
    else if (code == kKeyShift)
        modifiers_[1] = 0;
    else if (code == kKeyCtrl)
        modifiers_[0] = 0;
    if (listener_ != nullptr)
        listener_->OnKey(uint32_t(code) | modifierBits(), false);
}

void PresentationMode::mouseButton(int button, bool down, int x, int y)
{
    if (listener_ != nullptr)
        listener_->OnMouseButtonPixels(button, down, int16_t(x), int16_t(y));
}

void PresentationMode::mouseMoved(int x, int y)
{
    if (listener_ != nullptr)
        listener_->OnMouseMovePixels(x, y);
}

void PresentationMode::joystickAxes(int axis, float x, float y)
{
    // Just the low 16 bits reach the listener: 0x10002 is passed as 2.
    if (listener_ != nullptr)
        listener_->OnJoystickAxes(axis & 0xFFFF, x, y);
}

void PresentationMode::joystickButton(int button, bool down)
{
    if (listener_ == nullptr)
        return;
    if (down)
        listener_->OnJoystickButtonDown(button);
    else
        listener_->OnJoystickButtonUp(button);
}

void PresentationMode::resized(int width, int height)
{
    applySize(width, height);
}

// Only raises the exit setting; nothing is torn down inside the callback.
void PresentationMode::closed()
{
    if (settings_.exit != nullptr)
        settings_.exit->setBool(true);
}
