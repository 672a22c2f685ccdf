// The fan pattern rule over all 256 (quadrants, neighbours) combinations.
#include "globe/FanPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <vector>

namespace {

std::vector<int> listOf(int m, int n)
{
    std::vector<int> list;
    for (const int8_t* p = fanPattern(m + 16 * n); *p >= 0; ++p)
        list.push_back(*p);
    return list;
}

// Perimeter vertex positions on the unit square, centre 0 at (0.5, 0.5).
constexpr double kPositions[9][2]
    = { { 0.5, 0.5 }, { 0, 0 }, { 0.5, 0 }, { 1, 0 }, { 1, 0.5 }, { 1, 1 }, { 0.5, 1 }, { 0, 1 }, { 0, 0.5 } };

TEST(FanPatternTest, ExamplesOfTheRule)
{
    struct Case {
        int m, n;
        std::vector<int> list;
    };
    const Case cases[] = {
        { 0, 0, {} },
        { 0, 15, {} },
        { 3, 0, { 8, 1, 3, 4 } },
        { 3, 1, { 8, 1, 2, 3, 4 } },
        { 5, 0, { 4, 5, 6, 0, 8, 1, 2 } },
        { 15, 15, { 1, 2, 3, 4, 5, 6, 7, 8, 1 } },
        { 15, 0, { 1, 3, 5, 7, 1 } },
        { 1, 0, { 8, 1, 2 } },
        { 9, 0, { 6, 7, 1, 2 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(listOf(c.m, c.n), c.list) << "m " << c.m << " n " << c.n;
}

TEST(FanPatternTest, FortySevenListsCoveringExactlyTheQuadrants)
{
    std::set<std::vector<int>> distinct;
    for (int n = 0; n < 16; ++n) {
        for (int m = 0; m < 16; ++m) {
            SCOPED_TRACE(testing::Message() << "m " << m << " n " << n);
            const std::vector<int> list = listOf(m, n);
            distinct.insert(list);
            ASSERT_LT(list.size(), size_t(kFanPatternLength));
            // Triangle fan around the centre: the signed area of the real
            // triangles is the covered area, each counter-clockwise.
            double area = 0;
            std::vector<int> fan { 0 };
            fan.insert(fan.end(), list.begin(), list.end());
            for (size_t k = 1; k + 1 < fan.size(); ++k) {
                const double* a = kPositions[0];
                const double* b = kPositions[fan[k]];
                const double* c = kPositions[fan[k + 1]];
                const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
                EXPECT_GE(twice, -1e-12) << "clockwise triangle";
                area += twice / 2;
            }
            EXPECT_NEAR(area, 0.25 * std::popcount(unsigned(m)), 1e-12);
            // A midpoint between two covered quadrants is there exactly when its neighbour bit is set;
            // one next to an uncovered quadrant is always there (the finer tile shares it).
            for (int side = 0; side < 4; ++side) {
                const int midpoint = 2 + 2 * side;
                const int q1 = side, q2 = (side + 1) % 4; // the quadrants that share the edge's midpoint
                const bool covered1 = (m >> q1) & 1, covered2 = (m >> q2) & 1;
                const bool present = std::count(list.begin(), list.end(), midpoint) > 0;
                if (covered1 && covered2)
                    EXPECT_EQ(present, bool((n >> side) & 1)) << "midpoint " << midpoint;
                else if (covered1 || covered2)
                    EXPECT_TRUE(present) << "midpoint " << midpoint;
                else
                    EXPECT_FALSE(present) << "midpoint " << midpoint;
            }
        }
    }
    EXPECT_EQ(distinct.size(), size_t(kFanPatternCount));
}

} // namespace
