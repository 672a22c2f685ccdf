// LocalFlatFile: the local packet database. A plug-in library named in the
// settings is loaded at run time (dlopen, kept loaded for the process) and
// serves packets by their request names instead of a data server; any
// library exporting the calls of data/plugin/FlatFilePluginApi.h will do.
// Once it is loaded and initialised, the fetcher sends it every request that
// would go to the network, whatever the network switch says.
//
// Threads: load on the main thread (it calls the plug-in's init there);
// dispatch from the fetcher's threads; one reader thread, started by the
// first dispatch, calls the plug-in for each request in arrival order and
// hands the result to the fetcher's sink exactly as an HTTP answer would
// come back. The reader never touches the registry.
#pragma once

#include "common/base/Status.h"
#include "data/LocalPacketSource.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

struct mwRoot;

struct LocalFlatFileSettings {
    bool enabled = false; // root.qffdbBackdoor
    std::u16string libraryPath; // root.qffdbDllPath
    std::u16string databasePath; // root.qffdbPath
    std::u16string rootPath; // root.qffdbRootPath
    std::u16string copyrightPath; // root.qffdbCopyrightPath
};

// Main thread: it calls the registry's getters.
LocalFlatFileSettings readLocalFlatFileSettings(mwRoot& root);

class LocalFlatFile final : public LocalPacketSource {
public:
    LocalFlatFile();
    // Drains the requests, then ends the reader. The library stays loaded.
    ~LocalFlatFile() override;
    LocalFlatFile(const LocalFlatFile&) = delete;
    LocalFlatFile& operator=(const LocalFlatFile&) = delete;

    // Loads the library, resolves its calls and initialises it with the
    // paths; once (later calls return the first outcome). 0, or
    // kErrInvalidArgument (logged) when the plug-in is off, a path is
    // missing, the library or a call cannot be had, or init fails.
    Status load(const LocalFlatFileSettings& settings);

    // LocalPacketSource.
    bool ready() const override;
    Status dispatch(PacketRequest* record, PacketSink* sink) override;
    void drain() override;

    // Requests taken by the reader so far (diagnostics).
    uint64_t served() const { return served_.load(); }

private:
    struct Waiting {
        PacketRequest* record;
        PacketSink* sink;
        std::string name; // the request name without "flatfile?"; empty for the database root
    };
    class Sink;

    void run();
    void read(const Waiting& request);

    void* library_ = nullptr;
    void* init_ = nullptr;
    void* readRoot_ = nullptr;
    void* readPacket_ = nullptr;
    bool loadTried_ = false;
    Status loadStatus_ = kErrInvalidArgument;
    std::atomic<bool> ready_ { false };
    std::atomic<uint64_t> served_ { 0 };

    std::mutex lock_; // the waiting list and the reader's state
    std::condition_variable wake_; // the reader: work or stop
    std::condition_variable idle_; // drain: nothing waiting, nothing being read
    std::deque<Waiting> waiting_; // oldest first
    bool reading_ = false;
    bool stopping_ = false;
    std::thread reader_;
};

// Start-up: loads the plug-in when root.qffdbBackdoor is set; when it cannot
// be used the setting is cleared (with notification) and requests go to the
// network. Main thread.
Status loadLocalFlatFile(mwRoot& root, LocalFlatFile& plugin);
