// The provider table: copyright texts and their escapes, the visible list,
// hour counting by whether the server answered, and the counters' way through
// the statistics writer into a store that fails on demand and a real disk
// cache, back into a new table; stored records that lie are read as nothing.
#include "data/ProviderTable.h"

#include "common/base/Base64.h"
#include "common/base/BoundaryTagHeap.h"
#include "common/base/MemoryBlock.h"
#include "common/dbase/DiskCache.h"
#include "common/settings/SettingsFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>

namespace {

// The registry store's stand-in: keeps the last record, fails on demand.
class MemoryStore final : public StatisticsStore {
public:
    // An empty store answers with the same error as a failing one, so the table sees a first run
    // and a broken store alike.
    Status read(std::vector<uint8_t>& out) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (failReads || bytes_.empty())
            return kErrInvalidArgument;
        out = bytes_;
        return kStatusSuccess;
    }
    // The attempt is counted before the failure is decided, so a test can tell that a failing
    // store was at least tried.
    Status write(const uint8_t* data, size_t size) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++writes_;
        if (failWrites)
            return kErrInvalidArgument;
        bytes_.assign(data, data + size);
        return kStatusSuccess;
    }
    std::vector<uint8_t> bytes()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return bytes_;
    }
    void set(std::vector<uint8_t> bytes)
    {
        std::lock_guard<std::mutex> hold(lock_);
        bytes_ = std::move(bytes);
    }
    int writes()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return writes_;
    }
    // Atomic because the test thread sets them while a writer thread may be inside write().
    std::atomic<bool> failReads { false };
    std::atomic<bool> failWrites { false };

private:
    // Guards the bytes and the write count, which the writer thread and the test thread both use.
    std::mutex lock_;
    std::vector<uint8_t> bytes_;
    int writes_ = 0;
};

class Folder {
public:
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    Folder()
    {
        char pattern[] = "/tmp/providers-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::u16string path16() const { return std::u16string(path_.begin(), path_.end()); }

private:
    std::string path_;
};

// The arguments take priority before y, but the struct is filled with y before priority. So
// provider(7, true, text, 1, 3) has priority 1 and y 3.
ProviderSetting provider(int32_t id, bool report, std::u16string copyright = u"", int32_t pri = 0, int32_t y = -1)
{
    return { id, report, std::move(copyright), y, pri };
}

ProviderTableSettings threeProviders()
{
    ProviderTableSettings settings;
    settings.providers = { provider(7, true, u"(c) Seven", 1, 3), provider(9, false, u"(c) Nine", 2),
        provider(11, true, u"(c) Eleven", -1) };
    settings.serverHost = u"stream.example";
    return settings;
}

// A table over a real disk cache in a private folder, with a clock, a server
// answer count and a cookie setter the test owns.
class Rig {
public:
    // Relies on the order of the members: the folder must exist before the disk cache opens in it,
    // and the cache must be closed before the folder is deleted. The cache's limit is 32 MiB.
    Rig()
        : disk(std::make_unique<DiskCache>(folder.path16(), uint64_t(32) << 20))
        , cache(disk.get())
    {
    }
    // Builds a new table over the same disk cache and store, so a second call stands for a restart
    // of the program. The lambdas read the rig's members when called, so a test moves the clock by
    // changing now. They hold the rig's address, so the table must go before the rig does.
    std::unique_ptr<ProviderTable> make(const ProviderTableSettings& settings, uint32_t clientId = 77)
    {
        ProviderTableEnvironment environment;
        environment.diskCache = cache;
        environment.clientId = clientId;
        environment.now = [this] { return now; };
        environment.serverAnswers = [this] { return answers; };
        environment.setStatsCookie = [this](std::u16string_view name, std::u16string_view value) {
            cookieName = name;
            cookieValue = value;
            ++cookieSets;
        };
        environment.store = &store;
        return std::make_unique<ProviderTable>(settings, std::move(environment));
    }

    Folder folder;
    std::unique_ptr<DiskCache> disk;
    DiskCache* cache;
    MemoryStore store;
    uint32_t now = 1'700'000'000;
    uint64_t answers = 0;
    std::u16string cookieName, cookieValue;
    int cookieSets = 0;
};

// Reads four bytes as a little-endian number, starting with the highest: CD AB 00 00 gives 0xABCD.
// The caller makes sure that four bytes are there.
uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | bytes[at + i];
    return value;
}

// Base64 text is plain ASCII, so narrowing it loses nothing. The buffer starts at the largest size
// the text could need and is then cut to the length really decoded.
std::vector<uint8_t> decodeCookie(std::u16string_view text)
{
    const std::string narrow(text.begin(), text.end());
    std::vector<uint8_t> bytes(base64DecodedCapacity(narrow.size()));
    size_t length = 0;
    EXPECT_EQ(base64Decode(narrow.data(), narrow.size(), bytes.data(), &length), 0);
    bytes.resize(length);
    return bytes;
}

struct EscapeCase {
    const char* name;
    std::u16string text;
    std::u16string resolved;
};

void PrintTo(const EscapeCase& row, std::ostream* out)
{
    *out << row.name;
}

class CopyrightEscapes : public ::testing::TestWithParam<EscapeCase> { };

TEST_P(CopyrightEscapes, ResolveLikeC)
{
    EXPECT_EQ(resolveCopyrightEscapes(GetParam().text), GetParam().resolved);
}

INSTANTIATE_TEST_SUITE_P(Texts, CopyrightEscapes,
    ::testing::Values(EscapeCase { "octal_copyright_sign", u"\\251 2024 Maps", u"\u00a9 2024 Maps" },
        EscapeCase { "octal_takes_at_most_three_digits", u"\\1011", u"A1" },
        EscapeCase { "octal_stops_at_a_non_octal_digit", u"\\18", u"\u00018" },
        EscapeCase { "octal_zero_ends_the_text", u"ab\\0cd", u"ab" },
        EscapeCase { "letters", u"a\\tb\\nc\\\\d\\'e\\\"f", u"a\tb\nc\\d'e\"f" },
        EscapeCase { "unknown_letter_ends_before_the_backslash", u"Maps \\q tail", u"Maps " },
        EscapeCase { "trailing_backslash_ends", u"Maps\\", u"Maps" }, EscapeCase { "plain", u"Maps", u"Maps" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProviderTable, SingleLineCopyrightTakesTheLastMatchingReplacementOrNone)
{
    ProviderTableSettings settings;
    settings.providers = { provider(1, false, u"(c) Alpha Maps and Beta"), provider(2, false, u"(c) Gamma") };
    settings.singleLineCopyright = true;
    settings.copyrightList = { { u"Alpha", u"A" }, { u"Beta", u"B" }, { u"Delta", u"D" } };
    Rig rig;
    auto table = rig.make(settings);
    EXPECT_EQ(table->provider(0).copyright, u"B");
    EXPECT_EQ(table->provider(1).copyright, u"");
}

TEST(ProviderTable, VisibleCopyrightsAreTheDrawnProvidersWithTextAndNonNegativePriority)
{
    ProviderTableSettings settings = threeProviders();
    settings.providers.push_back(provider(13, false, u"", 0)); // no text
    settings.providers.push_back(provider(15, false, u"(c) Fifteen", 0, 8));
    Rig rig;
    auto table = rig.make(settings);
    // Id 7 is drawn twice so that its count can be told from a plain flag.
    for (int32_t id : { 7, 7, 9, 11, 13, 15 })
        EXPECT_TRUE(table->markVisible(id));
    // An id that is not in the table is reported as such and adds nothing to the list.
    EXPECT_FALSE(table->markVisible(404));

    VisibleCopyright out[8];
    // Five providers were drawn. Id 11 drops out for its priority of -1 and 13 for having no text,
    // which leaves 7, 9 and 15 in table order. Priority 0 still counts as visible.
    ASSERT_EQ(table->getVisibleCopyrights(out, 8), 3u);
    EXPECT_EQ(out[0].id, 7);
    EXPECT_EQ(out[0].visibleCount, 2u);
    EXPECT_EQ(out[0].copyrightY, 3);
    EXPECT_EQ(out[0].copyright, u"(c) Seven");
    EXPECT_EQ(out[1].id, 9);
    EXPECT_EQ(out[2].id, 15);
    // The capacity limits the result: the return value is the number written, not the number there
    // would be.
    EXPECT_EQ(table->getVisibleCopyrights(out, 1), 1u);

    table->updateUsage(); // a new frame: nothing drawn yet
    EXPECT_EQ(table->getVisibleCopyrights(out, 8), 0u);
}

// Looking a provider up has a side effect: a hit adds one pick. Id 9 is found three times, by the
// index, by the memo and again after 7 took the memo's place, and reaches 3 because both ways lead
// to the same record.
TEST(ProviderTable, FindProviderCountsPicksThroughTheMemoAndTheIndex)
{
    Rig rig;
    auto table = rig.make(threeProviders());
    EXPECT_EQ(table->findProvider(9)->pickCount, 1u);
    EXPECT_EQ(table->findProvider(9)->pickCount, 2u); // the memo
    EXPECT_EQ(table->findProvider(7)->pickCount, 1u);
    EXPECT_EQ(table->findProvider(9)->pickCount, 3u);
    EXPECT_EQ(table->findProvider(8), nullptr);
    EXPECT_EQ(table->reportingCount(), 2u);
}

struct HourCase {
    const char* name;
    uint64_t answers;
    uint32_t online;
    uint32_t offline;
};

void PrintTo(const HourCase& row, std::ostream* out)
{
    *out << row.name;
}

class UsageHours : public ::testing::TestWithParam<HourCase> { };

// Use is noted in two steps: markVisible records the drawing, and markVisibleUsed turns what is
// visible into use for the current hour. Only updateUsage, once the hour is over, converts that
// flag into an online or offline hour.
TEST_P(UsageHours, AnHourOfUseCountsOnlineOnlyWhenTheServerAnswered)
{
    Rig rig;
    rig.answers = GetParam().answers;
    auto table = rig.make(threeProviders());
    table->markVisible(7);
    table->markVisibleUsed();
    EXPECT_TRUE(table->provider(0).usedThisHour);
    EXPECT_FALSE(table->provider(1).usedThisHour);
    table->updateUsage();

    // The comparison is strict: after exactly one hour the flag is still set, and one second more
    // closes the hour, clears the flag and adds the count.
    rig.now += ProviderTable::kHourSeconds; // not past the hour yet
    table->updateUsage();
    EXPECT_TRUE(table->provider(0).usedThisHour);
    rig.now += 1;
    table->updateUsage();
    EXPECT_FALSE(table->provider(0).usedThisHour);
    EXPECT_EQ(table->provider(0).onlineHours, GetParam().online);
    EXPECT_EQ(table->provider(0).offlineHours, GetParam().offline);
    // Id 9 was never drawn, so the end of the hour adds nothing to it, online or offline.
    EXPECT_EQ(table->provider(1).onlineHours + table->provider(1).offlineHours, 0u);
}

// Three answers still make one online hour: the number only tells whether the server answered, it
// is not added up.
INSTANTIATE_TEST_SUITE_P(Server, UsageHours,
    ::testing::Values(HourCase { "no_answer_yet", 0, 0, 1 }, HourCase { "answered", 3, 1, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProviderTable, CountersSurviveInTheDiskCacheWhenTheRegistryStoreFails)
{
    Rig rig;
    // With the store failing both ways, whatever the second table knows must have come through the
    // disk cache.
    rig.store.failWrites = true;
    rig.store.failReads = true;
    {
        auto table = rig.make(threeProviders());
        table->findProvider(7);
        table->findProvider(7);
        table->findProvider(11);
        table->markVisible(9);
        table->markVisibleUsed();
        // One second past the hour, together with an answer from the server, turns the use of id 9
        // into an online hour before the flush.
        rig.now += ProviderTable::kHourSeconds + 1;
        rig.answers = 1;
        table->updateUsage();
        table->flush();
    }
    // The disk copy is written as well as the store's, so the store must have been tried even
    // though it fails.
    EXPECT_GT(rig.store.writes(), 0);

    ProviderTableSettings reordered = threeProviders();
    // The order becomes 11, 9, 7 and then the new 21. Matching by position would give the two
    // picks of id 7 to id 11.
    std::swap(reordered.providers[0], reordered.providers[2]); // restored by id, not by place
    reordered.providers.push_back(provider(21, true));
    auto table = rig.make(reordered);
    EXPECT_EQ(table->provider(2).pickCount, 2u); // id 7
    EXPECT_EQ(table->provider(0).pickCount, 1u); // id 11
    EXPECT_EQ(table->provider(1).onlineHours, 1u); // id 9
    EXPECT_EQ(table->provider(3).pickCount, 0u); // new
    EXPECT_GE(table->lastHourTick(), rig.now);
}

TEST(ProviderTable, TheRegistryCopyIsReadFirst)
{
    Rig rig;
    {
        auto table = rig.make(threeProviders());
        table->findProvider(9);
        table->markVisible(9);
        table->markVisibleUsed();
        table->flush();
    }
    // The disk copy says otherwise; the registry's is taken.
    std::vector<uint8_t> record = rig.store.bytes();
    // Everything below reads from this record, so an empty one has to end the test here.
    ASSERT_FALSE(record.empty());
    StoredStatistics stored;
    ASSERT_TRUE(decodeStatisticsRecord(record.data(), record.size(), stored));
    // Changes one pick count from 1 to 41 in the store's copy only. The disk copy still says 1, so
    // the number found later tells which copy was read.
    for (ProviderUsage& usage : stored.entries)
        if (usage.id == 9)
            usage.pickCount = 41;
    // Encoding again also renews the checksum; patching the bytes in place would make the record
    // invalid.
    encodeStatisticsRecord(stored, record.data(), record.size());
    rig.store.set(record);

    auto table = rig.make(threeProviders());
    EXPECT_EQ(table->provider(1).pickCount, 41u);
    EXPECT_TRUE(table->provider(1).usedThisHour);
}

struct DamageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
};

void PrintTo(const DamageCase& row, std::ostream* out)
{
    *out << row.name;
}

// The inverse of wordAt, lowest byte first. The four bytes must already be there, as the vector is
// not grown.
void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Sets the checksum so that it matches whatever the record now says.
void reseal(std::vector<uint8_t>& bytes)
{
    // Adds the words from byte 4 on, letting the sum wrap at 32 bits, and leaves out the first
    // word because the sum itself is stored there.
    uint32_t sum = 0;
    for (size_t at = 4; at + 4 <= bytes.size(); at += 4)
        sum += wordAt(bytes, at);
    putWord(bytes, 0, sum);
}

class DamagedRecords : public ::testing::TestWithParam<DamageCase> { };

// The rig is new, so its disk cache has no earlier record to fall back on, and the table must
// start from nothing once the store's record is rejected.
TEST_P(DamagedRecords, LeaveEveryCounterAtZero)
{
    Rig rig;
    StoredStatistics stored;
    // The same client id that make() passes by default, so the damage is the only thing wrong with
    // the record.
    stored.clientId = 77;
    stored.lastHourTick = rig.now;
    // The counters are all nonzero and one flag is set, so anything restored by mistake would show
    // up.
    stored.entries = { { 7, true, 5, 6, 7 }, { 9, false, 8, 9, 10 } };
    std::vector<uint8_t> record(512);
    encodeStatisticsRecord(stored, record.data(), record.size());
    GetParam().damage(record);
    rig.store.set(record);

    auto table = rig.make(threeProviders());
    for (size_t i = 0; i < table->providerCount(); ++i) {
        const ProviderRecord& got = table->provider(i);
        EXPECT_EQ(got.pickCount + got.onlineHours + got.offlineHours, 0u) << got.id;
        EXPECT_FALSE(got.usedThisHour) << got.id;
    }
}

// The checksum row changes a byte without resealing; the version and count rows reseal, so the sum
// is right and another check has to catch them. The count 0xCCCCCCCD aims at size arithmetic that
// wraps: times 20, for instance, it is 4 in 32 bits. The last row cuts the record at byte 16, just
// where the count begins.
INSTANTIATE_TEST_SUITE_P(Stored, DamagedRecords,
    ::testing::Values(DamageCase { "checksum", [](std::vector<uint8_t>& bytes) { bytes[24] ^= 1; } },
        DamageCase { "version", [](std::vector<uint8_t>& bytes) { putWord(bytes, 4, 2), reseal(bytes); } },
        DamageCase {
            "count_beyond_the_record", [](std::vector<uint8_t>& bytes) { putWord(bytes, 16, 26), reseal(bytes); } },
        DamageCase { "count_that_wraps_the_size",
            [](std::vector<uint8_t>& bytes) { putWord(bytes, 16, 0xCCCCCCCD), reseal(bytes); } },
        DamageCase { "shorter_than_its_header", [](std::vector<uint8_t>& bytes) { bytes.resize(16); } }),
    [](const auto& info) { return std::string(info.param.name); });

// Only 7 and 11 report, so the cookie has two entries although three providers exist. The words
// are checked at fixed offsets: the header ends at 20, and the second entry starts 16 bytes later
// at 36.
TEST(ProviderTable, CookieCarriesTheReportingProvidersWithTheCurrentHour)
{
    Rig rig;
    rig.answers = 1;
    auto table = rig.make(threeProviders(), 0xABCD);
    table->findProvider(11);
    table->markVisible(7);
    table->markVisibleUsed();
    table->updateUsage();
    ASSERT_EQ(rig.cookieName, u"PStats");

    const std::vector<uint8_t> cookie = decodeCookie(rig.cookieValue);
    // Has to hold before the offsets below are read, since wordAt does not check its bounds.
    ASSERT_EQ(cookie.size(), kStatsCookieHeaderBytes + 2 * kStatsCookieEntryBytes);
    uint32_t sum = 0;
    // The sum covers the words after the first, the same rule the stored record follows.
    for (size_t at = 4; at < cookie.size(); at += 4)
        sum += wordAt(cookie, at);
    EXPECT_EQ(wordAt(cookie, 0), sum);
    EXPECT_EQ(wordAt(cookie, 4), kStatsCookieMagic);
    EXPECT_EQ(wordAt(cookie, 8), 1u);
    EXPECT_EQ(wordAt(cookie, 12), 0xABCDu);
    EXPECT_EQ(wordAt(cookie, 16), 2u);
    EXPECT_EQ(wordAt(cookie, 20), 7u); // id 7: used this hour, the hour counts online
    EXPECT_EQ(wordAt(cookie, 28), 1u);
    EXPECT_EQ(wordAt(cookie, 36), 11u); // id 11: one pick, no hour
    EXPECT_EQ(wordAt(cookie, 40), 1u);
    EXPECT_EQ(wordAt(cookie, 44), 0u);
    EXPECT_EQ(table->provider(0).onlineHours, 0u); // only the cookie counts the hour in progress
}

TEST(ProviderTable, WithoutReportingProvidersTheCookieIsNeverSet)
{
    ProviderTableSettings settings;
    settings.providers = { provider(1, false, u"x"), provider(2, false, u"y") };
    Rig rig;
    auto table = rig.make(settings);
    table->markVisible(1);
    table->markVisibleUsed();
    // Moves the clock well past the hour, so that the end of an hour with real use is shown not to
    // set the cookie either.
    rig.now += 2 * ProviderTable::kHourSeconds;
    table->updateUsage();
    EXPECT_EQ(rig.cookieSets, 0);
    EXPECT_TRUE(table->statsCookie().empty());
}

// The environment has a working store but no disk cache. Saving is refused as a whole, so the
// store is left untouched even though it could have taken the record.
TEST(ProviderTable, WithoutDiskCacheNothingIsSaved)
{
    ProviderTableEnvironment environment;
    MemoryStore store;
    environment.store = &store;
    environment.now = [] { return 100u; };
    ProviderTable table(threeProviders(), std::move(environment));
    table.markVisible(7);
    table.markVisibleUsed();
    EXPECT_EQ(table.saveStats(true), kErrInvalidArgument);
    EXPECT_EQ(store.writes(), 0);
}

TEST(ProviderTable, ALargerRecordReplacesASmallerDiskEntry)
{
    Rig rig;
    // Makes the table read the disk copy, which is the one whose replacement is tested here.
    rig.store.failReads = true;
    ProviderTableSettings many = threeProviders();
    {
        // The temporary table is destroyed at the end of this statement, leaving the small record
        // on disk for the next table to replace.
        rig.make(threeProviders())->flush();
    }
    for (int32_t id = 100; id < 400; ++id) // the record outgrows a sector of 4096 bytes
        many.providers.push_back(provider(id, false));
    {
        auto table = rig.make(many);
        // Picks the last of the 303 providers, whose entry lies at the far end of the record and
        // would be lost if the larger record were cut to the old size.
        table->findProvider(399);
        rig.now += ProviderTable::kSaveSeconds + 1; // picks alone are saved with the next periodic save
        table->updateUsage();
        table->flush();
    }
    auto table = rig.make(many);
    EXPECT_EQ(table->provider(many.providers.size() - 1).pickCount, 1u);
}

// Saves 64 records one after another while the thread may still be busy with an earlier one. The
// test asks for the newest record at the end, not for 64 separate writes.
TEST(StatisticsWriter, SavesFromTheMainThreadWhileTheWriterWrites)
{
    Folder folder;
    DiskCache disk(folder.path16(), uint64_t(32) << 20);
    MemoryStore store;
    const uint16_t source = disk.registerSource(u"stream.example", 80);
    StatisticsWriter writer(&disk, &store);
    // Declared after the writer and so destroyed before it; the writer must be done with its
    // blocks by the last stop().
    BoundaryTagHeap heap(nullptr);
    for (uint32_t round = 0; round < 64; ++round) {
        auto* block = new MemoryBlock(&heap, 512, disk.bufferAlignment());
        StoredStatistics stats;
        // The round number serves as the record's mark, so the record found at the end tells which
        // save it came from.
        stats.clientId = round;
        encodeStatisticsRecord(stats, static_cast<uint8_t*>(block->data), 512);
        block->size = 512;
        ASSERT_EQ(writer.save(block, source, round % 8 == 7), kStatusSuccess);
        block->release(); // the writer holds its own reference
        // Stops after rounds 15, 31, 47 and 63, so three later saves have to start the thread
        // again.
        if (round % 16 == 15)
            writer.stop(); // the next save starts the thread again
    }
    // Round 63 has already stopped the writer, so this also shows that stopping twice in a row
    // does no harm. The store is read only afterwards, when no write can be under way.
    writer.stop();
    StoredStatistics last;
    const std::vector<uint8_t> bytes = store.bytes();
    ASSERT_TRUE(decodeStatisticsRecord(bytes.data(), bytes.size(), last));
    EXPECT_EQ(last.clientId, 63u);
}

class ProviderSettingsTest : public SettingsTest { };

TEST_F(ProviderSettingsTest, ReadsTheProvidersFromTheSettingsByFieldName)
{
    mwRoot& root = build();
    mwValue* info = &root.export_.provider.info.self;
    // Builds a provider the way the settings tree holds it, as a struct with named children. The
    // fields are created in another order than ProviderSetting has them, so reading by position
    // would give wrong values.
    auto addProvider = [&](const char16_t* name, int32_t id, const char16_t* copyright, bool withPri) {
        mwValue* record = mwValue::create(gStructType, name, info, nullptr);
        mwValue::create(gStringType, u"copyright", record, nullptr)->setString(copyright);
        mwValue::create(gIntType, u"id", record, nullptr)->setInt(id);
        if (withPri)
            mwValue::create(gIntType, u"copyrightPri", record, nullptr)->setInt(-4);
        mwValue::create(gBoolType, u"report", record, nullptr)->setBool(true);
    };
    addProvider(u"a", 12, u"\\251 A", true);
    addProvider(u"b", 13, u"B", false);
    root.server.host.setString(u"stream.example");
    root.server.port.setInt(8080);

    const ProviderTableSettings settings = readProviderTableSettings(root);
    ASSERT_EQ(settings.providers.size(), 2u);
    EXPECT_EQ(settings.providers[0].id, 12);
    EXPECT_EQ(settings.providers[0].copyright, u"\\251 A"); // resolved by the table, not here
    EXPECT_EQ(settings.providers[0].copyrightPri, -4);
    EXPECT_EQ(settings.providers[0].copyrightY, -1);
    EXPECT_TRUE(settings.providers[0].report);
    // Provider b was added without a priority, which must be told apart from a priority that was
    // set, such as the -4 of provider a.
    EXPECT_EQ(settings.providers[1].copyrightPri, ProviderRecord::kNoPriority);
    EXPECT_EQ(settings.serverHost, u"stream.example");
    EXPECT_EQ(settings.serverPort, 8080);
}

} // namespace
