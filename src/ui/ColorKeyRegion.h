// Turns pixels into a window shape: every run of pixels that is not within a
// tolerance of a colour key becomes a one-pixel-high rectangle (a row whose
// runs repeat the row above lengthens its rectangles instead). Rectangles
// are gathered in a buffer and turned into a region at most every
// kRegionFlushRects rectangles, so a busy image never builds one huge list.
#pragma once

#include "platform/win/Region.h"

#include <cstddef>
#include <cstdint>

namespace ui {

constexpr size_t kRegionFlushRects = 2000; // rectangles per ExtCreateRegion call
constexpr size_t kRegionBufferStep = 100; // the buffer starts with and grows by this many

// The region of the pixels (x8r8g8b8, rows top-down, `stride` in pixels) whose
// red, green and blue are not all within [key - tolerance, key + tolerance];
// an empty region when every pixel is keyed; null when a region call fails.
win::HRGN regionFromColorKey(
    const uint32_t* pixels, int width, int height, ptrdiff_t stride, win::COLORREF key, int tolerance);

} // namespace ui
