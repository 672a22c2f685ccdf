#include "common/dbase/CacheFile.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Address space reserved for a mapped file: more than the largest cache file.
// Reads beyond it, or beyond the file's known size, use pread.
constexpr uint64_t kMappedBytes = uint64_t(4) << 30;

// Another program may truncate "cache.dat" while it is open (the flock is
// advisory): a mapped read past the new end then raises SIGBUS. The copy out
// of the mapping runs under a guard that turns that signal, for an address
// inside the copy's source and on the copying thread, into a failed copy;
// every other SIGBUS goes to the handler that was there before.
// Volatile: the copy never reads them, so the compiler would drop the stores
// that only the signal handler sees.
thread_local sigjmp_buf* volatile tRecover = nullptr;
thread_local const uint8_t* volatile tSourceBegin = nullptr;
thread_local const uint8_t* volatile tSourceEnd = nullptr;
struct sigaction previousBusAction;

void onBusError(int signal, siginfo_t* info, void* context)
{
    const auto* address = static_cast<const uint8_t*>(info->si_addr);
    if (tRecover && address >= tSourceBegin && address < tSourceEnd)
        siglongjmp(*tRecover, 1);
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        previousBusAction.sa_sigaction(signal, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
    } else {
        // Returning runs the faulting access again, now under the default action.
        ::sigaction(SIGBUS, &previousBusAction, nullptr);
    }
}

void installBusGuard()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = onBusError;
        // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked, so
        // the copy needs no saved signal mask (a system call per read).
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousBusAction);
    });
}

// Copies length bytes out of the mapping; false when the file no longer
// holds them.
bool guardedCopy(void* to, const uint8_t* from, size_t length)
{
    sigjmp_buf recover;
    if (sigsetjmp(recover, 0) != 0) {
        tRecover = nullptr;
        return false;
    }
    tSourceBegin = from;
    tSourceEnd = from + length;
    tRecover = &recover;
    std::memcpy(to, from, length);
    tRecover = nullptr;
    return true;
}

class PosixCacheFile final : public CacheFile {
public:
    explicit PosixCacheFile(int fd)
        : fd_(fd)
    {
    }
    ~PosixCacheFile() override
    {
        if (map_)
            ::munmap(const_cast<uint8_t*>(map_), kMappedBytes);
        ::close(fd_);
    }

    // Maps the file for reading. The mapping may reach past the end of the
    // file; only the first knownSize_ bytes of it are touched, so a read
    // faults only when another program shrank the file.
    void mapForReads()
    {
        struct stat st;
        if (::fstat(fd_, &st) != 0)
            return;
        void* map = ::mmap(nullptr, kMappedBytes, PROT_READ, MAP_SHARED, fd_, 0);
        if (map == MAP_FAILED)
            return;
        installBusGuard();
        map_ = static_cast<const uint8_t*>(map);
        knownSize_ = uint64_t(st.st_size);
    }

    Status readAt(uint64_t offset, void* data, size_t length, size_t* done) override
    {
        if (map_ && offset <= knownSize_ && length <= knownSize_ - offset && offset + length <= kMappedBytes) {
            if (guardedCopy(data, map_ + offset, length)) {
                *done = length;
                return kStatusSuccess;
            }
            // Shrunk under us: pread says how much is left.
            knownSize_ = 0;
        }
        size_t total = 0;
        while (total < length) {
            ssize_t n = ::pread(fd_, static_cast<char*>(data) + total, length - total, off_t(offset + total));
            if (n < 0 && retryBuffered())
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return kErrIoFailed;
            if (n == 0)
                break;
            total += size_t(n);
        }
        *done = total;
        return kStatusSuccess;
    }

    Status writeAt(uint64_t offset, const void* data, size_t length) override
    {
        size_t total = 0;
        while (total < length) {
            ssize_t n = ::pwrite(fd_, static_cast<const char*>(data) + total, length - total, off_t(offset + total));
            if (n < 0 && retryBuffered())
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return kErrIoFailed;
            total += size_t(n);
        }
        knownSize_ = std::max(knownSize_, offset + length);
        return kStatusSuccess;
    }

    Status sync() override { return ::fdatasync(fd_) == 0 ? kStatusSuccess : kErrIoFailed; }

    Status size(uint64_t* bytes) override
    {
        struct stat st;
        if (::fstat(fd_, &st) != 0)
            return kErrIoFailed;
        *bytes = uint64_t(st.st_size);
        return kStatusSuccess;
    }

    Status setSize(uint64_t bytes) override
    {
        const bool done = ::ftruncate(fd_, off_t(bytes)) == 0;
        // After a failure the size is unknown: pread until writes tell again.
        knownSize_ = done ? bytes : 0;
        return done ? kStatusSuccess : kErrIoFailed;
    }

private:
    // A file system may accept O_DIRECT at open and refuse a transfer later
    // (EINVAL for an alignment it does not serve): carry on buffered.
    bool retryBuffered()
    {
        if (errno != EINVAL)
            return false;
        int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || !(flags & O_DIRECT))
            return false;
        return ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) == 0;
    }

    int fd_;
    const uint8_t* map_ = nullptr;
    uint64_t knownSize_ = 0; // the file holds at least this many bytes, unless another program shrank it
};

class PosixCacheFileSystem final : public CacheFileSystem {
public:
    Status open(
        const std::string& path, CacheFileOpen mode, CacheFileFlags flags, std::unique_ptr<CacheFile>* file) override
    {
        // A symbolic link in place of a cache file is never followed: the
        // cache would format or truncate whatever it points to.
        int oflags = O_CLOEXEC | O_NOFOLLOW;
        switch (mode) {
        case CacheFileOpen::readOnly:
            oflags |= O_RDONLY;
            break;
        case CacheFileOpen::readWrite:
            oflags |= O_RDWR;
            break;
        case CacheFileOpen::createNew:
            oflags |= O_RDWR | O_CREAT | O_EXCL;
            break;
        case CacheFileOpen::createAlways:
            oflags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        }
        int fd = -1;
        do {
            fd = ::open(path.c_str(), oflags | (flags.unbuffered ? O_DIRECT : 0), 0644);
            // tmpfs and some others refuse O_DIRECT at open.
            if (fd < 0 && errno == EINVAL && flags.unbuffered)
                fd = ::open(path.c_str(), oflags, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == ELOOP)
            return kErrInvalidArgument;
        if (fd < 0)
            return errno == ENOENT ? kErrFileNotFound : kErrFileOpenFailed;
        if (flags.exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            return busy ? kErrObjectActive : kErrFileOpenFailed;
        }
        auto opened = std::make_unique<PosixCacheFile>(fd);
        if (flags.mappedReads && !flags.unbuffered)
            opened->mapForReads();
        *file = std::move(opened);
        return kStatusSuccess;
    }

    Status remove(const std::string& path) override
    {
        return ::unlink(path.c_str()) == 0 || errno == ENOENT ? kStatusSuccess : kErrIoFailed;
    }

    Status list(const std::string& directory, std::vector<std::string>* names) override
    {
        DIR* dir = ::opendir(directory.c_str());
        if (!dir)
            return kErrFileNotFound;
        names->clear();
        while (struct dirent* item = ::readdir(dir))
            names->emplace_back(item->d_name);
        ::closedir(dir);
        return kStatusSuccess;
    }

    Status createDirectories(const std::string& directory) override
    {
        for (size_t at = 1; at <= directory.size(); ++at) {
            if (at != directory.size() && directory[at] != '/')
                continue;
            std::string part = directory.substr(0, at);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return kErrFileOpenFailed;
        }
        return kStatusSuccess;
    }

    Status syncDirectory(const std::string& directory) override
    {
        int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return kErrFileOpenFailed;
        bool synced = ::fsync(fd) == 0;
        ::close(fd);
        return synced ? kStatusSuccess : kErrIoFailed;
    }
};

} // namespace

CacheFileSystem& posixCacheFileSystem()
{
    static PosixCacheFileSystem fileSystem;
    return fileSystem;
}
