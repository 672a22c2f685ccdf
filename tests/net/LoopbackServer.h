// A scripted HTTP server on 127.0.0.1 for the client tests. Every received
// request goes to the script, whose Reply says what to write back and which
// fault to show: close or reset after writing, never answer, wait for more
// pipelined requests first, trickle the bytes, or write more once the
// connection is idle; reading can be held. A SOCKS 5 mode accepts the proxy
// greeting before serving HTTP on the same connection. Every wait is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ReceivedRequest {
    size_t connection; // index of the accepted connection
    std::string head; // request line and header lines, CR LF separated
    std::string body;
};

struct Reply {
    Reply() = default;
    Reply(std::string bytes, bool close = false, bool silent = false, size_t waitForReceived = 0)
        : bytes(std::move(bytes))
        , close(close)
        , silent(silent)
        , waitForReceived(waitForReceived)
    {
    }

    std::string bytes; // written as given
    bool close = false; // close the connection after writing
    bool silent = false; // write nothing and keep the connection open
    size_t waitForReceived = 0; // first receive this many requests on the connection
    // Written on its own once bytes are out: bytes nobody asked for, arriving
    // on a connection that is idle by then (see waitWritten).
    std::string unsolicited;
    // When valid, unsolicited waits (at most 30 s) until it is ready: the
    // client has taken the answer and the connection is idle.
    std::shared_future<void> unsolicitedAfter;
    bool reset = false; // end the connection with a reset (RST) after writing
    // Write bytes one at a time with this pause between them: a server that
    // is alive but never done.
    std::chrono::milliseconds trickle { 0 };
};

class LoopbackServer {
public:
    using Script = std::function<Reply(const ReceivedRequest&, size_t index)>;

    explicit LoopbackServer(Script script, bool socks = false);
    ~LoopbackServer();

    uint16_t port() const { return _port; }
    size_t connections() const { return _connections.load(); }
    // Most requests received on one connection before the first of them was answered.
    size_t maxOutstanding() const { return _maxOutstanding.load(); }
    std::vector<ReceivedRequest> received();
    // Waits (at most 30 s) until count replies are written whole, their
    // unsolicited bytes included; false on time-out. Once it returns true,
    // those bytes wait in the client's socket.
    bool waitWritten(size_t count);
    // While held, nothing more is read from any connection, so the clients'
    // writes fill the sockets.
    void holdReading(bool held) { _held = held; }
    // SOCKS mode: the IPv4 address and port (host order) asked for, last connection.
    uint32_t socksAddress() const { return _socksAddress.load(); }
    uint16_t socksPort() const { return _socksPort.load(); }

    // A complete answer with Content-Length.
    static std::string answer(int status, const std::string& body, const std::string& extraHeaders = "");

private:
    void acceptLoop();
    void serve(int socket, size_t connection);

    Script _script;
    bool _socks;
    int _listener = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop { false };
    std::atomic<bool> _held { false };
    std::atomic<size_t> _connections { 0 };
    std::atomic<size_t> _maxOutstanding { 0 };
    std::atomic<uint32_t> _socksAddress { 0 };
    std::atomic<uint16_t> _socksPort { 0 };
    std::mutex _lock;
    std::condition_variable _writtenChanged;
    size_t _written = 0;
    std::vector<ReceivedRequest> _received;
    std::vector<int> _sockets;
    std::vector<std::thread> _threads;
    std::thread _acceptThread;
};
