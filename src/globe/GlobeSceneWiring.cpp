#include "globe/GlobeSceneWiring.h"

#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "globe/TerrainManager.h"

GlobeScene makeGlobeScene(mwQuadTree& streamed, igVisualContext* context)
{
    GlobeScene scene;
    // The tree object is the 3D root; its root packet is asked for by the
    // traversal, so the steps run before it has arrived.
    scene.hasRoot = [] { return true; };
    scene.beginTerrainFrame = [] {
        if (mwTerrainManager* terrain = globeServices().terrain)
            terrain->beginFrame();
    };
    scene.traverse = [&streamed] { streamed.needsRedraw(); };
    scene.clearFrameIncomplete = [] { globeServices().synchronised.begin(); };
    scene.updateClipTexture = [] {
        if (mwTerrainManager* terrain = globeServices().terrain)
            terrain->updateClipTexture();
    };
    scene.drawTerrain = [&streamed, context] {
        if (globeServices().terrain != nullptr)
            streamed.drawTerrain(context);
    };
    scene.drawTerrainFrame = [] {
        if (mwTerrainManager* terrain = globeServices().terrain)
            terrain->drawFrame();
    };
    scene.drawLayers = [&streamed, context](int pass) { streamed.draw(context, 1.0f, pass); };
    // The local trees: search results, then the user's placemarks over them.
    scene.drawSearchAndPlacemarks = [context] {
        const SceneRoots& roots = sceneRoots();
        if (roots.search != nullptr)
            roots.search->drawElements(context, false);
        if (roots.placemarks != nullptr)
            roots.placemarks->drawElements(context, false);
    };
    return scene;
}
