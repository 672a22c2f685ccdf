// Culling volumes: BoundingVolume is the interface of the visibility and
// level-of-detail tests (frustum, single plane, point), BoxQuery its
// axis-aligned box in the Cartesian globe frame. Objects are usually made on
// the stack for one query; nothing here is shared between threads.
//
// Results of the classifications: 0 inside, 1 outside, 2 crossing.
#pragma once

#include "common/base/Vec3d.h"

struct Matrix44d;

#include <cstdint>

// A plane a x + b y + c z + d = 0; a point p is on its inner side when
// a p.x + b p.y + c p.z + d >= 0.
struct FrustumPlane {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;
};

// The view frustum as the terrain renderer builds it each frame.
struct FrustumPlanes {
    static constexpr int32_t kMaxPlanes = 10;
    FrustumPlane planes[kMaxPlanes];
    int32_t count = 0; // planes in use
};

enum : int {
    kVolumeInside = 0,
    kVolumeOutside = 1,
    kVolumeCrossing = 2,
};

class BoundingVolume {
public:
    virtual ~BoundingVolume() = default;

    // Hierarchical frustum test. Bit i of *planeMask selects plane i (a
    // parent volume was wholly inside the others); a null mask selects all.
    // On return the mask holds the planes the volume crosses (0 when inside
    // or outside), ready for the volume's children. The base answers outside.
    virtual int classifyFrustum(const FrustumPlanes& frustum, uint32_t* planeMask) const;
    // 0 when point is inside (faces included), 1 outside. The base answers outside.
    virtual int containsPoint(const Vec3d& point) const;
    // 0, 1 or 2 against one plane. The base answers outside.
    virtual int classifyPlane(const FrustumPlane& plane) const;
    virtual void makeEmpty() = 0;

protected:
    // The frustum test in terms of classifyPlane, for volumes that have one:
    // the first plane that puts the volume outside ends the test.
    int classifyFrustumByPlanes(const FrustumPlanes& frustum, uint32_t* planeMask) const;
};

class BoxQuery : public BoundingVolume {
public:
    BoxQuery() { makeEmpty(); }

    // Both corners, minimum first.
    void set(double minX, double minY, double minZ, double maxX, double maxY, double maxZ);
    // Both corners from another box; this object keeps its own operations.
    void set(const BoxQuery& other);
    // The box spanned by two points: per axis the smaller coordinate is the minimum.
    void setFromPoints(const Vec3d& a, const Vec3d& b);
    // Per axis, the minimum takes a smaller coordinate and the maximum a larger
    // one. The empty box is not special: extending it by a single point p
    // gives min(1, p) .. max(-1, p), which is p only inside -1..1.
    void extend(const Vec3d& point);
    // The box of this box's corners under matrix (row vectors), by Arvo's
    // method: no larger than the box of the eight transformed corners. An
    // empty box stays empty.
    void transform(const Matrix44d& matrix);
    bool isEmpty() const { return max.x < min.x; }

    int classifyFrustum(const FrustumPlanes& frustum, uint32_t* planeMask) const override;
    int containsPoint(const Vec3d& point) const override;
    int classifyPlane(const FrustumPlane& plane) const override;
    // Minimum (1, 1, 1) above maximum (-1, -1, -1): outside everything.
    void makeEmpty() override;

    Vec3d min;
    Vec3d max;
};
