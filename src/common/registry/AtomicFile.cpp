/*
 * Carries one ok flag through write, fsync, close and rename, so a failed step skips the later
 * ones except close. All of these go through the AtomicFileCalls table; only the unlink that
 * cleans up calls the system directly.
 */
#include "common/registry/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// ::open is variadic, so it needs a wrapper to fit the table's three-argument pointer.
int systemOpen(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
long systemWrite(int fd, const void* data, unsigned long size) { return ::write(fd, data, size); }
int systemFsync(int fd) { return ::fsync(fd); }
int systemClose(int fd) { return ::close(fd); }
int systemRename(const char* from, const char* to) { return ::rename(from, to); }

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/a" gives "/" rather than an empty path, and "x/y/a" gives "x/y".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name no other writer in this process uses at the same time.
std::string temporaryPathFor(const std::string& path)
{
    static std::atomic<unsigned> serial{0};
    return path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(serial++);
}

} // namespace

const AtomicFileCalls& systemFileCalls()
{
    static const AtomicFileCalls calls{systemOpen, systemWrite, systemFsync, systemClose, systemRename};
    return calls;
}

Status writeFileAtomically(const std::string& path, std::string_view bytes, const AtomicFileCalls& calls)
{
    const std::string temporary = temporaryPathFor(path);
    // O_EXCL refuses a name that already exists, so a failure here leaves no file of ours to
    // remove.
    const int fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return kErrFileOpenFailed;
    bool ok = true;
    size_t written = 0;
    // A short write goes on from written: if 4 of 10 bytes went out, the next call offers 6 from
    // offset 4. A result of 0 counts as failure, so the loop cannot spin.
    while (ok && written < bytes.size()) {
        const long n = calls.write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += static_cast<size_t>(n);
    }
    ok = ok && calls.fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is closed even when ok is already
    // false.
    ok = calls.close(fd) == 0 && ok;
    ok = ok && calls.rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return kErrIoFailed;
    }
    const int folder = calls.open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder >= 0) {
        // The file is in place; a folder that cannot be synced is not an error
        // of this write (some file systems refuse fsync on folders).
        calls.fsync(folder);
        calls.close(folder);
    }
    return kStatusSuccess;
}
