#include "common/base/SystemWrappers.h"

#include "common/base/Lock.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "platform/registry/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Sector size assumed where no block device tells its own.
constexpr uint32_t kDefaultSectorSize = 512;
// The third word of the volume record; the disk cache expects it.
constexpr uint32_t kVolumeReservedWord = 0xFFFFFF;

int accessFlags(uint32_t flags)
{
    if (flags & kFileWrite)
        return O_WRONLY;
    if (flags & kFileReadWrite)
        return O_RDWR;
    return O_RDONLY;
}

int creationFlags(uint32_t flags)
{
    if ((flags & kFileCreateNew) == kFileCreateNew)
        return O_CREAT | O_EXCL;
    if ((flags & kFileCreateAlways) == kFileCreateAlways)
        return O_CREAT | O_TRUNC;
    if (flags & kFileOpenAlways)
        return O_CREAT;
    if (flags & kFileTruncateExisting)
        return O_TRUNC;
    return 0;
}

int openWithFallback(const std::string& path, int openFlags, mode_t mode)
{
    int fd = ::open(path.c_str(), openFlags, mode);
    if (fd >= 0 || errno != EINVAL || !(openFlags & O_DIRECT))
        return fd;
    // The file system refuses O_DIRECT. The kernel checks that only after it
    // has created the file, so an exclusive create has already happened and
    // must not be repeated as exclusive.
    openFlags &= ~O_DIRECT;
    if ((openFlags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))
        openFlags &= ~O_EXCL;
    return ::open(path.c_str(), openFlags, mode);
}

FileHandle openLocked(const std::string& path, uint32_t flags, uint32_t mode)
{
    int openFlags = accessFlags(flags) | creationFlags(flags) | O_CLOEXEC;
    // Linux would truncate a file opened for reading; the system's contract
    // refuses truncate-existing without write access.
    if ((openFlags & O_TRUNC) && !(openFlags & O_CREAT) && (openFlags & O_ACCMODE) == O_RDONLY) {
        errno = EINVAL;
        return kInvalidFileHandle;
    }
    if (flags & kFileWriteThrough)
        openFlags |= O_DSYNC;
    if (flags & kFileNoBuffering)
        openFlags |= O_DIRECT;

    int fd = openWithFallback(path, openFlags, static_cast<mode_t>(mode));
    if (fd < 0)
        return kInvalidFileHandle;
    // Sharing none: a second handle on the same file is refused, as long as
    // it is opened through here too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return kInvalidFileHandle;
    }
    if (flags & kFileDeleteOnClose)
        ::unlink(path.c_str()); // the open descriptor keeps the data until it is closed
    if ((flags & kFileAppend) && ::lseek(fd, 0, SEEK_END) < 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return kInvalidFileHandle;
    }
    return fd;
}

// Logical sector size of the block device with the number given, from sysfs.
// A partition has no queue folder of its own; its disk (the parent) has.
uint32_t deviceSectorSize(dev_t device)
{
    char base[64];
    std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", major(device), minor(device));
    for (const char* suffix : { "/queue/logical_block_size", "/../queue/logical_block_size" }) {
        std::string text;
        if (platform::readWholeFile(std::string(base) + suffix, text, 64) != 0)
            continue;
        unsigned long size = std::strtoul(text.c_str(), nullptr, 10);
        if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0)
            return static_cast<uint32_t>(size);
    }
    return kDefaultSectorSize;
}

struct ThreadStart {
    void (*function)(void*) = nullptr;
    void* argument = nullptr;
    uint32_t threadId = 0;
    sem_t started; // POSIX allows destroying it right after the wait returns
};

void* runThread(void* raw)
{
    auto* start = static_cast<ThreadStart*>(raw);
    void (*function)(void*) = start->function;
    void* argument = start->argument;
    start->threadId = static_cast<uint32_t>(::syscall(SYS_gettid));
    ::sem_post(&start->started); // start belongs to the caller from here on
    function(argument);
    return nullptr;
}

thread_local void* tlsSlots[kTlsSlotCount];

std::atomic<bool> winSockStarted { false };

} // namespace

std::string fileSystemPath(const char16_t* path)
{
    if (!path)
        return {};
    std::string native = toUtf8(path);
    for (char& c : native) {
        if (c == '\\')
            c = '/';
    }
    return native;
}

FileHandle openFile(const char16_t* path, uint32_t flags, uint32_t mode)
{
    if (!path || !path[0]) {
        errno = ENOENT;
        return kInvalidFileHandle;
    }
    std::string native = fileSystemPath(path);
    if (!(flags & kFileAppend))
        return openLocked(native, flags, mode);
    lockGlobal();
    FileHandle fd = openLocked(native, flags, mode);
    int error = errno;
    unlockGlobal();
    errno = error;
    return fd;
}

int removeFile(const char16_t* path)
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    return ::remove(fileSystemPath(path).c_str());
}

int renameFile(const char16_t* oldPath, const char16_t* newPath)
{
    if (!oldPath || !newPath) {
        errno = EINVAL;
        return -1;
    }
    return ::rename(fileSystemPath(oldPath).c_str(), fileSystemPath(newPath).c_str());
}

Status getVolumeSectorSize(const char16_t* path, VolumeSectorSize* out)
{
    if (!path || !out)
        return kErrInvalidArgument;
    std::string native = fileSystemPath(path);
    struct stat info;
    uint32_t sectorSize = kDefaultSectorSize;
    if (::stat(native.c_str(), &info) == 0 || ::stat(platform::parentFolder(native).c_str(), &info) == 0)
        sectorSize = deviceSectorSize(info.st_dev);
    *out = VolumeSectorSize { sectorSize, sectorSize, kVolumeReservedWord };
    return kStatusSuccess;
}

uint32_t startThread(void (*function)(void*), void* argument)
{
    if (!function)
        return 0;
    ThreadStart start;
    start.function = function;
    start.argument = argument;
    if (::sem_init(&start.started, 0, 0) != 0)
        return 0;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int error = ::pthread_create(&thread, &attributes, runThread, &start);
    pthread_attr_destroy(&attributes);
    if (error == 0) {
        while (::sem_wait(&start.started) != 0 && errno == EINTR) { }
    }
    ::sem_destroy(&start.started);
    return error == 0 ? start.threadId : 0;
}

void* tlsGet(uint32_t slot)
{
    return slot < kTlsSlotCount ? tlsSlots[slot] : nullptr;
}

bool tlsSet(uint32_t slot, void* value)
{
    if (slot >= kTlsSlotCount)
        return false;
    tlsSlots[slot] = value;
    return true;
}

void sleepMs(uint32_t milliseconds)
{
    struct timespec remaining
        = { static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L };
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) { }
}

bool startWinSock()
{
    if (winSockStarted.load(std::memory_order_acquire))
        return true;
    lockGlobal();
    if (!winSockStarted.load(std::memory_order_relaxed)) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (::sigaction(SIGPIPE, &ignore, nullptr) == 0)
            winSockStarted.store(true, std::memory_order_release);
        else
            logPrintf(gErrorChannel, u"could not initialized WinSock version 2.2\n");
    }
    unlockGlobal();
    return winSockStarted.load(std::memory_order_acquire);
}
