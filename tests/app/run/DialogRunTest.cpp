// The program's own-thread dialogs as a user meets them: while the database
// root trickles in from a loopback server, another X client finds the splash
// on the screen and grabs it, and the log keeps each step it showed; with
// root.proxy.host naming squid (Basic) in front of that server, the proxy
// dialog comes up on the HTTP thread, XTest types the answer, the globe loads
// and no log holds the password.
#include "ProgramHarness.h"
#include "net/LoopbackServer.h"
#include "ui/dialogs/ProxyDialogTyping.h"
#include "ui/dialogs/SquidPeer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace programrun;

constexpr const char* kSplashTitle = "Ostravelian 3D Pelorn"; // string 40021
constexpr const char* kProxyTitle = "Proxy Authentication"; // dialog 125
// The splash's texts, strings 40069, 40017, 40018 and 40020.
constexpr const char* kStarting = "Starting Quorvex";
constexpr const char* kLoadingRoot = "Loading the globe database...";
constexpr const char* kCreatingDisplay = "Creating the display...";
constexpr const char* kConnecting = "Starting the data connection...";

// The texts of the status lines of a log, in order.
std::vector<std::string> splashSteps(const std::string& log)
{
    std::vector<std::string> steps;
    const std::string mark = "status: ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const size_t end = log.find('\n', at);
        steps.push_back(log.substr(at + mark.size(), end == std::string::npos ? end : end - at - mark.size()));
    }
    return steps;
}

// The bundled globe over HTTP as a data server serves it; the database
// root's last bytes wait until the test lets them go.
class HeldGlobeServer {
public:
    HeldGlobeServer()
        : server_([this](const ReceivedRequest& request, size_t) { return answer(request); })
    {
    }
    uint16_t port() const { return server_.port(); }
    void release() { release_.set_value(); }

private:
    Reply answer(const ReceivedRequest& request)
    {
        const size_t start = request.head.find(' ');
        const size_t end = start == std::string::npos ? start : request.head.find(' ', start + 1);
        std::string name = end == std::string::npos ? "" : request.head.substr(start + 1, end - start - 1);
        // Through a proxy the target is absolute: only the path counts.
        if (const size_t scheme = name.find("://"); scheme != std::string::npos)
            name = name.substr(std::min(name.size(), name.find('/', scheme + 3)));
        name = name.empty() ? name : name.substr(1);
        if (name.rfind("flatfile?", 0) == 0)
            name = name.substr(9);
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos
            || !fs::is_regular_file(fs::path(GLOBE) / name))
            return Reply(LoopbackServer::answer(404, "no such packet"));
        const std::string whole = LoopbackServer::answer(200, readText(fs::path(GLOBE) / name));
        if (name != "dbRoot.v4" || whole.size() < 200)
            return Reply(whole);
        Reply held(whole.substr(0, whole.size() - 100));
        held.unsolicited = whole.substr(whole.size() - 100);
        held.unsolicitedAfter = released_;
        return held;
    }

    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    LoopbackServer server_;
};

// The user's X client: finds top-level windows by name as they map, grabs
// them and types.
class Screen {
public:
    Screen()
        : display_(XOpenDisplay(nullptr))
    {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // windows come and go during a walk
        if (display_ != nullptr)
            XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    }
    ~Screen()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    Window focus()
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        return focused;
    }

    // A viewable top-level named title, waiting for maps up to the harness's
    // start time; 0 when none came.
    Window waitForWindow(const char* title)
    {
        Window found = 0;
        waitFor([&] { return (found = find(title)) != 0; });
        return found;
    }
    // Waits on the connection until done holds, at most the harness's start
    // time; X events (maps, the server's answers) end each wait early.
    bool waitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMilliseconds);
        for (;;) {
            if (done())
                return true;
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                      .count();
            if (left <= 0)
                return false;
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
            }
            pollfd fd { ConnectionNumber(display_), POLLIN, 0 };
            poll(&fd, 1, int(std::min<long long>(left, 100))); // a paint of another client sends us no event
        }
    }
    Window find(const char* title)
    {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes {};
            if (XFetchName(display_, children[i], &name) && name != nullptr && std::strcmp(name, title) == 0
                && XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
            if (name != nullptr)
                XFree(name);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }
    // The window's pixels as rows of RGB, written to path as PNG.
    bool grab(Window window, const fs::path& path, int& width, int& height, std::vector<uint8_t>& rgb)
    {
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(display_, window, &attributes))
            return false;
        XImage* image = XGetImage(
            display_, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        width = image->width;
        height = image->height;
        rgb.clear();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                rgb.insert(rgb.end(), { uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel) });
            }
        XDestroyImage(image);
        png_image png {};
        png.version = PNG_IMAGE_VERSION;
        png.width = png_uint_32(width);
        png.height = png_uint_32(height);
        png.format = PNG_FORMAT_RGB;
        return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    }

private:
    Display* display_;
};

// Light pixels (the dialog's face) and dark ones (text) in the rows of the
// splash's text line, the middle third.
std::pair<int, int> facePixels(int width, int height, const std::vector<uint8_t>& rgb)
{
    int light = 0, dark = 0;
    for (int y = height / 3; y < 2 * height / 3; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            light += int(p[0]) + p[1] + p[2] > 500;
            dark += int(p[0]) + p[1] + p[2] < 200;
        }
    return { light, dark };
}

TEST_F(ProgramRun, TheSplashShowsWhileTheDatabaseRootTrickles)
{
    Screen screen;
    ASSERT_TRUE(screen.open());
    HeldGlobeServer server;
    writeUserLocal(
        "[qffdbBackdoor] 0\n[server] { [host] \"127.0.0.1\" [port] " + std::to_string(server.port()) + " }\n");
    Program program(top, {});
    ASSERT_TRUE(program.started());
    const Window splash = screen.waitForWindow(kSplashTitle);
    ASSERT_NE(splash, 0u) << program.errors();
    // The first paint may come after the map, and the text after the face:
    // grabbed until both show.
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    auto painted = [&] {
        if (!screen.grab(splash, top / "splash.png", width, height, rgb))
            return false;
        const auto [face, text] = facePixels(width, height, rgb);
        return face > width * height / 6 && text > 40;
    };
    ASSERT_TRUE(screen.waitFor(painted)) << "no face with text on the splash: " << (top / "splash.png");
    EXPECT_EQ(program.frames(), 0u) << "the database root is still loading";
    // The steps the splash showed (the log keeps each text its line took):
    // the start, then the database root, which is what it shows now.
    EXPECT_EQ(splashSteps(program.log()), (std::vector<std::string> { kStarting, kLoadingRoot }));
    server.release();
    expectGlobe(program);
    EXPECT_EQ(screen.find(kSplashTitle), 0u) << "the splash is gone once the main loop runs";
    // The display and the graphics share one text; then the data connection.
    EXPECT_EQ(splashSteps(program.log()),
        (std::vector<std::string> { kStarting, kLoadingRoot, kCreatingDisplay, kCreatingDisplay, kConnecting }))
        << program.log();
    const std::string log = program.log();
    EXPECT_LT(log.find("status: " + std::string(kLoadingRoot)), log.find("Attempting to load the dbroot"));
    expectOrderedShutdown(program);
}

TEST_F(ProgramRun, TheProxyDialogIsAnsweredOnTheHttpThreadAndTheGlobeLoadsThroughSquid)
{
    Screen screen;
    ASSERT_TRUE(screen.open());
    dialogtest::SquidPeer squid;
    ASSERT_NE(squid.port(), 0) << "squid did not start (see the peers: lines above)";
    HeldGlobeServer server;
    server.release(); // nothing held: the dialog is what the start waits for
    writeUserLocal(
        "[qffdbBackdoor] 0\n[server] { [host] \"127.0.0.1\" [port] " + std::to_string(server.port()) + " }\n");
    // The socket client: the one that goes through root.proxy.*.
    Program program(
        top, { "-httpLibrary", "internal", "-proxy.host", "127.0.0.1", "-proxy.port", std::to_string(squid.port()) });
    ASSERT_TRUE(program.started());
    const Window dialog = screen.waitForWindow(kProxyTitle);
    ASSERT_NE(dialog, 0u) << program.errors();
    // The dialog takes the focus when it maps; the user name edit has it.
    ASSERT_TRUE(screen.waitFor([&] { return screen.focus() == dialog; }));
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(dialogtest::waitFor(screen.display(), [&] {
        const std::vector<uint32_t> rows = dialogtest::passwordRows(screen.display(), dialog);
        return std::count(rows.begin(), rows.end(), 0xFFFFFFu) > long(rows.size() / 2); // the edit painted
    }));
    EXPECT_TRUE(screen.grab(dialog, top / "proxy.png", width, height, rgb));
    ASSERT_TRUE(dialogtest::typeProxyAnswer(screen.display(), dialog, "alice", "s3cret"));
    expectGlobe(program);
    EXPECT_EQ(screen.find(kProxyTitle), 0u);
    const std::string logs = program.errors() + program.log();
    for (const char* secret : { "s3cret", "YWxpY2U6czNjcmV0" })
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    expectOrderedShutdown(program);
}

} // namespace
