// Behaviour of the socket client alone: pipelining, broken connections,
// HTTP and SOCKS 5 proxies and proxy authentication.
#include "ClientFixture.h"
#include "LoopbackServer.h"
#include "net/HttpServerInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>

namespace {

class SocketClientTest : public HttpTest {
protected:
    std::unique_ptr<mwHttpServer> connect(std::u16string_view host, uint16_t port)
    {
        std::unique_ptr<mwHttpServer> connection(createHttpServer(host, port, nullptr, kInternalServerTypeName));
        EXPECT_NE(connection, nullptr);
        return connection;
    }
    void useProxy(uint16_t port, uint32_t type)
    {
        updateSettings([&](HttpSettings& settings) {
            settings.proxyHost = u"127.0.0.1";
            settings.proxyPort = port;
            settings.proxyType = type;
        });
    }
    static Status get(mwHttpServer& connection, Collector& collector, std::u16string_view url, uintptr_t user)
    {
        HttpRequest* request = connection.createRequest(HttpRequest::kVerbGet, url, user);
        if (!request)
            return kErrInvalidArgument;
        return connection.send(request, &collector, 0);
    }
    static std::string header(const std::string& head, const std::string& name)
    {
        size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return {};
        at += name.size() + 4;
        return head.substr(at, head.find("\r\n", at) - at);
    }
};

TEST_F(SocketClientTest, RequestsArePipelined)
{
    LoopbackServer server([](const ReceivedRequest&, size_t index) {
        return Reply { LoopbackServer::answer(200, "r" + std::to_string(index)), false, false, index == 0 ? 3u : 0u };
    });
    auto connection = connect(u"127.0.0.1", server.port());
    Collector collector;
    for (uintptr_t i = 1; i <= 3; ++i)
        ASSERT_EQ(get(*connection, collector, u"/p", i), kStatusSuccess);
    auto done = collector.wait(3);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2].body, "r2");
    EXPECT_EQ(server.maxOutstanding(), 3u); // all three were written before the first answer
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(SocketClientTest, CloseMidStreamFailsRequestsInFlight)
{
    // Cold: the requests wait for the connection, and those in flight when
    // it closes fail. Open: the connection is up and the callers write their
    // requests themselves; it had answered before and nothing of the
    // followers' answers came, so they go out once more on a new one.
    for (size_t warm : { 0u, 1u }) {
        SCOPED_TRACE(warm ? "open connection" : "new connection");
        LoopbackServer server([warm](const ReceivedRequest&, size_t index) {
            bool first = index == warm;
            return Reply { LoopbackServer::answer(200, "r" + std::to_string(index)), first, false,
                first ? 3u + warm : 0u };
        });
        auto connection = connect(u"127.0.0.1", server.port());
        Collector collector;
        if (warm) {
            ASSERT_EQ(get(*connection, collector, u"/warm", 0), kStatusSuccess);
            ASSERT_EQ(collector.wait(1).size(), 1u);
        }
        for (uintptr_t i = 1; i <= 3; ++i)
            ASSERT_EQ(get(*connection, collector, u"/p", i), kStatusSuccess);
        auto done = collector.wait(3 + warm);
        ASSERT_EQ(done.size(), 3u + warm);
        EXPECT_EQ(done[warm].status, kStatusSuccess);
        EXPECT_EQ(done[warm + 1].status, warm ? kStatusSuccess : kErrConnectFailed);
        EXPECT_EQ(done[warm + 2].status, warm ? kStatusSuccess : kErrConnectFailed);
        ASSERT_EQ(get(*connection, collector, u"/again", 4), kStatusSuccess);
        done = collector.wait(4 + warm);
        ASSERT_EQ(done.size(), 4u + warm);
        EXPECT_EQ(done[3 + warm].status, kStatusSuccess);
        EXPECT_EQ(server.connections(), 2u);
    }
}

// On an open connection requests are written by their callers, by the
// connection thread (bodies, and whatever the socket did not take at once),
// or both: the wire carries each request whole, in the order sent, still
// pipelined.
TEST_F(SocketClientTest, OpenConnectionKeepsRequestsWholeAndInOrder)
{
    struct Step {
        const char* path;
        size_t pathPadding; // characters added to the path
        const char* body; // a POST with this body, or a GET when null
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const size_t kLongPath = 6 << 20; // more than a loopback socket holds
    const Case cases[] = {
        { "gets", { { "/a", 0, nullptr }, { "/b", 0, nullptr }, { "/c", 0, nullptr } } },
        { "post between gets", { { "/a", 0, nullptr }, { "/post", 0, "k=v&w=x" }, { "/c", 0, nullptr } } },
        { "post first", { { "/post", 0, "body" }, { "/b", 0, nullptr }, { "/c", 0, nullptr } } },
        // The server reads nothing until all are sent: the socket takes only
        // the start of a long request, and the rest goes out before the next.
        { "long request first", { { "/long", kLongPath, nullptr }, { "/b", 0, nullptr }, { "/c", 0, nullptr } } },
        { "long request last", { { "/a", 0, nullptr }, { "/b", 0, nullptr }, { "/long", kLongPath, nullptr } } },
        { "long post", { { "/a", 0, nullptr }, { "/long", kLongPath, "body" }, { "/c", 0, nullptr } } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const size_t count = test.steps.size();
        LoopbackServer server([count](const ReceivedRequest& request, size_t index) {
            size_t start = request.head.find(' ') + 1;
            std::string path = request.head.substr(start, std::min<size_t>(request.head.find(' ', start) - start, 12));
            // After the warm-up request, answer only once all are written.
            return Reply { LoopbackServer::answer(200, path + "|" + request.body), false, false,
                index == 1 ? count + 1 : 0 };
        });
        auto connection = connect(u"127.0.0.1", server.port());
        Collector collector;
        ASSERT_EQ(get(*connection, collector, u"/warm", 0), kStatusSuccess);
        ASSERT_EQ(collector.wait(1).size(), 1u);
        // A caller whose request the socket cannot take must not wait for the
        // server: with it blocked, this thread would fail after the time-out.
        // The server still has megabytes to read once the last write is done,
        // and the answers are due within twice the time-out of that: slow
        // sanitizer builds need the seconds.
        connection->setTimeout(5.0);
        server.holdReading(true);
        std::vector<std::string> expected;
        for (size_t i = 0; i < count; ++i) {
            const Step& step = test.steps[i];
            std::u16string path = net::fromLatin1(step.path) + std::u16string(step.pathPadding, u'x');
            HttpRequest* request
                = connection->createRequest(step.body ? HttpRequest::kVerbPost : HttpRequest::kVerbGet, path, i + 1);
            ASSERT_NE(request, nullptr);
            if (step.body) {
                MemoryBlock* body = newHttpBuffer(std::strlen(step.body));
                std::memcpy(body->data, step.body, std::strlen(step.body));
                request->setRequestBody(body);
                body->release();
            }
            ASSERT_EQ(connection->send(request, &collector, 0), kStatusSuccess);
            expected.push_back((std::string(step.path) + std::string(step.pathPadding, 'x')).substr(0, 12) + "|"
                + (step.body ? step.body : ""));
        }
        server.holdReading(false);
        auto done = collector.wait(count + 1);
        ASSERT_EQ(done.size(), count + 1);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(done[i + 1].userValue, i + 1);
            EXPECT_EQ(done[i + 1].status, kStatusSuccess);
            EXPECT_EQ(done[i + 1].body, expected[i]);
        }
        auto received = server.received();
        ASSERT_EQ(received.size(), count + 1);
        for (size_t i = 0; i < count; ++i) {
            const Step& step = test.steps[i];
            std::string line = std::string(step.body ? "POST " : "GET ") + step.path
                + std::string(step.pathPadding, 'x') + " HTTP/1.1\r\n";
            EXPECT_TRUE(received[i + 1].head.starts_with(line)) << "request " << i;
        }
        EXPECT_EQ(server.maxOutstanding(), count);
        EXPECT_EQ(server.connections(), 1u);
    }
}

// With the usual time-out, a server trickling its answer is cut off by the
// request's deadline, read on the injected clock: once the request is in, every
// reading of the clock moves it a second on.
TEST_F(SocketClientTest, TrickledAnswerEndsAtTheDeadlineOfTheInjectedClock)
{
    using namespace std::chrono_literals;
    std::atomic<bool> running { false };
    std::atomic<int64_t> seconds { 0 };
    LoopbackServer server([&](const ReceivedRequest&, size_t index) {
        if (index > 0)
            return Reply { LoopbackServer::answer(200, "second") };
        running = true;
        Reply reply { LoopbackServer::answer(200, std::string(2000, 't')) };
        reply.trickle = 5ms; // ten seconds of body
        return reply;
    });
    Collector collector;
    auto connection = std::make_unique<mwHttpServerInternal>(u"127.0.0.1", server.port(), nullptr);
    connection->setClock([&] {
        int64_t step = running ? seconds.fetch_add(1) + 1 : seconds.load();
        return mwHttpServerInternal::Clock::now() + std::chrono::seconds(step);
    });
    ASSERT_EQ(connection->getTimeout(), 15.0);
    ASSERT_EQ(get(*connection, collector, u"/slow", 1), kStatusSuccess);
    auto done = collector.wait(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, kErrConnectFailed);
    EXPECT_NE(logText().find("HTTP FETCH: closed /slow"), std::string::npos);
    running = false;
    ASSERT_EQ(get(*connection, collector, u"/next", 2), kStatusSuccess);
    done = collector.wait(2);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].status, kStatusSuccess);
    EXPECT_EQ(done[1].body, "second");
}

TEST_F(SocketClientTest, SecureSettingIsRefused)
{
    updateSettings([](HttpSettings& settings) { settings.secure = true; });
    std::unique_ptr<mwHttpServer> connection(new mwHttpServerInternal(u"127.0.0.1", 1, nullptr));
    EXPECT_EQ(connection->createRequest(HttpRequest::kVerbGet, u"/x", 0), nullptr);
    // Chosen by the setting, a secure connection goes to the TLS-capable client.
    updateSettings([](HttpSettings& settings) { settings.httpLibrary = u"internal"; });
    std::unique_ptr<mwHttpServer> chosen(createHttpServer(u"127.0.0.1", 1, nullptr));
    EXPECT_EQ(dynamic_cast<mwHttpServerInternal*>(chosen.get()), nullptr);
}

TEST_F(SocketClientTest, DigestProxyCountsNoncesAndRefreshesStale)
{
    std::string nonce = "first";
    bool staleSent = false;
    LoopbackServer proxy([&](const ReceivedRequest& request, size_t) {
        std::string authorization = header(request.head, "Proxy-Authorization");
        const std::string challenge
            = "Proxy-Authenticate: Digest realm=\"loop\", nonce=\"" + nonce + "\", qop=\"auth\"";
        if (authorization.empty())
            return Reply { LoopbackServer::answer(407, "", challenge + "\r\n") };
        std::map<std::string, std::string> p;
        for (const char* name : { "nonce", "nc", "cnonce", "uri", "response", "username" }) {
            size_t at = authorization.find(std::string(name) + "=");
            size_t start = at + strlen(name) + 1 + (authorization[at + strlen(name) + 1] == '"');
            p[name] = authorization.substr(start, authorization.find_first_of("\",", start) - start);
        }
        if (p["nonce"] != nonce)
            return Reply { LoopbackServer::answer(407, "", challenge + "\r\n") };
        std::string expected = md5HexJoin({ md5HexJoin({ "alice", "loop", "s3cret" }), nonce, p["nc"], p["cnonce"],
            "auth", md5HexJoin({ "GET", p["uri"] }) });
        if (p["response"] != expected || p["uri"] != "http://example.test/a")
            return Reply { LoopbackServer::answer(403, "") };
        if (nonce == "first" && p["nc"] == "00000002" && !staleSent) {
            staleSent = true;
            nonce = "second";
            return Reply { LoopbackServer::answer(
                407, "", challenge.substr(0, challenge.find("first")) + "second\", qop=\"auth\", stale=true\r\n") };
        }
        return Reply { LoopbackServer::answer(200, p["nc"] + " " + p["cnonce"]) };
    });
    useProxy(proxy.port(), 0);
    auto connection = connect(u"example.test", 0);
    std::vector<std::string> bodies;
    for (int i = 0; i < 3; ++i) {
        HttpRequest* request = connection->createRequest(HttpRequest::kVerbGet, u"/a", 0);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(connection->fetch(request), kStatusSuccess);
        bodies.push_back(bodyText(request->getResponseBody()));
        request->release();
    }
    EXPECT_EQ(asked(), 1u); // the stale challenge was answered without the dialogue
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_TRUE(bodies[0].starts_with("00000001 "));
    EXPECT_TRUE(bodies[1].starts_with("00000001 ")); // after the stale refresh
    EXPECT_TRUE(bodies[2].starts_with("00000002 "));
    EXPECT_EQ(bodies[1].substr(9), bodies[2].substr(9)); // one client nonce per server nonce
    auto received = proxy.received();
    ASSERT_FALSE(received.empty());
    EXPECT_TRUE(received[0].head.starts_with("GET http://example.test/a HTTP/1.1\r\n"));
    EXPECT_EQ(header(received[0].head, "Host"), "example.test");
    EXPECT_EQ(logText().find("s3cret"), std::string::npos);

    // The credentials belong to that proxy: a direct server never sees them.
    LoopbackServer direct([](const ReceivedRequest&, size_t) { return Reply { LoopbackServer::answer(200, "") }; });
    updateSettings([](HttpSettings& settings) { settings.proxyHost.clear(); });
    auto directConnection = connect(u"127.0.0.1", direct.port());
    HttpRequest* request = directConnection->createRequest(HttpRequest::kVerbGet, u"/d", 0);
    EXPECT_EQ(directConnection->fetch(request), kStatusSuccess);
    request->release();
    ASSERT_EQ(direct.received().size(), 1u);
    EXPECT_EQ(header(direct.received()[0].head, "Proxy-Authorization"), "");
    EXPECT_TRUE(direct.received()[0].head.starts_with("GET /d HTTP/1.1\r\n"));
}

TEST_F(SocketClientTest, Socks5CarriesTheServerAddress)
{
    LoopbackServer socks(
        [](const ReceivedRequest&, size_t) { return Reply { LoopbackServer::answer(200, "via socks") }; }, true);
    useProxy(socks.port(), 1);
    auto connection = connect(u"127.0.0.1", 8080);
    HttpRequest* request = connection->createRequest(HttpRequest::kVerbGet, u"/s", 0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(connection->fetch(request), kStatusSuccess);
    request->release();
    EXPECT_EQ(socks.socksAddress(), 0x7F000001u);
    EXPECT_EQ(socks.socksPort(), 8080);
    ASSERT_EQ(socks.received().size(), 1u);
    EXPECT_TRUE(socks.received()[0].head.starts_with("GET /s HTTP/1.1\r\n"));
}

} // namespace

namespace {

TEST_F(SocketClientTest, ProxyThatKeepsRefusingEndsWithItsAnswer)
{
    LoopbackServer proxy([](const ReceivedRequest&, size_t) {
        return Reply { LoopbackServer::answer(407, "", "Proxy-Authenticate: Basic realm=\"r\"\r\n") };
    });
    useProxy(proxy.port(), 0);
    auto connection = connect(u"example.test", 0);
    HttpRequest* request = connection->createRequest(HttpRequest::kVerbGet, u"/a", 0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(connection->fetch(request), 0xE0020197u);
    request->release();
    EXPECT_GE(asked(), 1u);
    EXPECT_LE(proxy.received().size(), 4u);
}

} // namespace

namespace {

// Set once by one thread, waited for (at most 10 s) by another.
class Signal {
public:
    void set()
    {
        std::lock_guard guard(_lock);
        _set = true;
        _changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(_lock);
        return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _set; });
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    bool _set = false;
};

// Several connections whose answers trickle in at once: every answer is read
// in as many pieces as it has bytes, the pieces of different connections
// interleaved, and each request still gets its own answer whole.
TEST_F(SocketClientTest, AnswersInPiecesOnManyConnectionsCompleteWhole)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::string answer; // "%" stands for the request's path
        bool closes; // the answer ends at the close: one request per connection
        std::string body; // expected, "%" as above
    };
    const Case cases[] = {
        { "length", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nbody:%", false, "body:%" },
        { "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nab:\r\n1\r\n%\r\n0\r\nT: 1\r\n\r\n",
            false, "ab:%" },
        { "interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n%", false,
            "%" },
        { "continued header", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\nContent-Length: 2\r\n\r\n%%", false, "%%" },
        { "until the close", "HTTP/1.1 200 OK\r\n\r\nuntil close %", true, "until close %" },
    };
    const size_t kConnections = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fill = [](std::string text, char path) {
            std::replace(text.begin(), text.end(), '%', path);
            return text;
        };
        LoopbackServer server([&](const ReceivedRequest& request, size_t) {
            Reply reply { fill(c.answer, request.head[5]), c.closes };
            reply.trickle = 1ms;
            return reply;
        });
        std::vector<std::unique_ptr<mwHttpServer>> connections;
        std::vector<std::unique_ptr<Collector>> collectors;
        const size_t perConnection = c.closes ? 1 : 2;
        for (size_t i = 0; i < kConnections; ++i) {
            connections.push_back(connect(u"127.0.0.1", server.port()));
            collectors.push_back(std::make_unique<Collector>());
            for (size_t j = 0; j < perConnection; ++j) {
                char16_t path[] = { u'/', char16_t(u'a' + i * perConnection + j), 0 };
                ASSERT_EQ(get(*connections[i], *collectors[i], path, j), kStatusSuccess);
            }
        }
        for (size_t i = 0; i < kConnections; ++i) {
            auto done = collectors[i]->wait(perConnection);
            ASSERT_EQ(done.size(), perConnection) << "connection " << i;
            for (size_t j = 0; j < perConnection; ++j) {
                EXPECT_EQ(done[j].userValue, j);
                EXPECT_EQ(done[j].status, kStatusSuccess);
                EXPECT_EQ(done[j].body, fill(c.body, char('a' + i * perConnection + j)));
                EXPECT_EQ(done[j].headers.at(0), "HTTP/1.1 200 OK");
            }
        }
        EXPECT_EQ(server.connections(), kConnections);
    }
}

// Answers of every connection are read by one shared loop, which also runs
// the completions. A completion that waits for another answer, or destroys
// another connection (which waits for that connection's end), must not stop
// the loop it runs on.
TEST_F(SocketClientTest, CompletionMayWaitForOtherConnections)
{
    class Calling final : public HttpCompletion {
    public:
        explicit Calling(std::function<void()> call)
            : _call(std::move(call))
        {
        }
        void onComplete(HttpRequest*, uintptr_t) override
        {
            _call();
            done.set();
        }
        Signal done;

    private:
        std::function<void()> _call;
    };
    LoopbackServer answering([](const ReceivedRequest& request, size_t) {
        return Reply { LoopbackServer::answer(200, request.head.substr(4, 6)) };
    });
    std::unique_ptr<Signal> heldArrived;
    LoopbackServer silent([&](const ReceivedRequest&, size_t) {
        heldArrived->set();
        return Reply { "", false, true };
    });

    struct Case {
        const char* name;
        bool destroy; // destroy a connection with requests pending, else fetch on another
    };
    for (const Case& c :
        { Case { "fetch on another connection", false }, Case { "destroy another connection", true } }) {
        SCOPED_TRACE(c.name);
        auto first = connect(u"127.0.0.1", answering.port());
        auto second = connect(u"127.0.0.1", answering.port());
        auto pending = connect(u"127.0.0.1", silent.port());
        Collector pendingCollector;
        heldArrived = std::make_unique<Signal>();
        if (c.destroy) {
            for (uintptr_t i = 1; i <= 2; ++i)
                ASSERT_EQ(get(*pending, pendingCollector, u"/held", i), kStatusSuccess);
            // Open, and waiting for an answer that never comes.
            ASSERT_TRUE(heldArrived->wait());
        }
        Status fetched = kErrInvalidArgument;
        std::string body;
        Calling calling([&] {
            if (c.destroy) {
                pending.reset();
                return;
            }
            HttpRequest* request = second->createRequest(HttpRequest::kVerbGet, u"/other", 0);
            fetched = second->fetch(request);
            body = bodyText(request->getResponseBody());
            request->release();
        });
        HttpRequest* request = first->createRequest(HttpRequest::kVerbGet, u"/first", 0);
        ASSERT_EQ(first->send(request, &calling, 0), kStatusSuccess);
        ASSERT_TRUE(calling.done.wait());
        if (c.destroy) {
            EXPECT_EQ(pending, nullptr);
            auto done = pendingCollector.wait(2);
            ASSERT_EQ(done.size(), 2u);
            for (const Finished& finished : done)
                EXPECT_EQ(finished.status, kErrConnectFailed);
        } else {
            EXPECT_EQ(fetched, kStatusSuccess);
            EXPECT_EQ(body, "/other");
        }
        // The loop goes on serving the connection whose completion waited.
        Collector collector;
        ASSERT_EQ(get(*first, collector, u"/again", 1), kStatusSuccess);
        auto done = collector.wait(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].body, "/again");
    }
}

// A completion sends the next request on its own connection while the loop
// is still reading that connection: each answer must reach its own request,
// on the one connection, for every connection served at once.
TEST_F(SocketClientTest, CompletionsSendAgainOnTheirOwnConnection)
{
    LoopbackServer server([](const ReceivedRequest& request, size_t) {
        return Reply { LoopbackServer::answer(200, request.head.substr(4, request.head.find(' ', 4) - 4)) };
    });
    class Chain final : public HttpCompletion {
    public:
        Chain(mwHttpServer& connection, char name, int length)
            : _connection(connection)
            , _name(name)
            , _left(length)
        {
        }
        void start() { sendNext(); }
        void onComplete(HttpRequest* request, uintptr_t step) override
        {
            bodies.push_back(request->getStatus() == kStatusSuccess ? bodyText(request->getResponseBody()) : "failed");
            if (request->getStatus() != kStatusSuccess || step + 1 == uintptr_t(_left) || !sendNext())
                done.set();
        }
        std::vector<std::string> bodies; // written on the loop, read once done
        Signal done;

    private:
        bool sendNext()
        {
            std::u16string path = u"/";
            path += char16_t(_name);
            path += net::fromLatin1(std::to_string(bodies.size()));
            HttpRequest* request = _connection.createRequest(HttpRequest::kVerbGet, path, 0);
            return request && _connection.send(request, this, bodies.size()) == kStatusSuccess;
        }
        mwHttpServer& _connection;
        char _name;
        int _left;
    };
    const int kLength = 20;
    auto first = connect(u"127.0.0.1", server.port());
    auto second = connect(u"127.0.0.1", server.port());
    Chain a(*first, 'a', kLength), b(*second, 'b', kLength);
    a.start();
    b.start();
    ASSERT_TRUE(a.done.wait());
    ASSERT_TRUE(b.done.wait());
    for (Chain* chain : { &a, &b }) {
        ASSERT_EQ(chain->bodies.size(), size_t(kLength));
        for (int i = 0; i < kLength; ++i)
            EXPECT_EQ(chain->bodies[size_t(i)], std::string("/") + (chain == &a ? 'a' : 'b') + std::to_string(i));
    }
    EXPECT_EQ(server.connections(), 2u);
}

// Each answer has its own deadline, read on its connection's clock: one
// connection's silent server fails only its own request, at its own time.
TEST_F(SocketClientTest, EachConnectionKeepsItsOwnDeadline)
{
    Signal bothReceived;
    std::atomic<int> silentRequests { 0 };
    LoopbackServer silent([&](const ReceivedRequest&, size_t) {
        if (++silentRequests == 2)
            bothReceived.set();
        return Reply { "", false, true };
    });
    LoopbackServer answering(
        [](const ReceivedRequest&, size_t) { return Reply { LoopbackServer::answer(200, "ok") }; });
    const auto start = mwHttpServerInternal::Clock::now();
    std::atomic<int64_t> seconds { 0 };
    auto moved = std::make_unique<mwHttpServerInternal>(u"127.0.0.1", silent.port(), nullptr);
    moved->setClock([&] { return start + std::chrono::seconds(seconds.load()); });
    auto waiting = connect(u"127.0.0.1", silent.port()); // the usual clock and time-out
    Collector movedCollector, waitingCollector;
    ASSERT_EQ(get(*moved, movedCollector, u"/moved", 1), kStatusSuccess);
    ASSERT_EQ(get(*waiting, waitingCollector, u"/waiting", 2), kStatusSuccess);
    ASSERT_TRUE(bothReceived.wait());
    EXPECT_TRUE(movedCollector.wait(0).empty());

    seconds = int64_t(2 * moved->getTimeout()) + 1;
    moved->clockMoved();
    auto done = movedCollector.wait(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, kErrConnectFailed);
    EXPECT_NE(logText().find("HTTP FETCH: no answer within 30 s"), std::string::npos);
    EXPECT_TRUE(waitingCollector.wait(0).empty());

    // Both go on: the moved one on a new connection, the waiting one until destroyed.
    auto other = std::make_unique<mwHttpServerInternal>(u"127.0.0.1", answering.port(), nullptr);
    other->setClock([&] { return start + std::chrono::seconds(seconds.load()); });
    Collector otherCollector;
    ASSERT_EQ(get(*other, otherCollector, u"/other", 3), kStatusSuccess);
    done = otherCollector.wait(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, kStatusSuccess);
    waiting.reset();
    done = waitingCollector.wait(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, kErrConnectFailed);
}

} // namespace
