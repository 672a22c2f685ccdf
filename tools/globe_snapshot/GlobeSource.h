// The program's streaming road for tools and benchmarks that draw the real
// globe: the process's node cache whose fetcher either asks our local
// plug-in to serve a packed folder (the network off) or asks a data server
// at HOST:PORT, the database root loaded from it into the registry, and the
// scene roots made from that root. Main thread only; one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/LocalFlatFile.h"

class NodeCache;
class PacketFetcherImpl;
class mwValue;

struct GlobeSourceOptions {
    std::string folder; // a packed globe folder, served by the plug-in
    std::string library; // the plug-in
    std::string server; // or HOST:PORT of a data server
    std::string cache; // the disk cache folder; empty: a private one removed at the end
};

// Splits "HOST:PORT" (a port of 1 to 65535, a non-empty host); false otherwise.
bool parseServerAddress(const std::string& text, std::string& host, uint16_t& port);

class GlobeSource {
public:
    GlobeSource() = default;
    GlobeSource(const GlobeSource&) = delete;
    GlobeSource& operator=(const GlobeSource&) = delete;
    ~GlobeSource();

    // Makes the cache, loads the database root and the scene roots; empty
    // on success, otherwise why not.
    std::string open(const GlobeSourceOptions& options, mwValue* root);

    // Between unsynchronised frames: lets the fetcher deliver what it has in hand.
    void awaitDeliveries();
    // Nothing in flight and nothing waiting to be delivered.
    bool idle() const;
    NodeCache* cache = nullptr;
    PacketFetcherImpl* fetcher = nullptr;

private:
    LocalFlatFile plugin_; // outlives the cache, whose fetcher sends it requests
    std::string ownFolder_;
};
