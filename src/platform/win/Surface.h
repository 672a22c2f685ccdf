// A top-level window's pixels: 32-bit x8r8g8b8 in memory, one pixman image.
// Child windows draw into their top-level's surface at their offset; the
// backend shows it (the null backend only keeps it for tests and tools).
//
// A window being dragged to a new size gets a new size many times a second,
// so the memory outlives sizes: rows are `stride` pixels apart, and a size
// that fits the rows and columns already there only changes the image laid
// over them. Growing past them allocates half as much again as asked (up to
// the largest window), so a growing window copies its pixels a few times,
// not once per step. A size change keeps the pixels of the area both sizes
// share; the part newly uncovered is black, as a new surface is.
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

    // Gives the surface a new size (each side at least 1), as described above.
    void resize(int width, int height);
    // The pixels as rows of exactly `width` (a copy kept in `compact` when the stride is wider).
    const uint32_t* compactPixels();

    int width;
    int height;
    int stride; // pixels from one row to the next, >= width
    int rows; // rows the memory holds, >= height
    std::vector<uint32_t> pixels; // stride * rows
    std::vector<uint32_t> compact;
    pixman_image_t* image = nullptr; // width x height over `pixels`
};

} // namespace win
