// The two rate-driven cameras: mwSpaceballCamera (six rates from the 3D
// mouse, applied every frame) and mwFlyoverCamera (flying like an aircraft:
// steering from a drag's offset, speed on an exponential scale). Both push
// the eye straight up out of the ground. Main thread only.
#pragma once

#include "common/base/Matrix44d.h"
#include "navigation/MotionModel.h"

// The rotation both cameras turn by (rows as in their step).
Matrix44d eulerRotation(double a, double b, double c);

class mwRateCamera : public mwMotionModel {
public:
    using mwMotionModel::mwMotionModel;
    // Moves the eye up by -amount along its vertical.
    bool adjustAltitude(bool flag, double amount) override;
    // Stops and takes the view as it is.
    bool startFromView() override;
};

class mwSpaceballCamera : public mwRateCamera {
public:
    explicit mwSpaceballCamera(ViewState* viewState);
    // Translation rates are scaled by the view's range; non-finite rates count as 0.
    void setRates(float tx, float ty, float tz, float rx, float ry, float rz);
    void create() override;
    bool step() override;

    float tx = 0, ty = 0, tz = 0;
    float rx = 0, ry = 0, rz = 0;
};

class mwFlyoverCamera : public mwRateCamera {
public:
    explicit mwFlyoverCamera(ViewState* viewState);
    // Phase 0 steers, phase 1 sets the speed.
    bool onMouseDrag(float x, float y, int phase, bool press) override;
    void onController(int a, int b, float x, float y, float z) override;
    void create() override;
    bool step() override;
    void stop() override { stopCB(); }
    void stopCB();

    double s = 0.0;
    double flightSpeed = 0.0; // globe units per second
    double maxSpeed = 0.0;
    float lastX = 0, lastY = 0;
    float yawRate = 0, pitchRate = 0;
};
