// Helpers shared by the image file readers: name parts, little-endian words,
// exact reads, and the file object each reader opens. A reader that opened a
// file closes and releases it on every path (ScopedImageFile).
#pragma once

#include "kit/core/igFile.h"

#include <cstddef>
#include <cstdint>

// Pointer to the last '.' of name, or null when it has none.
const char* findExtension(const char* name);
// The part of path after its last '/' or '\\' (the whole path without one).
const char* findFileName(const char* path);

// How many pixel bytes a compressed file may claim per byte it holds.
// Deflate stops near 1032:1, and LZW, JPEG and run-length codes of real
// pictures stay well below that; a header claiming more describes pixels
// the file cannot hold, and a decoder would allocate them all before
// finding out.
constexpr uint64_t kMaxExpansion = 2048;
// Small files may always claim this much: a few pixels cost more header
// than pixels.
constexpr uint64_t kAlwaysAllowedBytes = uint64_t { 1 } << 20;

// Whether a file of fileBytes can hold a picture of pixelBytes (decoded).
inline bool fileCanHold(uint64_t fileBytes, uint64_t pixelBytes)
{
    return pixelBytes
        <= (fileBytes * kMaxExpansion > kAlwaysAllowedBytes ? fileBytes * kMaxExpansion : kAlwaysAllowedBytes);
}

inline uint32_t readLe32(const uint8_t* p)
{
    return uint32_t { p[0] } | uint32_t { p[1] } << 8 | uint32_t { p[2] } << 16 | uint32_t { p[3] } << 24;
}

inline uint16_t readLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// An igFile opened for binary reading, closed and released when it goes.
class ScopedImageFile {
public:
    ScopedImageFile() = default;
    // Takes over an open file (its reference too).
    explicit ScopedImageFile(igFile* file)
        : _file(file)
    {
    }
    ~ScopedImageFile() { reset(); }
    ScopedImageFile(const ScopedImageFile&) = delete;
    ScopedImageFile& operator=(const ScopedImageFile&) = delete;

    // False when name cannot be opened.
    bool open(const char* name);
    // Exactly size bytes, or false (a short file is an error, never stale
    // bytes in the caller's buffer).
    bool readExact(void* buffer, size_t size);
    bool seek(long offset) { return _file != nullptr && _file->seek(offset, SEEK_SET) == 0; }
    // Whether count more bytes follow the read position: checked before a
    // buffer is sized from a header, so a small file cannot claim a huge one.
    bool hasBytes(uint64_t count);
    igFile* get() const { return _file; }
    void reset();

private:
    igFile* _file = nullptr;
};
