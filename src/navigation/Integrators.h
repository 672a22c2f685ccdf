// The two halves of a trackball view, each a small state machine (idle -1,
// coasting 0, flying 1, jumping 2): RotationIntegrator turns the globe,
// ZoomIntegrator holds the camera's range, tilt and heading about the point
// under the view. Their matrices multiply into the view matrix
// (rotation x zoom). Main thread only; time comes from frameStep.
#pragma once

#include "common/base/Matrix44d.h"
#include "common/base/Quaternion.h"
#include "common/base/Vec3d.h"

class Integrator {
public:
    Integrator();
    virtual ~Integrator() = default;
    // Idle, no drag, no target.
    virtual void stop();
    // Loads m: orientation from its rotation, position from its fourth row.
    virtual void setMatrix(const Matrix44d& m);
    // Remembers the pointer; dragDistance is the length of this move.
    void setPointer(double x, double y, bool reset);

    int mode = -1;
    bool linear = false;
    bool targetSet = false;
    Quaternion orientation;
    Vec3d position;
    double dragThreshold = 0.02;
    double dragDistance = 0.0;
    double pointer[2] = { 0.0, 0.0 };
    Matrix44d matrix;
    Matrix44d inverse;
    double angle = 0.0;
    Quaternion startOrientation;
    Quaternion targetOrientation;
};

class RotationIntegrator : public Integrator {
public:
    void stop() override;
    // A drag step from previousGrab to grab (the caller sets grab first).
    bool drag(double x, double y, bool press);
    // Flight target: the globe turned to put (lx, ly) (longitude/180,
    // latitude/180) under the view. angle receives the turn.
    bool setTarget(double lx, double ly, double& outAngle);
    // Rate-driven turn (settings pan), slower near the globe.
    bool pan(double dx, double dy, bool alternate, const Matrix44d& zoomMatrix);
    bool step(double t);

    Quaternion dragDelta;
    Vec3d previousGrab;
    Vec3d grab;
    double grabRadius = 1.0;
};

class ZoomIntegrator : public Integrator {
public:
    void stop() override;
    // Vertical drag: a drag over the whole window height changes the level by 2.
    bool drag(double x, double y, bool press, double focusDistance);
    bool setLevel(double level, double angle);
    bool setTiltHeading(double tiltDegrees, double headingDegrees);
    bool step(double t);
    // 4 - log2(0.1 x range) of the current position.
    double currentLevel() const;

    double startLevel = 4.0;
    double targetLevel = 4.0;
    Vec3d velocity;
    bool levelActive = false;
    double lastPointerY = 0.0;
    double focusOffset = 0.0;
};

// Range for a level and back: range 10 is level 4, each level halves it.
double rangeOfLevel(double level);
double levelOfRange(double range);
