#include "common/dbase/GlyphFilter.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kB = 1.0 / 3.0, kC = 1.0 / 3.0;
}

double glyphFilterKernel(double x)
{
    x = std::fabs(x);
    if (x < 1)
        return ((12 - 9 * kB - 6 * kC) * x * x * x + (-18 + 12 * kB + 6 * kC) * x * x + (6 - 2 * kB)) / 6;
    if (x < 2)
        return ((-kB - 6 * kC) * x * x * x + (6 * kB + 30 * kC) * x * x + (-12 * kB - 48 * kC) * x + (8 * kB + 24 * kC))
            / 6;
    return 0;
}

std::array<float, 4> makeGlyphFilter()
{
    const float outer = float(glyphFilterKernel(1.5)), inner = float(glyphFilterKernel(0.5));
    return { outer, inner, inner, outer };
}

int glyphImageWidth(int cellWidth)
{
    cellWidth = std::clamp(cellWidth, 0, font::kCellWidth);
    return ((cellWidth / 2) + 3) & ~3;
}

void downsampleGlyph(const font::GlyphCell& cell, const std::array<float, 4>& weights, uint8_t* out)
{
    const int columns = std::clamp(cell.width, 0, font::kCellWidth);
    const int width = glyphImageWidth(columns);
    // Separable: each output row first sums its four source rows per column,
    // then each texel four of those sums. Column c of the cell sits at
    // c + 1 of the sums, so that column -1 and the columns past the width
    // read as the zeros around them.
    constexpr int kPadded = font::kCellWidth + 8;
    float body[kPadded], coverage[kPadded];
    for (int i = 0; i < kGlyphImageHeight; ++i) {
        std::fill_n(body, kPadded, 0.0f);
        std::fill_n(coverage, kPadded, 0.0f);
        for (int r = 0; r < 4; ++r) {
            const int row = 2 * i - 1 + r;
            if (row < 0 || row >= font::kCellHeight)
                continue;
            const float w = weights[size_t(r)];
            const uint8_t* b = cell.body + size_t(row) * font::kCellWidth;
            const uint8_t* c = cell.coverage + size_t(row) * font::kCellWidth;
            for (int column = 0; column < columns; ++column) {
                body[column + 1] += w * b[column];
                coverage[column + 1] += w * c[column];
            }
        }
        uint8_t* texel = out + size_t(i) * size_t(width) * 2;
        for (int j = 0; j < width; ++j, texel += 2) {
            const int first = 2 * j; // column 2j - 1, shifted by one
            float l = 0, a = 0;
            for (int c = 0; c < 4; ++c) {
                l += weights[size_t(c)] * body[first + c];
                a += weights[size_t(c)] * coverage[first + c];
            }
            texel[0] = uint8_t(std::clamp(int(l + 0.5f), 0, 255));
            texel[1] = uint8_t(std::clamp(int(a + 0.5f), 0, 255));
        }
    }
}
