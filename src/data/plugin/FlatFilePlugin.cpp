// The project's local packet database plug-in: serves a packed globe folder,
// in which every packet is a file named by its request name (the name the
// program asks for, without "flatfile?"), stored exactly as a data server
// sends it. The database root is the file the root path names. It is the
// same folder an HTTP server such as nginx serves with
//   location /flatfile {
//     if ($args !~ "^[A-Za-z0-9_][A-Za-z0-9._-]*$") { return 404; }
//     try_files /$args =404;
//   }
// so one packed folder works with a server and without one. (Without the
// name check, try_files would follow "?../../" out of the folder.)
//
// Built as a shared library outside the program; it uses nothing of the
// program but the call interface. Names come from the program, files from
// disk: a name is served only when it is a plain file name of the folder
// (letters, digits, '-', '.', '_', not starting with '.'), symbolic links
// are not followed, and files larger than kMaxPacketBytes are refused. Only
// regular files are read, and every file is opened non-blocking: opening a
// FIFO named like a packet would otherwise wait for a writer for ever, with
// the program's reader thread (and its shutdown) behind it.
#include "data/plugin/FlatFilePluginApi.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define QFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Far above any packet (a root or terrain packet of a megabyte or two); the
// program refuses less still.
constexpr off_t kMaxPacketBytes = off_t(64) << 20;
constexpr size_t kMaxNameBytes = 255; // one path component
// O_NONBLOCK changes nothing for regular files; for a FIFO or a device it
// makes the open return at once, and readInto refuses what is not regular.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

struct Database {
    int folder = -1; // the packet folder, open for openat
    std::string rootPath;
};

std::mutex gLock; // guards gDatabase: init may come while a read runs
Database gDatabase;

bool isPlainName(const char* name)
{
    if (!name || !*name || name[0] == '.')
        return false;
    size_t length = 0;
    for (const char* at = name; *at; ++at, ++length) {
        const char c = *at;
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_';
        if (!allowed || length >= kMaxNameBytes)
            return false;
    }
    return true;
}

bool isRegularFile(const char* path)
{
    struct stat status;
    return path && *path && ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// Reads the open file into memory from the sink; 0, or -1.
int32_t readInto(int file, QffSink* sink)
{
    struct stat status;
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0
        || status.st_size > kMaxPacketBytes) {
        ::close(file);
        return -1;
    }
    const auto size = static_cast<size_t>(status.st_size);
    auto* data = static_cast<char*>(sink->calls->allocate(sink, size));
    if (!data) {
        ::close(file);
        return -1;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(file, data + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // an error, or the file shrank under us
        done += static_cast<size_t>(got);
    }
    ::close(file);
    if (done != size) {
        sink->calls->release(sink, data);
        return -1;
    }
    return 0;
}

} // namespace

QFF_EXPORT int32_t QffWinInit(const char* databasePath, const char* rootPath, const char* copyrightPath)
{
    if (!databasePath || !*databasePath || !isRegularFile(rootPath) || !copyrightPath || !*copyrightPath)
        return -1;
    struct stat status;
    if (::stat(copyrightPath, &status) != 0)
        return -1;
    const int folder = ::open(databasePath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    std::lock_guard<std::mutex> hold(gLock);
    if (gDatabase.folder >= 0)
        ::close(gDatabase.folder);
    gDatabase.folder = folder;
    gDatabase.rootPath = rootPath;
    return 0;
}

QFF_EXPORT int32_t QffWinReadRoot(QffSink* sink, int32_t* result)
{
    if (!sink)
        return -1;
    int file;
    {
        std::lock_guard<std::mutex> hold(gLock);
        if (gDatabase.folder < 0)
            return -1;
        file = ::open(gDatabase.rootPath.c_str(), kOpenFlags);
    }
    if (file < 0)
        return -1;
    const int32_t status = readInto(file, sink);
    if (result)
        *result = status;
    return status;
}

QFF_EXPORT int32_t QffWinReadPacket(const char* name, QffSink* sink, int32_t* result)
{
    if (!sink || !isPlainName(name))
        return -1;
    int file;
    {
        std::lock_guard<std::mutex> hold(gLock);
        if (gDatabase.folder < 0)
            return -1;
        file = ::openat(gDatabase.folder, name, kOpenFlags | O_NOFOLLOW);
    }
    if (file < 0)
        return -1;
    const int32_t status = readInto(file, sink);
    if (result)
        *result = status;
    return status;
}
