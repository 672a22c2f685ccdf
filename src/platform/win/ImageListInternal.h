// Internal to the window layer: what the drag image and the controls need of
// an image list beyond its public calls: a copy of one image with its mask,
// and the one routine that puts such an image on a DC.
#pragma once

#include "platform/win/CommonControls.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace win {

// One image of a list: x8r8g8b8 pixels, rows top-down, and which of them the
// mask makes transparent.
struct ImageCell {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> transparent; // 1 = masked out; same layout as `pixels`
};

// A copy of image `index`; empty for a bad handle or index.
std::optional<ImageCell> copyImageCell(HIMAGELIST list, int index);
// Draws `cell` at (x, y) in the DC's logical coordinates: masked pixels leave
// the destination untouched; ILD_SELECTED blends the rest half with the
// highlight colour.
void drawImageCell(HDC dc, const ImageCell& cell, int x, int y, UINT style);

} // namespace win
