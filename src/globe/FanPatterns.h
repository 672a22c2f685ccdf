// The fan patterns of a tile: which perimeter vertices follow the centre in
// the triangle fan of the quadrants m (bit q = quadrant q, 0 lower left,
// counter-clockwise) when the same-level neighbours n (bit 0 S, 1 E, 2 N,
// 3 W) are tessellated too. Perimeter vertices: 1 corner (x0, y0), 2 bottom
// midpoint, 3 corner (x1, y0), 4 right midpoint, 5 corner (x1, y1), 6 top
// midpoint, 7 corner (x0, y1), 8 left midpoint.
//
// The rule: no quadrant, the centre alone. All four: 1, 2, ..., 8, 1 without
// each midpoint whose neighbour bit is clear. Otherwise quadrant q spans the
// run (2q, 2q + 1, 2q + 2) with 0 read as 8; the quadrants are walked
// cyclically from the one after the lowest uncovered quadrant; a covered
// quadrant after a covered one continues the run (their shared midpoint
// stays only when its neighbour bit is set), one after an uncovered quadrant
// starts a new run, separated from an earlier run by the centre (degenerate
// triangles across the gap). The 256 combinations give 47 distinct lists.
#pragma once

#include <cstdint>

constexpr int kFanPatternLength = 10; // up to nine perimeter entries and the -1 end
constexpr int kFanPatternCount = 47;

// The perimeter list of (m, n), ended by -1. index = m + 16 n (0..255).
const int8_t* fanPattern(int index);
// The distinct lists (kFanPatternCount rows).
const int8_t (&fanPatternRows())[kFanPatternCount][kFanPatternLength];
