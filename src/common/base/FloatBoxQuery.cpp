/*
 * Sorts points and planes against a float box, with an empty box outside of both, and hands
 * frustums to classifyFrustumByPlanes.
 */
#include "common/base/FloatBoxQuery.h"

#include <algorithm>

void FloatBoxQuery::makeEmpty()
{
    // isEmpty looks at x alone, so x must be inverted here.
    minX = minY = minZ = 1.0f;
    maxX = maxY = maxZ = -1.0f;
}

int FloatBoxQuery::classifyFrustum(const FrustumPlanes& frustum, uint32_t* planeMask) const
{
    return classifyFrustumByPlanes(frustum, planeMask);
}

int FloatBoxQuery::containsPoint(const Vec3d& point) const
{
    if (isEmpty())
        return kVolumeOutside;
    if (point.x > maxX || point.x < minX || point.y > maxY || point.y < minY || point.z > maxZ || point.z < minZ)
        return kVolumeOutside;
    return kVolumeInside;
}

int FloatBoxQuery::classifyPlane(const FrustumPlane& plane) const
{
    if (isEmpty())
        return kVolumeOutside;
    // The corner farthest along the normal and the one farthest against it.
    const float farX = plane.a > 0.0f ? maxX : minX;
    const float farY = plane.b > 0.0f ? maxY : minY;
    const float farZ = plane.c > 0.0f ? maxZ : minZ;
    const float nearX = plane.a > 0.0f ? minX : maxX;
    const float nearY = plane.b > 0.0f ? minY : maxY;
    const float nearZ = plane.c > 0.0f ? minZ : maxZ;
    // If even the far corner is behind the plane, the whole box is. For x from 0 to 2 and the
    // plane x - 1, far gives 1 and near gives -1: crossing.
    if (plane.a * farX + plane.b * farY + plane.c * farZ + plane.d < 0.0f)
        return kVolumeOutside;
    if (plane.a * nearX + plane.b * nearY + plane.c * nearZ + plane.d >= 0.0f)
        return kVolumeInside;
    return kVolumeCrossing;
}
