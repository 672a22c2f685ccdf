// mwEvilCamera: the trackball camera of track and point modes. The user grabs
// the globe and turns it by dragging (the grabbed point stays under the
// pointer, also on mountains), zooms by dragging vertically towards the point
// under the screen centre, throws the globe by releasing while moving, and
// pans it by rates. The camera current after start-up. Main thread only.
#pragma once

#include "navigation/TrackballMotion.h"

class mwEvilCamera : public mwTrackballMotion {
public:
    explicit mwEvilCamera(ViewState* viewState);

    // Left-button drag in normalised screen coordinates.
    void rotateDrag(double x, double y, bool press);
    // Right-button drag.
    void zoomDrag(double x, double y, bool press);
    // Settings-driven pan by rates.
    void pan(double dx, double dy, double spareA, double spareB, bool alternate);

    bool step() override;
    // Button released: coast when the last move is at most 0.1 s old.
    void tick() override;

    bool pendingMove = false;
};
