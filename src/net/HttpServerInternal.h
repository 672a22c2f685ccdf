// mwHttpServerInternal: the socket client. One persistent TCP connection per
// object, HTTP/1.1 with pipelining: the connection thread writes every queued
// request as soon as the previous one is written, and the receive thread
// matches answers to requests by order. Goes through an HTTP proxy or a
// SOCKS 5 proxy when one is configured (root.proxy.*, else the system proxy)
// and answers the HTTP proxy's 407 challenges (ProxyAuth.h).
//
// Threads: callers of send (any thread); one connection thread per object
// (connects, sends, fails requests when the connection breaks); one receive
// thread per open socket (reads answers, completes requests). On an open
// connection that nobody is writing to, the caller of send writes its request
// itself, as far as the socket takes it without waiting, and the connection
// thread writes the rest: no thread has to wake for a request. Completions
// run on the connection and receive threads without the connection lock
// held, so a completion may send again on the same connection.
//
// Each request's answer, head and body, must arrive within twice the
// time-out, counted from when the client starts waiting for it (the end of
// the last write, or the end of the answer before it): a server that keeps sending a byte now
// and then cannot hold a request. A connection on which the server sends
// what no request asked for (bytes after an answer, a 408 on an idle
// connection) takes no further request and is closed; requests not yet
// written go out on a new one.
//
// Plain HTTP only: with the secure-connection setting on, createRequest
// refuses (createHttpServer hands such connections to the TLS client).
#pragma once

#include "net/HttpRequest.h"
#include "net/NetSettings.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <thread>
#include <unordered_map>

class mwHttpServerInternal final : public mwHttpServer {
public:
    mwHttpServerInternal(std::u16string_view host, uint16_t port, BufferAllocator* allocator);
    // Completes every queued and in-flight request with kErrConnectFailed
    // before it returns.
    ~mwHttpServerInternal() override;

    HttpRequest* createRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue) override;
    Status send(HttpRequest* request, HttpCompletion* completion, uintptr_t data) override;

    using Clock = std::chrono::steady_clock;
    // The clock of the answer deadlines; set before the first send.
    void setClock(std::function<Clock::time_point()> now) { _now = std::move(now); }

private:
    // State bits.
    static constexpr uint32_t kConnecting = 0x1;
    static constexpr uint32_t kReceiving = 0x4;
    static constexpr uint32_t kSendClosed = 0x10;
    static constexpr uint32_t kReceiveClosed = 0x20;
    static constexpr uint32_t kExitRequested = 0x200;

    // Where the TCP connection goes and how requests are addressed.
    struct Endpoints {
        std::u16string serverHost;
        uint16_t serverPort = 0; // host byte order
        std::u16string connectHost;
        uint16_t connectPort = 0;
        bool proxy = false; // connect host and port name a proxy
        bool socks = false;
        bool httpProxy() const { return proxy && !socks; }
        bool operator==(const Endpoints&) const = default;
    };
    struct InFlight {
        HttpRequest* request;
        uint64_t credentialsGeneration; // of the Proxy-Authorization it was sent with
    };
    // Notes the end of a write. Called with the lock held.
    void markWritten();
    // Failed leaves the request in flight (it fails transiently with the
    // connection); TooLarge and NoMemory complete it with a lasting failure.
    enum class BodyResult { Complete, CompleteThenClose, Failed, TooLarge, NoMemory };

    Status updateAddresses(const HttpSettings& settings, Endpoints& endpoints);
    Status resolveEndpoints(sockaddr_in& connectAddress, sockaddr_in& serverAddress, Endpoints& endpoints);
    Status connectSocket(double timeout);
    Status socksHandshake(int socket, const sockaddr_in& server, double timeout);

    void connectionThread();
    void receiveThread();
    // Ends the receive thread's work on the socket. Never called with the lock
    // held: it takes the lock itself.
    void endReceiving();
    // Waits until an answer begins for the first request in flight; false when
    // the connection is finished instead (closed, failed, past the request's
    // deadline, or bytes arrived that no request waits for). Sets _deadline.
    bool waitForAnswer(InFlight& next, Clock::time_point answerStart);
    // True when the server sent something (or closed) on a connection where
    // no request waits: it takes no more requests. Called with the lock held
    // while nothing is in flight, so no other thread reads the socket.
    bool idleInputWaiting();
    // Completes every queued request with status; called with the lock held,
    // releases it around the completions.
    void failQueued(std::unique_lock<std::mutex>& lock, Status status);
    void startConnectionThread();
    std::string requestBlock(HttpRequest* request, const Endpoints& endpoints, uint64_t& generation);
    Status sendAll(const uint8_t* data, size_t size);
    // Writes request on the caller's thread; called with the lock held and
    // the connection open and idle, returns with it held.
    void sendDirect(std::unique_lock<std::mutex>& lock, HttpRequest* request);
    // After a failed write: the connection ends. Called with the lock held.
    void closeSending();

    // Reading, on the receive thread; every wait ends at the answer's deadline.
    Status readLine(std::string& line, size_t maxLength);
    Status readHeaders(StringList& lines);
    // Reads count bytes; an orderly close ends it early with success and
    // got < count, a reset or failure gives kErrIoFailed.
    Status readBytes(uint8_t* data, size_t count, size_t& got);
    BodyResult readResponseBody(HttpRequest* request, uint32_t httpStatus);
    Status fillBuffer();
    // Waits for the socket to be readable until the deadline.
    Status waitReadable();

    std::mutex _lock;
    std::condition_variable _work;
    std::condition_variable _receiveEnded;
    bool _changed = true;
    Endpoints _endpoints; // as last resolved
    Endpoints _connectedEndpoints; // of the open socket
    sockaddr_in _connectAddress {};
    sockaddr_in _serverAddress {};
    uint32_t _state = 0;
    int _socket = -1;
    std::deque<HttpRequest*> _queue;
    std::deque<InFlight> _inFlight;
    // One writer at a time, so the socket carries requests in the order of
    // _inFlight. Set while a caller or the connection thread writes.
    bool _sending = false;
    // What a caller's write left over when the socket was full; the
    // connection thread writes it before anything else.
    std::string _pendingOut;
    // Times each request was sent again after a 407: a proxy that keeps
    // refusing (wrong password, broken proxy) must not keep it circling.
    std::unordered_map<HttpRequest*, int> _proxyRetries;
    std::thread _connectionThread;
    std::thread _receiveThread;
    std::function<Clock::time_point()> _now = [] { return Clock::now(); };
    // End of the last complete write: while requests are being written no
    // answer is overdue (the writer has a time-out of its own), and after it
    // the first answer still awaited has twice the time-out.
    Clock::time_point _lastWritten;
    Clock::time_point _deadline; // of the answer being read; receive thread only

    static constexpr size_t kReceiveBufferSize = 8192;
    static constexpr size_t kMinFreeForLine = 512;
    uint8_t _receiveBuffer[kReceiveBufferSize];
    size_t _receiveStart = 0;
    size_t _receiveEnd = 0;
};
