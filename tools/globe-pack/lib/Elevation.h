// Elevation: the relief the packer turns into terrain meshes, read from the
// SRTM-based height tiles of the globe data package: 8-bit grey JPEG tiles
// of 675 x 675 pixels in an equirectangular layout, level k holding
// 2^(k+1) x 2^k tiles (rows from the north, columns from 180 degrees west)
// as <dir>/<k>/<row, 6 digits>/<row>_<column, 6 digits>.jpg.
//
// Grey to metres: the package colours its relief through a palette whose
// stops are fractions of the grey range, and its legend gives the height of
// each stop. Heights between stops are interpolated linearly; the two ends,
// which the legend does not name, are taken as the deepest and the highest
// value of the Earth rounded (grey 0 at -9000 m from continuing the last
// sea segment's slope, grey 255 at 8850 m):
//   fraction  0.00   0.07   0.14   0.21   0.28  0.31  0.38  0.45  0.52  0.59  0.70  0.77  0.83  0.90  0.95  1.00
//   metres   -9000  -6500  -4000  -2000  -200   -50    0    50   200   500  1000  2000  3500  5000  7000  8850
// The sea surface is what the imagery shows, so below 0 m the packer keeps
// the surface at 0 unless asked for the sea floor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace globepack {

// Metres of a grey value 0-255 (fractional values interpolate).
double greyToMetres(double grey);

class ElevationGrid {
public:
    // Loads level `level` of the tiles under dir; nothing when a tile is
    // missing or undecodable.
    static std::optional<ElevationGrid> load(const std::string& dir, int level);
    // A grid from grey samples, rows from the north (tests).
    ElevationGrid(int width, int height, std::vector<uint8_t> grey);

    // Metres at a longitude and latitude in degrees (bilinear on the grey
    // values, longitudes wrapping, latitudes clamped to the poles).
    double metresAt(double longitude, double latitude) const;
    int width() const { return width_; }
    int height() const { return height_; }

    static constexpr int kTilePixels = 675;

private:
    int width_;
    int height_;
    std::vector<uint8_t> grey_;
};

// The coarsest level whose samples are at least as dense as samplesPerDegree
// (capped at the deepest level the package ships, 3).
int elevationLevelFor(double samplesPerDegree);

} // namespace globepack
