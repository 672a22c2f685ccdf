/*
 * Places the glyphs of a street name as quads on the centre line of a road's triangle strip.
 * layoutStreetText() measures that line, takes the text size from the width at the first station,
 * walks to where the centred text starts and has checkStripRun() judge the bends ahead before it
 * walks on glyph by glyph. One StripWalk carries the position from each walkStrip() call to the
 * next, so advances must be walked in their order along the road.
 */
#include "common/dbase/StreetTextLayout.h"

#include <algorithm>
#include <cmath>

namespace {

igVec3f add(const igVec3f& a, const igVec3f& b)
{
    return { a.x + b.x, a.y + b.y, a.z + b.z };
}

igVec3f sub(const igVec3f& a, const igVec3f& b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}

igVec3f mul(const igVec3f& a, float k)
{
    return { a.x * k, a.y * k, a.z * k };
}

float dot(const igVec3f& a, const igVec3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float length(const igVec3f& a)
{
    return std::sqrt(dot(a, a));
}

igVec3f midpoint(const igVec3f* strip, uint32_t i)
{
    return mul(add(strip[i], strip[i + 1]), 0.5f);
}

// a scaled to length k; a vector of no length stays as it is.
igVec3f scaledTo(const igVec3f& a, float k)
{
    const float l = length(a);
    return l > 0 ? mul(a, k / l) : a;
}

// The vertices that hold whole stations.
uint32_t stationVertices(uint32_t count)
{
    return count & ~1u;
}

} // namespace

void walkStrip(float d, const igVec3f* strip, uint32_t count, StripWalk& walk, igVec3f& p, igVec3f& across)
{
    const uint32_t n = stationVertices(count);
    if (n < 4)
        return;
    // A segment needs the four vertices s to s + 3, so n - 4 is the last usable start; a position
    // beyond it is pulled back.
    if (walk.s + 4 >= n)
        walk.s = n - 4;
    walk.s &= ~1u;
    igVec3f a = midpoint(strip, walk.s);
    igVec3f b = midpoint(strip, walk.s + 2);
    float len = length(sub(b, a));
    // Distance is counted from the segment's start, hence the added t. With segments of length 3
    // and 5, s = 0, t = 1 and d = 4, remaining is 5; the loop steps to s = 2 with 2 left, and p
    // lies 2/5 along the second segment.
    float remaining = d + walk.t;
    walk.t = 0;
    while (len < remaining && walk.s + 4 < n) {
        a = b;
        walk.s += 2;
        remaining -= len;
        b = midpoint(strip, walk.s + 2);
        len = length(sub(b, a));
    }
    if (!(len > 0))
        return;
    walk.t = remaining;
    const igVec3f direction = sub(b, a);
    p = add(a, mul(direction, remaining / len));
    // Half the part of the edge-to-edge vector perpendicular to the segment:
    // the road's half-width direction even where the ribbon's stations lean.
    const igVec3f edge = sub(strip[walk.s + 1], strip[walk.s]);
    const igVec3f g = mul(direction, 1.0f / len);
    across = mul(sub(edge, mul(g, dot(edge, g))), 0.5f);
}

bool checkStripRun(float run, float maxTurn, float minChordFraction, const igVec3f& p, const igVec3f* strip,
    uint32_t count, StripWalk walk)
{
    const uint32_t n = stationVertices(count);
    if (n < 4)
        return false;
    // The walk came by value, so testing the run leaves the caller's position at the start of the
    // text.
    uint32_t s = walk.s + 4 >= n ? n - 4 : walk.s & ~1u;
    igVec3f a = midpoint(strip, s);
    igVec3f b = midpoint(strip, s + 2);
    float len = length(sub(b, a));
    igVec3f direction = len > 0 ? mul(sub(b, a), 1.0f / len) : igVec3f { 0, 0, 0 };
    float remaining = run + walk.t;
    float turn = 0;
    while (remaining > len) {
        if (s + 4 >= n)
            break;
        remaining -= len;
        const bool previousHadLength = len > 0;
        s += 2;
        a = b;
        b = midpoint(strip, s + 2);
        len = length(sub(b, a));
        if (len > 0) {
            const igVec3f next = mul(sub(b, a), 1.0f / len);
            // Rounding can push the dot product of two unit vectors just past 1, where acos gives
            // NaN; the clamp prevents that.
            if (previousHadLength)
                turn += std::fabs(std::acos(std::clamp(dot(next, direction), -1.0f, 1.0f)));
            direction = next;
        }
    }
    // Written as a negation so that a NaN turn is refused too.
    if (!(turn <= maxTurn))
        return false;
    // A run that outlasts the strip goes on straight along the last direction, just as walkStrip()
    // extrapolates.
    const igVec3f end = add(a, mul(direction, remaining));
    return length(sub(end, p)) > minChordFraction * run;
}

StreetTextResult layoutStreetText(const StreetTextRequest& request, bool& flipped, std::vector<igVec3f>& quads)
{
    quads.clear();
    const igVec3f* v = request.strip;
    const uint32_t n = v != nullptr ? stationVertices(request.count) : 0;
    // A strip of fewer than two stations has no centre line at all.
    if (n < 4)
        return StreetTextResult::kNoRoom;
    float roadLength = 0;
    for (uint32_t i = 0; i + 2 < n; i += 2)
        roadLength += length(sub(midpoint(v, i + 2), midpoint(v, i)));
    if (!(roadLength > 0) || !std::isfinite(roadLength))
        return StreetTextResult::kNoRoom;

    const float width = length(sub(v[1], v[0]));
    const float scale = request.scale != 0 ? request.scale : 1.0f;
    const float textHeight = kStreetTextHeightPerWidth * width * scale;
    if (!(request.textHeight > 0) || !(textHeight > 0) || request.glyphCount == 0)
        return StreetTextResult::kNoFit;
    const float perTexel = textHeight / request.textHeight;
    const float run = perTexel * request.textWidth;
    const float start = (roadLength - run) / 2;
    // The overhang admits text up to a third longer than its road: length 100 and run 110 give
    // start -5, within the limit of -13.75.
    if (!(start >= -kStreetTextOverhang * run))
        return StreetTextResult::kNoFit;

    StripWalk walk;
    igVec3f p { 0, 0, 0 }, across { 0, 0, 0 };
    walkStrip(start, v, n, walk, p, across);
    // The road's width varies at bends, so across is brought back to half the text height after
    // every walk, which keeps the glyphs equally tall.
    across = scaledTo(across, textHeight / 2);
    if (!checkStripRun(run, kStreetTextMaxTurn, kStreetTextMinChord, p, v, n, walk))
        return StreetTextResult::kNoFit;

    // Set only once the text has passed every test; on the earlier returns the caller's value
    // stays as it was and quads is empty.
    flipped = dot(across, request.up) < 0;
    quads.reserve(size_t(request.glyphCount) * 4);
    float carried = 0;
    for (uint32_t k = 0; k < request.glyphCount; ++k) {
        const StreetGlyph& glyph = request.glyphs[flipped ? request.glyphCount - 1 - k : k];
        walkStrip((glyph.a + carried) * perTexel, v, n, walk, p, across);
        across = scaledTo(across, textHeight / 2);
        quads.push_back(sub(p, across));
        quads.push_back(add(p, across));
        walkStrip(glyph.b * perTexel, v, n, walk, p, across);
        across = scaledTo(across, textHeight / 2);
        quads.push_back(sub(p, across));
        quads.push_back(add(p, across));
        carried = glyph.c;
    }
    return StreetTextResult::kBuilt;
}
