// Lays a street's name along the street's own triangle strip: the glyph quads
// follow the centre line, each glyph standing across the road, sized from the
// road's width at its first station, centred on the street's length, and laid
// from the last glyph to the first when the road's across vector points down
// the screen, so the name never reads upside down. Pure arithmetic on
// positions, single precision; any thread.
//
// The strip holds stations: vertex pair (2j, 2j + 1) lies across the road, one
// vertex on each edge, and its midpoint m(j) is a point of the centre line. A
// trailing odd vertex is ignored. A walk position is the first vertex s of the
// current segment (even; the segment runs from m(s/2) to m(s/2 + 1)) and the
// distance t travelled along it.
#pragma once

#include "kit/core/igMath.h"

#include <cstdint>
#include <vector>

// One glyph's advances in texels: space before, body width, space after.
struct StreetGlyph {
    float a = 0, b = 0, c = 0;
};

struct StripWalk {
    uint32_t s = 0;
    float t = 0;
};

// Walks distance d on from walk; p receives the centre-line point reached and
// across half the part of the road's edge-to-edge vector at that segment that
// stands perpendicular to the segment. A segment of no length stops the walk
// with p and across unchanged. Distances past either end extrapolate along
// the end segments. count must be at least 4.
void walkStrip(float d, const igVec3f* strip, uint32_t count, StripWalk& walk, igVec3f& p, igVec3f& across);

// Whether a text of length run starting at p (walk position walk) may lie
// there: the centre line turns by at most maxTurn radians in total over the
// run, and the run's end lies more than minChordFraction x run from p.
bool checkStripRun(float run, float maxTurn, float minChordFraction, const igVec3f& p, const igVec3f* strip,
    uint32_t count, StripWalk walk);

enum class StreetTextResult {
    kNoRoom, // the strip has no length: it never will hold the text
    kNoFit, // too short, too curved or folded back: nothing built this time
    kBuilt,
};

struct StreetTextRequest {
    const igVec3f* strip = nullptr;
    uint32_t count = 0;
    float scale = 1; // the label's scale; 0 reads as 1
    float textWidth = 0; // texels
    float textHeight = 0; // texels
    const StreetGlyph* glyphs = nullptr;
    uint32_t glyphCount = 0;
    igVec3f up { 0, 1, 0 }; // the view's up vector
};

constexpr float kStreetTextHeightPerWidth = 1.25f; // text height over road width
constexpr float kStreetTextOverhang = 0.125f; // start may lie this share of the text before the road's start
constexpr float kStreetTextMaxTurn = 0.78539816f; // pi / 4
constexpr float kStreetTextMinChord = 0.25f;

// Fills quads with four vertices per glyph (bottom-left, top-left,
// bottom-right, top-right of the glyph as it will read) when the text fits;
// flipped tells whether the glyphs were laid from the last to the first.
StreetTextResult layoutStreetText(const StreetTextRequest& request, bool& flipped, std::vector<igVec3f>& quads);
