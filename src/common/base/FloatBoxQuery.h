// FloatBoxQuery: an axis-aligned box of floats with the culling interface of
// BoxQuery. Tile boxes of the terrain and the screen boxes of labels use it,
// where doubles would only double the memory.
#pragma once

#include "common/base/BoxQuery.h"

#include <algorithm>

class FloatBoxQuery : public BoundingVolume {
public:
    FloatBoxQuery() { makeEmpty(); }

    // Minimum (1, 1, 1) above maximum (-1, -1, -1): outside everything.
    void reset() { makeEmpty(); }
    void makeEmpty() override;
    // Grows the box by a point. An empty box takes the point as it is.
    // Inline: labels extend their boxes every frame the view moves.
    void extend(float x, float y, float z)
    {
        if (isEmpty()) {
            minX = maxX = x;
            minY = maxY = y;
            minZ = maxZ = z;
            return;
        }
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        minZ = std::min(minZ, z);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        maxZ = std::max(maxZ, z);
    }
    bool isEmpty() const { return maxX < minX; }

    int classifyFrustum(const FrustumPlanes& frustum, uint32_t* planeMask) const override;
    // 0 when the point is inside or on a face, 1 outside; an empty box holds nothing.
    int containsPoint(const Vec3d& point) const override;
    int classifyPlane(const FrustumPlane& plane) const override;

    float minX, minY, minZ;
    float maxX, maxY, maxZ;
};
