/*
 * Turns grey height tiles into metres. load joins one level's tiles into a single raster, metresAt
 * blends the four grey samples around a position, and greyToMetres converts the blend through the
 * kStops table. elevationLevelFor picks the level to load for a wanted sample density.
 */
#include "Elevation.h"

#include "ImageIo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace globepack {

namespace {

struct Stop {
    double fraction;
    double metres;
};

// Fractions must rise strictly: greyToMetres takes the first stop at or above its value and
// divides by the gap to the one before.
constexpr Stop kStops[] = {
    { 0.00, -9000 },
    { 0.07, -6500 },
    { 0.14, -4000 },
    { 0.21, -2000 },
    { 0.28, -200 },
    { 0.31, -50 },
    { 0.38, 0 },
    { 0.45, 50 },
    { 0.52, 200 },
    { 0.59, 500 },
    { 0.70, 1000 },
    { 0.77, 2000 },
    { 0.83, 3500 },
    { 0.90, 5000 },
    { 0.95, 7000 },
    { 1.00, 8850 },
};

constexpr int kDeepestLevel = 3;

} // namespace

double greyToMetres(double grey)
{
    const double f = std::clamp(grey / 255.0, 0.0, 1.0);
    for (size_t i = 1; i < std::size(kStops); ++i) {
        if (f <= kStops[i].fraction) {
            const Stop& a = kStops[i - 1];
            const Stop& b = kStops[i];
            // Grey 127.5 is fraction 0.50, between 0.45 and 0.52, and gives 50 + 150 * 0.05 /
            // 0.07, about 157 m.
            return a.metres + (b.metres - a.metres) * (f - a.fraction) / (b.fraction - a.fraction);
        }
    }
    return kStops[std::size(kStops) - 1].metres;
}

ElevationGrid::ElevationGrid(int width, int height, std::vector<uint8_t> grey)
    : width_(width)
    , height_(height)
    , grey_(std::move(grey))
{
}

std::optional<ElevationGrid> ElevationGrid::load(const std::string& dir, int level)
{
    if (level < 0 || level > kDeepestLevel)
        return std::nullopt;
    const int columns = 2 << level, rows = 1 << level;
    const int width = columns * kTilePixels, height = rows * kTilePixels;
    std::vector<uint8_t> grey(size_t(width) * size_t(height));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            char name[96];
            std::snprintf(name, sizeof name, "/%d/%06d/%06d_%06d.jpg", level, row, row, column);
            const std::optional<RgbImage> tile = loadJpegFile(dir + name);
            if (!tile || tile->width != kTilePixels || tile->height != kTilePixels) {
                std::fprintf(stderr, "globe-pack: cannot read the height tile %s%s\n", dir.c_str(), name);
                return std::nullopt;
            }
            for (int y = 0; y < kTilePixels; ++y) {
                // At level 1, the tile in row 1 and column 2 starts at 675 * 2700 + 1350 in the
                // raster.
                uint8_t* out = &grey[size_t(row * kTilePixels + y) * size_t(width) + size_t(column) * kTilePixels];
                for (int x = 0; x < kTilePixels; ++x)
                    out[x] = tile->at(x, y)[0];
            }
        }
    }
    return ElevationGrid(width, height, std::move(grey));
}

double ElevationGrid::metresAt(double longitude, double latitude) const
{
    // Sample centres lie half a sample inside the edges.
    const double u = (longitude + 180.0) / 360.0 * width_ - 0.5;
    const double v = std::clamp((90.0 - latitude) / 180.0 * height_ - 0.5, 0.0, double(height_ - 1));
    const double fu = std::floor(u), fv = std::floor(v);
    const double tu = u - fu, tv = v - fv;
    auto sample = [&](long x, long y) {
        // The second modulo handles negative columns: longitude -180 gives u = -0.5, so column -1
        // becomes the last one and is blended half and half with column 0.
        x = ((x % width_) + width_) % width_;
        y = std::clamp<long>(y, 0, height_ - 1);
        return double(grey_[size_t(y) * size_t(width_) + size_t(x)]);
    };
    const long x0 = long(fu), y0 = long(fv);
    const double top = sample(x0, y0) * (1 - tu) + sample(x0 + 1, y0) * tu;
    const double bottom = sample(x0, y0 + 1) * (1 - tu) + sample(x0 + 1, y0 + 1) * tu;
    // Grey is blended before conversion; because the stops are not evenly sloped, blending metres
    // would give other heights.
    return greyToMetres(top * (1 - tv) + bottom * tv);
}

int elevationLevelFor(double samplesPerDegree)
{
    // Densities are 3.75, 7.5 and 15 samples per degree for levels 0 to 2; a wish for 5 gives
    // level 1, and more than 15 the deepest.
    for (int level = 0; level < kDeepestLevel; ++level) {
        const double density = double(ElevationGrid::kTilePixels << level) / 180.0;
        if (density >= samplesPerDegree)
            return level;
    }
    return kDeepestLevel;
}

} // namespace globepack
