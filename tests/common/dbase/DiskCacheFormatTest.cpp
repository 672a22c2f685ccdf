// The bytes of a new "cache.dat", the entry hash and the header checks.
#include "DiskCacheTestSupport.h"

#include "common/dbase/DiskCacheFormat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace dcformat;
using namespace dctest;

namespace {

// Returns the whole file as bytes. A file that cannot be opened gives an empty vector, so callers
// check or set the size before they index into the result.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAt(const std::string& path, size_t offset, const std::vector<uint8_t>& bytes)
{
    // Opening for input and output together keeps the existing content. With output alone the file
    // would be truncated, and the patch would be all that is left of it.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(DiskCacheFormat, NewFileHasTheGoldenLayout)
{
    ScratchDirectory directory("golden");
    {
        // The inner scope destroys the cache before the file is read, so the bytes checked below
        // are those it leaves behind after closing.
        DiskCache cache(directory.wide(), 200u << 20);
    }
    std::vector<uint8_t> file = readFile(directory.file("cache.dat"));
    // Six clusters of 512 blocks of 512 bytes each: 6 * 262144 = 1572864.
    ASSERT_EQ(file.size(), 1572864u);

    const struct {
        size_t offset;
        uint32_t value;
    } fields[] = {
        { 4, 0x87D381C3 },
        { 8, 1 },
        { 12, 5 },
        { 16, 9 },
        { 20, 18 },
        { 24, 12 },
        { 28, 1 },
        { 32, 32 },
        { 36, 8192 },
        { 40, 33 },
        { 44, 128 },
        { 48, 161 },
        { 52, 32 },
        { 56, 0x8000 },
        { 60, 1552 },
        { 64, 1520 },
        { 68, 1 },
        { 72, 200u << 20 },
        { 76, 200u << 20 },
        { 80, 0 },
    };
    for (const auto& field : fields)
        EXPECT_EQ(load32(&file[field.offset]), field.value) << "header offset " << field.offset;
    // The checksum at offset 0 covers the 1104 bytes from offset 4 on, so it never includes
    // itself.
    EXPECT_EQ(load32(&file[0]), byteSum(&file[4], 1104));
    for (size_t i = 84; i < 4096; ++i)
        ASSERT_EQ(file[i], 0) << "header byte " << i;

    // Cluster map: six metadata clusters, then empty ones.
    for (uint32_t cluster : { 0u, 5u, 6u, 8191u }) {
        // The map starts at page 1 and takes 16 bytes a cluster. The entry of cluster 8191 lies at
        // 4096 + 131056 = 135152 and ends at 135168, exactly where page 33 and the bitmaps begin.
        ClusterMapEntry entry = readMapEntry(&file[4096 + cluster * 16]);
        bool metadata = cluster < 6;
        EXPECT_EQ(entry.generation, 1u);
        EXPECT_EQ(entry.flags, metadata ? 0x31 : 0);
        EXPECT_EQ(entry.freeBlocks, metadata ? 0 : 512);
        EXPECT_EQ(entry.longestRun, metadata ? 0 : 512);
        EXPECT_EQ(entry.lastUse != 0, metadata);
    }
    // Bitmaps: all ones for the metadata clusters.
    for (size_t i = 0; i < 128 * 4096; ++i)
        ASSERT_EQ(file[33 * 4096 + i], i < 6 * 64 ? 0xFF : 0) << "bitmap byte " << i;
    // Hash table: every slot names page 193, which covers every hash.
    for (uint32_t slot = 0; slot < 0x8000; ++slot)
        ASSERT_EQ(load32(&file[161 * 4096 + slot * 4]), 193u) << "slot " << slot;
    // A directory page opens with three 16-bit numbers: the entry count, then the lowest and the
    // highest hash it covers. A new page has no entries and the full 15-bit range.
    EXPECT_EQ(load16(&file[193 * 4096]), 0);
    EXPECT_EQ(load16(&file[193 * 4096 + 2]), 0);
    EXPECT_EQ(load16(&file[193 * 4096 + 4]), 0x7FFF);
}

// The hash adds the four words modulo 2^32, takes the remainder by 0x1FFFF and keeps the low 15
// bits. The sum 10 passes through unchanged, while 0x8000 is below the divisor but loses its only
// bit to the mask.
TEST(DiskCacheFormat, EntryHashOfIds)
{
    const struct {
        uint32_t words[4];
        uint16_t hash;
    } cases[] = {
        { { 1, 2, 3, 4 }, 10 },
        { { 0xFFFFFFFF, 1, 0, 0 }, 0 }, // the sum wraps to 0
        { { 0x1FFFF, 0, 0, 0 }, 0 }, // remainder by 0x1FFFF
        { { 0x8000, 0, 0, 0 }, 0 }, // low 15 bits
        { { 0x7FFF, 0, 0, 0 }, 0x7FFF },
    };
    for (const auto& item : cases) {
        uint8_t id[16];
        for (int i = 0; i < 4; ++i)
            store32(id + 4 * i, item.words[i]);
        EXPECT_EQ(entryHash(id), item.hash) << item.words[0];
    }
}

TEST(DiskCacheFormat, FreeRunsOfABitmap)
{
    // A set bit is a block in use. Blocks 2 to 4, 9 to 19 and 21 to 99 stay clear, which gives
    // free runs of 3, 11 and 79 blocks.
    uint8_t bitmap[64] = {};
    for (uint32_t i : { 0u, 1u, 5u, 6u, 7u, 8u, 20u })
        setBit(bitmap, i);
    for (uint32_t i = 100; i < 512; ++i)
        setBit(bitmap, i);
    uint16_t freeBlocks = 0, longest = 0;
    countFree(bitmap, &freeBlocks, &longest);
    EXPECT_EQ(freeBlocks, 3 + 11 + 79);
    EXPECT_EQ(longest, 79);
    // Smallest run that fits, first of equal ones.
    EXPECT_EQ(findRun(bitmap, 1), 2);
    // The run of 3 at block 2 is too short, and the run of 11 at block 9 is preferred to the
    // longer one at 21.
    EXPECT_EQ(findRun(bitmap, 4), 9);
    EXPECT_EQ(findRun(bitmap, 12), 21);
    // The longest run has 79 blocks, so a request for 80 yields -1 rather than a shorter run.
    EXPECT_EQ(findRun(bitmap, 80), -1);
}

// A damaged header is not trusted: the file is rebuilt empty.
TEST(DiskCacheFormat, DamagedHeaderRebuildsTheFile)
{
    // Each case alters one header byte. A delta of -1 turns revision 5 into 4, and a delta of 1
    // turns the limit 33554432 into 33554433, which is no multiple of a cluster.
    const struct {
        const char* name;
        size_t offset;
        int delta; // added to the byte; the checksum is fixed up when fix is set
        bool fix;
    } cases[] = {
        { "revision 4", 12, -1, true },
        { "checksum off by one", 0, 1, false },
        { "magic", 4, 1, true },
        { "size limit not whole clusters", 72, 1, true },
        { "hash table moved", 48, 1, true },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        ScratchDirectory directory("header");
        DiskCacheId id = makeId(7);
        {
            DiskCache cache(directory.wide(), 32u << 20);
            uint16_t source = cache.registerSource(u"host", 80);
            ASSERT_EQ(storeBytes(cache, source, id, patternFor(id, 1000)), kStatusSuccess);
        }
        std::vector<uint8_t> header = readFile(directory.file("cache.dat"));
        header.resize(kHeaderBytes);
        header[item.offset] = uint8_t(header[item.offset] + item.delta);
        // Resealing makes the checksum agree with the altered byte, so the check of the field
        // itself has to refuse the header. Without it these cases would only repeat the checksum
        // case.
        if (item.fix)
            sealHeader(header.data());
        writeAt(directory.file("cache.dat"), 0, header);

        DiskCache cache(directory.wide(), 32u << 20);
        ASSERT_TRUE(cache.isOpen());
        EXPECT_TRUE(cache.rebuiltAtOpen());
        uint16_t source = cache.registerSource(u"host", 80);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(fetchBytes(cache, source, id, &bytes), kErrFileNotFound);
        EXPECT_TRUE(problemsOf(cache).empty());
    }
}

// Numbers read from the file are checked before use; a damaged table
// rebuilds the file at the next open instead of being followed.
TEST(DiskCacheFormat, DamagedTablesAreNotFollowed)
{
    // Each case breaks one number that a lookup or a store would otherwise follow. The bad hash
    // slot is number 10, the one the stored id hashes to, and it names page 0x180 = 384 = 6 * 64,
    // the first page of cluster 6, where entry data lies.
    const struct {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "free count above 512", 4096 + 6 * 16 + 6, { 0x01, 0x04 } },
        { "unknown cluster kind", 4096 + 6 * 16 + 4, { 0x07, 0x00 } },
        { "hash slot names a data page", 161 * 4096 + 10 * 4, { 0x80, 0x01, 0x00, 0x00 } },
        { "directory count above 146", 193 * 4096, { 0xFF, 0x00 } },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        ScratchDirectory directory("tables");
        DiskCacheId id = makeId(1, 2, 3, 4); // hash 10
        {
            DiskCache cache(directory.wide(), 32u << 20);
            uint16_t source = cache.registerSource(u"host", 80);
            ASSERT_EQ(storeBytes(cache, source, id, patternFor(id, 1000)), kStatusSuccess);
        }
        writeAt(directory.file("cache.dat"), item.offset, item.bytes);
        {
            DiskCache cache(directory.wide(), 32u << 20);
            uint16_t source = cache.registerSource(u"host", 80);
            std::vector<uint8_t> bytes;
            Status status = fetchBytes(cache, source, id, &bytes);
            // Both outcomes are accepted: the damage may be noticed while opening, which leaves an
            // empty cache, or only when the lookup runs into it.
            EXPECT_TRUE(status == kErrFileNotFound || status == kErrIoFailed) << std::hex << status;
        }
        // Whichever way the session before ended, this open has to produce a usable file without
        // inconsistencies.
        DiskCache cache(directory.wide(), 32u << 20);
        ASSERT_TRUE(cache.isOpen());
        EXPECT_TRUE(problemsOf(cache).empty());
    }
}

} // namespace
