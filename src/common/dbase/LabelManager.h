// LabelManager: the scene's label renderer. Graphics start-up makes one; the
// quad-tree layer draw names the origin of the labels shown next, the frame
// passes give it the view and let it draw once per frame after all shows.
#pragma once

class igVisualContext;

class LabelManager {
public:
    LabelManager() = default;
    ~LabelManager() = default;
    LabelManager(const LabelManager&) = delete;
    LabelManager& operator=(const LabelManager&) = delete;

    // The anchor, in globe Cartesian coordinates, of the labels shown next;
    // draw() resets it to the origin.
    void setPosition(double x, double y, double z);
    // viewProjection: 16 doubles, row vectors; sizeFactor: label size times
    // the view's scaling ratio; up, right: 3 doubles each; altitudeChange:
    // this frame's change of the eye's altitude.
    void setView(const double* viewProjection, double sizeFactor, const double* up, const double* right,
        double altitudeChange);
    // Draws and ages the labels shown this frame.
    void draw(igVisualContext* context);

    double positionX = 0.0;
    double positionY = 0.0;
    double positionZ = 0.0;
};
