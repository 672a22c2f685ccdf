// mwLookAtCamera: looks from an eye point at a focus point, both on or above
// the globe, set by picks or by settings. Main thread only.
#pragma once

#include "common/base/Matrix44d.h"
#include "navigation/MotionModel.h"

class mwLookAtCamera : public mwMotionModel {
public:
    explicit mwLookAtCamera(ViewState* viewState);

    void setEye(const Vec3d& p);
    void setFocus(const Vec3d& p);
    Vec3d getEye() const;
    Vec3d getFocus() const;
    // Builds lookMatrix from eye and focus; it is pushed at the next step.
    void updateView();

    bool onMouseDrag(float x, float y, int phase, bool flag) override;
    void create() override { }
    bool step() override;
    bool adjustAltitude(bool flag, double amount) override;
    bool startFromView() override;

    Vec3d eyeDir { 0.0, 0.0, 1.0 };
    double eyeAltitude = 0.0;
    Vec3d focusDir { 0.0, 0.0, 1.0 };
    double focusAltitude = 0.0;
    Matrix44d lookMatrix;
    bool pending = false;
    bool eyeSet = false;
};
