/*
 * Turns raw joystick readings into interface-manager events. enumerateControllers wraps each
 * joystick of the current source in a controller, and setDevice picks its type, stick count and
 * button count from the device's identity. From then on the manager's update walks the list; each
 * controller polls its device, compares the reading with what it kept from the last poll and
 * reports the differences: sliders and hats first on generic devices, then sticks, then buttons.
 * The source is one file-level pointer shared by all managers, so a replacement has to be set
 * before counting or enumerating.
 */
#include "kit/graphics/igController.h"

#include "kit/core/KitFields.h"
#include "platform/input/EvdevJoystick.h"

#include <algorithm>
#include <cstring>

namespace {

// Two sticks on the pads, three on a generic joystick.
constexpr int kPadSticks = 2;
constexpr int kGenericSticks = 3;
constexpr float kAxisScale = 0.001f; // -1000 .. 1000 to -1 .. 1
// A reading of 65535 becomes 1.0 and 0 stays 0.
constexpr float kSliderScale = 1.0f / 65535.0f;
constexpr float kHatDegreesPerUnit = 0.01f;
constexpr uint32_t kHatQuarter = 9000; // hundredths of a degree
constexpr int kFirstHatButton = 12; // type 2: up 12, right 13, down 14, left 15

JoystickSource* gSource = nullptr;

void declareControllerFields()
{
    using C = igWin32Controller;
    kit::appendField<igUnsignedIntMetaField>(C::_Meta, "_buttonCount", IG_OFFSET(C, _buttonCount));
    kit::appendField<igUnsignedIntMetaField>(C::_Meta, "_buttonState", IG_OFFSET(C, _buttonState));
    kit::appendField<igBoolMetaField>(C::_Meta, "_connectedState", IG_OFFSET(C, _connectedState))->setDefault32(1);
    kit::appendField<igUnsignedCharMetaField>(C::_Meta, "_controllerType", IG_OFFSET(C, _controllerType));
    kit::appendField<igUnsignedShortMetaField>(C::_Meta, "_controllerId", IG_OFFSET(C, _controllerId));
    kit::appendObjectRef(C::_Meta, "_attachedWindow", IG_OFFSET(C, _attachedWindow), igObject::getClassMeta(),
        { .construct = false, .counted = true, .stored = false });
    kit::appendField<igRawRefMetaField>(C::_Meta, "_eventsFunction", IG_OFFSET(C, _eventsFunction), false);
}

void declareControllerManagerFields()
{
    using C = igControllerManager;
    kit::appendObjectRef(C::_Meta, "_controllers", IG_OFFSET(C, _controllers), igControllerList::getClassMeta(),
        { .construct = true, .counted = true, .stored = true });
}

void proxyController(igMetaObject*)
{
    // Stores the function's address rather than calling it, so the concrete class's meta object is
    // not fetched here.
    igController::getClassMeta()->_abstractProxy = &igWin32Controller::getClassMeta;
}

void proxyControllerManager(igMetaObject*)
{
    igControllerManager::getClassMeta()->_abstractProxy = &igWin32ControllerManager::getClassMeta;
}

// button indexes the array unchecked, so callers keep it within 0 to kButtons - 1.
bool isDown(const JoystickState& state, int button)
{
    return (state.buttons[button] & JoystickState::kButtonDown) != 0;
}

// Both bits are read before either is cleared, so neither value is lost: with a = 10 and b = 11,
// 0x400 becomes 0x800.
void exchangeBits(uint32_t& mask, int a, int b)
{
    const uint32_t bitA = (mask >> a) & 1u, bitB = (mask >> b) & 1u;
    mask &= ~((1u << a) | (1u << b));
    mask |= (bitA << b) | (bitB << a);
}

// The evdev source is built on the first call and lives until the program ends. The choice is made
// anew on each call, so setting a null source returns to evdev.
JoystickSource& source()
{
    static EvdevJoystickSource evdev;
    return gSource != nullptr ? *gSource : evdev;
}

} // namespace

IG_DEFINE_CLASS(igController, igEventProducer, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igWin32Controller, igController, false, &declareControllerFields, nullptr, &proxyController)
IG_DEFINE_CLASS(igControllerList, igObjectList, false, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igControllerManager, igEventProducer, true, &declareControllerManagerFields, nullptr, nullptr)
IG_DEFINE_CLASS(igWin32ControllerManager, igControllerManager, false, nullptr, nullptr, &proxyControllerManager)

uint8_t controllerTypeOf(uint16_t vendor, uint16_t product)
{
    if (vendor == 0x0386 && product == 0x0001)
        return IG_CONTROLLER_PAD_0386;
    if (vendor == 0x6666 && product == 0x0667)
        return IG_CONTROLLER_PAD_6666;
    return IG_CONTROLLER_GENERIC;
}

igMetaObject* igControllerList::getElementMeta()
{
    return igController::getClassMeta();
}

// ---- controller

void igWin32Controller::userDestruct()
{
    // The device is closed and the window's reference given back before the base class tears down.
    _device.reset();
    setAttachedWindow(nullptr);
    igController::userDestruct();
}

void igWin32Controller::setButtonCount(uint32_t count)
{
    _buttonCount = std::min<uint32_t>(count, JoystickState::kButtons);
}

void igWin32Controller::setStickCount(int count)
{
    // assign overwrites every element even when the size stays the same, which is what resets the
    // sticks. Three sticks give six zeros; a negative count gives no sticks.
    _joystickState.assign(static_cast<size_t>(std::max(count, 0)) * 2, 0.0f);
}

bool igWin32Controller::isButtonDown(int button)
{
    return button >= 0 && button < JoystickState::kButtons && ((_buttonState >> button) & 1u) != 0;
}

void igWin32Controller::getStick(int stick, float* x, float* y)
{
    // The mask keeps the index non-negative, and a stick beyond the stored ones reads as (0, 0).
    // Either output pointer may be null.
    const size_t index = static_cast<size_t>(stick & 0x7FFF);
    const bool known = 2 * index + 1 < _joystickState.size();
    if (x != nullptr)
        *x = known ? _joystickState[2 * index] : 0.0f;
    if (y != nullptr)
        *y = known ? _joystickState[2 * index + 1] : 0.0f;
}

void igWin32Controller::setAttachedWindow(igObject* window)
{
    // The new window is counted before the old one is released, so attaching the same window again
    // cannot destroy it in between.
    if (window != nullptr)
        window->addRef();
    if (_attachedWindow != nullptr)
        _attachedWindow->release();
    _attachedWindow = window;
}

uint32_t igWin32Controller::mapButtons(uint32_t mask)
{
    if (_controllerType == IG_CONTROLLER_GENERIC)
        return mask;
    // For pads this is a one-to-one renumbering of bits 0-15; higher bits are dropped. For example
    // 0x0103 (buttons 0, 1 and 8) becomes 0x3001 (buttons 12, 13 and 0).
    uint32_t mapped = 0;
    mapped |= (mask & 0x000Fu) << 12; // 0-3 to 12-15
    mapped |= (mask & 0x00F0u) << 4; // 4-7 to 8-11
    mapped |= ((mask >> 8) & 1u) << 0;
    mapped |= ((mask >> 9) & 1u) << 3;
    mapped |= ((mask >> 10) & 1u) << 1;
    mapped |= ((mask >> 11) & 1u) << 2;
    mapped |= (mask & 0xF000u) >> 8; // 12-15 to 4-7
    return mapped;
}

void igWin32Controller::setDevice(std::unique_ptr<JoystickDevice> device)
{
    _device = std::move(device);
    if (_device == nullptr)
        return;
    const JoystickIdentity identity = _device->identity();
    _controllerType = controllerTypeOf(identity.vendor, identity.product);
    setStickCount(_controllerType == IG_CONTROLLER_GENERIC ? kGenericSticks : kPadSticks);
    // A negative count is raised to 0 before the cast; -1 would otherwise turn into a huge
    // unsigned number and be cut to 32 buttons.
    setButtonCount(static_cast<uint32_t>(std::max(identity.buttonCount, 0)));
}

void igWin32Controller::update(igInterfaceManager* manager)
{
    if (_device == nullptr || manager == nullptr)
        return;
    // Polling starts from the last reading, so anything the device leaves unwritten keeps its
    // value and counts as unchanged.
    JoystickState state = _lastJoystate;
    if (_device->poll(state) != JoystickPoll::Ok) {
        // Unplugged: no events from now on, and no device to poll.
        _device.reset();
        _connectedState = false;
        return;
    }
    if (_eventsFunction != nullptr && !_eventsFunction(this, &state, manager))
        return;
    // Held for the events: a callback may let the last reference go.
    addRef();
    igObject* window = _attachedWindow;

    float sticks[kGenericSticks][2] = {};
    const auto axis = [&state](int i) { return static_cast<float>(state.axes[i]) * kAxisScale; };
    if (_controllerType == IG_CONTROLLER_GENERIC) {
        sticks[0][0] = axis(0), sticks[0][1] = axis(1);
        sticks[1][0] = axis(3), sticks[1][1] = axis(4);
        sticks[2][0] = axis(2), sticks[2][1] = axis(5);
    } else {
        // Pads have their y axes negated, so a raw 500 on axis 1 is reported as -0.5; generic
        // sticks keep the device's sign.
        sticks[0][0] = axis(0), sticks[0][1] = -axis(1);
        sticks[1][0] = axis(2), sticks[1][1] = -axis(5);
    }

    uint32_t mask = 0;
    for (int i = 0; i < JoystickState::kButtons; ++i)
        if (isDown(state, i))
            mask |= 1u << i;
    // This works on raw numbers and so must come before mapButtons: raw button 10 becomes 11 and
    // ends as 2, while raw 11 ends as 1.
    if (_controllerType == IG_CONTROLLER_PAD_6666)
        exchangeBits(mask, 10, 11);
    // This pad's hat is turned into buttons instead of point-of-view events. A reading of 27000
    // gives quarter 3 and sets bit 15, which mapButtons later moves to 7. Angles between quarters
    // round down, so 13500 counts as right.
    if (_controllerType == IG_CONTROLLER_PAD_0386 && state.hats[0] != JoystickState::kHatCentred) {
        // A hat reading beyond a full turn is not a direction.
        const uint32_t quarter = state.hats[0] / kHatQuarter;
        if (quarter < 4)
            mask |= 1u << (kFirstHatButton + quarter);
    }

    if (_controllerType == IG_CONTROLLER_GENERIC) {
        for (int i = 0; i < JoystickState::kSliders; ++i)
            if (state.sliders[i] != _lastJoystate.sliders[i])
                manager->controllerSlider(window, this, i, static_cast<float>(state.sliders[i]) * kSliderScale);
        for (int i = 0; i < JoystickState::kHats; ++i) {
            if (state.hats[i] == _lastJoystate.hats[i])
                continue;
            // Only the low 16 bits decide whether the hat is centred, which is reported as -1.
            // Otherwise the angle goes out in degrees: 9000 becomes 90.
            const bool centred = (state.hats[i] & 0xFFFFu) == 0xFFFFu;
            manager->controllerPointOfView(
                window, this, i, centred ? -1.0f : static_cast<float>(state.hats[i]) * kHatDegreesPerUnit);
        }
    }

    const int stickCount = std::min(getStickCount(), kGenericSticks);
    for (int i = 0; i < stickCount; ++i) {
        float& x = _joystickState[2 * static_cast<size_t>(i)];
        float& y = _joystickState[2 * static_cast<size_t>(i) + 1];
        // Exact comparison works because equal raw readings scale to equal floats, and a negated
        // zero still equals zero.
        if (x == sticks[i][0] && y == sticks[i][1])
            continue;
        x = sticks[i][0];
        y = sticks[i][1];
        manager->controllerJoystickMotion(window, this, i, x, y);
    }

    mask = mapButtons(mask);
    const uint32_t changed = mask ^ _buttonState;
    // Stored before the events go out, so a handler that calls isButtonDown sees the new state of
    // all buttons, including those whose events are still to come.
    _buttonState = mask;
    for (int i = 0; i < JoystickState::kButtons; ++i) {
        if (((changed >> i) & 1u) == 0)
            continue;
        if ((mask >> i) & 1u)
            manager->controllerButtonDown(window, this, i);
        else
            manager->controllerButtonUp(window, this, i);
    }
    // Kept only now because the slider and hat comparisons above need the previous reading. The
    // release comes last, as it may destroy this controller.
    _lastJoystate = state;
    release();
}

// ---- managers

void igControllerManager::update(igInterfaceManager* manager)
{
    if (_controllers == nullptr)
        return;
    // The count is read again on each pass, so a list that changes during an update is not
    // overrun. Unplugged controllers stay listed, but their update returns at once.
    for (int32_t i = 0; i < _controllers->getCount(); ++i)
        if (auto* controller = static_cast<igController*>(_controllers->get(i)))
            controller->update(manager);
}

void igWin32ControllerManager::setJoystickSource(JoystickSource* joysticks)
{
    gSource = joysticks;
}

int igWin32ControllerManager::countControllers()
{
    return static_cast<int>(source().openAttached().size());
}

void igWin32ControllerManager::enumerateControllers(igObject* window)
{
    if (_controllers == nullptr)
        return;
    for (std::unique_ptr<JoystickDevice>& device : source().openAttached()) {
        if (device == nullptr)
            continue;
        igWin32Controller* controller = igWin32Controller::createInPool(getMemoryPool());
        if (controller == nullptr)
            return;
        // The id is the list's length before the append, so it equals the controller's index
        // there; a second enumeration continues the numbering.
        controller->setControllerId(static_cast<uint16_t>(_controllers->getCount()));
        controller->setDevice(std::move(device));
        controller->setAttachedWindow(window);
        _controllers->append(controller);
        controller->release();
    }
}
