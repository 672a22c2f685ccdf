// Reads of "cache.dat" are copied out of a mapping of the file. Another
// program may cut the file while it is open: a mapped read of the lost end
// must come back short, as pread would, and must not swallow a SIGBUS that
// the cache did not cause.
#include "DiskCacheTestSupport.h"

#include "common/dbase/CacheFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace dctest;

namespace {

std::vector<uint8_t> bytesAt(uint64_t offset, size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t((offset + i) * 167 + 3);
    return bytes;
}

std::unique_ptr<CacheFile> openMapped(const std::string& path, CacheFileOpen mode)
{
    CacheFileFlags flags;
    flags.mappedReads = true;
    std::unique_ptr<CacheFile> file;
    EXPECT_EQ(posixCacheFileSystem().open(path, mode, flags, &file), kStatusSuccess);
    return file;
}

TEST(DiskCacheMappedReads, FileCutByAnotherProgramReadsShort)
{
    ScratchDirectory directory("mapped-cut");
    std::string path = directory.file("cache.dat");
    std::unique_ptr<CacheFile> file = openMapped(path, CacheFileOpen::createNew);
    ASSERT_TRUE(file);
    const std::vector<uint8_t> written = bytesAt(0, 256 * 1024);
    ASSERT_EQ(file->writeAt(0, written.data(), written.size()), kStatusSuccess);
    std::vector<uint8_t> got(written.size());
    size_t done = 0;
    ASSERT_EQ(file->readAt(0, got.data(), got.size(), &done), kStatusSuccess);
    ASSERT_EQ(done, written.size());

    constexpr uint64_t kLeft = 10000;
    ::truncate(path.c_str(), kLeft);
    const struct {
        uint64_t offset;
        size_t length;
        size_t expected;
    } reads[] = {
        { 200 * 1024, 8192, 0 }, // wholly in the lost end
        { 4096, 65536, kLeft - 4096 }, // across the new end
        { 0, 4096, 4096 }, // before it
    };
    for (const auto& read : reads) {
        SCOPED_TRACE("read at " + std::to_string(read.offset));
        std::vector<uint8_t> bytes(read.length, 0xEE);
        size_t count = 99;
        ASSERT_EQ(file->readAt(read.offset, bytes.data(), bytes.size(), &count), kStatusSuccess);
        ASSERT_EQ(count, read.expected);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + count, written.begin() + read.offset));
    }
    // Written again, the file serves its new end.
    ASSERT_EQ(file->writeAt(128 * 1024, written.data(), 4096), kStatusSuccess);
    std::vector<uint8_t> again(4096);
    ASSERT_EQ(file->readAt(128 * 1024, again.data(), again.size(), &done), kStatusSuccess);
    ASSERT_EQ(done, 4096u);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), written.begin()));
}

// The guard takes only faults inside its own copy: any other SIGBUS still
// ends the process (here, a mapping of the test's own past the end of its file).
TEST(DiskCacheMappedReadsDeathTest, OtherBusErrorsStillEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchDirectory directory("mapped-foreign");
    std::string path = directory.file("cache.dat");
    std::unique_ptr<CacheFile> file = openMapped(path, CacheFileOpen::createNew); // installs the guard
    ASSERT_TRUE(file);
    std::string other = directory.file("other");
    int fd = ::open(other.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    auto* map = static_cast<volatile uint8_t*>(::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
    ASSERT_NE(map, MAP_FAILED);
    EXPECT_DEATH({ (void)map[4096]; }, "");
    ::munmap(const_cast<uint8_t*>(map), 8192);
    ::close(fd);
}

} // namespace
