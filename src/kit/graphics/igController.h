// Game controllers. A controller manager makes one controller per attached
// joystick; polled once per frame (igControllerManager::update), each
// controller turns changes of its sticks, sliders, hats and buttons into
// interface-manager events. The joysticks come from a JoystickSource (evdev
// unless a test sets another) and are read through JoystickDevice.
//
// Two USB pad adapters are recognised by vendor and product and read as
// pads (type 1 and 2: two sticks, their buttons renumbered by mapButtons);
// every other joystick is generic (type 0: three sticks, buttons as the
// device numbers them). Main thread only.
#pragma once

#include "kit/graphics/igInterfaceManager.h"
#include "platform/input/JoystickDevice.h"

#include <memory>
#include <vector>

enum : uint8_t {
    IG_CONTROLLER_GENERIC = 0,
    IG_CONTROLLER_PAD_6666 = 1, // vendor 0x6666, product 0x0667
    IG_CONTROLLER_PAD_0386 = 2, // vendor 0x0386, product 0x0001
};

// The controller type of a device's vendor and product.
uint8_t controllerTypeOf(uint16_t vendor, uint16_t product);

class igController : public igEventProducer {
    IG_DECLARE_CLASS(igController)

    // Polls the device and reports what changed to manager.
    virtual void update(igInterfaceManager* manager) = 0;
    void produce(igInterfaceManager* manager) override { update(manager); }

    virtual uint32_t getButtonCount() = 0;
    virtual void setButtonCount(uint32_t count) = 0;
    virtual int getStickCount() = 0;
    // Every stick reads (0, 0) afterwards.
    virtual void setStickCount(int count) = 0;
    virtual bool isButtonDown(int button) = 0;
    virtual float getButtonPressure(int button) = 0;
    virtual uint32_t getButtonState() = 0;
    virtual void getStick(int stick, float* x, float* y) = 0;
    virtual uint16_t getControllerId() = 0;
    virtual void setControllerId(uint16_t id) = 0;
    virtual bool isConnected() = 0;
    virtual igObject* getAttachedWindow() = 0;
    virtual void setAttachedWindow(igObject* window) = 0;
    virtual void setConnected(bool connected) = 0;
    // The kit's button numbering of a raw button mask.
    virtual uint32_t mapButtons(uint32_t mask) = 0;
};

// Called before a poll's events with the state just read; answering false
// drops the whole poll (no events, the state not remembered).
using igControllerEventsFunction
    = bool (*)(igController* controller, const JoystickState* state, igInterfaceManager* manager);

class igWin32Controller : public igController {
    IG_DECLARE_CLASS(igWin32Controller)

    void update(igInterfaceManager* manager) override;
    uint32_t getButtonCount() override { return _buttonCount; }
    // Counts above the 32 buttons a state holds are cut to 32.
    void setButtonCount(uint32_t count) override;
    int getStickCount() override { return static_cast<int>(_joystickState.size() / 2); }
    void setStickCount(int count) override;
    bool isButtonDown(int button) override;
    float getButtonPressure(int button) override { return isButtonDown(button) ? 1.0f : 0.0f; }
    uint32_t getButtonState() override { return _buttonState; }
    void getStick(int stick, float* x, float* y) override;
    uint16_t getControllerId() override { return _controllerId; }
    void setControllerId(uint16_t id) override { _controllerId = id; }
    bool isConnected() override { return _connectedState; }
    igObject* getAttachedWindow() override { return _attachedWindow; }
    void setAttachedWindow(igObject* window) override;
    void setConnected(bool connected) override { _connectedState = connected; }
    uint32_t mapButtons(uint32_t mask) override;

    // Takes the device; its identity gives the type, sticks and buttons.
    void setDevice(std::unique_ptr<JoystickDevice> device);
    void userDestruct() override;

    uint32_t _buttonCount = 0;
    uint32_t _buttonState = 0;
    std::vector<float> _joystickState; // x, y of each stick
    bool _connectedState = true;
    uint8_t _controllerType = IG_CONTROLLER_GENERIC;
    uint16_t _controllerId = 0;
    igObject* _attachedWindow = nullptr; // counted
    igControllerEventsFunction _eventsFunction = nullptr;
    JoystickState _lastJoystate;
    std::unique_ptr<JoystickDevice> _device;
};

class igControllerList : public igObjectList {
    IG_DECLARE_CLASS(igControllerList)
    igMetaObject* getElementMeta() override;
};

class igControllerManager : public igEventProducer {
    IG_DECLARE_CLASS(igControllerManager)

    // Updates every controller, in list order.
    virtual void update(igInterfaceManager* manager);
    void produce(igInterfaceManager* manager) override { update(manager); }
    // Makes one controller per attached joystick, attached to window.
    virtual void enumerateControllers(igObject* window) = 0;
    virtual int countControllers() = 0;

    igControllerList* _controllers = nullptr; // made with the manager
};

class igWin32ControllerManager : public igControllerManager {
    IG_DECLARE_CLASS(igWin32ControllerManager)

    void enumerateControllers(igObject* window) override;
    int countControllers() override;

    // Where joysticks are found; evdev's /dev/input when none is set. Not
    // owned. For tests only: the program keeps evdev.
    static void setJoystickSource(JoystickSource* source);
};
