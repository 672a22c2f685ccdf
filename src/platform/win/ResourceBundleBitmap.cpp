/*
 * Turns a BMP resource into a 32-bit DIB section in two stages. LoadBitmapW finds the file, reads
 * it into memory under a size cap and hands the bytes to decodeBmp, which works on plain memory
 * and touches no GDI object. The decoder checks the headers, colour table and row extent before it
 * allocates pixels, so the copying loop needs no bounds test on the file bytes. The result is top
 * row first, which is why the bitmap is created with a negative height.
 */
#include "platform/win/ResourceBundleBitmap.h"

#include <cstring>
#include <fstream>

namespace win {

namespace {

constexpr size_t kFileHeaderSize = 14; // "BM", size, reserved, pixel offset
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kMaxBmpFileBytes = size_t(kMaxResourceBitmapSide) * kMaxResourceBitmapSide * 4 + 4096;

uint32_t read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t read16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

std::optional<DecodedBitmap> decodeBmp(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < kFileHeaderSize + kInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    uint32_t pixelOffset = read32(bytes + 10);
    const uint8_t* info = bytes + kFileHeaderSize;
    uint32_t infoSize = read32(info);
    int32_t width = int32_t(read32(info + 4));
    int32_t height = int32_t(read32(info + 8));
    uint16_t planes = read16(info + 12);
    uint16_t bits = read16(info + 14);
    uint32_t compression = read32(info + 16);
    uint32_t colorsUsed = read32(info + 32);
    if ((infoSize != 40 && infoSize != 108 && infoSize != 124) || planes != 1 || compression != 0)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return std::nullopt;
    bool topDown = height < 0;
    // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the negation
    // below.
    if (height == INT32_MIN || width <= 0 || height == 0)
        return std::nullopt;
    if (topDown)
        height = -height;
    if (width > kMaxResourceBitmapSide || height > kMaxResourceBitmapSide)
        return std::nullopt;
    DecodedBitmap out;
    out.width = width;
    out.height = height;
    size_t tableOffset = kFileHeaderSize + size_t(infoSize);
    if (bits <= 8) {
        size_t maximum = size_t(1) << bits;
        // A count of 0 means a full table: 2, 16 or 256 entries for 1, 4 or 8 bits.
        size_t entries = colorsUsed == 0 ? maximum : size_t(colorsUsed);
        if (entries > maximum)
            return std::nullopt;
        // The first test keeps the subtraction from wrapping, since a 124-byte info header may run
        // past a 54-byte file.
        if (tableOffset > size || (size - tableOffset) / 4 < entries)
            return std::nullopt;
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = bytes + tableOffset + i * 4;
            out.palette.push_back(uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
        }
    }
    // Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 * 4
    // = 16 bytes. Width is at least 1, so the division below never sees a zero stride.
    size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    if (pixelOffset < tableOffset || pixelOffset > size || (size - pixelOffset) / stride < size_t(height))
        return std::nullopt;
    out.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bytes + pixelOffset + size_t(topDown ? y : height - 1 - y) * stride;
        uint32_t* target = out.pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            switch (bits) {
            case 32:
            case 24: {
                const uint8_t* p = row + size_t(x) * (bits / 8);
                target[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                break;
            }
            default: {
                size_t bit = size_t(x) * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte
                // 1, shift 8 - 4 - 4 = 0, the low half.
                unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // The table may hold fewer colours than the bit depth can index, and one bad index
                // refuses the whole image.
                if (index >= out.palette.size())
                    return std::nullopt;
                target[x] = out.palette[index];
            }
            }
        }
    }
    return out;
}

HBITMAP LoadBitmapW(HINSTANCE module, UINT id)
{
    auto path = findFileResource(module, FileResourceKind::bitmap, id);
    if (!path)
        return nullptr;
    std::ifstream in(*path, std::ios::binary | std::ios::ate);
    if (!in)
        return nullptr;
    // Sized by the file (read one byte past it, so a file that grew is still
    // caught by the decoder's bounds), never by the largest file allowed.
    const std::streamoff end = in.tellg();
    if (end < 0 || uint64_t(end) > kMaxBmpFileBytes || !in.seekg(0))
        return nullptr;
    std::vector<uint8_t> bytes(size_t(end) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Asking for one byte too many normally ends in a short read, so the count, not the stream
    // state, tells what arrived.
    bytes.resize(size_t(in.gcount()));
    if (bytes.size() > kMaxBmpFileBytes)
        return nullptr;
    auto decoded = decodeBmp(bytes.data(), bytes.size());
    if (!decoded)
        return nullptr;
    BITMAPINFO info;
    info.header.width = decoded->width;
    info.header.height = -decoded->height;
    info.header.bitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
        return nullptr;
    // Rows of 4-byte pixels need no padding, so one copy fills the section.
    std::memcpy(bits, decoded->pixels.data(), decoded->pixels.size() * 4);
    return bitmap;
}

} // namespace win
