// The frame step of the main loop: the seconds a pass moves the animations
// by. Measured passes take the time since the previous one, at most twice
// the previous step and at most 0.2 s, so a stall (a modal box, a blocking
// load) reaches the camera as one short step. With the frame grabber or
// synchronised frames every pass takes the fixed interval, unclamped.
#pragma once

class FrameStepClock {
public:
    static constexpr double kLongestStep = 0.2;

    // Starts measuring at now (seconds).
    void start(double now) { previous_ = now; }
    // The step of the pass beginning at now; fixedInterval >= 0 selects the
    // fixed step (the time base is then left alone).
    double step(double now, double currentStep, bool fixed, double fixedInterval);

private:
    double previous_ = 0.0;
};
