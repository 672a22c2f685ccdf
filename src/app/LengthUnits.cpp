/*
 * Keeps a nine-by-nine table of conversion factors, built from each unit's length in metres.
 * Applying a planet radius rescales just the row and column of that unit, along with the global
 * metresToRadii.
 */
#include "app/LengthUnits.h"

#include "common/shell/FrameGlobals.h"

#include <cmath>

namespace {

constexpr double kEarthRadiusKm = 6378.137;

// Metres in one of each unit.
constexpr double kMetres[kLengthUnitCount]
    = { 0.001, 0.01, 1.0, 1000.0, 0.0254, 0.3048, 0.9144, 1609.344, kEarthRadiusKm * 1000.0 };

struct Table {
    double entry[kLengthUnitCount][kLengthUnitCount];
    Table() { reset(); }
    void reset()
    {
        for (int i = 0; i < kLengthUnitCount; ++i)
            for (int j = 0; j < kLengthUnitCount; ++j)
                entry[i][j] = kMetres[j] / kMetres[i];
    }
};

Table& table()
{
    static Table instance;
    return instance;
}

} // namespace

double lengthUnitFactor(LengthUnit count, LengthUnit per)
{
    return table().entry[static_cast<int>(count)][static_cast<int>(per)];
}

double planetRadiiPerKilometre()
{
    return lengthUnitFactor(LengthUnit::PlanetRadius, LengthUnit::Kilometre);
}

bool applyPlanetRadius(double radiusKm)
{
    if (!std::isfinite(radiusKm) || radiusKm <= 0.0)
        return false;
    Table& t = table();
    // Starting from the Earth's values keeps repeated calls from multiplying their factors
    // together.
    t.reset();
    const double factor = radiusKm / kEarthRadiusKm;
    constexpr int radius = static_cast<int>(LengthUnit::PlanetRadius);
    for (int i = 0; i < kLengthUnitCount; ++i) {
        // The diagonal entry is one planet radius per planet radius and must stay 1.
        if (i == radius)
            continue;
        t.entry[i][radius] *= factor; // units per planet radius
        t.entry[radius][i] /= factor; // planet radii per unit
    }
    metresToRadii = static_cast<float>(0.001 / radiusKm);
    return true;
}

void resetLengthUnits()
{
    table().reset();
    metresToRadii = 1.0f;
}
