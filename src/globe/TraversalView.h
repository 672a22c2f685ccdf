// TraversalView: the camera the quad tree's level of detail is measured
// from, read once a frame, and the depth a tile asks for at its distance,
// shared by the visibility traversal and the tessellation. Main thread only.
#pragma once

#include "common/base/Vec3d.h"

#include <cstdint>

struct TraversalView {
    Vec3d here; // view.geolocation (globe units)
    double focusAltitude = 0; // view.altFocusAlt
    Vec3d eye; // view.position
    float levelOfDetailOffset = 0; // the terrain manager's
    int32_t frame = 0;

    // From the settings and services in force.
    static TraversalView current();
};

// The level of detail a tile of the box (x0, y0)-(x1, y1) asks for at the
// view's distance: 5 - log2(distance to its nearest point) plus the extra
// levels, -infinity for a broken (NaN) camera.
float desiredDepth(const TraversalView& view, double x0, double y0, double x1, double y1, int32_t additionalLevels);
// root.terrain.additionalLevels, clamped to the tree's depth.
int32_t terrainAdditionalLevels();
