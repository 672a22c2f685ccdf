// The engine's behaviour through its public interface: storing, reading and
// deleting, duplicates, directory splits and purges, recycling, sources,
// resizing, clearing, side files and the checks that turn damage into misses.
#include "DiskCacheTestSupport.h"

#include "common/base/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

using namespace dctest;

namespace {

// The 64-bit type carries over to the limits computed from it and to the comparisons with file
// sizes.
constexpr uint64_t kDiskCacheMegabyte = 1u << 20;
// 100 KB plus the entry record take 201 blocks: two entries to a cluster.
constexpr uint32_t kTwoPerCluster = 100 * 1024;

// This overload of file_size throws when the file is missing, so a lost cache file ends the test
// with an exception instead of passing as size 0.
uint64_t fileSize(const std::string& path)
{
    return std::filesystem::file_size(path);
}

// Fetches an entry and compares its content with the pattern of its id. The pattern is built for
// the length that came back, so tests that care about the exact length compare the bytes
// themselves. Wrong content is reported as a decode error, which no test here expects.
Status fetchStatus(DiskCache& cache, uint16_t source, const DiskCacheId& id)
{
    std::vector<uint8_t> bytes;
    Status status = fetchBytes(cache, source, id, &bytes);
    if (status == kStatusSuccess && bytes != patternFor(id, uint32_t(bytes.size())))
        return kErrDecodeFailed; // wrong bytes: never acceptable
    return status;
}

TEST(DiskCache, StoresReadsAndDeletesTenThousandEntries)
{
    ScratchDirectory directory("workload");
    // The fixed seed gives the same lengths on each run, so a failure can be repeated.
    std::mt19937 random(42);
    // The map is ordered by id word, so the later sessions walk the entries in the same order as
    // the first. The words n * 7919 + 1 are distinct and stay far below 2^32.
    std::map<uint32_t, uint32_t> sizes; // id word 0 -> length
    for (uint32_t n = 0; n < 10000; ++n)
        sizes[n * 7919 + 1] = random() % 3 == 0 ? random() % 600 : random() % 20000;
    {
        // About a third of the entries are shorter than 600 bytes and the rest shorter than 20000,
        // roughly 68 MB together. That is well under the limit, so no entry may be missing because
        // of recycling.
        DiskCache cache(directory.wide(), 256 * kDiskCacheMegabyte);
        uint16_t source = cache.registerSource(u"data.example", 80);
        for (const auto& [word, length] : sizes) {
            DiskCacheId id = makeId(word, 0x42);
            ASSERT_EQ(storeBytes(cache, source, id, patternFor(id, length)), kStatusSuccess) << word;
        }
        for (const auto& [word, length] : sizes) {
            DiskCacheId id = makeId(word, 0x42);
            std::vector<uint8_t> bytes;
            ASSERT_EQ(fetchBytes(cache, source, id, &bytes), kStatusSuccess);
            ASSERT_EQ(bytes, patternFor(id, length)) << word;
        }
    }
    {
        DiskCache cache(directory.wide(), 256 * kDiskCacheMegabyte);
        // The file left by the first session has to be accepted as it is. A rebuild would lose the
        // entries and make the deletions below fail.
        EXPECT_FALSE(cache.rebuiltAtOpen());
        uint16_t source = cache.registerSource(u"data.example", 80);
        bool odd = false;
        for (const auto& item : sizes) {
            // The flag flips before it is tested, so the first, third, fifth entry and so on are
            // deleted. The last session starts its own flag at false as well and therefore expects
            // misses for exactly these.
            if ((odd = !odd)) {
                ASSERT_EQ(cache.deleteEntry(source, makeId(item.first, 0x42)), kStatusSuccess);
            }
        }
        // The first entry was among those deleted, so a second deletion has to report that there
        // is nothing left to delete.
        EXPECT_EQ(cache.deleteEntry(source, makeId(sizes.begin()->first, 0x42)), kErrFileNotFound);
    }
    DiskCache cache(directory.wide(), 256 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"data.example", 80);
    bool odd = false;
    for (const auto& item : sizes) {
        odd = !odd;
        ASSERT_EQ(fetchStatus(cache, source, makeId(item.first, 0x42)), odd ? kErrFileNotFound : kStatusSuccess);
    }
    // Comparing with an empty list, rather than asking whether it is empty, makes a failure print
    // the problems found.
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
}

TEST(DiskCache, ExactLengthsComeBack)
{
    ScratchDirectory directory("lengths");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    // The lengths sit around block limits, since a 32-byte record is stored with the data. 480 +
    // 32 fills one block of 512 exactly, 481 needs a second one, and 261600 + 32 fills 511 blocks,
    // the most that still goes into a cluster. Length 0 stores the record alone.
    for (uint32_t length : { 0u, 1u, 479u, 480u, 481u, 512u, 4096u, 100000u, 261600u }) {
        DiskCacheId id = makeId(length, 9);
        ASSERT_EQ(storeBytes(cache, source, id, patternFor(id, length)), kStatusSuccess);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(fetchBytes(cache, source, id, &bytes), kStatusSuccess);
        EXPECT_EQ(bytes, patternFor(id, length)) << length;
    }
}

TEST(DiskCache, FirstEntryLandsInClusterSix)
{
    ScratchDirectory directory("first");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    ASSERT_EQ(storeBytes(cache, source, makeId(1), patternFor(makeId(1), 100)), kStatusSuccess);
    // Locations count blocks of 512 bytes from the start of the file. Clusters 0 to 5 hold
    // metadata, so the first free block is 6 * 512 = 3072.
    cache.forEachEntry([](const DiskCacheListing& entry) { EXPECT_EQ(entry.location, 6u * 512); });
}

TEST(DiskCache, DuplicateStoreChangesNothing)
{
    ScratchDirectory directory("duplicate");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    // Only the port differs, and that is enough to make it a separate source with its own id.
    uint16_t other = cache.registerSource(u"host", 81);
    DiskCacheId id = makeId(5, 6, 7, 8);
    ASSERT_EQ(storeBytes(cache, source, id, patternFor(id, 3000)), kStatusSuccess);
    EntryHandle* handle = nullptr;
    // The length of 10 differs from the stored 3000 on purpose: the id alone decides that the
    // entry exists, and the refused call hands out no handle that would need closing.
    EXPECT_EQ(cache.storeEntry(source, id, 10, &handle), kErrObjectExists);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(fetchStatus(cache, source, id), kStatusSuccess);
    // The same id from another source is another entry.
    EXPECT_EQ(storeBytes(cache, other, id, patternFor(id, 100)), kStatusSuccess);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(fetchBytes(cache, source, id, &bytes), kStatusSuccess);
    // The length shows that neither the refused store nor the 100 bytes of the other source
    // replaced the first entry.
    EXPECT_EQ(bytes.size(), 3000u);
}

TEST(DiskCache, FullDirectoryPageSplits)
{
    ScratchDirectory directory("split");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    // A directory page holds 146 entries, so the last of these 147 stores forces the split. The
    // largest hash is 146 * 37 = 5402, below 0x8000, so neither the remainder nor the mask of the
    // hash alters these values.
    for (uint32_t n = 0; n < 147; ++n) // distinct hashes n * 37
        ASSERT_EQ(storeBytes(cache, source, makeId(n * 37), patternFor(makeId(n * 37), 700)), kStatusSuccess);
    // The table is read from the file while the cache is still open, so its changes have to be
    // written out first.
    ASSERT_EQ(cache.checkpoint(), kStatusSuccess);
    std::ifstream in(directory.file("cache.dat"), std::ios::binary);
    std::vector<char> table(32 * 4096);
    in.seekg(161 * 4096);
    in.read(table.data(), std::streamsize(table.size()));
    std::set<uint32_t> pages;
    // Two bytes of each slot are enough to tell the pages apart, because a file of 32 MB has only
    // 8192 pages. One split means that the slots name two different pages.
    for (size_t slot = 0; slot < 0x8000; ++slot)
        pages.insert(uint32_t(uint8_t(table[slot * 4])) | uint32_t(uint8_t(table[slot * 4 + 1])) << 8);
    EXPECT_EQ(pages.size(), 2u);
    // Entries on both sides of the split have to be reachable through the updated slots.
    for (uint32_t n = 0; n < 147; ++n)
        EXPECT_EQ(fetchStatus(cache, source, makeId(n * 37)), kStatusSuccess) << n;
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
}

TEST(DiskCache, FullPageOfOneHashPurgesTheOldestCluster)
{
    ScratchDirectory directory("purge");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    // {i, -i}: every id sums to 0, so all share hash 0.
    auto idOf = [](uint32_t i) { return makeId(i, 0u - i); };
    // The 147 entries need 74 clusters at two each, fewer than the 122 available, so it is the
    // full directory page and not lack of space that forces the purge.
    for (uint32_t i = 1; i <= 147; ++i)
        ASSERT_EQ(storeBytes(cache, source, idOf(i), patternFor(idOf(i), kTwoPerCluster)), kStatusSuccess) << i;
    // The first cluster (entries 1 and 2) was wiped to make room.
    EXPECT_EQ(fetchStatus(cache, source, idOf(1)), kErrFileNotFound);
    // A purge works on whole clusters, so entry 2 goes together with entry 1 although one free
    // place in the page would have been enough.
    EXPECT_EQ(fetchStatus(cache, source, idOf(2)), kErrFileNotFound);
    for (uint32_t i = 3; i <= 147; ++i)
        EXPECT_EQ(fetchStatus(cache, source, idOf(i)), kStatusSuccess) << i;
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
}

// 32 MB hold 122 clusters after the metadata; once the first directory page
// splits, one of them holds directory pages. 100 KB entries fill the other
// 121 two by two.
constexpr uint32_t kEntriesInThirtyTwoMegabytes = (128 - 6 - 1) * 2;

// Fills the cache to the last cluster, touches the oldest one by reading from it and then stores
// one more entry. The victim has to be the cluster that is now least recently used, which holds
// entries 2 and 3.
TEST(DiskCache, FullCacheRecyclesTheLeastRecentlyUsedCluster)
{
    ScratchDirectory directory("recycle");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    for (uint32_t i = 0; i < kEntriesInThirtyTwoMegabytes; ++i)
        ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), kTwoPerCluster)), kStatusSuccess);
    EXPECT_EQ(fetchStatus(cache, source, makeId(0)), kStatusSuccess); // cluster 6 is now the most recent
    ASSERT_EQ(storeBytes(cache, source, makeId(1000), patternFor(makeId(1000), kTwoPerCluster)), kStatusSuccess);
    EXPECT_EQ(fetchStatus(cache, source, makeId(2)), kErrFileNotFound);
    EXPECT_EQ(fetchStatus(cache, source, makeId(3)), kErrFileNotFound);
    // Reading entry 0 saved its whole cluster, so entry 1 survives too although it was not read
    // itself.
    for (uint32_t i : { 0u, 1u, 4u, 5u, kEntriesInThirtyTwoMegabytes - 1, 1000u })
        EXPECT_EQ(fetchStatus(cache, source, makeId(i)), kStatusSuccess) << i;
    // Recycling reuses a cluster in place, so the file must not have grown past its limit.
    EXPECT_LE(fileSize(directory.file("cache.dat")), 32 * kDiskCacheMegabyte);
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
}

TEST(DiskCache, ClustersWithOpenHandlesAreRecycledLast)
{
    ScratchDirectory directory("openhandles");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    std::vector<EntryHandle*> handles;
    for (uint32_t i = 0; i < kEntriesInThirtyTwoMegabytes; ++i) {
        ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), kTwoPerCluster)), kStatusSuccess);
        EntryHandle* handle = nullptr;
        // The handles stay open, so no cluster without one is left when space runs out.
        ASSERT_EQ(cache.openEntry(source, makeId(i), &handle), kStatusSuccess);
        handles.push_back(handle);
    }
    // Every cluster has an open handle: the one opened longest ago goes.
    ASSERT_EQ(storeBytes(cache, source, makeId(1000), patternFor(makeId(1000), kTwoPerCluster)), kStatusSuccess);
    // Entries 0 and 1 shared the recycled cluster, so both handles are dead. A size of 0 is how
    // validateHandle reports that.
    EXPECT_EQ(cache.validateHandle(handles[0]), 0u);
    EXPECT_EQ(cache.validateHandle(handles[1]), 0u);
    AlignedBlock buffer(kTwoPerCluster + 4096);
    // A dead handle may still be passed in. The read has to fail instead of delivering the bytes
    // of the entry that took over the cluster.
    EXPECT_EQ(cache.readEntry(handles[0], buffer.block), kErrIoFailed);
    // 102400 bytes of data and the 32-byte record round up to 201 blocks, or 102912 bytes. The
    // buffer of 106496 bytes has room for that.
    EXPECT_EQ(cache.validateHandle(handles[2]), 201u * 512);
    EXPECT_EQ(cache.readEntry(handles[2], buffer.block), kStatusSuccess);
    // Closing covers the two dead handles as well, so a caller need not find out first whether a
    // handle is still valid.
    for (EntryHandle* handle : handles)
        cache.closeEntry(handle);
    EXPECT_EQ(fetchStatus(cache, source, makeId(0)), kErrFileNotFound);
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
}

TEST(DiskCache, NinthSourceReplacesTheOldest)
{
    ScratchDirectory directory("sources");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    std::vector<uint16_t> ids;
    for (int k = 0; k < 8; ++k) {
        std::u16string name = u"server" + std::u16string(1, char16_t(u'0' + k));
        ids.push_back(cache.registerSource(name, 80));
        // registerSource returns 0 on failure, so 0 can never serve as the id of a source.
        ASSERT_NE(ids.back(), 0);
        // The same entry id is stored under each source, so a lookup that ignored the source would
        // find a foreign entry and show up below.
        ASSERT_EQ(storeBytes(cache, ids.back(), makeId(77), patternFor(makeId(77), 500)), kStatusSuccess);
    }
    EXPECT_EQ(cache.registerSource(u"server3", 80), ids[3]); // known: same id
    // Eight sources fill the table, so the ninth has to displace one. Registering server3 again
    // just before took no further slot.
    uint16_t ninth = cache.registerSource(u"server8", 80);
    ASSERT_NE(ninth, 0);
    // The newcomer gets an id that none of the eight had. Entries are found by source and id
    // together, so a reused source id would expose the entries of the displaced source.
    for (uint16_t id : ids)
        EXPECT_NE(ninth, id);
    // The slot used longest ago (server0; times tie, the first slot wins) is gone.
    EXPECT_EQ(fetchStatus(cache, ids[0], makeId(77)), kErrFileNotFound);
    for (int k = 1; k < 8; ++k)
        EXPECT_EQ(fetchStatus(cache, ids[size_t(k)], makeId(77)), kStatusSuccess) << k;
    uint16_t again = cache.registerSource(u"server0", 80);
    // Coming back counts as a new registration. The old id is not revived, and what was stored
    // under it stays a miss.
    EXPECT_NE(again, ids[0]);
    EXPECT_EQ(fetchStatus(cache, again, makeId(77)), kErrFileNotFound);
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
}

TEST(DiskCache, SourceNamesMustFitEightBitsAnd119Characters)
{
    ScratchDirectory directory("names");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    // The names test both limits from either side: 119 against 120 characters, and U+00E9, which
    // fits into one byte, against U+0101, which does not. An empty name is refused too.
    const struct {
        std::u16string name;
        bool accepted;
    } cases[] = {
        { std::u16string(119, u'a'), true },
        { std::u16string(120, u'a'), false },
        { u"caf\u00e9", true },
        { u"\u0101", false },
        { u"", false },
    };
    for (const auto& item : cases)
        EXPECT_EQ(cache.registerSource(item.name, 80) != 0, item.accepted) << item.name.size();
}

TEST(DiskCache, GrowingAndShrinkingTheLimit)
{
    ScratchDirectory directory("resize");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    // The limit grows on the open cache, from 128 to 256 clusters, and the source id obtained
    // before stays in use.
    cache.resize(64 * kDiskCacheMegabyte);
    // Exactly clusters 128..255 became available: 249 data clusters in all.
    uint32_t fit = (256 - 6 - 1) * 2;
    for (uint32_t i = 0; i < fit; ++i)
        ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), kTwoPerCluster)), kStatusSuccess);
    // This read also makes the cluster of entries 0 and 1 the most recent, which is why entry 2 is
    // the one expected to go when the next store finds the cache full.
    EXPECT_EQ(fetchStatus(cache, source, makeId(0)), kStatusSuccess);
    EXPECT_EQ(fetchStatus(cache, source, makeId(fit - 1)), kStatusSuccess);
    ASSERT_EQ(storeBytes(cache, source, makeId(fit), patternFor(makeId(fit), kTwoPerCluster)), kStatusSuccess);
    EXPECT_EQ(fetchStatus(cache, source, makeId(2)), kErrFileNotFound); // the oldest cluster was recycled
    EXPECT_LE(fileSize(directory.file("cache.dat")), 64 * kDiskCacheMegabyte);
    // The lower bound proves that the added space was really used, rather than entries being
    // recycled inside the old 32 MB.
    EXPECT_GT(fileSize(directory.file("cache.dat")), 63 * kDiskCacheMegabyte);

    cache.resize(32 * kDiskCacheMegabyte);
    EXPECT_LE(fileSize(directory.file("cache.dat")), 32 * kDiskCacheMegabyte);
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
    // This entry was among the last to be stored and so lay in the part of the file that was cut
    // off.
    EXPECT_EQ(fetchStatus(cache, source, makeId(fit - 1)), kErrFileNotFound);
    uint32_t present = 0;
    for (uint32_t i = 0; i < fit; ++i)
        present += fetchStatus(cache, source, makeId(i)) == kStatusSuccess;
    // Shrinking must keep what lies below the new limit instead of emptying the cache. At most 121
    // clusters of two entries can remain, which gives the upper bound of 242.
    EXPECT_GT(present, 200u);
    EXPECT_LE(present, kEntriesInThirtyTwoMegabytes);
    // Storing goes on inside the new limit.
    for (uint32_t i = 0; i < 50; ++i)
        ASSERT_EQ(
            storeBytes(cache, source, makeId(5000 + i), patternFor(makeId(5000 + i), kTwoPerCluster)), kStatusSuccess);
    EXPECT_LE(fileSize(directory.file("cache.dat")), 32 * kDiskCacheMegabyte);
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
}

TEST(DiskCache, ClearEmptiesTheCache)
{
    ScratchDirectory directory("clear");
    {
        DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
        uint16_t source = cache.registerSource(u"host", 80);
        ASSERT_EQ(storeBytes(cache, source, makeId(1), patternFor(makeId(1), 5000)), kStatusSuccess);
        // 400000 bytes do not fit into a cluster of 262144, so this entry goes to a side file, and
        // clearing has both kinds of storage to deal with.
        ASSERT_EQ(storeBytes(cache, source, makeId(2), patternFor(makeId(2), 400000)), kStatusSuccess);
        ASSERT_EQ(cache.clear(), kStatusSuccess);
        // The size is that of a new file, six metadata clusters without any data.
        EXPECT_EQ(fileSize(directory.file("cache.dat")), 1572864u);
        EXPECT_FALSE(std::filesystem::exists(directory.file("cache-1.dat")));
        // Clearing drops the known sources along with the entries, so the source is registered
        // again before the cache is used further.
        source = cache.registerSource(u"host", 80);
        EXPECT_EQ(fetchStatus(cache, source, makeId(1)), kErrFileNotFound);
        EXPECT_EQ(storeBytes(cache, source, makeId(1), patternFor(makeId(1), 5000)), kStatusSuccess);
    }
    // Asked for at start-up.
    DiskCacheOptions options;
    options.clearRequested = true;
    // The previous cache is already destroyed here. Otherwise this one would be a second opener of
    // the same file and would not open.
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte, options);
    uint16_t source = cache.registerSource(u"host", 80);
    EXPECT_EQ(fetchStatus(cache, source, makeId(1)), kErrFileNotFound);
}

TEST(DiskCache, LargeEntriesLiveInSideFiles)
{
    ScratchDirectory directory("side");
    // The 32-byte record decides the limit: 261600 + 32 fills 511 blocks and stays in the file,
    // while 261632 + 32 rounds up to 512 blocks, a whole cluster, and moves to a side file.
    const struct {
        uint32_t length;
        bool side;
    } cases[] = {
        { 261600, false }, // 511 blocks with the record
        { 261632, true }, // 512 blocks: a whole cluster
        { 262144, true },
        { 1000000, true },
    };
    {
        DiskCache cache(directory.wide(), 64 * kDiskCacheMegabyte);
        uint16_t source = cache.registerSource(u"host", 80);
        for (const auto& item : cases) {
            DiskCacheId id = makeId(item.length);
            ASSERT_EQ(storeBytes(cache, source, id, patternFor(id, item.length)), kStatusSuccess);
            EntryHandle* handle = nullptr;
            ASSERT_EQ(cache.openEntry(source, id, &handle), kStatusSuccess);
            // The size reported for reading is at least the data length, because it also has to
            // cover the record and the rounding.
            EXPECT_GE(cache.validateHandle(handle), item.length);
            cache.closeEntry(handle);
            EXPECT_EQ(fetchStatus(cache, source, id), kStatusSuccess) << item.length;
        }
        // The length doubles as the first id word, so each listed entry can be matched with its
        // case.
        cache.forEachEntry([&](const DiskCacheListing& entry) {
            for (const auto& item : cases) {
                if (entry.words[0] == item.length) {
                    EXPECT_EQ(entry.sideFile, item.side) << item.length;
                }
            }
        });
        // A full page is compacted and split: side entries stay.
        for (uint32_t n = 1; n <= 146; ++n)
            ASSERT_EQ(storeBytes(cache, source, makeId(n, 1), patternFor(makeId(n, 1), 100)), kStatusSuccess);
        // With the four large entries the page would have to hold 150, more than its 146, so this
        // entry has been through the split. Its side file must still be found.
        EXPECT_EQ(fetchStatus(cache, source, makeId(262144)), kStatusSuccess);
        // Deleting removes the file.
        ASSERT_EQ(cache.deleteEntry(source, makeId(1000000)), kStatusSuccess);
        // Side files are numbered in the order of storing. The entry of 1000000 bytes was the
        // third to need one, after 261632 and 262144.
        EXPECT_FALSE(std::filesystem::exists(directory.file("cache-3.dat")));
        EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
    }
    // Orphans go at the next open; live side files stay.
    std::ofstream(directory.file("cache-99.dat")) << "left over";
    // No directory entry refers to number 99, so opening has to remove that file. Number 1 belongs
    // to the entry of 261632 bytes and has to stay.
    DiskCache cache(directory.wide(), 64 * kDiskCacheMegabyte);
    EXPECT_FALSE(std::filesystem::exists(directory.file("cache-99.dat")));
    EXPECT_TRUE(std::filesystem::exists(directory.file("cache-1.dat")));
    uint16_t source = cache.registerSource(u"host", 80);
    EXPECT_EQ(fetchStatus(cache, source, makeId(261632)), kStatusSuccess);
}

TEST(DiskCache, SideFilesCountAgainstTheLimit)
{
    ScratchDirectory directory("sidelimit");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    uint32_t stored = 0;
    for (uint32_t i = 0; i < 40; ++i)
        stored += storeBytes(cache, source, makeId(i, 2), patternFor(makeId(i, 2), 1000000)) == kStatusSuccess;
    // Half of the limit is 16777216 bytes. Sixteen entries of 1000000 bytes fit with their
    // records, a seventeenth would pass 17 million. The other 24 stores are refused, which is why
    // the loop counts successes instead of asserting them.
    EXPECT_EQ(stored, 16u); // half of the limit at most
    // These stores must succeed although side files already take up almost half of the limit. The
    // cache has to make room by recycling inside its main file.
    for (uint32_t i = 0; i < kEntriesInThirtyTwoMegabytes; ++i)
        ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), kTwoPerCluster)), kStatusSuccess);
    uint64_t total = fileSize(directory.file("cache.dat"));
    for (const auto& item : std::filesystem::directory_iterator(directory.path()))
        if (item.path().filename() != "cache.dat")
            total += item.file_size();
    // Main file and side files are added up, and the sum may pass the limit by one cluster of 256
    // KB at most.
    EXPECT_LE(total, 32 * kDiskCacheMegabyte + 256 * 1024);
}

TEST(DiskCache, CallerBuffersAreChecked)
{
    ScratchDirectory directory("buffers");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    DiskCacheId id = makeId(3);
    ASSERT_EQ(storeBytes(cache, source, id, patternFor(id, 10000)), kStatusSuccess);
    EntryHandle* handle = nullptr;
    ASSERT_EQ(cache.openEntry(source, id, &handle), kStatusSuccess);
    uint32_t size = cache.validateHandle(handle);
    // The size comes in whole sectors, so a caller can use it directly as the length of an aligned
    // read.
    EXPECT_EQ(size % cache.sectorSize(), 0u);
    AlignedBlock buffer(size + 8192);
    // The last field is the room in the buffer. 512 bytes less than the reported size must be
    // refused, not answered with a partial read.
    DiskCacheBuffer shortBy512 { buffer.block.data, 0, size - 512 };
    EXPECT_EQ(cache.readEntry(handle, shortBy512), kErrInvalidArgument);
    // There is enough room here, but the start is moved 512 bytes away from the aligned address,
    // and that alone makes the buffer unusable.
    DiskCacheBuffer misaligned { buffer.block.data + 512, 0, size };
    EXPECT_EQ(cache.readEntry(handle, misaligned), kErrInvalidArgument);
    // The middle field is the length of the data to write. 20000 bytes are twice what the entry
    // was created for and would run over the blocks behind it.
    DiskCacheBuffer tooLong { buffer.block.data, 20000, 20480 };
    EXPECT_EQ(cache.writeEntry(handle, tooLong), kErrIoFailed);
    cache.closeEntry(handle);
    // A closed handle validates as 0, just like one whose entry was recycled.
    EXPECT_EQ(cache.validateHandle(handle), 0u);
    // None of the refused calls may have touched the stored bytes.
    EXPECT_EQ(fetchStatus(cache, source, id), kStatusSuccess);
}

// The record inside the entry turns damaged or foreign bytes into a miss.
TEST(DiskCache, DamagedEntryDataReadsAsAMiss)
{
    ScratchDirectory directory("damaged");
    uint32_t blockOf[2] = {};
    uint32_t blocks = 0;
    {
        DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t i = 0; i < 2; ++i)
            ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), 3000)), kStatusSuccess);
        // The locations are noted while the cache is open, because the damage is done by plain
        // file access after it has closed.
        cache.forEachEntry([&](const DiskCacheListing& entry) {
            blockOf[entry.words[0]] = entry.location;
            blocks = entry.blocks;
        });
    }
    std::vector<char> entryOne(blocks * 512);
    {
        std::fstream file(directory.file("cache.dat"), std::ios::binary | std::ios::in | std::ios::out);
        file.seekg(std::streamoff(blockOf[1]) * 512);
        file.read(entryOne.data(), std::streamsize(entryOne.size()));
        // Entry 0 gets entry 1's bytes; entry 1 gets one flipped byte.
        file.seekp(std::streamoff(blockOf[0]) * 512);
        // The bytes copied over entry 0 are complete and consistent in themselves, but their
        // record names id 1. Only a comparison of the stored id with the requested one can turn
        // this into a miss.
        file.write(entryOne.data(), std::streamsize(entryOne.size()));
        file.seekp(std::streamoff(blockOf[1]) * 512 + 1234);
        // Byte 1234 lies inside the 3000 bytes of data. The record itself is untouched, so it
        // takes the checksum to notice the flipped bit.
        file.put(char(entryOne[1234] ^ 0x10));
        ASSERT_TRUE(file.good());
    }
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    EXPECT_EQ(fetchStatus(cache, source, makeId(0)), kErrFileNotFound);
    EXPECT_EQ(fetchStatus(cache, source, makeId(1)), kErrFileNotFound);
}

// Entries of a file written before the checksum became XXH3-64 carry the
// record magic 0x31454344 and the older checksum: after the upgrade they read
// as misses, never as hits whose bytes went unchecked.
TEST(DiskCache, EntriesOfTheEarlierRecordFormatReadAsMisses)
{
    constexpr uint32_t kLength = 3000; // 3032 bytes with the record: 6 blocks
    // The record the earlier format gave patternFor(makeId(1), 3000) from
    // source 1: magic, length, id, then its checksum.
    const std::vector<uint8_t> earlierRecord = {
        0x44,
        0x43,
        0x45,
        0x31,
        0xB8,
        0x0B,
        0x00,
        0x00,
        0x01,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x35,
        0x05,
        0xEC,
        0x7F,
        0x7D,
        0xB0,
        0x27,
        0xA7,
    };
    const struct {
        const char* name;
        std::vector<uint8_t> record; // written over the start of the record
    } cases[] = {
        { "record written by the earlier format", earlierRecord },
        // Only the version tells this one apart: its checksum is valid today.
        { "earlier magic over a current record", { 0x44, 0x43, 0x45, 0x31 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory("earlierrecord");
        // Indexed by the first id word. Ids 1 and 2 are used, so slot 0 stays empty.
        uint32_t blockOf[3] = {};
        uint32_t blocks = 0;
        {
            DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
            uint16_t source = cache.registerSource(u"host", 80);
            // The prepared record was made for source 1. With another source id it could be
            // refused for the wrong reason, and the test would prove nothing.
            ASSERT_EQ(source, 1);
            for (uint32_t i = 1; i <= 2; ++i)
                ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), kLength)), kStatusSuccess);
            cache.forEachEntry([&](const DiskCacheListing& entry) {
                blockOf[entry.words[0]] = entry.location;
                blocks = entry.blocks;
            });
        }
        // 3000 + 32 = 3032 bytes round up to 6 blocks. The offset computed below rests on this.
        ASSERT_EQ(blocks, 6u);
        {
            std::fstream file(directory.file("cache.dat"), std::ios::binary | std::ios::in | std::ios::out);
            // The record occupies the last 32 bytes of the last block, not the place right behind
            // the data. In an entry of 6 * 512 = 3072 bytes it starts at 3040, which leaves 40
            // unused bytes after the 3000 of data.
            file.seekp(std::streamoff(blockOf[1] + blocks) * 512 - 32);
            file.write(reinterpret_cast<const char*>(c.record.data()), std::streamsize(c.record.size()));
            ASSERT_TRUE(file.good());
        }
        DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
        uint16_t source = cache.registerSource(u"host", 80);
        EXPECT_EQ(fetchStatus(cache, source, makeId(1)), kErrFileNotFound);
        // The second entry still reads correctly, so an old record costs just its own entry and
        // does not cause a rebuild of the file.
        EXPECT_EQ(fetchStatus(cache, source, makeId(2)), kStatusSuccess);
    }
}

TEST(DiskCache, DeletedEntryHandleCannotWriteOverItsSuccessor)
{
    ScratchDirectory directory("stalehandle");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    EntryHandle* handle = nullptr;
    // The handle comes from storeEntry and nothing has been written through it yet, so it is still
    // meant for writing when its entry is deleted.
    ASSERT_EQ(cache.storeEntry(source, makeId(1), 1000, &handle), kStatusSuccess);
    ASSERT_EQ(cache.deleteEntry(source, makeId(1)), kStatusSuccess);
    // The successor has the same length, so it can take over the blocks that the deletion has just
    // freed.
    ASSERT_EQ(storeBytes(cache, source, makeId(2), patternFor(makeId(2), 1000)), kStatusSuccess);
    AlignedBlock buffer(1000);
    buffer.block.length = 1000;
    // Success here would put the bytes of a deleted entry over those of entry 2. The handle has to
    // be recognised as stale although its blocks are in use again.
    EXPECT_EQ(cache.writeEntry(handle, buffer.block), kErrIoFailed);
    cache.closeEntry(handle);
    EXPECT_EQ(fetchStatus(cache, source, makeId(2)), kStatusSuccess);
}

TEST(DiskCache, SecondOpenerOfOneFileGetsAnError)
{
    ScratchDirectory directory("twice");
    DiskCache first(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = first.registerSource(u"host", 80);
    ASSERT_EQ(storeBytes(first, source, makeId(1), patternFor(makeId(1), 1000)), kStatusSuccess);
    {
        DiskCache second(directory.wide(), 32 * kDiskCacheMegabyte);
        // The second cache object still exists, but it works as one without a file: registering
        // gives 0 and lookups fail with an I/O error, so callers need no special path.
        EXPECT_FALSE(second.isOpen());
        EXPECT_EQ(second.registerSource(u"host", 80), 0);
        EntryHandle* handle = nullptr;
        EXPECT_EQ(second.openEntry(source, makeId(1), &handle), kErrIoFailed);
    }
    // The failed attempt must leave the first opener and its file undisturbed.
    EXPECT_EQ(fetchStatus(first, source, makeId(1)), kStatusSuccess);
    EXPECT_EQ(problemsOf(first), std::vector<std::string>());
}

// Map entry flags of a cluster as the file holds them (cluster map from page
// 1, 16 bytes an entry, flags at offset 4).
uint16_t clusterFlagsOnDisk(const std::string& path, uint32_t cluster)
{
    // This reads the file behind the back of an open cache, so callers run a checkpoint first to
    // see the current flags. For cluster 6 the offset is 4096 + 96 + 4 = 4196.
    std::ifstream file(path, std::ios::binary);
    file.seekg(std::streamoff(4096 + cluster * 16 + 4));
    // The zeros make a failed read look like a cluster without flags.
    uint8_t bytes[2] = {};
    file.read(reinterpret_cast<char*>(bytes), 2);
    return uint16_t(bytes[0] | bytes[1] << 8);
}

TEST(DiskCache, ClosingTheHandleOfADeletedEntryReleasesItsCluster)
{
    constexpr uint16_t kOpenFlag = 0x40;
    ScratchDirectory directory("deletedhandle");
    DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    ASSERT_EQ(storeBytes(cache, source, makeId(1), patternFor(makeId(1), 3000)), kStatusSuccess);
    ASSERT_EQ(storeBytes(cache, source, makeId(2), patternFor(makeId(2), 3000)), kStatusSuccess);
    uint32_t cluster = 0;
    // Both entries take 6 blocks each and share one cluster, so it does not matter which of them
    // the listing visits last.
    cache.forEachEntry([&](const DiskCacheListing& entry) { cluster = entry.location / 512; });
    const struct {
        const char* name;
        bool deleteFirst;
    } cases[] = { { "closed while the entry lives", false }, { "closed after the entry was deleted", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses entry 2, so entry 1 is still there to be deleted in the second.
        DiskCacheId id = makeId(c.deleteFirst ? 1 : 2);
        EntryHandle* handle = nullptr;
        ASSERT_EQ(cache.openEntry(source, id, &handle), kStatusSuccess);
        ASSERT_EQ(cache.checkpoint(), kStatusSuccess);
        // The flag has to be seen set first. Otherwise the check after closing would also pass if
        // it had never been written.
        EXPECT_TRUE(clusterFlagsOnDisk(directory.file("cache.dat"), cluster) & kOpenFlag);
        if (c.deleteFirst) {
            ASSERT_EQ(cache.deleteEntry(source, id), kStatusSuccess);
        }
        cache.closeEntry(handle);
        ASSERT_EQ(cache.checkpoint(), kStatusSuccess);
        // The handle has to give its cluster free even though its entry no longer exists. A flag
        // left behind would keep the cluster marked as open with no handle left to clear it.
        EXPECT_FALSE(clusterFlagsOnDisk(directory.file("cache.dat"), cluster) & kOpenFlag);
    }
    EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
}

TEST(DiskCache, DamageFoundWhileOpeningRebuildsTheFileAtOnce)
{
    // Damage the header checks do not see; the session must still start with
    // a working (empty) cache, not fail at its first lookup.
    const struct {
        const char* name;
        uint64_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "hash slot names a data page", 161 * 4096 + 8, { 0x00, 0x03, 0x00, 0x00 } },
        { "hash slot names a page past the file", 161 * 4096 + 8, { 0xFF, 0xFF, 0x7F, 0x00 } },
        { "directory page count too large", 193 * 4096, { 0xFF, 0x00 } },
        { "directory page range upside down", 193 * 4096 + 2, { 0xFF, 0x7F, 0x00, 0x00 } },
        { "bitmap lost the blocks in use", 33 * 4096 + 6 * 64, std::vector<uint8_t>(64, 0) },
        { "directory entry with a zero length", 193 * 4096 + 8 + 20, { 0x00, 0x0C, 0x00, 0x00 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory("damaged-open");
        {
            DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
            uint16_t source = cache.registerSource(u"host", 80);
            // Twenty entries of 6 blocks take 120 blocks, so the tables hold real content that
            // contradicts the damage.
            for (uint32_t i = 0; i < 20; ++i)
                ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), 3000)), kStatusSuccess);
        }
        patchFile(directory.file("cache.dat"), c.offset, c.bytes);
        DiskCache cache(directory.wide(), 32 * kDiskCacheMegabyte);
        ASSERT_TRUE(cache.isOpen());
        // The rebuild has to happen during this open. DamagedTablesAreNotFollowed leaves it time
        // until the next one.
        EXPECT_TRUE(cache.rebuiltAtOpen());
        uint16_t source = cache.registerSource(u"host", 80);
        ASSERT_NE(source, 0);
        for (uint32_t i = 0; i < 20; ++i)
            EXPECT_EQ(fetchStatus(cache, source, makeId(i)), kErrFileNotFound) << i;
        // New ids are used, so a hit can only come from a store made after the rebuild.
        for (uint32_t i = 100; i < 120; ++i) {
            ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), 3000)), kStatusSuccess);
            EXPECT_EQ(fetchStatus(cache, source, makeId(i)), kStatusSuccess);
        }
        EXPECT_EQ(problemsOf(cache), std::vector<std::string>());
    }
}

TEST(DiskCache, SymbolicLinkInPlaceOfTheCacheFileIsRefused)
{
    ScratchDirectory directory("symlink");
    std::string target = directory.file("precious");
    {
        std::ofstream out(target, std::ios::binary);
        out << "not a cache file, and must stay as it is";
    }
    std::string before = "not a cache file, and must stay as it is";
    // The link goes into a directory of its own, so that the target and the log lie outside the
    // directory the cache works in.
    std::filesystem::create_directories(directory.file("cache"));
    std::filesystem::create_symlink(target, directory.file("cache/cache.dat"));
    std::string log = directory.file("errors.log");
    // Each char becomes one UTF-16 unit, which is correct for a path in plain ASCII.
    std::u16string wideLog(log.begin(), log.end());
    // The log has to be open before the cache is constructed, because the refusal is reported
    // during construction.
    openLogChannels(wideLog.c_str(), true, nullptr, false);
    {
        std::u16string cacheDirectory = directory.wide() + u"/cache";
        DiskCache cache(cacheDirectory, 32 * kDiskCacheMegabyte);
        EXPECT_FALSE(cache.isOpen());
        EXPECT_EQ(cache.registerSource(u"host", 80), 0);
    }
    // Closing the log first makes sure that its lines are in the file when it is read below.
    closeLogChannels();
    std::ifstream in(target, std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The unchanged content shows that the cache did not write its header through the link into
    // the target.
    EXPECT_EQ(after, before);
    // The link itself has to remain too: the cache must not delete it and put a new file in its
    // place.
    EXPECT_TRUE(std::filesystem::is_symlink(directory.file("cache/cache.dat")));
    std::ifstream errors(log);
    std::string lines((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    // The message is the only way to learn why the cache is off, so its wording is checked as
    // well. On a failure the whole log is printed.
    EXPECT_NE(lines.find("is a symbolic link"), std::string::npos) << lines;
}

} // namespace
