// mwMotionModel: the base of every camera controller. A model changes the
// view only while it is the ViewState's current model, by pushing matrices
// into its ring; update() runs the current model once per frame, pushes the
// eye out of the ground and commits the ring. Main thread only.
#pragma once

#include "common/base/Vec3d.h"

#include <string>

class ViewState;

class mwMotionModel {
public:
    explicit mwMotionModel(ViewState* viewState);
    // Deactivates the current model; clears current when it is this one.
    virtual ~mwMotionModel();
    mwMotionModel(const mwMotionModel&) = delete;
    mwMotionModel& operator=(const mwMotionModel&) = delete;

    // Pointer input in normalised screen coordinates (phase 0 press, 1 drag).
    virtual bool onMouseDrag(float x, float y, int phase, bool flag);
    virtual void onController(int a, int b, float x, float y, float z);
    virtual bool isIdle() { return activity <= 0; }
    // Makes owned objects; called once right after construction.
    virtual void create() = 0;
    // One frame: push a new view when current; true when the view moved.
    virtual bool step() = 0;
    // Raise the eye because it is amount (< 0) below the ground; false without flag.
    virtual bool adjustAltitude(bool flag, double amount) = 0;
    // Take over the current view on activation; true when it changed it.
    virtual bool startFromView() = 0;
    virtual void afterCommit() { }
    virtual void deactivate() { }
    // Mouse button released.
    virtual void tick() { }
    virtual void stop() { }
    virtual void drawOverlay() { }
    // Ground clearance of the near sphere; see update().
    virtual bool surfaceDistance(double& d);

    // Makes this model current; runs an update when it changed the view.
    bool activate();
    // The per-frame step of the current model and the commit.
    bool update();
    // Picks the globe (and terrain) under normalised screen point (x, y).
    bool pickEarthPoint(double x, double y);
    // A push of the view ring in this model's name (ignored unless current).
    bool push(const struct Matrix44d& m);
    bool isCurrent() const;

    ViewState* viewState = nullptr;
    std::u16string className = u"mwMotionModel";
    double speed = 0.0;
    int activity = 0;
    Vec3d pickedPoint; // geographic
    Vec3d pickedPointXYZ;
    Vec3d globePoint; // geographic
    Vec3d globePointXYZ;
    double lastMoveTime = 0.0;
};
