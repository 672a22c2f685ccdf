// Whole-file reads and crash-safe whole-file replacement.
//
// writeFileAtomically never leaves a half-written file under the final name:
// the bytes go to "<path>.tmp", which is fsynced and renamed over the path,
// and then the folder is fsynced so the rename itself survives a crash. When
// any step fails the temporary file is removed and the previous file is left
// exactly as it was. Callers that may race with other writers of the same
// path serialise themselves (the key store holds a flock while it writes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Reads the whole of a regular file into out, never more than maxBytes
// whatever the file claims or does while it is read. Returns 0, or the errno
// of the failure: ENOENT when the file does not exist, EFBIG when it holds
// more than maxBytes, EINVAL when it is not a regular file (a folder, FIFO,
// device or socket is refused without reading or waiting). This is the one
// reader for files whose path comes from settings, the command line or
// another process. On failure out is empty.
int readWholeFile(const std::string& path, std::string& out, size_t maxBytes);

// Replaces the file at path with bytes. Returns 0 or the errno of the failure.
int writeFileAtomically(const std::string& path, std::string_view bytes);

// Creates every missing directory along path ("a/b/c" makes a, a/b, a/b/c).
// Returns 0 when path ends up being a directory, else the errno that stopped it.
int makeDirectories(const std::string& path);

// The folder part of a path: "a/b/c" -> "a/b", "c" -> ".", "/c" -> "/".
std::string parentFolder(const std::string& path);

} // namespace platform
