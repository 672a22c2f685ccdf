// The X11 backend against a real X server (Xvfb in CI): what a window paints
// must reach the screen, through shared memory and through XPutImage, inside
// its shape only; X input injected with XTest must arrive as the exact
// message streams the layer routes. A second connection plays the user and
// reads the screen back.
#include "X11Fixture.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace x11test;

// Each pass opens a backend of its own and closes it at the end, so the same checks run once over
// shared memory and once over XPutImage.
TEST_F(X11Test, PaintedPixelsReachTheScreenByEitherPath)
{
    for (bool sharedMemory : { true, false }) {
        SCOPED_TRACE(sharedMemory ? "MIT-SHM" : "XPutImage");
        openBackend(sharedMemory);
        HWND window = paintedWindow();
        ASSERT_NE(backend->xWindowOf(window), 0u);
        EXPECT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
        // The wait above reports only whether the match came; counting again puts the number of
        // pixels still wrong into the failure text.
        EXPECT_EQ(mismatches(patternAt), 0);
        EXPECT_EQ(backend->sharedMemory(), sharedMemory); // Xvfb shares memory with local clients

        // Another client covers part of the window and leaves: the Expose repaints what it hid.
        XSetWindowAttributes attributes {};
        // Override-redirect keeps a window manager from moving or framing the cover, so it lands
        // exactly on the chosen part of the window.
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(user, DefaultScreen(user));
        ::Window cover = XCreateWindow(user, DefaultRootWindow(user), kPlace.left + 20, kPlace.top + 10, 100, 50, 0,
            CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(user, cover);
        XSync(user, False);
        // The cover must be seen on the screen first. Otherwise the picture from the first paint
        // could satisfy the next wait, and the test would pass without any repaint.
        EXPECT_TRUE(serveUntil([&] { return mismatches(patternAt) > 0; })) << "the cover never showed";
        XDestroyWindow(user, cover);
        XSync(user, False);
        EXPECT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
        EXPECT_EQ(mismatches(patternAt), 0);
        DestroyWindow(window);
        backend.reset();
    }
}

TEST_F(X11Test, ShapeShowsTheRootOutsideTheRegion)
{
    openBackend();
    // The root has to be read before the window is shown, because the window then hides it. The
    // pixels are used row by row, 160 to a row.
    std::vector<uint32_t> root = screen(kPlace);
    ASSERT_EQ(root.size(), size_t(160 * 120));
    HWND window = paintedWindow();
    // An L: the left half whole and the bottom right quarter, with a hole cut in the left half.
    HRGN shape = CreateRectRgn(0, 0, 80, 120);
    HRGN corner = CreateRectRgn(80, 60, 160, 120);
    HRGN hole = CreateRectRgn(20, 20, 40, 40);
    CombineRgn(shape, shape, corner, RGN_OR);
    CombineRgn(shape, shape, hole, RGN_DIFF);
    // CombineRgn has already merged both regions into `shape`, so they can go. `shape` itself is
    // not deleted here: as in Win32, SetWindowRgn hands the region over to the window.
    DeleteObject(corner);
    DeleteObject(hole);
    SetWindowRgn(window, shape, true);
    // The same half-open bounds as the regions: (20, 20) is in the hole and (40, 40) is not, (100,
    // 59) lies outside the L and (100, 60) inside it.
    auto inside = [](int x, int y) { return (x < 80 || y >= 60) && !(x >= 20 && x < 40 && y >= 20 && y < 40); };
    // Outside the shape the saved root pixel is expected: (100, 30) is beyond the L, so it is
    // compared with root[30 * 160 + 100], which is root[4900].
    auto expected = [&](int x, int y) { return inside(x, y) ? patternAt(x, y) : root[size_t(y) * 160 + size_t(x)]; };
    EXPECT_TRUE(serveUntil([&] { return mismatches(expected) == 0; }));
    EXPECT_EQ(mismatches(expected), 0);

    SetWindowRgn(window, nullptr, true); // unshaped again: the whole pattern
    EXPECT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    EXPECT_EQ(mismatches(patternAt), 0);
}

TEST_F(X11Test, PointerEventsArriveAsRoutedMessages)
{
    struct Case {
        const char* name;
        uint64_t pauseMs; // between the two clicks, on the layer's clock
        std::vector<UINT> expected;
    };
    // The two cases differ only in the pause. Within the double click time the second press
    // arrives as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN; one millisecond past it, as an
    // ordinary press. The release is the same in both.
    const Case cases[] = {
        { "double click", 100, { WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP } },
        { "two clicks", kDoubleClickTime + 1,
            { WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP } },
    };
    openBackend();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = paintedWindow(u"TestDoubleClick");
        // The server sends pointer events to the window under the pointer, so the window has to be
        // on the screen before any input is injected.
        ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
        clear();
        int screenNumber = DefaultScreen(user);
        fake([&] { XTestFakeMotionEvent(user, screenNumber, kPlace.left + 10, kPlace.top + 20, CurrentTime); });
        ASSERT_TRUE(serveUntil([&] { return !inputOf(window, { WM_MOUSEMOVE }).empty(); }));
        fake([&] {
            XTestFakeButtonEvent(user, 1, True, CurrentTime);
            XTestFakeButtonEvent(user, 1, False, CurrentTime);
        });
        // The first click must be through the layer before the clock moves. Were it still under
        // way, it could be timed after the advance, and the pause between the clicks would vanish.
        ASSERT_TRUE(serveUntil([&] { return inputOf(window, { WM_LBUTTONUP }).size() == 1; }));
        // Only the layer's clock moves, nothing sleeps, so the time between the clicks does not
        // depend on the speed of the machine.
        clock.advance(c.pauseMs);
        fake([&] {
            XTestFakeButtonEvent(user, 1, True, CurrentTime);
            XTestFakeButtonEvent(user, 1, False, CurrentTime);
        });
        ASSERT_TRUE(serveUntil([&] { return inputOf(window, { WM_LBUTTONUP }).size() == 2; }));
        EXPECT_EQ(inputOf(window, { WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK }), c.expected);
        for (const Entry& e : log())
            if (e.window == window && e.message >= WM_MOUSEMOVE && e.message <= WM_LBUTTONDBLCLK) {
                // Positions are relative to the window: the pointer was put at kPlace plus (10,
                // 20), and x travels in the low word, y in the high word.
                EXPECT_EQ(LOWORD(e.lParam), 10);
                EXPECT_EQ(HIWORD(e.lParam), 20);
            }

        clear(); // the wheel goes to the focus
        // X has no wheel event: button 4 is a step up and button 5 a step down, each a press with
        // its release. Four button events must therefore give two wheel messages, not four.
        fake([&] {
            XTestFakeButtonEvent(user, 4, True, CurrentTime);
            XTestFakeButtonEvent(user, 4, False, CurrentTime);
            XTestFakeButtonEvent(user, 5, True, CurrentTime);
            XTestFakeButtonEvent(user, 5, False, CurrentTime);
        });
        ASSERT_TRUE(serveUntil([&] { return inputOf(window, { WM_MOUSEWHEEL }).size() == 2; }));
        std::vector<int> deltas;
        // The wheel delta is a signed value in the high word. The cast to short restores the sign:
        // 0xFF88 becomes -120 instead of 65416.
        for (const Entry& e : log())
            if (e.message == WM_MOUSEWHEEL)
                deltas.push_back(short(HIWORD(e.wParam)));
        EXPECT_EQ(deltas, (std::vector<int> { 120, -120 }));
        // Takes the pointer off the tested spot, so that the next pass's motion to the same
        // coordinates is a real move again and yields its WM_MOUSEMOVE.
        fake([&] { XTestFakeMotionEvent(user, screenNumber, 900, 900, CurrentTime); });
        DestroyWindow(window);
    }
}

TEST_F(X11Test, KeysArriveAsVirtualKeysAndCharacters)
{
    openBackend();
    HWND window = paintedWindow();
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    // The layer's own activation is checked first; the wait after it is for the X server's focus,
    // which decides where injected keys go.
    ASSERT_EQ(GetActiveWindow(), window);
    // The X focus follows the layer's activation once the window is mapped.
    ASSERT_TRUE(serveUntil([&] {
        ::Window focus;
        int revert;
        XGetInputFocus(user, &focus, &revert);
        return focus == backend->xWindowOf(window);
    }));
    clear();
    // Keycodes depend on the server's keyboard map, so they are looked up from keysyms.
    // XKeysymToKeycode gives 0 for a keysym that is on no key, hence the asserts.
    KeyCode shift = XKeysymToKeycode(user, XK_Shift_L), a = XKeysymToKeycode(user, XK_a),
            f5 = XKeysymToKeycode(user, XK_F5);
    ASSERT_NE(shift, 0);
    ASSERT_NE(a, 0);
    ASSERT_NE(f5, 0);
    fake([&] {
        XTestFakeKeyEvent(user, shift, True, CurrentTime);
        XTestFakeKeyEvent(user, a, True, CurrentTime);
        XTestFakeKeyEvent(user, a, False, CurrentTime);
        XTestFakeKeyEvent(user, shift, False, CurrentTime);
        XTestFakeKeyEvent(user, a, True, CurrentTime);
        XTestFakeKeyEvent(user, a, False, CurrentTime);
        XTestFakeKeyEvent(user, f5, True, CurrentTime);
        XTestFakeKeyEvent(user, f5, False, CurrentTime);
    });
    // Four keys go up: A, Shift, A again, F5. The F5 release is the last event injected, so once
    // it is counted the messages before it are in the log.
    ASSERT_TRUE(serveUntil([&] { return inputOf(window, { WM_KEYUP }).size() == 4; }));
    struct Key {
        UINT message;
        WPARAM wParam;
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> got;
    for (const Entry& e : log())
        if (e.window == window && (e.message == WM_KEYDOWN || e.message == WM_KEYUP || e.message == WM_CHAR))
            got.push_back({ e.message, e.wParam });
    // Key messages carry the virtual key, which has no case: 'A' both times. Shift shows only in
    // WM_CHAR, first 'A' and then 'a'. Shift (0x10) and F5 (0x74) produce no character.
    const std::vector<Key> expected {
        { WM_KEYDOWN, 0x10 },
        { WM_KEYDOWN, 'A' },
        { WM_CHAR, 'A' },
        { WM_KEYUP, 'A' },
        { WM_KEYUP, 0x10 },
        { WM_KEYDOWN, 'A' },
        { WM_CHAR, 'a' },
        { WM_KEYUP, 'A' },
        { WM_KEYDOWN, 0x74 },
        { WM_KEYUP, 0x74 },
    };
    // Must stop the test on a mismatch, since the loop below indexes both vectors by the size of
    // one.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, expected[i].message) << "at " << i;
        EXPECT_EQ(got[i].wParam, expected[i].wParam) << "at " << i;
    }
}

// By default X reports each repeat of a held key as a release followed by a press. The Win32
// stream expected here has repeated key-downs and a single key-up, so those releases in between
// must not come through.
TEST_F(X11Test, AHeldKeyRepeatsWithItsPreviousStateAndEndsWithOneRelease)
{
    openBackend();
    HWND window = paintedWindow();
    ASSERT_TRUE(serveUntil([&] {
        ::Window focus;
        int revert;
        XGetInputFocus(user, &focus, &revert);
        return focus == backend->xWindowOf(window);
    }));
    clear();
    // The server repeats a held key; a short delay makes it do so soon.
    unsigned oldDelay = 0, oldInterval = 0;
    // The repeat rate belongs to the server's keyboard, not to this connection, so the old values
    // are kept to be put back.
    XkbGetAutoRepeatRate(user, XkbUseCoreKbd, &oldDelay, &oldInterval);
    XkbSetAutoRepeatRate(user, XkbUseCoreKbd, 30, 10);
    KeyCode b = XKeysymToKeycode(user, XK_b);
    fake([&] { XTestFakeKeyEvent(user, b, True, CurrentTime); });
    // The result is stored, not asserted at once: a failing ASSERT returns from the test, which
    // would leave the key held down and the server with the short repeat rate.
    bool repeated = serveUntil([&] { return inputOf(window, { WM_KEYDOWN }).size() >= 3; });
    fake([&] { XTestFakeKeyEvent(user, b, False, CurrentTime); });
    XkbSetAutoRepeatRate(user, XkbUseCoreKbd, oldDelay, oldInterval);
    XSync(user, False);
    ASSERT_TRUE(repeated);
    ASSERT_TRUE(serveUntil([&] { return inputOf(window, { WM_KEYUP }).size() == 1; }));
    std::vector<std::pair<UINT, bool>> got; // message, lParam bit 30
    for (const Entry& e : log())
        if (e.window == window && (e.message == WM_KEYDOWN || e.message == WM_KEYUP || e.message == WM_CHAR)) {
            EXPECT_EQ(e.wParam, e.message == WM_CHAR ? WPARAM('b') : WPARAM('B'));
            // Bit 30 of lParam tells whether the key was already down before the message: 0 for a
            // fresh press, 1 for a repeat and for the release.
            got.emplace_back(e.message, (e.lParam >> 30) & 1);
        }
    // The first press is fresh; every later one is a repeat with its character; one release ends it.
    std::vector<std::pair<UINT, bool>> expected { { WM_KEYDOWN, false }, { WM_CHAR, false } };
    // The number of repeats varies, so the expected list grows to the length received, leaving one
    // place for the key-up. With 7 entries it goes from 2 to 4 to 6, and the key-up makes 7. An
    // even count can never match: for 8 it grows to 8 and ends at 9.
    while (expected.size() + 1 < got.size()) {
        expected.emplace_back(WM_KEYDOWN, true);
        expected.emplace_back(WM_CHAR, true);
    }
    expected.emplace_back(WM_KEYUP, true);
    EXPECT_EQ(got, expected);
    // Three key-downs, each with its character, and one key-up: 3 * 2 + 1.
    EXPECT_GE(got.size(), 7u);
}

TEST_F(X11Test, OtherClientsMoveResizeAndFocusTheWindow)
{
    openBackend();
    HWND first = paintedWindow();
    // Shown after `first`, this window takes the activation, so that `first` has something to gain
    // when the other client gives it the focus.
    HWND second = make(WS_POPUP, 400, 300, 50, 40);
    ShowWindow(second, SW_SHOW);
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    ASSERT_EQ(GetActiveWindow(), second);

    XMoveResizeWindow(user, backend->xWindowOf(first), 300, 200, 120, 90);
    XSync(user, False);
    RECT rect {};
    // The predicate refreshes `rect` on each try, so a failure prints the last place seen. The
    // expected edges are origin plus size: 300 + 120 = 420 and 200 + 90 = 290.
    EXPECT_TRUE(serveUntil([&] {
        GetWindowRect(first, &rect);
        return rect.left == 300 && rect.top == 200 && rect.right == 420 && rect.bottom == 290;
    })) << rect.left
        << "," << rect.top << " " << rect.right << "," << rect.bottom;
    EXPECT_FALSE(inputOf(first, { WM_SIZE }).empty());

    // Drops the activation messages from creating and showing the windows, which would spoil the
    // count of WM_ACTIVATE below.
    clear();
    XSetInputFocus(user, backend->xWindowOf(first), RevertToParent, CurrentTime);
    XSync(user, False);
    EXPECT_TRUE(serveUntil([&] { return GetActiveWindow() == first; }));

    // The focus goes to another client's window: ours is no longer active.
    XSetWindowAttributes attributes {};
    // With override-redirect the map takes effect without a window manager's consent.
    // XSetInputFocus fails with BadMatch on a window that is not viewable.
    attributes.override_redirect = True;
    ::Window other = XCreateWindow(user, DefaultRootWindow(user), 700, 600, 30, 30, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(user, other);
    XSync(user, False);
    XSetInputFocus(user, other, RevertToParent, CurrentTime);
    XSync(user, False);
    EXPECT_TRUE(serveUntil([&] { return GetActiveWindow() == nullptr; }));
    EXPECT_EQ(inputOf(first, { WM_ACTIVATE }).size(), 2u); // gained, then lost
    XDestroyWindow(user, other);
    XSync(user, False);
}

TEST_F(X11Test, LosingTheServerCallsTheHandlerOnceAndNeverExits)
{
    for (bool sharedMemory : { true, false }) {
        SCOPED_TRACE(sharedMemory ? "MIT-SHM" : "XPutImage");
        openBackend(sharedMemory);
        int calls = 0;
        backend->onConnectionLost([&] { ++calls; });
        HWND window = paintedWindow();
        ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
        // The server goes away under the backend (as when it dies): the next read or write fails.
        ASSERT_EQ(shutdown(ConnectionNumber(backend->display()), SHUT_RDWR), 0);
        // Gives the backend something to paint, so that the dead connection is met while drawing,
        // by whichever path this pass uses.
        InvalidateRect(window, nullptr, true);
        MSG message;
        // PeekMessage takes what is queued and returns; a blocking GetMessage could wait here for
        // a message that never comes.
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&message);
        backend->processEvents();
        // Getting here at all is part of the test: Xlib's default handler for a lost connection
        // ends the process.
        EXPECT_FALSE(backend->connected());
        EXPECT_EQ(calls, 1);
        // Everything after is harmless and the handler is not called again.
        MoveWindow(window, 10, 10, 50, 50, true);
        HRGN shape = CreateRectRgn(0, 0, 20, 20);
        SetWindowRgn(window, shape, true);
        HWND more = paintedWindow();
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&message);
        backend->processEvents();
        DestroyWindow(more);
        DestroyWindow(window);
        backend.reset();
        // Counted again after the backend is gone, so a second call during its teardown would show
        // too.
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(X11Test, AnotherThreadMovesTheWindowThroughItsOwner)
{
    openBackend();
    HWND window = paintedWindow();
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    std::thread other(
        [&] { SetWindowPos(window, nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); });
    // Asks the server through the user's connection, so the move counts only once it has reached
    // the X window, not when the layer has merely noted it.
    auto placed = [&] {
        XWindowAttributes attributes {};
        XGetWindowAttributes(user, backend->xWindowOf(window), &attributes);
        return attributes.x == 500 && attributes.y == 400;
    };
    // The owning thread answers the other's sends and, woken by the backend, applies the move.
    EXPECT_TRUE(serveUntil(placed));
    // The join has to come after serving. Joined first, this thread would stop answering while the
    // other waits for it inside SetWindowPos, and neither would go on.
    other.join();
}

// A request a caller left in Xlib's buffer must reach the server before the
// thread sleeps in its queue's wait, or nothing would ever send it. Another
// client watches for it and then wakes the sleeping thread either way.
TEST_F(X11Test, RequestsLeftInXlibsBufferLeaveBeforeTheThreadSleeps)
{
    openBackend();
    HWND window = make(WS_POPUP, kPlace.left, kPlace.top, 40, 30);
    // Fetched here so that the watcher needs only the window's id, which is valid on any
    // connection, and never calls the backend from its own thread.
    const ::Window xWindow = backend->xWindowOf(window);
    ASSERT_NE(xWindow, 0u);
    Display* own = backend->display();
    // Interning the atom is a round trip that would flush the buffer, so it is done before the
    // request under test is made.
    const Atom property = XInternAtom(own, "OV3D_TEST_BUFFERED", False);
    XSync(own, False);
    const DWORD sleeper = GetCurrentThreadId();
    // Holds the property change back until the watcher's event selection has reached the server; a
    // change made earlier would send it no event. It is fulfilled even if the display cannot be
    // opened, so the wait ends.
    std::promise<void> watching;
    std::atomic<bool> seen { false };
    std::thread watcher([&] {
        Display* other = XOpenDisplay(nullptr);
        if (other)
            XSelectInput(other, xWindow, PropertyChangeMask);
        if (other)
            XSync(other, False);
        watching.set_value();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (other && !seen && std::chrono::steady_clock::now() < deadline) {
            // XPending comes before the poll because Xlib may already have read events into its
            // own queue, where polling the socket would not see them.
            while (XPending(other)) {
                XEvent event;
                XNextEvent(other, &event);
                seen = seen || (event.type == PropertyNotify && event.xproperty.atom == property);
            }
            // The poll is limited to 100 ms, so the deadline is looked at again even if nothing
            // arrives.
            pollfd p { ConnectionNumber(other), POLLIN, 0 };
            if (!seen)
                poll(&p, 1, 100);
        }
        if (other)
            XCloseDisplay(other);
        // Posted only after the watching is over. An earlier message would wake the sleeper, whose
        // next Xlib calls could flush the buffer and hide a missing flush.
        PostThreadMessage(sleeper, WM_USER, 0, 0);
    });
    watching.get_future().wait();
    // Xlib takes data of format 32 as an array of long, even where long has 64 bits.
    const long value = 7;
    XChangeProperty(own, xWindow, property, XA_INTEGER, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&value), 1); // buffered, not flushed
    MSG message;
    while (GetMessage(&message, nullptr, 0, 0) > 0 && message.message != WM_USER)
        DispatchMessage(&message);
    watcher.join();
    EXPECT_TRUE(seen) << "the buffered request never reached the server while the thread slept";
}

TEST_F(X11Test, OwnedPopupsBypassTheWindowManagerAndNoWindowIsDecorated)
{
    openBackend();
    HWND owner = make(WS_POPUP, 10, 10, 40, 40);
    const struct {
        const char* name;
        HWND owner;
        bool overrideRedirect;
    } cases[] = { { "unowned", nullptr, false }, { "owned", owner, true } };
    Atom hintsAtom = XInternAtom(user, "_MOTIF_WM_HINTS", False);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = make(WS_POPUP, 60, 60, 30, 30, c.owner);
        ShowWindow(window, SW_SHOWNA);
        // The backend and the user have separate connections, and the server keeps no order
        // between them. Syncing the backend's makes sure its requests are done before the user
        // asks.
        XSync(backend->display(), False);
        XWindowAttributes attributes {};
        ASSERT_TRUE(XGetWindowAttributes(user, backend->xWindowOf(window), &attributes));
        EXPECT_EQ(bool(attributes.override_redirect), c.overrideRedirect);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        ASSERT_EQ(XGetWindowProperty(user, backend->xWindowOf(window), hintsAtom, 0, 5, False, hintsAtom, &type,
                      &format, &count, &after, &data),
            Success);
        // Guards the reads of hints[0] and hints[2]; as format 32 data, the five values come back
        // as an array of long.
        ASSERT_EQ(count, 5u);
        const long* hints = reinterpret_cast<const long*>(data);
        EXPECT_EQ(hints[0] & 2, 2); // decorations given
        EXPECT_EQ(hints[2], 0); // and none wanted
        XFree(data);
        DestroyWindow(window);
        XSync(backend->display(), False);
        EXPECT_EQ(backend->xWindowOf(window), 0u);
    }
}

// Needs no server. The rows cover letters of either case, keypad digits apart from the main ones,
// right Control folded into the common code, and the keysym of Shift+Tab giving plain Tab. A
// keysym without a virtual key, such as eacute, gives 0.
TEST(X11KeyTable, KeysymsMapToVirtualKeys)
{
    const struct {
        unsigned long keysym;
        unsigned virtualKey;
    } cases[] = {
        { XK_a, 'A' },
        { XK_Z, 'Z' },
        { XK_0, '0' },
        { XK_F1, 0x70 },
        { XK_F12, 0x7B },
        { XK_KP_3, 0x63 },
        { XK_Return, 0x0D },
        { XK_Escape, 0x1B },
        { XK_Left, 0x25 },
        { XK_Delete, 0x2E },
        { XK_ISO_Left_Tab, 0x09 },
        { XK_comma, 0xBC },
        { XK_Control_R, 0x11 },
        { XK_eacute, 0 },
        { 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::virtualKeyOfKeysym(c.keysym), c.virtualKey) << std::hex << c.keysym;
}

} // namespace
