/*
 * Runs the main window and message pump of the user interface. The installed factory binds the
 * settings and builds the application; Init loads the language's resources and makes the window
 * object, Create makes the real window, and Run hands over to the presentation mode or pumps
 * messages itself. The pump talks to the rest of the program through setting values: it turns
 * draw, freeRun and exit on, and reads the draw, mouse and minimised states to decide when a pass
 * ends. The presentation mode and the instance server refer to the window, so they are torn down
 * before it.
 */
#include "ui/UiApplication.h"

#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "common/registry/Value.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/instance/InstanceSocket.h"
#include "platform/instance/PrivateFolder.h"
#include "platform/win/Dialog.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Menu.h"
#include "platform/win/Message.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Window.h"
#include "ui/MainFrame.h"
#include "ui/UiPresentation.h"

namespace {

// WM_APP's wParam: values changed or a frame wanted; another instance handed its arguments over.
constexpr win::WPARAM kWakeValues = 1;
constexpr win::WPARAM kWakeHandOver = 2;

constexpr win::UINT WM_POWER = 0x0048;
constexpr win::UINT WM_POWERBROADCAST = 0x0218;
constexpr win::WPARAM PBT_APMSUSPEND = 4;

// System commands beyond those the window layer names (wParam & 0xFFF0).
constexpr win::WPARAM SC_NEXTWINDOW = 0xF040;
constexpr win::WPARAM SC_PREVWINDOW = 0xF050;
constexpr win::WPARAM SC_KEYMENU = 0xF100;
constexpr win::WPARAM SC_HOTKEY = 0xF150;

constexpr int kShowMaximized = 3;

// A setting that was not found counts as off, so the pump needs no null checks of its own.
bool isOn(mwValue* value)
{
    return value != nullptr && value->getBool();
}

void turnOn(mwValue* value, bool on = true)
{
    if (value != nullptr)
        value->setBool(on);
}

// The low four bits of a system command belong to the system and are masked off: a double click on
// the title bar may send 0xF032, which must still match SC_MAXIMIZE, 0xF030.
bool isSystemCommand(const win::MSG& message, std::initializer_list<win::WPARAM> commands)
{
    if (message.message != win::WM_SYSCOMMAND)
        return false;
    for (win::WPARAM command : commands)
        if ((message.wParam & 0xFFF0) == command)
            return true;
    return false;
}

} // namespace

void UiMainWindow::showMaximized()
{
    win::ShowWindow(window(), kShowMaximized);
}

void UiMainWindow::bringToFront()
{
    win::HWND main = window();
    if (main == nullptr)
        return;
    // The window is shown first, since a hidden window cannot usefully take the foreground.
    win::ShowWindow(main, win::SW_SHOW);
    win::SetForegroundWindow(main);
}

// The paths are looked up once, here, and the pump then works on the values found, so these must
// outlive the application. Without a root the settings stay as default-made.
PumpSettings bindPumpSettings(mwValue* root)
{
    PumpSettings settings;
    if (root == nullptr)
        return settings;
    settings.freeRun = root->find(u"state.freeRun");
    settings.draw = root->find(u"model.draw");
    settings.isMinimized = root->find(u"state.isMinimized");
    settings.exit = root->find(u"state.exit");
    settings.mouseLeft = root->find(u"mouse.left");
    settings.mouseRight = root->find(u"mouse.right");
    settings.mouseMiddle = root->find(u"mouse.middle");
    settings.lockExit = root->find(u"gui.lockExit");
    settings.lockResize = root->find(u"gui.lockResize");
    settings.queuedCount = root->find(u"cache.queuedCount");
    settings.separateWindow = root->find(u"separateWindow");
    settings.joystick = root->find(u"joystick");
    settings.viewSizeX = root->find(u"view.sizex");
    settings.viewSizeY = root->find(u"view.sizey");
    settings.screenResX = root->find(u"export.options.screenResX");
    settings.screenResY = root->find(u"export.options.screenResY");
    return settings;
}

UiApplication::UiApplication(const PumpSettings& settings, UiApplicationHooks hooks, TimerHost& timers)
    : settings_(settings)
    , hooks_(std::move(hooks))
    , resourceModuleName_(resourceModuleName(uiLanguage()))
    , timerQueue_(std::make_unique<NamedTimerQueue>(timers))
{
    // Before any window: a button without a picture for a state (a checked
    // page tab, a hovered title) shows its nearest picture instead of none.
    ui::CBitmapButton::defaults() = { ui::CBitmapButton::imageFallback, win::LoadCursor(nullptr, win::IDC_ARROW) };
}

// The order matters. The presentation mode was given this object, the settings and the view's
// window, and the instance server's callback uses the main window, so both go first. The real
// window is destroyed while its object still exists, and the resource module is let go only after
// that.
UiApplication::~UiApplication()
{
    presentation_.reset();
    instanceServer_.reset();
    if (mainWindow_ && mainWindow_->window() != nullptr)
        win::DestroyWindow(mainWindow_->window());
    mainWindow_.reset();
    setUiResourceModule(nullptr);
    timerQueue_.reset();
}

// Every language other than "jp" gets the base module.
std::u16string UiApplication::resourceModuleName(std::string_view language)
{
    return language == "jp" ? u"orrinres_j" : u"orrinres";
}

// A resource module that is already installed is kept. The answer is true in every case; a missing
// window object shows up later, when Create answers false.
bool UiApplication::Init()
{
    if (uiResourceModule() == nullptr)
        SetResourceModule(resourceModuleName_);
    if (!mainWindow_ && hooks_.makeMainWindow)
        mainWindow_ = hooks_.makeMainWindow();
    return true;
}

// Splits a module name into base name and language, then opens the bundle: "orrinres_j.dll" loses
// ".dll", then "_j", and opens "orrinres" with language "jp". The previous module is dropped
// before the new one is opened, so after a failure none is installed.
bool UiApplication::SetResourceModule(std::u16string_view moduleName)
{
    // The name may be a view of our own copy: convert before replacing it.
    std::string name = toUtf8(moduleName);
    resourceModuleName_ = std::u16string(moduleName);
    setUiResourceModule(nullptr);
    // The bundle of a language is the base module's name with "_j" (and the
    // base module beneath it for what the language lacks).
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.resize(name.size() - 4);
    std::string language = "en";
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "_j") == 0) {
        name.resize(name.size() - 2);
        language = "jp";
    }
    // The name is looked up inside the data folder, so an empty one, or one with a slash or "..",
    // is refused before anything is opened.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return false;
    std::shared_ptr<win::ResourceModule> module
        = win::openResourceModule(uiDataFolder(), name, language, uiGeneratedDataFolder());
    setUiResourceModule(module);
    return module != nullptr;
}

bool UiApplication::Create(std::u16string_view title, int x, int y, int width, int height, int showCommand)
{
    // Makes the window object here as well, for a caller that did not run Init or whose Init got
    // none.
    if (!mainWindow_ && hooks_.makeMainWindow)
        mainWindow_ = hooks_.makeMainWindow();
    if (!mainWindow_)
        return false;
    win::RECT rect { x, y, x + width, y + height };
    win::HWND window = mainWindow_->create(title, rect, kMainStyle, kMainExStyle);
    if (window == nullptr)
        return false;
    if (!hooks_.instanceFolder.empty()) {
        // The window can be found while it exists: commands of a second start
        // arrive through the same wait as the window's own messages.
        platform::InstanceServer::Watch watch {
            [](int descriptor, std::function<void()> ready) { win::addQueueDescriptor(descriptor, std::move(ready)); },
            [](int descriptor) { win::removeQueueDescriptor(descriptor); },
        };
        instanceServer_ = platform::InstanceServer::listen(
            hooks_.instanceFolder,
            [this](platform::InstanceCommand command) {
                // A command can arrive after the window has gone, so the window is checked each
                // time and not just when listening starts.
                if (!mainWindow_ || mainWindow_->window() == nullptr)
                    return;
                if (command == platform::InstanceCommand::raise)
                    mainWindow_->bringToFront();
                else if (command == platform::InstanceCommand::handOver)
                    win::PostMessage(mainWindow_->window(), win::WM_APP, kWakeHandOver, 0);
            },
            std::move(watch));
    }
    UiRenderView* view = mainWindow_->renderView();
    PresentationWindow* kitWindow = view != nullptr ? view->presentationWindow() : nullptr;
    // The presentation mode needs both the setting and a view that has a presentation window; if
    // either is lacking, the main window is shown the ordinary way. showCommand is used on that
    // path alone.
    if (!isOn(settings_.separateWindow) || kitWindow == nullptr) {
        win::ShowWindow(window, showCommand);
        win::UpdateWindow(window);
        return true;
    }
    presentation_ = std::make_unique<PresentationMode>(*this, settings_, *kitWindow, view->inputListener());
    presentation_->start(title);
    return true;
}

// The pump calls the queue's fire when it takes a timer message that has no window, passing the
// message's wParam.
bool UiApplication::SetTimer(
    std::u16string_view name, uint32_t delayMilliseconds, NamedTimerCallback callback, void* userValue)
{
    return timerQueue_->schedule(name, delayMilliseconds, callback, userValue);
}

bool UiApplication::CancelTimer(std::u16string_view name)
{
    return timerQueue_->cancel(name);
}

bool UiApplication::SetInputListener(InputListener* listener)
{
    UiRenderView* view = mainWindow_ ? mainWindow_->renderView() : nullptr;
    if (view == nullptr)
        return false;
    // Null installs the do-nothing listener instead, so GetInputListener then answers that object
    // and not null. A running presentation keeps a listener of its own and must be told as well.
    InputListener* installed = listener != nullptr ? listener : &nullListener_;
    view->setInputListener(installed);
    if (presentation_)
        presentation_->setListener(installed);
    return true;
}

InputListener* UiApplication::GetInputListener()
{
    UiRenderView* view = mainWindow_ ? mainWindow_->renderView() : nullptr;
    return view != nullptr ? view->inputListener() : nullptr;
}

void UiApplication::ShowMainWindowMaximized()
{
    if (mainWindow_ && mainWindow_->window() != nullptr)
        mainWindow_->showMaximized();
}

win::HWND UiApplication::GetMainWindow()
{
    return mainWindow_ ? mainWindow_->window() : nullptr;
}

igVisualContext* UiApplication::GetVisualContext()
{
    UiRenderView* view = mainWindow_ ? mainWindow_->renderView() : nullptr;
    return view != nullptr ? view->visualContext() : nullptr;
}

// True means the message has been consumed as dialog input, and runEmbedded then neither
// translates nor dispatches it.
bool UiApplication::isDialogMessage(win::MSG& message)
{
    // A modeless dialog (the options, a tool panel) has no loop of its own:
    // the dialog that holds the message's window takes its keys here, as the
    // main window does for its own children. The window layer knows every
    // dialog it made, so one made later needs no word to the pump.
    win::HWND top = message.hwnd != nullptr ? win::GetAncestor(message.hwnd, win::GA_ROOT) : nullptr;
    if (top != nullptr && win::isModelessDialog(top))
        return win::IsDialogMessageW(top, &message);
    win::HWND main = GetMainWindow();
    return main != nullptr && win::IsDialogMessageW(main, &message);
}

// A zero width or height is ignored, so the render destination keeps its last usable size. While a
// presentation runs, its window's context and destination replace those of the view.
void UiApplication::resize(int width, int height)
{
    if (width == 0 || height == 0)
        return;
    UiRenderView* view = mainWindow_ ? mainWindow_->renderView() : nullptr;
    igVisualContext* context = view != nullptr ? view->visualContext() : nullptr;
    int destination = view != nullptr ? view->renderDestination() : -1;
    if (presentation_) {
        context = presentation_->window().visualContext();
        destination = presentation_->window().renderDestination();
    }
    if (context != nullptr) {
        // Destination size and viewport change together under the lock, so they do not disagree in
        // between. The lambda refers to this function's locals, so the hook has to run it before
        // it returns.
        auto apply = [&] {
            context->setRenderDestinationSize(destination, width, height);
            context->setViewport(0, 0, width, height);
        };
        if (hooks_.underNodeCacheLock)
            hooks_.underNodeCacheLock(apply);
        else
            apply();
    }
    // The listener hears of the new size after the context has been changed, and also when there
    // is no context.
    if (InputListener* listener = GetInputListener())
        listener->OnSize(width, height, 0, 0, 0, 0);
}

// The limit applies to the embedded loop alone; the presentation mode runs without it.
int UiApplication::Run(int limit)
{
    return presentation_ ? presentation_->run() : runEmbedded(limit);
}

// A held mouse button asks for frames just as draw and freeRun do, so a drag keeps the view moving
// even when no new message comes in.
bool UiApplication::frameWanted()
{
    return isOn(settings_.freeRun) || isOn(settings_.draw) || isOn(settings_.mouseLeft) || isOn(settings_.mouseRight)
        || isOn(settings_.mouseMiddle);
}

void UiApplication::finishRun()
{
    if (mainWindow_)
        mainWindow_->drainChangeQueue();
}

// Handles messages until the queue is empty and a frame is wanted, a quit request comes, or limit
// messages are done (0 or less: no limit). The answer is the number handled less one: three
// messages give 2, and a pass that handles none gives -1. A quit message is not counted.
int UiApplication::runEmbedded(int limit)
{
    int count = 0;
    for (;;) {
        win::MSG message;
        // The peek leaves the message in the queue, so an empty queue can end the pass or put the
        // thread to sleep, and GetMessage below does not block.
        if (!win::PeekMessage(&message, nullptr, 0, 0, win::PM_NOREMOVE)) {
            // While minimised only the limit ends a pass: nothing is drawn.
            if (!isOn(settings_.isMinimized) && frameWanted())
                break;
            win::WaitMessage();
            continue;
        }
        win::BOOL got = win::GetMessage(&message, nullptr, 0, 0);
        if (got == -1)
            return 0;
        if (got == 0) {
            // A quit request ends the program the ordered way.
            turnOn(settings_.exit);
            break;
        }
        // A window coming back, or a wake-up, must clear the minimised flag; while it is set, the
        // loop waits for more messages instead of ending the pass for a frame.
        if (isSystemCommand(message, { win::SC_RESTORE, win::SC_MAXIMIZE }) || message.message == win::WM_APP)
            if (isOn(settings_.isMinimized))
                turnOn(settings_.isMinimized, false);

        // Swallowed messages are system commands that a lock forbids. They still count towards the
        // limit and ask for a draw, but never reach the window.
        bool swallowed = (isOn(settings_.lockExit) && isSystemCommand(message, { win::SC_CLOSE }))
            || (isOn(settings_.lockResize)
                && isSystemCommand(message,
                    { win::SC_MINIMIZE, SC_KEYMENU, SC_HOTKEY, SC_NEXTWINDOW, SC_PREVWINDOW, win::SC_RESTORE }));
        bool suspending
            = (message.message == WM_POWER || message.message == WM_POWERBROADCAST) && message.wParam == PBT_APMSUSPEND;

        // Messages without a window are for the thread: a wake-up starts free running, and a timer
        // belongs to the named timer queue. A swallowed message takes the other branch, where it
        // matches no case, being a system command.
        if (message.hwnd == nullptr && !swallowed) {
            if (message.message == win::WM_APP && message.wParam == kWakeValues)
                turnOn(settings_.freeRun);
            else if (message.message == win::WM_APP && message.wParam == kWakeHandOver && hooks_.handOffArguments)
                hooks_.handOffArguments();
            else if (message.message == win::WM_TIMER)
                timerQueue_->fire(message.wParam);
            else if (suspending && hooks_.stopDemoMode)
                hooks_.stopDemoMode();
        } else {
            // The same wake-up sent to a window asks for a draw only and leaves freeRun alone.
            if (message.message == win::WM_APP && message.wParam == kWakeValues)
                turnOn(settings_.draw);
            else if (message.message == win::WM_APP && message.wParam == kWakeHandOver && hooks_.handOffArguments)
                hooks_.handOffArguments();
            else if (message.message == win::WM_TIMER) {
                // A window's timer drives the activity display: while the queue count is above
                // zero it advances one step and keeps frames coming, and at zero or without a
                // count it stops.
                if (settings_.queuedCount != nullptr && settings_.queuedCount->getInt() > 0) {
                    turnOn(settings_.freeRun);
                    if (mainWindow_)
                        mainWindow_->stepActivity();
                } else if (mainWindow_) {
                    mainWindow_->stopActivity();
                }
            } else if (suspending && hooks_.stopDemoMode)
                hooks_.stopDemoMode();
        }

        // Timers are left out, or every tick would force a redraw. After one mouse move, draw is
        // on, so once the queue is empty the pass ends, unless the window is minimised or draw was
        // turned off meanwhile.
        if (message.message != win::WM_TIMER || swallowed)
            turnOn(settings_.draw);
        // Dialog handling comes before translation, so that keys such as Tab and Enter can move
        // between controls and press buttons instead of arriving as plain input.
        if (!swallowed && !isDialogMessage(message)) {
            win::TranslateMessage(&message);
            win::DispatchMessage(&message);
        }
        ++count;
        if (limit > 0 && count >= limit)
            break;
    }
    // Pending changes are drained on every way out of the loop except a GetMessage failure, which
    // returns directly.
    finishRun();
    return count - 1;
}

// The missing hooks are filled in before the lambda copies them, so each application it makes gets
// the defaults. root is captured as a plain pointer and must stay alive as long as the factory may
// be called; the settings are looked up afresh on each call.
void installUiApplicationFactory(mwValue* root, UiApplicationHooks hooks)
{
    if (hooks.instanceFolder.empty())
        hooks.instanceFolder = platform::instanceFolder(toUtf8(getProductName()));
    if (!hooks.makeMainWindow)
        hooks.makeMainWindow = ui::makeMainFrame;
    setUiApplicationFactory([root, hooks]() -> std::unique_ptr<UiApplicationInterface> {
        return std::make_unique<UiApplication>(bindPumpSettings(root), hooks);
    });
}
