// Reading the golden pictures the control tests compare the screen with.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace controlstest {

// Pixels 0x00rrggbb of a PNG file; empty when it cannot be read.
inline std::vector<uint32_t> readPng(const std::string& path, int* width, int* height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_BGRA; // little-endian 0xAARRGGBB words
    std::vector<uint32_t> pixels(size_t(image.width) * size_t(image.height));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    *width = int(image.width);
    *height = int(image.height);
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

} // namespace controlstest
