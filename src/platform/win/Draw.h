// Internal to the window layer: the one pixel transfer every blit, DIB and
// glyph path ends in.
#pragma once

#include "platform/win/Gdi.h"
#include "platform/win/Region.h"

#include <pixman.h>

#include <cstddef>
#include <cstdint>

namespace win {

// Logical coordinates plus device offsets are worked out in 64 bits: callers
// may pass any int. Every clip lies inside +-kMaxRegionCoordinate, so an edge
// pinned to +-kMaxTargetCoordinate shows exactly what the exact edge shows,
// and a pinned edge plus a surface-sized extent stays far inside int.
constexpr int64_t kMaxTargetCoordinate = int64_t(kMaxRegionCoordinate) * 2;

// Initialises `area` to the rectangle [left, right) x [top, bottom), its edges
// pinned as above; empty when it has no area.
void initRectArea(pixman_region32_t* area, int64_t left, int64_t top, int64_t right, int64_t bottom);
inline void initRectArea(pixman_region32_t* area, const RECT& rect)
{
    initRectArea(area, rect.left, rect.top, rect.right, rect.bottom);
}

// Intersects `area` with the target rectangle [left, right) x [top, bottom).
void intersectTargetRect(pixman_region32_t* area, int64_t left, int64_t top, int64_t right, int64_t bottom);

// Combines `source` rows with the DC's target at (x, y) in target
// coordinates, within the DC's effective clip, by SRCCOPY, SRCAND or SRCPAINT.
// Width and height are at most a surface's side; a block that starts beyond
// the coordinate space cannot show and draws nothing.
void blitPixels(
    HDC dc, int64_t x, int64_t y, int width, int height, const uint32_t* source, ptrdiff_t sourceStride, DWORD rop);

} // namespace win
