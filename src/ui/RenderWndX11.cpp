// The render window's device on the window layer's X backend: the backend
// keeps a real X child at the render window's place, and the GLX device makes
// the GL window inside it. The GL window goes before the X child does.
#include "platform/win/Window.h"
#include "platform/winx11/X11Backend.h"
#include "ui/RenderWnd.h"

// X headers last: Xlib's macros would rename names of the headers above.
#include "platform/glx/GlxDevice.h"

namespace {

class X11RenderDevice final : public RenderDevice {
public:
    X11RenderDevice(win::X11Backend& backend, win::HWND window)
        : backend_(backend)
        , window_(window)
    {
    }
    ~X11RenderDevice() override
    {
        if (open_)
            destroyGlxWindow(device_);
    }

    bool open()
    {
        const win::XWindowId parent = backend_.realChildWindow(window_);
        if (parent == 0)
            return false;
        open_ = openGlxDevice(backend_.display(), Window(parent), device_) == kStatusSuccess;
        return open_;
    }

    void* deviceContext() override { return open_ ? &device_ : nullptr; }
    void* windowHandle() override { return reinterpret_cast<void*>(uintptr_t(device_.parent)); }
    void fit() override
    {
        // The X child follows the render window when its top-level is synced:
        // do that first, so the GL window takes the new size, not the last.
        backend_.syncChildren(win::GetAncestor(window_, win::GA_ROOT));
        fitGlxWindow(device_);
    }

private:
    win::X11Backend& backend_;
    win::HWND window_;
    GlxDevice device_;
    bool open_ = false;
};

} // namespace

std::unique_ptr<RenderDevice> openX11RenderDevice(win::X11Backend& backend, win::HWND window)
{
    auto device = std::make_unique<X11RenderDevice>(backend, window);
    if (!device->open())
        return nullptr;
    return device;
}
