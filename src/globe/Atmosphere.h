// What surrounds the globe: a sphere of stars, a halo along the visible
// horizon, a sky band seen from low altitude and distance fog near the
// ground, all faded by the camera altitude h (earth radii). update() rebuilds
// the geometry once a frame from h and the view footprint; the frame passes
// call the draw operations at fixed places, and each saves and restores the
// render state it changes. Main thread only.
#pragma once

#include "common/base/Vec3d.h"

#include <cstdint>

struct FootprintSamples;
class igVertexArray;
class igVisualContext;

// One star of the sky sphere.
struct StarRecord {
    float rightAscension; // hours
    float declination; // degrees
    float magnitude; // visual
};

// The star table the sky sphere is made from.
const StarRecord* brightStars();
constexpr int kStarCount = 2989;

// Alpha of a star: (1.2 - magnitude / 9)^1.7, 0 from magnitude 10.8 on
// (where the base would be negative and the power undefined).
float starAlpha(float magnitude);

// Colours of the atmosphere, RGBA 0..1.
struct AtmosphereColor {
    float r, g, b, a;
};

class AtmosphereRenderer {
public:
    static constexpr int kStripVertices = 152; // 76 footprint points at most
    static constexpr int kSkyBandVertices = 160; // 8 bands of 9 pairs and 2 joining vertices

    AtmosphereRenderer(igVisualContext* context, const FootprintSamples* footprint);
    ~AtmosphereRenderer();
    AtmosphereRenderer(const AtmosphereRenderer&) = delete;
    AtmosphereRenderer& operator=(const AtmosphereRenderer&) = delete;

    // Once a frame, after the terrain manager's begin-frame.
    void update();

    // Background pass, model-view at root.view.worldMatrix.
    void drawStarsAndHalo();
    void setFog(float divisor);
    // After the terrain, in this order.
    void drawHorizon();
    void drawSkyBand();
    void fogOff();

    // Written by the frame passes at the start of each frame.
    void setEnabled(bool on) { enabled_ = on ? 1 : 0; }

    // The altitudes of the last update.
    float haloTop() const { return haloTop_; }
    float haloStart() const { return haloStart_; }
    float haloFull() const { return haloFull_; }
    float fogFactor() const { return fogFactor_; }
    double altitude() const { return altitude_; }
    // Sky band strength c of the last update: 0 when no band is drawn.
    float skyBandStrength() const { return skyBand_; }
    int stripPairs() const { return stripPairs_; }

    igVertexArray* stars() const { return stars_; }
    igVertexArray* horizonStrip() const { return horizon_; }
    igVertexArray* innerHalo() const { return innerHalo_; }
    igVertexArray* outerHalo() const { return outerHalo_; }
    igVertexArray* skyBand() const { return skyBandArray_; }

private:
    bool atmosphereOn() const;
    void fillStars();
    void buildSkyBand(const AtmosphereColor& ground, const AtmosphereColor& halo);

    igVertexArray* stars_ = nullptr;
    igVertexArray* horizon_ = nullptr;
    igVertexArray* innerHalo_ = nullptr;
    igVertexArray* outerHalo_ = nullptr;
    int stripPairs_ = 0;
    igVertexArray* skyBandArray_ = nullptr;
    uint8_t footprintUsable_ = 0;
    int enabled_ = 0;
    float fogFactor_ = 0.0f;
    float haloTop_ = 0.1f;
    float haloStart_ = 0.05f;
    float haloFull_ = 0.08f;
    igVisualContext* context_;
    const FootprintSamples* footprint_;
    double altitude_ = 0.0;
    float skyBand_ = 0.0f;
    bool starsFilled_ = false;
};
