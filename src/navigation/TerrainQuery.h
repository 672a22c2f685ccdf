// What the cameras ask of the terrain: a pick along a segment and the
// ground clearance of a point. The terrain manager fills this seam once it
// exists; until then (and in tests without terrain) nothing is there and the
// cameras work on the bare globe.
#pragma once

#include "common/base/Vec3d.h"

class TerrainQuery {
public:
    virtual ~TerrainQuery() = default;
    // First terrain point on the segment from -> to (Cartesian, single
    // precision as the meshes are); false when the segment meets no terrain.
    virtual bool pick(const Vec3f& from, const Vec3f& to, Vec3f& hit) = 0;
    // d := geo's altitude minus the lowest altitude that keeps clearance above
    // the terrain under geo (geographic form); true exactly when d < 0.
    virtual bool clampToGround(const Vec3d& geo, double clearance, double& d) = 0;
};
