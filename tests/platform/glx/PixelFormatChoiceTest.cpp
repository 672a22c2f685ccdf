/*
 * Tests how a pixel format is picked for a request, from the smallest rule up. The first two tests
 * cover the closeness rule, as a comparison of two differences and then as a filter over a list of
 * numbers. The last two run the whole choice over format descriptions: unfit formats drop out
 * first, then the remaining ones are narrowed one property after another. The result is the chosen
 * format's index, with 0 meaning that no candidate was left.
 */
#include "platform/glx/PixelFormatChoice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A window candidate with the four compared bit counts.
PixelFormatDescription candidate(int index, int color, int alpha, int depth, int stencil)
{
    // Sets the flags a format needs to be eligible, so a test can spoil one at a time. The stereo
    // and slow flags keep the struct's defaults; setting either to true disqualifies the format.
    PixelFormatDescription format;
    format.index = index;
    format.colorBits = color;
    format.alphaBits = alpha;
    format.depthBits = depth;
    format.stencilBits = stencil;
    format.doubleBuffer = true;
    format.rgba = true;
    format.drawToWindow = true;
    format.visualId = 0x21;
    return format;
}

// The same format marked as the driver's slow (software) fallback.
PixelFormatDescription slowFallback(PixelFormatDescription format)
{
    format.slow = true;
    return format;
}

TEST(ClosenessRule, ExactThenSmallestSurplusThenSmallestShortfall)
{
    // A difference is the offered value minus the wanted one: 24 bits for a wanted 16 is 8, a
    // surplus, and 12 bits is -4, a shortfall.
    struct Case {
        int difference;
        int best;
        bool closer;
    };
    // Because a tie counts as not closer, code that wants to keep equal values has to check for
    // equality as well.
    const Case cases[] = {
        { 0, kNoDifference, true }, // exact wins at once
        { 0, 4, true }, { 0, -2, true }, { 5, 0, false }, // nothing beats exact
        { -1, 0, false }, { 8, kNoDifference, true }, // any surplus beats the start
        { 8, -1, true }, // ... and any shortfall
        { 4, 8, true }, // smaller surplus
        { 8, 4, false }, { 8, 8, false }, // a tie does not replace
        { -4, kNoDifference, true }, // shortfall beats the start
        { -2, -4, true }, // smaller shortfall
        { -4, -2, false }, { -1, 8, false }, // no shortfall beats a surplus
    };
    for (const Case& c : cases)
        EXPECT_EQ(isCloserDifference(c.difference, c.best), c.closer)
            << "difference " << c.difference << " best " << c.best;
}

TEST(ClosenessRule, FilterKeepsEveryClosestValueInOrder)
{
    // The kept entries are positions in the list, not the values themselves.
    struct Case {
        std::vector<int> values;
        int target;
        std::vector<size_t> kept;
    };
    // In the restart case { 8, 32, 24 } with target 16, the differences are -8, 16 and 8. Each is
    // closer than the one before, so position 2 alone remains.
    const Case cases[] = {
        { { 24, 32, 24, 16 }, 24, { 0, 2 } }, // exact values, both kept
        { { 32, 24, 8, 24 }, 16, { 1, 3 } }, // smallest surplus
        { { 8, 12, 4, 12 }, 16, { 1, 3 } }, // smallest shortfall when nothing reaches the target
        { { 8, 32, 24 }, 16, { 2 } }, // a surplus after a shortfall restarts the list
        { { 16, 16, 32 }, 16, { 0, 1 } },
        { {}, 16, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(filterByCloseness(c.values, c.target), c.kept) << "target " << c.target;
}

TEST(PixelFormatChoice, ClosestCandidateWins)
{
    // The four request numbers stand for colour, alpha, depth and stencil, in the order that
    // candidate() takes them after the index.
    struct Case {
        const char* what;
        std::vector<PixelFormatDescription> formats;
        PixelFormatRequest request;
        int chosen;
    };
    // Narrowing goes stencil, alpha, depth, colour, and a format dropped in one step cannot return
    // in a later one. In the defaults case, stencil 0 leaves formats 3 and 4; for alpha 16 they
    // fall short by 8 and 16, so format 3 wins although format 4 has the exact depth.
    const Case cases[] = {
        { "depth 16 among 24 and 32: the smallest surplus", { candidate(1, 24, 8, 32, 0), candidate(2, 24, 8, 24, 0) },
            { 24, 8, 16, 0 }, 2 },
        { "depth 16 among 8 and 12: the smallest shortfall", { candidate(1, 24, 8, 8, 0), candidate(2, 24, 8, 12, 0) },
            { 24, 8, 16, 0 }, 2 },
        { "equal candidates: the lower number", { candidate(3, 24, 8, 24, 8), candidate(5, 24, 8, 24, 8) },
            { 24, 8, 24, 8 }, 3 },
        { "the defaults (colour 16, alpha 16, depth 16, stencil 0) on a 24-bit screen",
            { candidate(1, 24, 0, 24, 8), candidate(2, 24, 8, 24, 8), candidate(3, 24, 8, 24, 0),
                candidate(4, 24, 0, 16, 0) },
            { 16, 16, 16, 0 }, 3 },
        { "no candidate meets every target: stencil decides before alpha, depth and colour",
            { candidate(1, 24, 8, 16, 8), candidate(2, 16, 0, 24, 0), candidate(3, 24, 0, 16, 0) }, { 24, 8, 16, 0 },
            3 },
        { "narrowing: alpha before depth",
            { candidate(1, 24, 0, 16, 0), candidate(2, 24, 8, 32, 0), candidate(3, 16, 8, 16, 8) }, { 24, 8, 16, 0 },
            2 },
        { "narrowing: depth before colour",
            { candidate(1, 16, 0, 16, 0), candidate(2, 24, 0, 32, 0), candidate(3, 24, 8, 24, 8) }, { 24, 0, 16, 0 },
            1 },
        { "the one candidate meeting all four wanted values, after some that miss one each",
            { candidate(1, 24, 8, 24, 0), candidate(2, 24, 0, 24, 8), candidate(3, 16, 8, 24, 8),
                candidate(4, 24, 8, 16, 8), candidate(5, 24, 8, 24, 8) },
            { 24, 8, 24, 8 }, 5 },
        { "every format a slow software fallback: no candidate, the driver chooses",
            { slowFallback(candidate(1, 24, 8, 24, 8)), slowFallback(candidate(2, 16, 0, 16, 0)) }, { 24, 8, 24, 8 },
            0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseClosestPixelFormat(c.formats, c.request), c.chosen) << c.what;
}

TEST(PixelFormatChoice, OnlyDoubleBufferedRgbaWindowFormatsAreCandidates)
{
    // Each of these is exact for the request but unfit for a double-buffered
    // window; the inexact format 9 is the only candidate.
    std::vector<PixelFormatDescription> formats(6, candidate(0, 24, 8, 24, 8));
    formats[0].doubleBuffer = false;
    formats[1].rgba = false;
    formats[2].drawToWindow = false;
    formats[3].visualId = 0;
    formats[4].stereo = true;
    formats[5].slow = true;
    // Real indices matter here: all six copies start with index 0, which would make a wrongly
    // accepted format look the same as no candidate.
    for (size_t i = 0; i < formats.size(); ++i)
        formats[i].index = static_cast<int>(i) + 1;
    const PixelFormatRequest request { 24, 8, 24, 8 };

    EXPECT_EQ(chooseClosestPixelFormat(formats, request), 0) << "no candidate: the driver chooses";
    // Format 9 misses all four wanted values, so its win shows that fitness is settled before
    // closeness.
    formats.push_back(candidate(9, 16, 0, 16, 0));
    EXPECT_EQ(chooseClosestPixelFormat(formats, request), 9);
}

} // namespace
