// Internal to the window layer: the one pixel transfer every blit, DIB and
// glyph path ends in.
#pragma once

#include "platform/win/Gdi.h"

#include <cstddef>

namespace win {

// Combines `source` rows with the DC's target at (x, y) in target
// coordinates, within the DC's effective clip, by SRCCOPY, SRCAND or SRCPAINT.
void blitPixels(HDC dc, int x, int y, int width, int height, const uint32_t* source, ptrdiff_t sourceStride, DWORD rop);

} // namespace win
