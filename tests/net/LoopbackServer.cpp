#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kPollMilliseconds = 20; // granularity of the stop check
// No wait of the server lasts longer. Stopping the server ends every wait at
// once, so this bounds only a client that never sends or never reads; slow
// sanitizer builds take seconds between two requests of one test.
constexpr double kMaxWaitSeconds = 30.0;

using Clock = std::chrono::steady_clock;

bool writeAll(int socket, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t sent = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += size_t(sent);
    }
    return true;
}

// Writes bytes one at a time, pausing between them; stops early when the
// client goes away.
bool trickle(int socket, const std::string& bytes, std::chrono::milliseconds pause)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            pollfd entry { socket, POLLRDHUP, 0 }; // paces, and wakes at once when the client leaves
            if (poll(&entry, 1, int(pause.count())) != 0)
                return false;
        }
        if (::send(socket, bytes.data() + i, 1, MSG_NOSIGNAL) != 1)
            return false;
    }
    return true;
}

// Complete requests at the start of buffer: head and Content-Length body.
// scanned: how much of buffer is known to hold no end of head, so a head
// megabytes long arriving in pieces is searched once, not once per piece.
bool takeRequest(std::string& buffer, ReceivedRequest& request, size_t& scanned)
{
    size_t end = buffer.find("\r\n\r\n", scanned);
    if (end == std::string::npos) {
        scanned = buffer.size() < 3 ? 0 : buffer.size() - 3;
        return false;
    }
    scanned = end;
    std::string head = buffer.substr(0, end);
    size_t length = 0;
    size_t at = head.find("Content-Length: ");
    if (at != std::string::npos)
        length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
    if (buffer.size() < end + 4 + length)
        return false;
    request.head = head;
    request.body = buffer.substr(end + 4, length);
    buffer.erase(0, end + 4 + length);
    scanned = 0;
    return true;
}

} // namespace

LoopbackServer::LoopbackServer(Script script, bool socks)
    : _script(std::move(script))
    , _socks(socks)
{
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(_listener, 16) == 0
        && getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        _port = ntohs(address.sin_port);
    _acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    _stop = true;
    _acceptThread.join();
    {
        std::lock_guard guard(_lock);
        for (int socket : _sockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    for (std::thread& thread : _threads)
        thread.join();
    ::close(_listener);
}

std::vector<ReceivedRequest> LoopbackServer::received()
{
    std::lock_guard guard(_lock);
    return _received;
}

bool LoopbackServer::waitWritten(size_t count)
{
    std::unique_lock lock(_lock);
    return _writtenChanged.wait_for(
        lock, std::chrono::duration<double>(kMaxWaitSeconds), [&] { return _written >= count; });
}

std::string LoopbackServer::answer(int status, const std::string& body, const std::string& extraHeaders)
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"
        + extraHeaders + "\r\n" + body;
}

void LoopbackServer::acceptLoop()
{
    while (!_stop) {
        pollfd entry { _listener, POLLIN, 0 };
        if (poll(&entry, 1, kPollMilliseconds) <= 0)
            continue;
        int socket = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        size_t index = _connections.fetch_add(1);
        std::lock_guard guard(_lock);
        _sockets.push_back(socket);
        _threads.emplace_back([this, socket, index] { serve(socket, index); });
    }
}

void LoopbackServer::serve(int socket, size_t connection)
{
    std::string buffer;
    // Reads what arrives until deadline; false when the peer closed or stop.
    auto readMore = [&](Clock::time_point deadline) {
        while (!_stop && Clock::now() < deadline) {
            pollfd entry { _held ? -1 : socket, POLLIN, 0 }; // a negative descriptor is only waited on
            if (poll(&entry, 1, kPollMilliseconds) <= 0 || _held)
                continue;
            char chunk[65536];
            ssize_t got = recv(socket, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            buffer.append(chunk, size_t(got));
            return true;
        }
        return false;
    };
    auto deadline = [] {
        return Clock::now()
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kMaxWaitSeconds));
    };
    if (_socks) {
        while (buffer.size() < 3 + 10 && readMore(deadline())) {
            if (buffer.size() == 3)
                writeAll(socket, std::string("\x05\x00", 2));
        }
        if (buffer.size() < 13) {
            ::close(socket);
            return;
        }
        uint32_t address;
        uint16_t port;
        std::memcpy(&address, buffer.data() + 7, 4);
        std::memcpy(&port, buffer.data() + 11, 2);
        _socksAddress = ntohl(address);
        _socksPort = ntohs(port);
        buffer.erase(0, 13);
        writeAll(socket, std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10));
    }
    std::vector<ReceivedRequest> pending; // received on this connection, not yet answered
    size_t scanned = 0;
    size_t receivedHere = 0;
    for (;;) {
        ReceivedRequest request { connection, {}, {} };
        while (takeRequest(buffer, request, scanned)) {
            pending.push_back(request);
            ++receivedHere;
        }
        if (pending.empty()) {
            if (!readMore(deadline()))
                break;
            continue;
        }
        ReceivedRequest current = pending.front();
        pending.erase(pending.begin());
        size_t index;
        {
            std::lock_guard guard(_lock);
            index = _received.size();
            _received.push_back(current);
        }
        Reply reply = _script(current, index);
        auto until = deadline();
        while (receivedHere < reply.waitForReceived) {
            if (!readMore(until))
                break;
            while (takeRequest(buffer, request, scanned)) {
                pending.push_back(request);
                ++receivedHere;
            }
        }
        size_t outstanding = pending.size() + 1;
        if (outstanding > _maxOutstanding)
            _maxOutstanding = outstanding;
        if (reply.silent) {
            while (readMore(deadline())) { }
            break;
        }
        bool written
            = reply.trickle.count() > 0 ? trickle(socket, reply.bytes, reply.trickle) : writeAll(socket, reply.bytes);
        if (written && !reply.unsolicited.empty()) {
            if (reply.unsolicitedAfter.valid())
                reply.unsolicitedAfter.wait_for(std::chrono::duration<double>(kMaxWaitSeconds));
            written = writeAll(socket, reply.unsolicited);
        }
        {
            std::lock_guard guard(_lock);
            ++_written;
        }
        _writtenChanged.notify_all();
        if (reply.reset) {
            linger abort { 1, 0 }; // close sends a reset instead of the orderly end
            setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            std::lock_guard guard(_lock);
            ::close(socket);
            std::erase(_sockets, socket);
            return;
        }
        if (reply.close || !written)
            break;
    }
    ::shutdown(socket, SHUT_RDWR);
    std::lock_guard guard(_lock);
    ::close(socket);
    std::erase(_sockets, socket);
}
