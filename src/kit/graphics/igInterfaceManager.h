// The kit's switchboard for input. Event producers (windows, controller
// managers) report events to an interface manager; the default one forwards
// each event to the plain function the application stored in the matching
// callback field, and does nothing for an unset one. processEvents lets
// every registered producer produce (a window pumps its events, a
// controller manager polls its controllers). Main thread only.
#pragma once

#include "kit/core/igObjectList.h"

class igController;
class igInterfaceManager;

// Something that reports events to an interface manager when asked to.
class igEventProducer : public igObject {
    IG_DECLARE_CLASS(igEventProducer)

    // Reports what happened since the last call.
    virtual void produce(igInterfaceManager* manager) = 0;
    // Asked by a default interface manager whose close callback lets a
    // window close; nothing for producers that are not windows.
    virtual void close() { }
};

class igEventProducerList : public igObjectList {
    IG_DECLARE_CLASS(igEventProducerList)
    igMetaObject* getElementMeta() override;
};

// The events. window is the producer the event belongs to (a kit window, or
// null for a controller attached to none); mouse the window's mouse record.
class igInterfaceManager : public igObject {
    IG_DECLARE_CLASS(igInterfaceManager)

    virtual void processEvents() = 0;
    virtual void addDevice(igEventProducer* producer) = 0;
    virtual void removeAllDevices() = 0;
    virtual void mouseMotion(igObject* window, void* mouse) = 0;
    virtual void mouseButtonDown(igObject* window, void* mouse, int button) = 0;
    virtual void mouseButtonUp(igObject* window, void* mouse, int button) = 0;
    virtual void windowMove(igObject* window, int x, int y) = 0;
    virtual void windowResize(igObject* window, int width, int height) = 0;
    virtual void windowClose(igEventProducer* window) = 0;
    virtual void controllerJoystickMotion(igObject* window, igController* controller, int stick, float x, float y) = 0;
    virtual void controllerButtonDown(igObject* window, igController* controller, int button) = 0;
    virtual void controllerButtonUp(igObject* window, igController* controller, int button) = 0;
    virtual void controllerSlider(igObject* window, igController* controller, int slider, float value) = 0;
    virtual void controllerPointOfView(igObject* window, igController* controller, int hat, float angle) = 0;
    virtual void keyDown(igObject* window, int key) = 0;
    virtual void keyUp(igObject* window, int key) = 0;

    igEventProducerList* _devices = nullptr; // made with the manager
};

class igDefaultInterfaceManager : public igInterfaceManager {
    IG_DECLARE_CLASS(igDefaultInterfaceManager)

    void processEvents() override;
    void addDevice(igEventProducer* producer) override;
    void removeAllDevices() override;
    void mouseMotion(igObject* window, void* mouse) override;
    void mouseButtonDown(igObject* window, void* mouse, int button) override;
    void mouseButtonUp(igObject* window, void* mouse, int button) override;
    void windowMove(igObject* window, int x, int y) override;
    void windowResize(igObject* window, int width, int height) override;
    // Closes the window unless the callback answers false.
    void windowClose(igEventProducer* window) override;
    void controllerJoystickMotion(igObject* window, igController* controller, int stick, float x, float y) override;
    void controllerButtonDown(igObject* window, igController* controller, int button) override;
    void controllerButtonUp(igObject* window, igController* controller, int button) override;
    void controllerSlider(igObject* window, igController* controller, int slider, float value) override;
    void controllerPointOfView(igObject* window, igController* controller, int hat, float angle) override;
    void keyDown(igObject* window, int key) override;
    void keyUp(igObject* window, int key) override;

    // The callbacks, in field order; null ones make their event a no-op.
    void (*_mouseMotionFunction)(igObject*, void*) = nullptr;
    void (*_mouseButtonDownFunction)(igObject*, void*, int) = nullptr;
    void (*_mouseButtonUpFunction)(igObject*, void*, int) = nullptr;
    void (*_windowMoveFunction)(igObject*, int, int) = nullptr;
    void (*_windowResizeFunction)(igObject*, int, int) = nullptr;
    bool (*_windowCloseFunction)(igObject*) = nullptr;
    void (*_controllerJoystickMotionFunction)(igObject*, igController*, int, float, float) = nullptr;
    void (*_controllerButtonDownFunction)(igObject*, igController*, int) = nullptr;
    void (*_controllerButtonUpFunction)(igObject*, igController*, int) = nullptr;
    void (*_controllerButtonPressureFunction)(igObject*, igController*, int, float) = nullptr; // never sent
    void (*_controllerConnectionFunction)(igObject*, igController*) = nullptr; // never sent
    void (*_controllerDisconnectionFunction)(igObject*, igController*) = nullptr; // never sent
    void (*_controllerSliderFunction)(igObject*, igController*, int, float) = nullptr;
    void (*_controllerPointOfViewFunction)(igObject*, igController*, int, float) = nullptr;
    void (*_keyDownFunction)(igObject*, int) = nullptr;
    void (*_keyUpFunction)(igObject*, int) = nullptr;
};
