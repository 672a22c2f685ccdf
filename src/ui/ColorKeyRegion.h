// Turns pixels into a window shape: every run of pixels that is not within a
// tolerance of a colour key becomes part of the region, built band by band
// in one pass (a row whose runs repeat the row above lengthens the band
// above). A full-screen frame is 8 MB of pixels, so the scan is kept close to
// the cost of reading them: the key is compared 4 or 8 pixels at a time into
// a bit mask, and runs are found from the mask's bit changes. Pure
// functions; any thread.
#pragma once

#include "platform/win/Region.h"

#include <cstddef>
#include <cstdint>

namespace ui {

// The region of the pixels (x8r8g8b8, rows top-down, `stride` in pixels,
// negative for rows going up in memory) whose red, green and blue are not
// all within [key - tolerance, key + tolerance]; an empty region when every
// pixel is keyed; null when the size is out of bounds or memory runs out.
// Uses the fastest routine the processor runs.
win::HRGN regionFromColorKey(
    const uint32_t* pixels, int width, int height, ptrdiff_t stride, win::COLORREF key, int tolerance);

// The mask routines; every one gives the same region. Tests and benchmarks
// run each one the processor has.
enum class ColorKeyRoutine {
    scalar,
    sse2, // 4 pixels a compare
    avx2, // 8 pixels a compare
};
bool colorKeyRoutineRuns(ColorKeyRoutine routine);
win::HRGN regionFromColorKeyWith(ColorKeyRoutine routine, const uint32_t* pixels, int width, int height,
    ptrdiff_t stride, win::COLORREF key, int tolerance);

} // namespace ui
