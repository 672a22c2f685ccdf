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

TEST_F(PeerTest, SquidWithBasic)
{
    REQUIRE_PEER(nginx, "OV3D_NGINX_PORT");
    REQUIRE_PEER(squid, "OV3D_SQUID_BASIC_PORT");
    useProxy(*squid, 0);
    std::unique_ptr<mwHttpServer> connection(createHttpServer(u"127.0.0.1", *nginx, nullptr, kInternalServerTypeName));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fetch(*connection, u"/small.bin"), std::make_pair(kStatusSuccess, size_t(2048)));
    EXPECT_EQ(askedSchemes, std::vector<std::u16string>{u"Basic"});
}

TEST_F(PeerTest, SquidWithDigest)
{
    REQUIRE_PEER(nginx, "OV3D_NGINX_PORT");
    REQUIRE_PEER(squid, "OV3D_SQUID_DIGEST_PORT");
    useProxy(*squid, 0);
    std::unique_ptr<mwHttpServer> connection(createHttpServer(u"127.0.0.1", *nginx, nullptr, kInternalServerTypeName));
    // Squid checks that the nonce count grows with one client nonce.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fetch(*connection, u"/medium.bin"), std::make_pair(kStatusSuccess, size_t(16384)));
    EXPECT_EQ(askedSchemes, std::vector<std::u16string>{u"Digest"});

    dialoguePassword = u"wrong";
    clearProxyCredentials();
    EXPECT_EQ(fetch(*connection, u"/small.bin").first, 0xE0020197u);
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
