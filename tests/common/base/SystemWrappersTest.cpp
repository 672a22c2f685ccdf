/*
 * Runs the system wrappers against the real kernel: opening, renaming and removing files, sector
 * sizes, threads with their slots, and the socket start-up. Paths are built as UTF-8 in temporary
 * folders and turned into UTF-16 by wide() before they reach a wrapper. The outcome is then read
 * back through plain POSIX or standard library calls, so a wrapper is not checked by itself. The
 * start-up test runs in a child process because it changes how signals are handled process-wide.
 */
#include "common/base/SystemWrappers.h"

#include "common/base/Lock.h"
#include "common/base/Utf8.h"
#include "platform/registry/AtomicFile.h"
#include "platform/registry/ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using testsupport::runInChild;
using testsupport::ScratchFolder;

namespace {

std::u16string wide(const std::string& path)
{
    return fromUtf8(path);
}

// A read that fails gives "<missing>", so a table row can tell an absent file from an empty one.
std::string contentOf(const std::string& path)
{
    std::string text;
    return platform::readWholeFile(path, text, 1 << 20) == 0 ? text : "<missing>";
}

} // namespace

TEST(OpenFile, FlagWordsMapToAccessAndCreation)
{
    struct Case {
        const char* label;
        uint32_t flags;
        bool fileExists; // holds "older" before the open
        bool opens;
        const char* afterWritingNew; // the file after writing "new" through the handle
    };
    // Three bytes are written over the five of "older", so the remaining text shows what the open
    // did: "newer" means the data was kept and writing began at 0, "new" that the file was emptied
    // or created, and "oldernew" that writing began at the end.
    const Case cases[] = {
        { "open existing, read", 0, true, true, "older" },
        { "open existing, missing", 0, false, false, "<missing>" },
        { "create always", kFileCreateAlways | kFileWrite, true, true, "new" },
        { "create always, missing", kFileCreateAlways | kFileWrite, false, true, "new" },
        { "create new, exists", kFileCreateNew | kFileWrite, true, false, "older" },
        { "create new", kFileCreateNew | kFileWrite, false, true, "new" },
        { "open always keeps data", kFileOpenAlways | kFileReadWrite, true, true, "newer" },
        { "open always creates", kFileOpenAlways | kFileReadWrite, false, true, "new" },
        { "truncate existing", kFileTruncateExisting | kFileWrite, true, true, "new" },
        { "truncate existing, missing", kFileTruncateExisting | kFileWrite, false, false, "<missing>" },
        { "truncate without write access", kFileTruncateExisting, true, false, "older" },
        { "append", kFileAppend | kFileOpenAlways | kFileWrite, true, true, "oldernew" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        const std::string path = scratch / "file";
        if (c.fileExists) {
            ASSERT_EQ(platform::writeFileAtomically(path, "older"), 0);
        }
        // The folder is new for each row, so no file is left from the row before. In the read-only
        // row the write below fails and its result is ignored; the content must still be "older".
        FileHandle fd = openFile(wide(path).c_str(), c.flags);
        EXPECT_EQ(fd != kInvalidFileHandle, c.opens);
        if (fd != kInvalidFileHandle) {
            (void)::write(fd, "new", 3);
            ::close(fd);
        }
        EXPECT_EQ(contentOf(path), c.afterWritingNew);
    }
}

TEST(OpenFile, SystemFlagsReachTheDescriptor)
{
    ScratchFolder scratch;
    const std::string path = scratch / "file";
    FileHandle fd = openFile(wide(path).c_str(), kFileCreateAlways | kFileReadWrite | kFileWriteThrough);
    ASSERT_NE(fd, kInvalidFileHandle);
    // Write-through appears as a status flag of the open file, while close-on-exec is a flag of
    // the descriptor, so two different fcntl queries are needed. The second flag keeps the handle
    // out of programs started later.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_DSYNC, O_DSYNC);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    // Nobody else may open the file meanwhile.
    EXPECT_EQ(openFile(wide(path).c_str(), 0), kInvalidFileHandle);
    ::close(fd);
    // The same open succeeds once the first handle is closed, so the exclusion lasts no longer
    // than the handle.
    fd = openFile(wide(path).c_str(), 0);
    EXPECT_NE(fd, kInvalidFileHandle);
    ::close(fd);

    // Delete on close: the name is gone at once, the data stays reachable.
    fd = openFile(wide(scratch / "scratch").c_str(), kFileCreateNew | kFileReadWrite | kFileDeleteOnClose);
    ASSERT_NE(fd, kInvalidFileHandle);
    EXPECT_FALSE(std::filesystem::exists(scratch / "scratch"));
    // Explicit offsets leave the file position alone, so the read needs no seek back to the start.
    EXPECT_EQ(::pwrite(fd, "abc", 3, 0), 3);
    char back[3];
    EXPECT_EQ(::pread(fd, back, 3, 0), 3);
    ::close(fd);
}

TEST(OpenFile, NoBufferingFallsBackWhereTheFileSystemRefusesIt)
{
    // procfs refuses O_DIRECT everywhere; tmpfs does on kernels before 6.6.
    FileHandle fd = openFile(u"/proc/self/status", kFileNoBuffering);
    ASSERT_NE(fd, kInvalidFileHandle);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_DIRECT, 0);
    // Direct I/O usually demands aligned addresses and lengths. A 16-byte read into a stack buffer
    // works because the flag was dropped.
    char buffer[16];
    EXPECT_GT(::read(fd, buffer, sizeof buffer), 0);
    ::close(fd);

    ScratchFolder memory("/dev/shm");
    ASSERT_FALSE(memory.path().empty());
    // A refused O_DIRECT open can already have created the file. With create-new, a simple second
    // try would then find that file and fail, so the fallback has to cope with its own leftover.
    fd = openFile(wide(memory / "cache.dat").c_str(), kFileCreateNew | kFileReadWrite | kFileNoBuffering);
    ASSERT_NE(fd, kInvalidFileHandle);
    ::close(fd);
    EXPECT_TRUE(std::filesystem::exists(memory / "cache.dat"));
}

TEST(FileNames, BackslashesAreSeparatorsForRemoveAndRename)
{
    ScratchFolder scratch;
    ASSERT_EQ(platform::writeFileAtomically(scratch / "a", "x"), 0);
    // A backslash is an ordinary character in a Linux file name. Without translation, the call
    // would look for a file beside the folder whose name contains the backslash.
    EXPECT_EQ(renameFile(wide(scratch.path() + "\\a").c_str(), wide(scratch.path() + "\\b").c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(scratch / "b"));
    EXPECT_EQ(removeFile(wide(scratch.path() + "\\b").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(scratch / "b"));
    // The file is already gone, so a second removal reports failure rather than success.
    EXPECT_EQ(removeFile(wide(scratch.path() + "\\b").c_str()), -1);
    EXPECT_EQ(renameFile(nullptr, u"x"), -1);
}

TEST(VolumeSectorSize, ComesFromTheDeviceOrDefaultsTo512)
{
    ScratchFolder scratch;
    ScratchFolder memory("/dev/shm");
    struct Case {
        std::string path;
        bool tmpfs;
    };
    const Case cases[] = {
        { scratch.path(), false },
        { scratch / "not-yet-created.dat", false }, // the folder's volume
        { memory / "cache.dat", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        VolumeSectorSize size = {};
        ASSERT_EQ(getVolumeSectorSize(wide(c.path).c_str(), &size), kStatusSuccess);
        EXPECT_EQ(size.alignment, size.sectorSize);
        EXPECT_EQ(size.reserved, 0xFFFFFFu);
        EXPECT_GE(size.sectorSize, 512u);
        // A power of two has no bit in common with the number below it: 4096 & 4095 is 0, while
        // 1536 & 1535 is 1024.
        EXPECT_EQ(size.sectorSize & (size.sectorSize - 1), 0u);
        if (c.tmpfs) {
            EXPECT_EQ(size.sectorSize, 512u);
        }
    }
    VolumeSectorSize size;
    EXPECT_EQ(getVolumeSectorSize(nullptr, &size), kErrInvalidArgument);
}

TEST(Threads, StartThreadRunsTheFunctionAndReturnsItsId)
{
    struct Shared {
        Semaphore done;
        uint32_t idSeenInside = 0;
        // Starts non-null, so the null expected later can come only from the new thread's own read
        // of its empty slot.
        void* tlsSeenInside = reinterpret_cast<void*>(1);
    } shared;
    ASSERT_TRUE(tlsSet(3, &shared));
    uint32_t id = startThread(
        [](void* raw) {
            auto* s = static_cast<Shared*>(raw);
            s->idSeenInside = static_cast<uint32_t>(::syscall(SYS_gettid));
            s->tlsSeenInside = tlsGet(3); // slots are per thread
            tlsSet(3, raw);
            // Posting comes last. The waiting thread then reads fields that are fully written, and
            // this thread no longer touches the object on the other's stack.
            s->done.post();
        },
        &shared);
    shared.done.wait();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id, shared.idSeenInside);
    EXPECT_NE(id, static_cast<uint32_t>(::syscall(SYS_gettid)));
    EXPECT_EQ(shared.tlsSeenInside, nullptr);
    // The new thread stored a value in slot 3 too, and this thread's entry must not have changed.
    EXPECT_EQ(tlsGet(3), &shared);

    EXPECT_FALSE(tlsSet(kTlsSlotCount, &shared));
    EXPECT_EQ(tlsGet(kTlsSlotCount), nullptr);
    EXPECT_EQ(startThread(nullptr, nullptr), 0u);
}

TEST(WinSock, StartingIgnoresSigpipeSoWritesToClosedPeersFail)
{
    // Ignoring SIGPIPE lasts for the rest of a process, so a child keeps it from the other tests.
    // The start-up is called twice because repeating it must succeed as well. Codes 1 to 3 tell
    // which step failed.
    int status = runInChild([] {
        if (!startWinSock() || !startWinSock())
            return 1;
        int ends[2];
        if (::pipe(ends) != 0)
            return 2;
        ::close(ends[0]);
        // Without the start-up this write would kill the process.
        return ::write(ends[1], "x", 1) == -1 && errno == EPIPE ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}
