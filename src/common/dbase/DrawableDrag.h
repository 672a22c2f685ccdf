// The pointer drags of drawables and transformables: each drag operation
// keeps one reference point and time stamp shared by every object, and a
// pause of more than one second starts the drag afresh from the pointer.
// Main thread only.
#pragma once

#include "common/base/Vec3d.h"
#include "common/dbase/DrawableServices.h"

namespace drawable_drag {

// Seconds from the services' clock (0 without one).
inline double now()
{
    auto clock = drawableServices().seconds;
    return clock != nullptr ? clock() : 0.0;
}

// The tracker's pointer point (the origin without a service).
inline Vec3d pointerOf(PointerTracker* tracker)
{
    auto point = drawableServices().pointerPoint;
    return point != nullptr ? point(tracker) : Vec3d {};
}

struct Reference {
    static constexpr double kRestartAfter = 1.0; // seconds

    Vec3d point;
    double time = -1e300;

    // The pointer's move since the last call; the reference and time stamp
    // become the current ones.
    Vec3d delta(const Vec3d& current)
    {
        const double t = now();
        if (t - time > kRestartAfter)
            point = current;
        const Vec3d d { current.x - point.x, current.y - point.y, current.z - point.z };
        point = current;
        time = t;
        return d;
    }
};

} // namespace drawable_drag
