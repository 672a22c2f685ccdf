// mwViewpointCamera: tilts the view about the point under the screen centre
// (animated by the path parameter, or at once) and spins the globe about
// that point's vertical. Main thread only.
#pragma once

#include "navigation/MotionModel.h"
#include "navigation/ViewTarget.h"

class mwViewpointCamera : public mwMotionModel, public KeyframePath {
public:
    explicit mwViewpointCamera(ViewState* viewState);

    // Turns the globe once by angle radians about the pivot's vertical.
    void setSpinRate(double angle);
    // Tilt target (radians), clamped to [0, maxTilt]; immediate skips the animation.
    void setTilt(double angle, bool immediate);
    void resetTilt();

    void create() override;
    bool step() override;
    bool adjustAltitude(bool flag, double amount) override;
    bool startFromView() override;

    Vec3d axis;
    Vec3d pivot;
    double pivotDistance = 0.0;
    double spinRate = 0.0;
    double maxTilt = 0.0;
    double startTilt = 0.0;
    double previousTilt = 0.0;
    double tilt = 0.0;
    double targetTilt = 0.0;
};
