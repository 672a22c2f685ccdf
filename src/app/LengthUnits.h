// The length-unit table: how many of one unit make another, between
// millimetre, centimetre, metre, kilometre, inch, foot, yard, mile and the
// planet's radius. Start-up rescales the planet-radius entries to
// root.model.radius; until then the radius is the Earth's equatorial 6378.137
// km. Main thread.
#pragma once

enum class LengthUnit { Millimetre, Centimetre, Metre, Kilometre, Inch, Foot, Yard, Mile, PlanetRadius };
inline constexpr int kLengthUnitCount = 9;

// Number of unit `count` in one unit `per`.
double lengthUnitFactor(LengthUnit count, LengthUnit per);

// Planet radii per kilometre.
double planetRadiiPerKilometre();

// Rescales the table to a planet of radiusKm and sets metresToRadii to
// 0.001 / radiusKm. A radius that is not finite or not above 0 changes
// nothing and returns false.
bool applyPlanetRadius(double radiusKm);

// The table back at the Earth's radius (tests).
void resetLengthUnits();
