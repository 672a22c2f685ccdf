// Proxy settings grammar, environment mapping, credentials and challenges.
#include "ClientFixture.h"

#include "common/base/WinRegistry.h"

#include <filesystem>
#include <map>

namespace {

TEST(ParseProxyServer, Table)
{
    struct Case {
        std::u16string value;
        std::u16string host;
        uint16_t port;
        bool socks;
    };
    const Case cases[] = {
        {u"socks=s:1080;http=h:3128", u"h", 3128, false},
        {u"socks=s:1081", u"s", 1081, true},
        {u"HTTP=h:8080;socks=s:1", u"h", 8080, false},
        {u"plain:3128", u"plain", 3128, false},
        {u"host", u"host", 0, false},
        {u"h:70000", u"h", 0, false},
        {u":80;socks=s:9", u"s", 9, true},
        {u"", u"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
        SystemProxy proxy = parseProxyServer(c.value);
        EXPECT_EQ(proxy.host, c.host);
        EXPECT_EQ(proxy.port, c.port);
        EXPECT_EQ(proxy.socks, c.socks);
    }
}

class ProxySettingsTest : public HttpTest {};

TEST_F(ProxySettingsTest, PortTooHighIsLoggedAndDefaulted)
{
    EXPECT_EQ(parseProxyServer(u"h:70000").port, 0);
    EXPECT_NE(logText().find("proxy port is too high (> 65535), using default\n"), std::string::npos);
}

TEST(ProxyServerFromEnvironment, Table)
{
    struct Case {
        const char* http;
        const char* all;
        std::u16string expected;
    };
    const Case cases[] = {
        {"http://proxy:3128/", nullptr, u"http=proxy:3128"},
        {"proxy:3128", nullptr, u"http=proxy:3128"},
        {"http://user:pw@proxy:3128", nullptr, u"http=proxy:3128"},
        {nullptr, "socks5h://s:1080", u"socks=s:1080"},
        {"http://h:1", "socks5://s:2", u"socks=s:2;http=h:1"},
        {"https://tls:443", nullptr, u""},
        {nullptr, "socks4://s:1080", u""},
        {"", "", u""},
    };
    for (const Case& c : cases) {
        std::u16string value = proxyServerFromEnvironment(c.http, c.all);
        EXPECT_EQ(value, c.expected) << (c.http ? c.http : "-") << " " << (c.all ? c.all : "-");
    }
    // The mapped value means what the variables meant: HTTP wins over SOCKS.
    SystemProxy proxy = parseProxyServer(proxyServerFromEnvironment("http://h:1", "socks5://s:2"));
    EXPECT_EQ(proxy.host, u"h");
    EXPECT_FALSE(proxy.socks);
}

TEST_F(ProxySettingsTest, SourceIsReadAgainWhenMarkedChanged)
{
    struct Source final : ProxySettingsSource {
        std::u16string* server;
        std::optional<uint32_t> readDword(std::u16string_view) override { return 1; }
        std::optional<std::u16string> readString(std::u16string_view) override { return *server; }
    };
    std::u16string server = u"a:1";
    auto source = std::make_unique<Source>();
    source->server = &server;
    setProxySettingsSource(std::move(source));
    EXPECT_EQ(getSystemProxy().host, u"a");
    server = u"b:2";
    EXPECT_EQ(getSystemProxy().host, u"a");
    markProxySettingsChanged();
    EXPECT_EQ(getSystemProxy().host, u"b");
}

TEST(Md5HexJoin, DigestExampleOfRfc2617)
{
    std::string ha1 = md5HexJoin({"Mufasa", "testrealm@host.com", "Circle Of Life"});
    std::string ha2 = md5HexJoin({"GET", "/dir/index.html"});
    EXPECT_EQ(ha1, "939e7578ed9e3c518a452acee763bce9");
    EXPECT_EQ(ha2, "39aff3a2bab6126f332b942af96d3366");
    EXPECT_EQ(md5HexJoin({ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth", ha2}),
              "6629fae49393a05397450978507c4ef1");
}

TEST(BasicProxyCredentials, Lines)
{
    std::string line;
    BasicProxyCredentials upper(u"Aladdin", u"open sesame", false);
    ASSERT_TRUE(upper.authorizationHeader("GET", "/", line, 2048));
    EXPECT_EQ(line, "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
    BasicProxyCredentials lower(u"user", u"", true);
    ASSERT_TRUE(lower.authorizationHeader("GET", "/", line, 2048));
    EXPECT_EQ(line, "Proxy-authorization: basic dXNlcjo=\r\n");
    EXPECT_FALSE(upper.authorizationHeader("GET", "/", line, 20)); // does not fit
    BasicProxyCredentials wide(u"\u4e16", u"x", false);
    EXPECT_FALSE(wide.authorizationHeader("GET", "/", line, 2048));
}

// Splits a Digest line into its parameters.
std::map<std::string, std::string> digestParameters(const std::string& line)
{
    std::map<std::string, std::string> parameters;
    std::string_view rest = std::string_view(line).substr(line.find("Digest ") + 7);
    while (!rest.empty()) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == ','))
            rest.remove_prefix(1);
        size_t equals = rest.find('=');
        if (equals == std::string_view::npos)
            break;
        std::string name(rest.substr(0, equals));
        rest.remove_prefix(equals + 1);
        size_t end = rest.front() == '"' ? rest.find('"', 1) + 1 : rest.find_first_of(",\r");
        std::string value(rest.substr(0, end));
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        parameters[name] = value;
        rest.remove_prefix(std::min(end, rest.size()));
        if (rest.starts_with("\r\n"))
            break;
    }
    return parameters;
}

TEST(DigestProxyCredentials, CountsWithOneRandomClientNonce)
{
    DigestProxyCredentials first(u"Mufasa", u"Circle Of Life", u"realm", u"n1", std::u16string(u"op"), true);
    DigestProxyCredentials second(u"Mufasa", u"Circle Of Life", u"realm", u"n1", std::nullopt, true);
    std::string a, b, c;
    ASSERT_TRUE(first.authorizationHeader("GET", "http://h/x", a, 2048));
    ASSERT_TRUE(first.authorizationHeader("GET", "http://h/x", b, 2048));
    ASSERT_TRUE(second.authorizationHeader("GET", "http://h/x", c, 2048));
    auto pa = digestParameters(a), pb = digestParameters(b), pc = digestParameters(c);
    EXPECT_EQ(pa["nc"], "00000001");
    EXPECT_EQ(pb["nc"], "00000002");
    EXPECT_EQ(pa["cnonce"], pb["cnonce"]);
    EXPECT_NE(pa["cnonce"], pc["cnonce"]); // not derived from a clock two objects share
    EXPECT_EQ(pa["opaque"], "op");
    EXPECT_EQ(pc.count("opaque"), 0u);
    std::string ha1 = md5HexJoin({"Mufasa", "realm", "Circle Of Life"});
    EXPECT_EQ(pb["response"],
              md5HexJoin({ha1, "n1", "00000002", pb["cnonce"], "auth", md5HexJoin({"GET", "http://h/x"})}));
    first.updateNonce(u"n2");
    ASSERT_TRUE(first.authorizationHeader("GET", "http://h/x", a, 2048));
    pa = digestParameters(a);
    EXPECT_EQ(pa["nonce"], "n2");
    EXPECT_EQ(pa["nc"], "00000001");

    DigestProxyCredentials noQop(u"u", u"p", u"r", u"n", std::nullopt, false);
    ASSERT_TRUE(noQop.authorizationHeader("GET", "/x", a, 2048));
    EXPECT_EQ(digestParameters(a)["response"], md5HexJoin({md5HexJoin({"u", "r", "p"}), "n", md5HexJoin({"GET", "/x"})}));
    EXPECT_EQ(a.find("qop"), std::string::npos);
}

class ProxyChallengeTest : public HttpTest {
protected:
    int challenge(std::initializer_list<const char*> lines)
    {
        StringList headers;
        headers.append("HTTP/1.1 407 Proxy Authentication Required");
        for (const char* line : lines)
            headers.append(line);
        return parseProxyChallenge(u"server", u"proxy", 3128, headers);
    }
    std::string header(std::u16string_view proxy = u"proxy", uint16_t port = 3128)
    {
        std::string line;
        proxyAuthorizationHeader(proxy, port, "GET", "http://server/x", line);
        return line;
    }
};

TEST_F(ProxyChallengeTest, BasicIsPreferredAndBoundToItsProxy)
{
    EXPECT_EQ(challenge({"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"", "Proxy-Authenticate: Basic realm=\"r\""}),
              0);
    EXPECT_EQ(askedSchemes, std::vector<std::u16string>{u"Basic"});
    EXPECT_EQ(header(), "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n");
    EXPECT_EQ(header(u"other"), "");
    EXPECT_EQ(header(u"proxy", 8080), "");
    // Secrets never reach the log.
    EXPECT_EQ(logText().find("s3cret"), std::string::npos);
    EXPECT_EQ(logText().find("YWxpY2U6czNjcmV0"), std::string::npos);
}

TEST_F(ProxyChallengeTest, StaleDigestRefreshesWithoutAsking)
{
    ASSERT_EQ(challenge({"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n1\", qop=\"auth\""}), 0);
    auto first = digestParameters(header());
    ASSERT_EQ(challenge({"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n2\", qop=\"auth\", stale=true"}), 0);
    EXPECT_EQ(asked(), 1u);
    auto second = digestParameters(header());
    EXPECT_EQ(second["nonce"], "n2");
    EXPECT_EQ(second["nc"], "00000001");
    EXPECT_NE(second["cnonce"], first["cnonce"]);
    EXPECT_EQ(second["username"], "alice");
}

TEST_F(ProxyChallengeTest, MalformedChallengesAreRefused)
{
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"X-Other: 1", "could not find the Proxy-Authenticate tag"},
        {"Proxy-Authenticate:", "missing challenge tag"},
        {"Proxy-Authenticate: Basic", "missing realm parameter"},
        {"Proxy-Authenticate: Basic domain=\"x\"", "unrecognized name in parameter"},
        {"Proxy-Authenticate: Digest realm=\"r\"", "challenge is missing nonce parameters"},
        {"Proxy-Authenticate: Digest nonce=\"n\"", "challenge is missing realm parameters"},
        {"Proxy-Authenticate: Digest realm", "no value in parameter"},
        {"Proxy-Authenticate: Digest nonce=\"n\", realm=\"r", "missing terminating quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(challenge({c.line}), 1);
        EXPECT_NE(logText().find(c.message), std::string::npos);
    }
    EXPECT_EQ(asked(), 0u);
    EXPECT_EQ(header(), "");
}

TEST_F(ProxyChallengeTest, UnknownSchemeDisablesNetworkOnce)
{
    int boxes = 0, disabled = 0;
    updateSettings([&](HttpSettings& settings) {
        settings.showErrorBox = [&](uint32_t message, uint32_t caption, std::u16string_view argument) {
            EXPECT_EQ(message, 40073u);
            EXPECT_EQ(caption, 40045u);
            EXPECT_EQ(argument, u"NTLM");
            ++boxes;
        };
        settings.disableNetwork = [&] { ++disabled; };
    });
    EXPECT_EQ(challenge({"Proxy-Authenticate: NTLM"}), 1);
    EXPECT_EQ(challenge({"Proxy-Authenticate: NTLM"}), 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(disabled, 1);
}

TEST_F(ProxyChallengeTest, CancelledDialogueLeavesNoCredentials)
{
    updateSettings([](HttpSettings& settings) { settings.askProxyCredentials = nullptr; });
    EXPECT_EQ(challenge({"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\""}), 1);
    EXPECT_NE(logText().find("user cancelled authentication"), std::string::npos);
    EXPECT_EQ(header(), "");
}

} // namespace

namespace {

// The key store's Internet Settings win when they enable a proxy; otherwise
// the environment's variables are used.
TEST_F(ProxySettingsTest, KeyStoreThenEnvironment)
{
    char folder[] = "/tmp/ov3d-http-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    auto restore = [](const char* name, const char* old) {
        if (old)
            setenv(name, old, 1);
        else
            unsetenv(name);
    };
    std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string oldProxy = std::getenv("http_proxy") ? std::getenv("http_proxy") : "";
    bool hadConfig = std::getenv("XDG_CONFIG_HOME"), hadProxy = std::getenv("http_proxy");
    setenv("XDG_CONFIG_HOME", folder, 1);
    setenv("http_proxy", "http://env-proxy:8080/", 1);
    const char16_t* key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

    ASSERT_EQ(regSetDword(kHiveCurrentUser, key, u"ProxyEnable", 1), kStatusSuccess);
    ASSERT_EQ(regSetString(kHiveCurrentUser, key, u"ProxyServer", u"socks=s:1;http=store-proxy:3128"), kStatusSuccess);
    setProxySettingsSource(makeSystemProxySource());
    EXPECT_EQ(getSystemProxy().host, u"store-proxy");
    EXPECT_EQ(getSystemProxy().port, 3128);

    ASSERT_EQ(regSetDword(kHiveCurrentUser, key, u"ProxyEnable", 0), kStatusSuccess);
    markProxySettingsChanged();
    EXPECT_EQ(getSystemProxy().host, u"env-proxy");
    EXPECT_EQ(getSystemProxy().port, 8080);

    setProxySettingsSource(nullptr);
    restore("XDG_CONFIG_HOME", hadConfig ? oldConfig.c_str() : nullptr);
    restore("http_proxy", hadProxy ? oldProxy.c_str() : nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace
