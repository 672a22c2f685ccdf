// The kit's own window as presentation mode sees it: an igWin32Window with
// an interface manager for its keyboard, mouse, size and close events and a
// controller manager for joysticks. The kit's callbacks are plain functions,
// so one adapter at a time receives them (the one being polled). Main thread only.
#pragma once

#include "ui/UiPresentation.h"

class igDefaultInterfaceManager;
class igControllerManager;
class igWin32Window;

class KitPresentationWindow final : public PresentationWindow {
public:
    // The window is not owned; the managers are made here and released with the adapter.
    explicit KitPresentationWindow(igWin32Window* window);
    ~KitPresentationWindow() override;
    KitPresentationWindow(const KitPresentationWindow&) = delete;
    KitPresentationWindow& operator=(const KitPresentationWindow&) = delete;

    void setTitle(const std::string& utf8) override;
    void getScreenSize(int& width, int& height) override;
    void setPosition(int x, int y) override;
    void resize(int width, int height) override;
    void pollEvents(PresentationEvents& events) override;
    bool joystickPresent() override { return joystick_; }
    void pollJoystick(PresentationEvents& events) override;
    igVisualContext* visualContext() override;
    int renderDestination() override;
    win::HWND nativeWindow() override;

private:
    igWin32Window* window_;
    igDefaultInterfaceManager* interface_ = nullptr;
    igControllerManager* controllers_ = nullptr;
    igDefaultInterfaceManager* joystickInterface_ = nullptr;
    bool joystick_ = false;
};
