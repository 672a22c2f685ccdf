// ClipTextureHook: what the quad tree and the terrain manager ask of the
// imagery clip texture. The clip texture implements it and installs itself in
// GlobeServices once it exists; until then the tiles report level 21 and are
// drawn untextured. Main thread only, like the rest of the globe.
#pragma once

#include <cstdint>

class igVisualContext;

class ClipTextureHook {
public:
    virtual ~ClipTextureHook() = default;

    // Levels of the texture pyramid (N) and the offset of depth 0 in it.
    virtual int levelCount() const = 0;
    virtual int levelOffset() const = 0;
    // Pyramid levels 0 .. clipLevelCount - 1 are clip levels that take
    // per-tile marks; the coarser ones are loaded whole.
    virtual int clipLevelCount() const = 0;
    // The tile (umin, vmin)-(umax, vmax) of clip level k is wanted this frame.
    virtual void markTile(int level, double umin, double vmin, double umax, double vmax, uint32_t imageryVersion,
        const uint8_t (&neighbourVersions)[8], uint8_t providerId)
        = 0;
    // A whole (coarse) level is wanted; a source still at version 0 takes
    // imageryVersion and becomes requested.
    virtual void requestWholeLevel(int level, uint32_t imageryVersion) = 0;
    // The centre of the clip region in texture coordinates.
    virtual void setCentre(double u, double v) = 0;
    // Loads and uploads within the frame's budget (all of it when forced);
    // returns the stop byte: non-zero when work was left over.
    virtual uint8_t update(bool force) = 0;
    // The finest level whose imagery covers the texture box.
    virtual int finestLevelFor(double umin, double vmin, double umax, double vmax) = 0;
    // Binds level's texture and loads its texture matrix on unit 0.
    virtual void setLevelTextureMatrix(igVisualContext* context, int level) = 0;
};
