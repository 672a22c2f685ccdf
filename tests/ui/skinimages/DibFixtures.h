// Packed DIBs and bundle folders for the image tests.
#pragma once

#include "platform/win/Gdi.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace skintest {

// A 24-bit packed DIB whose pixel (x, y) is colour(x, y) (0xRRGGBB), bottom-up.
template <class ColorOf> std::vector<uint8_t> packedDib24(int width, int height, ColorOf colour)
{
    // Rows are padded to 4 bytes: 3 pixels take 9 bytes and get a stride of 12.
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bytes(40 + stride * size_t(height), 0);
    win::BITMAPINFOHEADER h;
    h.width = width;
    h.height = height;
    h.bitCount = 24;
    h.sizeImage = uint32_t(stride * size_t(height));
    std::memcpy(bytes.data(), &h, sizeof h);
    for (int y = 0; y < height; ++y) {
        // y counts from the top, but the bottom row is stored first, so y = 0 goes to the last
        // row, height - 1 strides after the 40-byte header.
        uint8_t* row = bytes.data() + 40 + size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            uint32_t c = colour(x, y);
            // The low byte comes first, so 0xRRGGBB is stored as blue, green, red.
            row[3 * x] = uint8_t(c), row[3 * x + 1] = uint8_t(c >> 8), row[3 * x + 2] = uint8_t(c >> 16);
        }
    }
    return bytes;
}

// An 8-bit packed DIB with `tableEntries` colours written and biClrUsed as given.
inline std::vector<uint8_t> packedDib8(
    int width, int height, uint32_t clrUsed, const std::vector<uint32_t>& table, const std::vector<uint8_t>& indices)
{
    // One byte per pixel, padded to 4: a width of 5 gives a stride of 8.
    const size_t stride = (size_t(width) + 3) / 4 * 4;
    std::vector<uint8_t> bytes(40 + table.size() * 4 + stride * size_t(height), 0);
    win::BITMAPINFOHEADER h;
    h.width = width;
    h.height = height;
    h.bitCount = 8;
    // Only table.size() places the rows; this header value may disagree with it, so a test can
    // describe a mismatched table.
    h.clrUsed = clrUsed;
    h.sizeImage = uint32_t(stride * size_t(height));
    std::memcpy(bytes.data(), &h, sizeof h);
    // The fourth byte of each entry stays 0 from the initial fill.
    for (size_t i = 0; i < table.size(); ++i) {
        bytes[40 + 4 * i] = uint8_t(table[i]);
        bytes[40 + 4 * i + 1] = uint8_t(table[i] >> 8);
        bytes[40 + 4 * i + 2] = uint8_t(table[i] >> 16);
    }
    uint8_t* rows = bytes.data() + 40 + table.size() * 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[size_t(height - 1 - y) * stride + size_t(x)] = indices[size_t(y * width + x)];
    return bytes;
}

// A BMP file of a packed DIB: the 14-byte file header in front.
inline std::vector<uint8_t> bmpFile(const std::vector<uint8_t>& packed, size_t tableBytes)
{
    std::vector<uint8_t> file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    // The pixels start after both headers and the table: 54 for a 24-bit image with tableBytes 0.
    const uint32_t size = uint32_t(14 + packed.size()), offset = uint32_t(14 + 40 + tableBytes);
    std::memcpy(file.data() + 2, &size, 4);
    std::memcpy(file.data() + 10, &offset, 4);
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // Parent folders are made first, since an ofstream creates the file but not its folder.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    // Written as binary, so line ends reach the file unchanged.
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace skintest
