// The whole-file reader on files that are not what a path promises: FIFOs
// with and without a writer, devices, folders, files larger than the cap and
// files whose size says nothing. Each read runs in a child process, so a
// reader that blocks fails its case instead of hanging the run.
#include "platform/registry/AtomicFile.h"
#include "support/InChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    bool finished = false; // false: the read blocked
    int error = -1;
    size_t bytes = 0;
};

Outcome readInChild(const std::string& path, size_t maxBytes)
{
    const testsupport::ChildAnswer answer = testsupport::runInChild([&] {
        std::string out;
        const int error = platform::readWholeFile(path, out, maxBytes);
        return std::to_string(error) + " " + std::to_string(out.size());
    });
    Outcome outcome;
    outcome.finished
        = answer.finished && std::sscanf(answer.bytes.c_str(), "%d %zu", &outcome.error, &outcome.bytes) == 2;
    return outcome;
}

class WholeFileRead : public ::testing::Test {
protected:
    WholeFileRead()
    {
        std::string pattern = ::testing::TempDir() + "whole_file.XXXXXX";
        folder = mkdtemp(pattern.data());
    }
    ~WholeFileRead() override
    {
        if (writeEnd >= 0)
            close(writeEnd);
        fs::remove_all(folder);
    }

    std::string file(const std::string& name, size_t size)
    {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path.string();
    }

    fs::path folder;
    int writeEnd = -1;
};

TEST_F(WholeFileRead, ReadsRegularFilesUpToTheCapAndRefusesEverythingElse)
{
    constexpr size_t kCap = 4096;
    const std::string idleFifo = (folder / "idle.fifo").string();
    ASSERT_EQ(mkfifo(idleFifo.c_str(), 0600), 0);
    // A FIFO whose writer stays: whatever it sent, a read to its end never ends.
    const std::string feedingFifo = (folder / "feeding.fifo").string();
    ASSERT_EQ(mkfifo(feedingFifo.c_str(), 0600), 0);
    writeEnd = open(feedingFifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writeEnd, 0);
    ASSERT_EQ(write(writeEnd, "[a] 1\n", 6), 6);

    struct Case {
        const char* what;
        std::string path;
        size_t maxBytes;
        int error;
        size_t bytes;
    };
    const Case cases[] = {
        { "a small file", file("small.ini", 100), kCap, 0, 100 },
        { "a file of exactly the cap", file("full.ini", kCap), kCap, 0, kCap },
        { "a file one byte over the cap", file("over.ini", kCap + 1), kCap, EFBIG, 0 },
        { "an empty file", file("empty.ini", 0), kCap, 0, 0 },
        { "a missing file", (folder / "missing.ini").string(), kCap, ENOENT, 0 },
        { "a folder", folder.string(), kCap, EINVAL, 0 },
        { "a FIFO nobody writes", idleFifo, kCap, EINVAL, 0 },
        { "a FIFO whose writer stays", feedingFifo, kCap, EINVAL, 0 },
        { "an endless device", "/dev/zero", kCap, EINVAL, 0 },
        { "an empty device", "/dev/null", kCap, EINVAL, 0 },
        // Files of /proc say they are empty: the read goes by what comes.
        { "a file whose size says 0", "/proc/self/status", size_t { 1 } << 20, 0, size_t(-1) },
        { "a file whose size says 0, over the cap", "/proc/self/status", 16, EFBIG, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = readInChild(c.path, c.maxBytes);
        ASSERT_TRUE(outcome.finished) << "the read blocked";
        EXPECT_EQ(outcome.error, c.error) << std::strerror(outcome.error);
        if (c.bytes == size_t(-1))
            EXPECT_GT(outcome.bytes, 16u);
        else
            EXPECT_EQ(outcome.bytes, c.bytes);
    }
}

} // namespace
