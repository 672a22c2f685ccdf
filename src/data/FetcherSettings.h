// FetcherSettings: the fetcher's view of root.netLoader, root.server and the
// plug-in switches, as one immutable snapshot. The main thread reads the
// registry and publishes a new snapshot whenever a watched value changes; the
// fetcher's threads (pump worker, HTTP completions) only ever take the current
// snapshot, so no worker calls a registry getter. The cookie pairs travel in
// the same snapshot, so a request always carries a consistent pair.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct mwRoot;

struct FetcherSettings {
    bool enableNetwork = true;
    bool persistenceOverride = false; // store fetched data even when the type does not ask for it
    int32_t rate = 10; // worker passes per second; below 1 the worker runs only when woken
    double loadTimeLimit = 0.00833333333; // seconds of loading per pass
    double loadSetupLimit = 0.0008; // seconds of disk probes per pass
    double mpLoadTimeLimit = 0.0166666667; // replace the two above with more than one processor
    double mpLoadSetupLimit = 0.00416666667;
    int32_t numProcessors = 0;
    int32_t priorityBandsLog2 = 6;
    int32_t maxQueuedDisk = 128;
    int32_t maxQueuedNet = 16;
    int32_t maxActiveNet = 1;
    int32_t numServers = 2;
    std::u16string host; // empty: kDefaultHost
    int32_t port = 80;
    std::u16string cookieName, cookieValue, cookieName1, cookieValue1;
    bool qffdbUseDiskCache = true; // store what the local packet database delivers
    // Longest wait for an answer once a request is sent; a server that
    // accepts and never answers fails the request after it (transiently).
    double responseTimeout = 15.0;

    // The limits of one pass for this machine.
    double passBudget() const { return numProcessors > 1 ? mpLoadTimeLimit : loadTimeLimit; }
    double probeBudget() const { return numProcessors > 1 ? mpLoadSetupLimit : loadSetupLimit; }
    const std::u16string& serverHost() const { return host.empty() ? kDefaultHost : host; }

    static inline const std::u16string kDefaultHost = u"data.quorvex.example";
};

// The published snapshot. publish on the main thread; current from any thread.
class FetcherSettingsBox {
public:
    explicit FetcherSettingsBox(const FetcherSettings& initial = {})
        : current_(std::make_shared<const FetcherSettings>(initial))
    {
    }

    void publish(const FetcherSettings& settings)
    {
        auto next = std::make_shared<const FetcherSettings>(settings);
        std::lock_guard<std::mutex> hold(lock_);
        current_.swap(next);
        ++generation_;
    } // the old snapshot is freed here, outside the lock, unless a reader still holds it

    std::shared_ptr<const FetcherSettings> current() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return current_;
    }

    uint64_t generation() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return generation_;
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<const FetcherSettings> current_;
    uint64_t generation_ = 0;
};

// The snapshot of root.netLoader, root.server (the response time-out is its
// "timeout"), root.qffdbUseDiskCache and root.machineCapability.numProcessors.
// Main thread: it calls the registry's getters.
FetcherSettings readFetcherSettings(mwRoot& root);
