/*
 * Writes a pixel buffer to disk as an 8-bit RGB PNG through libpng, one converted row at a time,
 * and reports success only if both the encoding and the closing of the file succeed.
 */
#include "platform/win/PngFile.h"

#include "platform/win/Gdi.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace win {

bool writePng(const std::string& path, const uint32_t* pixels, int width, int height, int stridePixels)
{
    if (!pixels || width <= 0 || height <= 0 || width > kMaxBitmapSize || height > kMaxBitmapSize
        || stridePixels < width)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(size_t(width) * 3);
    bool ok = false;
    // libpng reports errors by jumping back here with a nonzero value, which skips the block and
    // leaves ok false. row is built before this point so that no jump bypasses its destructor.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const uint32_t* from = pixels + size_t(y) * size_t(stridePixels);
            for (int x = 0; x < width; ++x) {
                // Drops the unused top byte: 0x00336699 becomes 33, 66, 99.
                row[size_t(x) * 3] = png_byte(from[x] >> 16);
                row[size_t(x) * 3 + 1] = png_byte(from[x] >> 8);
                row[size_t(x) * 3 + 2] = png_byte(from[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first so that the file is closed even after an error.
    return std::fclose(file) == 0 && ok;
}

} // namespace win
