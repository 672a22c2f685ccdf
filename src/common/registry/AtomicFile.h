// Writes a whole file so that a failure never damages the previous one: the
// bytes go to a temporary file beside the target, every write is checked,
// the file is fsynced and renamed over the target, and the folder is fsynced
// so the rename itself survives a crash. On any failure the temporary file
// is removed, the target is untouched and an error status is returned.
#pragma once

#include "common/base/Status.h"

#include <string>
#include <string_view>

// The system calls the writer makes, so tests can make any step fail.
struct AtomicFileCalls {
    int (*open)(const char* path, int flags, int mode);
    long (*write)(int fd, const void* data, unsigned long size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};

// The real system calls.
const AtomicFileCalls& systemFileCalls();

Status writeFileAtomically(const std::string& path, std::string_view bytes,
    const AtomicFileCalls& calls = systemFileCalls());
