// Proxy settings grammar, environment mapping and change watch, credentials,
// challenges, and both clients against a scripted proxy that demands them.
#include "ClientFixture.h"
#include "LoopbackServer.h"

#include "common/base/WinRegistry.h"
#include "net/HttpServerWinInet.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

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
        { u"socks=s:1080;http=h:3128", u"h", 3128, false },
        { u"socks=s:1081", u"s", 1081, true },
        { u"HTTP=h:8080;socks=s:1", u"h", 8080, false },
        { u"plain:3128", u"plain", 3128, false },
        { u"host", u"host", 0, false },
        { u"h:70000", u"h", 0, false },
        { u":80;socks=s:9", u"s", 9, true },
        { u"", u"", 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
        SystemProxy proxy = parseProxyServer(c.value);
        EXPECT_EQ(proxy.host, c.host);
        EXPECT_EQ(proxy.port, c.port);
        EXPECT_EQ(proxy.socks, c.socks);
    }
}

class ProxySettingsTest : public HttpTest { };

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
        { "http://proxy:3128/", nullptr, u"http=proxy:3128" },
        { "proxy:3128", nullptr, u"http=proxy:3128" },
        { "http://user:pw@proxy:3128", nullptr, u"http=proxy:3128" },
        { nullptr, "socks5h://s:1080", u"socks=s:1080" },
        { "http://h:1", "socks5://s:2", u"socks=s:2;http=h:1" },
        { "https://tls:443", nullptr, u"" },
        { nullptr, "socks4://s:1080", u"" },
        { "", "", u"" },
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
    std::string ha1 = md5HexJoin({ "Mufasa", "testrealm@host.com", "Circle Of Life" });
    std::string ha2 = md5HexJoin({ "GET", "/dir/index.html" });
    EXPECT_EQ(ha1, "939e7578ed9e3c518a452acee763bce9");
    EXPECT_EQ(ha2, "39aff3a2bab6126f332b942af96d3366");
    EXPECT_EQ(md5HexJoin({ ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth", ha2 }),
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
    std::string ha1 = md5HexJoin({ "Mufasa", "realm", "Circle Of Life" });
    EXPECT_EQ(pb["response"],
        md5HexJoin({ ha1, "n1", "00000002", pb["cnonce"], "auth", md5HexJoin({ "GET", "http://h/x" }) }));
    first.updateNonce(u"n2");
    ASSERT_TRUE(first.authorizationHeader("GET", "http://h/x", a, 2048));
    pa = digestParameters(a);
    EXPECT_EQ(pa["nonce"], "n2");
    EXPECT_EQ(pa["nc"], "00000001");

    DigestProxyCredentials noQop(u"u", u"p", u"r", u"n", std::nullopt, false);
    ASSERT_TRUE(noQop.authorizationHeader("GET", "/x", a, 2048));
    EXPECT_EQ(digestParameters(a)["response"],
        md5HexJoin({ md5HexJoin({ "u", "r", "p" }), "n", md5HexJoin({ "GET", "/x" }) }));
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
    EXPECT_EQ(
        challenge({ "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"", "Proxy-Authenticate: Basic realm=\"r\"" }),
        0);
    EXPECT_EQ(askedSchemes, std::vector<std::u16string> { u"Basic" });
    EXPECT_EQ(header(), "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n");
    EXPECT_EQ(header(u"other"), "");
    EXPECT_EQ(header(u"proxy", 8080), "");
    // Secrets never reach the log.
    EXPECT_EQ(logText().find("s3cret"), std::string::npos);
    EXPECT_EQ(logText().find("YWxpY2U6czNjcmV0"), std::string::npos);
}

TEST_F(ProxyChallengeTest, StaleDigestRefreshesWithoutAsking)
{
    ASSERT_EQ(challenge({ "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n1\", qop=\"auth\"" }), 0);
    auto first = digestParameters(header());
    ASSERT_EQ(challenge({ "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n2\", qop=\"auth\", stale=true" }), 0);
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
        { "X-Other: 1", "could not find the Proxy-Authenticate tag" },
        { "Proxy-Authenticate:", "missing challenge tag" },
        { "Proxy-Authenticate: Basic", "missing realm parameter" },
        { "Proxy-Authenticate: Basic domain=\"x\"", "unrecognized name in parameter" },
        { "Proxy-Authenticate: Digest realm=\"r\"", "challenge is missing nonce parameters" },
        { "Proxy-Authenticate: Digest nonce=\"n\"", "challenge is missing realm parameters" },
        { "Proxy-Authenticate: Digest realm", "no value in parameter" },
        { "Proxy-Authenticate: Digest nonce=\"n\", realm=\"r", "missing terminating quote" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(challenge({ c.line }), 1);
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
    EXPECT_EQ(challenge({ "Proxy-Authenticate: NTLM" }), 1);
    EXPECT_EQ(challenge({ "Proxy-Authenticate: NTLM" }), 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(disabled, 1);
}

TEST_F(ProxyChallengeTest, CancelledDialogueLeavesNoCredentials)
{
    updateSettings([](HttpSettings& settings) { settings.askProxyCredentials = nullptr; });
    EXPECT_EQ(challenge({ "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"" }), 1);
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

namespace {

// ---- Client nonces -----------------------------------------------------------

// Restores the kernel as nonce source when a test ends.
struct NonceSourceScope {
    explicit NonceSourceScope(RandomSource source) { setProxyNonceSource(std::move(source)); }
    ~NonceSourceScope() { setProxyNonceSource(nullptr); }
};

std::string clientNonce(DigestProxyCredentials& credentials)
{
    std::string line;
    if (!credentials.authorizationHeader("GET", "http://h/x", line, 2048))
        return {};
    return digestParameters(line)["cnonce"];
}

// The client nonces a run of fresh credentials and stale refreshes takes:
// each must be new, or a peer that saw one could replay its answers.
std::vector<std::string> nonceRun()
{
    std::vector<std::string> nonces;
    for (int object = 0; object < 4; ++object) {
        DigestProxyCredentials credentials(u"u", u"p", u"r", u"n", std::nullopt, true);
        nonces.push_back(clientNonce(credentials));
        credentials.updateNonce(u"n2");
        nonces.push_back(clientNonce(credentials));
    }
    return nonces;
}

bool allDistinctAndPresent(const std::vector<std::string>& nonces)
{
    std::set<std::string> distinct(nonces.begin(), nonces.end());
    return distinct.size() == nonces.size() && !distinct.count("");
}

TEST(DigestClientNonce, EveryNonceIsFreshFromTheSource)
{
    // The kernel's bits: all distinct, and 64 bits each.
    std::vector<std::string> kernel = nonceRun();
    EXPECT_TRUE(allDistinctAndPresent(kernel));
    for (const std::string& nonce : kernel)
        EXPECT_EQ(nonce.size(), 16u) << nonce;

    // A predictable source must show in the nonces: the check above would
    // catch it, so nothing between the source and the wire (a clock, a
    // counter) may stand in for its bits.
    {
        NonceSourceScope constant([](uint8_t* bytes, size_t size) {
            std::memset(bytes, 0x5a, size);
            return true;
        });
        std::vector<std::string> predictable = nonceRun();
        EXPECT_FALSE(allDistinctAndPresent(predictable));
        EXPECT_EQ(predictable.front(), "5a5a5a5a5a5a5a5a");
    }
    // Every byte the source gives is used, in order.
    {
        uint8_t next = 0;
        NonceSourceScope counting([&](uint8_t* bytes, size_t size) {
            for (size_t i = 0; i < size; ++i)
                bytes[i] = next++;
            return true;
        });
        DigestProxyCredentials credentials(u"u", u"p", u"r", u"n", std::nullopt, true);
        EXPECT_EQ(clientNonce(credentials), "0001020304050607");
        credentials.updateNonce(u"n2");
        EXPECT_EQ(clientNonce(credentials), "08090a0b0c0d0e0f");
    }
}

TEST_F(ProxySettingsTest, FailingNonceSourceGivesNoLine)
{
    NonceSourceScope failing([](uint8_t*, size_t) { return false; });
    DigestProxyCredentials credentials(u"u", u"p", u"r", u"n", std::nullopt, true);
    std::string line;
    EXPECT_FALSE(credentials.authorizationHeader("GET", "http://h/x", line, 2048));
    EXPECT_EQ(line, "");
    EXPECT_NE(logText().find("no random bits"), std::string::npos);
    // Without qop there is no client nonce to make.
    DigestProxyCredentials noQop(u"u", u"p", u"r", u"n", std::nullopt, false);
    EXPECT_TRUE(noQop.authorizationHeader("GET", "http://h/x", line, 2048));
}

// ---- Key store watch -----------------------------------------------------------

constexpr char16_t kInternetSettings[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A private config home, so the user key store lives in a fresh 0700 folder.
class ConfigHome {
public:
    ConfigHome()
    {
        char folder[] = "/tmp/ov3d-proxy-watch-XXXXXX";
        if (mkdtemp(folder))
            _folder = folder;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        _hadOld = old != nullptr;
        if (old)
            _old = old;
        setenv("XDG_CONFIG_HOME", _folder.c_str(), 1);
        regCloseKeys();
    }
    ~ConfigHome()
    {
        if (_hadOld)
            setenv("XDG_CONFIG_HOME", _old.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        regCloseKeys();
        std::filesystem::remove_all(_folder);
    }
    const std::string& folder() const { return _folder; }

private:
    std::string _folder, _old;
    bool _hadOld = false;
};

class ProxyWatchTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        unsetenv("http_proxy");
        unsetenv("all_proxy");
        unsetenv("ALL_PROXY");
    }
    void TearDown() override
    {
        setProxySettingsSource(nullptr);
        HttpTest::TearDown();
    }
    static void writeProxy(uint32_t enable, const std::u16string& server)
    {
        ASSERT_EQ(regSetString(kHiveCurrentUser, kInternetSettings, u"ProxyServer", server.c_str()), kStatusSuccess);
        ASSERT_EQ(regSetDword(kHiveCurrentUser, kInternetSettings, u"ProxyEnable", enable), kStatusSuccess);
    }
    ConfigHome home;
};

// Each write lands in the store file and must reach the next reading without
// anybody telling the proxy layer: the store is the only channel.
TEST_F(ProxyWatchTest, KeyStoreChangesReachTheNextReading)
{
    // The store's folder does not exist yet: nothing to watch, nothing set.
    setProxySettingsSource(makeKeyStoreProxySource());
    EXPECT_EQ(getSystemProxy().host, u"");

    struct Step {
        uint32_t enable;
        std::u16string server;
        std::u16string host;
        uint16_t port;
        bool socks;
    };
    const Step steps[] = {
        { 1, u"first:3128", u"first", 3128, false },
        { 1, u"second:8080", u"second", 8080, false },
        { 1, u"socks=third:1081", u"third", 1081, true },
        { 0, u"socks=third:1081", u"", 0, false },
        { 1, u"fourth", u"fourth", 0, false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(net::toLatin1(step.server).value_or(""));
        writeProxy(step.enable, step.server);
        SystemProxy proxy = getSystemProxy();
        EXPECT_EQ(proxy.host, step.host);
        EXPECT_EQ(proxy.port, step.port);
        EXPECT_EQ(proxy.socks, step.socks);
    }

    // A hand edit in place, not through the registry layer, counts as well.
    std::string store;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.folder()))
        if (entry.path().filename() == "user-registry")
            store = entry.path();
    ASSERT_FALSE(store.empty());
    {
        std::ifstream in(store);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = text.find("fourth");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 6, "edited");
        std::ofstream out(store, std::ios::trunc);
        out << text;
    }
    EXPECT_EQ(getSystemProxy().host, u"edited");

    // The folder removed and made again: the watch follows it.
    std::filesystem::remove_all(std::filesystem::path(store).parent_path());
    EXPECT_EQ(getSystemProxy().host, u"");
    regCloseKeys();
    writeProxy(1, u"again:1");
    EXPECT_EQ(getSystemProxy().host, u"again");
}

// A plain HTTP proxy on loopback that answers every request with its name.
std::unique_ptr<LoopbackServer> namedProxy(const std::string& name)
{
    return std::make_unique<LoopbackServer>(
        [name](const ReceivedRequest&, size_t) { return Reply { LoopbackServer::answer(200, name) }; });
}

std::string fetchBody(mwHttpServer& connection, std::u16string_view path, Status* status = nullptr)
{
    HttpRequest* request = connection.createRequest(HttpRequest::kVerbGet, path, 0);
    if (!request)
        return "<no request>";
    Status result = connection.fetch(request);
    if (status)
        *status = result;
    std::string body = bodyText(request->getResponseBody());
    request->release();
    return body;
}

TEST_F(ProxyWatchTest, ClientsFollowAChangeOfTheStore)
{
    auto one = namedProxy("one");
    auto two = namedProxy("two");
    writeProxy(1, u"127.0.0.1:" + net::fromLatin1(std::to_string(one->port())));
    setProxySettingsSource(makeSystemProxySource());
    for (const char16_t* type : { kWinInetServerTypeName, kInternalServerTypeName }) {
        SCOPED_TRACE(net::toLatin1(type).value_or(""));
        writeProxy(1, u"127.0.0.1:" + net::fromLatin1(std::to_string(one->port())));
        std::unique_ptr<mwHttpServer> connection(createHttpServer(u"origin.test", 8080, nullptr, type));
        ASSERT_NE(connection, nullptr);
        connection->setTimeout(5);
        EXPECT_EQ(fetchBody(*connection, u"/a"), "one");
        writeProxy(1, u"127.0.0.1:" + net::fromLatin1(std::to_string(two->port())));
        std::unique_ptr<mwHttpServer> next(createHttpServer(u"origin.test", 8080, nullptr, type));
        ASSERT_NE(next, nullptr);
        next->setTimeout(5);
        EXPECT_EQ(fetchBody(*next, u"/b"), "two");
        // Each request reads the settings: an open connection to the old
        // proxy is left for the new one.
        EXPECT_EQ(fetchBody(*connection, u"/c"), "two");
    }
    ASSERT_FALSE(two->received().empty());
    EXPECT_EQ(two->received()[0].head.substr(0, 32), "GET http://origin.test:8080/b HT");
}

// ---- libcurl client's proxy mapping -------------------------------------------------

TEST(WinInetProxyUrl, Table)
{
    struct Case {
        SystemProxy proxy;
        const char* url;
    };
    const Case cases[] = {
        { { u"", 0, false }, "" },
        { { u"p", 0, false }, "http://p:80" },
        { { u"p", 0, true }, "socks5h://p:1080" },
        { { u"p", 3128, false }, "http://p:3128" },
        { { u"p", 1081, true }, "socks5h://p:1081" },
        { { u"user@p", 1, false }, "" },
        { { u"p/x", 1, false }, "" },
        { { u"p\r\nX: y", 1, false }, "" },
        { { u"\u4e16", 1, false }, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(winInetProxyUrl(c.proxy), c.url) << net::toLatin1(c.proxy.host).value_or("wide");
}

TEST(WinInetProxyTarget, Table)
{
    EXPECT_EQ(winInetProxyTarget("http://h:80/x?y=1"), "http://h/x?y=1");
    EXPECT_EQ(winInetProxyTarget("http://h:8080/x"), "http://h:8080/x");
    EXPECT_EQ(winInetProxyTarget("http://h:80/x#frag"), "http://h/x");
}

// ---- Both clients against a proxy that demands credentials ----------------------------

struct ChallengeCase {
    const char* name;
    std::string challenge; // the Proxy-Authenticate value
};

// Checks a Proxy-Authorization line against the request it came with, as a
// strict proxy does: the Digest URI must be the request target, the answer
// must be right for alice / s3cret, and nonce counts of one client nonce must
// only grow.
class StrictProxy {
public:
    explicit StrictProxy(std::string challenge)
        : _challenge(std::move(challenge))
    {
    }

    Reply operator()(const ReceivedRequest& request, size_t)
    {
        std::lock_guard guard(_lock);
        std::string line = headerLine(request.head, "Proxy-Authorization:");
        if (!line.empty() && accepts(request.head, line)) {
            ++_accepted;
            return Reply { LoopbackServer::answer(200, "via proxy") };
        }
        return Reply { LoopbackServer::answer(407, "denied", "Proxy-Authenticate: " + _challenge + "\r\n") };
    }
    size_t accepted()
    {
        std::lock_guard guard(_lock);
        return _accepted;
    }
    std::string problem()
    {
        std::lock_guard guard(_lock);
        return _problem;
    }

private:
    static std::string headerLine(const std::string& head, const std::string& name)
    {
        size_t at = head.find("\r\n" + name);
        if (at == std::string::npos)
            return {};
        at += 2;
        return head.substr(at, head.find("\r\n", at) - at);
    }
    bool accepts(const std::string& head, const std::string& line)
    {
        if (_challenge.starts_with("Basic"))
            return line == "Proxy-Authorization: Basic YWxpY2U6czNjcmV0";
        auto parameters = digestParameters(line + "\r\n");
        std::string method = head.substr(0, head.find(' '));
        size_t targetStart = method.size() + 1;
        std::string target = head.substr(targetStart, head.find(' ', targetStart) - targetStart);
        if (parameters["uri"] != target) {
            _problem = "uri " + parameters["uri"] + " is not the target " + target;
            return false;
        }
        std::string ha1 = md5HexJoin({ "alice", "r", "s3cret" });
        std::string ha2 = md5HexJoin({ method, target });
        bool qop = _challenge.find("qop") != std::string::npos;
        std::string expected = qop ? md5HexJoin({ ha1, "n1", parameters["nc"], parameters["cnonce"], "auth", ha2 })
                                   : md5HexJoin({ ha1, "n1", ha2 });
        if (parameters["response"] != expected || parameters["nonce"] != "n1")
            return false;
        if (qop) {
            unsigned long count = std::stoul(parameters["nc"], nullptr, 16);
            unsigned long& last = _lastCount[parameters["cnonce"]];
            if (count <= last) {
                _problem = "nonce count replayed";
                return false;
            }
            last = count;
        }
        return true;
    }

    std::string _challenge;
    std::mutex _lock;
    size_t _accepted = 0;
    std::string _problem;
    std::map<std::string, unsigned long> _lastCount;
};

// The system proxy as a test sets it.
struct FixedProxySource final : ProxySettingsSource {
    std::u16string server;
    std::optional<uint32_t> readDword(std::u16string_view) override { return server.empty() ? 0u : 1u; }
    std::optional<std::u16string> readString(std::u16string_view) override { return server; }
};

class ProxyClientTest : public HttpTest, public ::testing::WithParamInterface<const char16_t*> {
protected:
    void useSystemProxy(const std::u16string& server)
    {
        auto source = std::make_unique<FixedProxySource>();
        source->server = server;
        setProxySettingsSource(std::move(source));
    }
    std::unique_ptr<mwHttpServer> connect(const char16_t* host, uint16_t port)
    {
        std::unique_ptr<mwHttpServer> connection(createHttpServer(host, port, nullptr, GetParam()));
        if (connection)
            connection->setTimeout(5);
        return connection;
    }
};

TEST_P(ProxyClientTest, AnswersBasicAndDigestOnceForManyRequests)
{
    const ChallengeCase cases[] = {
        { "basic", "Basic realm=\"r\"" },
        { "digest", "Digest realm=\"r\", nonce=\"n1\"" },
        { "digest-qop", "Digest realm=\"r\", nonce=\"n1\", qop=\"auth\", opaque=\"o\"" },
    };
    for (const ChallengeCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearProxyCredentials();
        askedSchemes.clear();
        StrictProxy strict(c.challenge);
        LoopbackServer proxy(std::ref(strict));
        useSystemProxy(u"127.0.0.1:" + net::fromLatin1(std::to_string(proxy.port())));
        for (uint16_t port : { uint16_t(80), uint16_t(8080) }) {
            auto connection = connect(u"origin.test", port);
            ASSERT_NE(connection, nullptr);
            for (int i = 0; i < 3; ++i) {
                Status status = 0;
                EXPECT_EQ(fetchBody(*connection, u"/x?n=" + net::fromLatin1(std::to_string(i)), &status), "via proxy");
                EXPECT_EQ(status, kStatusSuccess);
            }
        }
        EXPECT_EQ(strict.accepted(), 6u);
        EXPECT_EQ(strict.problem(), "");
        EXPECT_EQ(asked(), 1u);
        EXPECT_EQ(logText().find("s3cret"), std::string::npos);
        EXPECT_EQ(logText().find("YWxpY2U6czNjcmV0"), std::string::npos);
    }
}

TEST_P(ProxyClientTest, WrongPasswordEndsWithTheProxysAnswer)
{
    dialoguePassword = u"wrong";
    StrictProxy strict("Digest realm=\"r\", nonce=\"n1\", qop=\"auth\"");
    LoopbackServer proxy(std::ref(strict));
    useSystemProxy(u"127.0.0.1:" + net::fromLatin1(std::to_string(proxy.port())));
    auto connection = connect(u"origin.test", 80);
    ASSERT_NE(connection, nullptr);
    Status status = 0;
    EXPECT_EQ(fetchBody(*connection, u"/x", &status), "denied");
    EXPECT_EQ(status, 0xE0020197u);
    // Asked again for each refusal, but not without end.
    EXPECT_GE(asked(), 1u);
    EXPECT_LE(asked(), 3u);
    EXPECT_EQ(strict.accepted(), 0u);
}

TEST_P(ProxyClientTest, CredentialsNeverReachAServer)
{
    StrictProxy strict("Basic realm=\"r\"");
    LoopbackServer proxy(std::ref(strict));
    LoopbackServer server(
        [](const ReceivedRequest&, size_t) { return Reply { LoopbackServer::answer(200, "direct") }; });
    useSystemProxy(u"127.0.0.1:" + net::fromLatin1(std::to_string(proxy.port())));
    auto viaProxy = connect(u"origin.test", 80);
    ASSERT_NE(viaProxy, nullptr);
    EXPECT_EQ(fetchBody(*viaProxy, u"/x"), "via proxy");

    // Then the proxy is switched off: the same server names no proxy at all.
    useSystemProxy(u"");
    auto direct = connect(u"127.0.0.1", server.port());
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(fetchBody(*direct, u"/y"), "direct");
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].head.find("roxy-"), std::string::npos) << server.received()[0].head;
}

// A secure connection through an HTTP proxy is a tunnel: the credentials
// answer the CONNECT, and the request's own lines stay inside the tunnel.
TEST_F(HttpTest, TunnelCarriesCredentialsOnlyInItsConnect)
{
    for (const char* challenge : { "Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"n1\", qop=\"auth\"" }) {
        SCOPED_TRACE(challenge);
        clearProxyCredentials();
        StrictProxy strict(challenge);
        LoopbackServer proxy(std::ref(strict));
        auto source = std::make_unique<FixedProxySource>();
        source->server = u"127.0.0.1:" + net::fromLatin1(std::to_string(proxy.port()));
        setProxySettingsSource(std::move(source));
        updateSettings([](HttpSettings& settings) { settings.secure = true; });
        std::unique_ptr<mwHttpServer> connection(
            createHttpServer(u"origin.test", 8080, nullptr, kWinInetServerTypeName));
        ASSERT_NE(connection, nullptr);
        connection->setTimeout(5);
        HttpRequest* request = connection->createRequest(HttpRequest::kVerbGet, u"/x", 0);
        ASSERT_NE(request, nullptr);
        request->addCookie(u"name", u"value");
        // The loopback proxy speaks no TLS behind its 200: the handshake fails.
        EXPECT_EQ(connection->fetch(request), kErrConnectFailed);
        request->release();
        EXPECT_EQ(strict.accepted(), 1u);
        EXPECT_EQ(strict.problem(), "");
        std::vector<ReceivedRequest> received = proxy.received();
        ASSERT_FALSE(received.empty());
        for (const ReceivedRequest& head : received) {
            EXPECT_TRUE(head.head.starts_with("CONNECT origin.test:443 ")) << head.head;
            EXPECT_EQ(head.head.find("Cookie"), std::string::npos) << head.head;
        }
    }
    setProxySettingsSource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, ProxyClientTest, ::testing::Values(kWinInetServerTypeName, kInternalServerTypeName), [](const auto& info) {
        return std::u16string_view(info.param) == kWinInetServerTypeName ? std::string("Curl") : std::string("Socket");
    });

} // namespace
