#include "ui/WindowSide.h"

#include "app/UiFacade.h"
#include "ui/MainFrame.h"
#include "ui/RenderWnd.h"
#include "ui/SkinImage.h"
#include "ui/UiApplication.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/winx11/X11Backend.h"

#include "platform/glx/GlxDevice.h"

#include <memory>

namespace {

std::unique_ptr<win::X11Backend> gBackend;

// A GLX window in the window layer's real X child of the render window.
class GlxRenderDevice final : public RenderDevice {
public:
    GlxRenderDevice(win::X11Backend& backend, win::HWND window)
    {
        parent_ = backend.realChildWindow(window);
        opened_ = parent_ != 0 && openGlxDevice(backend.display(), parent_, device_) == kStatusSuccess;
    }
    ~GlxRenderDevice() override
    {
        if (opened_)
            destroyGlxWindow(device_);
    }
    void* deviceContext() override { return opened_ ? &device_ : nullptr; }
    void* windowHandle() override { return reinterpret_cast<void*>(parent_); }
    void fit() override
    {
        if (opened_)
            fitGlxWindow(device_);
    }

private:
    GlxDevice device_;
    win::XWindowId parent_ = 0;
    bool opened_ = false;
};

} // namespace

bool installWindowSide(mwValue* root, WindowSideHooks hooks)
{
    gBackend = win::X11Backend::open(nullptr);

    RenderWndHooks render;
    render.showErrorBox = [](int message, int caption, unsigned flags) { showErrorBox(message, caption, flags); };
    render.postArgsToRunningInstance = [] { postArgsToRunningInstance(); };
    render.underNodeCacheLock = hooks.underNodeCacheLock;
    render.openDevice = [](win::HWND window) -> std::unique_ptr<RenderDevice> {
        if (!gBackend)
            return nullptr;
        return std::make_unique<GlxRenderDevice>(*gBackend, window);
    };
    setRenderWndHooks(std::move(render));

    UiApplicationHooks application;
    application.makeMainWindow = []() -> std::unique_ptr<UiMainWindow> {
        // The skins draw from the module the application loaded; it outlives
        // the main window.
        if (const win::ResourceModule* module = uiResourceModule())
            ui::setSkinResourceModule(std::shared_ptr<const win::ResourceModule>(module, [](const auto*) { }));
        return ui::makeMainFrame();
    };
    application.handOffArguments = std::move(hooks.handOffArguments);
    application.underNodeCacheLock = std::move(hooks.underNodeCacheLock);
    application.instanceFolder = std::move(hooks.instanceFolder);
    installUiApplicationFactory(root, std::move(application));
    return gBackend != nullptr;
}

void closeWindowSide()
{
    ui::setSkinResourceModule(nullptr);
    setRenderWndHooks({});
    gBackend.reset();
}
