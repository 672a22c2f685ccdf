/*
 * Works out the fan lists for all 256 pairs of covered quadrants and tessellated neighbours once,
 * on the first call of either public function, and stores each distinct list a single time. A
 * lookup goes from the index through rowOf to a row, so pairs with equal lists get the same
 * pointer.
 */
#include "globe/FanPatterns.h"

#include <cassert>
#include <cstring>

namespace {

struct FanTables {
    int8_t rows[kFanPatternCount][kFanPatternLength];
    uint8_t rowOf[256];

    FanTables()
    {
        std::memset(rows, -1, sizeof rows);
        int used = 0;
        for (int index = 0; index < 256; ++index) {
            int8_t list[kFanPatternLength];
            build(index & 15, index >> 4, list);
            int row = 0;
            while (row < used && std::memcmp(rows[row], list, sizeof list) != 0)
                ++row;
            if (row == used) {
                assert(used < kFanPatternCount);
                std::memcpy(rows[used++], list, sizeof list);
            }
            rowOf[index] = static_cast<uint8_t>(row);
        }
        assert(used == kFanPatternCount);
    }

    static bool midpointKept(int vertex, int n)
    {
        // Midpoints 2, 4, 6, 8 lie on the S, E, N, W edges.
        return (n >> (vertex / 2 - 1)) & 1;
    }

    static void build(int m, int n, int8_t (&list)[kFanPatternLength])
    {
        // The search for an equal row compares all ten bytes, so the tail after the last entry
        // must be -1 here too.
        std::memset(list, -1, sizeof list);
        int count = 0;
        if (m == 0)
            return;
        if (m == 15) {
            for (int vertex = 1; vertex <= 8; ++vertex)
                if (vertex % 2 == 1 || midpointKept(vertex, n))
                    list[count++] = static_cast<int8_t>(vertex);
            list[count++] = 1;
            return;
        }
        // Starting after an uncovered quadrant keeps a run from being split between the ends of
        // the walk. m is not 15 here, so a clear bit is found by bit 3.
        int lowestUncovered = 0;
        while (m & (1 << lowestUncovered))
            ++lowestUncovered;
        bool previousCovered = false;
        for (int step = 1; step <= 4; ++step) {
            const int q = (lowestUncovered + step) % 4;
            const bool covered = (m >> q) & 1;
            const int first = q == 0 ? 8 : 2 * q;
            if (covered && previousCovered) {
                // For m = 3 and n = 0 the list is 8, 1, 2 when quadrant 1 is reached; the 2 is
                // dropped, giving 8, 1, 3, 4. With n = 1 it stays: 8, 1, 2, 3, 4.
                if (!midpointKept(first, n))
                    --count; // the shared midpoint was the last entry written
                list[count++] = static_cast<int8_t>(2 * q + 1);
                list[count++] = static_cast<int8_t>(2 * q + 2);
            } else if (covered) {
                if (count > 0)
                    list[count++] = 0;
                list[count++] = static_cast<int8_t>(first);
                list[count++] = static_cast<int8_t>(2 * q + 1);
                list[count++] = static_cast<int8_t>(2 * q + 2);
            }
            previousCovered = covered;
        }
        assert(count < kFanPatternLength);
    }
};

const FanTables& tables()
{
    static const FanTables built;
    return built;
}

} // namespace

const int8_t* fanPattern(int index)
{
    return tables().rows[tables().rowOf[index & 255]];
}

const int8_t (&fanPatternRows())[kFanPatternCount][kFanPatternLength]
{
    return tables().rows;
}
