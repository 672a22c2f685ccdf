/*
 * Converts flight requests into path data. Range and level are kept in step, and four targets
 * become key views in radians. Their knots follow the view distances between them, and t then runs
 * from 0 to 1 with an eased end.
 */
#include "navigation/ViewTarget.h"

#include "common/base/ScalarMath.h"
#include "common/shell/FrameGlobals.h"

#include <cmath>
#include <cstring>

namespace {

// The last 12 percent of a path slows down linearly towards its end.
constexpr double kSlowdownStart = 0.88;
constexpr double kSnap = 0.999999;

} // namespace

bool isKept(double value)
{
    return std::memcmp(&value, &kKeepMarker, sizeof value) == 0 || !std::isfinite(value);
}

void ViewTarget::setRange(double r)
{
    range = r;
    // Range 10 is level 4 and each doubling takes one level off: 20 gives 3.
    level = 4.0 - std::log(0.1 * r) * kLog2E;
}

void ViewTarget::setLevel(double l)
{
    level = l;
    range = 10.0 * std::exp((4.0 - l) / kLog2E);
}

bool KeyframePath::flyTo(const ViewTarget&, double)
{
    keysValid = false;
    return false;
}

void KeyframePath::loadKeys(const ViewTarget& k0, const ViewTarget& k1, const ViewTarget& k2, const ViewTarget& k3)
{
    const ViewTarget* targets[4] = { &k0, &k1, &k2, &k3 };
    for (int i = 0; i < 4; ++i) {
        const ViewTarget& k = *targets[i];
        keys[i] = { k.longitude * kPi / 180.0, k.latitude * kPi / 180.0, k.range, k.tilt * kPi / 180.0,
            k.heading * kPi / 180.0, 0.0, 0.0 };
    }
    const double d01 = viewDistance(keys[0], keys[1], 0.0, 1.0, nullptr, 0.0);
    const double d12 = viewDistance(keys[1], keys[2], 0.0, 1.0, nullptr, 0.0);
    const double d23 = viewDistance(keys[2], keys[3], 0.0, 1.0, nullptr, 0.0);
    // The negated test also catches NaN; d12 divides the knots below.
    if (!(d12 > 0.0) || !std::isfinite(d12)) {
        t = 1.0;
        return;
    }
    // Distances 2, 4 and 6 give knots -0.5, 0, 1 and 2.5.
    knots[0] = -d01 / d12;
    knots[1] = 0.0;
    knots[2] = 1.0;
    knots[3] = (d12 + d23) / d12;
    t = 0.0;
    keysValid = true;
}

void KeyframePath::advance(double speed)
{
    double step = frameStep * speed;
    // At t = 0.94 the step is halved.
    if (t > kSlowdownStart)
        step *= (1.0 - t) / (1.0 - kSlowdownStart);
    t += step;
    // Eased steps shrink with the remainder, so t might otherwise creep towards 1 without
    // arriving.
    if (t >= kSnap)
        t = 1.0;
}
