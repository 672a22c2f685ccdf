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
    for (int i = 0; i < kGlyphImageHeight; ++i) {
        for (int j = 0; j < width; ++j) {
            float body = 0, coverage = 0;
            for (int r = 0; r < 4; ++r) {
                const int row = 2 * i - 1 + r;
                if (row < 0 || row >= font::kCellHeight)
                    continue;
                for (int c = 0; c < 4; ++c) {
                    const int column = 2 * j - 1 + c;
                    if (column < 0 || column >= columns)
                        continue;
                    const float weight = weights[size_t(r)] * weights[size_t(c)];
                    const size_t at = size_t(row) * font::kCellWidth + size_t(column);
                    body += weight * cell.body[at];
                    coverage += weight * cell.coverage[at];
                }
            }
            uint8_t* texel = out + (size_t(i) * size_t(width) + size_t(j)) * 2;
            texel[0] = uint8_t(std::clamp(int(body + 0.5f), 0, 255));
            texel[1] = uint8_t(std::clamp(int(coverage + 0.5f), 0, 255));
        }
    }
}
