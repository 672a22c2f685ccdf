/*
 * Turns clock readings into animation steps, measured from the previous reading or fixed by the
 * caller.
 */
#include "app/FrameStep.h"

#include <algorithm>
#include <cmath>

double FrameStepClock::step(double now, double currentStep, bool fixed, double fixedInterval)
{
    if (fixed)
        return std::isfinite(fixedInterval) && fixedInterval >= 0.0 ? fixedInterval : 0.0;
    double dt = now - previous_;
    previous_ = now;
    if (!std::isfinite(dt) || dt < 0.0)
        dt = 0.0; // a clock that stepped back gives a still frame
    // After a 0.016 s step, a 0.5 s gap gives 0.032.
    double result = currentStep == 0.0 ? dt : std::min(dt, 2.0 * currentStep);
    return std::min(result, kLongestStep);
}
