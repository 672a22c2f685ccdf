#include "net/ProxyAuth.h"

#include "common/base/Base64.h"
#include "common/base/Md5.h"
#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "common/base/WinRegistry.h"

#include "platform/registry/StorePaths.h"

#include "net/KeyStoreWatch.h"

#include "net/HttpRequest.h"
#include "net/NetSettings.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/random.h>
#include <vector>

using net::toLatin1;
using net::wipe;

// ---- System proxy settings ---------------------------------------------------

namespace {

constexpr size_t kMaxProxyServerLength = 65536; // bytes of the "ProxyServer" value read

class EnvironmentProxySource final : public ProxySettingsSource {
public:
    std::optional<uint32_t> readDword(std::u16string_view name) override
    {
        if (name != u"ProxyEnable")
            return std::nullopt;
        return serverValue().empty() ? 0u : 1u;
    }
    std::optional<std::u16string> readString(std::u16string_view name) override
    {
        if (name != u"ProxyServer")
            return std::nullopt;
        return serverValue();
    }

private:
    static const char* variable(const char* lower, const char* upper)
    {
        const char* value = std::getenv(lower);
        return value && *value ? value : std::getenv(upper);
    }
    static std::u16string serverValue()
    {
        // Only the lower-case http_proxy: the upper-case one can be set by a
        // CGI request's "Proxy:" header.
        return proxyServerFromEnvironment(std::getenv("http_proxy"), variable("all_proxy", "ALL_PROXY"));
    }
};

constexpr char16_t kInternetSettingsKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

class KeyStoreProxySource final : public ProxySettingsSource {
public:
    KeyStoreProxySource()
        : _watch(platform::userRegistryPath(toUtf8(getProductName())))
    {
    }
    std::optional<uint32_t> readDword(std::u16string_view name) override
    {
        uint32_t value = 0;
        std::u16string valueName(name);
        if (regGetDword(kHiveCurrentUser, kInternetSettingsKey, valueName.c_str(), &value) != kStatusSuccess)
            return std::nullopt;
        return value;
    }
    std::optional<std::u16string> readString(std::u16string_view name) override
    {
        std::vector<char16_t> buffer(kMaxProxyServerLength / sizeof(char16_t));
        std::u16string valueName(name);
        if (regGetString(kHiveCurrentUser, kInternetSettingsKey, valueName.c_str(), buffer.data(),
                uint32_t(buffer.size() * sizeof(char16_t)))
            != kStatusSuccess)
            return std::nullopt;
        return std::u16string(buffer.data());
    }
    bool pollChanged() override { return _watch.pollChanged(); }

private:
    KeyStoreWatch _watch;
};

class SystemProxySource final : public ProxySettingsSource {
public:
    std::optional<uint32_t> readDword(std::u16string_view name) override { return pick().readDword(name); }
    std::optional<std::u16string> readString(std::u16string_view name) override { return pick().readString(name); }
    // The environment of a running process does not change; the store does.
    bool pollChanged() override { return _keyStore.pollChanged(); }

private:
    ProxySettingsSource& pick()
    {
        return _keyStore.readDword(u"ProxyEnable").value_or(0) != 0 ? static_cast<ProxySettingsSource&>(_keyStore)
                                                                    : _environment;
    }
    KeyStoreProxySource _keyStore;
    EnvironmentProxySource _environment;
};

struct ProxyState {
    std::mutex lock;
    std::unique_ptr<ProxySettingsSource> source = makeSystemProxySource();
    bool changed = true;
    SystemProxy proxy;
};

ProxyState& proxyState()
{
    static ProxyState state;
    return state;
}

// "scheme://user:pass@host:port/path" -> ("scheme", "host:port"); the user
// information is dropped without being copied anywhere.
std::pair<std::string, std::string> splitProxyUrl(std::string_view url)
{
    std::string scheme;
    size_t start = url.find("://");
    if (start != std::string_view::npos) {
        for (char c : url.substr(0, start))
            scheme.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
        url.remove_prefix(start + 3);
    }
    url = url.substr(0, url.find('/'));
    size_t at = url.rfind('@');
    if (at != std::string_view::npos)
        url.remove_prefix(at + 1);
    return { scheme, std::string(url) };
}

// One grammar entry for an environment proxy URL, or empty.
std::string proxyEntry(const char* url)
{
    if (!url || !*url)
        return {};
    auto [scheme, authority] = splitProxyUrl(url);
    if (authority.empty() || net::hasLineBreakOrNul(authority) || authority.find(';') != std::string::npos)
        return {};
    if (scheme == "socks5" || scheme == "socks5h")
        return "socks=" + authority;
    if (scheme.empty() || scheme == "http")
        return "http=" + authority;
    return {}; // SOCKS 4 and TLS proxies are not spoken
}

} // namespace

std::unique_ptr<ProxySettingsSource> makeEnvironmentProxySource()
{
    return std::make_unique<EnvironmentProxySource>();
}

std::unique_ptr<ProxySettingsSource> makeKeyStoreProxySource()
{
    return std::make_unique<KeyStoreProxySource>();
}

std::unique_ptr<ProxySettingsSource> makeSystemProxySource()
{
    return std::make_unique<SystemProxySource>();
}

std::u16string proxyServerFromEnvironment(const char* httpProxy, const char* allProxy)
{
    // all_proxy first: a later http entry wins over a SOCKS one.
    std::string value;
    for (const std::string& entry : { proxyEntry(allProxy), proxyEntry(httpProxy) })
        if (!entry.empty())
            value += (value.empty() ? "" : ";") + entry;
    return net::fromLatin1(value);
}

SystemProxy parseProxyServer(std::u16string_view value)
{
    SystemProxy result;
    while (!value.empty()) {
        size_t end = value.find(u';');
        std::u16string_view entry = value.substr(0, end);
        value = end == std::u16string_view::npos ? std::u16string_view() : value.substr(end + 1);
        std::string narrow = toLatin1(entry).value_or("");
        bool socks = false;
        if (net::startsWithNoCase(narrow, "http="))
            entry.remove_prefix(5);
        else if (net::startsWithNoCase(narrow, "socks=")) {
            entry.remove_prefix(6);
            socks = true;
        }
        size_t colon = entry.find(u':');
        std::u16string_view host = entry.substr(0, colon);
        if (host.empty())
            continue;
        result.host = host;
        result.port = 0;
        result.socks = socks;
        if (colon != std::u16string_view::npos) {
            uint32_t port = 0;
            for (char16_t c : entry.substr(colon + 1)) {
                if (c < u'0' || c > u'9')
                    break;
                port = std::min<uint32_t>(port * 10 + uint32_t(c - u'0'), 100000);
            }
            if (port > 65535) {
                netLog(false, "proxy port is too high (> 65535), using default\n");
                port = 0;
            }
            result.port = uint16_t(port);
        }
        if (!socks)
            break;
    }
    return result;
}

void setProxySettingsSource(std::unique_ptr<ProxySettingsSource> source)
{
    ProxyState& state = proxyState();
    std::lock_guard guard(state.lock);
    state.source = std::move(source);
    state.changed = true;
}

void markProxySettingsChanged()
{
    ProxyState& state = proxyState();
    std::lock_guard guard(state.lock);
    state.changed = true;
}

SystemProxy getSystemProxy()
{
    ProxyState& state = proxyState();
    std::lock_guard guard(state.lock);
    if (state.source && state.source->pollChanged())
        state.changed = true;
    if (state.changed) {
        state.changed = false;
        state.proxy = {};
        if (state.source && state.source->readDword(u"ProxyEnable").value_or(0) != 0) {
            std::optional<std::u16string> server = state.source->readString(u"ProxyServer");
            if (server)
                state.proxy = parseProxyServer(std::u16string_view(*server).substr(0, kMaxProxyServerLength));
        }
    }
    return state.proxy;
}

// ---- Credentials ---------------------------------------------------------------

namespace {

struct NonceSourceState {
    std::mutex lock;
    RandomSource source;
};

NonceSourceState& nonceSourceState()
{
    static NonceSourceState state;
    return state;
}

} // namespace

bool kernelRandomBytes(uint8_t* bytes, size_t size)
{
    size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got > 0)
            filled += size_t(got);
        else if (errno != EINTR)
            return false;
    }
    return true;
}

void setProxyNonceSource(RandomSource source)
{
    NonceSourceState& state = nonceSourceState();
    std::lock_guard guard(state.lock);
    state.source = std::move(source);
}

std::string md5HexJoin(std::initializer_list<std::string_view> texts)
{
    MD5Context context;
    md5Init(&context);
    bool first = true;
    for (std::string_view text : texts) {
        if (!first)
            md5Update(&context, reinterpret_cast<const uint8_t*>(":"), 1);
        md5Update(&context, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
        first = false;
    }
    uint8_t digest[kMd5DigestBytes];
    md5Final(&context, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 15]);
    }
    return hex;
}

ProxyCredentials::ProxyCredentials(std::u16string_view scheme, std::u16string_view user, std::u16string_view password)
    : _scheme(scheme)
    , _user(user)
    , _password(password)
{
}

ProxyCredentials::~ProxyCredentials()
{
    wipe(_user);
    wipe(_password);
}

BasicProxyCredentials::BasicProxyCredentials(std::u16string_view user, std::u16string_view password, bool lowerCase)
    : ProxyCredentials(u"Basic", user, password)
{
    std::optional<std::string> narrowUser = toLatin1(_user);
    std::optional<std::string> narrowPassword = toLatin1(_password);
    if (narrowUser && narrowPassword) {
        std::string pair = *narrowUser + ":" + *narrowPassword;
        std::string encoded(base64EncodedLength(pair.size()), '\0');
        size_t written = 0;
        if (base64Encode(reinterpret_cast<const uint8_t*>(pair.data()), pair.size(), encoded.data(), &written) == 0) {
            _line = lowerCase ? "Proxy-authorization: basic " : "Proxy-Authorization: Basic ";
            _line.append(encoded.data(), written);
            _line += "\r\n";
        }
        wipe(pair);
        wipe(encoded);
    }
    if (narrowUser)
        wipe(*narrowUser);
    if (narrowPassword)
        wipe(*narrowPassword);
}

BasicProxyCredentials::~BasicProxyCredentials()
{
    wipe(_line);
}

bool BasicProxyCredentials::authorizationHeader(std::string_view, std::string_view, std::string& line, size_t maxLength)
{
    if (_line.empty() || _line.size() >= maxLength)
        return false;
    line = _line;
    return true;
}

DigestProxyCredentials::DigestProxyCredentials(std::u16string_view user, std::u16string_view password,
    std::u16string_view realm, std::u16string_view nonce, std::optional<std::u16string> opaque, bool qopAuth)
    : ProxyCredentials(u"Digest", user, password)
    , _realm(realm)
    , _nonce(nonce)
    , _opaque(std::move(opaque))
    , _qopAuth(qopAuth)
{
}

DigestProxyCredentials::~DigestProxyCredentials()
{
    wipe(_nonce);
    wipe(_clientNonce);
}

void DigestProxyCredentials::updateNonce(std::u16string_view nonce)
{
    wipe(_nonce);
    _nonce = nonce;
    wipe(_clientNonce);
    _nonceCount = 0;
}

namespace {

constexpr size_t kClientNonceBytes = 8; // 64 bits: no peer can guess or repeat it

// The client nonce in hexadecimal, empty when the source gives no bits.
std::string makeClientNonce()
{
    RandomSource source;
    {
        NonceSourceState& state = nonceSourceState();
        std::lock_guard guard(state.lock);
        source = state.source;
    }
    uint8_t random[kClientNonceBytes] = {};
    bool filled = source ? source(random, sizeof random) : kernelRandomBytes(random, sizeof random);
    if (!filled) {
        netLog(true, "Proxy auth: no random bits for a client nonce\n");
        return {};
    }
    char text[2 * kClientNonceBytes + 1];
    for (size_t i = 0; i < sizeof random; ++i)
        snprintf(text + 2 * i, 3, "%02x", random[i]);
    wipe(random, sizeof random);
    return text;
}

} // namespace

bool DigestProxyCredentials::authorizationHeader(
    std::string_view method, std::string_view uri, std::string& line, size_t maxLength)
{
    if (_qopAuth && _clientNonce.empty()) {
        _clientNonce = makeClientNonce();
        _nonceCount = 0;
        if (_clientNonce.empty())
            return false;
    }
    // Text beyond 8 bits cannot enter the digest: no line then.
    std::optional<std::string> user = toLatin1(_user), realm = toLatin1(_realm), password = toLatin1(_password),
                               nonce = toLatin1(_nonce);
    std::optional<std::string> opaque = _opaque ? toLatin1(*_opaque) : std::optional<std::string>("");
    bool made = false;
    if (user && realm && password && nonce && opaque) {
        std::string ha1 = md5HexJoin({ *user, *realm, *password });
        std::string ha2 = md5HexJoin({ method, uri });
        char count[9];
        snprintf(count, sizeof count, "%08x", _nonceCount + 1);
        std::string response = _qopAuth ? md5HexJoin({ ha1, *nonce, count, _clientNonce, "auth", ha2 })
                                        : md5HexJoin({ ha1, *nonce, ha2 });
        std::string text = "Proxy-Authorization: Digest username=\"" + *user + "\", realm=\"" + *realm + "\", nonce=\""
            + *nonce + "\", uri=\"" + std::string(uri) + "\", response=\"" + response + "\"";
        if (_opaque)
            text += ", opaque=\"" + *opaque + "\"";
        if (_qopAuth)
            text += std::string(", qop=auth, nc=") + count + ", cnonce=\"" + _clientNonce + "\"";
        text += "\r\n";
        if (text.size() < maxLength) {
            if (_qopAuth)
                ++_nonceCount;
            line = text;
            made = true;
        }
        wipe(text);
        wipe(ha1);
    }
    for (std::optional<std::string>* secret : { &user, &password })
        if (*secret)
            wipe(**secret);
    return made;
}

// ---- Challenges ----------------------------------------------------------------

namespace {

constexpr uint32_t kUnknownSchemeMessageId = 40073;
constexpr uint32_t kUnknownSchemeCaptionId = 40045;
constexpr size_t kDialogueLength = kProxyCredentialCapacity; // units of each dialogue buffer
constexpr size_t kHeaderNameLength = 18; // "Proxy-Authenticate"

struct CredentialsState {
    std::mutex lock;
    std::unique_ptr<ProxyCredentials> current;
    std::u16string proxyHost; // the proxy the credentials answer
    uint16_t proxyPort = 0;
};

CredentialsState& credentialsState()
{
    static CredentialsState state;
    return state;
}

std::atomic<bool> gUnknownSchemeReported { false };
std::atomic<uint64_t> gCredentialsGeneration { 0 };

std::string_view trimLeft(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

std::string_view trimRight(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The value of a parameter without its quotes; absent when a quote is not closed.
std::optional<std::string> unquote(std::string_view value)
{
    if (value.empty() || value.front() != '"')
        return std::string(value);
    size_t close = value.find('"', 1);
    if (close == std::string_view::npos) {
        netLog(true, "Proxy auth: missing terminating quote in quoted-string value\n");
        return std::nullopt;
    }
    return std::string(value.substr(1, close - 1));
}

// Splits a Digest parameter list at commas that are outside quotes.
std::vector<std::string_view> splitParameters(std::string_view text)
{
    std::vector<std::string_view> parts;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ',' && !quoted) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Shows the credentials dialogue; on OK the user name and password are
// copied out and the dialogue buffers wiped.
bool askCredentials(std::u16string_view scheme, std::u16string_view host, std::u16string_view realm,
    std::u16string& user, std::u16string& password)
{
    HttpSettings settings = getHttpSettings();
    if (!settings.askProxyCredentials)
        return false;
    char16_t userBuffer[kDialogueLength] = {};
    char16_t passwordBuffer[kDialogueLength] = {};
    bool ok = settings.askProxyCredentials(scheme, host, realm, userBuffer, passwordBuffer) == 1;
    userBuffer[kDialogueLength - 1] = passwordBuffer[kDialogueLength - 1] = 0;
    if (ok) {
        user = userBuffer;
        password = passwordBuffer;
    }
    wipe(userBuffer, sizeof userBuffer);
    wipe(passwordBuffer, sizeof passwordBuffer);
    return ok;
}

void install(CredentialsState& state, std::unique_ptr<ProxyCredentials> credentials, std::u16string_view proxyHost,
    uint16_t proxyPort)
{
    state.current = std::move(credentials); // the old object wipes itself
    state.proxyHost = proxyHost;
    state.proxyPort = proxyPort;
    gCredentialsGeneration.fetch_add(1);
}

int answerBasic(std::string_view scheme, std::string_view parameters, std::u16string_view host,
    std::u16string_view proxyHost, uint16_t proxyPort)
{
    std::string_view first = trimLeft(parameters.substr(0, parameters.find(',')));
    if (first.empty()) {
        netLog(true, "Proxy auth: missing realm parameter\n");
        return 1;
    }
    if (first.substr(0, 5) != "realm") {
        netLog(true, "Proxy auth: unrecognized name in parameter \"%.*s\"\n", int(first.size()), first.data());
        return 1;
    }
    size_t equals = first.find('=');
    std::string realm
        = equals == std::string_view::npos ? std::string() : unquote(trimLeft(first.substr(equals + 1))).value_or("");
    CredentialsState& state = credentialsState();
    std::lock_guard guard(state.lock);
    std::u16string user, password;
    if (!askCredentials(net::fromLatin1(scheme), host, net::fromLatin1(realm), user, password))
        return 1;
    install(state, std::make_unique<BasicProxyCredentials>(user, password, scheme == "basic"), proxyHost, proxyPort);
    wipe(user);
    wipe(password);
    return 0;
}

int answerDigest(
    std::string_view parameters, std::u16string_view host, std::u16string_view proxyHost, uint16_t proxyPort)
{
    std::optional<std::string> realm, nonce, opaque, stale;
    bool qopAuth = false;
    for (std::string_view parameter : splitParameters(parameters)) {
        parameter = trimLeft(parameter);
        if (parameter.empty())
            continue;
        size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || trimLeft(parameter.substr(equals + 1)).empty()) {
            netLog(true, "Proxy auth: no value in parameter \"%.*s\"\n", int(parameter.size()), parameter.data());
            return 1;
        }
        std::string_view value = trimRight(trimLeft(parameter.substr(equals + 1)));
        if (parameter.starts_with("realm"))
            realm = unquote(value);
        else if (parameter.starts_with("nonce"))
            nonce = unquote(value);
        else if (parameter.starts_with("opaque"))
            opaque = unquote(value);
        else if (parameter.starts_with("stale"))
            stale = std::string(value);
        else if (parameter.starts_with("qop"))
            qopAuth = unquote(value).value_or("") == "auth";
    }
    if (!realm || !nonce) {
        netLog(true, "Proxy auth: challenge is missing %s parameters\n",
            !realm && !nonce ? "realm and nonce"
                : !realm     ? "realm"
                             : "nonce");
        return 1;
    }
    CredentialsState& state = credentialsState();
    std::lock_guard guard(state.lock);
    auto* digest = dynamic_cast<DigestProxyCredentials*>(state.current.get());
    bool sameProxy = state.proxyHost == proxyHost && state.proxyPort == proxyPort;
    if (digest && sameProxy && stale && net::startsWithNoCase(*stale, "true") && stale->size() == 4) {
        digest->updateNonce(net::fromLatin1(*nonce));
        gCredentialsGeneration.fetch_add(1);
        return 0;
    }
    std::u16string user, password;
    if (!askCredentials(u"Digest", host, net::fromLatin1(*realm), user, password)) {
        netLog(true, "Proxy auth: user cancelled authentication\n");
        return 1;
    }
    std::optional<std::u16string> wideOpaque;
    if (opaque)
        wideOpaque = net::fromLatin1(*opaque);
    install(state,
        std::make_unique<DigestProxyCredentials>(
            user, password, net::fromLatin1(*realm), net::fromLatin1(*nonce), wideOpaque, qopAuth),
        proxyHost, proxyPort);
    wipe(user);
    wipe(password);
    return 0;
}

} // namespace

int parseProxyChallenge(
    std::u16string_view host, std::u16string_view proxyHost, uint16_t proxyPort, const StringList& responseHeaders)
{
    const std::string* chosen = nullptr;
    for (size_t i = 1; i < responseHeaders.count(); ++i) {
        const std::string& line = *responseHeaders.get(i);
        std::string_view name = std::string_view(line).substr(0, kHeaderNameLength);
        if (name == "Proxy-authenticate") {
            chosen = &line;
            break;
        }
        if (name == "Proxy-Authenticate") {
            std::string_view value = trimLeft(std::string_view(line).substr(kHeaderNameLength));
            value = trimLeft(value.substr(value.empty() || value.front() != ':' ? 0 : 1));
            if (!chosen || value.starts_with("Basic"))
                chosen = &line;
        }
    }
    if (!chosen) {
        netLog(false, "Proxy auth: could not find the %s tag in the response\n", "Proxy-Authenticate");
        netLog(false, "Response headers:\n");
        for (size_t i = 0; i < responseHeaders.count(); ++i)
            netLog(false, "    %s\n", responseHeaders.get(i)->c_str());
        return 1;
    }
    std::string_view line = *chosen;
    size_t colon = line.find(':');
    std::string_view name = trimRight(line.substr(0, colon));
    if (name.empty()) {
        netLog(true, "Proxy auth: required token is missing\n");
        return 1;
    }
    if (name != "Proxy-Authenticate" && name != "Proxy-authenticate") {
        netLog(true, "Proxy auth: unexpected header tag \"%.*s\", want \"%s\"\n", int(name.size()), name.data(),
            "Proxy-Authenticate");
        return 1;
    }
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : trimLeft(line.substr(colon + 1));
    size_t schemeEnd = rest.find_first_of(" \t");
    std::string_view scheme = rest.substr(0, schemeEnd);
    if (scheme.empty()) {
        netLog(true, "Proxy auth: missing challenge tag\n");
        return 1;
    }
    std::string_view parameters = schemeEnd == std::string_view::npos ? std::string_view() : rest.substr(schemeEnd + 1);
    if (scheme == "basic" || scheme == "Basic")
        return answerBasic(scheme, parameters, host, proxyHost, proxyPort);
    if (scheme == "Digest")
        return answerDigest(parameters, host, proxyHost, proxyPort);
    if (!gUnknownSchemeReported.exchange(true)) {
        netLog(true, "Proxy auth: unrecognized authentication method\n");
        HttpSettings settings = getHttpSettings();
        if (settings.showErrorBox)
            settings.showErrorBox(kUnknownSchemeMessageId, kUnknownSchemeCaptionId, net::fromLatin1(scheme));
        disableHttpNetwork();
    }
    return 1;
}

bool proxyAuthorizationHeader(
    std::u16string_view proxyHost, uint16_t proxyPort, std::string_view method, std::string_view uri, std::string& line)
{
    constexpr size_t kMaxLineLength = 2048;
    CredentialsState& state = credentialsState();
    std::lock_guard guard(state.lock);
    if (!state.current || state.proxyHost != proxyHost || state.proxyPort != proxyPort)
        return false;
    return state.current->authorizationHeader(method, uri, line, kMaxLineLength);
}

uint64_t proxyCredentialsGeneration()
{
    return gCredentialsGeneration.load();
}

void clearProxyCredentials()
{
    CredentialsState& state = credentialsState();
    std::lock_guard guard(state.lock);
    state.current.reset();
    state.proxyHost.clear();
    state.proxyPort = 0;
}
