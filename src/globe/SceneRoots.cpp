/*
 * Keeps the scene's trees in one file-local record that sceneRoots hands out by reference, so a
 * reference held across destroySceneRoots then shows nulls. Creating a set first tears down the
 * previous one.
 */
#include "globe/SceneRoots.h"

#include "common/dbase/OverlayTexture.h"
#include "data/DatabaseRoot.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"

namespace {

SceneRoots gRoots;

} // namespace

void createSceneRoots(const CacheNodeId& rootQuadtree)
{
    destroySceneRoots();
    gRoots.root3d = new StreamedQuadTree(rootQuadtree);
    gRoots.root3d->name = u"3D-Root";
    gRoots.search = new LocalQuadTree();
    gRoots.search->name = u"Search";
    gRoots.placemarks = new LocalQuadTree();
    gRoots.placemarks->name = u"Placemarks";
    globeServices().streamedTree = gRoots.root3d;
    // One image overlay at a time.
    initOverlayList(1);
}

void createSceneRoots(const DatabaseRoot& databaseRoot)
{
    createSceneRoots(rootQuadtreeId(databaseRoot));
}

void destroySceneRoots()
{
    delete gRoots.placemarks;
    delete gRoots.search;
    delete gRoots.root3d; // forgets itself as the streamed tree
    // Nulling the pointers makes a repeated destroy delete only nulls, which does nothing.
    gRoots = {};
    freeOverlayList();
}

const SceneRoots& sceneRoots()
{
    return gRoots;
}
