/*
 * Classifies volumes against points and planes for culling. The frustum walk asks the volume's own
 * plane test about each plane its mask selects, and narrows the mask so that child volumes skip
 * planes already passed. A box answers from two opposite corners, and an empty box lies outside
 * every plane.
 */
#include "common/base/BoxQuery.h"

int BoundingVolume::classifyFrustum(const FrustumPlanes&, uint32_t*) const
{
    return kVolumeOutside;
}
int BoundingVolume::containsPoint(const Vec3d&) const
{
    return kVolumeOutside;
}
int BoundingVolume::classifyPlane(const FrustumPlane&) const
{
    return kVolumeOutside;
}

int BoundingVolume::classifyFrustumByPlanes(const FrustumPlanes& frustum, uint32_t* planeMask) const
{
    uint32_t crossed = 0;
    int count = frustum.count;
    if (count > FrustumPlanes::kMaxPlanes)
        count = FrustumPlanes::kMaxPlanes;
    for (int i = 0; i < count; ++i) {
        const uint32_t bit = 1u << i;
        // An incoming mask of 0 skips every plane and yields inside, so a mask left by an outside
        // result must not be passed on to children.
        if (planeMask && !(*planeMask & bit))
            continue;
        const int result = classifyPlane(frustum.planes[i]);
        if (result == kVolumeOutside) {
            if (planeMask)
                *planeMask = 0;
            return kVolumeOutside;
        }
        if (result == kVolumeCrossing)
            crossed |= bit;
    }
    // With mask 101 in binary, plane 0 inside and plane 2 crossing, 100 remains.
    if (planeMask)
        *planeMask = crossed;
    return crossed ? kVolumeCrossing : kVolumeInside;
}

void BoxQuery::set(double minX, double minY, double minZ, double maxX, double maxY, double maxZ)
{
    min.set(minX, minY, minZ);
    max.set(maxX, maxY, maxZ);
}

void BoxQuery::makeEmpty()
{
    set(1.0, 1.0, 1.0, -1.0, -1.0, -1.0);
}

int BoxQuery::classifyFrustum(const FrustumPlanes& frustum, uint32_t* planeMask) const
{
    return classifyFrustumByPlanes(frustum, planeMask);
}

int BoxQuery::containsPoint(const Vec3d& point) const
{
    if (isEmpty())
        return kVolumeOutside;
    if (point.x > max.x || point.x < min.x || point.y > max.y || point.y < min.y || point.z > max.z || point.z < min.z)
        return kVolumeOutside;
    return kVolumeInside;
}

int BoxQuery::classifyPlane(const FrustumPlane& plane) const
{
    // Without this, the crossed corners would put an empty box inside a plane such as x + 5 = 0.
    if (isEmpty())
        return kVolumeOutside;
    // The corner farthest along the normal and the one farthest against it.
    const double positiveX = plane.a > 0.0f ? max.x : min.x;
    const double positiveY = plane.b > 0.0f ? max.y : min.y;
    const double positiveZ = plane.c > 0.0f ? max.z : min.z;
    const double negativeX = plane.a > 0.0f ? min.x : max.x;
    const double negativeY = plane.b > 0.0f ? min.y : max.y;
    const double negativeZ = plane.c > 0.0f ? min.z : max.z;
    if (plane.a * positiveX + plane.b * positiveY + plane.c * positiveZ + plane.d < 0.0)
        return kVolumeOutside;
    // For x - 5 = 0 and x from 0 to 10, the corners give 5 and -5: crossing.
    if (plane.a * negativeX + plane.b * negativeY + plane.c * negativeZ + plane.d >= 0.0)
        return kVolumeInside;
    return kVolumeCrossing;
}
