#include "net/HttpServerWinInet.h"

#include "net/NetSettings.h"
#include "net/ProxyAuth.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint16_t kSecurePort = 443;
constexpr int kIdlePollMilliseconds = 1000; // the thread also wakes on curl_multi_wakeup

class WinInetServerType final : public HttpServerType {
public:
    WinInetServerType()
        : HttpServerType(kWinInetServerTypeName)
    {
    }
    mwHttpServer* create(std::u16string_view host, uint16_t port, BufferAllocator* allocator) override
    {
        return new mwHttpServerWinInet(host, port, allocator);
    }
};

constexpr uint16_t kInetDefaultHttpPort = 80;
constexpr uint16_t kInetDefaultSocksPort = 1080;
// Answering the challenge, a stale-nonce refresh, and one more: a proxy that
// keeps refusing after that gets its 407 back to the caller.
constexpr int kInetMaxProxyRetries = 3;

// libcurl keeps the list's copies of the lines until the transfer ends; one of
// them may carry the proxy credentials.
void freeWipedList(curl_slist* list)
{
    for (curl_slist* item = list; item; item = item->next)
        net::wipe(item->data, std::strlen(item->data));
    curl_slist_free_all(list);
}

// The sockets libcurl opens for one connection object, so they can be
// checked between transfers (transfer thread only).
curl_socket_t openSocket(void* sockets, curlsocktype, curl_sockaddr* address)
{
    curl_socket_t made = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (made != CURL_SOCKET_BAD)
        static_cast<std::vector<curl_socket_t>*>(sockets)->push_back(made);
    return made;
}

int closeSocket(void* sockets, curl_socket_t socket)
{
    std::erase(*static_cast<std::vector<curl_socket_t>*>(sockets), socket);
    return ::close(socket);
}

// An idle kept-alive connection on which the server sent something (bytes
// after an answer, a 408) or that it closed: libcurl would take those bytes
// for the start of the next answer. Ending it here makes libcurl find it
// closed and open a new one.
void endConnectionsWithInput(const std::vector<curl_socket_t>& sockets)
{
    for (curl_socket_t socket : sockets) {
        char peek;
        ssize_t got = recv(socket, &peek, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        ::shutdown(socket, SHUT_RDWR);
        char discard[512];
        while (recv(socket, discard, sizeof discard, MSG_DONTWAIT) > 0) { }
    }
}

} // namespace

void registerWinInetServerType()
{
    // The type exists only when libcurl can be set up, as the library-backed
    // type exists only when its library loads.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
        static WinInetServerType type;
}

std::string winInetBaseUrl(std::string_view host, uint16_t port, bool secure)
{
    if (secure)
        return "https://" + std::string(host) + ":" + std::to_string(kSecurePort);
    return "http://" + std::string(host) + ":" + std::to_string(port ? port : 80);
}

std::string winInetProxyUrl(const SystemProxy& proxy)
{
    if (proxy.host.empty())
        return {}; // an empty proxy also keeps libcurl from reading the environment itself
    std::string host = net::toLatin1(proxy.host).value_or("");
    if (host.empty() || host.find_first_of(std::string_view("\r\n\0 /@?#", 8)) != std::string::npos)
        return {};
    uint16_t port = proxy.port ? proxy.port : proxy.socks ? kInetDefaultSocksPort : kInetDefaultHttpPort;
    return (proxy.socks ? "socks5h://" : "http://") + host + ":" + std::to_string(port);
}

std::string winInetProxyTarget(const std::string& url)
{
    // The same parse and print libcurl applies before it writes the request
    // line to a proxy.
    CURLU* handle = curl_url();
    if (!handle)
        return {};
    std::string target;
    char* text = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
        && curl_url_set(handle, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK
        && curl_url_get(handle, CURLUPART_URL, &text, CURLU_NO_DEFAULT_PORT) == CURLUE_OK)
        target = text;
    curl_free(text);
    curl_url_cleanup(handle);
    return target;
}

Status winInetTransferStatus(int curlCode)
{
    switch (CURLcode(curlCode)) {
    case CURLE_OK:
        return kStatusSuccess;
    case CURLE_OUT_OF_MEMORY:
        return kErrNoMemory;
    case CURLE_FILESIZE_EXCEEDED:
        return kErrInvalidResponse;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_PROXY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return kErrConnectFailed;
    default:
        return kErrInvalidArgument;
    }
}

struct mwHttpServerWinInet::Transfer {
    HttpRequest* request = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* proxyHeaders = nullptr; // to the proxy only: may hold credentials
    SystemProxy proxy; // the proxy this transfer goes through, its port filled in
    uint64_t credentialsGeneration = 0; // of the credentials it was sent with
    int proxyRetries = 0;
    std::vector<std::string> responseHeaders;
    std::string body;
    size_t maxBody = 0;
    bool tooLarge = false;
    int64_t contentLength = -1; // of the answer being read; -1 none yet
    bool badLength = false;

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            transfer->responseHeaders.clear(); // a new answer: interim or proxy answers are dropped
            transfer->contentLength = -1;
        }
        // libcurl reads "0x0a" or "12abc" as far as the digits go, so a body
        // framed otherwise would be taken short; two lengths leave it unknown
        // which one a proxy on the way framed by. Refused as the socket
        // client refuses them: the transfer ends.
        if (std::optional<int64_t> length = net::contentLengthOf(line)) {
            if (*length < 0 || (transfer->contentLength >= 0 && transfer->contentLength != *length)) {
                transfer->badLength = true;
                return 0;
            }
            transfer->contentLength = *length;
        }
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !transfer->responseHeaders.empty())
            transfer->responseHeaders.back() += line; // a continuation line
        else if (!line.empty())
            transfer->responseHeaders.emplace_back(line);
        return size * count;
    }
    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->body.size() + size * count > transfer->maxBody) {
            transfer->tooLarge = true;
            return 0; // aborts the transfer
        }
        transfer->body.append(data, size * count);
        return size * count;
    }
};

mwHttpServerWinInet::mwHttpServerWinInet(std::u16string_view host, uint16_t port, BufferAllocator* allocator)
    : mwHttpServer(host, port, allocator)
{
    HttpSettings settings = getHttpSettings();
    _userAgent = net::userAgent(settings);
    std::optional<std::string> narrowHost = net::toLatin1(host);
    if (narrowHost && !narrowHost->empty()
        && narrowHost->find_first_of(std::string_view("\r\n\0 /@?#", 8)) == std::string::npos)
        _baseUrl = winInetBaseUrl(*narrowHost, port, settings.secure);
    _multi = curl_multi_init();
    if (_multi) {
        // One connection per object, as with the socket client: callers that
        // want parallel transfers open several objects.
        curl_multi_setopt(_multi, CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
        curl_multi_setopt(_multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
        _thread = std::thread([this] { transferThread(); });
    }
}

mwHttpServerWinInet::~mwHttpServerWinInet()
{
    {
        std::lock_guard guard(_lock);
        _exit = true;
    }
    if (_thread.joinable()) {
        curl_multi_wakeup(_multi);
        _thread.join();
    }
    if (_multi)
        curl_multi_cleanup(_multi);
}

HttpRequest* mwHttpServerWinInet::createRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue)
{
    std::optional<std::string> path = net::toLatin1(url);
    if (_baseUrl.empty() || !path || path->empty() || (*path)[0] != '/'
        || path->find_first_of(std::string_view("\r\n\0 \t", 5)) != std::string::npos) {
        netLog(true, "refusing request with invalid characters in host or URL\n");
        return nullptr;
    }
    return new HttpRequest(verb, url, userValue);
}

Status mwHttpServerWinInet::send(HttpRequest* request, HttpCompletion* completion, uintptr_t data)
{
    if (!request)
        return kErrInvalidArgument;
    request->setCompletion(completion, data);
    {
        std::lock_guard guard(_lock);
        if (_exit || !_thread.joinable())
            return kErrConnectFailed;
        _pending.push_back(request);
    }
    curl_multi_wakeup(_multi);
    return kStatusSuccess;
}

mwHttpServerWinInet::Transfer* mwHttpServerWinInet::startTransfer(void* multi, HttpRequest* request, int proxyRetries)
{
    auto* transfer = new Transfer;
    transfer->request = request;
    transfer->proxyRetries = proxyRetries;
    transfer->maxBody = httpMaxBodyBytes();
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        delete transfer;
        return nullptr;
    }
    for (size_t i = 0; i < request->getRequestHeaderCount(); ++i) {
        std::string line = *request->getRequestHeader(i);
        line.resize(line.size() - 2); // stored lines end in CR LF
        transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    }
    double timeout = getTimeout();
    std::string url = _baseUrl + net::toLatin1(request->getUrl()).value_or("");
    transfer->proxy = getSystemProxy();
    std::string proxy = winInetProxyUrl(transfer->proxy);
    if (proxy.empty())
        transfer->proxy = {};
    else if (!transfer->proxy.port)
        transfer->proxy.port = transfer->proxy.socks ? kInetDefaultSocksPort : kInetDefaultHttpPort;
    bool httpProxy = !transfer->proxy.host.empty() && !transfer->proxy.socks;
    bool tunnel = httpProxy && _baseUrl.starts_with("https:");
    if (httpProxy) {
        // Answered credentials are read now, with the generation they belong
        // to: a 407 to an older one is answered by sending again.
        transfer->credentialsGeneration = proxyCredentialsGeneration();
        std::string method = tunnel ? "CONNECT" : request->getVerbText();
        std::string uri = tunnel ? std::string(_baseUrl).substr(std::strlen("https://")) : winInetProxyTarget(url);
        std::string line;
        if (!uri.empty() && proxyAuthorizationHeader(transfer->proxy.host, transfer->proxy.port, method, uri, line)) {
            line.resize(line.size() - 2);
            transfer->proxyHeaders = curl_slist_append(nullptr, line.c_str());
            net::wipe(line);
        }
    }
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, _userAgent.c_str());
    // Separate lists: the caller's lines (cookies) never reach a tunnel's
    // CONNECT, and the proxy's line never reaches a server.
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, transfer->proxyHeaders);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeout * 1000));
    // A server that stops sending for twice the time-out fails the request.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, long(2 * timeout)));
    // And the whole answer within twice the time-out: a server that keeps
    // sending a byte now and then cannot hold a request.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(2 * timeout * 1000));
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &_sockets);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &_sockets);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(transfer->maxBody));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
    MemoryBlock* body = request->getRequestBody();
    if (request->getVerb() == HttpRequest::kVerbPost) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body ? body->size : 0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? static_cast<const char*>(body->data) : "");
    }
    netLogRequest("HTTP FETCH: %s\n", url.c_str());
    if (curl_multi_add_handle(static_cast<CURLM*>(multi), easy) != CURLM_OK) {
        curl_slist_free_all(transfer->headers);
        freeWipedList(transfer->proxyHeaders);
        curl_easy_cleanup(easy);
        delete transfer;
        return nullptr;
    }
    return transfer;
}

mwHttpServerWinInet::Transfer* mwHttpServerWinInet::finishTransfer(
    void* multi, Transfer* transfer, int result, bool answered)
{
    HttpRequest* request = transfer->request;
    Status status = winInetTransferStatus(result);
    if (transfer->tooLarge)
        status = kErrInvalidResponse;
    if (transfer->badLength)
        status = kErrConnectFailed;
    long httpStatus = 0, connectStatus = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &httpStatus);
    curl_easy_getinfo(transfer->easy, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    // A 407 counts only from the HTTP proxy this transfer went through: as
    // the answer to its CONNECT, or to the request itself without a tunnel.
    bool httpProxy = !transfer->proxy.host.empty() && !transfer->proxy.socks;
    bool proxyRefused = answered && httpProxy && !transfer->tooLarge && !transfer->badLength
        && (connectStatus == 407 || (status == kStatusSuccess && httpStatus == 407));
    if (proxyRefused) {
        status = kStatusSuccess;
        httpStatus = 407;
    }
    Transfer* again = nullptr;
    if (proxyRefused && transfer->proxyRetries < kInetMaxProxyRetries) {
        StringList challenge;
        for (const std::string& line : transfer->responseHeaders)
            challenge.append(line);
        bool ready = transfer->credentialsGeneration != proxyCredentialsGeneration()
            || parseProxyChallenge(getHost(), transfer->proxy.host, transfer->proxy.port, challenge) == 0;
        if (ready) {
            again = startTransfer(multi, request, transfer->proxyRetries + 1);
            if (!again)
                status = kErrNoMemory;
        }
    }
    if (!again && status == kStatusSuccess) {
        if (httpStatus == 200)
            countHttpMessage();
        status = foldHttpStatus(uint32_t(httpStatus));
        request->getResponseHeaders().clear();
        for (const std::string& line : transfer->responseHeaders)
            request->addResponseHeader(line);
        if (!transfer->body.empty()) {
            MemoryBlock* body = allocateBody(request, transfer->body.size());
            if (body) {
                std::memcpy(body->data, transfer->body.data(), transfer->body.size());
                body->size = transfer->body.size();
                request->setResponseBody(body);
                body->release();
            } else {
                status = kErrNoMemory;
            }
        }
        netLogRequest("HTTP FETCH: done %s  size %zu\n", net::toLatin1(request->getUrl()).value_or("?").c_str(),
            transfer->body.size());
    }
    curl_multi_remove_handle(static_cast<CURLM*>(multi), transfer->easy);
    curl_easy_cleanup(transfer->easy);
    curl_slist_free_all(transfer->headers);
    freeWipedList(transfer->proxyHeaders);
    delete transfer;
    if (again)
        return again;
    request->setStatus(status);
    request->complete();
    request->release();
    return nullptr;
}

void mwHttpServerWinInet::transferThread()
{
    CURLM* multi = static_cast<CURLM*>(_multi);
    std::vector<Transfer*> running;
    std::deque<HttpRequest*> waiting;
    for (;;) {
        std::deque<HttpRequest*> pending;
        bool exit;
        {
            std::lock_guard guard(_lock);
            pending.swap(_pending);
            exit = _exit;
        }
        if (exit) {
            // Everything still here fails, as a closed connection fails it.
            for (Transfer* transfer : running)
                finishTransfer(multi, transfer, CURLE_COULDNT_CONNECT, false);
            waiting.insert(waiting.end(), pending.begin(), pending.end());
            for (HttpRequest* request : waiting) {
                request->setStatus(kErrConnectFailed);
                request->complete();
                request->release();
            }
            return;
        }
        // One transfer at a time on the connection's one socket: requests
        // are answered, and completed, in the order they were sent.
        waiting.insert(waiting.end(), pending.begin(), pending.end());
        if (running.empty() && !waiting.empty())
            endConnectionsWithInput(_sockets);
        while (running.empty() && !waiting.empty()) {
            HttpRequest* request = waiting.front();
            waiting.pop_front();
            if (Transfer* transfer = startTransfer(multi, request, 0)) {
                running.push_back(transfer);
            } else {
                request->setStatus(kErrNoMemory);
                request->complete();
                request->release();
            }
        }
        int active = 0;
        curl_multi_perform(multi, &active);
        CURLMsg* message;
        int left;
        bool finished = false;
        while ((message = curl_multi_info_read(multi, &left))) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
            CURLcode result = message->data.result;
            running.erase(std::find(running.begin(), running.end(), transfer));
            if (Transfer* again = finishTransfer(multi, transfer, result, true))
                running.push_back(again);
            finished = true;
        }
        // A finished transfer frees the connection for one that waits for
        // it: drive that one at once instead of waiting for the next event.
        if (!finished)
            curl_multi_poll(multi, nullptr, 0, kIdlePollMilliseconds, nullptr);
    }
}
