// The autopilots fly the view to a ViewTarget at a given speed. The Vesk
// autopilot hands separate targets to the trackball's two integrators, which
// fly with their own easing and hyperbolic lift; the Quil autopilot plans one
// hyperbolic path between the two views and samples it. Both end a flight
// when the path parameter reaches 1 (advance, snap, or the settle detector).
// Main thread only.
#pragma once

#include "navigation/TrackballMotion.h"
#include "navigation/ViewTarget.h"

class mwTrackballAutopilotMotion : public mwTrackballMotion, public KeyframePath {
public:
    explicit mwTrackballAutopilotMotion(ViewState* viewState);

    bool isIdle() override { return activity <= 0 && t >= 1.0; }
    bool step() override;
    void tick() override { ++activity; }
    void stop() override;

    // Speed of the flight in progress (path parameter per second before easing).
    double flightSpeed = 0.0;
    // A flight was begun and has not yet come to rest (nor been stopped).
    bool flying = false;

protected:
    // Rejects what would never end or would poison the view: a speed that is
    // 0, negative or not finite.
    static bool acceptableSpeed(double speed);
    // Ends the flight in progress once a step no longer moves the view, with
    // a notice line: where a view file or a place took the view is in the log.
    void noteArrival(bool moved);
};

class mwVeskAutopilot : public mwTrackballAutopilotMotion {
public:
    explicit mwVeskAutopilot(ViewState* viewState);
    bool flyTo(const ViewTarget& target, double speed) override;
    bool step() override;
};

class mwQuilAutopilot : public mwTrackballAutopilotMotion {
public:
    explicit mwQuilAutopilot(ViewState* viewState);
    bool flyTo(const ViewTarget& target, double speed) override;
    // t += frameStep x s / duration, clamped to [0, 1] (NaN becomes 0).
    void advance(double s) override;
    bool step() override;

    double duration = 0.0;
    Matrix44d startMatrix;
    Matrix44d targetMatrix;
    double pathAspect = 1.0;
    double pathBonusTurns = 0.0;
};
