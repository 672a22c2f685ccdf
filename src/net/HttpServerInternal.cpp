#include "net/HttpServerInternal.h"

#include "net/NetSettings.h"
#include "net/ProxyAuth.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kConnectAttempts = 3;
// While answers are awaited, the receive loop looks for more this long before
// it sleeps: the answers of a burst follow each other within microseconds,
// and a sleep and a wake-up cost tens of microseconds each, more on a loaded
// machine. One thread looks for all connections, and an idle loop never
// does. 50 us took a third off a burst of 16 over 4 loopback connections;
// 100 and 300 bought no more, and yielding the processor between looks made
// bursts slower on a loaded machine.
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(50);
constexpr size_t kMaxHeaderLine = 2048; // characters of one header line with its continuations
constexpr size_t kMaxHeaderLines = 256; // a head longer than this is not an answer
constexpr uint16_t kDefaultHttpPort = 80;
constexpr uint16_t kDefaultSocksPort = 1080;
constexpr int kMaxProxyRetries = 3; // answering, a stale refresh, and one more
int milliseconds(double seconds)
{
    return seconds <= 0 ? 0 : int(std::min(seconds * 1000.0, 2.0e9));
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

// ---- The receive loop ---------------------------------------------------------
//
// One epoll set holds the open sockets of every connection object, each armed
// for one wake at a time (EPOLLONESHOT): a thread that takes a socket's wake
// serves it alone and arms it again when done, so the answers of one
// connection are read and completed in order by one thread at a time. A slot
// per socket, found by its id under the loop's lock, says whether some thread
// serves it; a socket gone from the table is never touched again, so a stale
// wake finds nothing. Each wait lasts until the nearest answer deadline of a
// socket nobody serves.
//
// Usually one thread runs the loop. A completion that waits (fetch, or
// destroying a connection object) would stop every connection's answers, so
// while it waits another thread joins the loop; spare threads leave once no
// one waits. The loop and its threads live as long as the process.
class HttpReceiveLoop {
public:
    static HttpReceiveLoop& instance()
    {
        static HttpReceiveLoop* loop = new HttpReceiveLoop;
        return *loop;
    }

    // Starts serving connection's socket; false when it cannot be watched.
    bool add(mwHttpServerInternal* connection, int socket)
    {
        std::lock_guard guard(_lock);
        uint64_t id = _nextId++;
        epoll_event event { kArmed, { .u64 = id } };
        if (_epoll < 0 || _wake < 0 || epoll_ctl(_epoll, EPOLL_CTL_ADD, socket, &event) != 0) {
            netLog(true, "cannot watch a socket for answers: %s\n", std::strerror(errno));
            return false;
        }
        _slots.emplace(id, Slot { connection, socket, false, false });
        if (_threads == 0)
            startThread();
        wake(); // its deadline may come before the waits already running
        return true;
    }
    // A time-out or the clock changed: the waits are measured again.
    void wake()
    {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(_wake, &one, sizeof one);
    }
    static bool onLoopThread() { return _onLoopThread; }
    uint64_t turns() const { return _turns.load(std::memory_order_relaxed); }

    // Around a wait on a loop thread: keeps one thread free to serve.
    void beforeBlocking()
    {
        std::lock_guard guard(_lock);
        if (_threads - ++_blocked < 1)
            startThread();
    }
    void afterBlocking()
    {
        std::lock_guard guard(_lock);
        --_blocked;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t kArmed = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    static constexpr int kWakesPerWait = 16;
    static constexpr uint64_t kWakeId = 0;

    struct Slot {
        mwHttpServerInternal* connection;
        int socket;
        bool serving; // a thread serves it now
        bool again; // a wake came meanwhile: serve once more before arming
    };

    HttpReceiveLoop()
        : _epoll(epoll_create1(EPOLL_CLOEXEC))
        , _wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        epoll_event event { EPOLLIN, { .u64 = kWakeId } };
        epoll_ctl(_epoll, EPOLL_CTL_ADD, _wake, &event);
    }

    void startThread()
    {
        ++_threads;
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        _onLoopThread = true;
        epoll_event events[kWakesPerWait];
        for (;;) {
            _turns.fetch_add(1, std::memory_order_relaxed);
            int wait = -1;
            bool awaiting = false; // some connection waits for an answer
            uint64_t id = kWakeId;
            {
                std::lock_guard guard(_lock);
                if (_threads - _blocked > 1) {
                    --_threads;
                    return;
                }
                if (_ready.empty()) {
                    for (auto& [slotId, slot] : _slots) {
                        if (slot.serving)
                            continue;
                        int left = slot.connection->millisecondsToDeadline(awaiting);
                        if (left == 0)
                            _ready.push_back(slotId);
                        else if (wait < 0 || left < wait)
                            wait = left;
                    }
                }
                if (!_ready.empty()) {
                    id = _ready.front();
                    _ready.pop_front();
                    auto found = _slots.find(id);
                    if (found == _slots.end())
                        continue; // gone since: its wake is stale
                    if (found->second.serving) {
                        found->second.again = true;
                        continue;
                    }
                    found->second.serving = true;
                }
            }
            if (id != kWakeId) {
                serve(id);
                continue;
            }
            int ready = epoll_wait(_epoll, events, kWakesPerWait, 0);
            // The next answers of a burst usually follow within microseconds:
            // looking again costs less than being woken.
            for (auto until = Clock::now() + kLookBeforeSleeping; ready == 0 && awaiting && Clock::now() < until;)
                ready = epoll_wait(_epoll, events, kWakesPerWait, 0);
            if (ready == 0)
                ready = epoll_wait(_epoll, events, kWakesPerWait, wait);
            if (ready <= 0)
                continue;
            // Every wake goes to the shared list: a thread that stops in a
            // completion holds none that another thread could serve.
            std::lock_guard guard(_lock);
            for (int i = 0; i < ready; ++i) {
                if (events[i].data.u64 == kWakeId) {
                    uint64_t count;
                    [[maybe_unused]] ssize_t got = ::read(_wake, &count, sizeof count);
                } else {
                    _ready.push_back(events[i].data.u64);
                }
            }
        }
    }

    // Serves the slot this thread has marked serving.
    void serve(uint64_t id)
    {
        mwHttpServerInternal* connection;
        {
            std::lock_guard guard(_lock);
            connection = _slots.at(id).connection;
        }
        for (;;) {
            mwHttpServerInternal::Served served = connection->serveReadable();
            std::lock_guard guard(_lock);
            Slot& slot = _slots.at(id);
            if (served == mwHttpServerInternal::Served::End) {
                epoll_ctl(_epoll, EPOLL_CTL_DEL, slot.socket, nullptr);
                _slots.erase(id);
                break;
            }
            if (slot.again) {
                slot.again = false;
                continue;
            }
            slot.serving = false;
            epoll_event event { kArmed, { .u64 = id } };
            epoll_ctl(_epoll, EPOLL_CTL_MOD, slot.socket, &event);
            return;
        }
        // Forgotten: from here on the connection object may go at any time.
        connection->receiveEnded();
    }

    std::mutex _lock;
    std::unordered_map<uint64_t, Slot> _slots;
    std::deque<uint64_t> _ready; // sockets to serve: woken, or due
    uint64_t _nextId = kWakeId + 1;
    int _threads = 0; // running the loop
    int _blocked = 0; // of them, waiting inside a completion
    const int _epoll;
    const int _wake;
    std::atomic<uint64_t> _turns { 0 }; // passes of every loop thread
    static thread_local bool _onLoopThread;
};

thread_local bool HttpReceiveLoop::_onLoopThread = false;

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
    // From a completion, the loop must go on serving this connection's end
    // while this thread waits for it.
    bool fromLoop = HttpReceiveLoop::onLoopThread();
    if (fromLoop)
        HttpReceiveLoop::instance().beforeBlocking();
    if (_connectionThread.joinable())
        _connectionThread.join();
    if (fromLoop)
        HttpReceiveLoop::instance().afterBlocking();
    resetReceiving();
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
    // The request line depends on the route (a proxy takes the absolute
    // form), which may change before the request is written: requestBlock
    // writes it for the connection that carries the request.
    auto* request = new HttpRequest(verb, url, userValue);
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
        && _endpoints == _connectedEndpoints && !idleInputWaiting()) {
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
    _inFlight.push_back({ request, generation, resendable(request) });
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
    // loop sees the same input and ends the connection.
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
    for (HttpRequest* request : failed) {
        _proxyRetries.erase(request);
        _resent.erase(request);
    }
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
    std::string url = net::toLatin1(request->getUrl()).value_or("");
    std::string host = net::toLatin1(endpoints.serverHost).value_or("");
    if (endpoints.serverPort != kDefaultHttpPort)
        host += ":" + std::to_string(endpoints.serverPort);
    std::string block = std::string(request->getVerbText()) + (endpoints.httpProxy() ? " http://" + host : " ") + url
        + " HTTP/1.1\r\n";
    for (size_t i = 0; i < request->getRequestHeaderCount(); ++i)
        block += *request->getRequestHeader(i);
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
            // The receive loop has forgotten the socket and left its state empty.
            ::close(_socket);
            _socket = -1;
            net::wipe(_pendingOut);
            // The answers of the requests in flight are lost with the
            // connection: they fail (transiently), except GETs written on a
            // connection that had answered before and of whose answer
            // nothing came: a server may close a kept-alive connection as
            // the request arrives, so those go out once more, first on the
            // next connection. Requests not yet written stay queued and go
            // out on it after them.
            std::deque<HttpRequest*> unsent, again;
            unsent.swap(_queue);
            for (size_t i = 0; i < _inFlight.size(); ++i) {
                const InFlight& entry = _inFlight[i];
                if (entry.resendable && !(i == 0 && _answerBegun) && !(_state & kExitRequested)) {
                    _resent.insert(entry.request);
                    again.push_back(entry.request);
                } else {
                    _queue.push_back(entry.request);
                }
            }
            _inFlight.clear();
            netLogRequest("HTTP FETCH: recv 1 shutdown\n");
            failQueued(lock, kErrConnectFailed);
            _queue.insert(_queue.begin(), unsent.begin(), unsent.end());
            _queue.insert(_queue.begin(), again.begin(), again.end());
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
                // Both sides: the receive loop hears the end at once.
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
            // Registered before callers may write on it (kReceiving): a
            // socket the loop cannot watch takes no request.
            resetReceiving();
            _answerStart = _now();
            _answersHere = 0;
            _answerBegun = false;
            int socket = _socket;
            lock.unlock();
            bool watched = HttpReceiveLoop::instance().add(this, socket);
            lock.lock();
            if (!watched) {
                ::close(_socket);
                _socket = -1;
                _state &= kExitRequested;
                netLogRequest("HTTP FETCH: no connection\n");
                failQueued(lock, kErrNoSockets);
                continue;
            }
            // Keeps kReceiveClosed, should the loop already have ended it.
            _state = (_state & ~kConnecting) | kReceiving;
            continue;
        }
        if (idleInputWaiting())
            continue;
        if (!(_endpoints == _connectedEndpoints)) {
            // The proxy settings changed since the connection was opened:
            // requests go out on a new connection along the new route once
            // the answers in flight are in.
            netLogRequest("HTTP FETCH: the route changed\n");
            _state |= kSendClosed;
            if (_inFlight.empty())
                ::shutdown(_socket, SHUT_RDWR); // the receive loop hears the end at once
            continue;
        }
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
        _inFlight.push_back({ request, generation, resendable(request) });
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

Status mwHttpServerInternal::fetch(HttpRequest* request)
{
    if (!HttpReceiveLoop::onLoopThread())
        return mwHttpServer::fetch(request);
    // Called from a completion: the answer comes through the loop too.
    HttpReceiveLoop::instance().beforeBlocking();
    Status status = mwHttpServer::fetch(request);
    HttpReceiveLoop::instance().afterBlocking();
    return status;
}

uint64_t mwHttpServerInternal::receiveLoopTurns()
{
    return HttpReceiveLoop::instance().turns();
}

void mwHttpServerInternal::clockMoved()
{
    HttpReceiveLoop::instance().wake();
}

void mwHttpServerInternal::setTimeout(double seconds)
{
    mwHttpServer::setTimeout(seconds);
    HttpReceiveLoop::instance().wake();
}

// ---- Receiving ----------------------------------------------------------------
//
// An answer is read in phases, each taking what has arrived and asking for
// more when it runs out, so the loop can leave a connection after any byte and
// come back when the next arrives:
//   Head       status line and header lines up to the blank line (1xx answers
//              start over);
//   Length     a body of known length, read straight into its final buffer;
//   ChunkSize, ChunkData, ChunkEnd, Trailer   a chunked body;
//   UntilClose a body that ends when the server closes (and the connection
//              with it).
// A failure leaves the request in flight: it fails transiently with the
// connection, like every request still in flight or queued.

void mwHttpServerInternal::resetReceiving()
{
    _phase = Phase::Idle;
    if (_body)
        _body->release();
    _body = nullptr;
    _bodyGot = 0;
    std::string().swap(_collected);
    _receiveStart = _receiveEnd = 0;
    _deadlineSet = false;
}

void mwHttpServerInternal::receiveEnded()
{
    resetReceiving();
    std::lock_guard guard(_lock);
    _state |= kReceiveClosed;
    ::shutdown(_socket, SHUT_RD);
    _work.notify_all();
}

void mwHttpServerInternal::awaitAnswerOn(int socket, HttpRequest* request)
{
    std::lock_guard guard(_lock);
    resetReceiving();
    _socket = socket;
    _state = kReceiving;
    request->addRef();
    _inFlight.push_back({ request, proxyCredentialsGeneration(), false });
    _answerStart = _lastWritten = _now();
}

bool mwHttpServerInternal::serveAnswer()
{
    if (serveReadable() == Served::Keep)
        return true;
    resetReceiving();
    std::deque<InFlight> lost;
    {
        std::lock_guard guard(_lock);
        lost.swap(_inFlight);
        _state = 0;
        _socket = -1;
    }
    for (const InFlight& entry : lost) {
        entry.request->setStatus(kErrConnectFailed);
        entry.request->complete();
        entry.request->release();
    }
    return false;
}

bool mwHttpServerInternal::pendingDeadline(Clock::time_point& deadline) const
{
    if (_sending || !_pendingOut.empty())
        return false; // no answer is overdue while we still write
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(2 * getTimeout()));
    deadline = std::max(_answerStart, _lastWritten) + limit;
    return true;
}

bool mwHttpServerInternal::resendable(HttpRequest* request) const
{
    return request->getVerb() == HttpRequest::kVerbGet && _answersHere > 0 && !_resent.contains(request);
}

void mwHttpServerInternal::fixDeadline()
{
    _answerBegun = true;
    if (!pendingDeadline(_deadline))
        _deadline
            = _now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(2 * getTimeout()));
    _deadlineSet = true;
}

int mwHttpServerInternal::millisecondsToDeadline(bool& awaiting)
{
    // An idle connection is looked at again within the limit, so a request
    // written meanwhile is never waited for past its deadline.
    int idle = milliseconds(2 * getTimeout());
    Clock::time_point deadline;
    {
        std::lock_guard guard(_lock);
        if (_phase == Phase::Idle && _inFlight.empty())
            return std::max(idle, 1);
        awaiting = true;
        if (_deadlineSet)
            deadline = _deadline;
        else if (!pendingDeadline(deadline))
            return std::max(idle, 1);
    }
    Clock::duration left = deadline - _now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up: a wait shorter than a millisecond must not become a wait
    // that returns at once and spins until the deadline.
    auto count = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::clamp<decltype(count)>(count, 1, std::max(idle, 1)));
}

mwHttpServerInternal::Served mwHttpServerInternal::serveReadable()
{
    _socketEmptied = false;
    for (;;) {
        if (_phase == Phase::Idle) {
            std::lock_guard guard(_lock);
            if (_state & kSendClosed)
                return Served::End;
            if (_inFlight.empty()) {
                // Peek only: the bytes stay in the socket, where a sender's
                // check sees them. A sender checks under the lock before it
                // writes to an idle connection, so bytes seen here while
                // nothing is in flight are never taken for the answer of a
                // request written after them.
                uint8_t peek;
                ssize_t got = recv(_socket, &peek, 1, MSG_PEEK | MSG_DONTWAIT);
                if (got < 0 && (errno == EAGAIN || errno == EINTR))
                    return Served::Keep;
                if (got > 0)
                    netLogRequest("HTTP FETCH: input on an idle connection\n");
                _state |= kSendClosed;
                return Served::End;
            }
            _answering = _inFlight.front();
            _phase = Phase::Head;
            _answering.request->getResponseHeaders().clear();
            _deadlineSet = false;
            if (_receiveStart != _receiveEnd)
                fixDeadline();
        }
        Step step = advance();
        if (step == Step::Done) {
            if (answerFinished() == Served::End)
                return Served::End;
            continue;
        }
        auto url = [&] { return narrowForLog(_answering.request->getUrl()); };
        if (step == Step::Failed)
            return Served::End; // logged where it was found
        switch (receiveMore()) {
        case Received::Bytes:
            if (!_deadlineSet) {
                std::lock_guard guard(_lock);
                fixDeadline();
            }
            continue;
        case Received::Again: {
            // Checked before every wait, so bytes arriving just often enough
            // to keep each wait short still cannot stretch the answer past it.
            Clock::time_point deadline;
            bool running;
            {
                std::lock_guard guard(_lock);
                running = _deadlineSet ? (deadline = _deadline, true) : pendingDeadline(deadline);
            }
            if (!running || _now() < deadline)
                return Served::Keep;
            if (!_deadlineSet)
                netLogRequest("HTTP FETCH: no answer within %.0f s\n", 2 * getTimeout());
            else
                netLogRequest("HTTP FETCH: closed %s\n", url().c_str());
            return Served::End;
        }
        case Received::Closed:
            if (_phase == Phase::UntilClose) {
                _closeAfter = true;
                if (answerFinished() == Served::End)
                    return Served::End;
                continue;
            }
            netLogRequest("HTTP FETCH: closed %s\n", url().c_str());
            return Served::End;
        case Received::Failed:
            netLogRequest("HTTP FETCH: closed %s\n", url().c_str());
            return Served::End;
        }
    }
}

bool mwHttpServerInternal::takeLine(std::string& line, size_t maxLength, bool& failed)
{
    uint8_t* start = _receiveBuffer + _receiveStart;
    size_t buffered = _receiveEnd - _receiveStart;
    uint8_t* feed = static_cast<uint8_t*>(std::memchr(start, '\n', buffered));
    if (!feed) {
        failed = buffered > maxLength + 1;
        return false;
    }
    line.assign(reinterpret_cast<char*>(start), size_t(feed - start));
    _receiveStart += size_t(feed - start) + 1;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    failed = line.size() > maxLength;
    return !failed;
}

mwHttpServerInternal::Received mwHttpServerInternal::receiveMore()
{
    // A read that got less than it asked for emptied the socket: asking again
    // would cost a call to hear so. Whatever comes later wakes the loop, which
    // arms the socket again after this run.
    if (_socketEmptied)
        return Received::Again;
    for (;;) {
        ssize_t got;
        size_t asked;
        if (_phase == Phase::Length && _receiveStart == _receiveEnd) {
            // Straight into the body's own buffer.
            asked = _body->size - _bodyGot;
            got = recv(_socket, static_cast<uint8_t*>(_body->data) + _bodyGot, asked, MSG_DONTWAIT);
            if (got > 0)
                _bodyGot += size_t(got);
        } else {
            if (_receiveStart == _receiveEnd)
                _receiveStart = _receiveEnd = 0;
            if (kReceiveBufferSize - _receiveEnd < kMinFreeForLine && _receiveStart > 0) {
                std::memmove(_receiveBuffer, _receiveBuffer + _receiveStart, _receiveEnd - _receiveStart);
                _receiveEnd -= _receiveStart;
                _receiveStart = 0;
            }
            // Lines are limited well below the buffer's size, so a full
            // buffer holds a whole line or none we would take.
            if (_receiveEnd == kReceiveBufferSize)
                return Received::Failed;
            asked = kReceiveBufferSize - _receiveEnd;
            got = recv(_socket, _receiveBuffer + _receiveEnd, asked, MSG_DONTWAIT);
            if (got > 0)
                _receiveEnd += size_t(got);
        }
        if (got > 0) {
            _socketEmptied = size_t(got) < asked;
            return Received::Bytes;
        }
        if (got == 0)
            return Received::Closed;
        if (errno == EINTR)
            continue;
        // A reset or any other failure loses the transfer, however much had
        // arrived; a reset inside a body that ends at the close is no end.
        return errno == EAGAIN ? Received::Again : Received::Failed;
    }
}

mwHttpServerInternal::Step mwHttpServerInternal::advance()
{
    std::string line;
    bool failed = false;
    auto headFailed = [&] {
        netLogRequest("HTTP FETCH: closed %s\n", narrowForLog(_answering.request->getUrl()).c_str());
        return Step::Failed;
    };
    for (;;) {
        size_t buffered = _receiveEnd - _receiveStart;
        switch (_phase) {
        case Phase::Idle:
            return Step::Done; // not reached: an answer is always under way here
        case Phase::Head: {
            StringList& lines = _answering.request->getResponseHeaders();
            if (!takeLine(line, kMaxHeaderLine, failed)) {
                return failed ? headFailed() : Step::NeedBytes;
            }
            if (line.empty()) {
                Step step = headComplete();
                if (step != Step::NeedBytes)
                    return step;
                continue; // an interim answer, or the body begins
            }
            if (line.find('\0') != std::string::npos)
                return headFailed();
            if ((line[0] == ' ' || line[0] == '\t') && lines.count() > 0) {
                // A continuation belongs to the previous line; the joined line
                // obeys the same length limit as any other.
                std::string joined = *lines.get(lines.count() - 1) + line;
                if (joined.size() > kMaxHeaderLine)
                    return headFailed();
                lines.set(lines.count() - 1, joined);
            } else {
                if (lines.count() >= kMaxHeaderLines)
                    return headFailed();
                lines.append(line);
            }
            continue;
        }
        case Phase::Length: {
            size_t take = std::min(buffered, _body->size - _bodyGot);
            std::memcpy(static_cast<uint8_t*>(_body->data) + _bodyGot, _receiveBuffer + _receiveStart, take);
            _receiveStart += take;
            _bodyGot += take;
            if (_bodyGot < _body->size)
                return Step::NeedBytes;
            _answering.request->setResponseBody(_body);
            _body->release();
            _body = nullptr;
            return Step::Done;
        }
        case Phase::ChunkSize: {
            if (!takeLine(line, kMaxHeaderLine, failed))
                return failed ? Step::Failed : Step::NeedBytes;
            // Extensions may follow the size after ";" (or blanks before it);
            // anything else ("0x5") is no size.
            size_t digits = line.find_first_not_of("0123456789abcdefABCDEF");
            std::string_view hex = std::string_view(line).substr(0, digits);
            if (hex.empty() || hex.size() > 15)
                return Step::Failed;
            if (digits != std::string::npos && line[digits] != ';' && line[digits] != ' ' && line[digits] != '\t')
                return Step::Failed;
            uint64_t size = std::strtoull(std::string(hex).c_str(), nullptr, 16);
            if (size == 0) {
                _phase = Phase::Trailer;
                continue;
            }
            if (_collected.size() + size > httpMaxBodyBytes()) {
                _refusal = kErrInvalidResponse;
                return Step::Done;
            }
            _chunkLeft = size;
            _phase = Phase::ChunkData;
            continue;
        }
        case Phase::ChunkData: {
            size_t take = size_t(std::min<uint64_t>(buffered, _chunkLeft));
            _collected.append(reinterpret_cast<char*>(_receiveBuffer + _receiveStart), take);
            _receiveStart += take;
            _chunkLeft -= take;
            if (_chunkLeft > 0)
                return Step::NeedBytes;
            _phase = Phase::ChunkEnd;
            continue;
        }
        case Phase::ChunkEnd:
            if (!takeLine(line, kMaxHeaderLine, failed))
                return failed ? Step::Failed : Step::NeedBytes;
            if (!line.empty())
                return Step::Failed;
            _phase = Phase::ChunkSize;
            continue;
        case Phase::Trailer: // trailer lines up to the blank one
            if (!takeLine(line, kMaxHeaderLine, failed))
                return failed ? Step::Failed : Step::NeedBytes;
            if (line.empty())
                return Step::Done;
            continue;
        case Phase::UntilClose:
            if (_collected.size() + buffered > httpMaxBodyBytes()) {
                _refusal = kErrInvalidResponse;
                return Step::Done;
            }
            _collected.append(reinterpret_cast<char*>(_receiveBuffer + _receiveStart), buffered);
            _receiveStart = _receiveEnd = 0;
            return Step::NeedBytes; // done only at the close
        }
    }
}

mwHttpServerInternal::Step mwHttpServerInternal::headComplete()
{
    HttpRequest* request = _answering.request;
    std::string url = narrowForLog(request->getUrl());
    if (request->getResponseHeaderCount() == 0) {
        netLogRequest("HTTP FETCH: empty %s\n", url.c_str());
        return Step::Failed;
    }
    const std::string& statusLine = *request->getResponseHeader(0);
    // Anything else is not an answer but bytes the server sent out of turn;
    // taking a number from it would complete the wrong request.
    if (!statusLine.starts_with("HTTP/")) {
        netLogRequest("HTTP FETCH: no status line for %s\n", url.c_str());
        return Step::Failed;
    }
    size_t space = statusLine.find(' ');
    _httpStatus = space == std::string::npos ? 0 : uint32_t(std::strtoul(statusLine.c_str() + space + 1, nullptr, 10));
    if (_httpStatus >= 100 && _httpStatus < 200) { // interim answers precede the real one
        request->getResponseHeaders().clear();
        return Step::NeedBytes;
    }
    return beginBody();
}

mwHttpServerInternal::Step mwHttpServerInternal::beginBody()
{
    bool chunked = false;
    std::optional<uint64_t> contentLength;
    _closeAfter = false;
    _refusal = 0;
    _collected.clear();
    const StringList& headers = _answering.request->getResponseHeaders();
    for (size_t i = 1; i < headers.count(); ++i) {
        std::string_view line = *headers.get(i);
        if (net::startsWithNoCase(line, "Transfer-Encoding:")) {
            // Chunked when the last coding applied is "chunked"; any other
            // (identity, or a compression alone) leaves the body to its
            // length or the close.
            std::string_view value = line.substr(line.find(':') + 1);
            size_t comma = value.rfind(',');
            if (comma != std::string_view::npos)
                value.remove_prefix(comma + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            if (value.size() == 7 && net::startsWithNoCase(value, "chunked"))
                chunked = true;
            continue; // a Connection line may still follow
        }
        if (std::optional<int64_t> length = net::contentLengthOf(line)) {
            if (*length < 0)
                return Step::Failed; // a length we cannot trust leaves the stream unframed
            // Two different lengths: either could be the framing a proxy on
            // the way used, so neither can be trusted.
            if (contentLength && *contentLength != uint64_t(*length))
                return Step::Failed;
            contentLength = uint64_t(*length);
        }
        if (net::startsWithNoCase(line, "Connection:")) {
            std::string value(line.substr(sizeof "Connection:" - 1));
            for (char& c : value)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (value.find("close") != std::string::npos)
                _closeAfter = true;
        }
    }
    // Chunks and a length both: the chunks frame this answer, but a proxy on
    // the way may have read the length, so what follows cannot be trusted.
    if (chunked && contentLength)
        _closeAfter = true;
    // These answers never carry a body, whatever their headers say.
    if (_httpStatus == 204 || _httpStatus == 304)
        return Step::Done;
    if (chunked) {
        _phase = Phase::ChunkSize;
        return Step::NeedBytes;
    }
    if (!contentLength) {
        // Neither length nor chunking: the body ends when the server closes,
        // and so does this connection.
        _phase = Phase::UntilClose;
        _closeAfter = true;
        return Step::NeedBytes;
    }
    if (*contentLength == 0)
        return Step::Done;
    if (*contentLength > httpMaxBodyBytes()) {
        _refusal = kErrInvalidResponse;
        return Step::Done;
    }
    _body = allocateBody(_answering.request, size_t(*contentLength));
    if (!_body) {
        _refusal = kErrNoMemory;
        return Step::Done;
    }
    // A body buffer may be larger than asked for: it holds what the answer says.
    _body->size = size_t(*contentLength);
    _bodyGot = 0;
    _phase = Phase::Length;
    return Step::NeedBytes;
}

mwHttpServerInternal::Served mwHttpServerInternal::answerFinished()
{
    HttpRequest* request = _answering.request;
    std::string url = narrowForLog(request->getUrl());
    if (_phase == Phase::UntilClose || _phase == Phase::ChunkSize || _phase == Phase::ChunkData
        || _phase == Phase::ChunkEnd || _phase == Phase::Trailer) {
        if (!_refusal && !_collected.empty()) {
            MemoryBlock* body = allocateBody(request, _collected.size());
            if (body) {
                std::memcpy(body->data, _collected.data(), _collected.size());
                body->size = _collected.size();
                request->setResponseBody(body);
                body->release();
            } else {
                _refusal = kErrNoMemory;
            }
        }
        std::string().swap(_collected); // a body may be large: not kept for the next
    }
    if (_body) { // refused before it was read
        _body->release();
        _body = nullptr;
    }
    _phase = Phase::Idle;
    _deadlineSet = false;
    // Refused for good: the stream is unframed now, so the connection ends too.
    bool endAfter = _closeAfter || _refusal;

    // Only a refusal or a challenge needs the endpoints: the usual 200 takes
    // the lock once, to leave the in-flight list.
    Endpoints endpoints;
    int retries = 0;
    if (_httpStatus != 200) {
        std::lock_guard guard(_lock);
        endpoints = _connectedEndpoints;
        auto found = _proxyRetries.find(request);
        retries = found == _proxyRetries.end() ? 0 : found->second;
    }
    // A 407 means something only from the HTTP proxy we are configured to
    // use; from a server or through SOCKS it is an ordinary answer.
    if (_httpStatus == 407 && !_refusal && endpoints.httpProxy() && retries < kMaxProxyRetries) {
        bool ready = _answering.credentialsGeneration != proxyCredentialsGeneration()
            || parseProxyChallenge(
                   endpoints.serverHost, endpoints.connectHost, endpoints.connectPort, request->getResponseHeaders())
                == 0;
        if (ready) {
            request->getResponseHeaders().clear();
            request->setResponseBody(nullptr);
            {
                std::lock_guard guard(_lock);
                _inFlight.pop_front();
                _queue.push_back(request);
                _proxyRetries[request] = retries + 1;
                ++_answersHere;
                _answerBegun = false;
                _answerStart = _now();
                _work.notify_all();
            }
            return endAfter ? Served::End : Served::Keep;
        }
    }
    if (_httpStatus != 200)
        netLogRequest("HTTP FETCH: could not get http://%s%s, %u\n", narrowForLog(endpoints.serverHost).c_str(),
            url.c_str(), _httpStatus);
    {
        std::lock_guard guard(_lock);
        _inFlight.pop_front();
        _proxyRetries.erase(request);
        _resent.erase(request);
        ++_answersHere;
        _answerBegun = false;
        // Bytes after the last answer asked for: decided before the
        // completion lets its caller send again on this connection.
        if (!endAfter && _inFlight.empty() && (_receiveStart != _receiveEnd || idleInputWaiting())) {
            _state |= kSendClosed;
            netLogRequest("HTTP FETCH: bytes after the answer to %s\n", url.c_str());
            endAfter = true;
        }
        _answerStart = _now();
    }
    if (_refusal) {
        request->setStatus(_refusal);
    } else {
        if (_httpStatus == 200)
            countHttpMessage();
        MemoryBlock* received = request->getResponseBody();
        netLogRequest("HTTP FETCH: done %s  size %zu  code %u\n", url.c_str(),
            _httpStatus == 200 && received ? received->size : size_t(0), _httpStatus);
        request->setStatus(foldHttpStatus(_httpStatus));
    }
    request->complete();
    request->release();
    return endAfter ? Served::End : Served::Keep;
}
