// What the globe reads of the view footprint each frame: where the window's
// border met the globe, which of those rays hit the ground, and whether any
// missed it (so the horizon is in view). The footprint itself is computed
// above the globe, by the features, which fill this record once a frame
// before the scene passes; the atmosphere and the terrain read it. Main
// thread only.
#pragma once

#include "common/base/Vec3d.h"

#include <cstdint>

struct FootprintSamples {
    // 16 samples on each of the four edges, the last repeating the first.
    static constexpr int kSampleCount = 4 * 16 + 1;

    int32_t sampleCount = 0;
    Vec3d samples[kSampleCount]; // (longitude/180, latitude/180, altitude)
    uint8_t hits[kSampleCount] = {}; // 1 where the ray met the ground
    uint8_t anyMiss = 0; // 1 when some ray passed the globe
};

// The region outline around the view centre is never enabled: both calls
// are accepted and do nothing.
namespace RegionOutline {
inline void draw() { }
inline void setCenter(double, double) { }
} // namespace RegionOutline
