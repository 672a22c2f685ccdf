// The streaming road as the program builds it, for the end-to-end tests and
// the benchmark: a node cache with the fetcher proper over a cache folder
// that outlives it, talking to a server through a chosen HTTP client (or to
// a local plug-in), every packet builder installed, and the main-thread
// waker counted.
#pragma once

#include "data/FetcherSettings.h"
#include "data/NodeCache.h"
#include "data/PacketFetcherImpl.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LocalPacketSource;

namespace e2etest {

// Registers the node types, the packet builders, the harness's test types
// and the HTTP clients; once per process.
void registerEverything();

FetcherSettings serverSettings(uint16_t port);

class Stream {
public:
    // client: an HTTP client type name (kInternalServerTypeName,
    // kWinInetServerTypeName).
    Stream(const std::string& cacheFolder, const FetcherSettings& settings, const char16_t* client,
        LocalPacketSource* local = nullptr);
    ~Stream();

    CacheNode* node(const CacheNodeId& id);
    // Frames until every node is loaded or failed (at most frames frames),
    // waiting for the fetcher's downloads in between; true when all loaded.
    bool frameUntilSettled(const std::vector<CacheNode*>& nodes, int frames = 200);
    int framesRun() const { return frames_; }
    // Waits (bounded by seconds) until the main thread has been woken count
    // times in all; true when it has.
    bool waitForWakes(int count, double seconds);

    std::shared_ptr<FetcherSettingsBox> box;
    NodeCache cache;
    PacketFetcherImpl* fetcher;
    std::atomic<int> wakes { 0 };

private:
    std::mutex wakeLock_;
    std::condition_variable woken_;
    std::vector<CacheNode*> nodes_;
    int frames_ = 0;
};

} // namespace e2etest
