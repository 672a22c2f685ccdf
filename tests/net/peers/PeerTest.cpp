// The clients against real peers started by peers.sh: nginx, squid with
// Basic and with Digest, and a SOCKS 5 proxy. A test whose peer did not start
// skips with a message.
#include "../ClientFixture.h"

#include <cstdlib>
#include <memory>

namespace {

std::optional<uint16_t> peerPort(const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return std::nullopt;
    return uint16_t(std::atoi(value));
}

#define REQUIRE_PEER(port, variable)                                                                                  \
    std::optional<uint16_t> port = peerPort(variable);                                                                \
    if (!port)                                                                                                        \
    GTEST_SKIP() << variable << " is not set: the peer did not start (run through tests/net/peers/peers.sh)"

class PeerTest : public HttpTest {
protected:
    // Fetches path from nginx through connection; returns the status and the body size.
    static std::pair<Status, size_t> fetch(mwHttpServer& connection, std::u16string_view path)
    {
        HttpRequest* request = connection.createRequest(HttpRequest::kVerbGet, path, 0);
        if (!request)
            return {kErrInvalidArgument, 0};
        Status status = connection.fetch(request);
        size_t size = request->getResponseBody() ? request->getResponseBody()->size : 0;
        request->release();
        return {status, size};
    }
    void useProxy(uint16_t port, uint32_t type)
    {
        updateSettings([&](HttpSettings& settings) {
            settings.proxyHost = u"127.0.0.1";
            settings.proxyPort = port;
            settings.proxyType = type;
        });
    }
};

TEST_F(PeerTest, NginxServesABurstOnOneConnection)
{
    REQUIRE_PEER(port, "OV3D_NGINX_PORT");
    for (const char16_t* type : {kInternalServerTypeName, kWinInetServerTypeName}) {
        SCOPED_TRACE(net::toLatin1(type).value_or(""));
        std::unique_ptr<mwHttpServer> connection(createHttpServer(u"127.0.0.1", *port, nullptr, type));
        ASSERT_NE(connection, nullptr);
        Collector collector;
        constexpr uintptr_t kBurst = 16;
        for (uintptr_t i = 0; i < kBurst; ++i) {
            HttpRequest* request = connection->createRequest(HttpRequest::kVerbGet, i % 2 ? u"/medium.bin" : u"/small.bin", i);
            ASSERT_NE(request, nullptr);
            ASSERT_EQ(connection->send(request, &collector, 0), kStatusSuccess);
        }
        auto done = collector.wait(kBurst);
        ASSERT_EQ(done.size(), kBurst);
        for (uintptr_t i = 0; i < kBurst; ++i) {
            EXPECT_EQ(done[i].userValue, i);
            EXPECT_EQ(done[i].status, kStatusSuccess);
            EXPECT_EQ(done[i].body.size(), i % 2 ? 16384u : 2048u);
        }
        EXPECT_EQ(fetch(*connection, u"/absent").first, 0xE0020194u);
    }
}

TEST_F(PeerTest, SquidAsksForCredentials)
{
    REQUIRE_PEER(nginx, "OV3D_NGINX_PORT");
    struct Case {
        const char* variable;
        std::u16string scheme;
    };
    std::string missing;
    // Squid checks Digest's nonce count: it must grow with one client nonce.
    for (const Case& c : {Case{"OV3D_SQUID_BASIC_PORT", u"Basic"}, Case{"OV3D_SQUID_DIGEST_PORT", u"Digest"}}) {
        SCOPED_TRACE(c.variable);
        std::optional<uint16_t> squid = peerPort(c.variable);
        if (!squid) {
            missing += std::string(" ") + c.variable;
            continue;
        }
        askedSchemes.clear();
        dialoguePassword = u"s3cret";
        clearProxyCredentials();
        useProxy(*squid, 0);
        std::unique_ptr<mwHttpServer> connection(createHttpServer(u"127.0.0.1", *nginx, nullptr, kInternalServerTypeName));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fetch(*connection, u"/medium.bin"), std::make_pair(kStatusSuccess, size_t(16384)));
        EXPECT_EQ(askedSchemes, std::vector<std::u16string>{c.scheme});

        // A wrong password ends with the proxy's answer, not in a loop.
        dialoguePassword = u"wrong";
        clearProxyCredentials();
        EXPECT_EQ(fetch(*connection, u"/small.bin").first, 0xE0020197u);
    }
    if (!missing.empty())
        GTEST_SKIP() << "not set, squid did not start:" << missing;
}

TEST_F(PeerTest, Socks5Proxy)
{
    REQUIRE_PEER(nginx, "OV3D_NGINX_PORT");
    REQUIRE_PEER(socks, "OV3D_SOCKS_PORT");
    useProxy(*socks, 1);
    std::unique_ptr<mwHttpServer> connection(createHttpServer(u"127.0.0.1", *nginx, nullptr, kInternalServerTypeName));
    EXPECT_EQ(fetch(*connection, u"/small.bin"), std::make_pair(kStatusSuccess, size_t(2048)));

    std::optional<uint16_t> defaultPort = peerPort("OV3D_SOCKS_DEFAULT_PORT");
    if (!defaultPort)
        GTEST_SKIP() << "port 1080 was taken: no SOCKS proxy there to show that port 0 means 1080";
    useProxy(0, 1);
    std::unique_ptr<mwHttpServer> viaDefault(createHttpServer(u"127.0.0.1", *nginx, nullptr, kInternalServerTypeName));
    EXPECT_EQ(fetch(*viaDefault, u"/small.bin"), std::make_pair(kStatusSuccess, size_t(2048)));
}

} // namespace
