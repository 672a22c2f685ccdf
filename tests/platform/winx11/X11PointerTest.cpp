// The desktop's side of input: characters beyond Latin-1 through the input
// method, the capture as a pointer grab, SetCursorPos as a warp, cursors from
// the cursor font or the resource bundle, and the bell, seen by the user's
// connection.
#include "X11Fixture.h"

#include "platform/win/Backend.h"
#include "platform/win/ResourceBundle.h"

#include <filesystem>
#include <fstream>

#include <X11/XKBlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/Xfixes.h>

namespace {

using namespace x11test;

// Drives the backend with XTest keys and pointer moves from the user's connection and compares the
// messages the window logs, or the cursor and bell the server reports. Tests start from a window
// that has the focus and is fully painted, then clear the log so that only their own input counts.
// Two connections are in play, and the server keeps order only within one, so a sync on the
// backend's connection comes before the user's looks at its effect. Keyboard map and pointer
// belong to the server, so tests that change them put them back.
class X11InputTest : public X11Test {
public:
    HWND focusedWindow()
    {
        HWND window = paintedWindow();
        // Fake keys go to the focused window, so typing must wait for the focus. The check is an
        // EXPECT because an ASSERT cannot return from a function that has a value to give.
        EXPECT_TRUE(serveUntil([&] {
            ::Window focus;
            int revert;
            XGetInputFocus(user, &focus, &revert);
            return focus == backend->xWindowOf(window) && mismatches(patternAt) == 0;
        }));
        return window;
    }
};

TEST_F(X11InputTest, KeysTypeWhatTheirKeysymsSay)
{
    openBackend();
    HWND window = focusedWindow();
    // A spare key code, given keysyms no Latin-1 lookup knows.
    int low = 0, high = 0;
    XDisplayKeycodes(user, &low, &high);
    KeyCode spare = 0;
    // Searches from the highest code down and stops at the first one with no symbol on its plain
    // level.
    for (int code = high; code >= low && !spare; --code)
        if (XkbKeycodeToKeysym(user, KeyCode(code), 0, 0) == NoSymbol)
            spare = KeyCode(code);
    ASSERT_NE(spare, 0);
    // A character without a virtual key is expected as kPacketKey with the text in WM_CHAR.
    // Keysyms from 0x1000000 up carry the code point: 0x1D11E less 0x10000 is 0xD11E, whose upper
    // ten bits 0x34 give 0xD834 and whose lower ten 0x11E give 0xDD1E.
    const struct {
        const char* name;
        KeySym keysym;
        std::vector<std::pair<UINT, WPARAM>> expected;
    } cases[] = {
        { "euro sign, no key of its own", XK_EuroSign,
            { { WM_KEYDOWN, X11Backend::kPacketKey }, { WM_CHAR, 0x20AC }, { WM_KEYUP, X11Backend::kPacketKey } } },
        { "Cyrillic", XK_Cyrillic_zhe,
            { { WM_KEYDOWN, X11Backend::kPacketKey }, { WM_CHAR, 0x0436 }, { WM_KEYUP, X11Backend::kPacketKey } } },
        { "beyond the first plane: a pair", 0x1000000 + 0x1D11E,
            { { WM_KEYDOWN, X11Backend::kPacketKey }, { WM_CHAR, 0xD834 }, { WM_CHAR, 0xDD1E },
                { WM_KEYUP, X11Backend::kPacketKey } } },
        { "a key with a virtual key", XK_q, { { WM_KEYDOWN, 'Q' }, { WM_CHAR, 'q' }, { WM_KEYUP, 'Q' } } },
        { "Delete types nothing", XK_Delete, { { WM_KEYDOWN, 0x2E }, { WM_KEYUP, 0x2E } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeySym keysyms[1] = { c.keysym };
        XChangeKeyboardMapping(user, spare, 1, keysyms, 1);
        XSync(user, False);
        // The backend's connection caches the keyboard map. The key must not be pressed before
        // that cache shows the new symbol, or the press would be read with the previous row's.
        ASSERT_TRUE(serveUntil([&] { return XkbKeycodeToKeysym(backend->display(), spare, 0, 0) == c.keysym; }));
        clear();
        fake([&] {
            XTestFakeKeyEvent(user, spare, True, CurrentTime);
            XTestFakeKeyEvent(user, spare, False, CurrentTime);
        });
        // The release comes last in each row, so once it is logged the key press and its
        // characters are there too.
        ASSERT_TRUE(serveUntil([&] { return !inputOf(window, { WM_KEYUP }).empty(); }));
        std::vector<std::pair<UINT, WPARAM>> got;
        for (const Entry& e : log())
            if (e.window == window && (e.message == WM_KEYDOWN || e.message == WM_KEYUP || e.message == WM_CHAR))
                got.emplace_back(e.message, e.wParam);
        EXPECT_EQ(got, c.expected);
    }
    // The map outlives this connection, so the spare code is emptied again for whoever uses the
    // server next.
    KeySym none[1] = { NoSymbol };
    XChangeKeyboardMapping(user, spare, 1, none, 1);
    XSync(user, False);
}

TEST_F(X11InputTest, TheCaptureHoldsThePointerOutsideTheWindow)
{
    openBackend();
    HWND window = focusedWindow();
    int screenNumber = DefaultScreen(user);
    // The pointer enters the window first, so the later move starts from inside it.
    fake([&] { XTestFakeMotionEvent(user, screenNumber, kPlace.left + 10, kPlace.top + 10, CurrentTime); });
    ASSERT_TRUE(serveUntil([&] { return !inputOf(window, { WM_MOUSEMOVE }).empty(); }));

    // Captured, with no button down: moves and a click far outside still reach the window.
    SetCapture(window);
    clear();
    fake([&] {
        // The window covers 40 to 200 by 30 to 150, so (700, 500) is far outside and only the
        // capture can bring these events to it.
        XTestFakeMotionEvent(user, screenNumber, 700, 500, CurrentTime);
        XTestFakeButtonEvent(user, 1, True, CurrentTime);
        XTestFakeButtonEvent(user, 1, False, CurrentTime);
    });
    ASSERT_TRUE(serveUntil([&] { return !inputOf(window, { WM_LBUTTONUP }).empty(); }));
    // The exact list also rules out extra moves between the jump and the click.
    EXPECT_EQ(inputOf(window, { WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP }),
        (std::vector<UINT> { WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP }));
    for (const Entry& e : log())
        if (e.window == window && e.message == WM_MOUSEMOVE) {
            // Positions stay relative to the window even outside it: 700 - 40 = 660 and 500 - 30 =
            // 470.
            EXPECT_EQ(GET_X_LPARAM(e.lParam), 700 - kPlace.left);
            EXPECT_EQ(GET_Y_LPARAM(e.lParam), 500 - kPlace.top);
        }

    // Released: moves outside go elsewhere.
    ReleaseCapture();
    clear();
    fake([&] { XTestFakeMotionEvent(user, screenNumber, 710, 510, CurrentTime); });
    XSetWindowAttributes attributes {};
    // Keeps a window manager from framing or moving the marker, so its place is exactly the one
    // asked for.
    attributes.override_redirect = True;
    // A window of the user's, moved onto, shows the move has been served.
    ::Window marker = XCreateWindow(user, DefaultRootWindow(user), 600, 400, 10, 10, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect, &attributes);
    XSelectInput(user, marker, EnterWindowMask);
    XMapRaised(user, marker);
    XSync(user, False);
    // Inside the marker's ten pixels from (600, 400). The server handles the user's requests in
    // order, so the enter event proves that the earlier move to (710, 510) is done, and a missing
    // WM_MOUSEMOVE is then no matter of timing.
    fake([&] { XTestFakeMotionEvent(user, screenNumber, 605, 405, CurrentTime); });
    XEvent entered;
    ASSERT_TRUE(serveUntil([&] { return XCheckTypedWindowEvent(user, marker, EnterNotify, &entered); }));
    EXPECT_TRUE(inputOf(window, { WM_MOUSEMOVE }).empty());
    XDestroyWindow(user, marker);
    fake([&] { XTestFakeMotionEvent(user, screenNumber, 900, 900, CurrentTime); });
}

TEST_F(X11InputTest, SetCursorPosWarpsThePointerWithOneMove)
{
    openBackend();
    HWND window = focusedWindow();
    clear();
    SetCursorPos(kPlace.left + 33, kPlace.top + 44);
    XSync(backend->display(), False); // the warp is done before the user asks
    ::Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(user, DefaultRootWindow(user), &root, &child, &x, &y, &wx, &wy, &mask);
    EXPECT_EQ(x, kPlace.left + 33);
    EXPECT_EQ(y, kPlace.top + 44);
    // The server's echo of the warp is no second move. It is queued for the
    // backend before the server answers a round trip made after the warp.
    XSync(backend->display(), False);
    backend->processEvents();
    pump();
    // Exactly one: none would mean the warp went unreported, two that the server's echo was
    // counted as well.
    ASSERT_EQ(inputOf(window, { WM_MOUSEMOVE }).size(), 1u);
    for (const Entry& e : log())
        if (e.message == WM_MOUSEMOVE) {
            // Relative to the window, so the offsets added to kPlace come back unchanged.
            EXPECT_EQ(LOWORD(e.lParam), 33);
            EXPECT_EQ(HIWORD(e.lParam), 44);
        }
    fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), 900, 900, CurrentTime); });
}

TEST_F(X11InputTest, CursorsComeFromTheCursorFont)
{
    int eventBase, errorBase;
    ASSERT_TRUE(XFixesQueryExtension(user, &eventBase, &errorBase)) << "the X server lacks XFIXES";
    openBackend();
    focusedWindow();
    clear();
    // The server shows the cursor of the window under the pointer, so the pointer has to be over
    // ours before any image is read.
    fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), kPlace.left + 50, kPlace.top + 50, CurrentTime); });
    ASSERT_TRUE(serveUntil([&] { return !log().empty(); })); // the pointer is over our window
    // What the screen shows, as its pixels.
    auto shown = [&] {
        // The cursor change must have reached the server before the other connection asks for the
        // image.
        XSync(backend->display(), False);
        std::vector<unsigned long> pixels;
        if (XFixesCursorImage* image = XFixesGetCursorImage(user)) {
            // XFixes gives one unsigned long for each pixel, width times height of them; they are
            // copied because the image is freed next.
            pixels.assign(image->pixels, image->pixels + size_t(image->width) * image->height);
            XFree(image);
        }
        return pixels;
    };
    const int ids[] = { IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_SIZENS, IDC_SIZEALL, IDC_HAND };
    std::vector<std::vector<unsigned long>> images;
    for (int id : ids) {
        SetCursor(LoadCursor(nullptr, id));
        images.push_back(shown());
        EXPECT_FALSE(images.back().empty()) << id;
    }
    // Compares each pair once; the six ids make fifteen pairs, and two equal images would mean two
    // ids share a shape.
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t k = i + 1; k < images.size(); ++k)
            EXPECT_NE(images[i], images[k]) << ids[i] << " and " << ids[k] << " look the same";
    SetCursor(nullptr); // none: nothing shows
    // The top byte of a pixel is its alpha, so zero there means fully transparent.
    for (unsigned long pixel : shown())
        EXPECT_EQ(pixel >> 24, 0u);
    SetCursor(LoadCursor(nullptr, IDC_IBEAM));
    // Index 1 is the I-beam from the list above; it must look the same again after the cursor was
    // hidden.
    EXPECT_EQ(shown(), images[1]);
    fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), 900, 900, CurrentTime); });
}

// A module's cursor shows its own image and hot spot; a file that is not a
// cursor shows the arrow; an id the module lacks gives no cursor.
TEST_F(X11InputTest, BundleCursorsShowTheirImages)
{
    int eventBase, errorBase;
    ASSERT_TRUE(XFixesQueryExtension(user, &eventBase, &errorBase)) << "the X server lacks XFIXES";
    std::string pattern = std::filesystem::temp_directory_path() / "bundle_cursor.XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the string's own buffer, and the folder
    // path is taken only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    std::filesystem::create_directory(folder / "orrinres");
    // Three kinds of entry: 7 has a real cursor, 8 a file with other content, and 9 a file that is
    // not written at all. Id 10 is left out on purpose for the lookup below.
    std::ofstream(folder / "orrinres" / "images.txt")
        << "cursor 7 \"drawn.cur\"\ncursor 8 \"broken.cur\"\ncursor 9 \"absent.cur\"\n";
    std::ofstream(folder / "orrinres" / "broken.cur") << "not a cursor";
    // 24x20, hot spot (5, 13): opaque red on the left half, transparent on the right.
    XcursorImage* drawn = XcursorImageCreate(24, 20);
    drawn->xhot = 5;
    drawn->yhot = 13;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            drawn->pixels[y * 24 + x] = x < 12 ? 0xFFFF0000u : 0u;
    // The wrapper lives on the stack and only points at the image, so the image alone is destroyed
    // after saving.
    XcursorImages one { 1, &drawn, nullptr };
    ASSERT_TRUE(XcursorFilenameSaveImages((folder / "orrinres" / "drawn.cur").c_str(), &one));
    XcursorImageDestroy(drawn);
    auto module = openResourceModule(folder, "orrinres", "en");
    ASSERT_NE(module, nullptr);

    const HCURSOR cursor = LoadCursor(module.get(), 7);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(LoadCursor(module.get(), 7), cursor); // one handle per file
    // An id that is not listed gives null, unlike id 9, which is listed and shows the arrow
    // although its file is missing.
    EXPECT_EQ(LoadCursor(module.get(), 10), nullptr);
    // A stock cursor does not come from a file, so it has no path to report.
    EXPECT_EQ(cursorFile(LoadCursor(nullptr, IDC_ARROW)), nullptr);
    ASSERT_NE(cursorFile(cursor), nullptr);
    EXPECT_EQ(*cursorFile(cursor), folder / "orrinres" / "drawn.cur");

    openBackend();
    focusedWindow();
    clear();
    fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), kPlace.left + 50, kPlace.top + 50, CurrentTime); });
    ASSERT_TRUE(serveUntil([&] { return !log().empty(); }));
    struct Shown {
        int width = 0, height = 0, hotX = 0, hotY = 0;
        std::vector<unsigned long> pixels;
    };
    auto shown = [&] {
        XSync(backend->display(), False);
        Shown out;
        if (XFixesCursorImage* image = XFixesGetCursorImage(user)) {
            out = { image->width, image->height, image->xhot, image->yhot,
                std::vector<unsigned long>(image->pixels, image->pixels + size_t(image->width) * image->height) };
            XFree(image);
        }
        return out;
    };
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    // Taken first, as the reference for the two entries that must fall back to the arrow.
    const Shown arrow = shown();
    SetCursor(cursor);
    const Shown ours = shown();
    EXPECT_EQ(ours.width, 24);
    EXPECT_EQ(ours.height, 20);
    EXPECT_EQ(ours.hotX, 5);
    EXPECT_EQ(ours.hotY, 13);
    // The index runs row by row, so i % 24 is the column: 0 to 11 are red, 12 to 23 clear. The
    // mask keeps the 32 bits that hold the colour, since unsigned long may be wider.
    for (size_t i = 0; i < ours.pixels.size(); ++i)
        ASSERT_EQ(ours.pixels[i] & 0xFFFFFFFFu, i % 24 < 12 ? 0xFFFF0000u : 0u) << i;
    const HCURSOR broken = LoadCursor(module.get(), 8);
    ASSERT_NE(broken, nullptr);
    SetCursor(broken);
    EXPECT_EQ(shown().pixels, arrow.pixels);
    SetCursor(LoadCursor(module.get(), 9)); // named, but the file is missing
    EXPECT_EQ(shown().pixels, arrow.pixels);
    SetCursor(cursor); // made once, shown again
    EXPECT_EQ(shown().pixels, ours.pixels);
    fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), 900, 900, CurrentTime); });
    std::filesystem::remove_all(folder);
}

TEST_F(X11InputTest, MessageBeepRingsTheBell)
{
    // The version numbers go in as those of the headers and come out as the server's, so they must
    // be set before the call.
    int opcode, eventBase, errorBase, major = XkbMajorVersion, minor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(user, &opcode, &eventBase, &errorBase, &major, &minor));
    // Selected before the beep, since the server does not report a bell to a client that asks
    // afterwards.
    XkbSelectEvents(user, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(user, False);
    openBackend();
    EXPECT_TRUE(MessageBeep(0));
    XEvent event {};
    bool rang = serveUntil([&] {
        while (XPending(user)) {
            XNextEvent(user, &event);
            // XKB events share a single event code, the extension's base, and the kind is in
            // xkb_type, so both have to match.
            if (event.type == eventBase && reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbBellNotify)
                return true;
        }
        return false;
    });
    EXPECT_TRUE(rang);
}

} // namespace
