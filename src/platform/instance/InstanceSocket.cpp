/*
 * Passes single commands between two starts of the program over a Unix-domain stream socket;
 * server and client share the address, credential and message helpers. listen() probes the socket
 * path, binds it and gives the listening descriptor to the watch. accept() then puts each peer of
 * our own user into pending_, where read() gathers bytes until there are enough to parse. A peer
 * leaves pending_ only through close(), which takes its descriptor out of the watch first.
 * sendInstanceCommand() is the other end: it connects, checks the server's user, sends, and waits
 * for one byte.
 */
#include "platform/instance/InstanceSocket.h"

#include "platform/instance/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr uint8_t kMagic[4] = { 'O', 'V', '3', 'I' };

// False when the path does not fit with its terminating zero: sun_path holds 108 bytes on Linux,
// so 107 characters is the longest path. The memset supplies that zero, as only the characters are
// copied.
bool socketAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// The descriptor returned is blocking and the caller's to close; -1 stands for a failure at any
// step.
int connectTo(const std::string& path)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return -1;
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The kernel fills in these credentials, not the peer. For a connecting client they are the ones
// the server had when it called listen().
bool peerIsUs(int descriptor)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    return credentials.uid == geteuid();
}

// 0 means no file could be examined; the destructor then leaves the path alone.
uint64_t inodeOf(const std::string& path)
{
    struct stat info { };
    return lstat(path.c_str(), &info) == 0 ? uint64_t(info.st_ino) : 0;
}

} // namespace

// For raise the bytes are 'O', 'V', '3', 'I', 1, 2, 0, 0.
std::vector<uint8_t> encodeInstanceMessage(InstanceCommand command)
{
    return { kMagic[0], kMagic[1], kMagic[2], kMagic[3], kInstanceVersion, uint8_t(command), 0, 0 };
}

std::optional<InstanceCommand> parseInstanceMessage(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size != kInstanceMessageSize)
        return std::nullopt;
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0 || bytes[4] != kInstanceVersion || bytes[6] != 0
        || bytes[7] != 0)
        return std::nullopt;
    // Only listed values are cast, so a command byte of 0 or 4 gives no command instead of a value
    // outside the enumerators.
    switch (bytes[5]) {
    case uint8_t(InstanceCommand::find):
    case uint8_t(InstanceCommand::raise):
    case uint8_t(InstanceCommand::handOver):
        return InstanceCommand(bytes[5]);
    default:
        return std::nullopt;
    }
}

std::unique_ptr<InstanceServer> InstanceServer::listen(const std::string& folder, Handler handler, Watch watch)
{
    if (!preparePrivateFolder(folder))
        return nullptr;
    std::string path = folder + "/" + kInstanceSocketName;
    sockaddr_un address;
    if (!socketAddress(path, address))
        return nullptr;
    // Someone answers: an instance runs. Nobody: the file is what a dead
    // instance left behind (or nothing), and is replaced.
    if (int live = connectTo(path); live >= 0) {
        ::close(live);
        return nullptr;
    }
    // bind() fails while a file exists at the path, so a leftover has to go first; having nothing
    // to remove is no error.
    unlink(path.c_str());
    // Non-blocking because accept() loops until the call would block.
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return nullptr;
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, SOMAXCONN) != 0) {
        ::close(listener);
        return nullptr;
    }
    std::unique_ptr<InstanceServer> server(new InstanceServer(path, listener, std::move(handler), std::move(watch)));
    // Read after bind(), which creates the file, so the destructor can tell our file from a later
    // one at the same path.
    server->inode_ = inodeOf(path);
    if (server->watch_.add)
        server->watch_.add(listener, [raw = server.get()] { raw->accept(); });
    return server;
}

InstanceServer::InstanceServer(std::string path, int listener, Handler handler, Watch watch)
    : path_(std::move(path))
    , listener_(listener)
    , handler_(std::move(handler))
    , watch_(std::move(watch))
{
}

InstanceServer::~InstanceServer()
{
    // Each peer goes through close() so that its descriptor leaves the watch while the number is
    // still ours.
    while (!pending_.empty())
        close(pending_.size() - 1);
    if (watch_.remove)
        watch_.remove(listener_);
    ::close(listener_);
    // A later instance may have replaced a file we left (it found nobody
    // answering): remove only our own.
    if (inode_ != 0 && inodeOf(path_) == inode_)
        unlink(path_.c_str());
}

void InstanceServer::service()
{
    accept();
    // Backwards, because read() may erase entry i, which shifts only the entries after it, already
    // visited.
    for (size_t i = pending_.size(); i-- > 0;)
        read(pending_[i].descriptor);
}

void InstanceServer::serviceFor(int timeoutMs)
{
    std::vector<pollfd> descriptors { { listener_, POLLIN, 0 } };
    for (const Pending& peer : pending_)
        descriptors.push_back({ peer.descriptor, POLLIN, 0 });
    // poll() only wakes the thread: service() tries every descriptor itself, so the returned
    // events are not looked at.
    while (poll(descriptors.data(), descriptors.size(), timeoutMs) < 0 && errno == EINTR) { }
    service();
}

void InstanceServer::accept()
{
    for (;;) {
        // Linux does not pass the listener's flags on to accepted sockets, so they are asked for
        // again; read() needs the non-blocking one.
        int descriptor = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0)
            return; // EAGAIN: nobody waits; any other error ends this round
        if (!peerIsUs(descriptor)) {
            ++refused_;
            ::close(descriptor);
            continue;
        }
        // New peers go to the back, so index 0 is the oldest. This close() is the member taking an
        // index, not a descriptor.
        if (pending_.size() >= kMaxPendingConnections) {
            ++refused_;
            close(0);
        }
        pending_.push_back({ descriptor, {} });
        if (watch_.add)
            watch_.add(descriptor, [this, descriptor] { read(descriptor); });
        // The command may be here already, so it is tried at once; this can erase the entry just
        // added.
        read(descriptor);
    }
}

// Looks the peer up by descriptor because indexes shift when close() erases an entry; a descriptor
// no longer pending is ignored.
void InstanceServer::read(int descriptor)
{
    size_t index = 0;
    while (index < pending_.size() && pending_[index].descriptor != descriptor)
        ++index;
    if (index == pending_.size())
        return;
    Pending& peer = pending_[index];
    // One byte more than a message: a peer that sends more is refused.
    uint8_t buffer[kInstanceMessageSize + 1];
    for (;;) {
        ssize_t got = recv(descriptor, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // wait for the rest
        if (got <= 0) {
            // The peer closed (or failed) before a whole message.
            ++refused_;
            close(index);
            return;
        }
        // A stream may deliver a message in pieces, which add up across calls: 5 bytes then 3 make
        // a message, 5 then 4 make 9 and fail the parser's size test.
        peer.bytes.insert(peer.bytes.end(), buffer, buffer + got);
        if (peer.bytes.size() >= kInstanceMessageSize)
            break;
    }
    std::optional<InstanceCommand> command = parseInstanceMessage(peer.bytes.data(), peer.bytes.size());
    if (!command) {
        ++refused_;
        close(index);
        return;
    }
    char answer = kInstanceAccepted;
    send(descriptor, &answer, 1, MSG_NOSIGNAL);
    // The peer reference dangles from here on. The handler comes last, so the client has its
    // answer without waiting for the handler's work.
    close(index);
    if (handler_)
        handler_(*command);
}

void InstanceServer::close(size_t index)
{
    int descriptor = pending_[index].descriptor;
    if (watch_.remove)
        watch_.remove(descriptor);
    ::close(descriptor);
    pending_.erase(pending_.begin() + index);
}

bool sendInstanceCommand(
    const std::string& folder, InstanceCommand command, int timeoutMs, const std::function<bool()>& keepWaiting)
{
    int descriptor = connectTo(folder + "/" + kInstanceSocketName);
    if (descriptor < 0)
        return false;
    bool accepted = false;
    std::vector<uint8_t> message = encodeInstanceMessage(command);
    if (peerIsUs(descriptor)
        && send(descriptor, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size())) {
        pollfd wait { descriptor, POLLIN, 0 };
        int ready;
        for (;;) {
            while ((ready = poll(&wait, 1, timeoutMs)) < 0 && errno == EINTR) { }
            // Only a timeout (0) asks keepWaiting. With timeoutMs 2000 and the answers yes, yes,
            // no, the wait ends after about 6 seconds.
            if (ready != 0 || !keepWaiting || !keepWaiting())
                break;
        }
        char answer = 0;
        // A hang-up also makes poll() return 1; recv() then gives 0 bytes and the command counts
        // as not taken.
        accepted = ready == 1 && recv(descriptor, &answer, 1, 0) == 1 && answer == kInstanceAccepted;
    }
    ::close(descriptor);
    return accepted;
}

} // namespace platform
