#include "ui/WindowSide.h"

#include "app/AppMain.h"
#include "app/BundleMenu.h"
#include "app/IdleTour.h"
#include "app/UiFacade.h"
#include "common/shell/ProxyCredentialsPrompt.h"
#include "common/shell/SeamRegistry.h"
#include "common/shell/ShellServices.h"
#include "platform/waker/Waker.h"
#include "platform/win/Clipboard.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Input.h"
#include "platform/win/Menu.h"
#include "platform/win/Message.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"
#include "ui/FrameCap.h"
#include "ui/MainFrame.h"
#include "ui/NavigationPanel.h"
#include "ui/PlaceDialogs.h"
#include "ui/PrintDialog.h"
#include "ui/ProgramOptions.h"
#include "ui/ProxyDialog.h"
#include "ui/RenderWnd.h"
#include "ui/SkinImage.h"
#include "ui/SleepNotice.h"
#include "ui/StatusDialog.h"
#include "ui/UiApplication.h"
#include "win32OGL/igWin32Window.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/winx11/X11Backend.h"

#include "platform/glx/GlxDisplay.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace {

std::unique_ptr<win::X11Backend> gBackend;
std::unique_ptr<ui::SleepNotice> gSleepNotice;
// Whether the main thread reached a display, and which thread that is: the
// dialogs of other threads (the splash, the proxy dialog on an HTTP thread)
// open connections of their own only then.
std::atomic<bool> gHaveDisplay { false };
std::atomic<win::DWORD> gDisplayThread { 0 };

std::unique_ptr<win::WindowBackend> openThreadDisplay()
{
    if (!gHaveDisplay.load() || win::GetCurrentThreadId() == gDisplayThread.load())
        return nullptr;
    std::unique_ptr<win::X11Backend> backend = win::X11Backend::open(nullptr);
    // A backend takes the process's clipboard when it opens; the clipboard
    // stays with the main thread's, which outlives every dialog.
    if (backend != nullptr && gBackend != nullptr)
        win::attachClipboardBackend(gBackend.get());
    return backend;
}

win::HWND mainWindow()
{
    UiApplicationInterface* application = uiApplication();
    return application != nullptr ? application->GetMainWindow() : nullptr;
}

// What navigation asks of the shell: cursors, the bundle's popup menus, the
// notice box, links, placemarks, the options dialog and the main window.
class ProgramShellServices final : public ShellServices {
public:
    mwValue* root = nullptr; // the settings the options dialog edits
    void setCursor(ShellCursor cursor) override
    {
        // The globe cursors come from the bundle (108 off the globe, 109 over
        // it); the system arrow stands in when the bundle lacks one.
        win::HCURSOR shown = nullptr;
        if (cursor == ShellCursor::OffGlobe)
            shown = win::LoadCursor(uiResourceModule(), 108);
        else if (cursor == ShellCursor::OverGlobe)
            shown = win::LoadCursor(uiResourceModule(), 109);
        else if (cursor == ShellCursor::SizeNorthSouth)
            shown = win::LoadCursor(nullptr, win::IDC_SIZENS);
        win::SetCursor(shown != nullptr ? shown : win::LoadCursor(nullptr, win::IDC_ARROW));
    }
    bool loadMenu(int menuId, std::vector<ShellMenuItem>& items) override
    {
        return win::loadBundleMenu(uiResourceModule(), static_cast<win::UINT>(menuId), items);
    }
    int trackPopupMenu(const std::vector<ShellMenuItem>& items) override
    {
        win::HMENU menu = win::CreatePopupMenu();
        if (menu == nullptr)
            return 0;
        for (const ShellMenuItem& item : items)
            win::AppendMenuW(menu, item.enabled ? win::MF_STRING : win::MF_STRING | win::MF_GRAYED,
                static_cast<uintptr_t>(item.command), item.text);
        win::POINT at {};
        win::GetCursorPos(&at);
        const int chosen = win::TrackPopupMenu(
            menu, win::TPM_RETURNCMD | win::TPM_RIGHTBUTTON, at.x, at.y, 0, mainWindow(), nullptr);
        win::DestroyMenu(menu);
        return chosen;
    }
    int showNoticeBox(const std::u16string& message, const std::u16string& caption) override
    {
        return win::MessageBoxW(mainWindow(), message, caption, win::MB_OK | win::MB_ICONWARNING);
    }
    bool openUrl(const std::u16string& url) override { return ::openUrl(nullptr, url, 1, true) > 32; }
    void addPlacemark(double longitude, double latitude, const std::u16string& name, const std::u16string& description,
        const std::u16string& url, int icon) override
    {
        ::addPlacemark(longitude, latitude, name, description, url, icon);
    }
    void createPreferencesDialog() override { showOptionsDialog(root); }
    void showPreferencesDialog() override { showOptionsDialog(root); }
    void showMainWindow() override
    {
        if (win::HWND window = mainWindow())
            win::ShowWindow(window, win::SW_SHOW);
    }
    void notifyUserActivity(bool active, bool keepTour) override { ::notifyUserActivity(active, keepTour); }
};

ProgramShellServices gShellServices;

// The facade's capture: the render window's frame, scaled to the snapshot
// width with the logos stamped on (FrameCap.h).
class FrameCapture final : public UiFrameCapture {
public:
    FrameCapture(igVisualContext* context, win::HWND window)
        : capture_(context, window, uiResourceModule())
    {
    }
    bool capture(int x, int y, int width, int height) override { return capture_.capture(x, y, width, height); }
    bool pixels(std::vector<uint32_t>& out, int& width, int& height) override
    {
        const uint32_t* bits = capture_.pixels();
        if (bits == nullptr || capture_.width() <= 0 || capture_.height() <= 0)
            return false;
        width = capture_.width();
        height = capture_.height();
        out.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = bits[i] & 0xFFFFFFu;
        return true;
    }

private:
    FrameCap capture_;
};

std::unique_ptr<UiFrameCapture> makeFrameCapture(igVisualContext* context)
{
    ui::MainFrame* frame = ui::MainFrame::current();
    return std::make_unique<FrameCapture>(context, frame != nullptr ? frame->renderWindow().hwnd() : nullptr);
}

// The facade's file dialogs, answered by the window layer's dialogs.
std::optional<std::u16string> runFileDialog(const FileDialogRequest& request)
{
    constexpr size_t kPathCapacity = 32768; // units: any path the file system takes, in UTF-16
    std::vector<win::FileDialogFilterEntry> filters;
    for (const auto& [text, patterns] : request.filter)
        filters.push_back({ text.c_str(), patterns.c_str() });
    std::u16string buffer(kPathCapacity, u'\0');
    request.proposedName.copy(buffer.data(), std::min(request.proposedName.size(), kPathCapacity - 1));
    win::FileDialogOptions options;
    options.owner = request.owner != nullptr ? request.owner : mainWindow();
    options.filters = filters.data();
    options.filterCount = int(filters.size());
    options.defaultExtension = request.defaultExtension.c_str();
    options.fileName = buffer.data();
    options.fileNameMax = int(buffer.size());
    const win::BOOL chosen = request.save ? win::GetSaveFileNameW(&options) : win::GetOpenFileNameW(&options);
    if (!chosen)
        return std::nullopt;
    return std::u16string(buffer.c_str());
}

bool isOurFileDialogHook(const FileDialogHook& hook)
{
    using Function = std::optional<std::u16string> (*)(const FileDialogRequest&);
    const Function* target = hook.target<Function>();
    return target != nullptr && *target == runFileDialog;
}

// The window side's seams, probed live where the hooks can be read back.
void registerWindowSideSeams(const UiApplicationHooks& application)
{
    registerSeam("RenderWndHooks::showErrorBox", SeamNeed::Filled, [] { return bool(renderWndHooks().showErrorBox); });
    registerSeam("RenderWndHooks::postArgsToRunningInstance", SeamNeed::Filled,
        [] { return bool(renderWndHooks().postArgsToRunningInstance); });
    registerSeam("RenderWndHooks::underNodeCacheLock", SeamNeed::Filled,
        [] { return bool(renderWndHooks().underNodeCacheLock); });
    registerSeam("RenderWndHooks::openDevice", SeamNeed::Filled, [] { return bool(renderWndHooks().openDevice); });
    registerSeam("RenderWndHooks::loadOverlay", SeamNeed::Filled, [] { return bool(renderWndHooks().loadOverlay); });
    registerSeam("RenderWndHooks::createVisualContext", SeamNeed::Optional,
        [] { return bool(renderWndHooks().createVisualContext); });
    registerSeam(
        "RenderWndHooks::joystickPresent", SeamNeed::Optional, [] { return bool(renderWndHooks().joystickPresent); });
    registerSeam(
        "RenderWndHooks::openSpaceMouse", SeamNeed::Optional, [] { return bool(renderWndHooks().openSpaceMouse); });
    registerSeam("installUiApplicationFactory", SeamNeed::Filled, [] { return uiApplication() != nullptr; });
    registerSeam("setUiApplicationFactory", SeamNeed::Filled, [] { return bool(uiFactories().application); });
    registerSeam("setUiSplashFactory", SeamNeed::Filled, [] { return bool(uiFactories().splash); });
    registerSeam("setProxyCredentialsPrompt", SeamNeed::Filled, hasProxyCredentialsPrompt);
    registerSeam("setUiFrameCaptureFactory", SeamNeed::Filled, [] { return bool(uiFactories().frameCapture); });
    // Scripted answers of tests and displayless runs; the real boxes and
    // dialogs otherwise.
    registerSeam("setMessageBoxHook", SeamNeed::Optional, [] {
        win::MessageBoxHook current = win::setMessageBoxHook({});
        const bool set = static_cast<bool>(current);
        win::setMessageBoxHook(std::move(current));
        return set;
    });
    registerSeam("setFileDialogTestHook", SeamNeed::Optional, [] {
        auto current = win::setFileDialogTestHook({});
        const bool set = static_cast<bool>(current);
        win::setFileDialogTestHook(std::move(current));
        return set;
    });
    registerSeam("setPlaceDialogTestHook", SeamNeed::Optional, [] {
        ui::PlaceDialogHook current = ui::setPlaceDialogTestHook({});
        const bool set = static_cast<bool>(current);
        ui::setPlaceDialogTestHook(std::move(current));
        return set;
    });
    registerSeam("setAnswerSource", SeamNeed::Optional, [] { return false; });
    const struct {
        const char* name;
        bool set;
        SeamNeed need;
    } applicationHooks[] = {
        { "UiApplicationHooks::makeMainWindow", bool(application.makeMainWindow), SeamNeed::Filled },
        { "UiApplicationHooks::handOffArguments", bool(application.handOffArguments), SeamNeed::Filled },
        { "UiApplicationHooks::underNodeCacheLock", bool(application.underNodeCacheLock), SeamNeed::Filled },
        { "UiApplicationHooks::stopDemoMode", bool(application.stopDemoMode), SeamNeed::Filled },
        { "UiApplicationHooks::showNavigationPanel", bool(application.showNavigationPanel), SeamNeed::Filled },
        { "UiApplicationHooks::pollNavigationPanel", bool(application.pollNavigationPanel), SeamNeed::Filled },
        { "UiApplicationHooks::notice", bool(application.notice), SeamNeed::Pending },
    };
    for (const auto& hook : applicationHooks)
        registerSeam(hook.name, hook.need, [set = hook.set] { return set; });
    registerSeam("setFileDialogHook", SeamNeed::Filled, [] {
        FileDialogHook current = setFileDialogHook({});
        const bool set = static_cast<bool>(current);
        setFileDialogHook(std::move(current));
        return set;
    });
}

} // namespace

bool installWindowSide(mwValue* root, WindowSideHooks hooks)
{
    gBackend = win::X11Backend::open(nullptr);
    // A display that goes away ends the program in order, as SIGTERM does:
    // the loop sets root.state.exit and the shutdown checkpoints the cache.
    if (gBackend) {
        gBackend->onConnectionLost(requestExit);
        gBackend->onTopLevelDestroyedElsewhere([](win::HWND) { requestExit(); });
    }
    // Presentation mode's kit window is made on the same connection.
    igWin32Window::setBackend(gBackend.get());
    // Wakes of the main thread (values changed, packets arrived, a signal)
    // reach the pump as the thread message WM_APP 1.
    win::attachWaker(&mainThreadWaker());
    // The system going to sleep reaches the pump as WM_POWERBROADCAST.
    gSleepNotice = ui::SleepNotice::watch();

    RenderWndHooks render;
    render.showErrorBox = [](int message, int caption, unsigned flags) { showErrorBox(message, caption, flags); };
    render.postArgsToRunningInstance = hooks.handOffArguments; // the running instance is this one
    render.underNodeCacheLock = hooks.underNodeCacheLock;
    render.openDevice = [](win::HWND window) -> std::unique_ptr<RenderDevice> {
        if (!gBackend)
            return nullptr;
        return openX11RenderDevice(*gBackend, window);
    };
    setRenderWndHooks(std::move(render));

    UiApplicationHooks application;
    application.makeMainWindow = []() -> std::unique_ptr<UiMainWindow> {
        // The skins draw from the module the application loaded; it outlives
        // the main window.
        if (const win::ResourceModule* module = uiResourceModule())
            ui::setSkinResourceModule(std::shared_ptr<const win::ResourceModule>(module, [](const auto*) {}));
        return ui::makeMainFrame();
    };
    application.handOffArguments = std::move(hooks.handOffArguments);
    application.stopDemoMode = stopDemoMode;
    application.showNavigationPanel = [root] { ui::showProgramNavigationPanel(root); };
    application.pollNavigationPanel = ui::pollProgramNavigationPanel;
    application.underNodeCacheLock = std::move(hooks.underNodeCacheLock);
    application.instanceFolder = std::move(hooks.instanceFolder);
    gDisplayThread = win::GetCurrentThreadId();
    gHaveDisplay = gBackend != nullptr;
    // The splash and the proxy dialog run on threads of their own.
    setUiSplashFactory([]() -> std::unique_ptr<UiSplash> {
        constexpr int kSplashTitle = 40021;
        return std::make_unique<ui::SplashDialog>(uiResourceModule(), kSplashTitle, openThreadDisplay);
    });
    setProxyCredentialsPrompt(
        [](std::u16string_view realm, std::u16string_view host, char16_t* user, char16_t* password) {
            return ui::askProxyCredentialsDialog(uiResourceModule(), realm, host, user, password, openThreadDisplay);
        });
    setUiFrameCaptureFactory(makeFrameCapture);
    registerWindowSideSeams(application);
    installUiApplicationFactory(root, std::move(application));
    gShellServices.root = root;
    setShellServices(&gShellServices);
    // Tests and scripted runs answer the file dialogs themselves: theirs stays.
    if (FileDialogHook previous = setFileDialogHook({}))
        setFileDialogHook(std::move(previous));
    else
        setFileDialogHook(runFileDialog);
    return gBackend != nullptr;
}

void closeWindowSide()
{
    // A start-up that failed may leave the splash up: its thread and
    // display connection end before the main one closes.
    destroySplash();
    setProxyCredentialsPrompt({});
    setUiSplashFactory({});
    setUiFrameCaptureFactory({});
    gHaveDisplay = false;
    setShellServices(nullptr);
    closeOptionsDialog();
    ui::closePrintOptionsDialogs();
    ui::closeProgramNavigationPanel();
    if (FileDialogHook current = setFileDialogHook({}); !isOurFileDialogHook(current))
        setFileDialogHook(std::move(current));
    gSleepNotice.reset();
    win::attachWaker(nullptr);
    ui::setSkinResourceModule(nullptr);
    setRenderWndHooks({});
    // Closing the display would unload Mesa's driver before the leak check
    // can name what it holds.
    keepGlDriversLoaded();
    igWin32Window::setBackend(nullptr);
    gBackend.reset();
}
