/*
 * Builds the table of data providers from a settings snapshot, counts how often each is drawn and
 * picked, and carries the counts over to the next run. The constructor turns the snapshot into
 * records, merges in the stored counters and sets a first cookie. The per-frame calls need an
 * order: markVisible while drawing, then getVisibleCopyrights and markVisibleUsed, and updateUsage
 * last, because it clears the visible counts the others read. The dirty flag ties counting to
 * saving: saveStats returns at once without it and clears it when the writer has accepted the
 * record.
 */
#include "data/ProviderTable.h"

#include "common/base/BoundaryTagHeap.h"
#include "common/base/Log.h"
#include "common/base/MemoryBlock.h"
#include "common/base/ProductIdentity.h"
#include "common/dbase/DiskCache.h"
#include "common/registry/SettingsSchema.h"
#include "net/NetSettings.h"

#include <algorithm>
#include <cassert>

namespace {

// The statistics blocks' heap, made on first use and kept for the run: the
// writer thread frees blocks into it after the table is gone.
BoundaryTagHeap& statisticsHeap()
{
    static BoundaryTagHeap* heap = new BoundaryTagHeap(nullptr);
    return *heap;
}

mwValue* fieldOf(mwValue* record, const char16_t* name)
{
    const int32_t index = record->indexOfChild(name);
    return index < 0 ? nullptr : record->childAt(index);
}

std::u16string textOf(mwValue* value)
{
    if (!value || value->kind() != mwKind::String)
        return {};
    const char16_t* text = value->getString();
    return text ? std::u16string(text) : std::u16string();
}

int32_t intOf(mwValue* value, int32_t fallback)
{
    if (!value)
        return fallback;
    switch (value->kind()) {
    case mwKind::Int:
        return value->getInt();
    case mwKind::Uint:
        return static_cast<int32_t>(value->getUint());
    case mwKind::Bool:
        return value->getBool() ? 1 : 0;
    default:
        return fallback;
    }
}

bool isOctal(char16_t c)
{
    return c >= u'0' && c <= u'7';
}

} // namespace

ProviderTableSettings readProviderTableSettings(mwRoot& root)
{
    assert(onRegistryThread());
    ProviderTableSettings settings;
    mwValue& info = root.export_.provider.info.self;
    for (int32_t i = 0; i < info.childCount(); ++i) {
        mwValue* record = info.childAt(i);
        if (!record)
            break; // the table ends at the first missing child
        ProviderSetting provider;
        // A child that is not a struct still adds an entry, holding the defaults of
        // ProviderSetting, so entry i stays child i of the setting.
        if (record->isStruct()) {
            provider.id = intOf(fieldOf(record, u"id"), -1);
            provider.copyright = textOf(fieldOf(record, u"copyright"));
            provider.copyrightPri = intOf(fieldOf(record, u"copyrightPri"), ProviderRecord::kNoPriority);
            provider.copyrightY = intOf(fieldOf(record, u"copyrightY"), -1);
            provider.report = intOf(fieldOf(record, u"report"), 0) != 0;
        }
        settings.providers.push_back(std::move(provider));
    }
    settings.singleLineCopyright = root.view.singleLineCopyRight.getBool();
    mwValue& list = root.view.copyrightList.self;
    for (int32_t i = 0; i < list.childCount(); ++i) {
        mwValue* entry = list.childAt(i);
        if (entry && entry->isStruct() && entry->childCount() >= 2)
            settings.copyrightList.emplace_back(textOf(entry->childAt(0)), textOf(entry->childAt(1)));
    }
    settings.serverHost = textOf(&root.server.host);
    settings.serverPort = root.server.port.getInt();
    return settings;
}

std::u16string resolveCopyrightEscapes(std::u16string_view text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (i + 1 >= text.size())
            break; // a trailing backslash escapes nothing: the text ends
        const char16_t next = text[++i];
        if (isOctal(next)) {
            char16_t value = 0;
            size_t digits = 0;
            for (; digits < 3 && i < text.size() && isOctal(text[i]); ++digits, ++i)
                value = static_cast<char16_t>(value * 8 + (text[i] - u'0'));
            // The loop stopped one past the last digit; without this step back the outer loop's
            // ++i would skip a character.
            --i;
            if (value == 0)
                break;
            out += value;
            continue;
        }
        char16_t resolved = 0;
        switch (next) {
        case u'n':
            resolved = u'\n';
            break;
        case u'r':
            resolved = u'\r';
            break;
        case u'b':
            resolved = u'\b';
            break;
        case u't':
            resolved = u'\t';
            break;
        case u'v':
            resolved = u'\v';
            break;
        case u'f':
            resolved = u'\f';
            break;
        case u'\\':
            resolved = u'\\';
            break;
        case u'\'':
            resolved = u'\'';
            break;
        case u'"':
            resolved = u'"';
            break;
        default:
            break;
        }
        if (resolved == 0)
            break; // any other escape gives a zero character, which ends the text
        out += resolved;
    }
    return out;
}

// The order of the steps matters. The server must be set before loadStats, because source
// registers host and port; the index must be complete, because stored counters are matched by id;
// and the writer must exist, because loadStats can itself save.
ProviderTable::ProviderTable(const ProviderTableSettings& settings, ProviderTableEnvironment environment)
    : environment_(std::move(environment))
{
    if (!environment_.now)
        environment_.now = currentTimeSeconds;
    if (!environment_.serverAnswers)
        environment_.serverAnswers = httpMessageCount;
    if (!environment_.store)
        environment_.store = &userRegistryStatisticsStore();
    setServer(settings.serverHost, settings.serverPort);

    records_.reserve(settings.providers.size());
    for (const ProviderSetting& setting : settings.providers) {
        ProviderRecord record;
        record.id = setting.id;
        record.report = setting.report;
        record.copyrightY = setting.copyrightY;
        record.copyrightPri = setting.copyrightPri;
        const std::u16string text = resolveCopyrightEscapes(setting.copyright);
        if (settings.singleLineCopyright) {
            // The last entry whose search text occurs wins; none: no text.
            for (const auto& [search, replacement] : settings.copyrightList)
                if (!search.empty() && text.find(search) != std::u16string::npos)
                    record.copyright = replacement;
        } else {
            record.copyright = text;
        }
        if (record.report)
            ++reporting_;
        records_.push_back(std::move(record));
    }
    // emplace leaves an existing key alone: with ids 7, 9, 7 the index maps 7 to record 0, while
    // record 2 is not found by id and its counters stay at zero.
    for (size_t i = 0; i < records_.size(); ++i)
        index_.emplace(records_[i].id, i);

    const uint32_t now = environment_.now();
    lastHourTick_ = now;
    lastSaveTick_ = now;
    if (environment_.diskCache)
        writer_ = std::make_unique<StatisticsWriter>(environment_.diskCache, environment_.store);
    if (loadStats() == kErrFileNotFound) {
        dirty_ = true; // nothing stored yet: store a first record
        saveStats(false);
    }
    encodeStatsCookie();
}

ProviderTable::~ProviderTable()
{
    flush();
}

void ProviderTable::setServer(std::u16string_view host, int32_t port)
{
    host_ = host.empty() ? std::u16string(getStreamServerDefaultHost()) : std::u16string(host);
    port_ = port < 0 || port > 0xFFFF ? 0 : static_cast<uint16_t>(port);
}

// Registers the server on first need and keeps the result until host or port changes. 0 stands for
// no source, so a failed registration is tried again at the next call.
uint16_t ProviderTable::source()
{
    if (!environment_.diskCache)
        return 0;
    if (source_ == 0 || host_ != registeredHost_ || port_ != registeredPort_) {
        source_ = environment_.diskCache->registerSource(host_, port_);
        registeredHost_ = host_;
        registeredPort_ = port_;
        if (source_ == 0)
            logPrintf(gErrorChannel, u"stats: could not associated server with disk cache\n");
    }
    return source_;
}

// Remembers the last hit, so a run of calls for one provider skips the hash lookup. The pointer
// goes into records_, which must not be resized after construction: a reallocation would leave
// memo_ dangling, and the text views from getVisibleCopyrights too.
ProviderRecord* ProviderTable::lookup(int32_t id)
{
    if (memo_ && memo_->id == id)
        return memo_;
    auto found = index_.find(id);
    if (found == index_.end())
        return nullptr;
    memo_ = &records_[found->second];
    return memo_;
}

ProviderRecord* ProviderTable::findProvider(int32_t id)
{
    ProviderRecord* record = lookup(id);
    if (record)
        ++record->pickCount;
    return record;
}

bool ProviderTable::markVisible(int32_t id)
{
    ProviderRecord* record = lookup(id);
    if (record)
        ++record->visibleCount;
    return record != nullptr;
}

size_t ProviderTable::getVisibleCopyrights(VisibleCopyright* out, size_t capacity) const
{
    size_t written = 0;
    for (const ProviderRecord& record : records_) {
        if (written >= capacity)
            break;
        if (record.copyright.empty() || record.copyrightPri < 0 || record.visibleCount == 0)
            continue;
        out[written++] = { record.visibleCount, record.id, record.copyrightY, record.copyright, record.copyrightPri };
    }
    return written;
}

void ProviderTable::markVisibleUsed()
{
    for (ProviderRecord& record : records_) {
        // Only the first sighting in an hour sets dirty; drawing the same provider in later frames
        // of that hour causes no further saves.
        if (record.visibleCount != 0 && !record.usedThisHour) {
            record.usedThisHour = true;
            dirty_ = true;
        }
    }
}

void ProviderTable::updateUsage()
{
    for (ProviderRecord& record : records_)
        record.visibleCount = 0;
    const uint32_t now = environment_.now();
    // The hour closes strictly after 3600 seconds: with a last tick of 1000, a time of 4600 does
    // not close it and 4601 does. A provider seen in that time gets one hour, however briefly it
    // was drawn, and a long gap between calls still counts as one hour.
    if (now > lastHourTick_ + kHourSeconds) {
        const bool online = environment_.serverAnswers() >= 1;
        for (ProviderRecord& record : records_) {
            if (!record.usedThisHour)
                continue;
            ++(online ? record.onlineHours : record.offlineHours);
            record.usedThisHour = false;
        }
        dirty_ = true;
        lastHourTick_ = now;
    } else if (now > lastSaveTick_ + kSaveSeconds) {
        // findProvider raises pick counts without setting dirty; forcing it here after 300 seconds
        // gets them stored and into the cookie.
        dirty_ = true;
        lastSaveTick_ = now;
    }
    if (dirty_) {
        saveStats(false);
        encodeStatsCookie();
    }
}

Status ProviderTable::saveStats(bool wait)
{
    if (!dirty_)
        return kStatusSuccess;
    if (!environment_.diskCache || !writer_)
        return kErrInvalidArgument;
    const uint16_t sourceId = source();
    // The lower bound of 4 keeps the division valid for a sector size of 0. Three providers need
    // 20 + 3 * 20 = 80 bytes; with 512-byte sectors that becomes (80 + 511) / 512 * 512 = 512.
    const uint32_t sector = std::max<uint32_t>(environment_.diskCache->sectorSize(), 4);
    const size_t size = (statisticsRecordBytes(records_.size()) + sector - 1) / sector * sector;
    auto* block = new MemoryBlock(&statisticsHeap(), size, environment_.diskCache->bufferAlignment());
    if (!block)
        return kErrNoMemory;
    if (!block->data) {
        block->release();
        return kErrNoMemory;
    }
    StoredStatistics statistics;
    statistics.clientId = environment_.clientId;
    statistics.lastHourTick = lastHourTick_;
    statistics.entries.reserve(records_.size());
    for (const ProviderRecord& record : records_)
        statistics.entries.push_back(
            { record.id, record.usedThisHour, record.pickCount, record.onlineHours, record.offlineHours });
    encodeStatisticsRecord(statistics, static_cast<uint8_t*>(block->data), size);
    block->size = size;
    const Status status = writer_->save(block, sourceId, wait);
    // The writer took its own reference, or has given it back if the save failed; this one goes
    // either way.
    block->release();
    if (status != kStatusSuccess)
        return status;
    // Cleared when the record is queued, not when it is on disk. The early returns above leave it
    // set, so the next updateUsage tries again.
    dirty_ = false;
    return kStatusSuccess;
}

// Reads the store first and turns to the disk cache only when the store fails or is empty. The
// constructor looks for kErrFileNotFound alone among the results, as the sign to write a first
// record. Bytes that do not decode leave the counters as they are.
Status ProviderTable::loadStats()
{
    if (!environment_.diskCache)
        return kErrInvalidArgument;
    std::vector<uint8_t> bytes;
    if (environment_.store->read(bytes) != kStatusSuccess || bytes.empty()) {
        bytes.clear();
        DiskCache& disk = *environment_.diskCache;
        const uint16_t sourceId = source();
        EntryHandle* handle = nullptr;
        const Status opened = disk.openEntry(sourceId, kStatisticsCacheId, &handle);
        if (opened != kStatusSuccess)
            return opened;
        const uint32_t capacity = disk.validateHandle(handle);
        if (capacity == 0) {
            disk.closeEntry(handle);
            return kErrInvalidArgument;
        }
        MemoryBlock block(&statisticsHeap(), capacity, disk.bufferAlignment());
        if (!block.data) {
            disk.closeEntry(handle);
            return kErrNoMemory;
        }
        DiskCacheBuffer buffer { static_cast<uint8_t*>(block.data), 0, capacity };
        const Status read = disk.readEntry(handle, buffer);
        disk.closeEntry(handle);
        if (read != kStatusSuccess) {
            disk.deleteEntry(sourceId, kStatisticsCacheId);
            return read;
        }
        bytes.assign(buffer.data, buffer.data + buffer.length);
    }

    StoredStatistics stored;
    if (decodeStatisticsRecord(bytes.data(), bytes.size(), stored)) {
        // Counters saved under another client id are kept, but the record is written again below
        // with the present id.
        if (stored.clientId != environment_.clientId)
            dirty_ = true;
        lastHourTick_ = std::max(lastHourTick_, stored.lastHourTick);
        for (const ProviderUsage& usage : stored.entries) {
            auto found = index_.find(usage.id);
            // A provider no longer in the settings is dropped here, and so is missing from the
            // next record saved.
            if (found == index_.end())
                continue;
            ProviderRecord& record = records_[found->second];
            record.usedThisHour = usage.usedThisHour;
            record.pickCount = usage.pickCount;
            record.onlineHours = usage.onlineHours;
            record.offlineHours = usage.offlineHours;
        }
    }
    saveStats(false);
    return kStatusSuccess;
}

void ProviderTable::encodeStatsCookie()
{
    if (reporting_ == 0)
        return;
    const bool online = environment_.serverAnswers() >= 1;
    std::vector<ProviderUsage> reported;
    reported.reserve(reporting_);
    for (const ProviderRecord& record : records_) {
        if (!record.report)
            continue;
        // A copy, so the extra hour below shows in the cookie only: with 4 online hours and use in
        // the current one, the cookie says 5 and the record stays at 4 until updateUsage closes
        // the hour.
        ProviderUsage usage { record.id, false, record.pickCount, record.onlineHours, record.offlineHours };
        // The hour in progress counts already, so a short run is reported too.
        if (record.usedThisHour)
            ++(online ? usage.onlineHours : usage.offlineHours);
        reported.push_back(usage);
    }
    // The :: is needed, since inside the class the plain name finds this method and not the free
    // function.
    std::string text = ::encodeStatsCookie(environment_.clientId, reported);
    if (text.empty())
        return;
    cookie_ = std::move(text);
    if (environment_.setStatsCookie)
        environment_.setStatsCookie(u"PStats", std::u16string(cookie_.begin(), cookie_.end()));
}

// Save first, stop second: the other way round, the save would start the thread again. A clean
// table skips the save, but stop still finishes records queued earlier.
void ProviderTable::flush()
{
    saveStats(true);
    if (writer_)
        writer_->stop();
}
