// mwTrackballMotion: the view as a globe rotation times a zoom about the
// point under the view, each animated by its integrator. The base of the
// mouse-driven trackball camera and the autopilots. Main thread only.
#pragma once

#include "navigation/Integrators.h"
#include "navigation/MotionModel.h"

#include <memory>

class mwTrackballMotion : public mwMotionModel {
public:
    explicit mwTrackballMotion(ViewState* viewState);

    void create() override;
    bool step() override;
    bool adjustAltitude(bool flag, double amount) override;
    bool startFromView() override;
    void tick() override { ++activity; }
    void stop() override;

    // The composed view rotation x zoom of the integrators.
    Matrix44d composedMatrix() const;

    std::unique_ptr<RotationIntegrator> rotation;
    std::unique_ptr<ZoomIntegrator> zoom;
    double startHeading = 0.0;

protected:
    // Loads both integrators from view m (distance clamped to [0, 10]).
    void loadIntegrators(const Matrix44d& m);
};
