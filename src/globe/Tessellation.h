// Globe tessellation: turns the tiles the visibility traversal marked into
// geometry for the terrain manager. A tile is a fan of up to eight triangles
// around its centre over nine vertices on the sphere or, where terrain
// streaming is on and the terrain packet has a mesh for a quadrant, that
// mesh. An edge shared with a coarser neighbour leaves out its midpoint so no
// crack opens between levels; midpoints and centres are blended from the
// coarser level's straight edge towards the sphere as the tile's wanted depth
// grows.
//
// Angles: a = (x + 0.5) pi (the root spans -pi/2 .. 3pi/2), b = y pi (the
// root spans -pi .. pi, the globe -pi/2 .. pi/2). Main thread only.
#pragma once

#include "common/base/Vec3d.h"
#include "globe/TraversalView.h"

#include <cstdint>

class igVisualContext;
struct QuadTreeNode;

// The terrain manager's vertex: texture coordinates of unit 0 (the clip
// texture's normalized coordinates), then the position relative to the
// frame's origin.
struct TileVertex {
    float u = 0, v = 0;
    float x = 0, y = 0, z = 0;
};

// Neighbour slots and their bits.
enum NeighbourSide : int { kSouth = 0, kEast = 1, kNorth = 2, kWest = 3 };

class mwTerrainManager;

// What the tessellation reads of the frame once.
struct TessellationFrame {
    Vec3d origin; // view.worldOrigin
    bool streaming = false; // export.legend.terrainStreaming, as stored
    mwTerrainManager* terrain = nullptr;
    int32_t frame = 0;
    TraversalView view; // the camera the level of detail is measured from
    int32_t additionalLevels = 0; // root.terrain.additionalLevels

    // From the settings and services in force.
    static TessellationFrame current();
};

struct TessellationContext {
    // 0 centre, 1 corner (a0, b0), 2 bottom midpoint, 3 corner (a1, b0), 4 right
    // midpoint, 5 corner (a1, b1), 6 top midpoint, 7 corner (a0, b1), 8 left midpoint.
    TileVertex vertices[9];
    QuadTreeNode* neighbours[4] = {}; // S, E, N, W at the same depth
    igVisualContext* context = nullptr;
    uint32_t planeMask = 0;
    uint32_t neighbourBits = 0; // bit per side: that neighbour is tessellated at this depth
    uint32_t quadrantBit = 0; // 1, 2, 4 or 8; 0 at the root
    uint32_t quadrantIndex = 0;
    int32_t depth = 0;
    const TessellationFrame* frame = nullptr; // null: read at each tile

    // The exact sphere point of (a, b) at altitude minus origin.
    void setCornerVertex(int index, double a, double b, double altitude, float u, float v, const Vec3d& origin);
    // The point blended between the sphere and the midpoint of vertices i
    // and j by t = wanted depth - depth, clamped to 0..1.
    void setBlendVertex(int index, int i, int j, double cosA, double sinA, double cosB, double sinB, double altitude,
        float u, float v, float wantedDepth, const Vec3d& origin);
};

// The recursive walk below a node with its angle box and texture box.
void tessellate(QuadTreeNode* node, TessellationContext& context, double a0, double b0, double a1, double b1,
    double umin, double vmin, double umax, double vmax);

// The sphere point of angles at altitude (earth radii).
Vec3d spherePoint(double cosA, double sinA, double cosB, double sinB, double altitude);
