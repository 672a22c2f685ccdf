// Reads of the cache file: they must give exactly what a second plain handle
// gives as the file grows and shrinks (also under another program's hands),
// and the engine above them must turn a short or damaged record into a miss,
// never a fault or other bytes.
#include "DiskCacheTestSupport.h"

#include "common/dbase/CacheFile.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace dctest;

namespace {

constexpr uint64_t kMegabyte = 1u << 20;

std::vector<uint8_t> bytesAt(uint64_t offset, size_t length, uint8_t salt)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t((offset + i) * 131 + salt);
    return bytes;
}

struct FileStep {
    enum Kind { Write, WriteElsewhere, SetSize, Read } kind;
    uint64_t offset; // or the new size
    size_t length;
};

TEST(CacheFileReads, FileReadsMatchPreadAsTheFileChanges)
{
    // Each case runs its steps on a mapped handle (and, for WriteElsewhere,
    // on a second plain handle of the same file); every Read compares the
    // mapped handle with a plain one, bytes and count.
    const struct {
        const char* name;
        std::vector<FileStep> steps;
    } cases[] = {
        { "within the file",
            { { FileStep::Write, 0, 20000 }, { FileStep::Read, 0, 4096 }, { FileStep::Read, 5000, 9000 } } },
        { "across and past the end",
            { { FileStep::Write, 0, 10000 }, { FileStep::Read, 8192, 4096 }, { FileStep::Read, 10000, 10 },
                { FileStep::Read, 20000, 512 } } },
        { "growth by its own writes",
            { { FileStep::Write, 0, 4096 }, { FileStep::Read, 0, 4096 }, { FileStep::Write, 3 * kMegabyte, 8192 },
                { FileStep::Read, 3 * kMegabyte, 8192 }, { FileStep::Read, kMegabyte, 4096 } } },
        { "shrunk, then read beyond the new end",
            { { FileStep::Write, 0, 65536 }, { FileStep::Read, 40000, 8192 }, { FileStep::SetSize, 4096, 0 },
                { FileStep::Read, 0, 8192 }, { FileStep::Read, 40000, 8192 }, { FileStep::Write, 50000, 100 },
                { FileStep::Read, 49000, 2000 } } },
        { "grown by setSize",
            { { FileStep::Write, 0, 100 }, { FileStep::SetSize, 100000, 0 }, { FileStep::Read, 90000, 8192 } } },
        { "grown through another handle",
            { { FileStep::Write, 0, 4096 }, { FileStep::Read, 0, 4096 }, { FileStep::WriteElsewhere, 8192, 8192 },
                { FileStep::Read, 4096, 16384 }, { FileStep::Read, 8192, 8192 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory("mapped-file");
        CacheFileSystem& fs = posixCacheFileSystem();
        std::unique_ptr<CacheFile> mapped, plain;
        CacheFileFlags mappedReads;
        mappedReads.mappedReads = true;
        ASSERT_EQ(fs.open(directory.file("f"), CacheFileOpen::createNew, mappedReads, &mapped), kStatusSuccess);
        ASSERT_EQ(fs.open(directory.file("f"), CacheFileOpen::readWrite, {}, &plain), kStatusSuccess);
        uint8_t salt = 0;
        for (const FileStep& step : c.steps) {
            switch (step.kind) {
            case FileStep::Write:
            case FileStep::WriteElsewhere: {
                std::vector<uint8_t> bytes = bytesAt(step.offset, step.length, ++salt);
                CacheFile& file = step.kind == FileStep::Write ? *mapped : *plain;
                ASSERT_EQ(file.writeAt(step.offset, bytes.data(), bytes.size()), kStatusSuccess);
                break;
            }
            case FileStep::SetSize:
                ASSERT_EQ(mapped->setSize(step.offset), kStatusSuccess);
                break;
            case FileStep::Read: {
                std::vector<uint8_t> got(step.length, 0xEE), expected(step.length, 0xEE);
                size_t gotCount = 99, expectedCount = 99;
                ASSERT_EQ(mapped->readAt(step.offset, got.data(), got.size(), &gotCount), kStatusSuccess);
                ASSERT_EQ(plain->readAt(step.offset, expected.data(), expected.size(), &expectedCount), kStatusSuccess);
                EXPECT_EQ(gotCount, expectedCount) << "read at " << step.offset;
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + gotCount, expected.begin()))
                    << "read at " << step.offset;
                break;
            }
            }
        }
    }
}

Status fetchChecked(DiskCache& cache, uint16_t source, const DiskCacheId& id, uint32_t length)
{
    std::vector<uint8_t> bytes;
    Status status = fetchBytes(cache, source, id, &bytes);
    if (status == kStatusSuccess && bytes != patternFor(id, length))
        return kErrDecodeFailed; // wrong bytes: never acceptable
    return status;
}

TEST(CacheFileReads, EntriesStoredWhileTheFileGrowsReadBack)
{
    // The file starts small and grows with every new cluster; each entry is
    // read back right after it is stored and again after a reopen.
    ScratchDirectory directory("mapped-growth");
    constexpr uint32_t kEntries = 300;
    constexpr uint32_t kLength = 60000;
    {
        DiskCache cache(directory.wide(), 64 * kMegabyte);
        uint16_t source = cache.registerSource(u"host", 80);
        const uint64_t startSize = std::filesystem::file_size(directory.file("cache.dat"));
        for (uint32_t i = 0; i < kEntries; ++i) {
            ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), kLength)), kStatusSuccess);
            ASSERT_EQ(fetchChecked(cache, source, makeId(i), kLength), kStatusSuccess) << i;
        }
        EXPECT_GT(std::filesystem::file_size(directory.file("cache.dat")), startSize + 8 * kMegabyte);
    }
    DiskCache cache(directory.wide(), 64 * kMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    for (uint32_t i = 0; i < kEntries; ++i)
        EXPECT_EQ(fetchChecked(cache, source, makeId(i), kLength), kStatusSuccess) << i;
}

TEST(CacheFileReads, TruncatedFileNeverFaultsOrServesWrongBytes)
{
    // The file loses its end while closed: entries whose data went are
    // misses or failures, the rest read back exactly.
    ScratchDirectory directory("mapped-truncated");
    constexpr uint32_t kEntries = 120;
    constexpr uint32_t kLength = 60000;
    uint32_t lastBlock = 0;
    {
        DiskCache cache(directory.wide(), 64 * kMegabyte);
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t i = 0; i < kEntries; ++i)
            ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), kLength)), kStatusSuccess);
        cache.forEachEntry([&](const DiskCacheListing& entry) { lastBlock = std::max(lastBlock, entry.location); });
    }
    // Cut through the middle of the last entry's data.
    std::filesystem::resize_file(directory.file("cache.dat"), uint64_t(lastBlock) * 512 + 20000);
    DiskCache cache(directory.wide(), 64 * kMegabyte);
    uint16_t source = cache.registerSource(u"host", 80);
    uint32_t present = 0;
    for (uint32_t i = 0; i < kEntries; ++i) {
        Status status = fetchChecked(cache, source, makeId(i), kLength);
        EXPECT_TRUE(status == kStatusSuccess || status == kErrFileNotFound || status == kErrIoFailed)
            << i << ": " << std::hex << status;
        present += status == kStatusSuccess;
    }
    EXPECT_LT(present, kEntries);
    // New entries after the cut are stored and read back.
    for (uint32_t i = 0; i < 20; ++i) {
        ASSERT_EQ(storeBytes(cache, source, makeId(1000 + i), patternFor(makeId(1000 + i), kLength)), kStatusSuccess);
        EXPECT_EQ(fetchChecked(cache, source, makeId(1000 + i), kLength), kStatusSuccess);
    }
}

TEST(CacheFileReads, RecordDamagedWhileOpenReadsAsAMiss)
{
    // Bytes of an entry change on disk under an open cache: every kind of
    // damage is a miss, never other bytes.
    constexpr uint32_t kLength = 3000; // 3032 bytes with the record: 6 blocks
    constexpr uint32_t kRecordAt = 6 * 512 - 32;
    const struct {
        const char* name;
        uint32_t offset; // within the entry's blocks
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "record magic", kRecordAt + 0, { 0x00 } },
        { "length beyond the blocks", kRecordAt + 4, { 0xFF, 0xFF, 0x00, 0x00 } },
        { "shorter length", kRecordAt + 4, { 0x10, 0x00, 0x00, 0x00 } },
        { "id", kRecordAt + 9, { 0x5A } },
        { "checksum", kRecordAt + 24, { 0x01 } },
        { "payload byte", 1234, { 0x77 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory("mapped-damaged");
        DiskCache cache(directory.wide(), 32 * kMegabyte);
        uint16_t source = cache.registerSource(u"host", 80);
        ASSERT_EQ(storeBytes(cache, source, makeId(1), patternFor(makeId(1), kLength)), kStatusSuccess);
        ASSERT_EQ(storeBytes(cache, source, makeId(2), patternFor(makeId(2), kLength)), kStatusSuccess);
        ASSERT_EQ(cache.checkpoint(), kStatusSuccess);
        uint32_t block = 0;
        cache.forEachEntry([&](const DiskCacheListing& entry) {
            if (entry.words[0] == 1)
                block = entry.location;
        });
        ASSERT_EQ(fetchChecked(cache, source, makeId(1), kLength), kStatusSuccess);
        patchFile(directory.file("cache.dat"), uint64_t(block) * 512 + c.offset, c.bytes);
        EXPECT_EQ(fetchChecked(cache, source, makeId(1), kLength), kErrFileNotFound);
        EXPECT_EQ(fetchChecked(cache, source, makeId(2), kLength), kStatusSuccess);
    }
}

TEST(CacheFileReads, FileTruncatedByAnotherProgramWhileOpen)
{
    // The file loses its end, or all of its data, while the cache has it
    // open: reads fail or miss, never fault; what is stored afterwards reads
    // back exactly.
    constexpr uint32_t kEntries = 60;
    constexpr uint32_t kLength = 60000;
    const uint64_t metadataBytes = 6 * 262144;
    const struct {
        const char* name;
        uint64_t keep; // bytes of the data region left
    } cases[] = { { "through the data", 2500000 - metadataBytes }, { "all data", 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory("truncated-open");
        DiskCache cache(directory.wide(), 64 * kMegabyte);
        uint16_t source = cache.registerSource(u"host", 80);
        for (uint32_t i = 0; i < kEntries; ++i)
            ASSERT_EQ(storeBytes(cache, source, makeId(i), patternFor(makeId(i), kLength)), kStatusSuccess);
        ASSERT_EQ(cache.checkpoint(), kStatusSuccess);
        std::filesystem::resize_file(directory.file("cache.dat"), metadataBytes + c.keep);
        uint32_t present = 0;
        for (uint32_t i = 0; i < kEntries; ++i) {
            Status status = fetchChecked(cache, source, makeId(i), kLength);
            ASSERT_TRUE(status == kStatusSuccess || status == kErrFileNotFound || status == kErrIoFailed)
                << i << ": " << std::hex << status;
            present += status == kStatusSuccess;
        }
        EXPECT_LT(present, kEntries);
        for (uint32_t i = 0; i < 10; ++i) {
            ASSERT_EQ(storeBytes(cache, source, makeId(500 + i), patternFor(makeId(500 + i), kLength)), kStatusSuccess);
            EXPECT_EQ(fetchChecked(cache, source, makeId(500 + i), kLength), kStatusSuccess);
        }
    }
}

} // namespace
