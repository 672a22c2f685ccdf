// decodeBmpFile: BMP files (image overlays) into a bottom-up 24-bit DIB.
//
// File layout, little-endian:
//   file header, 14 bytes:  "BM", u32 file size, u32 reserved, u32 offset of the pixels
//   info header at 14:      u32 header size, then
//     size 12 (core):       u16 width, u16 height, u16 planes, u16 bits per pixel;
//                           palette entries of 3 bytes (blue, green, red)
//     size >= 40:           i32 width, i32 height (negative: rows top-down), u16 planes,
//                           u16 bits per pixel, u32 compression, u32 image size,
//                           i32 x and y pixels per metre, u32 colours used,
//                           u32 colours important; from size 52 the red, green and
//                           blue masks at 40, 44, 48; palette entries of 4 bytes
//                           (blue, green, red, unused)
//   masks for size 40 with compression 3 (bit fields): three u32 after the header
//   palette: after the header (and masks), for 1, 4 and 8 bits per pixel
//   pixels: rows padded to 4 bytes, bottom row first unless the height is negative
//
// Read: 1, 4 and 8 bits with a palette, 16 and 32 bits plain or with bit
// fields, 24 bits, and run-length compressed 4 and 8 bits (bottom-up only).
//
// Run-length pixels, bottom row first, pairs of bytes:
//   n > 0, v       n pixels of index v (4 bits: the two nibbles of v in turn)
//   0, 0           end of the row          0, 1   end of the picture
//   0, 2, dx, dy   move right dx and up dy (the pixels skipped stay black)
//   0, n >= 3      n indices follow as they are, padded to an even byte count
#include "common/dbase/ImageDecoding.h"

#include "common/base/LittleEndian.h"
#include "common/base/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kMasksInHeaderBytes = 52; // the V2 header: info + three masks
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionRunLength8 = 1;
constexpr uint32_t kCompressionRunLength4 = 2;
constexpr uint32_t kCompressionBitFields = 3;
constexpr size_t kOutBytesPerPixel = 3;
// Sides are capped before any product is formed, so that width x height x 4
// cannot wrap; the byte cap then decides.
constexpr uint64_t kMaxBmpSide = 1u << 20;

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t maximum = 0;

    explicit Channel(uint32_t channelMask = 0)
        : mask(channelMask)
    {
        if (!mask)
            return;
        shift = __builtin_ctz(mask);
        maximum = mask >> shift;
    }

    uint8_t operator()(uint32_t pixel) const
    {
        return maximum ? uint8_t((uint64_t((pixel & mask) >> shift) * 255 + maximum / 2) / maximum) : 0;
    }
};

struct BmpHeader {
    uint64_t width = 0;
    uint64_t height = 0;
    bool topDown = false;
    unsigned bitsPerPixel = 0;
    uint32_t compression = 0;
    Channel red, green, blue;
    const uint8_t* palette = nullptr;
    size_t paletteEntries = 0;
    size_t paletteEntryBytes = 4;
    uint64_t pixelOffset = 0;
};

bool parseHeader(const uint8_t* data, size_t length, BmpHeader& header)
{
    if (length < kFileHeaderBytes + 4 || data[0] != 'B' || data[1] != 'M')
        return false;
    header.pixelOffset = readU32(data + 10);
    const uint8_t* info = data + kFileHeaderBytes;
    const uint64_t infoBytes = readU32(info);
    if (infoBytes < kCoreHeaderBytes || kFileHeaderBytes + infoBytes > length)
        return false;
    uint32_t compression = kCompressionNone;
    uint64_t paletteCount = 0;
    uint64_t afterHeader = kFileHeaderBytes + infoBytes;
    if (infoBytes == kCoreHeaderBytes) {
        header.width = readU16(info + 4);
        header.height = readU16(info + 6);
        header.bitsPerPixel = readU16(info + 10);
        header.paletteEntryBytes = 3;
    } else if (infoBytes >= kInfoHeaderBytes) {
        const int32_t width = int32_t(readU32(info + 4));
        const int32_t height = int32_t(readU32(info + 8));
        if (width <= 0 || height == 0)
            return false;
        header.width = uint64_t(width);
        header.topDown = height < 0;
        header.height = header.topDown ? uint64_t(-int64_t(height)) : uint64_t(height);
        header.bitsPerPixel = readU16(info + 14);
        compression = readU32(info + 16);
        paletteCount = readU32(info + 32);
        if (compression == kCompressionBitFields) {
            const uint8_t* masks = info + kInfoHeaderBytes;
            if (infoBytes < kMasksInHeaderBytes) {
                if (afterHeader + 12 > length)
                    return false;
                afterHeader += 12;
            }
            header.red = Channel(readU32(masks));
            header.green = Channel(readU32(masks + 4));
            header.blue = Channel(readU32(masks + 8));
        }
    } else {
        return false;
    }
    if (readU16(info + (infoBytes == kCoreHeaderBytes ? 8 : 12)) != 1) // planes
        return false;

    switch (header.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
        if (compression != kCompressionNone
            && !(compression == kCompressionRunLength8 && header.bitsPerPixel == 8 && !header.topDown)
            && !(compression == kCompressionRunLength4 && header.bitsPerPixel == 4 && !header.topDown))
            return false;
        if (paletteCount == 0 || paletteCount > (1u << header.bitsPerPixel))
            paletteCount = 1u << header.bitsPerPixel;
        break;
    case 16:
    case 32:
        if (compression == kCompressionNone) {
            header.red = Channel(header.bitsPerPixel == 16 ? 0x7C00 : 0xFF0000);
            header.green = Channel(header.bitsPerPixel == 16 ? 0x03E0 : 0x00FF00);
            header.blue = Channel(header.bitsPerPixel == 16 ? 0x001F : 0x0000FF);
        } else if (compression != kCompressionBitFields) {
            return false;
        }
        paletteCount = 0;
        break;
    case 24:
        if (compression != kCompressionNone)
            return false;
        paletteCount = 0;
        break;
    default:
        return false;
    }
    header.compression = compression;
    if (paletteCount) {
        // A palette cut short by the pixels keeps the entries it has; indices
        // past them read as black.
        const uint64_t available = header.pixelOffset > afterHeader && header.pixelOffset <= length
            ? header.pixelOffset - afterHeader
            : (afterHeader <= length ? length - afterHeader : 0);
        header.palette = data + afterHeader;
        header.paletteEntries = size_t(std::min<uint64_t>(paletteCount, available / header.paletteEntryBytes));
    }
    return header.width > 0 && header.height > 0 && header.width <= kMaxBmpSide && header.height <= kMaxBmpSide;
}

void putIndex(const BmpHeader& header, unsigned index, uint8_t* out)
{
    if (index < header.paletteEntries)
        std::memcpy(out, header.palette + index * header.paletteEntryBytes, 3);
    else
        std::memset(out, 0, 3);
}

// Decodes run-length pixels into the zeroed bottom-up output. Data that ends
// without its end-of-picture code keeps the pixels decoded so far.
void decodeRunLength(const BmpHeader& header, const uint8_t* in, size_t length, uint8_t* out, uint64_t outStride)
{
    const bool fourBits = header.bitsPerPixel == 4;
    uint64_t x = 0, y = 0;
    // Pixels past the right edge are dropped, as a row may be coded wider.
    auto put = [&](unsigned index) {
        if (x < header.width)
            putIndex(header, index, out + y * outStride + x * kOutBytesPerPixel);
        ++x;
    };
    size_t i = 0;
    while (i + 2 <= length && y < header.height) {
        const unsigned count = in[i];
        const unsigned value = in[i + 1];
        i += 2;
        if (count > 0) {
            for (unsigned n = 0; n < count; ++n)
                put(fourBits ? (n % 2 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            ++y;
            break;
        case 1:
            return;
        case 2:
            if (i + 2 > length)
                return;
            x += in[i];
            y += in[i + 1];
            i += 2;
            break;
        default: {
            const size_t bytes = fourBits ? (value + 1) / 2 : value;
            if (bytes > length - i)
                return;
            for (unsigned n = 0; n < value; ++n)
                put(fourBits ? (n % 2 ? in[i + n / 2] & 0x0F : in[i + n / 2] >> 4) : in[i + n]);
            i += (bytes + 1) & ~size_t(1);
        }
        }
    }
}

void convertRow(const BmpHeader& header, const uint8_t* in, uint8_t* out)
{
    for (uint64_t x = 0; x < header.width; ++x, out += kOutBytesPerPixel) {
        switch (header.bitsPerPixel) {
        case 24:
            std::memcpy(out, in + x * 3, 3);
            break;
        case 16:
        case 32: {
            const uint32_t pixel = header.bitsPerPixel == 16 ? readU16(in + x * 2) : readU32(in + x * 4);
            out[0] = header.blue(pixel);
            out[1] = header.green(pixel);
            out[2] = header.red(pixel);
            break;
        }
        default: {
            const unsigned bits = header.bitsPerPixel;
            const uint64_t bit = x * bits;
            putIndex(header, (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1), out);
        }
        }
    }
}

} // namespace

Status decodeBmpImage(const uint8_t* data, size_t length, uint8_t** pixels, int* width, int* height, int* layout)
{
    BmpHeader header;
    if (!data || !parseHeader(data, length, header))
        return kErrIoFailed;
    const uint64_t inStride = (header.width * header.bitsPerPixel + 31) / 32 * 4;
    const uint64_t outStride = (header.width * kOutBytesPerPixel + 3) / 4 * 4;
    // The buffer holds width x height x 4 bytes, as the DIB callers expect;
    // that is never less than the padded 24-bit rows.
    const uint64_t bytes = header.width * header.height * 4;
    const bool runLength = header.compression == kCompressionRunLength8 || header.compression == kCompressionRunLength4;
    if (bytes > kMaxDecodedImageBytes || header.pixelOffset > length
        || (!runLength && inStride * header.height > length - header.pixelOffset))
        return kErrIoFailed;
    auto* out = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (!out)
        return kErrIoFailed;
    if (runLength) {
        decodeRunLength(header, data + header.pixelOffset, length - size_t(header.pixelOffset), out, outStride);
    } else {
        for (uint64_t row = 0; row < header.height; ++row) {
            // Output is bottom-up; so is the file unless its height was negative.
            const uint64_t source = header.topDown ? header.height - 1 - row : row;
            convertRow(header, data + header.pixelOffset + source * inStride, out + row * outStride);
        }
    }
    *pixels = out;
    *width = int(header.width);
    *height = int(header.height);
    *layout = kImageLayoutRgb;
    return kStatusSuccess;
}

Status decodeBmpFile(const char16_t* path, uint8_t** pixels, int* width, int* height, int* layout)
{
    if (!path)
        return kErrIoFailed;
    const std::string name = toUtf8(path);
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return kErrIoFailed;
    // Read the whole file, but no more than the largest image it may hold
    // plus its headers and palette.
    constexpr size_t kMaxFileBytes = size_t(kMaxDecodedImageBytes) + (1u << 16);
    std::string bytes;
    char chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() <= kMaxFileBytes)
        bytes.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || bytes.size() > kMaxFileBytes)
        return kErrIoFailed;
    return decodeBmpImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pixels, width, height, layout);
}
