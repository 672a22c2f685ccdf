// The row-by-row region builder writes pixman's band layout itself, so its
// regions are checked against the same rows put through ExtCreateRegion
// (pixman sorts and merges those): rectangle lists must be identical, since
// every later region call trusts the layout. Refused rows must fail the whole
// build, never leave a half-valid region.
#include "platform/win/Region.h"

#include <gtest/gtest.h>

#include <random>

using namespace win;

namespace {

struct Row {
    int y;
    std::vector<int> edges; // left, right, left, right, ...
};

std::vector<RECT> rectsOf(const std::vector<Row>& rows)
{
    std::vector<RECT> rects;
    for (const Row& row : rows)
        for (size_t i = 0; i + 1 < row.edges.size(); i += 2)
            rects.push_back({ row.edges[i], row.y, row.edges[i + 1], row.y + 1 });
    return rects;
}

HRGN build(const std::vector<Row>& rows)
{
    RegionBuilder builder;
    for (const Row& row : rows)
        if (!builder.addRow(row.y, row.edges.data(), row.edges.size() / 2))
            return nullptr;
    return builder.finish();
}

std::string describe(const std::vector<RECT>& rects)
{
    std::string out;
    for (const RECT& r : rects)
        out += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
            + std::to_string(r.bottom) + ")";
    return out;
}

// The built region has the rectangles, kind and box of pixman's own from the
// same rectangles, and is sound for pixman (so later calls and frees work).
void expectSameAsPixman(const std::vector<Row>& rows)
{
    HRGN built = build(rows);
    ASSERT_NE(built, nullptr);
    const std::vector<RECT> rects = rectsOf(rows);
    HRGN reference = ExtCreateRegion(rects.data(), rects.size());
    ASSERT_NE(reference, nullptr);
    EXPECT_TRUE(pixman_region32_selfcheck(&built->region));
    EXPECT_EQ(describe(GetRegionRects(built)), describe(GetRegionRects(reference)));
    EXPECT_EQ(RegionKind(built->region), RegionKind(reference->region));
    EXPECT_TRUE(EqualRgn(built, reference));
    RECT builtBox, referenceBox;
    EXPECT_EQ(GetRgnBox(built, &builtBox), GetRgnBox(reference, &referenceBox));
    EXPECT_EQ(describe({ builtBox }), describe({ referenceBox }));
    // The region goes on through pixman's operations, which free the builder's block.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_NE(CombineRgn(copy, built, reference, RGN_XOR), RGN_ERROR);
    EXPECT_EQ(RegionKind(copy->region), NULLREGION);
    EXPECT_NE(CombineRgn(built, built, copy, RGN_OR), RGN_ERROR);
    EXPECT_TRUE(EqualRgn(built, reference));
    DeleteObject(copy);
    DeleteObject(built);
    DeleteObject(reference);
}

} // namespace

TEST(RegionBuilderTest, BandsEqualPixmansOwn)
{
    struct Case {
        const char* name;
        std::vector<Row> rows;
    };
    const int far = kMaxRegionCoordinate;
    const Case cases[] = {
        { "no rows", {} },
        { "only empty rows", { { 0, {} }, { 1, {} } } },
        { "one span", { { 3, { 2, 9 } } } },
        { "one span over rows", { { 3, { 2, 9 } }, { 4, { 2, 9 } }, { 5, { 2, 9 } } } },
        { "two spans over rows", { { 0, { 0, 2, 5, 7 } }, { 1, { 0, 2, 5, 7 } } } },
        { "same spans across an empty row", { { 0, { 1, 4 } }, { 1, {} }, { 2, { 1, 4 } } } },
        { "same spans across a skipped row", { { 0, { 1, 4 } }, { 2, { 1, 4 } } } },
        { "a span moves", { { 0, { 1, 4 } }, { 1, { 1, 5 } }, { 2, { 1, 5 } }, { 3, { 1, 4 } } } },
        { "span count changes", { { 0, { 1, 4 } }, { 1, { 1, 4, 6, 8 } }, { 2, { 1, 4 } } } },
        { "same count, later span moves", { { 0, { 0, 1, 3, 4 } }, { 1, { 0, 1, 3, 5 } } } },
        { "the widest row is not the first", { { 0, { 5, 6 } }, { 1, { -3, 20 } }, { 2, { 7, 8 } } } },
        { "negative rows and edges", { { -9, { -8, -2, 0, 3 } }, { -8, { -8, -2, 0, 3 } } } },
        { "the coordinate space's ends", { { -far, { -far, far } }, { far - 1, { -far, -far + 1, far - 1, far } } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameAsPixman(c.rows);
    }
}

TEST(RegionBuilderTest, RandomRowsEqualPixmansOwn)
{
    // Rows often repeat the one above, as skin images do; many distinct rows
    // make the builder grow its block more than once.
    std::mt19937 random(1712);
    for (int round = 0; round < 60; ++round) {
        std::vector<Row> rows;
        int y = int(random() % 20) - 10;
        const int count = int(random() % 400);
        for (int i = 0; i < count; ++i) {
            Row row { y, {} };
            if (!rows.empty() && random() % 3 == 0) {
                row.edges = rows.back().edges;
            } else {
                int x = int(random() % 6) - 3;
                const int spans = int(random() % 5);
                for (int s = 0; s < spans; ++s) {
                    x += 1 + int(random() % 4);
                    row.edges.push_back(x);
                    x += 1 + int(random() % 4);
                    row.edges.push_back(x);
                }
            }
            rows.push_back(row);
            y += 1 + (random() % 8 == 0 ? int(random() % 3) : 0);
        }
        SCOPED_TRACE(round);
        expectSameAsPixman(rows);
    }
}

TEST(RegionBuilderTest, RefusedRowFailsTheBuild)
{
    struct Case {
        const char* name;
        std::vector<Row> rows; // the last one is refused
    };
    const int far = kMaxRegionCoordinate;
    const Case cases[] = {
        { "row above the last", { { 5, { 0, 1 } }, { 4, { 0, 1 } } } },
        { "the same row twice", { { 5, { 0, 1 } }, { 5, { 3, 4 } } } },
        { "an empty row, then the same row", { { 5, {} }, { 5, { 3, 4 } } } },
        { "empty span", { { 0, { 2, 2 } } } },
        { "reversed span", { { 0, { 3, 2 } } } },
        { "touching spans", { { 0, { 0, 2, 2, 4 } } } },
        { "overlapping spans", { { 0, { 0, 3, 2, 4 } } } },
        { "spans out of order", { { 0, { 5, 6, 0, 1 } } } },
        { "edge beyond the space", { { 0, { 0, far + 1 } } } },
        { "edge before the space", { { 0, { -far - 1, 0 } } } },
        { "row whose bottom leaves the space", { { far, { 0, 1 } } } },
        { "row before the space", { { -far - 1, { 0, 1 } } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionBuilder builder;
        for (size_t i = 0; i + 1 < c.rows.size(); ++i)
            ASSERT_TRUE(builder.addRow(c.rows[i].y, c.rows[i].edges.data(), c.rows[i].edges.size() / 2));
        const Row& bad = c.rows.back();
        EXPECT_FALSE(builder.addRow(bad.y, bad.edges.data(), bad.edges.size() / 2));
        // A good row later does not revive the build.
        const int good[] = { 0, 1 };
        EXPECT_FALSE(builder.addRow(far - 1, good, 1));
        EXPECT_EQ(builder.finish(), nullptr);
        // The builder starts over after finish.
        ASSERT_TRUE(builder.addRow(0, good, 1));
        HRGN region = builder.finish();
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(RegionKind(region->region), SIMPLEREGION);
        DeleteObject(region);
    }
    RegionBuilder builder;
    EXPECT_FALSE(builder.addRow(0, nullptr, 1));
    EXPECT_EQ(builder.finish(), nullptr);
}

TEST(RegionBuilderTest, StartsOverAfterEachRegion)
{
    // A second region from the same builder owns its own block: deleting the
    // first must not touch it, and rows may start again from the top.
    RegionBuilder builder;
    const int first[] = { 0, 1, 3, 4 }, second[] = { 10, 12, 14, 16 };
    ASSERT_TRUE(builder.reserve(1));
    ASSERT_TRUE(builder.addRow(7, first, 2));
    ASSERT_TRUE(builder.addRow(8, second, 2));
    HRGN a = builder.finish();
    ASSERT_TRUE(builder.addRow(2, second, 2));
    HRGN b = builder.finish();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(GetRegionRects(a).size(), 4u);
    DeleteObject(a);
    const std::vector<RECT> rects = GetRegionRects(b);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(describe(rects), "(10,2,12,3)(14,2,16,3)");
    DeleteObject(b);
    // An unused builder gives an empty region.
    HRGN empty = builder.finish();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(RegionKind(empty->region), NULLREGION);
    DeleteObject(empty);
}
