// The scene's three trees: made on the root id the database root names,
// named, the streamed one installed for the queries, all gone afterwards
// with the overlay list they size.
#include "globe/SceneRoots.h"
#include "SyntheticGlobe.h"
#include "common/dbase/OverlayTexture.h"
#include "data/DatabaseRoot.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"

#include <gtest/gtest.h>

namespace {

using namespace globetest;

TEST(SceneRootsTest, MadeOnTheDatabaseRootsIdAndDestroyed)
{
    GlobeWorld world { GlobeShape {} };
    DatabaseRoot databaseRoot;
    databaseRoot.header[4] = 1; // quadtree packet version (the registered type version)
    databaseRoot.header[6] = 0x34; // database version 0x1234
    databaseRoot.header[7] = 0x12;
    createSceneRoots(databaseRoot);
    const SceneRoots& roots = sceneRoots();
    ASSERT_NE(roots.root3d, nullptr);
    ASSERT_NE(roots.search, nullptr);
    ASSERT_NE(roots.placemarks, nullptr);
    EXPECT_EQ(roots.root3d->name, u"3D-Root");
    EXPECT_EQ(roots.search->name, u"Search");
    EXPECT_EQ(roots.placemarks->name, u"Placemarks");
    EXPECT_EQ(globeServices().streamedTree, roots.root3d);
    ASSERT_NE(roots.root3d->rootNode(), nullptr);
    const CacheNodeId& id = roots.root3d->rootNode()->id;
    EXPECT_EQ(id.type(), 2);
    EXPECT_EQ(id.typeVersion(), 1);
    EXPECT_EQ(id.dataVersion(), 0x1234);
    EXPECT_EQ(id.digitCount(), 0);
    EXPECT_EQ(roots.root3d->rootNode()->referenceCount.load(), 1);
    // Room for one image overlay, freed with the trees.
    mwOverlayTexture* overlay = nullptr;
    ASSERT_EQ(addOverlay(&overlay), kStatusSuccess);
    mwOverlayTexture* second = nullptr;
    EXPECT_EQ(addOverlay(&second), kOverlayListFull);

    // Elements placed in a local tree go with it.
    BoxQuery bounds;
    bounds.set(0.2, 0.1, 0, 0.2, 0.1, 0);
    insertDrawable(roots.placemarks->getRoot(), new RecordingDrawable("placemark"), bounds, 5.0f, 0.0f, -1, -1, 1, 1);
    CacheNode* root = roots.root3d->rootNode();
    destroySceneRoots();
    EXPECT_EQ(sceneRoots().root3d, nullptr);
    EXPECT_EQ(sceneRoots().search, nullptr);
    EXPECT_EQ(globeServices().streamedTree, nullptr);
    EXPECT_EQ(root->referenceCount.load(), 0);
    EXPECT_TRUE(overlayTextures().empty());
    EXPECT_EQ(addOverlay(&second), kOverlayListFull);
}

} // namespace
