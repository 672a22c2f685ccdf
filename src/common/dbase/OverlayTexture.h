// mwOverlayTexture: an image laid over the terrain (a scanned map, a photo),
// and the global list of them the terrain manager draws after the terrain.
// The overlays' owner fills the list; until it does the list is empty and
// nothing is overlaid. Main thread only.
#pragma once

#include <vector>

class igVisualContext;
struct igMatrix44f;

class mwOverlayTexture {
public:
    virtual ~mwOverlayTexture() = default;

    // 0 (clear) to 1 (opaque).
    virtual float getTransparency() const { return 1.0f; }
    // The texture matrix that maps the terrain's normalized coordinates,
    // scaled by (scaleU, scaleV) and offset by (offsetU, offsetV), into the
    // overlay's image.
    virtual void getTextureMatrix(float scaleU, float scaleV, float offsetU, float offsetV, igMatrix44f& out) const;
    // Binds the overlay's image on unit 0; false when none is loaded.
    virtual bool bindTexture(igVisualContext* context);

    bool enabled = false;
    bool loaded = false;
    double eastDegrees = 0.0;
    double westDegrees = 0.0;
};

// The overlays in drawing order.
std::vector<mwOverlayTexture*>& overlayTextures();
