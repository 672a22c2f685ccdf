// The 2:1 downsampling of a rendered glyph cell into the two-channel image
// the glyph pages hold. Each output texel sums a 4 x 4 block of cell pixels
// (rows and columns 2i-1 .. 2i+2) weighted by the Mitchell-Netravali cubic
// with B = C = 1/3 taken at 1.5, 0.5, 0.5 and 1.5 pixels from the centre.
#pragma once

#include "platform/font/GlyphFont.h"

#include <array>
#include <cstdint>

constexpr int kGlyphImageHeight = font::kCellHeight / 2; // 28 texels

// The filter k(x) for |x| < 2.
double glyphFilterKernel(double x);
// The four weights w0..w3: k(1.5), k(0.5), k(0.5), k(1.5); they sum to 1.
std::array<float, 4> makeGlyphFilter();

// Texels of the image of a cell `cellWidth` pixels wide: half of it plus 3,
// rounded down to a multiple of 4.
int glyphImageWidth(int cellWidth);

// Writes glyphImageWidth(cell.width) x kGlyphImageHeight texels of two bytes
// (luminance from the body, alpha from the coverage), bottom row first, into
// out. Reads only the cell's first `width` columns (at most kCellWidth);
// pixels outside them count as 0.
void downsampleGlyph(const font::GlyphCell& cell, const std::array<float, 4>& weights, uint8_t* out);
