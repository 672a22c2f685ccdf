/*
 * Routes input events from registered producers to the application's callback functions.
 * processEvents asks each device in _devices to produce and passes itself along; the producer
 * reports back through the event methods, which call the matching callback on the same call stack.
 * Callbacks are therefore free to run while the device loop is still active, and the loop is
 * written to tolerate changes to the list. Closing a window is the one event whose callback
 * returns an answer that is acted on.
 */
#include "kit/graphics/igInterfaceManager.h"

#include "kit/core/KitFields.h"

namespace {

void declareInterfaceManagerFields()
{
    using C = igInterfaceManager;
    kit::appendObjectRef(C::_Meta, "_devices", IG_OFFSET(C, _devices), igEventProducerList::getClassMeta(),
        { .construct = true, .counted = true, .stored = true });
}

// Registers a field under its own member name. The macro uses the alias C from the function it is
// expanded in, so it works only where C names the class that owns the field.
#define IG_CALLBACK_FIELD(name) kit::appendField<igRawRefMetaField>(C::_Meta, #name, IG_OFFSET(C, name), false)

void declareDefaultInterfaceManagerFields()
{
    using C = igDefaultInterfaceManager;
    IG_CALLBACK_FIELD(_mouseMotionFunction);
    IG_CALLBACK_FIELD(_mouseButtonDownFunction);
    IG_CALLBACK_FIELD(_mouseButtonUpFunction);
    IG_CALLBACK_FIELD(_windowMoveFunction);
    IG_CALLBACK_FIELD(_windowResizeFunction);
    IG_CALLBACK_FIELD(_windowCloseFunction);
    IG_CALLBACK_FIELD(_controllerJoystickMotionFunction);
    IG_CALLBACK_FIELD(_controllerButtonDownFunction);
    IG_CALLBACK_FIELD(_controllerButtonUpFunction);
    IG_CALLBACK_FIELD(_controllerButtonPressureFunction);
    IG_CALLBACK_FIELD(_controllerConnectionFunction);
    IG_CALLBACK_FIELD(_controllerDisconnectionFunction);
    IG_CALLBACK_FIELD(_controllerSliderFunction);
    IG_CALLBACK_FIELD(_controllerPointOfViewFunction);
    IG_CALLBACK_FIELD(_keyDownFunction);
    IG_CALLBACK_FIELD(_keyUpFunction);
}

#undef IG_CALLBACK_FIELD

void proxyInterfaceManager(igMetaObject*)
{
    igInterfaceManager::getClassMeta()->_abstractProxy = &igDefaultInterfaceManager::getClassMeta;
}

} // namespace

IG_DEFINE_CLASS(igEventProducer, igObject, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igEventProducerList, igObjectList, false, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igInterfaceManager, igObject, true, &declareInterfaceManagerFields, nullptr, nullptr)
IG_DEFINE_CLASS(igDefaultInterfaceManager, igInterfaceManager, false, &declareDefaultInterfaceManagerFields, nullptr,
    &proxyInterfaceManager)

igMetaObject* igEventProducerList::getElementMeta()
{
    // Names the element type of the list. processEvents casts entries to igEventProducer without a
    // check, so nothing else may be put in it.
    return igEventProducer::getClassMeta();
}

// The count is read again on every pass. If the first of three devices appends a fourth, the
// fourth also runs in this call; if a device empties the list, the count is 0 and the loop ends
// after that device returns.
void igDefaultInterfaceManager::processEvents()
{
    if (_devices == nullptr)
        return;
    // A producer may add or remove devices while it produces: walk by index
    // and hold each one while it runs.
    for (int32_t i = 0; i < _devices->getCount(); ++i) {
        auto* producer = static_cast<igEventProducer*>(_devices->get(i));
        if (producer == nullptr)
            continue;
        // The extra reference keeps the producer alive until produce has returned, even if it
        // takes itself off the list meanwhile. The matching release may be the last one, so
        // producer must not be used after it.
        producer->addRef();
        producer->produce(this);
        producer->release();
    }
}

// A null producer is ignored. Duplicates are not looked for here, so callers should add each
// producer once.
void igDefaultInterfaceManager::addDevice(igEventProducer* producer)
{
    if (_devices != nullptr && producer != nullptr)
        _devices->append(producer);
}

// May be called from a callback during processEvents, which then stops after the current device.
void igDefaultInterfaceManager::removeAllDevices()
{
    if (_devices != nullptr)
        _devices->setCount(0);
}

// The pattern of the forwarding methods: arguments go to the callback unchanged and unchecked, and
// an unset callback drops the event. A new event needs a virtual in the base class, a callback
// field, its registration above and a forwarder like this one.
void igDefaultInterfaceManager::mouseMotion(igObject* window, void* mouse)
{
    if (_mouseMotionFunction != nullptr)
        _mouseMotionFunction(window, mouse);
}

void igDefaultInterfaceManager::mouseButtonDown(igObject* window, void* mouse, int button)
{
    if (_mouseButtonDownFunction != nullptr)
        _mouseButtonDownFunction(window, mouse, button);
}

void igDefaultInterfaceManager::mouseButtonUp(igObject* window, void* mouse, int button)
{
    if (_mouseButtonUpFunction != nullptr)
        _mouseButtonUpFunction(window, mouse, button);
}

void igDefaultInterfaceManager::windowMove(igObject* window, int x, int y)
{
    if (_windowMoveFunction != nullptr)
        _windowMoveFunction(window, x, y);
}

void igDefaultInterfaceManager::windowResize(igObject* window, int width, int height)
{
    if (_windowResizeFunction != nullptr)
        _windowResizeFunction(window, width, height);
}

void igDefaultInterfaceManager::windowClose(igEventProducer* window)
{
    // Null is refused here, unlike in the other events, because close is called on the window
    // itself.
    if (window == nullptr)
        return;
    // The order of the test makes closing the default: with no callback set, the window closes
    // without asking. The window is used again after the callback answers true, so such a callback
    // must leave it alive.
    if (_windowCloseFunction == nullptr || _windowCloseFunction(window))
        window->close();
}

// window may be null for a controller that belongs to no window, and it is passed on as it is, so
// controller callbacks must be ready for that.
void igDefaultInterfaceManager::controllerJoystickMotion(
    igObject* window, igController* controller, int stick, float x, float y)
{
    if (_controllerJoystickMotionFunction != nullptr)
        _controllerJoystickMotionFunction(window, controller, stick, x, y);
}

void igDefaultInterfaceManager::controllerButtonDown(igObject* window, igController* controller, int button)
{
    if (_controllerButtonDownFunction != nullptr)
        _controllerButtonDownFunction(window, controller, button);
}

void igDefaultInterfaceManager::controllerButtonUp(igObject* window, igController* controller, int button)
{
    if (_controllerButtonUpFunction != nullptr)
        _controllerButtonUpFunction(window, controller, button);
}

// The value is handed on as the producer reported it, with no scaling or clamping here; the same
// holds for stick positions and hat angles.
void igDefaultInterfaceManager::controllerSlider(igObject* window, igController* controller, int slider, float value)
{
    if (_controllerSliderFunction != nullptr)
        _controllerSliderFunction(window, controller, slider, value);
}

void igDefaultInterfaceManager::controllerPointOfView(igObject* window, igController* controller, int hat, float angle)
{
    if (_controllerPointOfViewFunction != nullptr)
        _controllerPointOfViewFunction(window, controller, hat, angle);
}

void igDefaultInterfaceManager::keyDown(igObject* window, int key)
{
    if (_keyDownFunction != nullptr)
        _keyDownFunction(window, key);
}

void igDefaultInterfaceManager::keyUp(igObject* window, int key)
{
    if (_keyUpFunction != nullptr)
        _keyUpFunction(window, key);
}
