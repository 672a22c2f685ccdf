// Graphics start-up: makes the two singletons every renderer relies on (the
// scene's label manager and the texture table, with the icon fetcher behind
// it), puts the visual context into the base state the frame passes save and
// restore around their own changes, and shows one cleared grey frame. Main
// thread, with the visual context current.
#pragma once

#include "common/base/Status.h"

#include <cstdint>
#include <functional>
#include <string>

class IconFetcher;
class LabelManager;
class TextureTable;
class igVisualContext;
class mwQuadTree;
class mwTerrainManager;
struct mwRoot;

struct GraphicsOptions {
    // Folder of the PNG resources 138-143 ("png-<id>.png"); empty: none.
    std::string resourceFolder;
    // Folder of "bitmap-<id>.png"; "." when empty.
    std::string bitmapFolder;
    // Where downloaded icons go; empty: "icons" in the local user folder.
    std::string iconFolder;
    // Makers of the singletons; tests hand in ones that fail.
    std::function<LabelManager*()> makeLabelManager;
    std::function<TextureTable*()> makeTextureTable;
};

// 0 on success; 0xE0000006 when a singleton cannot be made, with nothing
// left made.
Status initGraphics(igVisualContext* context, const GraphicsOptions& options = {});

// Frees what initGraphics made; nothing when it made nothing.
void shutdownGraphics();

// The singletons; null outside initGraphics .. shutdownGraphics.
LabelManager* sceneLabelManager();
TextureTable* textureTable();
IconFetcher* iconFetcher();
// The driver's largest anisotropy (0 without the extension), read at start-up.
float driverMaxAnisotropy();

// The globe's renderers, made once the node cache and the scene roots exist:
// the clip texture (from the tex1 settings, capped by the driver's largest
// texture), then the terrain manager with its buffers, which becomes
// globeServices().terrain, then the 3D root's tile is reset on it (when
// root3d is given). 0 on success; 0xE0000006 when one of them cannot be
// made, with nothing left made. makeTerrainManager: tests hand in one that
// fails.
Status initGlobeRenderers(igVisualContext* context, mwRoot& settings, mwQuadTree* root3d,
    const std::function<mwTerrainManager*(igVisualContext*)>& makeTerrainManager = {});
// The terrain manager, then the clip texture; nothing when none is made.
// shutdownGraphics calls it too.
void shutdownGlobeRenderers();
// The terrain manager made by initGlobeRenderers; null outside it.
mwTerrainManager* terrainManager();
