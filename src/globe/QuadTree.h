// mwQuadTree: a scene object whose content is a quad tree over the globe.
// Three exist: the streamed tree "3D-Root" (StreamedQuadTree), whose nodes
// come from the server's quadtree packets and carry terrain, imagery and map
// layers, and the local trees "Search" and "Placemarks" (LocalQuadTree),
// whose nodes are made in memory and hold elements placed by the program.
//
// Per frame: needsRedraw runs the visibility and level-of-detail traversal
// (which tiles are refined, which packets are requested, which imagery tiles
// the clip texture must hold); drawTerrain tessellates what it marked into
// the terrain manager; draw draws the map layers of the visible tiles, and
// drawElements the elements of a local tree. Queries (pick, elevation,
// terrain-changed) read the stamps of the last traversal.
//
// The referent of a drawables (layer) packet is its first drawable; the
// others follow through mwDrawable::nextElement. Main thread only.
#pragma once

#include "common/base/BoxQuery.h"
#include "common/dbase/Transformable.h"
#include "common/shell/CacheNodeId.h"
#include "globe/Tessellation.h"
#include "globe/TraversalView.h"

#include <cstdint>

struct CacheNode;
struct QuadTreeNode;
class PointerTracker;

// What the traversal reads of the view once per frame.

// Passed down the visibility traversal, one copy per level.
struct VisibilityContext {
    const TraversalView* view = nullptr; // null: read at each node
    BoxQuery box; // the culling box, globe units
    int32_t quadrant = 0; // index in the parent
    int32_t terrainStreaming = 0;
    int32_t parentMesh = 0; // the parent has a mesh for this quadrant
    int32_t inheritedFallback = 0;
    int32_t computedFallback = 0;
    int32_t additionalLevels = 0;
};

// What the pick under the pointer hands down to the drawables.
struct PickRequest {
    double x = 0, y = 0; // the geographic pick point, globe units
    PointerTracker* tracker = nullptr;
    const double* viewMatrix = nullptr; // for pickScreen
    Vec3d reference;
    double screenX = 0, screenY = 0;
};

class mwQuadTree : public mwTransformable {
public:
    mwQuadTree();
    ~mwQuadTree() override;

    const char16_t* getClassName() const override { return u"mwQuadTree"; }
    // The ray pick: walks the pick path calling each drawable's pick; collects nothing.
    mwDrawable* pick(Vec3d point, PointerTracker* tracker) override;
    // The transformable's own update, then every element with its tile's corner.
    void updateGeometry(const Vec3d& origin, int index) override;
    // The layer draw; bit 1 of flags selects the pass with channel level tables.
    void draw(igVisualContext* context, float weight, int flags) override;
    // The visibility traversal; true (redraw) while the tree has no root.
    bool needsRedraw() override;
    virtual QuadTreeNode* getRoot() = 0;

    // The element draw of a local tree (keep: leave the terrain-changed bits set).
    void drawElements(igVisualContext* context, bool keep);
    // Tessellates the marked tiles into the terrain manager.
    void drawTerrain(igVisualContext* context);
    // Sets the root tile's corners (after the terrain manager exists).
    void resetRootTile();
    // The nearest drawable under the pointer, reported to the request's tracker.
    mwDrawable* pickScreen(const PickRequest& request);
    void rayPick(const PickRequest& request);
    // The terrain under point (x, y, altitude): difference = altitude - height.
    // True when a mesh covers the point and the point lies below it. found
    // (optional) tells whether a mesh covered the point at all. stamp: the
    // frame to match, -1 for the root's own.
    bool getElevation(const Vec3d& point, double* difference, Vec3d* outPoint, int32_t stamp, bool* found = nullptr);
    // Whether the terrain under (x, y) changed at the node depth levels down;
    // the bit is cleared unless keep.
    bool testTerrainChanged(double x, double y, int depth, bool keep);

    TessellationContext rootContext;
    float elementDepthLimit = 0; // of the last element draw
};

class StreamedQuadTree final : public mwQuadTree {
public:
    // The root quadtree packet {0x01020001, 0, 0, 0} unless another is given.
    static CacheNodeId defaultRootId();
    explicit StreamedQuadTree(const CacheNodeId& rootId = defaultRootId());
    ~StreamedQuadTree() override;
    QuadTreeNode* getRoot() override;
    CacheNode* rootNode() const { return rootNode_; }

private:
    CacheNode* rootNode_ = nullptr;
};

class LocalQuadTree final : public mwQuadTree {
public:
    LocalQuadTree();
    ~LocalQuadTree() override;
    QuadTreeNode* getRoot() override { return root_; }
    // Releases every node and element and starts again from an empty root.
    void clear();

private:
    QuadTreeNode* root_;
};

// Element placement in a local tree (the element's bounds centre chooses
// the path). insertDrawable refuses null; removeDrawable tells whether the
// element was found.
bool insertDrawable(QuadTreeNode* node, mwDrawable* element, const BoxQuery& elementBounds, float targetDepth,
    float startDepth, double x0, double y0, double x1, double y1);
bool removeDrawable(QuadTreeNode* node, mwDrawable* element, const BoxQuery& elementBounds, float targetDepth,
    float startDepth, double x0, double y0, double x1, double y1);
void appendElement(QuadTreeNode* node, mwDrawable* element);

// The visit of one node of the visibility traversal; 1 when the node is
// refined (within the level of detail).
int updateVisibility(
    QuadTreeNode* node, VisibilityContext& context, int depth, double x0, double y0, double x1, double y1);
