// Both clients against real peers that peers.sh starts: nginx (plain and with
// a self-signed certificate), squid requiring Basic and Digest, and SOCKS 5
// proxies. A peer that did not start fails its tests: a run without the peers
// proves nothing.
#include "../ClientFixture.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace {

std::optional<std::string> peerVariable(const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

#define REQUIRE_PEER(value, variable)                                                                                  \
    std::optional<std::string> value = peerVariable(variable);                                                         \
    if (!value)                                                                                                        \
    FAIL() << variable                                                                                                 \
           << " is not set: the peer did not start (see the peers: lines above; the test runs through "                \
              "tests/net/peers/peers.sh)"

uint16_t portOf(const std::string& value)
{
    return uint16_t(std::atoi(value.c_str()));
}

// The system proxy as a test sets it.
struct FixedProxySource final : ProxySettingsSource {
    std::u16string server;
    std::optional<uint32_t> readDword(std::u16string_view) override { return server.empty() ? 0u : 1u; }
    std::optional<std::u16string> readString(std::u16string_view) override { return server; }
};

// How a client finds its proxy: root.proxy.* (socket client only) or the
// system settings (both clients).
struct ClientCase {
    const char16_t* type;
    bool viaSettings;
    const char* name;
};
constexpr ClientCase kClientCases[] = {
    { kInternalServerTypeName, true, "socket client, root.proxy" },
    { kInternalServerTypeName, false, "socket client, system proxy" },
    { kWinInetServerTypeName, false, "libcurl client, system proxy" },
};

class PeerTest : public HttpTest {
protected:
    // Fetches path through connection; returns the status and the body size.
    static std::pair<Status, size_t> fetch(mwHttpServer& connection, std::u16string_view path)
    {
        HttpRequest* request = connection.createRequest(HttpRequest::kVerbGet, path, 0);
        if (!request)
            return { kErrInvalidArgument, 0 };
        Status status = connection.fetch(request);
        size_t size = request->getResponseBody() ? request->getResponseBody()->size : 0;
        request->release();
        return { status, size };
    }
    void useProxy(const ClientCase& client, const std::string& host, uint16_t port, bool socks)
    {
        std::u16string wideHost = net::fromLatin1(host);
        if (client.viaSettings) {
            setProxySettingsSource(nullptr);
            updateSettings([&](HttpSettings& settings) {
                settings.proxyHost = wideHost;
                settings.proxyPort = port;
                settings.proxyType = socks ? 1 : 0;
            });
            return;
        }
        updateSettings([](HttpSettings& settings) { settings.proxyHost.clear(); });
        auto source = std::make_unique<FixedProxySource>();
        source->server = (socks ? u"socks=" : u"") + wideHost;
        if (port)
            source->server += u":" + net::fromLatin1(std::to_string(port));
        setProxySettingsSource(std::move(source));
    }
    void TearDown() override
    {
        setProxySettingsSource(nullptr);
        HttpTest::TearDown();
    }
};

TEST_F(PeerTest, NginxServesABurstOnOneConnection)
{
    REQUIRE_PEER(port, "OV3D_NGINX_PORT");
    for (const char16_t* type : { kInternalServerTypeName, kWinInetServerTypeName }) {
        SCOPED_TRACE(net::toLatin1(type).value_or(""));
        std::unique_ptr<mwHttpServer> connection(createHttpServer(u"127.0.0.1", portOf(*port), nullptr, type));
        ASSERT_NE(connection, nullptr);
        Collector collector;
        constexpr uintptr_t kBurst = 16;
        for (uintptr_t i = 0; i < kBurst; ++i) {
            HttpRequest* request
                = connection->createRequest(HttpRequest::kVerbGet, i % 2 ? u"/medium.bin" : u"/small.bin", i);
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
    REQUIRE_PEER(basic, "OV3D_SQUID_BASIC_PORT");
    REQUIRE_PEER(digest, "OV3D_SQUID_DIGEST_PORT");
    struct SquidCase {
        uint16_t port;
        std::u16string scheme;
    };
    // Squid checks Digest's nonce count: it must grow with one client nonce.
    for (const SquidCase& squid :
        { SquidCase { portOf(*basic), u"Basic" }, SquidCase { portOf(*digest), u"Digest" } }) {
        for (const ClientCase& client : kClientCases) {
            SCOPED_TRACE(net::toLatin1(squid.scheme).value_or("") + ", " + client.name);
            {
                std::lock_guard guard(logLock);
                askedSchemes.clear();
            }
            dialoguePassword = u"s3cret";
            clearProxyCredentials();
            useProxy(client, "127.0.0.1", squid.port, false);
            std::unique_ptr<mwHttpServer> connection(
                createHttpServer(u"127.0.0.1", portOf(*nginx), nullptr, client.type));
            ASSERT_NE(connection, nullptr);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(fetch(*connection, u"/medium.bin"), std::make_pair(kStatusSuccess, size_t(16384)));
            {
                std::lock_guard guard(logLock);
                EXPECT_EQ(askedSchemes, std::vector<std::u16string> { squid.scheme });
            }

            // A wrong password ends with the proxy's answer, not in a loop.
            dialoguePassword = u"wrong";
            clearProxyCredentials();
            EXPECT_EQ(fetch(*connection, u"/small.bin").first, 0xE0020197u);
            EXPECT_EQ(logText().find("s3cret"), std::string::npos);
        }
    }
}

// The proxy turned on and off while a connection stays open: each request
// goes the way the settings say when it is sent (squid answers a request
// in origin form with 400, and nginx would be asked in the proxy's form).
TEST_F(PeerTest, SquidTurnedOnAndOffUnderAnOpenConnection)
{
    REQUIRE_PEER(nginx, "OV3D_NGINX_PORT");
    REQUIRE_PEER(basic, "OV3D_SQUID_BASIC_PORT");
    for (const ClientCase& client : kClientCases) {
        SCOPED_TRACE(client.name);
        dialoguePassword = u"s3cret";
        clearProxyCredentials();
        std::unique_ptr<mwHttpServer> connection(createHttpServer(u"127.0.0.1", portOf(*nginx), nullptr, client.type));
        ASSERT_NE(connection, nullptr);
        for (bool viaSquid : { true, false, true, false }) {
            SCOPED_TRACE(viaSquid ? "through squid" : "straight to nginx");
            if (viaSquid) {
                useProxy(client, "127.0.0.1", portOf(*basic), false);
            } else {
                updateSettings([](HttpSettings& settings) { settings.proxyHost.clear(); });
                setProxySettingsSource(std::make_unique<FixedProxySource>()); // none
            }
            EXPECT_EQ(fetch(*connection, u"/medium.bin"), std::make_pair(kStatusSuccess, size_t(16384)));
        }
    }
}

TEST_F(PeerTest, Socks5Proxy)
{
    REQUIRE_PEER(nginx, "OV3D_NGINX_PORT");
    REQUIRE_PEER(socks, "OV3D_SOCKS_PORT");
    // The second proxy listens on port 1080 of an address of its own: a proxy
    // port of 0 must reach it.
    REQUIRE_PEER(defaultHost, "OV3D_SOCKS_DEFAULT_HOST");
    for (const ClientCase& client : kClientCases) {
        SCOPED_TRACE(client.name);
        for (auto [host, port] :
            { std::pair(std::string("127.0.0.1"), portOf(*socks)), std::pair(*defaultHost, uint16_t(0)) }) {
            SCOPED_TRACE(host + ":" + std::to_string(port));
            useProxy(client, host, port, true);
            std::unique_ptr<mwHttpServer> connection(
                createHttpServer(u"127.0.0.1", portOf(*nginx), nullptr, client.type));
            ASSERT_NE(connection, nullptr);
            EXPECT_EQ(fetch(*connection, u"/small.bin"), std::make_pair(kStatusSuccess, size_t(2048)));
        }
    }
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

TEST_F(PeerTest, SelfSignedCertificateIsRefused)
{
    REQUIRE_PEER(host, "OV3D_NGINX_TLS_HOST");
    REQUIRE_PEER(certificate, "OV3D_NGINX_TLS_CERT");
    // The server is there and its certificate names it: trusting that very
    // certificate, a plain libcurl transfer gets the page. So a refusal below
    // can only come from the certificate being untrusted.
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    std::string url = "https://" + *host + "/tls.txt";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, certificate->c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    EXPECT_EQ(code, 200);
    curl_easy_cleanup(easy);

    // Secure connections always go to port 443, whatever port is given.
    updateSettings([](HttpSettings& settings) { settings.secure = true; });
    std::unique_ptr<mwHttpServer> connection(
        createHttpServer(net::fromLatin1(*host), 8080, nullptr, kWinInetServerTypeName));
    ASSERT_NE(connection, nullptr);
    uint64_t counted = httpMessageCount();
    Collector collector;
    HttpRequest* request = connection->createRequest(HttpRequest::kVerbGet, u"/tls.txt", 7);
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(connection->send(request, &collector, 0), kStatusSuccess);
    auto done = collector.wait(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, kErrConnectFailed);
    EXPECT_EQ(done[0].body, "");
    EXPECT_TRUE(done[0].headers.empty());
    EXPECT_EQ(httpMessageCount(), counted);
}

} // namespace
