// Pointer latency through the window layer and the render window, beside a
// bare Xlib round trip (see CaptureBench.cpp for the goals).
#include "kit/core/KitStartup.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "platform/winx11/X11Backend.h"
#include "ui/RenderWnd.h"
#include "win32OGL/igOglVisualContext.h"

#include <benchmark/benchmark.h>
#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// Sends fake pointer motions to the X server and times each one until it comes back as an event.
// The bare run injects and reads on one connection. The other injects on a connection of its own,
// and its loop pumps the backend's connection by hand (poll, processEvents, PeekMessage,
// DispatchMessage) until the listener's count rises. Both aim at a 200-pixel square at 100, 100,
// so the window has to be mapped there before the first motion.
constexpr int kLeft = 100, kTop = 100, kSide = 200;

class CountingListener final : public NullInputListener {
public:
    void OnMouseMove(int, int, float, float) override { ++moves; }
    int moves = 0;
};

// An XTest motion inside a bare window until XNextEvent hands it back.
void BM_BareXTestMotion(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), kLeft, kTop, kSide, kSide, 0, 0, 0);
    XSetWindowAttributes attributes {};
    // A window manager leaves an override-redirect window alone, so it stays where the motions are
    // aimed. The attribute is consulted at mapping, so it is set first.
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XSelectInput(display, window, PointerMotionMask);
    XMapRaised(display, window);
    XSync(display, False);
    int step = 0;
    for (auto _ : state) {
        // Steps 0 to 99 give x from 110 to 209 and step 100 returns to 110, so each motion changes
        // the position and stays inside the window. The last argument is a delay; CurrentTime is
        // 0, so there is none.
        XTestFakeMotionEvent(display, DefaultScreen(display), kLeft + 10 + (step++ % 100), kTop + 50, CurrentTime);
        XFlush(display);
        XEvent event;
        do
            XNextEvent(display, &event);
        while (event.type != MotionNotify);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}
BENCHMARK(BM_BareXTestMotion)->Unit(benchmark::kMicrosecond);

// The same motion through the backend, the window layer's queue and the
// render window, until the listener's OnMouseMove.
void BM_RenderWindowMotion(benchmark::State& state)
{
    auto backend = win::X11Backend::open(nullptr);
    Display* user = XOpenDisplay(nullptr);
    if (backend == nullptr || user == nullptr) {
        if (user != nullptr)
            XCloseDisplay(user);
        state.SkipWithError("no X display");
        return;
    }
    static KitCoreStartup kit;
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    win::RegisterClass({ 0, win::DefWindowProc, nullptr, u"LatencyTop" });
    win::HWND top
        = win::CreateWindowEx(0, u"LatencyTop", u"", win::WS_POPUP, kLeft, kTop, kSide, kSide, nullptr, 0, nullptr);
    win::ShowWindow(top, win::SW_SHOW);
    CountingListener listener;
    CRenderWnd render;
    render.SetInputListener(&listener);
    RenderWndHooks hooks;
    hooks.openDevice = [&backend](win::HWND window) { return openX11RenderDevice(*backend, window); };
    setRenderWndHooks(hooks);
    if (render.Create(top, win::RECT { 0, 0, kSide, kSide }, 1) == nullptr) {
        state.SkipWithError("the render window was not made (no GL?)");
        win::DestroyWindow(top);
        XCloseDisplay(user);
        return;
    }
    const int fd = ConnectionNumber(backend->display());
    int step = 0;
    for (auto _ : state) {
        const int before = listener.moves;
        XTestFakeMotionEvent(user, DefaultScreen(user), kLeft + 10 + (step++ % 100), kTop + 50, CurrentTime);
        // Nothing else in the loop flushes this connection; without this the request would sit in
        // Xlib's buffer.
        XFlush(user);
        // Each pass waits at most 100 ms, so 50 silent passes give up after about 5 seconds.
        for (int waits = 0; listener.moves == before; ++waits) {
            if (waits == 50) {
                state.SkipWithError("a motion never arrived");
                break;
            }
            pollfd p { fd, POLLIN, 0 };
            poll(&p, 1, 100);
            backend->processEvents();
            win::MSG message;
            while (win::PeekMessage(&message, nullptr, 0, 0, win::PM_REMOVE))
                win::DispatchMessage(&message);
        }
    }
    // The hook holds a reference to the local backend, so it must not stay installed after this
    // function returns.
    setRenderWndHooks({});
    win::DestroyWindow(top);
    XCloseDisplay(user);
}
BENCHMARK(BM_RenderWindowMotion)->Unit(benchmark::kMicrosecond);

} // namespace
