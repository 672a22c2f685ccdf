// A top-level window's pixels: 32-bit x8r8g8b8 in memory, one pixman image.
// Child windows draw into their top-level's surface at their offset; the
// backend shows it (the null backend only keeps it for tests and tools).
#pragma once

#include <pixman.h>

#include <cstdint>
#include <vector>

namespace win {

struct Surface {
    Surface(int width, int height);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int width;
    int height;
    std::vector<uint32_t> pixels; // row-major, stride = width
    pixman_image_t* image = nullptr;
};

} // namespace win
