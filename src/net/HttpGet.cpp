#include "net/HttpGet.h"

#include "common/base/Utf8.h"
#include "net/HttpServerWinInet.h"
#include "net/NetSettings.h"
#include "net/ProxyAuth.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr const char* kGetUserAgent = "Quorvex";
// The first block when the answer announces no length: most overlay pictures
// fit, and doubling from here reaches 16 MB in eight steps.
constexpr size_t kGetInitialBlock = 64 * 1024;
constexpr uint16_t kGetDefaultHttpPort = 80;
constexpr uint16_t kGetDefaultSocksPort = 1080;
constexpr long kGetStatusOk = 200;
constexpr long kGetStatusNotFound = 404;

struct UrlHandle {
    CURLU* handle = curl_url();
    ~UrlHandle() { curl_url_cleanup(handle); }
};

// A part of the URL, or empty when it has none.
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, flags) != CURLUE_OK)
        return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

bool hasControlBytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

// Splits url into handle; false when it cannot be decoded.
bool split(std::string_view url, CURLU* handle)
{
    if (handle == nullptr || url.empty() || url.size() > kMaxGetUrlBytes || hasControlBytes(url))
        return false;
    const std::string text(url);
    return curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

// The scheme written before the first ":" in lower case; empty when the
// text does not begin with one ("mailto:x" has one, though libcurl cannot
// split it: it is refused by its scheme, not as undecodable).
std::string schemeOf(std::string_view url)
{
    const size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (i == 0 || !other))
            return {};
        scheme.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
    }
    return scheme;
}

std::optional<GetUrl> classify(CURLU* handle)
{
    GetUrl out;
    const std::string scheme = part(handle, CURLUPART_SCHEME).value_or("");
    if (scheme == "file") {
        out.scheme = GetUrlScheme::File;
        std::optional<std::string> path = part(handle, CURLUPART_PATH, CURLU_URLDECODE);
        if (!path || path->find('\0') != std::string::npos)
            return std::nullopt; // "%00" would cut the path short where it is used
        out.path = *path;
        return out;
    }
    if (scheme != "http")
        return out;
    out.scheme = GetUrlScheme::Http;
    // libcurl decodes a percent-encoded host: what it decodes to must be a
    // name, never control bytes for the resolver and the log.
    std::optional<std::string> host = part(handle, CURLUPART_HOST);
    if (!host || host->empty() || hasControlBytes(*host))
        return std::nullopt;
    out.host = *host;
    if (std::optional<std::string> port = part(handle, CURLUPART_PORT)) {
        const long value = std::strtol(port->c_str(), nullptr, 10);
        if (value <= 0 || value > 65535)
            return std::nullopt;
        out.port = uint16_t(value);
    }
    out.path = part(handle, CURLUPART_PATH).value_or("/");
    if (std::optional<std::string> query = part(handle, CURLUPART_QUERY))
        out.path += "?" + *query;
    return out;
}

std::optional<GetUrl> splitAndClassify(std::string_view url, CURLU* handle)
{
    const std::string scheme = schemeOf(url);
    if (scheme.empty() || url.size() > kMaxGetUrlBytes || hasControlBytes(url))
        return std::nullopt;
    if (scheme != "http" && scheme != "file")
        return GetUrl {};
    if (!split(url, handle))
        return std::nullopt;
    return classify(handle);
}

// The proxy from the settings (root.proxy.*), else the system's.
SystemProxy proxyOf(const HttpSettings& settings)
{
    SystemProxy proxy;
    if (!settings.proxyHost.empty()) {
        proxy.host = settings.proxyHost;
        proxy.port = settings.proxyPort;
        proxy.socks = settings.proxyType == 1;
    } else {
        proxy = getSystemProxy();
    }
    if (proxy.port == 0)
        proxy.port = proxy.socks ? kGetDefaultSocksPort : kGetDefaultHttpPort;
    return proxy;
}

// The body as it arrives: one block grown geometrically, never past the cap.
struct Body {
    CURL* easy = nullptr;
    size_t cap = 0;
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool tooLarge = false;
    bool noMemory = false;

    ~Body() { std::free(data); }

    bool grow(size_t needed)
    {
        size_t wanted = capacity == 0 ? kGetInitialBlock : capacity;
        if (capacity == 0) {
            // An announced length sizes the block at once (still capped: the
            // announcement is the peer's word, not the bytes).
            curl_off_t announced = -1;
            if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
                wanted = size_t(announced);
        }
        while (wanted < needed)
            wanted = wanted > cap / 2 ? cap : wanted * 2;
        wanted = std::min(std::max(wanted, needed), cap);
        char* grown = static_cast<char*>(std::realloc(data, wanted));
        if (grown == nullptr)
            return noMemory = true, false;
        data = grown;
        capacity = wanted;
        return true;
    }

    static size_t onData(char* bytes, size_t, size_t count, void* self)
    {
        Body& body = *static_cast<Body*>(self);
        if (count > body.cap - body.size) {
            body.tooLarge = true;
            return 0; // ends the transfer
        }
        if (body.size + count > body.capacity && !body.grow(body.size + count))
            return 0;
        std::memcpy(body.data + body.size, bytes, count);
        body.size += count;
        return count;
    }
};

struct EasyHandle {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_slist* proxyHeaders = nullptr;
    ~EasyHandle()
    {
        curl_slist_free_all(headers);
        curl_slist_free_all(proxyHeaders);
        curl_easy_cleanup(easy);
    }
};

// The caller's header lines; false when one cannot go on the wire.
bool addHeaders(std::u16string_view extraHeaders, curl_slist*& list)
{
    std::optional<std::string> narrow = net::toLatin1(extraHeaders);
    if (!narrow || narrow->find('\0') != std::string::npos)
        return false;
    std::string_view rest = *narrow;
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        const std::string line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        if (line.empty())
            continue;
        if (net::hasLineBreakOrNul(line) || line.find(':') == std::string::npos)
            return false; // a lone CR or LF would start a header of its own
        list = curl_slist_append(list, line.c_str());
        if (list == nullptr)
            return false;
    }
    return true;
}

Status statusOf(CURLcode code, const Body& body)
{
    if (body.tooLarge || code == CURLE_FILESIZE_EXCEEDED || body.noMemory)
        return kErrNoMemory;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return kErrConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
        return kErrReceiveTimeout;
    default:
        return kErrInvalidResponse;
    }
}

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::optional<GetUrl> classifyGetUrl(std::string_view url)
{
    UrlHandle handle;
    return splitAndClassify(url, handle.handle);
}

Status httpGetToMemory(
    void** data, size_t* length, std::u16string_view url, std::u16string* path, std::u16string_view extraHeaders)
{
    if (data == nullptr || length == nullptr)
        return kErrInvalidArgument;
    *data = nullptr;
    *length = 0;
    const std::string narrowUrl = toUtf8(url);
    UrlHandle handle;
    const std::optional<GetUrl> parts = splitAndClassify(narrowUrl, handle.handle);
    if (!parts) {
        netLog(true, "Bad Url (Couldn't decode it): %s\n", narrowUrl.c_str());
        return kGetUrlUndecodable;
    }
    if (parts->scheme == GetUrlScheme::File) {
        if (path != nullptr)
            *path = fromUtf8(parts->path);
        return kGetUrlIsFile;
    }
    if (parts->scheme != GetUrlScheme::Http)
        return kErrNotImplemented;
    netLogRequest("HTTP FETCH: %s%s%s\n", parts->host.c_str(),
        parts->port != 0 ? (":" + std::to_string(parts->port)).c_str() : "", parts->path.c_str());

    initialiseCurl();
    const HttpSettings settings = getHttpSettings();
    EasyHandle request;
    if (request.easy == nullptr)
        return kErrConnectFailed;
    if (!addHeaders(extraHeaders, request.headers))
        return kErrInvalidResponse;
    CURL* easy = request.easy;
    // The split URL itself goes to libcurl, so the port written in it is the
    // port connected to.
    curl_easy_setopt(easy, CURLOPT_CURLU, handle.handle);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kGetUserAgent);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(settings.getTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(settings.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE)); // the caller's lines never reach a proxy
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request.headers);

    const SystemProxy proxy = proxyOf(settings);
    const std::string proxyUrl = winInetProxyUrl(proxy);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxyUrl.c_str()); // empty: none, and not the environment's either
    if (!proxyUrl.empty() && !proxy.socks) {
        std::string line;
        if (proxyAuthorizationHeader(proxy.host, proxy.port, "GET", winInetProxyTarget(narrowUrl), line)) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            request.proxyHeaders = curl_slist_append(nullptr, line.c_str());
            net::wipe(line);
            curl_easy_setopt(easy, CURLOPT_PROXYHEADER, request.proxyHeaders);
        }
    }

    Body body;
    body.easy = easy;
    body.cap = settings.maxBodyBytes;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Body::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK)
        return statusOf(code, body);
    long answer = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer);
    if (answer != kGetStatusOk)
        return answer == kGetStatusNotFound ? kErrUrlNotFound : kErrInvalidResponse;
    if (body.size == 0)
        return kGetEmptyReply;
    // The caller keeps the block: give back what the growth left over.
    if (char* fitted = static_cast<char*>(std::realloc(body.data, body.size)))
        body.data = fitted;
    *data = body.data;
    *length = body.size;
    body.data = nullptr;
    return kStatusSuccess;
}
