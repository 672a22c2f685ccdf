// The per-frame drawing driver of the 3D view. The main loop calls, on the
// main thread, prepareFrame, then drawScenePasses with the pass flags 7, then
// drawScreenOverlay with the clear flag 1 (unless the view has a window of
// its own). The scene passes fill the view with the background, then draw
// the atmosphere, the terrain, the vector layers, the search and placemark
// roots and the labels in a fixed order and with fixed render state, then
// the line overlays, the motion model's overlay and the centre mark. Every
// state a pass changes is saved and restored around it.
//
// The quad tree, terrain manager, clip texture, GUI tree and motion model are
// reached through GlobeScene, whose empty members are skipped as absent
// singletons are.
#pragma once

#include "common/base/Vec3d.h"

#include <cstdint>
#include <functional>

class AtmosphereRenderer;
class GlobeOverlays;
class LabelManager;
class TextureTable;
class igVertexArray;
class igVisualContext;

// The camera-relative origin that terrain and drawables subtract from their
// positions while root.view.worldMatrixDP is loaded; zero outside that
// stretch of drawScenePasses.
extern Vec3d sceneDrawOrigin;

struct GlobeScene {
    // The 3D root exists (the terrain, layer and label steps need it).
    std::function<bool()> hasRoot;
    // prepareFrame: the terrain manager's begin-frame with the clip-texture
    // centre, then the visibility and level-of-detail traversal.
    std::function<void()> beginTerrainFrame;
    std::function<void()> traverse;
    // Clears the frame-incomplete flag of synchronised mode.
    std::function<void()> clearFrameIncomplete;
    // drawScenePasses step by step.
    std::function<void()> updateClipTexture;
    std::function<void()> drawTerrain; // tessellation into the terrain manager
    std::function<void()> drawTerrainFrame; // the terrain manager's draw, per clip level
    std::function<void(int pass)> drawLayers; // the 3D root's layers, weight 1
    std::function<void()> drawSearchAndPlacemarks; // pass 0
    std::function<void()> motionModelOverlay;
    // The GUI tree: its redraw check, then its draw (weight, pass).
    std::function<void()> guiNeedsRedraw;
    std::function<void(float weight, int pass)> drawGui;
    // Shows or hides the GUI item "zoredoz" (the start-up logo).
    std::function<void(bool shown)> showLogo;
};

class FramePasses {
public:
    // Pass flags.
    static constexpr int kBackground = 1; // viewport and background
    static constexpr int kTerrain = 2; // atmosphere and terrain
    static constexpr int kAllPasses = 7;
    static constexpr double kLogoSeconds = 5.0;

    // Any pointer may be null: its steps are skipped. seconds: the clock of
    // the logo (a monotonic seconds clock when empty).
    FramePasses(GlobeScene scene, AtmosphereRenderer* atmosphere, GlobeOverlays* overlays, TextureTable* textures,
        LabelManager* labels, std::function<double()> seconds = {});
    ~FramePasses();
    FramePasses(const FramePasses&) = delete;
    FramePasses& operator=(const FramePasses&) = delete;

    void prepareFrame();
    void drawScenePasses(igVisualContext* context, int flags);
    void drawScreenOverlay(igVisualContext* context, int clear);

    // Fills the viewport with a colour at the clear depth (flags: bit 0
    // colour writes, bit 1 depth writes), which also resets the depth buffer.
    static void drawFullScreenQuad(igVisualContext* context, uint32_t color, int flags);
    void drawCentreMark(igVisualContext* context);
    void drawLogo();

    int pendingClears() const { return pendingClears_; }

private:
    void drawLayers(bool terrainOn);
    void drawLineOverlays();

    GlobeScene scene_;
    AtmosphereRenderer* atmosphere_;
    GlobeOverlays* overlays_;
    TextureTable* textures_;
    LabelManager* labels_;
    std::function<double()> seconds_;
    igVertexArray* centreMark_ = nullptr;
    double logoStart_ = -1.0;
    int pendingClears_ = 2;
};
