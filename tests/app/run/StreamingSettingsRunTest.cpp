// The settings streaming reads on its own threads reach it in the running
// program: the bundled globe is served over HTTP by a loopback server that
// keeps every request it receives, so what the fetcher sends (its cookies)
// and what it asks for again is seen from the outside; values changed while
// the program runs are set through an on-screen control, clicked through
// XTest on an X server of the test's own.
#include "ProgramHarness.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace programrun;

// The globe folder as a data server serves it: "/dbRoot.v4" is the file
// dbRoot.v4, "/flatfile?<name>" the file <name>; plain file names only. A
// test may answer some requests itself (override returns an empty text to
// leave the request to the folder).
class GlobeServer {
public:
    using Override = std::function<std::string(const std::string& target)>;

    explicit GlobeServer(Override override = {})
        : override_(std::move(override))
        , server_([this](const ReceivedRequest& request, size_t) { return Reply(answer(request)); })
    {
    }
    uint16_t port() const { return server_.port(); }
    std::vector<ReceivedRequest> received() { return server_.received(); }
    // The first request head holding text, or an empty text.
    std::string headWith(const std::string& text)
    {
        for (const ReceivedRequest& request : received())
            if (request.head.find(text) != std::string::npos)
                return request.head;
        return {};
    }
    // How many request heads hold text (and also, when given, more).
    size_t countWith(const std::string& text, const std::string& more = "")
    {
        size_t count = 0;
        for (const ReceivedRequest& request : received())
            count += request.head.find(text) != std::string::npos && request.head.find(more) != std::string::npos;
        return count;
    }

private:
    std::string answer(const ReceivedRequest& request)
    {
        const size_t start = request.head.find(' ');
        const size_t end = start == std::string::npos ? start : request.head.find(' ', start + 1);
        if (end == std::string::npos)
            return LoopbackServer::answer(400, "");
        const std::string target = request.head.substr(start + 1, end - start - 1);
        if (override_) {
            const std::string own = override_(target);
            if (!own.empty())
                return own;
        }
        std::string name = target.substr(1);
        if (name.rfind("flatfile?", 0) == 0)
            name = name.substr(9);
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos
            || !fs::is_regular_file(fs::path(GLOBE) / name))
            return LoopbackServer::answer(404, "no such packet");
        return LoopbackServer::answer(200, readText(fs::path(GLOBE) / name));
    }

    Override override_;
    LoopbackServer server_;
};

class StreamingSettingsRun : public ProgramRun {
protected:
    std::string serverSettings(const GlobeServer& server, const std::string& more = "")
    {
        return "[qffdbBackdoor] 0\n[server] { [host] \"127.0.0.1\" [port] " + std::to_string(server.port()) + more
            + " }\n";
    }
    // Waits (while the program runs) until the server received a request
    // holding text; its head.
    std::string waitForRequestWith(Program& program, GlobeServer& server, const std::string& text)
    {
        waitUntil(top, [&] { return !server.headWith(text).empty() || !program.running(); });
        return server.headWith(text);
    }
};

// The usage statistics put their record into the second cookie pair once the
// provider table is made, after the fetcher's snapshot was first taken; the
// fetcher sends it with the first pair, as one "Cookie" line, with every
// packet request (the streaming ones all come after the start-up).
TEST_F(StreamingSettingsRun, TheUsageStatisticsCookieGoesOutWithEveryPacketRequest)
{
    GlobeServer server;
    writeUserLocal(serverSettings(server, " [cookieName] \"Session\" [cookieValue] \"s-1\"")
        + "[export] { [provider] { [info] { <mwStruct> [reported] { <mwInt> [id] 7 <mwBool> [report] 1 } } } }\n");
    Program program(top, {});
    ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
    ASSERT_FALSE(waitForRequestWith(program, server, "GET /flatfile?").empty()) << program.errors();
    for (const ReceivedRequest& request : server.received()) {
        if (request.head.find("GET /flatfile?") == std::string::npos)
            continue;
        EXPECT_NE(request.head.find("Cookie: $Version=\"0\"; Session=\"s-1\"; PStats=\""), std::string::npos)
            << request.head;
        EXPECT_NE(request.head.find("; State=\"1\""), std::string::npos) << request.head;
    }
    expectOrderedShutdown(program);
}

// The planet and the web search the settings files name reach the packet
// decoders, which run on the fetcher's worker: terrain heights are converted
// with the planet's own radius, sites get links to the named search.
TEST_F(StreamingSettingsRun, ThePlanetAndTheWebSearchOfTheSettingsReachThePacketDecoders)
{
    writeUserLocal(readText(fs::path(GLOBE).parent_path() / "local.ini")
        + "[model] { [radius] 3389.5 [elevationBias] 250 }\n[webserver] { [host] \"find.example\" }\n");
    Program program(top, {});
    ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
    const std::string log = program.log();
    EXPECT_NE(log.find("terrain decoding: planet radius 3389.500 km, elevation bias 250.0 m, elevation scale 1.000"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("sites without a link of their own search the web at \"find.example\""), std::string::npos)
        << log;
    expectOrderedShutdown(program);
}

// The on-screen controls are the one place where the running program lets a
// user set the values streaming reads: a control tree of one button as large
// as the view, which sets destination from the text of source.
std::string oneButtonGui(const std::string& source, const std::string& destination)
{
    return " <mwWindow> [gui]\n {\n     [mode]    ACTIVE\n     [texId]   0\n     [pos]     0 0 0\n"
           "     [size]    400 50 0\n     [off]     0 0 0\n     [rot]     0 0 0 1\n     [pack]    GROW|SHRINK\n"
           "     [src]    ?\n     [dst]    ?\n     <mwButton> [switch]\n     {\n"
           "         [mode]    ACTIVE|DRAWBACK|SOLID\n         [texId]   0\n         [pos]     0 0 0\n"
           "         [size]    4000 4000 0\n         [src]      "
        + source + "\n         [dst]      " + destination + "\n         [texCoord] 0 0 8 8\n     }\n }\n";
}

// A click at the middle of the program's main window on the display, through XTest.
bool clickProgramWindow(const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        return false;
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    bool clicked = false;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !clicked; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            const bool ours = XFetchName(display, children[i], &name) && name != nullptr
                && std::strncmp(name, "Quorvex", 7) == 0 && XGetWindowAttributes(display, children[i], &attributes)
                && attributes.map_state == IsViewable;
            if (name != nullptr)
                XFree(name);
            if (!ours)
                continue;
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(
                display, children[i], root, attributes.width / 2, attributes.height / 3, &x, &y, &child);
            XTestFakeMotionEvent(display, -1, x, y, 0);
            XTestFakeButtonEvent(display, 1, True, 0);
            XTestFakeButtonEvent(display, 1, False, 0);
            XSync(display, False);
            clicked = true;
        }
    }
    if (children != nullptr)
        XFree(children);
    XCloseDisplay(display);
    return clicked;
}

// With the network off, what the disk cache does not hold fails for good;
// once the user switches the network on, the nodes still in use are asked
// for again. The first start stores the database root alone (the server has
// nothing else then), so the second, offline, starts with it and finds no
// tree below it.
TEST_F(StreamingSettingsRun, NodesThatFailedWithTheNetworkOffAreAskedForAgainOnceItIsOn)
{
    // The second start's requests carry a cookie of their own.
    const std::string rootTree = "GET /flatfile?q2-0 ", secondStart = "; Start=\"2\"";
    // One server for both starts: the disk cache keeps what it stored by server.
    std::atomic<bool> rootOnly { true };
    GlobeServer server([&rootOnly](const std::string& target) {
        return rootOnly && target.rfind("/dbRoot.", 0) != 0 ? LoopbackServer::answer(404, "not yet") : std::string();
    });
    {
        writeUserLocal(serverSettings(server));
        Program first(top, {});
        ASSERT_TRUE(first.waitForFrames(2)) << first.errors();
        expectOrderedShutdown(first);
    }
    rootOnly = false;

    OwnXServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // The text "1" of a value that holds 1 (a bool's own "on" would be taken
    // as the name of a constant).
    std::ofstream(top / "network-switch.ini") << oneButtonGui(".netLoader.maxActiveNet", ".netLoader.enableNetwork");
    const fs::path guiFile = fs::relative(top / "network-switch.ini", fs::path(GLOBE).parent_path());
    writeUserLocal(serverSettings(server, " [cookieName] \"Start\" [cookieValue] \"2\"")
        + "[netLoader] { [enableNetwork] 0 }\n[guiFile] \"" + guiFile.string() + "\"\n");
    fs::remove_all(top / "frames");
    Program program(top, {}, { { "DISPLAY", x.display() } });
    ASSERT_TRUE(program.waitForFrames(20)) << program.errors();
    ASSERT_EQ(server.countWith("GET ", secondStart), 0u) << "the network is off; the root came from the disk cache";

    ASSERT_TRUE(clickProgramWindow(x.display()));
    waitUntil(top, [&] { return server.countWith(rootTree, secondStart) > 0 || !program.running(); });
    EXPECT_EQ(server.countWith(rootTree, secondStart), 1u) << program.errors() << "\n" << program.log();
    expectOrderedShutdown(program);
}

// A control's path cannot name "Memory Usage" (a name with a blank), but it
// can set the whole options group from text, whose fourth word is the budget
// (the first three keep their defaults).
TEST_F(StreamingSettingsRun, AMemoryUsageSetByAControlBecomesTheNodeCacheBudget)
{
    OwnXServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    std::ofstream(top / "budget-switch.ini") << oneButtonGui(".webserver.cookiePath", ".export.options");
    const fs::path guiFile = fs::relative(top / "budget-switch.ini", fs::path(GLOBE).parent_path());
    writeUserLocal(readText(fs::path(GLOBE).parent_path() / "local.ini") + "[guiFile] \"" + guiFile.string()
        + "\"\n[webserver] { [cookiePath] \"1 1 0 20\" }\n");
    Program program(top, {}, { { "DISPLAY", x.display() } });
    ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
    ASSERT_EQ(program.log().find("node cache: memory budget"), std::string::npos) << program.log();
    ASSERT_TRUE(clickProgramWindow(x.display()));
    EXPECT_TRUE(program.waitForLog("node cache: memory budget 20 MB\n")) << program.errors() << "\n" << program.log();
    expectOrderedShutdown(program);
}

} // namespace
