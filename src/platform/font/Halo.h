// The halo of a rendered character: its body plane grown by a disc, the
// region a round pen of that radius sweeps along the body's outline joined
// with the body. Growing the rasterised body, rather than stroking the
// outline, costs a few vector maxima per pixel, and follows whatever the
// rasteriser filled, however the outline's contours are wound.
//
// Edges stay anti-aliased: a body pixel of coverage c (0..1) counts as an
// edge c - 1/2 pixel beyond its centre, so a pixel at distance d from it is
// covered min(1, max(0, radius - d + c)); the halo takes the largest such
// value over the body pixels within reach.
#pragma once

#include <cstdint>

namespace font {

// Grows the body (rows bottom first, kCellWidth apart, kCellHeight of them)
// by kHaloGrowth pixels into halo, over columns [0, width); the halo's other
// columns are left alone. Pixels where the body has ink come out fully
// covered, so the halo holds the body.
void growHalo(const uint8_t* body, uint8_t* halo, int width);

// The radius a body grown by a 1-pixel pen (half a pixel each side) is
// grown by, so that together they reach half of the 7-pixel halo pen.
constexpr double kHaloGrowth = 3.0;

} // namespace font
