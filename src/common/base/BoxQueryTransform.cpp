// The box operations of the scene objects: corners from a box or two points,
// growth by a point, and the transform of a box into another frame.
#include "common/base/BoxQuery.h"
#include "common/base/Matrix44d.h"

#include <algorithm>

void BoxQuery::set(const BoxQuery& other)
{
    min = other.min;
    max = other.max;
}

void BoxQuery::setFromPoints(const Vec3d& a, const Vec3d& b)
{
    min.set(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    max.set(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

void BoxQuery::extend(const Vec3d& point)
{
    if (point.x < min.x)
        min.x = point.x;
    if (point.y < min.y)
        min.y = point.y;
    if (point.z < min.z)
        min.z = point.z;
    if (point.x > max.x)
        max.x = point.x;
    if (point.y > max.y)
        max.y = point.y;
    if (point.z > max.z)
        max.z = point.z;
}

void BoxQuery::transform(const Matrix44d& matrix)
{
    // The sums below would turn the empty box's crossed corners into a real
    // box from -1 to 1 about the translation; an empty box stays empty.
    if (isEmpty())
        return;
    // Arvo: each output axis j starts at the translation and gains, for every
    // input axis i, the smaller and the larger of m[i][j] x min[i] and
    // m[i][j] x max[i]. For row vectors m[i][j] is element 4i + j.
    const double inMin[3] = { min.x, min.y, min.z };
    const double inMax[3] = { max.x, max.y, max.z };
    double outMin[3] = { matrix.m[12], matrix.m[13], matrix.m[14] };
    double outMax[3] = { matrix.m[12], matrix.m[13], matrix.m[14] };
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const double e = matrix.m[4 * i + j] * inMin[i];
            const double f = matrix.m[4 * i + j] * inMax[i];
            outMin[j] += std::min(e, f);
            outMax[j] += std::max(e, f);
        }
    }
    set(outMin[0], outMin[1], outMin[2], outMax[0], outMax[1], outMax[2]);
}
