// The one UI application object: it owns the main window, the named-timer
// queue, the current input listener and the resource module, and runs the
// message pump. There is no UI thread: the main loop calls Run once per pass
// and Run decides whether the pass may draw at once or must wait for the
// next message. It never spins: with no frame wanted it blocks in the window
// layer's wait, which polls the X connection, the main-thread waker and the
// instance socket together.
//
// The main window comes from a factory hook (the main frame in the program,
// a plain window in tests) and is reached through UiMainWindow; the render
// window through UiRenderView. In presentation mode (root.separateWindow)
// the globe draws in the kit's own window, whose events Run polls and hands
// to the input listener (UiPresentation.h).
//
// Main thread only. Other threads reach the pump by waking the main-thread
// waker (thread WM_APP, wParam 1).
#pragma once

#include "app/NamedTimerQueue.h"
#include "app/UiFacade.h"
#include "common/shell/InputListener.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <memory>
#include <string>

class mwValue;
class igVisualContext;
class PresentationMode;
class PresentationWindow;
namespace platform {
class InstanceServer;
}

// The render window as the application object needs it.
class UiRenderView {
public:
    virtual ~UiRenderView() = default;
    virtual InputListener* inputListener() = 0;
    // Never null: the caller passes NullInputListener for none.
    virtual void setInputListener(InputListener* listener) = 0;
    virtual igVisualContext* visualContext() = 0;
    // The visual context's render destination of this window.
    virtual int renderDestination() = 0;
    // Presentation mode: the kit window the globe draws in (null: none).
    virtual PresentationWindow* presentationWindow() { return nullptr; }
};

// The main window as the application object needs it: the main frame in
// the program, a plain window in tests.
class UiMainWindow : public UiMainFrameSide {
public:
    // Makes the window; null when it could not be made. Making it makes the
    // render window and its visual context.
    virtual win::HWND create(std::u16string_view title, const win::RECT& rect, win::DWORD style, win::DWORD exStyle)
        = 0;
    virtual win::HWND window() = 0;
    // Null before the window exists (or when it has no render window).
    virtual UiRenderView* renderView() = 0;
    // The network-activity indicator: one step while packets are queued, stopped otherwise.
    virtual void stepActivity() { }
    virtual void stopActivity() { }
    // Runs the main frame's queued value callbacks.
    virtual void drainChangeQueue() { }
    // Shows the window maximised (filling the work area).
    virtual void showMaximized();
    // Another start of the program asked for the window: restore it when
    // minimised, raise and activate it.
    virtual void bringToFront();
};

// What the pump reaches beyond the window: each hook may be empty.
struct UiApplicationHooks {
    // Makes the main window object (its window is made by Create).
    std::function<std::unique_ptr<UiMainWindow>()> makeMainWindow;
    // Serves the hand-over of a second instance (WM_APP, wParam 2).
    std::function<void()> handOffArguments;
    // The system is suspending: the idle tour stops.
    std::function<void()> stopDemoMode;
    // Presentation mode: the key "C" shows the navigation panel; its poll step.
    std::function<void()> showNavigationPanel;
    std::function<void()> pollNavigationPanel;
    // Runs `resize` under the node cache's lock: the fetcher's worker also
    // uses the visual context. Empty: runs it directly.
    std::function<void(const std::function<void()>& resize)> underNodeCacheLock;
    // Presentation mode, the requested render size is larger than the screen.
    std::function<void(std::u16string_view text, std::u16string_view caption)> notice;
    // The private folder the instance socket listens in while the main
    // window exists (empty: no socket).
    std::string instanceFolder;
};

// The settings the pump reads and writes, found once from the root.
struct PumpSettings {
    mwValue* freeRun = nullptr; // root.state.freeRun
    mwValue* draw = nullptr; // root.model.draw
    mwValue* isMinimized = nullptr; // root.state.isMinimized
    mwValue* exit = nullptr; // root.state.exit
    mwValue* mouseLeft = nullptr; // root.mouse.left, right, middle
    mwValue* mouseRight = nullptr;
    mwValue* mouseMiddle = nullptr;
    mwValue* lockExit = nullptr; // root.gui.lockExit
    mwValue* lockResize = nullptr; // root.gui.lockResize
    mwValue* queuedCount = nullptr; // root.cache.queuedCount
    mwValue* separateWindow = nullptr; // root.separateWindow
    mwValue* joystick = nullptr; // root.joystick
    mwValue* viewSizeX = nullptr; // root.view.sizex, sizey
    mwValue* viewSizeY = nullptr;
    mwValue* screenResX = nullptr; // root.export.options.screenResX, screenResY
    mwValue* screenResY = nullptr;
};
// Finds every setting under root (a missing one stays null and reads as off).
PumpSettings bindPumpSettings(mwValue* root);

class UiApplication : public UiApplicationInterface {
public:
    UiApplication(const PumpSettings& settings, UiApplicationHooks hooks, TimerHost& timers = windowLayerTimerHost());
    ~UiApplication() override;
    UiApplication(const UiApplication&) = delete;
    UiApplication& operator=(const UiApplication&) = delete;

    // Loads the resource module of the UI language (a missing module still
    // succeeds: lookups then give the fallback texts) and makes the main
    // window object.
    bool Init() override;
    bool Create(std::u16string_view title, int x, int y, int width, int height, int showCommand) override;
    int Run(int limit) override;
    bool SetTimer(
        std::u16string_view name, uint32_t delayMilliseconds, NamedTimerCallback callback, void* userValue) override;
    bool CancelTimer(std::u16string_view name) override;
    bool SetInputListener(InputListener* listener) override;
    InputListener* GetInputListener() override;
    win::HWND GetMainWindow() override;
    igVisualContext* GetVisualContext() override;
    bool SetResourceModule(std::u16string_view moduleName) override;
    UiMainFrameSide* GetMainFrame() override { return mainWindow_.get(); }
    void ShowMainWindowMaximized() override;

    // The resource module's name for the UI language: "orrinres_j" for "jp", else "orrinres".
    static std::u16string resourceModuleName(std::string_view language);

    NamedTimerQueue& timers() { return *timerQueue_; }
    const UiApplicationHooks& hooks() const { return hooks_; }
    UiMainWindow* mainWindow() { return mainWindow_.get(); }
    PresentationMode* presentation() { return presentation_.get(); }
    bool presentationMode() const { return presentation_ != nullptr; }
    // The dialog manager's share of a message: the modeless dialog that holds
    // its window, else the main window, takes its dialog keys; true when it
    // took the message.
    bool isDialogMessage(win::MSG& message);
    // A new size of the render area: the visual context follows under the
    // node cache's lock, then the listener's OnSize.
    void resize(int width, int height);

    // Window styles of the main window: popup, clip siblings and children,
    // system menu, minimise and maximise boxes; app window, control parent.
    static constexpr win::DWORD kMainStyle = 0x860B0000u;
    static constexpr win::DWORD kMainExStyle = 0x50000u;

private:
    int runEmbedded(int limit);
    int runPresentation();
    bool frameWanted();
    void finishRun();

    PumpSettings settings_;
    UiApplicationHooks hooks_;
    std::unique_ptr<UiMainWindow> mainWindow_;
    std::u16string resourceModuleName_;
    std::unique_ptr<NamedTimerQueue> timerQueue_;
    NullInputListener nullListener_;
    std::unique_ptr<PresentationMode> presentation_;
    std::unique_ptr<platform::InstanceServer> instanceServer_;
};

// The ui library's factories for the facade: the application object made
// with the settings of `root` and `hooks`. Installed by start-up.
void installUiApplicationFactory(mwValue* root, UiApplicationHooks hooks);
