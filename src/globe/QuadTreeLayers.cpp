// The layer draw of the streamed tree, the element draw and element
// placement of the local trees, the tessellation entry, and the queries
// other subsystems ask of a tree (pick, elevation, terrain changed).
#include "common/base/GlobeMath.h"
#include "common/base/ScalarMath.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/LabelManager.h"
#include "common/dbase/mwMesh.h"
#include "data/NodeCache.h"
#include "globe/ChannelLodTable.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"
#include "globe/QuadTreeNodes.h"
#include "globe/TerrainManager.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Depths 0 to 4 take kShallowFade as their strength, and the level test that skips a layer
// outright does not apply to them.
constexpr int kAlwaysShownDepth = 5; // shallower tiles show their layers at full strength
constexpr int kTableDepthEnd = 15; // level tables decide between depths 5 and 14
// A strength above 1 matters in the table pass: the fade then comes from the channel's level
// instead of from the depth. The other pass cuts it to 1.
constexpr float kShallowFade = 1.1f;
constexpr float kInvisibleFade = 0.001f;
constexpr int32_t kRoadsChannel = 2;
// Start value of the nearest-hit search in pickScreen; a hit at this distance or beyond is not
// reported.
constexpr double kNoPickDistance = 1000000.0;

// drawLayers copies this for a node's children, so a reseat set for one subtree does not reach the
// node's siblings.
struct LayerDrawContext {
    igVisualContext* context;
    Vec3d origin;
    bool useTables;
    // Set when a tile above changed its mesh set. The tiles visited below then mark their layer
    // drawables with onTerrain = -1 even if their own flags are clear.
    bool reseat;
};

// The first drawable of a layer packet's referent (its element list); the
// rest follow through nextElement. The worker that decoded the packet left
// the vertex arrays and labels to the main thread: they are made here, on the
// list's first use, or its lines and places would never show.
mwDrawable* firstDrawable(void* referent)
{
    auto* list = static_cast<DrawableList*>(referent);
    if (list == nullptr)
        return nullptr;
    prepareDrawablesGeometry(list);
    return list->head;
}

// Cartesian position of the tile's (x0, y0) corner at altitude 0. Both the geometry updates and
// the matrix of enterTile take this point as the tile's local origin, so the two must stay in step
// or drawables would shift against their tile.
Vec3d corner(double x0, double y0)
{
    Vec3d p { x0, y0, 0.0 };
    geoToCartesian(p);
    return p;
}

// Pushes the translation to the tile's corner and names it as the label anchor.
void enterTile(igVisualContext* context, const Vec3d& tileCorner, const Vec3d& origin)
{
    // The label anchor is the absolute corner, while the matrix below holds the same corner
    // relative to the frame origin.
    if (LabelManager* labels = globeServices().labels)
        labels->setPosition(tileCorner.x, tileCorner.y, tileCorner.z);
    igMatrix44f matrix;
    matrix.makeIdentity();
    // The subtraction is made in double precision and only the difference is narrowed to float.
    // Narrowing both positions first would lose the low digits and make tiles jitter near the
    // ground.
    matrix[12] = static_cast<float>(tileCorner.x - origin.x);
    matrix[13] = static_cast<float>(tileCorner.y - origin.y);
    matrix[14] = static_cast<float>(tileCorner.z - origin.z);
    if (context != nullptr)
        context->pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, matrix);
}

// Repeats the null test of enterTile so that pushes and pops stay balanced. The label anchor is
// not restored; the next enterTile sets its own.
void leaveTile(igVisualContext* context)
{
    if (context != nullptr)
        context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
}

// Without a world origin in the settings, positions are taken relative to zero.
Vec3d frameOrigin()
{
    const GlobeSettings& settings = globeServices().settings;
    auto* origin = static_cast<const Vec3d*>(settings.pointer(settings.worldOrigin));
    return origin ? *origin : Vec3d { 0, 0, 0 };
}

int32_t layerChannel(const CacheNode* node)
{
    return static_cast<int32_t>(node->id.channel());
}

// Outside synchronised mode a missing packet costs only its own layer and the rest of the tile
// still draws. In synchronised mode an incomplete frame ends the tile's layer loop.
bool frameIncomplete()
{
    GlobeServices& services = globeServices();
    return services.synchronisedMode() && services.synchronised.incomplete;
}

// Draws the children first, then the node's own layers. The result is nonzero when the mesh set of
// this tile, or of a drawn tile below it, changed; it travels up so that layers on coarser tiles
// are reseated too. Because a tile pushes its matrix only after its children have returned, the
// translations never nest, which is right as each one is relative to the frame origin and not to
// the parent.
uint32_t drawLayers(
    QuadTreeNode* node, const LayerDrawContext& context, int depth, double x0, double y0, double x1, double y1)
{
    GlobeServices& services = globeServices();
    // A node the traversal did not stamp in this frame holds old descend bits and an old wanted
    // depth. Its kMeshSetChanged bit stays set, so the change is still seen when the tile is next
    // drawn.
    if (node->frameStamp != globeFrame())
        return 0;
    const float extra = static_cast<float>(services.settings.number(services.settings.vectorAdditionalLevels, 0.0));
    const float wantedDepth = extra + node->wantedDepth;
    // Written as a negated comparison so that a NaN wanted depth also ends the visit.
    if (!(wantedDepth >= static_cast<float>(depth)))
        return 0;

    uint32_t changed = (context.reseat || (node->flags & kMeshSetChanged)) ? 1u : 0u;
    const uint32_t descend = nibble(node->flags, kDescendShift);
    if (descend != 0 && depth < kMaxTreeDepth) {
        LayerDrawContext child = context;
        // Fixed before the loop: a change found in one child goes up to this node through the
        // result, but not across to the other children.
        child.reseat = changed != 0;
        QuadTreeNode* children[4];
        getChildren(node, children);
        for (int i = 0; i < 4; ++i) {
            if (children[i] == nullptr || ((descend >> i) & 1) == 0)
                continue;
            double box[4];
            childBox(i, x0, y0, x1, y1, box);
            changed |= drawLayers(children[i], child, depth + 1, box[0], box[1], box[2], box[3]);
        }
    }
    // This bit outlives the visit, unlike kMeshSetChanged, which is cleared below. It stays until
    // testTerrainChanged reads it without keep, which is how the elements of the local trees learn
    // of the change.
    node->flags |= (changed & 1) ? kTerrainChanged : 0;

    if (node->layerCount > 0 && node->layerNodes != nullptr) {
        const Vec3d tileCorner = corner(x0, y0);
        enterTile(context.context, tileCorner, context.origin);
        bool stopped = false;
        // The reset takes in layers that this pass will not draw, whether for their channel's
        // weight or for their table. It has to, because kMeshSetChanged is cleared at the end of
        // this visit and a second pass in the same frame would no longer see it.
        if (changed) {
            for (uint32_t k = 0; k < node->layerCount && !stopped; ++k) {
                for (mwDrawable* d = firstDrawable(requestDrawablesPacket(node->layerNodes[k])); d; d = d->nextElement)
                    d->onTerrain = -1;
                stopped = frameIncomplete();
            }
        }
        // From depth 5 on, the strength is how far the wanted depth lies beyond the tile: a wanted
        // depth of 12.4 gives 0.4 at depth 12 and 1.4 at depth 11.
        float strength = depth < kAlwaysShownDepth ? kShallowFade : wantedDepth - static_cast<float>(depth);
        ChannelLodTable* channels = services.channels;
        // The cap only shows in the table pass, where a strength over 1 would switch the fade to
        // level - wantedDepth. At depth 15 with a wanted depth of 16.5 and level 16, the uncapped
        // fade clamps to 0 and the layer vanishes; capped to 1 it draws in full.
        if (depth >= kTableDepthEnd && channels != nullptr && channels->getWeight(kRoadsChannel) == 0.0f
            && strength > 1.0f)
            strength = 1.0f;
        for (uint32_t k = 0; k < node->layerCount && !stopped; ++k) {
            CacheNode* layer = node->layerNodes[k];
            if (layer == nullptr)
                continue;
            const int32_t channel = layerChannel(layer);
            // The negated test also skips a channel whose weight is NaN.
            if (channels == nullptr || !(channels->getWeight(channel) > 0.0f))
                continue;
            const ChannelLevels* table = channels->levels(channel);
            // Depths past the table read its last entry.
            const float level = table ? std::ceil(table->at(depth)) : 0.0f;
            // The wanted depth has passed the channel's level for this depth, so the layer is
            // dropped before its packet is requested. With level 14 it goes once the wanted depth
            // exceeds 14.
            if (context.useTables && table != nullptr && depth > 4 && depth < kTableDepthEnd && level < wantedDepth)
                continue;
            // The request comes before the choice of pass below, so a packet is asked for even in
            // the pass that does not draw its layer.
            void* referent = requestDrawablesPacket(layer);
            if (referent == nullptr) {
                stopped = frameIncomplete();
                continue;
            }
            float fade;
            int detail = 0;
            if (context.useTables && table != nullptr) {
                // Fades in with the depth and out towards the level. At depth 12 with level 14, a
                // wanted depth of 12.4 gives 0.4, 13.5 has strength 1.5 and gives 14 - 13.5 = 0.5,
                // and 14 gives 0.
                fade = std::clamp(strength > 1.0f ? level - wantedDepth : strength, 0.0f, 1.0f);
                // Detail 1 starts when the wanted depth is less than one level short of the
                // channel's level: with level 14, anything above 13.
                if (((channel == 1 && depth >= 11) || (channel == 3 && depth >= 15)) && level - 1.0f < wantedDepth)
                    detail = 1;
            } else if (!context.useTables && table == nullptr) {
                fade = std::min(strength, 1.0f);
            } else {
                // A layer with a level table draws only in the table pass and one without only in
                // the other, so no layer is drawn twice.
                continue;
            }
            if (!(fade >= kInvisibleFade))
                continue;
            for (mwDrawable* d = firstDrawable(referent); d != nullptr; d = d->nextElement) {
                // followTerrain must come before draw and after the onTerrain reset above, so that
                // the drawable is placed for this tile before it is drawn.
                d->followTerrain(tileCorner, depth);
                d->draw(context.context, fade, detail);
            }
        }
        leaveTile(context.context);
        if (stopped) {
            node->flags &= ~kMeshSetChanged;
            return changed;
        }
    }
    node->flags &= ~kMeshSetChanged;
    return changed;
}

// Walks the tiles that the box touches down to the depth limit, children before the node's own
// elements. The stamps it writes are also what walkPickPath checks, so elements of a local tree
// can be picked only where this walk has recently been.
void drawElementsAt(QuadTreeNode* node, igVisualContext* context, const BoxQuery& box, float limit, bool keep,
    const Vec3d& origin, int depth, double x0, double y0, double x1, double y1)
{
    if (node == nullptr || static_cast<float>(depth) > limit || depth > kMaxTreeDepth)
        return;
    // The wrapped walk comes through the nodes the first walk drew (the
    // root at least): it goes on below them but draws each node once.
    const bool drawnAlready = node->frameStamp == globeFrame();
    node->frameStamp = globeFrame();
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // Children outside the box are cut here, but the node's own elements are not tested against
    // it: they draw whenever their tile is reached.
    const uint32_t mask = quadrantMask(cx, cy, box.min.x, box.min.y, box.max.x, box.max.y);
    QuadTreeNode* children[4];
    getChildren(node, children);
    for (int i = 0; i < 4; ++i) {
        if (children[i] == nullptr || ((mask >> i) & 1) == 0)
            continue;
        double child[4];
        childBox(i, x0, y0, x1, y1, child);
        drawElementsAt(
            children[i], context, box, limit, keep, origin, depth + 1, child[0], child[1], child[2], child[3]);
    }
    if (node->elementHead == nullptr || drawnAlready)
        return;
    const Vec3d tileCorner = corner(x0, y0);
    enterTile(context, tileCorner, origin);
    mwQuadTree* streamed = globeServices().streamedTree;
    // The point is the tile's own centre, for which quadrantMask gives 0, so the walk ends on the
    // streamed tile of the same depth despite the extra level. For the root, (0, 0) stops at once
    // and reads the root's bit. Without keep the bit is cleared, and another local tree drawn
    // afterwards would miss the change.
    const bool reseat = streamed != nullptr && streamed->testTerrainChanged(cx, cy, depth + 1, keep);
    for (auto* element = static_cast<mwDrawable*>(node->elementHead); element != nullptr;
         element = element->nextElement) {
        if (reseat)
            element->onTerrain = -1;
        element->followTerrain(tileCorner, depth);
        element->draw(context, 1.0f, 0);
    }
    leaveTile(context);
}

// Calls visit on every element and every shown layer drawable along the
// path to the pick point, while the nodes were visited in the last frames.
template <typename Visit> void walkPickPath(QuadTreeNode* node, double x, double y, Visit visit)
{
    GlobeServices& services = globeServices();
    double x0 = -1, y0 = -1, x1 = 1, y1 = 1;
    // The previous frame's stamp is accepted as well, so a pick made before this frame's traversal
    // still finds its tiles. Only the one tile per level that holds the point is visited; a
    // drawable kept on a neighbouring tile is not tried.
    for (int depth = 0; node != nullptr && depth <= kMaxTreeDepth && node->frameStamp >= globeFrame() - 1; ++depth) {
        for (auto* element = static_cast<mwDrawable*>(node->elementHead); element; element = element->nextElement)
            visit(element);
        for (uint32_t k = 0; k < node->layerCount && node->layerNodes != nullptr; ++k) {
            CacheNode* layer = node->layerNodes[k];
            if (layer == nullptr || services.channels == nullptr
                || !(services.channels->getWeight(layerChannel(layer)) > 0.0f))
                continue;
            NodeCache* cache = services.cache;
            void* referent
                = cache ? cache->getReferent(layer, requestPriority(cache->drawablesPriority(), layer)) : nullptr;
            for (mwDrawable* d = firstDrawable(referent); d != nullptr; d = d->nextElement)
                visit(d);
        }
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        const int child = (x >= cx ? 1 : 0) + (y >= cy ? 2 : 0);
        // Maps (right half) + 2 * (upper half) to the child order, which runs counterclockwise
        // from the lower left: upper left is 2 here but child 3, upper right is 3 but child 2. A
        // point on a centre line goes right or up.
        static constexpr int kChildOfHalves[4] = { 0, 1, 3, 2 };
        const int index = kChildOfHalves[child];
        double box[4];
        childBox(index, x0, y0, x1, y1, box);
        x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
        node = getChild(node, index);
    }
}

} // namespace

void mwQuadTree::draw(igVisualContext* context, float, int flags)
{
    QuadTreeNode* root = getRoot();
    if (context != nullptr)
        context->setColor(0xFFFFFFFF);
    if (root == nullptr)
        return;
    // A frame needs both passes to show every layer: bit 1 set draws the channels that have a
    // level table, bit 1 clear those that have none.
    LayerDrawContext layer { context, frameOrigin(), (flags & 2) != 0, false };
    drawLayers(root, layer, 0, -1.0, -1.0, 1.0, 1.0);
}

void mwQuadTree::drawElements(igVisualContext* context, bool keep)
{
    const GlobeSettings& settings = globeServices().settings;
    // With the default focus level of 4, elements down to depth 6 are drawn.
    elementDepthLimit = static_cast<float>(settings.number(settings.focusLevel, 4.0) + 2.0);
    QuadTreeNode* root = getRoot();
    if (root == nullptr)
        return;
    BoxQuery box;
    if (auto* culling = static_cast<const BoxQuery*>(settings.pointer(settings.cullingBox)))
        box.set(*culling);
    const Vec3d origin = frameOrigin();
    drawElementsAt(root, context, box, elementDepthLimit, keep, origin, 0, -1.0, -1.0, 1.0, 1.0);
    BoxQuery wrapped;
    wrapped.set(box);
    // The tree spans x from -1 to 1 and longitude wraps, so a box over one edge needs a second
    // walk at the opposite one. A box from -1.2 to -0.8 is walked again as 0.8 to 1.2. A box
    // inside the range returns without it.
    if (box.min.x < -1.0) {
        wrapped.min.x += 2.0, wrapped.max.x += 2.0;
    } else if (box.max.x > 1.0) {
        wrapped.min.x -= 2.0, wrapped.max.x -= 2.0;
    } else {
        return;
    }
    drawElementsAt(root, context, wrapped, elementDepthLimit, keep, origin, 0, -1.0, -1.0, 1.0, 1.0);
}

// Sets the corners counterclockwise from the lower left. The angles and the 0 to 1 texture range
// must match what drawTerrain passes to tessellate, which relies on these corners and does not set
// them itself.
void mwQuadTree::resetRootTile()
{
    const Vec3d origin = frameOrigin();
    rootContext.setCornerVertex(1, -kPi / 2, -kPi, 0.0, 0.0f, 0.0f, origin);
    rootContext.setCornerVertex(3, 3 * kPi / 2, -kPi, 0.0, 1.0f, 0.0f, origin);
    rootContext.setCornerVertex(5, 3 * kPi / 2, kPi, 0.0, 1.0f, 1.0f, origin);
    rootContext.setCornerVertex(7, -kPi / 2, kPi, 0.0, 0.0f, 1.0f, origin);
}

void mwQuadTree::drawTerrain(igVisualContext* context)
{
    QuadTreeNode* root = getRoot();
    if (root == nullptr)
        return;
    rootContext.neighbours[kSouth] = rootContext.neighbours[kNorth] = nullptr;
    rootContext.neighbours[kEast] = rootContext.neighbours[kWest] = root; // the root wraps in longitude
    rootContext.context = context;
    rootContext.planeMask = 63;
    // Must name exactly the neighbours that are not null above.
    rootContext.neighbourBits = (1u << kEast) | (1u << kWest);
    rootContext.quadrantBit = 0;
    rootContext.quadrantIndex = 0;
    rootContext.depth = 0;
    const TessellationFrame frame = TessellationFrame::current();
    rootContext.frame = &frame;
    tessellate(root, rootContext, -kPi / 2, -kPi, 3 * kPi / 2, kPi, 0.0, 0.0, 1.0, 1.0);
    // The frame lives on this function's stack, so the pointer must not outlast the call.
    rootContext.frame = nullptr;
}

mwDrawable* mwQuadTree::pickScreen(const PickRequest& request)
{
    double best = kNoPickDistance;
    mwDrawable* hit = nullptr;
    walkPickPath(getRoot(), request.x, request.y, [&](mwDrawable* drawable) {
        // Each drawable starts from the best distance so far and must beat it strictly. On a tie
        // the earlier one stays: coarser tiles come before finer ones and elements before layers.
        double distance = best;
        mwDrawable* picked
            = drawable->pickScreen(request.viewMatrix, request.reference, &distance, request.screenX, request.screenY);
        if (picked != nullptr && distance < best) {
            best = distance;
            hit = picked;
        }
    });
    // Reported once, after the walk, so the tracker never gets a candidate that a nearer one then
    // replaced.
    if (hit != nullptr && request.tracker != nullptr)
        if (auto record = drawableServices().recordHit)
            record(request.tracker, hit, { request.x, request.y, 0.0 });
    return hit;
}

void mwQuadTree::rayPick(const PickRequest& request)
{
    const Vec3d point { request.x, request.y, 0.0 };
    walkPickPath(
        getRoot(), request.x, request.y, [&](mwDrawable* drawable) { drawable->pick(point, request.tracker); });
}

mwDrawable* mwQuadTree::pick(Vec3d point, PointerTracker* tracker)
{
    PickRequest request;
    request.x = point.x;
    request.y = point.y;
    request.tracker = tracker;
    rayPick(request);
    // Hits reach the caller through the tracker; the null result does not mean that nothing was
    // hit.
    return nullptr;
}

bool mwQuadTree::getElevation(const Vec3d& point, double* difference, Vec3d* outPoint, int32_t stamp, bool* found)
{
    const GlobeSettings& settings = globeServices().settings;
    if (found != nullptr)
        *found = false;
    if (!settings.flag(settings.terrainStreaming, false))
        return false;
    QuadTreeNode* node = getRoot();
    if (node == nullptr)
        return false;
    // Unlike the pick, this wants one exact stamp, so the walk never mixes tiles of different
    // frames.
    const int32_t match = stamp == -1 ? node->frameStamp : stamp;
    mwTerrainMesh* last = nullptr;
    double x0 = -1, y0 = -1, x1 = 1, y1 = 1;
    int quadrant = 0;
    for (int depth = 0; node != nullptr && depth <= kMaxTreeDepth && node->frameStamp == match; ++depth) {
        QuadTreeNode* children[4];
        getChildren(node, children);
        mwTerrainMesh* meshes[4];
        // quadrant is this node's index in its parent, needed at odd depths to choose the right
        // group of meshes. It is updated only at the end of each step, after this call has used
        // it.
        getTerrainMeshes(node, depth, quadrant, meshes);
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        static constexpr int kChildOfHalves[4] = { 0, 1, 3, 2 };
        const int index = kChildOfHalves[(point.x >= cx ? 1 : 0) + (point.y >= cy ? 2 : 0)];
        mwTerrainMesh* mesh = meshes[index];
        const bool foundHere = mesh != nullptr;
        if (foundHere)
            last = mesh;
        // Go on while nothing is found yet or each step finds a finer mesh.
        if (last != nullptr && !foundHere)
            break;
        double box[4];
        childBox(index, x0, y0, x1, y1, box);
        x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
        quadrant = index;
        node = children[index];
    }
    if (last == nullptr)
        return false;
    Vec3d ground;
    // When the mesh has no height here, found stays false and the outputs are left untouched.
    if (!last->getElevation(point, &ground))
        return false;
    const double delta = point.z - ground.z;
    if (difference != nullptr)
        *difference = delta;
    if (outPoint != nullptr)
        *outPoint = point;
    if (found != nullptr)
        *found = true;
    // With the point at 0.2 and the ground at 0.3 the difference is -0.1 and the result is true.
    // False means either above the ground or no ground known; found tells the two apart.
    return delta < 0.0;
}

bool mwQuadTree::testTerrainChanged(double x, double y, int depth, bool keep)
{
    QuadTreeNode* node = getRoot();
    if (node == nullptr)
        return false;
    x = std::clamp(x, -1.0, 1.0);
    y = std::clamp(y, -1.0, 1.0);
    // A NaN fails the comparisons in quadrantMask and would silently be taken for the left or
    // lower half.
    if (std::isnan(x) || std::isnan(y))
        return false;
    double x0 = -1, y0 = -1, x1 = 1, y1 = 1;
    const int levels = std::min(depth, kMaxTreeDepth);
    for (int level = 0; level < levels; ++level) {
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        const uint32_t mask = quadrantMask(cx, cy, x, y, x, y);
        // The point lies on the horizontal centre line, so no child claims it and this node's own
        // bit is read.
        if (mask == 0)
            break;
        if ((mask & (mask - 1)) != 0)
            return false;
        const int index = std::countr_zero(mask);
        QuadTreeNode* child = getChild(node, index);
        // The tree does not reach the asked depth here. The answer is no change, and no coarser
        // tile's bit is read or cleared in its place.
        if (child == nullptr)
            return false;
        double box[4];
        childBox(index, x0, y0, x1, y1, box);
        x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
        node = child;
    }
    const bool changed = (node->flags & kTerrainChanged) != 0;
    if (!keep)
        node->flags &= ~kTerrainChanged;
    return changed;
}

// Covers the whole tree whatever its stamps, so elements out of view are up to date when they are
// next drawn.
void mwQuadTree::updateGeometry(const Vec3d& origin, int index)
{
    mwTransformable::updateGeometry(origin, index);
    struct Walk {
        static void all(QuadTreeNode* node, int depth, double x0, double y0, double x1, double y1)
        {
            if (node == nullptr || depth > kMaxTreeDepth)
                return;
            QuadTreeNode* children[4];
            getChildren(node, children);
            for (int i = 0; i < 4; ++i) {
                double box[4];
                childBox(i, x0, y0, x1, y1, box);
                all(children[i], depth + 1, box[0], box[1], box[2], box[3]);
            }
            const Vec3d tileCorner = corner(x0, y0);
            for (auto* element = static_cast<mwDrawable*>(node->elementHead); element; element = element->nextElement)
                element->updateGeometry(tileCorner, -1);
        }
    };
    Walk::all(getRoot(), 0, -1.0, -1.0, 1.0, 1.0);
}

// The link lives in the element itself, so an element can be in one list at a time; appending one
// that is still linked would cut its old list short. Head and tail are either both null or both
// set.
void appendElement(QuadTreeNode* node, mwDrawable* element)
{
    element->nextElement = nullptr;
    if (node->elementTail != nullptr)
        static_cast<mwDrawable*>(node->elementTail)->nextElement = element;
    else
        node->elementHead = element;
    node->elementTail = element;
}

namespace {

// Follows the element's centre down from node while depth < target. With
// create, missing children are made; otherwise a missing child stops.
QuadTreeNode* elementPath(QuadTreeNode* node, const BoxQuery& bounds, float targetDepth, float startDepth,
    double (&tile)[4], bool create, int& depthReached)
{
    double x0 = tile[0], y0 = tile[1], x1 = tile[2], y1 = tile[3];
    const double ex = (bounds.min.x + bounds.max.x) / 2, ey = (bounds.min.y + bounds.max.y) / 2;
    float depth = startDepth;
    int steps = 0;
    // Stops at the first depth not below the target: from 0 with a target of 2.5 it takes three
    // steps and ends at depth 3. The step count ends the loop for an infinite target.
    while (depth < targetDepth && steps < kMaxTreeDepth) {
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        const uint32_t mask = quadrantMask(cx, cy, ex, ey, ex, ey);
        // A centre within 1e-9 of the horizontal centre line belongs to no child, so the element
        // stays on this node. Insertion and removal both stop here, which keeps them in agreement.
        if (mask == 0 || (mask & (mask - 1)) != 0)
            break;
        const int index = std::countr_zero(mask);
        QuadTreeNode* child = getChild(node, index);
        if (child == nullptr) {
            if (!create)
                break;
            child = newLocalNode();
            // The tree owns the child only once setChild accepts it; a node that continues in a
            // packet refuses.
            if (!setChild(node, index, child)) {
                delete child;
                break;
            }
        }
        double box[4];
        childBox(index, x0, y0, x1, y1, box);
        x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
        node = child;
        depth += 1.0f;
        ++steps;
    }
    depthReached = std::isfinite(depth) ? static_cast<int>(std::clamp(depth, -1.0f, float(kMaxTreeDepth))) : 0;
    tile[0] = x0, tile[1] = y0, tile[2] = x1, tile[3] = y1;
    return node;
}

} // namespace

// From here on the tree owns the element: releaseLocalNode deletes it with its node. Its geometry
// is updated for the tile actually reached, which can be shallower than the target.
bool insertDrawable(QuadTreeNode* node, mwDrawable* element, const BoxQuery& elementBounds, float targetDepth,
    float startDepth, double x0, double y0, double x1, double y1)
{
    if (node == nullptr || element == nullptr)
        return false;
    int depthReached = 0;
    double tile[4] = { x0, y0, x1, y1 };
    QuadTreeNode* place = elementPath(node, elementBounds, targetDepth, startDepth, tile, true, depthReached);
    element->updateGeometry(corner(tile[0], tile[1]), depthReached);
    appendElement(place, element);
    return true;
}

// Finds the node by repeating the walk of the insertion, so it needs the bounds and depths given
// then. If the bounds have changed since, it may search another node and return false. The element
// is unlinked but not deleted; it belongs to the caller again.
bool removeDrawable(QuadTreeNode* node, mwDrawable* element, const BoxQuery& elementBounds, float targetDepth,
    float startDepth, double x0, double y0, double x1, double y1)
{
    if (node == nullptr || element == nullptr)
        return false;
    int depthReached = 0;
    double tile[4] = { x0, y0, x1, y1 };
    QuadTreeNode* place = elementPath(node, elementBounds, targetDepth, startDepth, tile, false, depthReached);
    mwDrawable* previous = nullptr;
    for (auto* at = static_cast<mwDrawable*>(place->elementHead); at != nullptr; at = at->nextElement) {
        if (at != element) {
            previous = at;
            continue;
        }
        if (previous != nullptr)
            previous->nextElement = at->nextElement;
        else
            place->elementHead = at->nextElement;
        // Removing the last of A, B moves the tail back to A; removing a sole element leaves head
        // and tail both null.
        if (place->elementTail == at)
            place->elementTail = previous;
        at->nextElement = nullptr;
        return true;
    }
    return false;
}
