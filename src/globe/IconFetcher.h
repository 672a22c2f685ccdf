// Downloads icons named by the data server into the icon cache folder, on a
// thread of its own so that a slow or silent server never stalls a frame.
//
// The main thread asks for a name (request) and later collects the names
// whose download has ended (takeFinished). A download is kept only when the
// server answered 200 with a PNG: it is written to a temporary file in the
// destination's folder, synced and renamed over the old file, so a failed or
// refused download leaves whatever file was there. Header values (the session
// cookie among them) are never logged.
#pragma once

#include "globe/IconNames.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class mwHttpServer;

class IconFetcher {
public:
    // Makes the connection to a server; tests hand in their own. Called on
    // the fetcher's thread.
    using ConnectionFactory = std::function<std::unique_ptr<mwHttpServer>(const HostAndPort&)>;

    // cacheFolder: the folder the icons go to (made when missing). Without a
    // factory, the project's socket HTTP client is used.
    explicit IconFetcher(std::string cacheFolder, ConnectionFactory factory = {});
    // Abandons queued downloads and waits for the running one.
    ~IconFetcher();
    IconFetcher(const IconFetcher&) = delete;
    IconFetcher& operator=(const IconFetcher&) = delete;

    // Queues the download of name from host ("host[:port]") with the session
    // cookie. False, with nothing queued, for an unsafe name or host; an unsafe
    // cookie is left out of the request (logged once, without its value).
    bool request(const std::string& name, const std::string& host, const std::string& cookie);

    // The downloads that ended since the last call: name and whether a new
    // file was stored. Main thread.
    std::vector<std::pair<std::string, bool>> takeFinished();

    // Blocks until nothing is queued or running (tests and shutdown).
    void waitIdle();

    // The cached file of a safe name.
    std::string pathFor(const std::string& name) const;
    const std::string& folder() const { return cacheFolder_; }

private:
    struct Job {
        std::string name;
        HostAndPort server;
        std::string cookie; // empty: no cookie header
    };

    void run();
    bool download(const Job& job);
    bool store(const std::string& name, const uint8_t* data, size_t length);

    std::string cacheFolder_;
    ConnectionFactory factory_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    std::vector<std::pair<std::string, bool>> finished_;
    bool running_ = false; // a job is being worked on
    bool stopping_ = false;
    bool cookieRefusalLogged_ = false;
    // The worker's connection, kept while the server stays the same.
    std::unique_ptr<mwHttpServer> connection_;
    std::string connectionServer_;
    std::thread worker_;
};
