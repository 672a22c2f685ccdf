#include "common/dbase/CacheFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads use pread, never a mapping of the file: another program may truncate
// "cache.dat" while it is open, and a mapped read past the new end would
// die of SIGBUS; pread returns short instead, which the engine treats as a
// failed read or a miss.
class PosixCacheFile final : public CacheFile {
public:
    explicit PosixCacheFile(int fd)
        : fd_(fd)
    {
    }
    ~PosixCacheFile() override { ::close(fd_); }

    Status readAt(uint64_t offset, void* data, size_t length, size_t* done) override
    {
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
        return ::ftruncate(fd_, off_t(bytes)) == 0 ? kStatusSuccess : kErrIoFailed;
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
        *file = std::make_unique<PosixCacheFile>(fd);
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
