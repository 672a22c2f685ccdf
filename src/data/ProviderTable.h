// ProviderTable: the data providers the database root names, with their
// copyright texts for the attribution overlay and their usage counters. Per
// provider it counts the hours in which its data was on screen (online or
// offline, by whether the server has answered in this run) and how often it
// was picked; the counters survive the run through the statistics writer
// (UsageStatistics.h), and the reporting providers' counters travel to the
// server as the second cookie of every packet request.
//
// Main thread only: it is built from a settings snapshot read on the main
// thread (readProviderTableSettings), counts, saves and encodes there. The
// writer thread only writes the records it is handed. The cookie goes out
// through a callback that sets the cookie settings on the main thread.
#pragma once

#include "common/base/Status.h"
#include "data/UsageStatistics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class DiskCache;
struct mwRoot;

struct ProviderRecord {
    int32_t id = -1; // -1 when the setting has none
    bool report = false; // counters go out in the cookie
    uint32_t visibleCount = 0; // drawn this frame; cleared every frame
    bool usedThisHour = false;
    uint32_t pickCount = 0;
    uint32_t onlineHours = 0;
    uint32_t offlineHours = 0;
    std::u16string copyright; // display text, escapes resolved; empty when none
    int32_t copyrightY = -1; // vertical placement; -1 when the setting has none
    int32_t copyrightPri = kNoPriority; // negative hides the text

    static constexpr int32_t kNoPriority = 0x7FFFFFFF;
};

// One provider as the settings give it ("<mwProviderInfo>" children of
// root.export.provider.info); the copyright text still holds its C escapes.
struct ProviderSetting {
    int32_t id = -1;
    bool report = false;
    std::u16string copyright;
    int32_t copyrightY = -1;
    int32_t copyrightPri = ProviderRecord::kNoPriority;
};

struct ProviderTableSettings {
    std::vector<ProviderSetting> providers;
    bool singleLineCopyright = false; // root.view.singleLineCopyRight
    std::vector<std::pair<std::u16string, std::u16string>> copyrightList; // search text, replacement
    std::u16string serverHost; // root.server.host; empty: the default data server
    int32_t serverPort = 80;
};

// The snapshot of the provider settings. Main thread: it calls the getters.
ProviderTableSettings readProviderTableSettings(mwRoot& root);

// A copyright text with C escapes resolved: "\" and up to three octal digits
// give one character; "\n", "\r", "\b", "\t", "\v", "\f", "\\", "\'", "\""
// their C characters; "\" before anything else ends the text there.
std::u16string resolveCopyrightEscapes(std::u16string_view text);

struct VisibleCopyright {
    uint32_t visibleCount;
    int32_t id;
    int32_t copyrightY;
    std::u16string_view copyright; // valid while the table lives
    int32_t copyrightPri;
};

struct ProviderTableEnvironment {
    DiskCache* diskCache = nullptr; // the fetcher's; none: nothing is stored
    uint32_t clientId = 0;
    // Seconds since 1970; default currentTimeSeconds.
    std::function<uint32_t()> now;
    // Successful server answers so far (root.server.msgCount); default the
    // HTTP layer's count.
    std::function<uint64_t()> serverAnswers;
    // Sets root.server.cookieName1 and cookieValue1; main thread. None: the
    // cookie is only kept (statsCookie).
    std::function<void(std::u16string_view name, std::u16string_view value)> setStatsCookie;
    // Default the user's registry store.
    StatisticsStore* store = nullptr;
};

class ProviderTable {
public:
    static constexpr uint32_t kHourSeconds = 3600;
    static constexpr uint32_t kSaveSeconds = 300; // a dirty table is saved at least this often

    // Builds the records, loads the stored counters (saving a first record
    // when none is stored) and encodes the cookie.
    ProviderTable(const ProviderTableSettings& settings, ProviderTableEnvironment environment);
    // Saves and stops the writer (flush).
    ~ProviderTable();
    ProviderTable(const ProviderTable&) = delete;
    ProviderTable& operator=(const ProviderTable&) = delete;

    // Up to capacity providers with a copyright, a priority of 0 or more and
    // data drawn this frame, in table order.
    size_t getVisibleCopyrights(VisibleCopyright* out, size_t capacity) const;
    // The record of id, or null; a found record counts one pick.
    ProviderRecord* findProvider(int32_t id);
    // The drawing code's lookup: the record's visible count +1. False when
    // no provider has the id.
    bool markVisible(int32_t id);
    // Providers drawn this frame become used in this hour. Every main-loop
    // pass, before updateUsage.
    void markVisibleUsed();
    // Clears the visible counts, closes an hour that has ended, and saves and
    // encodes when something changed. Every main-loop pass.
    void updateUsage();
    // Hands the record to the writer when the table is dirty; with wait,
    // returns once it is written. 0xE0000001 without a disk cache.
    Status saveStats(bool wait);
    // Sets the cookie when a provider reports.
    void encodeStatsCookie();
    // Saves, waiting, and stops the writer. At exit.
    void flush();
    // The server whose source the record is stored under.
    void setServer(std::u16string_view host, int32_t port);

    size_t providerCount() const { return records_.size(); }
    const ProviderRecord& provider(size_t index) const { return records_[index]; }
    size_t reportingCount() const { return reporting_; }
    bool dirty() const { return dirty_; }
    const std::string& statsCookie() const { return cookie_; }
    uint32_t lastHourTick() const { return lastHourTick_; }

private:
    Status loadStats();
    uint16_t source();
    ProviderRecord* lookup(int32_t id);

    ProviderTableEnvironment environment_;
    std::vector<ProviderRecord> records_;
    std::unordered_map<int32_t, size_t> index_; // id -> record; the first record of an id wins
    ProviderRecord* memo_ = nullptr;
    size_t reporting_ = 0;
    std::u16string host_;
    uint16_t port_ = 0;
    std::u16string registeredHost_;
    uint16_t registeredPort_ = 0;
    uint16_t source_ = 0;
    bool dirty_ = false;
    uint32_t lastHourTick_ = 0;
    uint32_t lastSaveTick_ = 0;
    std::string cookie_;
    std::unique_ptr<StatisticsWriter> writer_;
};
