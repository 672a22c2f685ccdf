// Side files (entries of a cluster or more, each in a file of its own) on a
// machine that loses power and a share of the limit that runs out: a
// checkpoint makes every side file and its name durable, and a run of
// refused stores costs two log lines, not one a store.
#include "DiskCacheTestSupport.h"

#include "common/base/Log.h"
#include "support/dbase/FaultInjectingFileSystem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace dctest;

namespace {

constexpr uint64_t kLimit = 32u << 20;
constexpr uint32_t kSideFileEntry = 256 * 1024;

// Power lost right after a checkpoint reported success: every entry stored
// before it comes back, whatever the crash keeps of the writes and names
// that were not synced. Side files are files of their own, with names of
// their own in the folder; a cache file made in this session is a new name too.
TEST(DiskCacheSideFiles, PowerLossAfterACheckpointKeepsThem)
{
    const struct {
        const char* name;
        bool existingFile; // the cache file was there (and synced) before the session
    } cases[] = { { "new cache file", false }, { "existing cache file", true } };
    const uint32_t lengths[] = { 3000, 261600, kSideFileEntry, 300 * 1024, 1u << 20 };
    for (const auto& item : cases) {
        for (uint64_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(std::string(item.name) + ", seed " + std::to_string(seed));
            ScratchDirectory directory("crash-power");
            if (item.existingFile)
                DiskCache(directory.wide(), kLimit).checkpoint();
            FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
            fileSystem.arm(0, FaultMode::loseUnsynced, seed); // nothing fails; the crash decides
            DiskCacheOptions options;
            options.fileSystem = &fileSystem;
            {
                DiskCache cache(directory.wide(), kLimit, options);
                uint16_t source = cache.registerSource(u"host", 80);
                for (uint32_t length : lengths)
                    ASSERT_EQ(
                        storeBytes(cache, source, makeId(length), patternFor(makeId(length), length)), kStatusSuccess);
                // A side file deleted before the checkpoint stays deleted.
                ASSERT_EQ(storeBytes(cache, source, makeId(7), patternFor(makeId(7), 400000)), kStatusSuccess);
                ASSERT_EQ(cache.deleteEntry(source, makeId(7)), kStatusSuccess);
                ASSERT_EQ(cache.checkpoint(), kStatusSuccess);
                // Stored after the checkpoint: may go either way.
                storeBytes(cache, source, makeId(8), patternFor(makeId(8), 500000));
                fileSystem.stopNow();
            }
            fileSystem.settleCrash();

            DiskCache cache(directory.wide(), kLimit);
            ASSERT_TRUE(cache.isOpen());
            ASSERT_FALSE(cache.rebuiltAtOpen());
            EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
            uint16_t source = cache.registerSource(u"host", 80);
            for (uint32_t length : lengths) {
                std::vector<uint8_t> bytes;
                ASSERT_EQ(fetchBytes(cache, source, makeId(length), &bytes), kStatusSuccess) << length << " bytes";
                ASSERT_EQ(bytes, patternFor(makeId(length), length)) << length << " bytes";
            }
            std::vector<uint8_t> bytes;
            EXPECT_EQ(fetchBytes(cache, source, makeId(7), &bytes), kErrFileNotFound);
            if (fetchBytes(cache, source, makeId(8), &bytes) == kStatusSuccess)
                EXPECT_EQ(bytes, patternFor(makeId(8), 500000));
        }
    }
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Half the limit (16 MB of 32) holds sixteen side files of 1,000,000 bytes; the stores
// after them are refused until room comes back. Each run of refusals logs
// its first one as it happens and how many followed when it ends.
TEST(DiskCacheSideFiles, RefusedStoresLogOnceARunWithACount)
{
    ScratchDirectory directory("side-refused");
    std::string log = directory.file("errors.log");
    std::u16string wideLog(log.begin(), log.end());
    openLogChannels(wideLog.c_str(), true, nullptr, false);
    {
        DiskCache cache(directory.wide(), kLimit);
        uint16_t source = cache.registerSource(u"host", 80);
        auto store
            = [&](uint32_t n) { return storeBytes(cache, source, makeId(n, 3), patternFor(makeId(n, 3), 1000000)); };
        for (uint32_t n = 0; n < 16; ++n)
            ASSERT_EQ(store(n), kStatusSuccess) << n;
        for (uint32_t n = 16; n < 26; ++n)
            ASSERT_NE(store(n), kStatusSuccess) << n;
        ASSERT_EQ(cache.checkpoint(), kStatusSuccess); // ends the run
        // Room again: a store goes through, and the next refusal starts a run of one.
        ASSERT_EQ(cache.deleteEntry(source, makeId(0, 3)), kStatusSuccess);
        ASSERT_EQ(store(100), kStatusSuccess);
        ASSERT_NE(store(101), kStatusSuccess);
    }
    closeLogChannels();
    std::ifstream in(log);
    std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(occurrences(lines, "no room for a side file"), 2u) << lines;
    EXPECT_EQ(occurrences(lines, "9 more side files found no room"), 1u) << lines;
    EXPECT_EQ(occurrences(lines, "more side files found no room"), 1u) << lines;
}

} // namespace
