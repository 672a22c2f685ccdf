// The view footprint: once a frame, 64 rays through points just outside the
// window's border are cast onto the globe; the hit points, the hit flags and
// the geographic box that holds them are kept. The terrain manager reads the
// samples and flags; the box becomes the visibility box of the quad-tree
// traversals through root.view.cullingBox. Main thread only, once per frame
// before the scene passes.
#pragma once

#include "common/base/BoxQuery.h"
#include "common/base/Vec3d.h"
#include "globe/FootprintSamples.h"

#include <cstdint>

class EarthPicker;
class mwValue;

// The settings the footprint reads and writes; null ones are skipped.
struct FootprintSettings {
    mwValue* eyePosition = nullptr; // root.view.position: pointer to the eye (Cartesian Vec3d)
    mwValue* terrainStreaming = nullptr; // root.export.legend.terrainStreaming
    mwValue* cullingBox = nullptr; // root.view.cullingBox: pointer to a BoxQuery

    // Finds the three by their paths under root (null when missing).
    static FootprintSettings bind(mwValue* root);
};

// The samples, flags and any-miss flag are the globe's record; the box and
// the settings are the footprint's own.
class ViewFootprint : public FootprintSamples {
public:
    static constexpr double kStep = 0.125; // fraction of the border extent between samples
    static constexpr double kExtent = 1.05; // the samples lie on the square of this half-size
    static constexpr int kSamplesPerEdge = 16;
    static_assert(kSampleCount == 4 * kSamplesPerEdge + 1, "the last sample repeats the first");
    // Longitude span (of 2) above which the whole range is taken: 162 degrees.
    static constexpr double kWrapSpan = 0.9;
    static constexpr double kStreamingMargin = 0.02; // of the span, on each side

    explicit ViewFootprint(const FootprintSettings& settings = {});

    // Recomputes samples, flags and bounds through picker; writes the bounds
    // into the culling box without notification.
    void update(EarthPicker& picker);

    FootprintSettings settings;
    BoxQuery bounds; // (longitude/180, latitude/180, altitude)
};
