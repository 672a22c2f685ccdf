// The street name laid along a strip: centred on the road, allowed to
// overhang a little, refused on roads that turn too much or fold back,
// reversed when the road runs down the screen, and never read before the
// strip when it has too few stations.
#include "common/dbase/StreetTextLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kStreetTextLayoutPi = 3.141592653589793;
constexpr float kWidth = 8; // road width: text height 1.25 x 8 = 10 units
constexpr float kTextHeight = 10; // texels: one unit per texel

struct Centre {
    float x, y;
};

// A strip through the centre points, each station square to the bisector of
// its segments; downwards puts the second vertex of each pair on the right of
// the direction of travel instead of the left.
std::vector<igVec3f> stripAlong(const std::vector<Centre>& centre, bool downwards = false)
{
    std::vector<igVec3f> strip;
    const size_t n = centre.size();
    for (size_t j = 0; j < n; ++j) {
        float dx = 0, dy = 0;
        for (size_t k : { j == 0 ? j : j - 1, j }) {
            if (k + 1 >= n)
                continue;
            const float sx = centre[k + 1].x - centre[k].x, sy = centre[k + 1].y - centre[k].y;
            const float l = std::hypot(sx, sy);
            if (l > 0)
                dx += sx / l, dy += sy / l;
        }
        const float l = std::hypot(dx, dy);
        const float nx = l > 0 ? -dy / l * kWidth / 2 : 0, ny = l > 0 ? dx / l * kWidth / 2 : kWidth / 2;
        const float side = downwards ? -1.0f : 1.0f;
        strip.push_back({ centre[j].x - side * nx, centre[j].y - side * ny, 0 });
        strip.push_back({ centre[j].x + side * nx, centre[j].y + side * ny, 0 });
    }
    return strip;
}

// A road of segments of equal length turning left by the given angles.
std::vector<Centre> turningRoad(float segment, const std::vector<double>& turnsDegrees)
{
    std::vector<Centre> centre { { 0, 0 } };
    double heading = 0;
    for (size_t i = 0; i <= turnsDegrees.size(); ++i) {
        const Centre& last = centre.back();
        centre.push_back({ last.x + segment * float(std::cos(heading)), last.y + segment * float(std::sin(heading)) });
        if (i < turnsDegrees.size())
            heading += turnsDegrees[i] * kStreetTextLayoutPi / 180;
    }
    return centre;
}

struct Layout {
    StreetTextResult result;
    bool flipped = false;
    std::vector<igVec3f> quads;
};

Layout lay(const std::vector<igVec3f>& strip, const std::vector<StreetGlyph>& glyphs)
{
    float width = 0;
    for (size_t i = 0; i < glyphs.size(); ++i)
        width += glyphs[i].a + glyphs[i].b + (i + 1 < glyphs.size() ? glyphs[i].c : 0);
    StreetTextRequest request;
    request.strip = strip.data();
    request.count = uint32_t(strip.size());
    request.textWidth = width;
    request.textHeight = kTextHeight;
    request.glyphs = glyphs.data();
    request.glyphCount = uint32_t(glyphs.size());
    Layout out;
    out.result = layoutStreetText(request, out.flipped, out.quads);
    return out;
}

std::vector<StreetGlyph> evenGlyphs(int count, float width)
{
    return std::vector<StreetGlyph>(size_t(count), StreetGlyph { 0, width, 0 });
}

TEST(StreetTextLayout, TextIsCentredOnAStraightRoad)
{
    const Layout l = lay(stripAlong({ { 0, 0 }, { 50, 0 }, { 100, 0 } }), evenGlyphs(6, 10));
    ASSERT_EQ(l.result, StreetTextResult::kBuilt);
    ASSERT_EQ(l.quads.size(), 24u);
    EXPECT_FALSE(l.flipped);
    const struct {
        size_t vertex;
        float x, y;
    } expected[] = {
        { 0, 20, -5 },
        { 1, 20, 5 },
        { 2, 30, -5 },
        { 3, 30, 5 }, // the first glyph, 10 units, text height 10
        { 12, 50, -5 },
        { 22, 80, -5 },
        { 23, 80, 5 },
    };
    for (const auto& e : expected) {
        EXPECT_NEAR(l.quads[e.vertex].x, e.x, 1e-4) << e.vertex;
        EXPECT_NEAR(l.quads[e.vertex].y, e.y, 1e-4) << e.vertex;
    }
}

TEST(StreetTextLayout, LengthTurnAndChordDecideWhetherTheTextFits)
{
    const struct {
        const char* name;
        std::vector<Centre> centre;
        std::vector<StreetGlyph> glyphs;
        StreetTextResult expected;
    } cases[] = {
        { "130 on 100 overhangs by 15 of the 16.25 allowed", { { 0, 0 }, { 100, 0 } }, evenGlyphs(13, 10),
            StreetTextResult::kBuilt },
        { "140 on 100 overhangs too far", { { 0, 0 }, { 100, 0 } }, evenGlyphs(14, 10), StreetTextResult::kNoFit },
        { "two turns of 20 degrees", turningRoad(20, { 20, 20 }), evenGlyphs(6, 10), StreetTextResult::kBuilt },
        { "three turns of 20 degrees", turningRoad(20, { 20, 20, 20 }), evenGlyphs(8, 10), StreetTextResult::kNoFit },
        { "turns beyond the text do not count", turningRoad(20, { 0, 0, 0, 0, 0, 20, 20, 20, 20 }), evenGlyphs(4, 10),
            StreetTextResult::kBuilt },
        // Folded back through a station of no length: no turn is measured
        // across it, but the text would end where it starts.
        { "hairpin", { { 0, 0 }, { 50, 0 }, { 50, 0 }, { 0, 0 } }, evenGlyphs(10, 10), StreetTextResult::kNoFit },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lay(stripAlong(c.centre), c.glyphs).result, c.expected) << c.name;
}

TEST(StreetTextLayout, RoadRunningDownTheScreenLaysTheGlyphsBackwards)
{
    // A narrow glyph and a wide one: laid backwards, the wide one comes first.
    const std::vector<StreetGlyph> glyphs { { 0, 10, 0 }, { 0, 30, 0 } };
    const struct {
        bool downwards;
        bool flipped;
        float firstGlyphWidth;
    } cases[] = { { false, false, 10 }, { true, true, 30 } };
    for (const auto& c : cases) {
        const Layout l = lay(stripAlong({ { 0, 0 }, { 100, 0 } }, c.downwards), glyphs);
        ASSERT_EQ(l.result, StreetTextResult::kBuilt);
        EXPECT_EQ(l.flipped, c.flipped);
        EXPECT_NEAR(l.quads[2].x - l.quads[0].x, c.firstGlyphWidth, 1e-4);
        EXPECT_NEAR(l.quads[0].x, 30, 1e-4);
    }
}

TEST(StreetTextLayout, StripsWithoutACentreLineHaveNoRoom)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<igVec3f> strip;
        StreetTextResult expected;
    } cases[] = {
        { "empty", {}, StreetTextResult::kNoRoom },
        { "one vertex", { { 0, 0, 0 } }, StreetTextResult::kNoRoom },
        { "one station", { { 0, -4, 0 }, { 0, 4, 0 } }, StreetTextResult::kNoRoom },
        { "a station and a half", { { 0, -4, 0 }, { 0, 4, 0 }, { 100, -4, 0 } }, StreetTextResult::kNoRoom },
        { "stations on one spot", { { 0, -4, 0 }, { 0, 4, 0 }, { 0, -4, 0 }, { 0, 4, 0 } }, StreetTextResult::kNoRoom },
        { "not a number", { { 0, -4, 0 }, { 0, 4, 0 }, { nan, -4, 0 }, { nan, 4, 0 } }, StreetTextResult::kNoRoom },
        // The odd vertex at the end is no station and is never read.
        { "two stations and a half", { { 0, -4, 0 }, { 0, 4, 0 }, { 100, -4, 0 }, { 100, 4, 0 }, { nan, nan, nan } },
            StreetTextResult::kBuilt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lay(c.strip, evenGlyphs(3, 10)).result, c.expected) << c.name;
}

TEST(StreetTextLayout, WalkExtrapolatesPastBothEnds)
{
    const std::vector<igVec3f> strip = stripAlong({ { 0, 0 }, { 10, 0 }, { 20, 0 } });
    const struct {
        float distance;
        float x;
    } cases[] = { { -5, -5 }, { 15, 15 }, { 35, 35 } };
    for (const auto& c : cases) {
        StripWalk walk;
        igVec3f p { 0, 0, 0 }, across { 0, 0, 0 };
        walkStrip(c.distance, strip.data(), uint32_t(strip.size()), walk, p, across);
        EXPECT_NEAR(p.x, c.x, 1e-4) << c.distance;
        EXPECT_NEAR(across.y, kWidth / 2, 1e-4) << c.distance;
    }
}

} // namespace
