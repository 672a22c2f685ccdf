// The same cases on both connection types against the scripted loopback server.
#include "ClientFixture.h"
#include "LoopbackServer.h"
#include "common/registry/ChangeQueue.h"
#include "platform/waker/Waker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Runs every case twice, once for each connection type, by instantiating the fixture with a tag
// whose kType is handed to createHttpServer. A test scripts a LoopbackServer with a handler that
// picks its Reply from the received request or from its index. Most tests queue requests through
// get, which returns before the answer is in, and then wait on a Collector for the finished ones.
// Statuses, bodies and headers are compared there, while the server's own counts of connections
// and received requests show reuse, reconnects and resends.
struct SocketClient {
    static constexpr const char16_t* kType = kInternalServerTypeName;
};
struct CurlClient {
    static constexpr const char16_t* kType = kWinInetServerTypeName;
};

// The tests reach these helpers through this->, because names in a base class that depends on the
// template parameter are not found otherwise.
template <typename Client> class HttpClientTest : public HttpTest {
protected:
    std::unique_ptr<mwHttpServer> connect(const LoopbackServer& server, double timeout = 5.0)
    {
        // The explicit type name overrides the library setting, so the choice of client here does
        // not depend on httpLibrary.
        std::unique_ptr<mwHttpServer> connection(createHttpServer(u"127.0.0.1", server.port(), nullptr, Client::kType));
        EXPECT_NE(connection, nullptr);
        connection->setTimeout(timeout);
        return connection;
    }
    // Queues a GET and returns without waiting. The returned status only says whether the request
    // was accepted; the answer's status reaches the collector, marked with user so that a test can
    // tell the requests apart.
    static Status get(mwHttpServer& connection, Collector& collector, std::u16string_view url, uintptr_t user)
    {
        HttpRequest* request = connection.createRequest(HttpRequest::kVerbGet, url, user);
        if (!request)
            return kErrInvalidArgument;
        Status status = connection.send(request, &collector, 0);
        // A request that send refuses is still held here and has to be released. After a
        // successful send it is no longer this function's to release.
        if (status != kStatusSuccess)
            request->release();
        return status;
    }
};

using Clients = ::testing::Types<SocketClient, CurlClient>;
TYPED_TEST_SUITE(HttpClientTest, Clients);

// The three requests are queued without waiting in between, so later ones are pending while the
// first is served.
TYPED_TEST(HttpClientTest, BurstCompletesInOrderOnOneConnection)
{
    LoopbackServer server([](const ReceivedRequest& request, size_t) {
        // Cuts the path out of the request line: in "GET /p1 HTTP/1.1" the path starts at 4 and
        // the next space is at 7, so 7 - 4 = 3 characters give "/p1".
        std::string path = request.head.substr(4, request.head.find(' ', 4) - 4);
        return Reply { LoopbackServer::answer(200, "body of " + path) };
    });
    auto connection = this->connect(server);
    Collector collector;
    for (uintptr_t i = 1; i <= 3; ++i)
        ASSERT_EQ(this->get(*connection, collector, u"/p" + std::u16string(1, char16_t(u'0' + i)), i), kStatusSuccess);
    auto done = collector.wait(3);
    ASSERT_EQ(done.size(), 3u);
    // Results are read by position, not looked up by user value, so an answer that finishes out of
    // turn fails here.
    for (uintptr_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(done[i - 1].userValue, i);
        EXPECT_EQ(done[i - 1].status, kStatusSuccess);
        EXPECT_EQ(done[i - 1].body, "body of /p" + std::to_string(i));
    }
    EXPECT_EQ(server.connections(), 1u);
    // The first entry of the response headers is the status line itself, kept as received.
    EXPECT_EQ(done[0].headers.at(0), "HTTP/1.1 200 X");
}

TYPED_TEST(HttpClientTest, BodyCutShortFailsAndNextSendReconnects)
{
    // The index goes on counting across connections: the second request gets index 1 although it
    // arrives on a new one.
    LoopbackServer server([](const ReceivedRequest&, size_t index) {
        if (index == 0) // announces 100 bytes, sends 5, closes
            return Reply { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", true };
        return Reply { LoopbackServer::answer(200, "whole") };
    });
    auto connection = this->connect(server);
    Collector first;
    ASSERT_EQ(this->get(*connection, first, u"/a", 1), kStatusSuccess);
    auto done = first.wait(1);
    ASSERT_EQ(done.size(), 1u);
    // With 95 of the 100 announced bytes missing, the close is an error; the five bytes that came
    // do not pass for a short success.
    EXPECT_EQ(done[0].status, kErrConnectFailed);

    Collector second;
    ASSERT_EQ(this->get(*connection, second, u"/b", 2), kStatusSuccess);
    done = second.wait(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, kStatusSuccess);
    EXPECT_EQ(done[0].body, "whole");
    EXPECT_EQ(server.connections(), 2u);
}

TYPED_TEST(HttpClientTest, BodyFramings)
{
    struct Case {
        const char* name;
        std::string answer;
        std::string body;
        std::string header; // expected among the response headers, when set
    };
    // Each row ends its body in a different way. The chunks carry 5 and 6 bytes, the second
    // starting with a space, and their extensions and the trailer stay out of the body. The folded
    // header loses its line break but keeps the tab. The 304 announces 99 bytes that never come,
    // so a client that waited for them would run into its timeout.
    const Case cases[] = {
        { "chunked with extensions",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5;name=value\r\nhello\r\n6 ; x=\"y\"\r\n world\r\n0\r\nTrailer: t\r\n\r\n",
            "hello world", "" },
        { "continuation line", "HTTP/1.1 200 OK\r\nX-Long: first\r\n\tsecond\r\nContent-Length: 2\r\n\r\nok", "ok",
            "X-Long: first\tsecond" },
        { "until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it", "all of it", "" },
        { "not modified", "HTTP/1.1 304 Not Modified\r\nContent-Length: 99\r\n\r\n", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the body without a length or chunks needs the close to mark its end. In the other
        // rows the server leaves the connection open, and the client has to find the end from the
        // answer itself.
        bool untilClose = std::string(c.name) == "until close";
        LoopbackServer server([&](const ReceivedRequest&, size_t) { return Reply { c.answer, untilClose }; });
        auto connection = this->connect(server);
        Collector collector;
        ASSERT_EQ(this->get(*connection, collector, u"/x", 1), kStatusSuccess);
        auto done = collector.wait(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].body, c.body);
        // 304 is 0x130, which folds to 0x20020130: not plain success, but not one of the failure
        // codes that start at 400 either.
        EXPECT_EQ(done[0].status, c.answer.find(" 304 ") != std::string::npos ? 0x20020130u : kStatusSuccess);
        if (!c.header.empty()) {
            EXPECT_NE(std::find(done[0].headers.begin(), done[0].headers.end(), c.header), done[0].headers.end());
        }
    }
}

// Servers that break the protocol or the connection. The first request meets
// the fault; the second, sent once the server has written everything, must get
// its own answer whole, and the connection must still close cleanly.
TYPED_TEST(HttpClientTest, MisbehavingServerCostsAtMostItsOwnRequest)
{
    using namespace std::chrono_literals;
    const std::string first = LoopbackServer::answer(200, "first");
    const std::string requestTimeout = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // Builds a Reply from its bytes and lets change set further fields, so a row names just what
    // differs from a well-behaved answer.
    auto reply = [](std::string bytes, auto&& change) {
        Reply made { std::move(bytes) };
        change(made);
        return made;
    };
    struct Case {
        const char* name;
        Reply reply;
        Status status; // of the first request
        std::string body; // of the first request
        double timeout = 5; // seconds, while the first request is served
    };
    // The surplus, the stray byte and the unasked 408 must not be taken for the start of the
    // second answer. In the trickle row the 0.1 second limit has to cover the whole answer: at 5
    // ms a byte it admits about 20 of the 2000 bytes, though no single gap comes near it.
    const Case cases[] = {
        { "bytes after the body", Reply { first + "surplus" }, kStatusSuccess, "first" },
        { "a byte on the idle connection", reply(first, [](Reply& r) { r.unsolicited = "x"; }), kStatusSuccess,
            "first" },
        { "408 on the idle connection",
            reply(first,
                [&](Reply& r) {
                    r.unsolicited = requestTimeout;
                    r.close = true;
                }),
            kStatusSuccess, "first" },
        // The next write on this connection fails while that byte waits to be read.
        { "data waiting after a failed write",
            reply(first,
                [](Reply& r) {
                    r.unsolicited = "x";
                    r.reset = true;
                }),
            kStatusSuccess, "first" },
        { "reset inside a body that ends at the close",
            reply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\npart of the body", [](Reply& r) { r.reset = true; }),
            kErrConnectFailed, "" },
        // Ten seconds of body at this pace, every byte in time for a per-read wait.
        { "trickle", reply(LoopbackServer::answer(200, std::string(2000, 't')), [](Reply& r) { r.trickle = 5ms; }),
            kErrConnectFailed, "", 0.1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the very first request meets the fault, whichever connection the second one arrives
        // on.
        LoopbackServer server([&](const ReceivedRequest&, size_t index) {
            return index == 0 ? c.reply : Reply { LoopbackServer::answer(200, "second") };
        });
        Collector collector;
        // Declared after the server and the collector and so destroyed before them: requests still
        // pending at that point are completed into the collector, which must still exist.
        auto connection = this->connect(server, c.timeout);
        ASSERT_EQ(this->get(*connection, collector, u"/first", 1), kStatusSuccess);
        auto done = collector.wait(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, c.status);
        EXPECT_EQ(done[0].body, c.body);
        // The stray bytes have to be written before the second request goes out, or the row would
        // not test them. After a failure there is nothing to wait for, and the trickling server
        // would need its full ten seconds.
        if (c.status == kStatusSuccess) {
            ASSERT_TRUE(server.waitWritten(1));
        }
        // Takes back the short limit of the trickle row, which would otherwise apply to the second
        // request too.
        connection->setTimeout(5);
        ASSERT_EQ(this->get(*connection, collector, u"/second", 2), kStatusSuccess);
        // The collector keeps what it has gathered, so the count is the total of both requests and
        // the second one is at index 1.
        done = collector.wait(2);
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[1].status, kStatusSuccess);
        EXPECT_EQ(done[1].body, "second");
    }
}

TYPED_TEST(HttpClientTest, EmptyBodyDoesNotSwallowTheNextAnswer)
{
    LoopbackServer server([](const ReceivedRequest&, size_t index) {
        return Reply { index == 0 ? LoopbackServer::answer(200, "") : LoopbackServer::answer(200, "second") };
    });
    auto connection = this->connect(server);
    Collector collector;
    ASSERT_EQ(this->get(*connection, collector, u"/empty", 1), kStatusSuccess);
    // Queued before the first answer is awaited, so the second answer can follow directly behind
    // the empty one. A client that waited for at least one body byte would take it from there.
    ASSERT_EQ(this->get(*connection, collector, u"/full", 2), kStatusSuccess);
    auto done = collector.wait(2);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, kStatusSuccess);
    EXPECT_EQ(done[0].body, "");
    EXPECT_EQ(done[1].status, kStatusSuccess);
    EXPECT_EQ(done[1].body, "second");
    // One connection for both shows that the empty answer ended by its own framing and not by a
    // reconnect.
    EXPECT_EQ(server.connections(), 1u);
}

// The count of answers reaches the registry only on the main thread (this
// test's thread): the HTTP threads post and wake, the dispatch applies it.
TYPED_TEST(HttpClientTest, StatusesFoldAndOnlySuccessCountsOnTheMainThread)
{
    mwChangeQueue mainQueue;
    // Guards the list because a count applied on an HTTP thread, the failure this test looks for,
    // would write it while this thread reads.
    std::mutex addedLock;
    std::vector<std::pair<std::thread::id, uint64_t>> added;
    this->updateSettings([&](HttpSettings& settings) {
        settings.mainQueue = &mainQueue;
        settings.addMessages = [&](uint64_t count) {
            std::lock_guard guard(addedLock);
            added.emplace_back(std::this_thread::get_id(), count);
        };
    });
    // Removes wake-ups left by earlier tests; one of them would satisfy the later check that this
    // test's answers woke the main thread.
    mainThreadWaker().drain();
    LoopbackServer server([](const ReceivedRequest& request, size_t) {
        bool missing = request.head.starts_with("GET /missing");
        return Reply { LoopbackServer::answer(missing ? 404 : 200, missing ? "no such thing" : "here") };
    });
    Collector collector;
    auto connection = this->connect(server);
    // The counter is shared by the whole process and is not zero here, so only the difference is
    // compared.
    uint64_t before = httpMessageCount();
    for (uintptr_t i = 1; i <= 3; ++i)
        ASSERT_EQ(this->get(*connection, collector, i == 2 ? u"/missing" : u"/present", i), kStatusSuccess);
    auto done = collector.wait(3);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[1].status, 0xE0020194u);
    // A failing status does not cost the body: the text of the 404 is still delivered.
    EXPECT_EQ(done[1].body, "no such thing");
    EXPECT_EQ(done[0].status, kStatusSuccess);
    EXPECT_EQ(done[2].status, kStatusSuccess);
    // The counter already includes both successes before anything is dispatched; only the hook
    // waits for the main thread.
    EXPECT_EQ(httpMessageCount(), before + 2);
    {
        std::lock_guard guard(addedLock);
        EXPECT_TRUE(added.empty()); // nothing is applied off the main thread
    }
    EXPECT_GT(mainThreadWaker().drain(), 0u);
    EXPECT_GE(mainQueue.dispatch(), 1);
    uint64_t total = 0;
    // The two successes may arrive as one call with 2 or as two calls with 1, so the sum is
    // checked and not the number of calls.
    for (const auto& [thread, count] : added) {
        EXPECT_EQ(thread, std::this_thread::get_id());
        total += count;
    }
    EXPECT_EQ(total, 2u);
    // The queue is a local variable, so the shared settings must let go of it before the test
    // returns.
    this->updateSettings([](HttpSettings& settings) { settings.mainQueue = nullptr; });
}

TYPED_TEST(HttpClientTest, OversizedBodyIsRefused)
{
    this->updateSettings([](HttpSettings& settings) { settings.maxBodyBytes = 1000; });
    LoopbackServer server([](const ReceivedRequest&, size_t index) {
        // The first body is five times the limit. A client that asked again after refusing it
        // would get 10 bytes and report success, which the status check would catch.
        return Reply { LoopbackServer::answer(200, std::string(index == 0 ? 5000 : 10, 'x')) };
    });
    auto connection = this->connect(server);
    Collector collector;
    ASSERT_EQ(this->get(*connection, collector, u"/big", 1), kStatusSuccess);
    auto done = collector.wait(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, kErrInvalidResponse);
    // Nothing of the refused body is handed on, not even the part below the limit.
    EXPECT_EQ(done[0].body, "");
}

TYPED_TEST(HttpClientTest, SilentServerTimesOut)
{
    // The reply has no bytes and leaves the connection open, so only the client's own timeout can
    // end the request.
    LoopbackServer server([](const ReceivedRequest&, size_t) { return Reply { "", false, true }; });
    auto connection = this->connect(server, 0.25);
    Collector collector;
    ASSERT_EQ(this->get(*connection, collector, u"/never", 1), kStatusSuccess);
    auto done = collector.wait(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, kErrConnectFailed);
}

TYPED_TEST(HttpClientTest, DestroyingCompletesWhatIsPending)
{
    LoopbackServer server([](const ReceivedRequest&, size_t) { return Reply { "", false, true }; });
    auto connection = this->connect(server);
    Collector collector;
    for (uintptr_t i = 1; i <= 3; ++i)
        ASSERT_EQ(this->get(*connection, collector, u"/held", i), kStatusSuccess);
    // Destroyed while all three requests are unanswered. Waiting for zero further answers
    // afterwards returns at once, so the destructor itself must have completed them before it
    // returned.
    connection.reset();
    auto done = collector.wait(0);
    ASSERT_EQ(done.size(), 3u);
    for (const Finished& finished : done)
        EXPECT_EQ(finished.status, kErrConnectFailed);
}

TYPED_TEST(HttpClientTest, PostCarriesItsBody)
{
    this->updateSettings([](HttpSettings& settings) {
        settings.appName = u"viewer";
        settings.appVersion = u"7.1";
    });
    LoopbackServer server(
        [](const ReceivedRequest& request, size_t) { return Reply { LoopbackServer::answer(200, request.body) }; });
    auto connection = this->connect(server);
    HttpRequest* request = connection->createRequest(HttpRequest::kVerbPost, u"/submit", 7);
    ASSERT_NE(request, nullptr);
    // Exactly five bytes, without a terminating null: the block's size is the length of the body
    // that is sent.
    MemoryBlock* body = newHttpBuffer(5);
    std::memcpy(body->data, "a=b&c", 5);
    request->setRequestBody(body);
    // The request keeps its own hold on the block, so this one can be given up before the request
    // is sent.
    body->release();
    EXPECT_EQ(connection->fetch(request), kStatusSuccess);
    EXPECT_EQ(bodyText(request->getResponseBody()), "a=b&c");
    // Released only after the response body has been read, because the body is reached through the
    // request.
    request->release();
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_TRUE(server.received()[0].head.starts_with("POST /submit HTTP/1.1\r\n"));
    EXPECT_NE(server.received()[0].head.find("\r\nUser-Agent: viewer/7.1\r\n"), std::string::npos);
}

TYPED_TEST(HttpClientTest, LineBreaksNeverReachTheWire)
{
    LoopbackServer server([](const ReceivedRequest&, size_t) { return Reply { LoopbackServer::answer(200, "") }; });
    auto connection = this->connect(server);
    // The third address needs its explicit length of 4: built from the plain literal, the view
    // would stop at the null and test "/a". A space is refused as well, since it would end the
    // path early in the request line.
    const std::u16string_view urls[] = { u"/a\r\nX-Evil: 1", u"/a\nb", std::u16string_view(u"/a\0b", 4), u"/a b" };
    for (std::u16string_view url : urls)
        EXPECT_EQ(connection->createRequest(HttpRequest::kVerbGet, url, 0), nullptr);
    HttpRequest* request = connection->createRequest(HttpRequest::kVerbGet, u"/ok", 0);
    ASSERT_NE(request, nullptr);
    // A refused value leaves the request usable: the valid cookie added below is sent alone, with
    // no trace of the refused ones.
    EXPECT_EQ(request->addCookie(u"name", u"v\r\nX-Evil: 1"), kErrInvalidArgument);
    EXPECT_EQ(request->setCacheControl(u"no-cache\nX: y"), kErrInvalidArgument);
    EXPECT_EQ(request->addRequestHeader("X-A: 1\r\nX-B: 2\r\n"), kErrInvalidArgument);
    EXPECT_EQ(request->addCookie(u"State", u"1"), kStatusSuccess);
    EXPECT_EQ(connection->fetch(request), kStatusSuccess);
    request->release();
    // One request in total, so none of the refused addresses reached the server.
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_NE(server.received()[0].head.find("Cookie: $Version=\"0\"; State=\"1\""), std::string::npos);
    EXPECT_EQ(server.received()[0].head.find("X-Evil"), std::string::npos);
}

TYPED_TEST(HttpClientTest, ChallengeFromAServerIsAnOrdinaryAnswer)
{
    LoopbackServer server([](const ReceivedRequest&, size_t) {
        return Reply { LoopbackServer::answer(407, "", "Proxy-Authenticate: Basic realm=\"r\"\r\n") };
    });
    auto connection = this->connect(server);
    HttpRequest* request = connection->createRequest(HttpRequest::kVerbGet, u"/x", 0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(connection->fetch(request), 0xE0020197u);
    request->release();
    // No proxy is in use, so a 407 asks nobody for credentials and is not answered with a second
    // request; it is folded like any other failure, 407 being 0x197.
    EXPECT_EQ(this->asked(), 0u);
    EXPECT_EQ(server.received().size(), 1u);
}

} // namespace
