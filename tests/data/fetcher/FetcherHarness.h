// What the fetcher tests share: node types whose referent is a copy of the
// delivered bytes (so a test sees exactly which copy was loaded), a clock
// that only moves when a referent is built, a private cache folder, and a
// rig of a real node cache, a real disk cache and the fetcher proper talking
// to a loopback server.
#pragma once

#include "common/base/MemoryBlock.h"
#include "common/dbase/DiskCache.h"
#include "data/CacheNode.h"
#include "data/CacheNodetype.h"
#include "data/FetcherSettings.h"
#include "data/NodeCache.h"
#include "data/PacketFetcherImpl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fetchtest {

// Keys the program's table leaves free, and the streaming fakes do not use.
constexpr uint8_t kPlainType = 12; // stored on disk, served from disk first
constexpr uint8_t kNetworkFirstType = 14; // the disk copy is only a fall-back
constexpr uint8_t kUnstoredType = 16; // never stored
constexpr uint8_t kSlashNameType = 18; // its request name begins with a slash

// Seconds on a clock the test owns; building a referent costs kDecodeSeconds.
class TestClock {
public:
    static constexpr double kDecodeSeconds = 0.001;
    double now() const { return static_cast<double>(micros_.load()) * 1e-6; }
    void advance(double seconds) { micros_.fetch_add(static_cast<int64_t>(seconds * 1e6)); }

private:
    std::atomic<int64_t> micros_ { 100'000'000 };
};

// The referent is a std::string holding the payload, whose bytes it then
// overwrites; a payload that begins with 'X' does not decode.
class BytesType final : public CacheNodetype {
public:
    BytesType(uint32_t type, bool preferNetwork, bool useDiskCache, const char16_t* requestName = nullptr);
    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) override;
    void destroyReferent(NodeCache& cache, CacheNode& node, void* referent) override;
    MemoryBlock* allocateData(NodeCache& cache, CacheNode& node, size_t size, size_t alignment) override;
    char16_t* requestName(const CacheNodeId& id, char16_t* buffer, size_t capacity) const override;
    bool preferNetwork() const override { return preferNetwork_; }
    bool useDiskCache() const override { return useDiskCache_; }

    std::atomic<size_t> largestAllocation { 0 };

private:
    bool preferNetwork_;
    bool useDiskCache_;
    const char16_t* requestName_;
};

struct Types {
    BytesType plain { kPlainType, false, true };
    BytesType networkFirst { kNetworkFirstType, true, true };
    BytesType unstored { kUnstoredType, false, false };
    BytesType slashName { kSlashNameType, false, true, u"/abs/name" };
};
// Registered once per process.
Types& types();
// The clock that referent building advances (null: none).
void setDecodeClock(TestClock* clock);

CacheNodeId nodeId(uint8_t type, uint32_t index);
// The request path the default request name gives for the node.
std::string pathOf(const CacheNodeId& id);
// The path of a request head ("GET /path HTTP/1.1...").
std::string pathOfHead(const std::string& head);
std::string referentText(void* referent);

// A private folder, removed with its content.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::u16string path16() const { return std::u16string(path_.begin(), path_.end()); }

private:
    std::string path_;
};

// A loopback port that refuses every connection: bound, never listening.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

FetcherSettings loopbackSettings(uint16_t port);

class Rig {
public:
    using ConnectionMaker = std::function<mwHttpServer*(std::u16string_view, uint16_t, BufferAllocator*)>;
    using EnvironmentChange = std::function<void(FetcherEnvironment&)>;
    // Without a maker, the program's HTTP client; change, when given, adjusts
    // the fetcher's environment last.
    explicit Rig(const FetcherSettings& settings, LocalPacketSource* local = nullptr, ConnectionMaker maker = {},
        const EnvironmentChange& change = {});
    ~Rig();

    CacheNode* node(uint8_t type, uint32_t index);
    // Puts bytes into the disk cache under the fetcher's current source.
    void store(const CacheNodeId& id, const std::string& bytes);
    // What the disk cache holds for the node once the disk writer is done.
    std::optional<std::string> stored(const CacheNodeId& id, uint16_t source);
    std::optional<std::string> stored(const CacheNodeId& id) { return stored(id, fetcher->currentSource()); }
    // Frames until the node is loaded or failed, waiting for downloads in
    // between (bounded); its referent, or null.
    void* frameUntilSettled(CacheNode* node, int frames = 40);
    void publish(const FetcherSettings& settings) { box->publish(settings); }

    TempFolder folder;
    TestClock clock;
    std::shared_ptr<FetcherSettingsBox> box;
    NodeCache cache;
    PacketFetcherImpl* fetcher;
    std::atomic<int> mainThreadWakes { 0 };

private:
    std::vector<CacheNode*> nodes_;
};

} // namespace fetchtest
