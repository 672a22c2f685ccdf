// mwHttpServerInternal: the socket client. One persistent TCP connection per
// object, HTTP/1.1 with pipelining: the connection thread writes every queued
// request as soon as the previous one is written, and the receive loop
// matches answers to requests by order. Goes through an HTTP proxy or a
// SOCKS 5 proxy when one is configured (root.proxy.*, else the system proxy)
// and answers the HTTP proxy's 407 challenges (ProxyAuth.h).
//
// Threads: callers of send (any thread); one connection thread per object
// (connects, sends, fails requests when the connection breaks); and one
// receive loop shared by every connection object of the process, which waits
// on all their open sockets at once (epoll) and reads whatever answers
// arrive, parsing them in steps as their bytes come in. On an open connection
// that nobody is writing to, the caller of send writes its request itself, as
// far as the socket takes it without waiting, and the connection thread writes
// the rest: no thread has to wake for a request, and one wake of the loop
// serves the answers of every connection that has some.
//
// Completions run on the connection thread and on the receive loop without
// the connection lock held, so a completion may send again on the same
// connection. A completion runs on the loop, so while it works no other
// answer is read: it should hand heavy work on. It may still wait for an
// answer (fetch) or destroy another connection object: the loop then lends
// its place to another thread for as long as it waits. Destroying its own
// connection object is not allowed.
//
// Each request's answer, head and body, must arrive within twice the
// time-out, counted from when the client starts waiting for it (the end of
// the last write, or the end of the answer before it): a server that keeps
// sending a byte now and then cannot hold a request. A connection on which the server sends
// what no request asked for (bytes after an answer, a 408 on an idle
// connection) takes no further request and is closed; requests not yet
// written go out on a new one. So does a connection whose route (proxy or
// none) changed: each request line is written for the connection that
// carries it. A GET whose kept-alive connection ends before any byte of its
// answer goes out once more on a new connection.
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
#include <unordered_set>

class mwHttpServerInternal final : public mwHttpServer {
public:
    mwHttpServerInternal(std::u16string_view host, uint16_t port, BufferAllocator* allocator);
    // Completes every queued and in-flight request with kErrConnectFailed
    // before it returns.
    ~mwHttpServerInternal() override;

    HttpRequest* createRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue) override;
    Status send(HttpRequest* request, HttpCompletion* completion, uintptr_t data) override;
    Status fetch(HttpRequest* request) override;
    void setTimeout(double seconds) override;

    using Clock = std::chrono::steady_clock;
    // The clock of the answer deadlines; set before the first send.
    void setClock(std::function<Clock::time_point()> now) { _now = std::move(now); }
    // The receive loop reads the clock when it wakes: after moving an
    // injected clock on, this has the deadlines measured again.
    void clockMoved();

    // The answer parser on its own, for tests and fuzzing: socket, one end of
    // a stream the caller owns, stands for the connection's socket, and
    // request for the one request written on it. serveAnswer then does what
    // the receive loop does when the socket turns readable, and returns false
    // once the connection ends; request is completed by then, failing with
    // kErrConnectFailed when its answer did not end. Only on an object that
    // never sent.
    void awaitAnswerOn(int socket, HttpRequest* request);
    bool serveAnswer();

    // Passes the receive loop's threads have made (diagnostics): a loop that
    // keeps waking for input it leaves unread shows here.
    static uint64_t receiveLoopTurns();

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
        bool resendable; // goes out once more when the connection ends before its answer begins
    };
    // Notes the end of a write. Called with the lock held.
    void markWritten();
    // Whether request, about to be written, may be sent again should the
    // connection end before its answer begins. Called with the lock held.
    bool resendable(HttpRequest* request) const;

    Status updateAddresses(const HttpSettings& settings, Endpoints& endpoints);
    Status resolveEndpoints(sockaddr_in& connectAddress, sockaddr_in& serverAddress, Endpoints& endpoints);
    Status connectSocket(double timeout);
    Status socksHandshake(int socket, const sockaddr_in& server, double timeout);

    void connectionThread();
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
    // True when the server sent something (or closed) on a connection where
    // no request waits: it takes no more requests. Called with the lock held
    // while nothing is in flight.
    bool idleInputWaiting();

    // ---- Receiving, run by the receive loop --------------------------------
    // The loop runs at most one of these at a time for a connection object,
    // from registration until receiveEnded; the receive fields below belong
    // to that run.
    friend class HttpReceiveLoop;
    enum class Served { Keep, End };
    // Reads what the socket has, completes every answer it finishes, and
    // fails the connection when the answer awaited is past its deadline.
    Served serveReadable();
    // Milliseconds the loop may wait before this connection's deadline is
    // due (0: due now); sets awaiting when an answer is awaited. Called by
    // the loop while it runs nothing for it.
    int millisecondsToDeadline(bool& awaiting);
    // The loop has forgotten the socket: the connection thread may close it.
    void receiveEnded();

    enum class Phase { Idle, Head, Length, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose };
    enum class Step { NeedBytes, Done, Failed };
    enum class Received { Bytes, Again, Closed, Failed };
    // Parses the buffered bytes as far as they go.
    Step advance();
    // After the blank line: Done for an answer without a body (or one
    // refused), NeedBytes to go on parsing (the body, or the head of the real
    // answer after an interim one), Failed.
    Step headComplete();
    // The body's framing from the head just read: sets the next phase.
    Step beginBody();
    Received receiveMore();
    // Takes one line of at most maxLength characters off the buffer; false
    // when it has not arrived whole yet. A longer line sets failed.
    bool takeLine(std::string& line, size_t maxLength, bool& failed);
    Served answerFinished();
    // Before the first byte of an answer: whether a deadline runs yet (not
    // while requests are still being written) and when. Called with the lock held.
    bool pendingDeadline(Clock::time_point& deadline) const;
    // The first bytes of the answer are here: its deadline no longer moves.
    // Called with the lock held.
    void fixDeadline();
    void resetReceiving();

    std::mutex _lock;
    std::condition_variable _work;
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
    // Requests sent again after their connection ended unanswered: once only.
    std::unordered_set<HttpRequest*> _resent;
    uint32_t _answersHere = 0; // answers read on the open connection
    bool _answerBegun = false; // bytes of the first awaited answer have come
    std::thread _connectionThread;
    std::function<Clock::time_point()> _now = [] { return Clock::now(); };
    // End of the last complete write: while requests are being written no
    // answer is overdue (the writer has a time-out of its own), and after it
    // the first answer still awaited has twice the time-out.
    Clock::time_point _lastWritten;

    // Receive state, owned by the loop's run (see above).
    static constexpr size_t kReceiveBufferSize = 8192;
    static constexpr size_t kMinFreeForLine = 512;
    Phase _phase = Phase::Idle;
    InFlight _answering {}; // the request whose answer is being read
    uint32_t _httpStatus = 0;
    bool _closeAfter = false; // the connection ends with this answer
    Status _refusal = 0; // the answer is refused for good (too large, no memory)
    MemoryBlock* _body = nullptr; // of known length, read in place
    size_t _bodyGot = 0;
    std::string _collected; // chunked or close-delimited body
    uint64_t _chunkLeft = 0;
    Clock::time_point _answerStart; // end of the answer before
    bool _deadlineSet = false; // the answer has begun: its deadline is fixed
    Clock::time_point _deadline;
    uint8_t _receiveBuffer[kReceiveBufferSize];
    size_t _receiveStart = 0;
    size_t _receiveEnd = 0;
    bool _socketEmptied = false; // in this run of the loop
};
