/*
 * Walks the globe's quadtree from its root, records in the visited nodes how far they should be
 * refined, and tells the clip texture which imagery is wanted. needsRedraw builds the query box
 * and one snapshot of the camera, then updateVisibility descends through the quadrants that the
 * box touches, using desiredDepth to decide where to stop. Results are gathered in the node's
 * flags and wantedDepth, which are reset by frame stamp. The tree classes differ in where the root
 * comes from: a node cache or a locally made node.
 */
#include "globe/QuadTree.h"

#include "common/base/GlobeMath.h"
#include "data/NodeCache.h"
#include "globe/ClipTextureHook.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTreeNodes.h"
#include "globe/TerrainManager.h"

#include <algorithm>
#include <cmath>

namespace {

// Log2 as the traversal computes it: natural log in single precision times 1/ln 2.
constexpr float kLog2OfE = 1.4426950408889634f;
// Depths above which the level of detail decides; shallower ones are always refined.
constexpr int kAlwaysRefinedDepth = 5;
constexpr float kMinimumWantedDepth = 5.0f;

// Visits the root with the box, then once more shifted by a full turn when
// the box reaches past longitude 180 on either side.
template <typename Visit> void walkWithWrap(BoxQuery box, Visit visit)
{
    // x spans 2 units for a full turn, so a box from -1.1 to -0.9 is visited again as 0.9 to 1.1.
    // The box is a copy, and the caller's stays unshifted.
    visit(box);
    if (box.min.x < -1.0) {
        box.min.x += 2.0, box.max.x += 2.0;
        visit(box);
    } else if (box.max.x > 1.0) {
        box.min.x -= 2.0, box.max.x -= 2.0;
        visit(box);
    }
}

} // namespace

float desiredDepth(const TraversalView& view, double x0, double y0, double x1, double y1, int32_t additionalLevels)
{
    // Distance from the camera to the nearest point of the tile.
    Vec3d nearest { std::clamp(view.here.x, x0, x1), std::clamp(view.here.y, y0, y1), view.focusAltitude };
    geoToCartesian(nearest);
    const Vec3d& eye = view.eye;
    const double dx = nearest.x - eye.x, dy = nearest.y - eye.y, dz = nearest.z - eye.z;
    const float distance = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    // Halving the distance adds one level: without additional levels, distance 1 gives 5 and
    // distance 0.25 gives 7.
    const float desired = 4.0f - std::log(distance) * kLog2OfE + static_cast<float>(additionalLevels) + 1.0f;
    // A broken camera (NaN) refines nothing beyond the fixed levels.
    return std::isnan(desired) ? -INFINITY : desired;
}

int32_t terrainAdditionalLevels()
{
    const GlobeSettings& settings = globeServices().settings;
    const double extraLevels = settings.number(settings.terrainAdditionalLevels, 0.0);
    // The value is clamped before the cast, because converting a double outside the integer range
    // is undefined. The fraction is cut off: 2.7 gives 2.
    return std::isfinite(extraLevels)
        ? static_cast<int32_t>(std::clamp(extraLevels, -double(kMaxTreeDepth), double(kMaxTreeDepth)))
        : 0;
}

// Returns 0 when the node is already deep enough for its distance, else 1, which the parent stores
// as that child's refined bit. context is also an output: computedFallback is read back by the
// parent.
int updateVisibility(
    QuadTreeNode* node, VisibilityContext& context, int depth, double x0, double y0, double x1, double y1)
{
    GlobeServices& services = globeServices();
    TraversalView local;
    if (context.view == nullptr)
        local = TraversalView::current();
    const TraversalView& view = context.view ? *context.view : local;
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const int32_t frame = view.frame;

    // Only the first visit in a frame clears the node. A second walk for a wrapped box finds the
    // same stamp, so it adds its bits and keeps the larger wantedDepth.
    if (node->frameStamp != frame) {
        node->frameStamp = frame;
        node->wantedDepth = 0;
        node->flags &= ~kFrameBits;
    }

    const float desired = desiredDepth(view, x0, y0, x1, y1, context.additionalLevels);

    if (depth < kAlwaysRefinedDepth) {
        node->wantedDepth = std::max({ node->wantedDepth, desired, kMinimumWantedDepth });
    } else {
        node->wantedDepth = std::max(node->wantedDepth, desired);
        // With desired depth 7 and no offset, a node at depth 6 goes on and one at depth 7 stops.
        // wantedDepth has already been raised by then, so the wish is recorded even when the node
        // stops.
        if (desired + view.levelOfDetailOffset <= static_cast<float>(depth))
            return 0;
    }

    const uint32_t mask
        = quadrantMask(cx, cy, context.box.min.x, context.box.min.y, context.box.max.x, context.box.max.y);
    uint32_t refined = nibble(node->flags, kRefinedShift);
    uint32_t fallbacks = 0;
    if (mask != 0 && depth < kMaxTreeDepth) {
        node->flags |= mask << kDescendShift;
        QuadTreeNode* children[4];
        getChildren(node, children);
        if (context.terrainStreaming && context.inheritedFallback == 0) {
            mwTerrainMesh* meshes[4];
            getTerrainMeshes(node, depth, context.quadrant, meshes);
        }
        // A node falls back when its parent has a mesh for it and terrain is streamed, but its own
        // four mesh bits are not all set. Otherwise it takes over its parent's state, so a
        // fallback carries down to the descendants.
        context.computedFallback
            = (context.parentMesh != 0 && context.terrainStreaming && nibble(node->flags, kMeshShift) != 0xF)
            ? 1
            : context.inheritedFallback;
        for (int i = 0; i < 4; ++i) {
            if (children[i] == nullptr || (mask & (1u << i)) == 0)
                continue;
            VisibilityContext child = context;
            child.quadrant = i;
            // Keeps the flag bit of this quadrant's mesh, 0x4000 for quadrant 2; only whether it
            // is zero matters to the child.
            child.parentMesh = static_cast<int32_t>(node->flags & (0x1000u << i));
            child.inheritedFallback = context.computedFallback;
            double box[4];
            childBox(i, x0, y0, x1, y1, box);
            const int result = updateVisibility(children[i], child, depth + 1, box[0], box[1], box[2], box[3]);
            refined |= static_cast<uint32_t>(result) << i;
            // The child wrote its fallback state into its own context copy. A child that stopped
            // at the depth test leaves the value copied from this node.
            fallbacks |= static_cast<uint32_t>(child.computedFallback != 0) << i;
        }
        node->flags = (node->flags & ~(0xFu << kFallbackShift)) | (fallbacks << kFallbackShift);
    }
    node->flags = (node->flags & ~(0xFu << kRefinedShift)) | ((refined & 0xF) << kRefinedShift);

    ClipTextureHook* clip = services.clipTexture;
    if (clip != nullptr && node->imageryPresent != 0) {
        // Maps tile coordinates from -1..1 to texture coordinates 0..1 on both axes; y of -0.5 and
        // 0.5 become 0.25 and 0.75.
        const double umin = x0 / 2 + 0.5, vmin = (y0 + 0.5) / 2 + 0.25;
        const double umax = x1 / 2 + 0.5, vmax = (y1 + 0.5) / 2 + 0.25;
        const int levels = clip->levelCount();
        const int level = depth + clip->levelOffset();
        // Clip levels count from the finest, 0, while depth counts from the root: with 10 levels,
        // level 3 gives k 6. Anything deeper than the last level uses 0. Levels beyond the clipped
        // ones are requested whole instead of by tile.
        const int k = level >= levels ? 0 : levels - level - 1;
        if (k < clip->clipLevelCount())
            clip->markTile(
                k, umin, vmin, umax, vmax, node->imageryVersion, node->imageryAttributes, node->imageryExtra);
        else
            clip->requestWholeLevel(k, node->imageryVersion);
    }
    return 1;
}

TraversalView TraversalView::current()
{
    GlobeServices& services = globeServices();
    const GlobeSettings& settings = services.settings;
    TraversalView view;
    if (auto* geolocation = static_cast<const Vec3d*>(settings.pointer(settings.geolocation)))
        view.here = *geolocation;
    view.focusAltitude = settings.number(settings.altFocusAlt, 0.0);
    if (auto* position = static_cast<const Vec3d*>(settings.pointer(settings.position)))
        view.eye = *position;
    view.levelOfDetailOffset = services.terrain ? services.terrain->levelOfDetailOffset() : 0.0f;
    view.frame = globeFrame();
    return view;
}

mwQuadTree::mwQuadTree()
{
    rootContext.depth = 0;
}

mwQuadTree::~mwQuadTree()
{
    // Leaves a different registered tree alone, and keeps the services from pointing at a
    // destroyed one.
    if (globeServices().streamedTree == this)
        globeServices().streamedTree = nullptr;
}

bool mwQuadTree::needsRedraw()
{
    const GlobeSettings& settings = globeServices().settings;
    BoxQuery box;
    if (auto* culling = static_cast<const BoxQuery*>(settings.pointer(settings.cullingBox)))
        box.set(*culling);
    const double n = settings.number(settings.nearDistance, 0.0);
    Vec3d here { 0, 0, 0 };
    if (auto* geolocation = static_cast<const Vec3d*>(settings.pointer(settings.geolocation)))
        here = { geolocation->x, geolocation->y, 0.0 };
    // The area around the camera is added to the culling box, so nearby tiles are visited even
    // when that box misses them.
    box.extend({ here.x - n, here.y - n, 0.0 });
    box.extend({ here.x + n, here.y + n, 0.0 });
    box.min.z = std::min(box.min.z, 0.0);
    box.max.z = std::max(box.max.z, 0.0);
    box.min.y = std::clamp(box.min.y, -0.5, 0.5);
    box.max.y = std::clamp(box.max.y, -0.5, 0.5);

    QuadTreeNode* root = getRoot();
    // Without a root nothing can be walked, and true asks for another frame; a finished walk
    // returns false.
    if (root == nullptr)
        return true;
    const TraversalView view = TraversalView::current();
    VisibilityContext context;
    context.view = &view;
    context.terrainStreaming = settings.flag(settings.terrainStreaming, false) ? 1 : 0;
    context.additionalLevels = terrainAdditionalLevels();
    walkWithWrap(box, [&](const BoxQuery& visitBox) {
        // Each walk gets a fresh copy, because updateVisibility writes computedFallback into the
        // context it is given.
        VisibilityContext visit = context;
        visit.box.set(visitBox);
        updateVisibility(root, visit, 0, -1.0, -1.0, 1.0, 1.0);
    });
    return false;
}

CacheNodeId StreamedQuadTree::defaultRootId()
{
    CacheNodeId id;
    id.words[0] = 0x01020001;
    return id;
}

StreamedQuadTree::StreamedQuadTree(const CacheNodeId& rootId)
{
    if (NodeCache* cache = globeServices().cache)
        rootNode_ = cache->getNode(rootId);
}

StreamedQuadTree::~StreamedQuadTree()
{
    // The cache may be gone before the tree, in which case there is nothing to give the reference
    // back to.
    if (rootNode_ != nullptr && globeServices().cache != nullptr)
        globeServices().cache->releaseNode(rootNode_);
}

QuadTreeNode* StreamedQuadTree::getRoot()
{
    // Never blocking, in synchronised mode too: a frame without its root is
    // drawn empty and asked for again.
    NodeCache* cache = globeServices().cache;
    if (rootNode_ == nullptr || cache == nullptr)
        return nullptr;
    return static_cast<QuadTreeNode*>(
        cache->getReferent(rootNode_, requestPriority(cache->quadtreePriority(), rootNode_)));
}

LocalQuadTree::LocalQuadTree()
    : root_(newLocalNode())
{
}

LocalQuadTree::~LocalQuadTree()
{
    releaseLocalNode(root_);
}

void LocalQuadTree::clear()
{
    // The old root is released before its replacement is made, so a root pointer obtained earlier
    // must not be used after this call.
    releaseLocalNode(root_);
    root_ = newLocalNode();
}
