/*
 * Fetches icons one at a time on a worker thread and stores them in the cache folder. request()
 * checks and queues a job, run() takes it, download() fetches the bytes, store() puts them in
 * place, and the outcome waits in finished_ for takeFinished(). mutex_ guards the queue, the
 * results and the running and stopping flags, but is released during a download. The connection
 * members belong to the worker and are touched elsewhere only after it has been joined.
 */
#include "globe/IconFetcher.h"

#include "common/base/Log.h"
#include "net/HttpRequest.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes every folder of path below (and including) root's children; root
// itself is made first. False when one cannot be made.
bool makeFolders(const std::string& path)
{
    // The search starts at 1 to skip a leading slash. For "/a/b" the prefixes are "/a", then, with
    // no slash left, the whole path, which ends the loop.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool writeAll(int fd, const uint8_t* data, size_t length)
{
    // write() may take only part of the data, so the loop moves on by what was accepted and
    // retries when a signal interrupts it.
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Syncing the folder makes the rename itself last through a crash. Errors are ignored because the
// file is already in place.
void syncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

std::unique_ptr<mwHttpServer> socketConnection(const HostAndPort& server)
{
    std::u16string host(server.host.begin(), server.host.end());
    return std::unique_ptr<mwHttpServer>(createHttpServer(host, server.port, nullptr, kInternalServerTypeName));
}

} // namespace

IconFetcher::IconFetcher(std::string cacheFolder, ConnectionFactory factory)
    : cacheFolder_(std::move(cacheFolder))
    , factory_(factory ? std::move(factory) : ConnectionFactory(socketConnection))
{
    // pathFor() adds its own slash, so "icons//" becomes "icons"; a lone "/" is kept.
    while (cacheFolder_.size() > 1 && cacheFolder_.back() == '/')
        cacheFolder_.pop_back();
    // Started last, because the worker may use every other member at once.
    worker_ = std::thread([this] { run(); });
}

IconFetcher::~IconFetcher()
{
    {
        // stopping_ is set under the lock so that the worker cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard hold(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
    connection_.reset();
}

std::string IconFetcher::pathFor(const std::string& name) const
{
    return cacheFolder_ + "/" + name;
}

bool IconFetcher::request(const std::string& name, const std::string& host, const std::string& cookie)
{
    std::optional<HostAndPort> server = splitHostAndPort(host);
    if (!server || !isSafeIconName(name))
        return false;
    Job job { name, *server, cookie };
    // An unsafe cookie does not stop the download, which goes ahead without the header.
    // cookieRefusalLogged_ is not under the mutex, so request() must stay on one thread.
    if (!isSafeCookie(cookie)) {
        job.cookie.clear();
        if (!cookieRefusalLogged_) {
            cookieRefusalLogged_ = true;
            logPrintf(gErrorChannel, u"icon download: the session cookie holds characters a header cannot; left out\n");
        }
    }
    {
        std::lock_guard hold(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

std::vector<std::pair<std::string, bool>> IconFetcher::takeFinished()
{
    std::lock_guard hold(mutex_);
    std::vector<std::pair<std::string, bool>> done;
    done.swap(finished_);
    return done;
}

void IconFetcher::waitIdle()
{
    std::unique_lock hold(mutex_);
    // An empty queue is not enough: the last job has left it while its download still runs.
    idle_.wait(hold, [this] { return queue_.empty() && !running_; });
}

void IconFetcher::run()
{
    std::unique_lock hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        // Tested before the queue, so jobs still waiting at shutdown are dropped.
        if (stopping_)
            break;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the pop, so waitIdle() cannot see an empty queue and no
        // running job in between.
        running_ = true;
        // Unlocked for the network and disk work, so request() and takeFinished() do not wait for
        // a slow server.
        hold.unlock();
        const bool stored = download(job);
        hold.lock();
        running_ = false;
        // Failed downloads are reported too, with false. The entry is added before the idle
        // signal, so a caller of takeFinished() after waitIdle() finds it.
        finished_.emplace_back(job.name, stored);
        if (queue_.empty())
            idle_.notify_all();
    }
    running_ = false;
    idle_.notify_all();
}

bool IconFetcher::download(const Job& job)
{
    std::optional<std::string> path = iconRequestPath(job.name);
    if (!path)
        return false;
    const std::string server = job.server.host + ":" + std::to_string(job.server.port);
    // Jobs in a row for the same host and port share a connection. If the factory gave null, the
    // next job tries it again.
    if (connection_ == nullptr || connectionServer_ != server) {
        connection_.reset();
        connection_ = factory_(job.server);
        connectionServer_ = server;
    }
    mwHttpServer* connection = connection_.get();
    if (connection == nullptr)
        return false;
    std::u16string url(path->begin(), path->end());
    HttpRequest* request = connection->createRequest(HttpRequest::kVerbGet, url, 0);
    if (request == nullptr)
        return false;
    if (!job.cookie.empty()) {
        const std::string header = "Cookie: $Version=\"0\"; SessionId=\"" + job.cookie + "\"\r\n";
        if (request->addRequestHeader(header) != kStatusSuccess) {
            request->release();
            return false;
        }
    }
    const Status status = connection->fetch(request);
    bool stored = false;
    MemoryBlock* body = request->getResponseBody();
    if (status == kStatusSuccess && body != nullptr) {
        const auto* data = static_cast<const uint8_t*>(body->data);
        const size_t length = body->size;
        // The signature check keeps a reply that is not a PNG, such as an error page, out of the
        // cache.
        if (hasPngSignature(data, length))
            stored = store(job.name, data, length);
    }
    request->release();
    return stored;
}

bool IconFetcher::store(const std::string& name, const uint8_t* data, size_t length)
{
    const std::string target = pathFor(name);
    const std::string folder = target.substr(0, target.rfind('/'));
    if (!makeFolders(folder))
        return false;
    // The temporary file sits in the target's own folder because rename() replaces a file in one
    // step only within a file system. mkstemp() writes the final name over the X's.
    std::string temporary = folder + "/.icon.XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, data, length) && fsync(fd) == 0;
    // close() comes first so that the descriptor is released even after a failed write. The rename
    // runs only if writing, syncing and closing all worked; otherwise the old icon stays and the
    // temporary file is removed.
    if (close(fd) != 0 || !written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}
