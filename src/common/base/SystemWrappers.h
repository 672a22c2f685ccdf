// The small wrappers through which the system opens files with its own flag
// words, starts threads, keeps thread-local slots, sleeps and prepares the
// socket layer. Every routine may be called from any thread.
//
// Paths are the system's wide text. They reach the file system as UTF-8 with
// each backslash turned into a slash, since the system joins its paths with
// backslashes ("%s\\%s").
#pragma once

#include "common/base/Status.h"

#include <cstdint>
#include <string>

// A file handle is a file descriptor.
using FileHandle = int;
constexpr FileHandle kInvalidFileHandle = -1;

// Flag word of openFile.
constexpr uint32_t kFileWrite = 0x1; // write only
constexpr uint32_t kFileReadWrite = 0x2; // read and write (without either: read only)
constexpr uint32_t kFileAppend = 0x8; // start at the end of the file
constexpr uint32_t kFileDeleteOnClose = 0x40; // the name is gone as soon as the file is open
constexpr uint32_t kFileOpenAlways = 0x100; // create when missing
constexpr uint32_t kFileTruncateExisting = 0x200; // must exist; emptied (needs write access)
constexpr uint32_t kFileCreateAlways = 0x300; // create, or empty an existing file
constexpr uint32_t kFileCreateNew = 0x500; // create; fails when the file exists
constexpr uint32_t kFileWriteThrough = 0x80000000; // every write reaches the device (O_DSYNC)
constexpr uint32_t kFileOverlapped = 0x40000000; // accepted; positional reads and writes need nothing more
constexpr uint32_t kFileNoBuffering = 0x20000000; // bypass the page cache (O_DIRECT) where the file system can

// Opens a file; kInvalidFileHandle on failure (errno tells why). Nobody else
// may open the file while the handle is open (an exclusive flock, which fails
// at once with EWOULDBLOCK when another handle holds the file). Where the
// file system refuses O_DIRECT (tmpfs on older kernels, /proc) the file is
// opened without it. mode is the permission of a file created (umask applies).
FileHandle openFile(const char16_t* path, uint32_t flags, uint32_t mode = 0666);

// Delete and rename by wide path: 0, or -1 with errno set.
int removeFile(const char16_t* path);
int renameFile(const char16_t* oldPath, const char16_t* newPath);

// The file-system form of a wide path: UTF-8, backslashes turned into slashes.
std::string fileSystemPath(const char16_t* path);

// Geometry of the volume holding a path, for unbuffered transfers: buffers,
// offsets and sizes are multiples of alignment and sectorSize.
struct VolumeSectorSize {
    uint32_t alignment; // the volume's bytes per sector
    uint32_t sectorSize; // the same
    uint32_t reserved; // always 0xFFFFFF
};

// Fills out from the logical sector size of the block device behind path (or
// behind its folder, when the file does not exist yet); 512 where there is no
// block device (tmpfs, network file systems). Returns 0, or
// kErrInvalidArgument for a null argument.
Status getVolumeSectorSize(const char16_t* path, VolumeSectorSize* out);

// Starts a detached thread running function(argument); returns its thread id
// (the kernel's), or 0 when no thread could be started.
uint32_t startThread(void (*function)(void*), void* argument);

// Thread-local slots 0 to kTlsSlotCount - 1, null until set. tlsSet returns
// false for a slot out of range.
constexpr uint32_t kTlsSlotCount = 64;
void* tlsGet(uint32_t slot);
bool tlsSet(uint32_t slot, void* value);

void sleepMs(uint32_t milliseconds);

// Prepares the socket layer once per process: SIGPIPE is ignored, so a write
// to a closed connection fails with EPIPE instead of ending the process.
// Returns whether the layer is ready; on failure it logs an error and the
// next call tries again.
bool startWinSock();
