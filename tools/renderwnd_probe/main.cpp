// Hosts the render window in a bare top-level window on the X display and
// prints every call its input listener gets, one line each, for trying keys,
// the mouse, dropped files and a 3D mouse by hand:
//   renderwnd_probe [--size <width>x<height>] [--seconds <n>] [--snapshot <file.jpg>]
// The window is cleared to a slowly changing colour each pass. Dropped files
// are printed as the window would hand them on. With --snapshot the frame is
// captured and saved as a snapshot when the probe ends (Escape or the time).
// Exit status 0, or 1 with a line on stderr when the window cannot be made.
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "kit/core/KitStartup.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "platform/winx11/X11Backend.h"
#include "ui/FrameCap.h"
#include "ui/RenderWnd.h"
#include "win32OGL/igOglVisualContext.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace win;

// Raised by the listener on Escape and by topProc on WM_CLOSE. The main loop tests it at the top
// of a pass, so messages already queued are still dispatched and one more frame is tried before
// the loop ends.
bool gQuit = false;

// Each override prints its arguments as they come, so the order of the output is the order of the
// calls. OnKey alone does more: it can end the probe.
class PrintingListener final : public InputListener {
public:
    void Enable() override { std::printf("Enable\n"); }
    void OnKey(uint32_t code, bool down) override
    {
        std::printf("OnKey 0x%x %s\n", code, down ? "down" : "up");
        // Only the low 16 bits are compared, so Escape matches whatever the upper half of the code
        // holds. The release is printed but does not quit.
        if ((code & 0xFFFF) == inputkey::kEscape && down)
            gQuit = true;
    }
    void OnMove(int x, int y) override { std::printf("OnMove %d %d\n", x, y); }
    void OnSize(int w, int h, int sx, int sy, int sr, int sh) override
    {
        std::printf("OnSize %d %d strip %d %d %d %d\n", w, h, sx, sy, sr, sh);
    }
    void OnMouseButtonPixels(int b, bool d, int x, int y) override
    {
        std::printf("OnMouseButtonPixels %d %s %d %d\n", b, d ? "down" : "up", x, y);
    }
    void OnMouseButton(int b, bool d, int x, int y, float fx, float fy) override
    {
        std::printf("OnMouseButton %d %s %d %d %.3f %.3f\n", b, d ? "down" : "up", x, y, fx, fy);
    }
    void OnMouseMovePixels(int x, int y) override { std::printf("OnMouseMovePixels %d %d\n", x, y); }
    void OnMouseMove(int x, int y, float fx, float fy) override
    {
        std::printf("OnMouseMove %d %d %.3f %.3f\n", x, y, fx, fy);
    }
    void OnJoystickAxes(int pair, float x, float y) override
    {
        std::printf("OnJoystickAxes %d %.3f %.3f\n", pair, x, y);
    }
    void OnJoystickButtonUp(int b) override { std::printf("OnJoystickButtonUp %d\n", b); }
    void OnJoystickButtonDown(int b) override { std::printf("OnJoystickButtonDown %d\n", b); }
    void OnSpaceMouseMotion(int a, int b, int c, int d, int e, int f) override
    {
        std::printf("OnSpaceMouseMotion %d %d %d %d %d %d\n", a, b, c, d, e, f);
    }
    void OnSpaceMouseButtonUp(int b) override { std::printf("OnSpaceMouseButtonUp %d\n", b); }
    void OnSpaceMouseButtonDown(int b) override { std::printf("OnSpaceMouseButtonDown %d\n", b); }
};

LRESULT topProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Answered here instead of by DefWindowProc, whose usual answer to WM_CLOSE is to destroy the
    // window. The render window inside it must outlive the loop, because the snapshot is captured
    // from it afterwards.
    if (message == WM_CLOSE) {
        gQuit = true;
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

int usage()
{
    std::fprintf(stderr, "usage: renderwnd_probe [--size <width>x<height>] [--seconds <n>] [--snapshot <file.jpg>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int width = 640, height = 480;
    double seconds = 0; // 0: until Escape or the window is closed
    const char* snapshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            // Both numbers must be read and lie in 1..4096. 800x600 passes; 800x gives one
            // conversion and 0x600 a width of 0, so both end in the usage text.
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1 || width > 4096
                || height > 4096)
                return usage();
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--snapshot") == 0 && i + 1 < argc) {
            snapshot = argv[++i];
        } else {
            return usage();
        }
    }
    // Line buffering makes each call show up as it happens even when the output goes to a pipe or
    // a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    openLogChannels(u"stderr", true, u"stderr", true);
    KitCoreStartup kit;
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta(); // what igVisualContext::create makes
    auto backend = X11Backend::open(nullptr);
    if (backend == nullptr) {
        std::fprintf(stderr, "renderwnd_probe: no X display\n");
        return 1;
    }
    RenderWndHooks hooks;
    hooks.showErrorBox = [](int message, int caption, unsigned flags) {
        std::printf("showErrorBox %d %d 0x%x\n", message, caption, flags);
    };
    hooks.postArgsToRunningInstance = [] { std::printf("postArgsToRunningInstance (OV3DArgs written)\n"); };
    hooks.loadOverlay = [](const std::u16string& path) { std::printf("loadOverlay %s\n", toUtf8(path).c_str()); };
    // The lambda refers to main's own backend variable, so the backend has to stay alive for as
    // long as the hook can be called. The hooks are installed before render.Create, so they are in
    // place while the window is being made.
    hooks.openDevice = [&backend](HWND window) { return openX11RenderDevice(*backend, window); };
    setRenderWndHooks(hooks);

    RegisterClass({ 0, topProc, nullptr, u"RenderWndProbe" });
    // A plain popup has no frame or caption, so its client area is the full width x height that
    // the render window is given below.
    HWND top = CreateWindowEx(
        0, u"RenderWndProbe", u"renderwnd_probe", WS_POPUP, 40, 40, width, height, nullptr, 0, nullptr);
    ShowWindow(top, SW_SHOW);
    // Declared before render, so it is destroyed after it: render is handed a bare pointer to the
    // listener.
    PrintingListener listener;
    CRenderWnd render;
    render.SetInputListener(&listener);
    if (top == nullptr || render.Create(top, RECT { 0, 0, width, height }, 1) == nullptr) {
        std::fprintf(stderr, "renderwnd_probe: the render window refused to be made\n");
        return 1;
    }
    // Key messages go to the window that has the focus, so without this the keys would not reach
    // the render window.
    SetFocus(render.hwnd());
    igVisualContext* context = render.GetVisualContext();
    const auto start = std::chrono::steady_clock::now();
    // With no window and no callback the timer only puts WM_TIMER in this thread's queue. That
    // wakes WaitMessage; without it an idle probe would sleep on, with neither the colour changing
    // nor the time limit being noticed.
    uintptr_t tick = SetTimer(nullptr, 0, 30, nullptr); // a frame about every 30 ms
    while (!gQuit && backend->connected()) {
        // Taken before the wait, and used for the time limit, the colour and the snapshot test of
        // this pass alike.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0 && elapsed >= seconds)
            break;
        WaitMessage();
        MSG message;
        // Empties the queue before drawing, so ten waiting mouse moves cost one frame, not ten.
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&message);
        // Without a context, or when the frame cannot begin, the pass draws nothing but messages
        // are still served.
        if (context != nullptr && context->beginFrame()) {
            // The fraction of elapsed / 5, so the colour repeats every 5 seconds. At 7 s, 1.4
            // leaves 0.4 and green is 0.2 + 0.3 * 0.4 = 0.32.
            const float phase = float(elapsed * 0.2 - int(elapsed * 0.2));
            context->setClearColorf(0.1f, 0.2f + 0.3f * phase, 0.4f, 1.0f);
            context->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
            // A frame drawn after a quit request or close to the limit is left open for the
            // capture below. The 0.05 s margin is needed because the loop breaks before drawing
            // once the limit is reached: with --seconds 2, a pass at 1.97 s may be the last to
            // draw, and it already counts as final.
            if (snapshot == nullptr || !(gQuit || (seconds > 0 && elapsed + 0.05 >= seconds)))
                context->endFrame();
        }
    }
    KillTimer(nullptr, tick);
    int status = 0;
    if (snapshot != nullptr && context != nullptr) {
        // The size is asked of the window now, since it may differ from the one requested at the
        // start. Saving is tried only after a successful capture, and a failure of either makes
        // the exit status 1.
        FrameCap capture(context, render.hwnd(), nullptr);
        if (capture.capture(0, 0, render.clientWidth(), render.clientHeight()) && capture.saveJpeg(fromUtf8(snapshot)))
            std::printf("snapshot %s %dx%d\n", snapshot, capture.width(), capture.height());
        else
            status = 1;
    }
    return status;
}
