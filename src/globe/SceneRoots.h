// The scene's three quad trees: the streamed tree "3D-Root" on the root
// quadtree packet the database root names, and the local trees "Search"
// (search results) and "Placemarks" (the user's placemarks). Made at
// start-up after the node cache, destroyed at shutdown before it. The
// streamed tree becomes GlobeServices::streamedTree. The image overlays'
// list lives as long (one overlay at a time). Main thread only.
#pragma once

struct CacheNodeId;
struct DatabaseRoot;
class LocalQuadTree;
class StreamedQuadTree;

struct SceneRoots {
    StreamedQuadTree* root3d = nullptr;
    LocalQuadTree* search = nullptr;
    LocalQuadTree* placemarks = nullptr;
};

// Makes the three trees (the streamed one on the given root id).
void createSceneRoots(const CacheNodeId& rootQuadtree);
// The same with the id taken from the database root's header.
void createSceneRoots(const DatabaseRoot& databaseRoot);
// Deletes them (the local trees delete their elements).
void destroySceneRoots();
// The trees in force; all null outside createSceneRoots..destroySceneRoots.
const SceneRoots& sceneRoots();
