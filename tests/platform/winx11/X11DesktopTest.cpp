// Window-manager functions with and without a window manager: openbox
// started under the same X server, and the bare server where the backend
// does the work itself. Closing and pinging from a window manager are played
// by the user's connection.
// The layer's window-manager functions before Xlib, whose macros would rename their names.
#include "platform/win/WindowPlacement.h"

#include "X11Fixture.h"

#include <X11/Xatom.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// Checks placement, stacking, focus and closing of our windows through a second X connection, so
// that the server's state is compared with what the backend reports. The fixture can run openbox
// as a child process: the test spawns it, then opens the backend, then waits, because the wait
// itself polls through the backend. The child's pid is shared state, and a positive value tells
// TearDown that a process still has to be ended. One test runs the same steps bare and then
// managed; the other plays the window manager's side of WM_PROTOCOLS by hand.
extern char** environ;

namespace {

using namespace x11test;

class X11DesktopTest : public X11Test {
public:
    void TearDown() override
    {
        // The base class closes the backend and the user's connection first, so openbox is still
        // there while our windows go away.
        X11Test::TearDown();
        // Positive here only when a test stopped early, for instance on a failed ASSERT, before it
        // ended openbox itself.
        if (windowManager > 0) {
            kill(windowManager, SIGTERM);
            int status;
            // Reaping the child waits for its exit, so no zombie stays and the next test does not
            // meet a window manager that is still shutting down.
            waitpid(windowManager, &status, 0);
        }
    }
    void spawnWindowManager()
    {
        // The argument vector needs a mutable char*, so the name is a local array and not a string
        // literal.
        char name[] = "openbox";
        char* arguments[] = { name, nullptr };
        // A child starts with every signal default and unblocked, whatever this process holds.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // The mask and the default set take effect only with these flags; without them the child
        // would inherit blocked and ignored signals, and a blocked SIGTERM would leave the waitpid
        // in TearDown hanging.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // The result is an error number, 0 on success, and does not go through errno. The pid
        // lands in windowManager, which arms the clean-up in TearDown.
        int spawned = posix_spawnp(&windowManager, "openbox", nullptr, &attributes, arguments, environ);
        posix_spawnattr_destroy(&attributes);
        ASSERT_EQ(spawned, 0) << "the window-manager tests need openbox (scripts/packages.d/winx11.txt)";
    }
    void waitForWindowManager()
    {
        // Needs an open backend, since serveUntil processes its events between the checks.
        ASSERT_TRUE(serveUntil([&] { return backend->windowManagerRunning(); })) << "openbox did not start";
        // It names itself before it manages windows: wait until it frames one of
        // the user's, asking again while a request of its start-up went unseen.
        ::Window probe = XCreateSimpleWindow(user, DefaultRootWindow(user), 0, 0, 10, 10, 0, 0, 0);
        // Structure events for the probe wake the poll below as soon as something happens to it,
        // such as a map or a reparent.
        XSelectInput(user, probe, StructureNotifyMask);
        bool managing = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!managing && std::chrono::steady_clock::now() < deadline) {
            // Unmapping first makes the next XMapWindow a fresh request; mapping a window that is
            // already mapped would do nothing, and openbox would not be asked again.
            XUnmapWindow(user, probe);
            XMapWindow(user, probe);
            XSync(user, False);
            XEvent event;
            pollfd fd { ConnectionNumber(user), POLLIN, 0 };
            // Waits at most half a second a round, so about forty requests fit into the twenty
            // seconds if openbox stays silent. The events are only drained; the window tree
            // decides.
            if (poll(&fd, 1, 500) > 0)
                while (XCheckWindowEvent(user, probe, StructureNotifyMask, &event)) { }
            // A managed window has been reparented into a frame, so its top-level ancestor is no
            // longer the probe itself.
            managing = frameOf(probe) != probe;
        }
        XDestroyWindow(user, probe);
        XSync(user, False);
        ASSERT_TRUE(managing) << "openbox manages no window; alive " << (waitpid(windowManager, nullptr, WNOHANG) == 0);
    }
    RECT placeOf(HWND window)
    {
        RECT rect {};
        GetWindowRect(window, &rect);
        return rect;
    }
    static bool same(const RECT& a, const RECT& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    ::Window xFocus()
    {
        ::Window focus = 0;
        int revert;
        XGetInputFocus(user, &focus, &revert);
        return focus;
    }
    // Our X window's top-level ancestor below the root: the window manager's frame, or itself.
    ::Window frameOf(::Window window)
    {
        // Climbs one parent at a time. A bare window has the root as parent and is returned at
        // once; a framed one takes a step for each window the manager put around it.
        for (;;) {
            ::Window root, parent, *children = nullptr;
            unsigned count;
            if (!XQueryTree(user, window, &root, &parent, &children, &count))
                return 0;
            // Only the parent is wanted, but XQueryTree also allocates the child list, which the
            // caller must free.
            if (children)
                XFree(children);
            if (parent == root)
                return window;
            window = parent;
        }
    }
    // Whether `above`'s frame is stacked above `below`'s.
    bool stackedAbove(HWND above, HWND below)
    {
        ::Window a = frameOf(backend->xWindowOf(above)), b = frameOf(backend->xWindowOf(below));
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(user, DefaultRootWindow(user), &root, &parent, &children, &count);
        // Minus one marks a frame that is not among the root's children. The final test then fails
        // for either one missing: with ai = 3 and bi = -1, ai > bi holds but bi >= 0 does not.
        int ai = -1, bi = -1;
        for (unsigned i = 0; i < count; ++i) {
            if (children[i] == a)
                ai = int(i);
            if (children[i] == b)
                bi = int(i);
        }
        if (children)
            XFree(children);
        return ai > bi && bi >= 0; // bottom first
    }

    // The first word of the window's WM_STATE, or -1 without one.
    long wmState(HWND window)
    {
        Atom state = XInternAtom(user, "WM_STATE", False), type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(
            user, backend->xWindowOf(window), state, 0, 2, False, state, &type, &format, &count, &after, &data);
        // Xlib hands out format 32 data as an array of long, even where long has 64 bits, so the
        // first word is read as a long. A missing property or another format gives -1.
        const long value = data && format == 32 && count >= 1 ? reinterpret_cast<long*>(data)[0] : -1;
        if (data)
            XFree(data);
        return value;
    }

    // Zero means there is no child to end.
    pid_t windowManager = 0;
};

TEST_F(X11DesktopTest, MaximiseAndActivationWorkWithAndWithoutAWindowManager)
{
    // The bare pass comes first, while no openbox runs yet; each pass opens a backend of its own.
    for (bool managed : { false, true }) {
        SCOPED_TRACE(managed ? "openbox" : "no window manager");
        if (managed)
            spawnWindowManager();
        openBackend();
        if (managed) {
            waitForWindowManager();
        } else {
            ASSERT_FALSE(backend->windowManagerRunning());
        }
        RECT screen { 0, 0, DisplayWidth(user, DefaultScreen(user)), DisplayHeight(user, DefaultScreen(user)) };
        RECT area = backend->workArea();
        // With no manager to reserve space for panels or docks, the work area has to be the whole
        // screen. Under openbox only the bounds below are checked.
        if (!managed) {
            EXPECT_TRUE(same(area, screen));
        }
        EXPECT_TRUE(area.right > area.left && area.bottom > area.top && area.left >= 0 && area.right <= screen.right);

        HWND first = paintedWindow();
        // It lies at (400, 300), clear of the first window, so nothing on the screen shows which
        // is higher; stackedAbove reads the server's order instead. Shown last, it takes the
        // focus, and so activating the first window has a visible effect.
        HWND second = make(WS_POPUP, 400, 300, 50, 40);
        ShowWindow(second, SW_SHOW);
        ASSERT_TRUE(serveUntil([&] { return xFocus() == backend->xWindowOf(second); }));

        // Activation raises and focuses.
        SetActiveWindow(first);
        EXPECT_TRUE(serveUntil([&] { return xFocus() == backend->xWindowOf(first) && stackedAbove(first, second); }));
        EXPECT_EQ(GetActiveWindow(), first);

        // Maximised, the window fills the work area; restored, it is back.
        // The window layer's functions reach the backend and read its state.
        EXPECT_TRUE(same(desktopWorkArea(), area));
        EXPECT_FALSE(IsZoomed(first));
        maximizeWindow(first, true);
        // Under a window manager the new size comes back as events, so the place and the zoomed
        // state are polled until both hold.
        EXPECT_TRUE(serveUntil([&] { return same(placeOf(first), area) && IsZoomed(first); }))
            << placeOf(first).left << "," << placeOf(first).top << " " << placeOf(first).right << ","
            << placeOf(first).bottom;
        maximizeWindow(first, false);
        // kPlace is where paintedWindow put the window, which makes this a check that the old
        // place survived being maximised.
        EXPECT_TRUE(serveUntil([&] { return same(placeOf(first), kPlace) && !IsZoomed(first); }))
            << placeOf(first).left << "," << placeOf(first).top << " " << placeOf(first).right << ","
            << placeOf(first).bottom;
        // Minimised, a window manager iconifies it (ICCCM WM_STATE IconicState).
        if (managed) {
            ASSERT_TRUE(minimizeWindow(first));
            EXPECT_TRUE(serveUntil([&] { return wmState(first) == IconicState; })) << wmState(first);
        }

        DestroyWindow(second);
        DestroyWindow(first);
        // The backend goes before openbox is stopped, and the next pass must start with neither.
        backend.reset();
        if (managed) {
            kill(windowManager, SIGTERM);
            int status;
            waitpid(windowManager, &status, 0);
            // The pid has been reaped and may be reused by the system; zero keeps TearDown from
            // signalling it again.
            windowManager = 0;
        }
    }
}

TEST_F(X11DesktopTest, TheWindowManagerClosesWithWmCloseAndGetsItsPingBack)
{
    openBackend();
    HWND window = paintedWindow();
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    ::Window xWindow = backend->xWindowOf(window);
    Atom protocols = XInternAtom(user, "WM_PROTOCOLS", False),
         deleteWindow = XInternAtom(user, "WM_DELETE_WINDOW", False), ping = XInternAtom(user, "_NET_WM_PING", False);
    // The window says it takes both.
    Atom* offered = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(user, xWindow, &offered, &count));
    // Copied at once, so that Xlib's array can be freed before the checks.
    std::vector<Atom> got(offered, offered + count);
    XFree(offered);
    EXPECT_NE(std::find(got.begin(), got.end(), deleteWindow), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), ping), got.end());

    // The answer to a ping goes to the root window, and the user's connection receives it only if
    // it has selected for it there before the ping is sent.
    XSelectInput(user, DefaultRootWindow(user), SubstructureNotifyMask);
    auto send = [&](Atom protocol, long stamp) {
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = xWindow;
        message.xclient.message_type = protocols;
        message.xclient.format = 32;
        message.xclient.data.l[0] = long(protocol);
        message.xclient.data.l[1] = stamp;
        message.xclient.data.l[2] = long(xWindow);
        // With an empty event mask the server delivers the message to the client that created the
        // window, here the backend.
        XSendEvent(user, xWindow, False, NoEventMask, &message);
        XSync(user, False);
    };
    clear();
    send(ping, 1234);
    XEvent pong {};
    // Takes client messages off the user's queue until the pong turns up; others are dropped.
    EXPECT_TRUE(serveUntil([&] {
        while (XCheckTypedEvent(user, ClientMessage, &pong))
            if (pong.xclient.message_type == protocols && Atom(pong.xclient.data.l[0]) == ping)
                return true;
        return false;
    }));
    // The reply is the same message with its window changed to the root, so the stamp 1234 must
    // come back untouched.
    EXPECT_EQ(pong.xclient.window, DefaultRootWindow(user));
    EXPECT_EQ(pong.xclient.data.l[1], 1234);
    // A ping only asks for a sign of life and must not reach the window as a request to close.
    EXPECT_TRUE(inputOf(window, { WM_CLOSE }).empty());

    send(deleteWindow, CurrentTime);
    EXPECT_TRUE(serveUntil([&] { return !inputOf(window, { WM_CLOSE }).empty(); }));
    XSelectInput(user, DefaultRootWindow(user), NoEventMask);
}

} // namespace
