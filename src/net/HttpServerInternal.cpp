#include "net/HttpServerInternal.h"

#include "net/NetSettings.h"
#include "net/ProxyAuth.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kConnectAttempts = 3;
constexpr size_t kMaxHeaderLine = 2048; // characters of one header line with its continuations
constexpr size_t kMaxHeaderLines = 256; // a head longer than this is not an answer
constexpr size_t kBodyPiece = 4096; // read step of bodies of unknown length
constexpr uint16_t kDefaultHttpPort = 80;
constexpr uint16_t kDefaultSocksPort = 1080;
constexpr int kMaxProxyRetries = 3; // answering, a stale refresh, and one more
// How long the receive thread retries a read, yielding in between, before it
// sleeps until the next answer of requests in flight arrives. Pipelined
// answers follow each other closely; a sleep and a wake-up cost tens of
// microseconds each, more on a loaded or virtual machine. Only while an
// answer is awaited: an idle connection never spins. 300 us: on a loaded
// machine 100 us was too short to cover the gap between two answers of a
// burst from a loopback server, and 1 ms bought no more.
constexpr auto kSpinBeforeWait = std::chrono::microseconds(300);

int milliseconds(double seconds)
{
    return seconds <= 0 ? 0 : int(std::min(seconds * 1000.0, 2.0e9));
}

// Rounded up: a wait shorter than a millisecond must not become a poll that
// returns at once and spins until the deadline.
int millisecondsUntil(std::chrono::steady_clock::duration left)
{
    auto count = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return count <= 0 ? 0 : int(std::min<decltype(count)>(count, 2000000000));
}

// Waits until the socket is ready for events; false on time-out or failure.
bool waitReady(int socket, short events, double timeout)
{
    pollfd entry { socket, events, 0 };
    for (;;) {
        int ready = poll(&entry, 1, milliseconds(timeout));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Sends or receives exactly size bytes, each wait limited to timeout.
bool sendExactly(int socket, const uint8_t* data, size_t size, double timeout)
{
    while (size > 0) {
        if (!waitReady(socket, POLLOUT, timeout))
            return false;
        ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

bool receiveExactly(int socket, uint8_t* data, size_t size, double timeout)
{
    while (size > 0) {
        if (!waitReady(socket, POLLIN, timeout))
            return false;
        ssize_t got = recv(socket, data, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

std::string narrowForLog(std::u16string_view text)
{
    return net::toLatin1(text).value_or("?");
}

class InternalServerType final : public HttpServerType {
public:
    InternalServerType()
        : HttpServerType(kInternalServerTypeName)
    {
    }
    mwHttpServer* create(std::u16string_view host, uint16_t port, BufferAllocator* allocator) override
    {
        return new mwHttpServerInternal(host, port, allocator);
    }
};

} // namespace

void registerInternalServerType()
{
    static InternalServerType type;
}

mwHttpServerInternal::mwHttpServerInternal(std::u16string_view host, uint16_t port, BufferAllocator* allocator)
    : mwHttpServer(host, port, allocator)
{
    getSystemProxy(); // the first connection reads the system proxy settings
}

mwHttpServerInternal::~mwHttpServerInternal()
{
    {
        std::lock_guard guard(_lock);
        _state |= kExitRequested;
    }
    _work.notify_all();
    if (_connectionThread.joinable())
        _connectionThread.join();
    // Requests sent before the thread ever started cannot exist: send starts it.
}

Status mwHttpServerInternal::updateAddresses(const HttpSettings& settings, Endpoints& endpoints)
{
    if (getHost().empty()) {
        netLog(false, "no server host specified\n");
        return kErrInvalidArgument;
    }
    endpoints.serverHost = getHost();
    endpoints.serverPort = getPort() ? getPort() : kDefaultHttpPort;
    if (!settings.proxyHost.empty()) {
        endpoints.connectHost = settings.proxyHost;
        endpoints.connectPort = settings.proxyPort;
        endpoints.proxy = true;
        endpoints.socks = settings.proxyType == 1;
    } else {
        SystemProxy proxy = getSystemProxy();
        endpoints.connectHost = proxy.host.empty() ? endpoints.serverHost : proxy.host;
        endpoints.connectPort = proxy.host.empty() ? endpoints.serverPort : proxy.port;
        endpoints.proxy = !proxy.host.empty();
        endpoints.socks = endpoints.proxy && proxy.socks;
    }
    if (endpoints.connectPort == 0)
        endpoints.connectPort = endpoints.socks ? kDefaultSocksPort : kDefaultHttpPort;
    std::lock_guard guard(_lock);
    if (!(endpoints == _endpoints)) {
        _endpoints = endpoints;
        _changed = true;
    }
    return kStatusSuccess;
}

Status mwHttpServerInternal::resolveEndpoints(
    sockaddr_in& connectAddress, sockaddr_in& serverAddress, Endpoints& endpoints)
{
    Status status = updateAddresses(getHttpSettings(), endpoints);
    if (status != kStatusSuccess)
        return status;
    {
        std::lock_guard guard(_lock);
        if (!_changed) {
            connectAddress = _connectAddress;
            serverAddress = _serverAddress;
            return kStatusSuccess;
        }
    }
    bool proxy = endpoints.proxy;
    std::memset(&serverAddress, 0, sizeof serverAddress);
    status = resolveHostAddressW(endpoints.connectHost, htons(endpoints.connectPort), &connectAddress);
    if (status == kStatusSuccess && proxy && endpoints.socks)
        status = resolveHostAddressW(endpoints.serverHost, htons(endpoints.serverPort), &serverAddress);
    if (status == kStatusSuccess && !proxy)
        serverAddress = connectAddress;
    if (status != kStatusSuccess)
        return kErrHostnameInvalid;
    std::lock_guard guard(_lock);
    _connectAddress = connectAddress;
    _serverAddress = serverAddress;
    _changed = false;
    return kStatusSuccess;
}

HttpRequest* mwHttpServerInternal::createRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue)
{
    if (httpSecure()) {
        netLog(true, "secure connections are not spoken by the socket client\n");
        return nullptr;
    }
    HttpSettings settings = getHttpSettings();
    Endpoints endpoints;
    if (updateAddresses(settings, endpoints) != kStatusSuccess)
        return nullptr;
    std::optional<std::string> path = net::toLatin1(url);
    std::optional<std::string> host = net::toLatin1(endpoints.serverHost);
    // Request line and Host are built from these: a line break would let the
    // text add lines of its own, and a blank would split the request line.
    if (!path || !host || path->empty() || net::hasLineBreakOrNul(*path) || net::hasLineBreakOrNul(*host)
        || path->find_first_of(" \t") != std::string::npos || host->find_first_of(" \t/") != std::string::npos) {
        netLog(true, "refusing request with invalid characters in host or URL\n");
        return nullptr;
    }
    // A server on another port than 80 is named with it, or a proxy would
    // forward to port 80 and the server could not tell its own name.
    if (endpoints.serverPort != kDefaultHttpPort)
        *host += ":" + std::to_string(endpoints.serverPort);
    auto* request = new HttpRequest(verb, url, userValue);
    const char* verbText = request->getVerbText();
    std::string requestLine = endpoints.httpProxy()
        ? std::string(verbText) + " http://" + *host + *path + " HTTP/1.1\r\n"
        : std::string(verbText) + " " + *path + " HTTP/1.1\r\n";
    request->getRequestHeaders().append(requestLine);
    request->getRequestHeaders().append("Host: " + *host + "\r\n");
    request->getRequestHeaders().append("User-Agent: " + net::userAgent(settings) + "\r\n");
    return request;
}

void mwHttpServerInternal::startConnectionThread()
{
    if (!_connectionThread.joinable())
        _connectionThread = std::thread([this] { connectionThread(); });
}

Status mwHttpServerInternal::send(HttpRequest* request, HttpCompletion* completion, uintptr_t data)
{
    if (!request)
        return kErrInvalidArgument;
    request->setCompletion(completion, data);
    std::unique_lock lock(_lock);
    if (_state & kExitRequested)
        return kErrConnectFailed;
    startConnectionThread();
    MemoryBlock* body = request->getVerb() == HttpRequest::kVerbPost ? request->getRequestBody() : nullptr;
    if (_state == kReceiving && !_sending && _queue.empty() && _pendingOut.empty() && !(body && body->size > 0)
        && !idleInputWaiting()) {
        sendDirect(lock, request);
        bool wake = !_queue.empty() || !_pendingOut.empty() || _state != kReceiving;
        lock.unlock();
        if (wake)
            _work.notify_all();
        return kStatusSuccess;
    }
    _queue.push_back(request);
    lock.unlock();
    _work.notify_all();
    return kStatusSuccess;
}

void mwHttpServerInternal::sendDirect(std::unique_lock<std::mutex>& lock, HttpRequest* request)
{
    _sending = true;
    Endpoints endpoints = _connectedEndpoints;
    lock.unlock();
    uint64_t generation = 0;
    std::string block = requestBlock(request, endpoints, generation);
    lock.lock();
    _inFlight.push_back({ request, generation });
    lock.unlock();
    // The socket stays open while _sending is set: the connection thread
    // closes it only after the writer is done.
    size_t written = 0;
    bool broken = false;
    while (written < block.size()) {
        ssize_t sent = ::send(_socket, block.data() + written, block.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
            written += size_t(sent);
        else if (sent < 0 && errno == EINTR)
            continue;
        else {
            broken = !(sent < 0 && errno == EAGAIN);
            break;
        }
    }
    lock.lock();
    if (broken)
        closeSending();
    else if (written < block.size())
        _pendingOut.assign(block, written);
    else
        markWritten();
    net::wipe(block);
    _sending = false;
}

bool mwHttpServerInternal::idleInputWaiting()
{
    if (!_inFlight.empty() || _socket < 0 || (_state & (kSendClosed | kReceiveClosed)))
        return false;
    uint8_t peek;
    ssize_t got = recv(_socket, &peek, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    // Bytes nobody asked for, the server's close or a failure: whatever comes
    // next on this socket could not be told from an answer. The receive
    // thread sees the same input and ends the connection.
    _state |= kSendClosed;
    netLogRequest("HTTP FETCH: input on an idle connection\n");
    return true;
}

void mwHttpServerInternal::closeSending()
{
    if (_state & kReceiveClosed)
        return;
    _state |= kSendClosed;
    netLogRequest("HTTP FETCH: connection closed\n");
    ::shutdown(_socket, SHUT_WR);
}

void mwHttpServerInternal::failQueued(std::unique_lock<std::mutex>& lock, Status status)
{
    std::deque<HttpRequest*> failed;
    failed.swap(_queue);
    for (HttpRequest* request : failed)
        _proxyRetries.erase(request);
    lock.unlock();
    for (HttpRequest* request : failed) {
        request->setStatus(status);
        request->complete();
        request->release();
    }
    lock.lock();
}

std::string mwHttpServerInternal::requestBlock(HttpRequest* request, const Endpoints& endpoints, uint64_t& generation)
{
    std::string block;
    for (size_t i = 0; i < request->getRequestHeaderCount(); ++i)
        block += *request->getRequestHeader(i);
    std::string url = net::toLatin1(request->getUrl()).value_or("");
    std::string host = net::toLatin1(endpoints.serverHost).value_or("");
    if (endpoints.serverPort != kDefaultHttpPort)
        host += ":" + std::to_string(endpoints.serverPort);
    generation = proxyCredentialsGeneration();
    // Credentials go only to the HTTP proxy they were answered for, never to
    // a server or a SOCKS proxy. The line lives only in this block, which the
    // caller wipes after sending.
    std::string authorization;
    if (endpoints.httpProxy()
        && proxyAuthorizationHeader(endpoints.connectHost, endpoints.connectPort, request->getVerbText(),
            "http://" + host + url, authorization)) {
        block += authorization;
        net::wipe(authorization);
    }
    netLogRequest("HTTP FETCH: http://%s%s\n", host.c_str(), url.c_str());
    MemoryBlock* body = request->getRequestBody();
    if (request->getVerb() == HttpRequest::kVerbPost && body && body->size > 0)
        block += "Content-Length: " + std::to_string(body->size) + "\r\n";
    block += "\r\n";
    return block;
}

Status mwHttpServerInternal::connectSocket(double timeout)
{
    sockaddr_in connectAddress {}, serverAddress {};
    Endpoints endpoints;
    Status status = resolveEndpoints(connectAddress, serverAddress, endpoints);
    if (status != kStatusSuccess)
        return status;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        netLog(true, "could not create new socket\n");
        return kErrNoSockets;
    }
    linger noLinger { 1, 0 }; // closing resets: a dropped connection leaves no TIME_WAIT behind
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&connectAddress), sizeof connectAddress) == 0;
    if (!connected && errno == EINPROGRESS && waitReady(fd, POLLOUT, timeout)) {
        int error = 0;
        socklen_t length = sizeof error;
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    fcntl(fd, F_SETFL, flags);
    if (connected && endpoints.socks)
        connected = socksHandshake(fd, serverAddress, timeout) == kStatusSuccess;
    if (!connected) {
        ::close(fd);
        return kErrConnectFailed;
    }
    std::lock_guard guard(_lock);
    _socket = fd;
    _connectedEndpoints = endpoints;
    return kStatusSuccess;
}

// SOCKS 5 (RFC 1928), no authentication, connect to an IPv4 address.
Status mwHttpServerInternal::socksHandshake(int fd, const sockaddr_in& server, double timeout)
{
    const uint8_t greeting[3] = { 5, 1, 0 }; // version, one method, "no authentication"
    uint8_t choice[2];
    if (!sendExactly(fd, greeting, sizeof greeting, timeout) || !receiveExactly(fd, choice, sizeof choice, timeout)
        || choice[0] != 5 || choice[1] != 0)
        return kErrConnectFailed;
    uint8_t request[10] = { 5, 1, 0, 1 }; // version, CONNECT, reserved, IPv4
    std::memcpy(request + 4, &server.sin_addr, 4);
    std::memcpy(request + 8, &server.sin_port, 2);
    uint8_t reply[5];
    if (!sendExactly(fd, request, sizeof request, timeout) || !receiveExactly(fd, reply, sizeof reply, timeout)
        || reply[0] != 5 || reply[1] != 0)
        return kErrConnectFailed;
    // The bound address follows: its first byte is already in reply[4].
    size_t rest = reply[3] == 1 ? 5 : reply[3] == 3 ? size_t(reply[4]) + 2 : reply[3] == 4 ? 17 : 0;
    uint8_t skipped[260];
    if (rest == 0 || !receiveExactly(fd, skipped, rest, timeout))
        return kErrConnectFailed;
    return kStatusSuccess;
}

Status mwHttpServerInternal::sendAll(const uint8_t* data, size_t size)
{
    return sendExactly(_socket, data, size, 2 * getTimeout()) ? kStatusSuccess : kErrIoFailed;
}

void mwHttpServerInternal::connectionThread()
{
    std::unique_lock lock(_lock);
    for (;;) {
        _work.wait(lock, [&] { return !_sending; }); // a caller is writing
        if (_state & kReceiveClosed) {
            lock.unlock();
            if (_receiveThread.joinable())
                _receiveThread.join();
            lock.lock();
            ::close(_socket);
            _socket = -1;
            _receiveStart = _receiveEnd = 0;
            net::wipe(_pendingOut);
            // The answers of the requests in flight are lost with the
            // connection: they fail (transiently). Requests not yet written
            // stay queued and go out on the next connection.
            std::deque<HttpRequest*> unsent;
            unsent.swap(_queue);
            for (const InFlight& entry : _inFlight)
                _queue.push_back(entry.request);
            _inFlight.clear();
            netLogRequest("HTTP FETCH: recv 1 shutdown\n");
            failQueued(lock, kErrConnectFailed);
            _queue.insert(_queue.begin(), unsent.begin(), unsent.end());
            bool exit = _state & kExitRequested;
            _state = exit ? kExitRequested : 0;
            if (exit) {
                failQueued(lock, kErrConnectFailed);
                return;
            }
            continue;
        }
        if (_state & kSendClosed) {
            _work.wait(lock, [&] { return (_state & kReceiveClosed) != 0; });
            continue;
        }
        if (_state & kExitRequested) {
            if (_state & kReceiving) {
                // Both sides: the receive thread wakes at once and ends.
                ::shutdown(_socket, SHUT_RDWR);
                _state |= kSendClosed;
                continue;
            }
            netLogRequest("HTTP FETCH: exit\n");
            failQueued(lock, kErrConnectFailed);
            return;
        }
        if (!_pendingOut.empty()) {
            std::string rest;
            rest.swap(_pendingOut);
            _sending = true;
            lock.unlock();
            Status status = sendAll(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
            net::wipe(rest);
            lock.lock();
            _sending = false;
            if (status != kStatusSuccess)
                closeSending();
            else
                markWritten();
            continue;
        }
        if (_queue.empty()) {
            _work.wait(lock, [&] {
                return !_queue.empty() || !_pendingOut.empty() || (_state & (kReceiveClosed | kExitRequested));
            });
            continue;
        }
        if (_state == 0) {
            _state = kConnecting;
            double timeout = getTimeout();
            Status status = kErrConnectFailed;
            for (int attempt = 0; attempt < kConnectAttempts; ++attempt, timeout *= 2) {
                lock.unlock();
                status = connectSocket(timeout);
                lock.lock();
                if (_state & kExitRequested) {
                    if (_socket >= 0)
                        ::close(_socket);
                    _socket = -1;
                    _state = kExitRequested;
                    netLogRequest("HTTP FETCH: shutdown/exit\n");
                    failQueued(lock, kErrConnectFailed);
                    return;
                }
                if (status == kStatusSuccess || status == kErrHostnameInvalid || status == kErrInvalidArgument)
                    break;
            }
            if (status != kStatusSuccess) {
                _state = 0;
                netLogRequest("HTTP FETCH: no connection\n");
                failQueued(lock, status);
                continue;
            }
            _state = kReceiving;
            _receiveThread = std::thread([this] { receiveThread(); });
            continue;
        }
        if (idleInputWaiting())
            continue;
        // Send the first queued request. It is owned by this thread until it
        // joins the in-flight list, so an early answer cannot free it under us.
        HttpRequest* request = _queue.front();
        _queue.pop_front();
        _sending = true;
        Endpoints endpoints = _connectedEndpoints;
        lock.unlock();
        uint64_t generation = 0;
        std::string block = requestBlock(request, endpoints, generation);
        MemoryBlock* body = request->getVerb() == HttpRequest::kVerbPost ? request->getRequestBody() : nullptr;
        if (body)
            body->addRef();
        lock.lock();
        _inFlight.push_back({ request, generation });
        lock.unlock();
        Status status = sendAll(reinterpret_cast<const uint8_t*>(block.data()), block.size());
        if (status == kStatusSuccess && body && body->size > 0)
            status = sendAll(static_cast<const uint8_t*>(body->data), body->size);
        net::wipe(block);
        if (body)
            body->release();
        lock.lock();
        _sending = false;
        if (status != kStatusSuccess)
            closeSending();
        else
            markWritten();
    }
}

void mwHttpServerInternal::markWritten()
{
    _lastWritten = _now();
}

void mwHttpServerInternal::endReceiving()
{
    {
        std::lock_guard guard(_lock);
        _state |= kReceiveClosed;
        ::shutdown(_socket, SHUT_RD);
    }
    _work.notify_all();
}

bool mwHttpServerInternal::waitForAnswer(InFlight& next, Clock::time_point answerStart)
{
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(2 * getTimeout()));
    bool arrived = _receiveStart != _receiveEnd;
    for (;;) {
        bool waiting;
        bool writing; // no answer is overdue while we still write
        Clock::time_point start = answerStart;
        {
            std::lock_guard guard(_lock);
            if (_state & kSendClosed)
                return false;
            waiting = !_inFlight.empty();
            if (waiting)
                next = _inFlight.front();
            writing = _sending || !_pendingOut.empty();
            start = std::max(start, _lastWritten);
        }
        if (!arrived && waiting) {
            // Whatever comes now belongs to the request waiting: read it at
            // once. Answers to pipelined requests are often already there,
            // and a read costs one call where a wait and a peek cost three.
            ssize_t got = recv(_socket, _receiveBuffer, kReceiveBufferSize, MSG_DONTWAIT);
            if (got < 0 && errno == EAGAIN) {
                // The next answer of a burst usually follows within a few
                // microseconds; going to sleep and being woken costs more.
                auto until = Clock::now() + kSpinBeforeWait;
                do {
                    sched_yield();
                    got = recv(_socket, _receiveBuffer, kReceiveBufferSize, MSG_DONTWAIT);
                } while (got < 0 && errno == EAGAIN && Clock::now() < until);
            }
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            if (got > 0) {
                _receiveStart = 0;
                _receiveEnd = size_t(got);
                arrived = true;
            }
        }
        if (arrived) {
            // A sender checks for input under the lock before it writes to an
            // idle connection, so bytes seen while nothing was in flight are
            // never taken for the answer of a request written after them.
            if (!waiting)
                netLogRequest("HTTP FETCH: input on an idle connection\n");
            _deadline = (writing ? _now() : start) + limit;
            return waiting;
        }
        // With requests in flight the wait is bounded: a server that never
        // answers fails them instead of blocking whoever waits for them. An
        // idle connection waits in steps of the limit, so a request sent
        // meanwhile is never waited for longer than its deadline.
        Clock::time_point now = _now();
        int wait = milliseconds(2 * getTimeout());
        if (waiting && !writing) {
            Clock::time_point deadline = start + limit;
            if (now >= deadline) {
                netLogRequest("HTTP FETCH: no answer within %.0f s\n", 2 * getTimeout());
                return false;
            }
            wait = millisecondsUntil(deadline - now);
        }
        pollfd entry { _socket, POLLIN, 0 };
        int ready = poll(&entry, 1, wait);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0 || waiting)
            continue;
        // Peek only: the bytes stay in the socket, where a sender's check sees them.
        uint8_t peek;
        ssize_t got = recv(_socket, &peek, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        arrived = got > 0;
    }
}

void mwHttpServerInternal::receiveThread()
{
    Clock::time_point answerStart = _now(); // when the answer before ended
    for (;;) {
        InFlight next {};
        if (!waitForAnswer(next, answerStart))
            return endReceiving();
        HttpRequest* request = next.request;
        uint32_t httpStatus = 0;
        std::string url = narrowForLog(request->getUrl());
        do { // interim answers (1xx) precede the real one
            request->getResponseHeaders().clear();
            Status status = readHeaders(request->getResponseHeaders());
            if (status != kStatusSuccess) {
                netLogRequest("HTTP FETCH: closed %s\n", url.c_str());
                return endReceiving();
            }
            if (request->getResponseHeaderCount() == 0) {
                netLogRequest("HTTP FETCH: empty %s\n", url.c_str());
                return endReceiving();
            }
            const std::string& statusLine = *request->getResponseHeader(0);
            // Anything else is not an answer but bytes the server sent out of
            // turn; taking a number from it would complete the wrong request.
            if (!statusLine.starts_with("HTTP/")) {
                netLogRequest("HTTP FETCH: no status line for %s\n", url.c_str());
                return endReceiving();
            }
            size_t space = statusLine.find(' ');
            httpStatus
                = space == std::string::npos ? 0 : uint32_t(std::strtoul(statusLine.c_str() + space + 1, nullptr, 10));
        } while (httpStatus >= 100 && httpStatus < 200);

        BodyResult body = readResponseBody(request, httpStatus);
        if (body == BodyResult::Failed)
            return endReceiving(); // stays in flight: fails with the others, transiently
        bool endAfter = body != BodyResult::Complete;
        auto endAfterRefusal
            = [](BodyResult result) { return result == BodyResult::TooLarge || result == BodyResult::NoMemory; };

        // Only a refusal or a challenge needs the endpoints: the usual 200
        // takes the lock once, to leave the in-flight list.
        Endpoints endpoints;
        int retries = 0;
        if (httpStatus != 200) {
            std::lock_guard guard(_lock);
            endpoints = _connectedEndpoints;
            auto found = _proxyRetries.find(request);
            retries = found == _proxyRetries.end() ? 0 : found->second;
        }
        // A 407 means something only from the HTTP proxy we are configured
        // to use; from a server or through SOCKS it is an ordinary answer.
        if (httpStatus == 407 && !endAfterRefusal(body) && endpoints.httpProxy() && retries < kMaxProxyRetries) {
            bool ready = next.credentialsGeneration != proxyCredentialsGeneration()
                || parseProxyChallenge(endpoints.serverHost, endpoints.connectHost, endpoints.connectPort,
                       request->getResponseHeaders())
                    == 0;
            if (ready) {
                request->getResponseHeaders().clear();
                request->setResponseBody(nullptr);
                {
                    std::lock_guard guard(_lock);
                    _inFlight.pop_front();
                    _queue.push_back(request);
                    _proxyRetries[request] = retries + 1;
                }
                answerStart = _now();
                _work.notify_all();
                if (endAfter)
                    return endReceiving();
                continue;
            }
        }
        if (httpStatus != 200)
            netLogRequest("HTTP FETCH: could not get http://%s%s, %u\n", narrowForLog(endpoints.serverHost).c_str(),
                url.c_str(), httpStatus);
        {
            std::lock_guard guard(_lock);
            _inFlight.pop_front();
            _proxyRetries.erase(request);
            // Bytes after the last answer asked for: decided before the
            // completion lets its caller send again on this connection.
            if (!endAfter && _inFlight.empty() && (_receiveStart != _receiveEnd || idleInputWaiting())) {
                _state |= kSendClosed;
                netLogRequest("HTTP FETCH: bytes after the answer to %s\n", url.c_str());
                endAfter = true;
            }
        }
        answerStart = _now();
        if (body == BodyResult::TooLarge || body == BodyResult::NoMemory) {
            // Refused for good: the stream is unframed now, so the connection ends too.
            request->setStatus(body == BodyResult::TooLarge ? kErrInvalidResponse : kErrNoMemory);
        } else {
            if (httpStatus == 200)
                countHttpMessage();
            MemoryBlock* received = request->getResponseBody();
            netLogRequest("HTTP FETCH: done %s  size %zu  code %u\n", url.c_str(),
                httpStatus == 200 && received ? received->size : size_t(0), httpStatus);
            request->setStatus(foldHttpStatus(httpStatus));
        }
        request->complete();
        request->release();
        if (endAfter)
            return endReceiving();
    }
}

// ---- Reading ------------------------------------------------------------------

Status mwHttpServerInternal::waitReadable()
{
    pollfd entry { _socket, POLLIN, 0 };
    if (_now() >= _deadline)
        return kErrReceiveTimeout;
    // The rest of an answer (its body after its head) usually follows at once.
    auto until = Clock::now() + kSpinBeforeWait;
    do {
        sched_yield();
        if (poll(&entry, 1, 0) > 0)
            return kStatusSuccess;
    } while (Clock::now() < until);
    for (;;) {
        // Checked before every wait, so bytes arriving just often enough to
        // keep each wait short still cannot stretch the answer past it.
        Clock::time_point now = _now();
        if (now >= _deadline)
            return kErrReceiveTimeout;
        int ready = poll(&entry, 1, millisecondsUntil(_deadline - now));
        if (ready > 0)
            return kStatusSuccess;
        if (ready < 0 && errno != EINTR)
            return kErrIoFailed;
    }
}

Status mwHttpServerInternal::fillBuffer()
{
    if (_receiveEnd == _receiveStart)
        _receiveStart = _receiveEnd = 0;
    if (kReceiveBufferSize - _receiveEnd < kMinFreeForLine && _receiveStart > 0) {
        std::memmove(_receiveBuffer, _receiveBuffer + _receiveStart, _receiveEnd - _receiveStart);
        _receiveEnd -= _receiveStart;
        _receiveStart = 0;
    }
    if (kReceiveBufferSize - _receiveEnd < kMinFreeForLine)
        return kErrInvalidResponse;
    // Read first and wait only when nothing is there: answers to pipelined
    // requests usually are.
    for (;;) {
        ssize_t got = recv(_socket, _receiveBuffer + _receiveEnd, kReceiveBufferSize - _receiveEnd, MSG_DONTWAIT);
        if (got > 0) {
            _receiveEnd += size_t(got);
            return kStatusSuccess;
        }
        if (got == 0 || (errno != EINTR && errno != EAGAIN))
            return kErrIoFailed;
        if (errno == EAGAIN) {
            Status status = waitReadable();
            if (status != kStatusSuccess)
                return status;
        }
    }
}

Status mwHttpServerInternal::readLine(std::string& line, size_t maxLength)
{
    if (_socket < 0)
        return kErrNotConnected;
    line.clear();
    for (;;) {
        uint8_t* start = _receiveBuffer + _receiveStart;
        uint8_t* end = _receiveBuffer + _receiveEnd;
        uint8_t* feed = static_cast<uint8_t*>(std::memchr(start, '\n', size_t(end - start)));
        if (feed) {
            line.assign(reinterpret_cast<char*>(start), size_t(feed - start));
            _receiveStart += size_t(feed - start) + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line.size() <= maxLength ? kStatusSuccess : kErrInvalidResponse;
        }
        if (size_t(end - start) > maxLength + 1)
            return kErrInvalidResponse;
        Status status = fillBuffer();
        if (status != kStatusSuccess)
            return status;
    }
}

Status mwHttpServerInternal::readHeaders(StringList& lines)
{
    std::string line;
    for (;;) {
        Status status = readLine(line, kMaxHeaderLine);
        if (status != kStatusSuccess)
            return status;
        if (line.empty())
            return kStatusSuccess;
        if (line.find('\0') != std::string::npos)
            return kErrInvalidResponse;
        if ((line[0] == ' ' || line[0] == '\t') && lines.count() > 0) {
            // A continuation belongs to the previous line; the joined line
            // obeys the same length limit as any other.
            std::string joined = *lines.get(lines.count() - 1) + line;
            if (joined.size() > kMaxHeaderLine)
                return kErrInvalidResponse;
            lines.set(lines.count() - 1, joined);
        } else {
            if (lines.count() >= kMaxHeaderLines)
                return kErrInvalidResponse;
            lines.append(line);
        }
    }
}

Status mwHttpServerInternal::readBytes(uint8_t* data, size_t count, size_t& got)
{
    got = 0;
    size_t buffered = std::min(count, _receiveEnd - _receiveStart);
    std::memcpy(data, _receiveBuffer + _receiveStart, buffered);
    _receiveStart += buffered;
    if (_receiveStart == _receiveEnd)
        _receiveStart = _receiveEnd = 0;
    got = buffered;
    while (got < count) {
        ssize_t received = recv(_socket, data + got, count - got, MSG_DONTWAIT);
        if (received > 0) {
            got += size_t(received);
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && errno == EAGAIN) {
            Status status = waitReadable();
            if (status != kStatusSuccess)
                return status;
            continue;
        }
        // An orderly close ends the read with what was read (got < count);
        // a reset or any other failure loses the transfer, however much had
        // arrived.
        return received == 0 ? kStatusSuccess : kErrIoFailed;
    }
    return kStatusSuccess;
}

mwHttpServerInternal::BodyResult mwHttpServerInternal::readResponseBody(HttpRequest* request, uint32_t httpStatus)
{
    const size_t maxBody = httpMaxBodyBytes();
    bool chunked = false;
    std::optional<uint64_t> contentLength;
    bool closeAfter = false;
    const StringList& headers = request->getResponseHeaders();
    for (size_t i = 1; i < headers.count(); ++i) {
        std::string_view line = *headers.get(i);
        if (net::startsWithNoCase(line, "Transfer-Encoding")) {
            chunked = true;
            break;
        }
        if (net::startsWithNoCase(line, "Content-Length") && line.find(':') != std::string_view::npos) {
            std::string_view value = line.substr(line.find(':') + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            uint64_t length = 0;
            if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos)
                return BodyResult::Failed; // a length we cannot trust leaves the stream unframed
            for (char c : value)
                length = length * 10 + uint64_t(c - '0');
            contentLength = length;
        }
        if (net::startsWithNoCase(line, "Connection:") && line.find("close") != std::string_view::npos)
            closeAfter = true;
    }
    // These answers never carry a body, whatever their headers say.
    if (httpStatus == 204 || httpStatus == 304)
        return closeAfter ? BodyResult::CompleteThenClose : BodyResult::Complete;

    if (!chunked && contentLength) {
        if (*contentLength == 0)
            return closeAfter ? BodyResult::CompleteThenClose : BodyResult::Complete;
        if (*contentLength > maxBody)
            return BodyResult::TooLarge;
        MemoryBlock* body = allocateBody(request, size_t(*contentLength));
        if (!body)
            return BodyResult::NoMemory;
        size_t got = 0;
        Status status = readBytes(static_cast<uint8_t*>(body->data), size_t(*contentLength), got);
        // A short body is a broken transfer, never an answer: it is not kept.
        if (status != kStatusSuccess || got < *contentLength) {
            body->release();
            return BodyResult::Failed;
        }
        body->size = got;
        request->setResponseBody(body);
        body->release();
        return closeAfter ? BodyResult::CompleteThenClose : BodyResult::Complete;
    }

    std::string collected;
    if (chunked) {
        std::string line;
        for (;;) {
            if (readLine(line, kMaxHeaderLine) != kStatusSuccess)
                return BodyResult::Failed;
            size_t digits = line.find_first_not_of("0123456789abcdefABCDEF");
            std::string_view hex = std::string_view(line).substr(0, digits);
            if (hex.empty() || hex.size() > 15)
                return BodyResult::Failed;
            uint64_t size = std::strtoull(std::string(hex).c_str(), nullptr, 16);
            if (size == 0) {
                do { // trailer lines up to the blank one
                    if (readLine(line, kMaxHeaderLine) != kStatusSuccess)
                        return BodyResult::Failed;
                } while (!line.empty());
                break;
            }
            if (collected.size() + size > maxBody)
                return BodyResult::TooLarge;
            size_t old = collected.size();
            collected.resize(old + size_t(size));
            size_t got = 0;
            if (readBytes(reinterpret_cast<uint8_t*>(collected.data()) + old, size_t(size), got) != kStatusSuccess
                || got < size)
                return BodyResult::Failed;
            if (readLine(line, kMaxHeaderLine) != kStatusSuccess || !line.empty())
                return BodyResult::Failed;
        }
    } else {
        // Neither length nor chunking: the body ends when the server closes,
        // and so does this connection.
        closeAfter = true;
        uint8_t piece[kBodyPiece];
        for (;;) {
            size_t got = 0;
            if (readBytes(piece, sizeof piece, got) != kStatusSuccess)
                return BodyResult::Failed; // a reset is no end of the body
            if (collected.size() + got > maxBody)
                return BodyResult::TooLarge;
            collected.append(reinterpret_cast<char*>(piece), got);
            if (got < sizeof piece)
                break; // readBytes stops short only at the close
        }
    }
    if (!collected.empty()) {
        MemoryBlock* body = allocateBody(request, collected.size());
        if (!body)
            return BodyResult::NoMemory;
        std::memcpy(body->data, collected.data(), collected.size());
        body->size = collected.size();
        request->setResponseBody(body);
        body->release();
    }
    return closeAfter ? BodyResult::CompleteThenClose : BodyResult::Complete;
}
