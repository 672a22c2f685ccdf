// The settings streaming reads on its own threads reach it in the running
// program: the bundled globe is served over HTTP by a loopback server that
// keeps every request it receives, so what the fetcher sends (its cookies)
// and what it asks for again is seen from the outside.
#include "ProgramHarness.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // How many request lines ask for target.
    size_t requestsFor(const std::string& target)
    {
        const std::string line = "GET " + target + " ";
        size_t count = 0;
        for (const ReceivedRequest& request : received())
            count += request.head.find(line) != std::string::npos;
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

} // namespace
