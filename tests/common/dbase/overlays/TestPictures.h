// Picture files made in memory for the overlay tests: PNG through libpng's
// simplified writer, JPEG through libjpeg (JFIF, or Exif with no JFIF
// segment, as cameras write them) and a bottom-up 24-bit BMP. Each pixel's
// colour comes from a function of its column and row (row 0 at the top).
#pragma once

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace testpictures {

// Builds whole picture files as byte strings from a painter callback, and moves such strings to
// and from disk. Each encoder asks the painter for every pixel in turn, with row 0 at the top, and
// lays the colour out as its format needs. PNG and JPEG hand the pixels to their libraries, while
// BMP and TIFF fill in their header fields byte by byte, low byte first. Alpha survives only in
// PNG files of two or four channels. The result is an ordinary string, ready for the file writer.
struct Rgba {
    uint8_t r, g, b, a;
};
using Painter = std::function<Rgba(uint32_t x, uint32_t y)>;

inline Painter plain(Rgba colour)
{
    return [colour](uint32_t, uint32_t) { return colour; };
}

// channels: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
inline std::string pngBytes(uint32_t width, uint32_t height, int channels, const Painter& paint)
{
    // Indexed by the channel count, so entry 0 is only a filler and channels must lie between 1
    // and 4.
    static const uint32_t kFormats[] = { 0, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA };
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Rgba c = paint(x, y);
            const uint8_t all[4] = { c.r, c.g, c.b, c.a };
            // Rows are packed without padding: at width 10 with 3 channels, column 2 of row 1
            // starts at (10 + 2) * 3 = 36.
            uint8_t* out = &pixels[(size_t(y) * width + x) * channels];
            if (channels <= 2) {
                // Grey is taken from red alone; green and blue are ignored.
                out[0] = c.r;
                if (channels == 2)
                    out[1] = c.a;
            } else {
                // Copies only the first channels bytes, so 3 channels drop alpha.
                std::memcpy(out, all, channels);
            }
        }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = kFormats[channels];
    png_alloc_size_t size = 0;
    // With no buffer this call only measures and leaves the needed byte count in size. A row
    // stride of 0 tells libpng that the rows are tightly packed, as they are in pixels.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

inline std::string jpegBytes(uint32_t width, uint32_t height, const Painter& paint, bool exif = false, int quality = 95)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The error manager must be in place before jpeg_create_compress. The standard one ends the
    // process on a fatal error, which is why no call below has a result to check.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates and grows the memory itself. The pointer and
    // size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset the quality and
    // the JFIF flag, so both are changed afterwards.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (exif)
        info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    // Extra markers must come after jpeg_start_compress and before the first row.
    if (exif) {
        // "Exif", two zeros, then a little-endian TIFF header with no entries.
        static const uint8_t kExif[] = { 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        jpeg_write_marker(&info, JPEG_APP0 + 1, kExif, sizeof kExif);
    }
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgba c = paint(x, y);
            row[x * 3] = c.r, row[x * 3 + 1] = c.g, row[x * 3 + 2] = c.b;
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    // jpeg_destroy_compress does not release the output memory; it belongs to the caller and is
    // freed once copied.
    std::free(buffer);
    return bytes;
}

inline std::string bmpBytes(uint32_t width, uint32_t height, const Painter& paint)
{
    // Rounds a row up to a multiple of 4 bytes: width 3 gives 9, padded to 12, while width 4 gives
    // 12 and stays.
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * height;
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also supplies the
    // row padding and the header fields not written below.
    std::string bytes(54 + imageBytes, '\0');
    auto put = [&](size_t at, uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put(2, uint32_t(bytes.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    // A positive height marks the rows as bottom-up, which the pixel loop relies on.
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, imageBytes, 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Rgba c = paint(x, height - 1 - y); // bottom row first
            const size_t at = 54 + size_t(y) * rowBytes + x * 3;
            bytes[at] = char(c.b), bytes[at + 1] = char(c.g), bytes[at + 2] = char(c.r);
        }
    return bytes;
}

// A baseline TIFF: one strip of uncompressed 8-bit RGB, top row first.
inline std::string tiffBytes(uint32_t width, uint32_t height, const Painter& paint)
{
    constexpr uint32_t kEntries = 10;
    // The directory starts at 8 and holds a 2-byte count, 12 bytes per entry and a 4-byte link to
    // the next one, left zero. That puts the bit depths at 134 and the pixels at 140.
    constexpr uint32_t kBitsAt = 8 + 2 + kEntries * 12 + 4;
    constexpr uint32_t kPixelsAt = kBitsAt + 6;
    std::string bytes(kPixelsAt + size_t(width) * height * 3, '\0');
    auto put = [&](size_t at, uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'I', bytes[1] = 'I';
    put(2, 42, 2);
    put(4, 8, 4);
    put(8, kEntries, 2);
    // Each row is tag, type, count and value, in the ascending tag order TIFF requires. Type 3 is
    // 16-bit and type 4 is 32-bit. Three 16-bit depths do not fit the 4-byte value field, so tag
    // 258 holds their offset instead.
    const uint32_t entries[kEntries][4] = { { 256, 4, 1, width }, { 257, 4, 1, height }, { 258, 3, 3, kBitsAt },
        { 259, 3, 1, 1 }, { 262, 3, 1, 2 }, { 273, 4, 1, kPixelsAt }, { 277, 3, 1, 3 }, { 278, 4, 1, height },
        { 279, 4, 1, width * height * 3 }, { 284, 3, 1, 1 } };
    for (uint32_t i = 0; i < kEntries; ++i) {
        const size_t at = 10 + i * 12;
        put(at, entries[i][0], 2);
        put(at + 2, entries[i][1], 2);
        put(at + 4, entries[i][2], 4);
        put(at + 8, entries[i][3], entries[i][1] == 3 && entries[i][2] == 1 ? 2 : 4);
    }
    for (int i = 0; i < 3; ++i)
        put(kBitsAt + 2 * i, 8, 2);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Rgba c = paint(x, y);
            const size_t at = kPixelsAt + (size_t(y) * width + x) * 3;
            bytes[at] = char(c.r), bytes[at + 1] = char(c.g), bytes[at + 2] = char(c.b);
        }
    return bytes;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // Binary mode keeps newline bytes unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testpictures
