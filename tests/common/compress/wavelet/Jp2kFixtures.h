// Test streams and images of the JPEG 2000 decoder tests: reading the
// committed fixtures, decoding with the diagnostics captured, and editing a
// stream's main header in place.
#pragma once

#include "common/compress/wavelet/jp2k.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace jp2ktest {

using Bytes = std::vector<uint8_t>;

inline std::string fixturePath(const std::string& name)
{
    return std::string(OV3D_SOURCE_DIR) + "/tests/common/compress/wavelet/fixtures/" + name;
}

inline Bytes readFixture(const std::string& name)
{
    std::ifstream in(fixturePath(name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Image {
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes samples; // interleaved, rows top to bottom
};

// Reads a binary PPM (P6) or PGM (P5) with maximum value 255.
inline Image readPnm(const std::string& name)
{
    const Bytes file = readFixture(name);
    Image image;
    std::vector<std::string> tokens;
    size_t at = 0;
    while (tokens.size() < 4 && at < file.size()) {
        if (file[at] == '#') {
            while (at < file.size() && file[at] != '\n')
                ++at;
        } else if (std::isspace(file[at])) {
            ++at;
        } else {
            std::string token;
            while (at < file.size() && !std::isspace(file[at]))
                token += static_cast<char>(file[at++]);
            tokens.push_back(token);
        }
    }
    ++at; // the single whitespace byte after the maximum value
    EXPECT_EQ(tokens.size(), 4u) << name;
    if (tokens.size() != 4)
        return image;
    image.components = tokens[0] == "P6" ? 3 : 1;
    image.width = std::stoi(tokens[1]);
    image.height = std::stoi(tokens[2]);
    image.samples.assign(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    return image;
}

struct Decoded {
    int result = -1;
    Image image;
    bool hasBuffer = false;
    std::string messages; // what the decoder wrote to stderr
};

// Decodes from a heap copy of exactly `stream`'s size, so that AddressSanitizer
// sees any read past its end.
inline Decoded decode(const Bytes& stream, const char* verbosity = "0", bool wantImage = true)
{
    Decoded out;
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(stream.empty() ? 1 : stream.size()));
    std::copy(stream.begin(), stream.end(), exact);
    uint8_t* buffer = nullptr;
    testing::internal::CaptureStderr();
    out.result = jp2k_decodeCodeStreamBuf(exact, stream.size(), verbosity, wantImage ? &buffer : nullptr,
        &out.image.width, &out.image.height, &out.image.components);
    out.messages = testing::internal::GetCapturedStderr();
    std::free(exact);
    out.hasBuffer = buffer != nullptr;
    if (buffer) {
        const size_t size = static_cast<size_t>(out.image.width) * out.image.height * out.image.components;
        out.image.samples.assign(buffer, buffer + size);
        std::free(buffer);
    }
    return out;
}

// Offset of the first marker 0xFF `code` at or after `from`, or npos.
inline size_t findMarker(const Bytes& stream, uint8_t code, size_t from = 0)
{
    for (size_t i = from; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == code)
            return i;
    return std::string::npos;
}

inline void putU16(Bytes& stream, size_t at, uint16_t value)
{
    stream[at] = static_cast<uint8_t>(value >> 8);
    stream[at + 1] = static_cast<uint8_t>(value);
}

inline void putU32(Bytes& stream, size_t at, uint32_t value)
{
    putU16(stream, at, static_cast<uint16_t>(value >> 16));
    putU16(stream, at + 2, static_cast<uint16_t>(value));
}

// Marker codes and field offsets from the marker's first byte.
constexpr uint8_t kSiz = 0x51, kCod = 0x52, kQcd = 0x5C, kSot = 0x90, kEoc = 0xD9;
constexpr size_t kSizXsiz = 6, kSizYsiz = 10, kSizXtsiz = 22, kSizYtsiz = 26, kSizCsiz = 38, kSizSsiz0 = 40;
constexpr size_t kCodScod = 4, kCodProgression = 5, kCodLayers = 6, kCodTransform = 8, kCodLevels = 9;
constexpr size_t kCodBlockWidth = 10, kCodBlockHeight = 11, kCodBlockStyle = 12, kCodWavelet = 13;
constexpr size_t kQcdSqcd = 4;
constexpr size_t kSotPsot = 6;

} // namespace jp2ktest
