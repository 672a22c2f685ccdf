// Both connection types against servers and proxies that change or misbehave
// under an open keep-alive connection: the proxy turned on and off between
// two requests, a kept-alive connection reset before its answer, lengths that
// are not decimal; and the socket client's receive loop after a stray byte
// on an idle connection.
#include "ClientFixture.h"
#include "LoopbackServer.h"
#include "net/HttpServerInternal.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>

namespace {

struct SocketConnection {
    static constexpr const char16_t* kType = kInternalServerTypeName;
};
struct CurlConnection {
    static constexpr const char16_t* kType = kWinInetServerTypeName;
};

// The system proxy as the user sets it, changed at will: "ProxyServer"
// while enabled, none otherwise.
class SwitchedProxy final : public ProxySettingsSource {
public:
    explicit SwitchedProxy(std::shared_ptr<std::u16string> server)
        : server_(std::move(server))
    {
    }
    std::optional<uint32_t> readDword(std::u16string_view name) override
    {
        if (name == u"ProxyEnable")
            return server_->empty() ? 0 : 1;
        return std::nullopt;
    }
    std::optional<std::u16string> readString(std::u16string_view name) override
    {
        if (name == u"ProxyServer")
            return *server_;
        return std::nullopt;
    }
    bool pollChanged() override { return true; }

private:
    std::shared_ptr<std::u16string> server_;
};

template <typename Client> class HostileServerTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        setProxySettingsSource(std::make_unique<SwitchedProxy>(proxyServer));
    }
    void TearDown() override
    {
        setProxySettingsSource(nullptr);
        HttpTest::TearDown();
    }
    void useProxy(const LoopbackServer* proxy)
    {
        *proxyServer = proxy ? u"127.0.0.1:" + net::fromLatin1(std::to_string(proxy->port())) : u"";
    }
    std::unique_ptr<mwHttpServer> connect(uint16_t port)
    {
        std::unique_ptr<mwHttpServer> connection(createHttpServer(u"127.0.0.1", port, nullptr, Client::kType));
        EXPECT_NE(connection, nullptr);
        connection->setTimeout(5);
        return connection;
    }
    // Fetches path; the body, with the status in status.
    static std::string fetch(mwHttpServer& connection, std::u16string_view path, Status& status)
    {
        HttpRequest* request = connection.createRequest(HttpRequest::kVerbGet, path, 0);
        if (!request) {
            status = kErrInvalidArgument;
            return {};
        }
        status = connection.fetch(request);
        std::string body = bodyText(request->getResponseBody());
        request->release();
        return body;
    }

    std::shared_ptr<std::u16string> proxyServer = std::make_shared<std::u16string>();
};

using Connections = ::testing::Types<SocketConnection, CurlConnection>;
TYPED_TEST_SUITE(HostileServerTest, Connections);

// Each request goes the way the settings say when it is written, whatever
// connection was open: absolute form to the proxy, origin form to the server,
// and never the one to the other.
TYPED_TEST(HostileServerTest, EachRequestTakesTheRouteOfTheSettingsItIsSentUnder)
{
    auto named = [](const char* name) {
        return [name](const ReceivedRequest&, size_t) { return Reply { LoopbackServer::answer(200, name) }; };
    };
    LoopbackServer origin(named("origin"));
    LoopbackServer proxy(named("proxy"));
    const std::string absolute = "GET http://127.0.0.1:" + std::to_string(origin.port());
    auto connection = this->connect(origin.port());
    struct Step {
        bool viaProxy;
        const char16_t* path;
    } const steps[] = { { true, u"/1" }, { true, u"/2" }, { false, u"/3" }, { false, u"/4" }, { true, u"/5" } };
    size_t toProxy = 0, toOrigin = 0;
    for (const Step& step : steps) {
        const std::string path = net::toLatin1(step.path).value_or("");
        SCOPED_TRACE(path);
        this->useProxy(step.viaProxy ? &proxy : nullptr);
        Status status = 0;
        EXPECT_EQ(this->fetch(*connection, step.path, status), step.viaProxy ? "proxy" : "origin");
        EXPECT_EQ(status, kStatusSuccess);
        const auto received = step.viaProxy ? proxy.received() : origin.received();
        ASSERT_EQ(received.size(), step.viaProxy ? ++toProxy : ++toOrigin);
        const std::string expected = (step.viaProxy ? absolute : "GET ") + path + " HTTP/1.1\r\n";
        EXPECT_TRUE(received.back().head.starts_with(expected)) << received.back().head;
    }
    EXPECT_EQ(proxy.received().size(), toProxy);
    EXPECT_EQ(origin.received().size(), toOrigin);
}

// The server resets a kept-alive connection as the request arrives, before
// any byte of the answer: the GET goes out once more on a new connection,
// and only once.
TYPED_TEST(HostileServerTest, AKeptAliveConnectionResetBeforeTheAnswerRetriesTheGetOnce)
{
    struct Case {
        const char* name;
        size_t resets; // of the requests after the first
        Status status;
        std::string body;
        size_t requests; // the server received
    } const cases[] = {
        { "one reset", 1, kStatusSuccess, "again", 3 },
        { "a reset for every try", 100, kErrConnectFailed, "", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](const ReceivedRequest&, size_t index) {
            if (index == 0)
                return Reply { LoopbackServer::answer(200, "first") };
            if (index <= c.resets) {
                Reply reset { "" };
                reset.reset = true;
                return reset;
            }
            return Reply { LoopbackServer::answer(200, "again") };
        });
        auto connection = this->connect(server.port());
        Status status = 0;
        EXPECT_EQ(this->fetch(*connection, u"/first", status), "first");
        EXPECT_EQ(status, kStatusSuccess);
        EXPECT_EQ(this->fetch(*connection, u"/second", status), c.body);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(server.received().size(), c.requests);
        EXPECT_EQ(server.connections(), c.requests - 1);
    }
}

// A length that is not plain decimal leaves the answer unframed: the request
// fails and the connection ends, and the next request gets its own answer.
TYPED_TEST(HostileServerTest, LengthsThatAreNotDecimalAreRefused)
{
    for (const char* length : { "0x0a", "+10", "1 0", "-1", "10abc", "1e1", "0x", "10, 10" }) {
        SCOPED_TRACE(length);
        LoopbackServer server([&](const ReceivedRequest&, size_t index) {
            if (index == 0)
                return Reply { std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\n0123456789" };
            return Reply { LoopbackServer::answer(200, "second") };
        });
        auto connection = this->connect(server.port());
        Status status = 0;
        EXPECT_EQ(this->fetch(*connection, u"/first", status), "");
        EXPECT_EQ(status, kErrConnectFailed);
        EXPECT_EQ(this->fetch(*connection, u"/second", status), "second");
        EXPECT_EQ(status, kStatusSuccess);
    }
}

class ReceiveLoopTest : public HttpTest { };

// A byte nobody asked for on an idle connection ends it; the loop must not
// keep waking for it. Twenty answers on another connection cost the loop a
// few passes each; a loop that leaves the byte unread and watches the socket
// again makes thousands meanwhile.
TEST_F(ReceiveLoopTest, AStrayByteOnAnIdleConnectionDoesNotKeepTheLoopAwake)
{
    std::promise<void> answered;
    const std::shared_future<void> idleNow = answered.get_future().share();
    LoopbackServer stray([&](const ReceivedRequest&, size_t) {
        Reply reply { LoopbackServer::answer(200, "first") };
        reply.unsolicited = "x";
        reply.unsolicitedAfter = idleNow;
        return reply;
    });
    LoopbackServer plain([](const ReceivedRequest&, size_t) { return Reply { LoopbackServer::answer(200, "ok") }; });
    std::unique_ptr<mwHttpServer> idle(createHttpServer(u"127.0.0.1", stray.port(), nullptr, kInternalServerTypeName));
    std::unique_ptr<mwHttpServer> busy(createHttpServer(u"127.0.0.1", plain.port(), nullptr, kInternalServerTypeName));
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(busy, nullptr);
    idle->setTimeout(5);
    busy->setTimeout(5);
    HttpRequest* first = idle->createRequest(HttpRequest::kVerbGet, u"/first", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(idle->fetch(first), kStatusSuccess);
    first->release();
    answered.set_value(); // the answer is taken: the byte comes to an idle connection
    ASSERT_TRUE(stray.waitWritten(1));

    constexpr uint64_t kAnswers = 20;
    constexpr uint64_t kPassesPerAnswer = 8; // a wake, a serve, a deadline look, with room to spare
    const uint64_t before = mwHttpServerInternal::receiveLoopTurns();
    for (uint64_t i = 0; i < kAnswers; ++i) {
        HttpRequest* request = busy->createRequest(HttpRequest::kVerbGet, u"/n", 0);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(busy->fetch(request), kStatusSuccess);
        request->release();
    }
    EXPECT_LE(mwHttpServerInternal::receiveLoopTurns() - before, kAnswers * kPassesPerAnswer);
}

} // namespace
