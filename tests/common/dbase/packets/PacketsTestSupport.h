// Fixtures of the packet and image decoding tests: a hostile allocator and
// encoders that make PNG, JPEG and wrapped-packet inputs at test time.
#pragma once

#include "common/base/TaggedMemory.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Hands out exact-size heap blocks filled with garbage (so a decoder that
// leaves bytes unwritten shows), refuses on demand, checks every release
// against what it made, and keeps track of what is outstanding.
class HostileAllocator : public Allocator {
public:
    void* allocate(size_t size) override;
    void free(void* block) override;

    // Requests larger than this fail; so does every request after the
    // failAfter-th one (counting from 1; 0 never).
    size_t refuseAbove = SIZE_MAX;
    size_t failAfter = 0;

    size_t outstanding() const;
    size_t largestRequest() const;
    size_t requests() const;
    bool foreignRelease() const;

private:
    mutable std::mutex mutex_;
    std::set<void*> live_;
    size_t largest_ = 0;
    size_t requests_ = 0;
    bool foreignRelease_ = false;
};

using Bytes = std::vector<uint8_t>;

struct PngShape {
    uint32_t width = 0;
    uint32_t height = 0;
    int colourType = 0; // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    Bytes rows; // packed rows as libpng takes them
    Bytes palette; // RGB triples
    Bytes transparency; // tRNS alpha per palette entry
};
Bytes encodePng(const PngShape& shape);

struct JpegShape {
    int width = 0;
    int height = 0;
    int components = 3; // 3 RGB, 1 grey
    Bytes pixels;
    bool exif = false; // an APP1 "Exif" marker instead of the JFIF APP0
    bool progressive = false;
};
Bytes encodeJpeg(const JpegShape& shape);

// A zlib stream of payload behind the 8-byte wrapper header.
Bytes wrapPacket(uint32_t magic, uint32_t sizeField, const Bytes& payload);

// Reads a file of the source tree (fixtures of other areas).
Bytes readSourceFile(const std::string& relativePath);

// A test pattern of width x height x channels bytes.
Bytes pattern(int width, int height, int channels, uint32_t seed);
