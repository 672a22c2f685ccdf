// Regions against a per-pixel model: random rectangle sets on a small grid,
// every combine mode, offsets, point tests and bounding boxes must agree with
// plain boolean masks.
#include "platform/win/Region.h"

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <random>

using namespace win;

namespace {

constexpr int kGrid = 48; // small enough to check every pixel, large enough for many bands
constexpr int kMargin = 8; // offsets move shapes partly outside the grid
// 48 + 2 * 8 = 64 pixels a side, covering coordinates -8 to 55 on both axes.
constexpr int kSpan = kGrid + 2 * kMargin;
using Mask = std::bitset<kSpan * kSpan>;

// Coordinates must lie in -kMargin to kGrid + kMargin - 1. The margin is added to make them
// non-negative: (0, 0) is bit 8 * 64 + 8 = 520, and (55, 55) is the last bit, 4095.
bool at(const Mask& m, int x, int y)
{
    return m[(y + kMargin) * kSpan + (x + kMargin)];
}

// Asks PtInRegion about every pixel of the grid and its margin, so each mask comparison also
// checks the point test.
Mask maskOf(HRGN region)
{
    Mask m;
    for (int y = -kMargin; y < kGrid + kMargin; ++y)
        for (int x = -kMargin; x < kGrid + kMargin; ++x)
            if (PtInRegion(region, x, y))
                m.set((y + kMargin) * kSpan + (x + kMargin));
    return m;
}

struct Shape {
    std::vector<RECT> rects;
    Mask mask;
};

// Fills the mask by hand from the same rectangles the region is built from, which makes it an
// independent statement of what the region must cover. No rectangles at all is a possible result.
Shape randomShape(std::mt19937& random)
{
    Shape shape;
    int count = std::uniform_int_distribution<int>(0, 7)(random);
    // The upper bound is included: 48 is a valid right or bottom edge, which is exclusive, so the
    // last pixel covered is 47.
    std::uniform_int_distribution<int> coordinate(0, kGrid);
    for (int i = 0; i < count; ++i) {
        // Corners may come swapped and rectangles may be empty: both are legal input.
        RECT r { coordinate(random), coordinate(random), coordinate(random), coordinate(random) };
        shape.rects.push_back(r);
        // Swapped corners are put in order: left 5 and right 2 cover x = 2, 3 and 4. Equal edges
        // leave the loops below with nothing to set.
        int l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
        int t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
        for (int y = t; y < b; ++y)
            for (int x = l; x < rr; ++x)
                shape.mask.set((y + kMargin) * kSpan + (x + kMargin));
    }
    return shape;
}

// Right and bottom are one past the last set pixel, as in a RECT. An empty mask gives an empty
// RECT, not the inverted starting values.
RECT boxOf(const Mask& m)
{
    RECT box { INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN };
    bool any = false;
    for (int y = -kMargin; y < kGrid + kMargin; ++y)
        for (int x = -kMargin; x < kGrid + kMargin; ++x)
            if (at(m, x, y)) {
                any = true;
                box = { std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                    std::max(box.bottom, y + 1) };
            }
    return any ? box : RECT {};
}

// Emptiness comes from the model, but one rectangle is told from several by the region's own list.
int kindOf(const Mask& m, HRGN region)
{
    if (m.none())
        return NULLREGION;
    return GetRegionRects(region).size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

TEST(RegionTest, CombineOffsetPointAndBoxMatchPixelMasks)
{
    std::mt19937 random(20261217);
    struct Mode {
        int mode;
        bool (*pixel)(bool, bool);
    };
    // Each combine mode is paired with the rule for a single pixel, given whether it lies in the
    // first and in the second source.
    const Mode modes[] = {
        { RGN_AND, [](bool a, bool b) { return a && b; } },
        { RGN_OR, [](bool a, bool b) { return a || b; } },
        { RGN_XOR, [](bool a, bool b) { return a != b; } },
        { RGN_DIFF, [](bool a, bool b) { return a && !b; } },
        { RGN_COPY, [](bool a, bool) { return a; } },
    };
    for (int round = 0; round < 300; ++round) {
        Shape a = randomShape(random), b = randomShape(random);
        HRGN ra = ExtCreateRegion(a.rects.data(), a.rects.size());
        HRGN rb = ExtCreateRegion(b.rects.data(), b.rects.size());
        // A shape without rectangles must still give a region: an empty one, not null.
        ASSERT_TRUE(ra && rb);
        ASSERT_EQ(maskOf(ra), a.mask) << "round " << round;
        for (const Mode& mode : modes) {
            // The destination is also a source half the time: aliasing must work.
            bool aliased = round % 2;
            // In even rounds result and first are the same copy of ra, so the combine overwrites
            // its own first operand. In odd rounds result is a new region and ra is only read.
            // Either way ra and rb stay unchanged for the next mode.
            HRGN destination = aliased ? CreateRectRgn(0, 0, 0, 0) : ra;
            HRGN source = aliased ? ra : CreateRectRgn(0, 0, 0, 0);
            if (!aliased)
                CombineRgn(source, ra, nullptr, RGN_COPY);
            HRGN result = aliased ? destination : source;
            HRGN first = aliased ? ra : source;
            int kind = CombineRgn(result, first, rb, mode.mode);
            Mask expected;
            for (int y = -kMargin; y < kGrid + kMargin; ++y)
                for (int x = -kMargin; x < kGrid + kMargin; ++x)
                    if (mode.pixel(at(a.mask, x, y), at(b.mask, x, y)))
                        expected.set((y + kMargin) * kSpan + (x + kMargin));
            ASSERT_EQ(maskOf(result), expected) << "round " << round << " mode " << mode.mode;
            EXPECT_EQ(kind, kindOf(expected, result));
            RECT box;
            GetRgnBox(result, &box);
            RECT want = boxOf(expected);
            EXPECT_TRUE(
                box.left == want.left && box.top == want.top && box.right == want.right && box.bottom == want.bottom)
                << "round " << round << " mode " << mode.mode;

            // Shapes lie within 0 to 48, so a shift of up to 8 pixels either way still fits inside
            // the mask and no pixel is lost at its edge.
            int dx = std::uniform_int_distribution<int>(-kMargin, kMargin)(random);
            int dy = std::uniform_int_distribution<int>(-kMargin, kMargin)(random);
            OffsetRgn(result, dx, dy);
            Mask shifted;
            for (int y = -kMargin; y < kGrid + kMargin; ++y)
                for (int x = -kMargin; x < kGrid + kMargin; ++x) {
                    // Looks backwards: (x, y) is set if the pixel it came from was set. With dx =
                    // 8, x = -8 would come from -16, outside the mask, hence the range check
                    // before at().
                    int sx = x - dx, sy = y - dy;
                    if (sx >= -kMargin && sx < kGrid + kMargin && sy >= -kMargin && sy < kGrid + kMargin
                        && at(expected, sx, sy))
                        shifted.set((y + kMargin) * kSpan + (x + kMargin));
                }
            ASSERT_EQ(maskOf(result), shifted) << "round " << round << " offset " << dx << "," << dy;
            // Frees the one region this mode created; the other name refers to ra, which is still
            // needed.
            if (!aliased)
                DeleteObject(source);
            else
                DeleteObject(destination);
        }
        DeleteObject(ra);
        DeleteObject(rb);
    }
}

TEST(RegionTest, RefusesCoordinatesAndListsOutOfBounds)
{
    // The limit itself is a valid edge, as the region made further down shows; one past it is
    // refused.
    EXPECT_EQ(CreateRectRgn(0, 0, kMaxRegionCoordinate + 1, 4), nullptr);
    RECT far { -kMaxRegionCoordinate - 1, 0, 0, 1 };
    EXPECT_EQ(ExtCreateRegion(&far, 1), nullptr);
    EXPECT_EQ(ExtCreateRegion(nullptr, 3), nullptr);
    RECT one { 0, 0, 1, 1 };
    // Only one rectangle stands behind the pointer, so the count has to be refused before the list
    // is read.
    EXPECT_EQ(ExtCreateRegion(&one, kMaxRegionRects + 1), nullptr);

    // An offset that would leave the coordinate space fails and keeps the region.
    HRGN region = CreateRectRgn(kMaxRegionCoordinate - 10, 0, kMaxRegionCoordinate, 10);
    ASSERT_NE(region, nullptr);
    // The right edge already sits on the limit, so a move to the right leaves the space. INT32_MAX
    // also checks that adding the offset does not wrap round to a value that looks valid.
    EXPECT_EQ(OffsetRgn(region, 11, 0), RGN_ERROR);
    EXPECT_EQ(OffsetRgn(region, INT32_MAX, 0), RGN_ERROR);
    RECT box;
    EXPECT_EQ(GetRgnBox(region, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, kMaxRegionCoordinate - 10);
    // A null second source is accepted for RGN_COPY, as the test above uses it, but not for a mode
    // that needs two operands.
    EXPECT_EQ(CombineRgn(region, region, nullptr, RGN_AND), RGN_ERROR);
    EXPECT_EQ(CombineRgn(region, region, region, 99), RGN_ERROR);
    DeleteObject(region);
}
