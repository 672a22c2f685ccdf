#include "platform/registry/AtomicFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes a descriptor on every exit path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor() { closeNow(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the close error (delayed write errors show up here).
    int closeNow()
    {
        int error = 0;
        if (fd_ >= 0 && ::close(fd_) != 0)
            error = errno;
        fd_ = -1;
        return error;
    }

private:
    int fd_;
};

int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

int syncFolder(const std::string& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL) // some file systems cannot sync folders
        return errno;
    return 0;
}

} // namespace

int readWholeFile(const std::string& path, std::string& out, size_t maxBytes)
{
    out.clear();
    // Non-blocking, so that opening a FIFO (which waits for a writer) or a
    // device (which may wait for a carrier) returns at once; fstat then
    // refuses both. A regular file never blocks, so the flag changes nothing
    // for the reads below.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return errno;
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    // The size is a hint only: files under /proc say 0, and a file may grow
    // while it is read, so the loop stops at the cap whatever it said.
    if (status.st_size > 0 && static_cast<uint64_t>(status.st_size) > maxBytes)
        return EFBIG;
    out.reserve(static_cast<size_t>(status.st_size));
    char chunk[16384];
    for (;;) {
        ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            out.clear();
            return error;
        }
        if (got == 0)
            return 0;
        if (out.size() + static_cast<size_t>(got) > maxBytes) {
            out.clear();
            return EFBIG;
        }
        out.append(chunk, static_cast<size_t>(got));
    }
}

int writeFileAtomically(const std::string& path, std::string_view bytes)
{
    const std::string temporary = path + ".tmp";
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        return errno;
    int error = writeAll(fd.get(), bytes);
    if (error == 0 && ::fsync(fd.get()) != 0)
        error = errno;
    int closeError = fd.closeNow();
    if (error == 0)
        error = closeError;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    return syncFolder(parentFolder(path));
}

int makeDirectories(const std::string& path)
{
    if (path.empty())
        return ENOENT;
    // Every prefix that ends before a slash, then the whole path. Errors of the
    // prefixes are not final (most exist already); the check at the end is.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (path[slash - 1] != '/')
            ::mkdir(path.substr(0, slash).c_str(), 0755);
    }
    int error = ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return 0;
    return error != 0 && error != EEXIST ? error : ENOTDIR;
}

std::string parentFolder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace platform
