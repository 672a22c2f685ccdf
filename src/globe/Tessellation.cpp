#include "globe/Tessellation.h"

#include "common/base/FloatBoxQuery.h"
#include "common/dbase/mwMesh.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"
#include "globe/QuadTreeNodes.h"
#include "globe/TerrainManager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// The perimeter vertices of each quadrant's part of the fan.
constexpr int kQuadrantVertices[4][4] = { { 0, 1, 2, 8 }, { 0, 2, 3, 4 }, { 0, 4, 5, 6 }, { 0, 6, 7, 8 } };
// The tile vertices that become child i's corners 1, 3, 5, 7.
constexpr int kChildCorners[4][4] = { { 1, 2, 0, 8 }, { 2, 3, 4, 0 }, { 0, 4, 5, 6 }, { 8, 0, 6, 7 } };

// The neighbour's quadrant index in its own parent: across E or W the
// horizontal half flips (q ^ 1), across N or S the vertical one (q ^ 3);
// this holds for siblings and cousins alike.
uint32_t neighbourQuadrant(uint32_t quadrant, int side)
{
    return (side == kEast || side == kWest) ? quadrant ^ 1u : quadrant ^ 3u;
}

// A neighbour's flag word when it was visited this frame; 0 (nothing
// refined, nothing drawn) for a tile the traversal did not reach.
uint32_t currentFlags(const QuadTreeNode* node, int32_t frame)
{
    return node != nullptr && node->frameStamp == frame ? node->flags : 0;
}

// Terrain meshes hold 16 x 16 cells a quadrant. The walk stops where the
// distance asks for no finer tile, so a leaf is about as deep as its
// distance asks, but measured as if it were square: towards a pole a tile's
// width shrinks with the cosine of its latitude, and where the shallow
// depths are always refined (a view from space) a tile lies deeper than its
// distance asks for. There its meshes would put a triangle or more on every
// pixel, which a software rasteriser pays for with frames of hundreds of
// milliseconds, for relief too narrow to see: such a tile is drawn as its
// fan. A tile may be narrower than its distance asks by this many levels
// and keep its meshes.
constexpr float kMeshWidthSlack = 1.0f;

// Whether the tile at depth with the angle box (a0, b0)-(a1, b1) is wide
// enough on the screen for its meshes. A box past longitude 180 (a
// neighbour across the date line) is taken a turn round, where that tile's
// own walk has it, so both sides of an edge decide alike.
bool wantsMeshes(const TessellationFrame& frame, int depth, double a0, double b0, double a1, double b1)
{
    double x0 = a0 / M_PI - 0.5, x1 = a1 / M_PI - 0.5;
    if (x0 >= 1.0)
        x0 -= 2.0, x1 -= 2.0;
    else if (x1 <= -1.0)
        x0 += 2.0, x1 += 2.0;
    const float desired = desiredDepth(frame.view, x0, b0 / M_PI, x1, b1 / M_PI, frame.additionalLevels);
    if (desired < static_cast<float>(depth))
        return false;
    // The widest row of the tile: its edge nearest the equator.
    const double widest = b0 <= 0.0 && b1 >= 0.0 ? 1.0 : std::max(std::cos(b0), std::cos(b1));
    return widest > 0.0 && desired + kMeshWidthSlack + std::log2(widest) >= static_cast<float>(depth);
}

// The quadrants a node draws as meshes: descended, with a mesh, not refined
// into children of their own; none when the tile is too far for meshes.
uint32_t meshQuadrants(uint32_t flags, bool nearEnough)
{
    if (!nearEnough)
        return 0;
    return nibble(flags, kDescendShift) & nibble(flags, kMeshShift)
        & ~(nibble(flags, kRefinedShift) & ~nibble(flags, kFallbackShift)) & 0xF;
}

} // namespace

TessellationFrame TessellationFrame::current()
{
    GlobeServices& services = globeServices();
    const GlobeSettings& settings = services.settings;
    TessellationFrame frame;
    if (auto* origin = static_cast<const Vec3d*>(settings.pointer(settings.worldOrigin)))
        frame.origin = *origin;
    frame.streaming = settings.terrainStreamingNow();
    frame.terrain = services.terrain;
    frame.frame = globeFrame();
    frame.view = TraversalView::current();
    frame.additionalLevels = terrainAdditionalLevels();
    return frame;
}

Vec3d spherePoint(double cosA, double sinA, double cosB, double sinB, double altitude)
{
    const double r = 1.0 + altitude;
    return { r * cosB * cosA, r * sinB, -r * cosB * sinA };
}

void TessellationContext::setCornerVertex(
    int index, double a, double b, double altitude, float u, float v, const Vec3d& origin)
{
    const Vec3d p = spherePoint(std::cos(a), std::sin(a), std::cos(b), std::sin(b), altitude);
    TileVertex& vertex = vertices[index];
    vertex.u = u;
    vertex.v = v;
    vertex.x = static_cast<float>(p.x - origin.x);
    vertex.y = static_cast<float>(p.y - origin.y);
    vertex.z = static_cast<float>(p.z - origin.z);
}

void TessellationContext::setBlendVertex(int index, int i, int j, double cosA, double sinA, double cosB, double sinB,
    double altitude, float u, float v, float wantedDepth, const Vec3d& origin)
{
    const float t = std::clamp(wantedDepth - static_cast<float>(depth), 0.0f, 1.0f);
    const Vec3d p = spherePoint(cosA, sinA, cosB, sinB, altitude);
    const TileVertex& first = vertices[i];
    const TileVertex& second = vertices[j];
    const float s = 1.0f - t;
    TileVertex& vertex = vertices[index];
    vertex.u = u;
    vertex.v = v;
    vertex.x = static_cast<float>(t * (p.x - origin.x)) + s * ((first.x + second.x) * 0.5f);
    vertex.y = static_cast<float>(t * (p.y - origin.y)) + s * ((first.y + second.y) * 0.5f);
    vertex.z = static_cast<float>(t * (p.z - origin.z)) + s * ((first.z + second.z) * 0.5f);
}

void tessellate(QuadTreeNode* node, TessellationContext& context, double a0, double b0, double a1, double b1,
    double umin, double vmin, double umax, double vmax)
{
    TessellationFrame local;
    if (context.frame == nullptr)
        local = TessellationFrame::current();
    const TessellationFrame& now = context.frame ? *context.frame : local;
    mwTerrainManager* terrain = now.terrain;
    if (node == nullptr || terrain == nullptr)
        return;
    const Vec3d& origin = now.origin;
    const int32_t frame = now.frame;
    const int depth = context.depth;
    const double ac = (a0 + a1) / 2, bc = (b0 + b1) / 2;
    const double uc = (umin + umax) / 2, vc = (vmin + vmax) / 2;
    const uint32_t descend = nibble(node->flags, kDescendShift);
    const bool streaming = now.streaming;

    mwTerrainMesh* meshes[4] = {};
    if (streaming)
        getTerrainMeshes(node, depth, static_cast<int>(context.quadrantIndex), meshes);
    QuadTreeNode* children[4];
    getChildren(node, children);
    uint32_t refined = nibble(node->flags, kRefinedShift) & ~nibble(node->flags, kFallbackShift) & 0xF;
    if (depth + 1 >= kMaxTreeDepth)
        refined = 0; // no tile deeper than the deepest id

    QuadTreeNode* neighbours[4]
        = { context.neighbours[0], context.neighbours[1], context.neighbours[2], context.neighbours[3] };
    if (b1 >= kHalfPi)
        neighbours[kNorth] = nullptr;
    if (b0 <= -kHalfPi)
        neighbours[kSouth] = nullptr;

    // Sines and cosines of the tile's six distinct angles.
    const double cosA[3] = { std::cos(a0), std::cos(ac), std::cos(a1) };
    const double sinA[3] = { std::sin(a0), std::sin(ac), std::sin(a1) };
    const double cosB[3] = { std::cos(b0), std::cos(bc), std::cos(b1) };
    const double sinB[3] = { std::sin(b0), std::sin(bc), std::sin(b1) };

    const float wanted = node->wantedDepth;
    // The centre lies on the spoke of the parent's fan that crosses this tile.
    if (context.quadrantBit == 1 || context.quadrantBit == 4)
        context.setBlendVertex(0, 1, 5, cosA[1], sinA[1], cosB[1], sinB[1], 0.0, float(uc), float(vc), wanted, origin);
    else
        context.setBlendVertex(0, 3, 7, cosA[1], sinA[1], cosB[1], sinB[1], 0.0, float(uc), float(vc), wanted, origin);

    auto edgeWanted = [&](int side) {
        const QuadTreeNode* across = neighbours[side];
        if (across != nullptr && ((context.neighbourBits >> side) & 1))
            return (wanted + across->wantedDepth) / 2;
        return wanted;
    };
    if (descend & 3)
        context.setBlendVertex(
            2, 1, 3, cosA[1], sinA[1], cosB[0], sinB[0], 0.0, float(uc), float(vmin), edgeWanted(kSouth), origin);
    if (descend & 6)
        context.setBlendVertex(
            4, 3, 5, cosA[2], sinA[2], cosB[1], sinB[1], 0.0, float(umax), float(vc), edgeWanted(kEast), origin);
    if (descend & 12)
        context.setBlendVertex(
            6, 5, 7, cosA[1], sinA[1], cosB[2], sinB[2], 0.0, float(uc), float(vmax), edgeWanted(kNorth), origin);
    if (descend & 9)
        context.setBlendVertex(
            8, 7, 1, cosA[0], sinA[0], cosB[1], sinB[1], 0.0, float(umin), float(vc), edgeWanted(kWest), origin);

    const uint32_t recurse = refined & descend;
    if (recurse != 0) {
        uint32_t bits[4] = {};
        auto bit = [](uint32_t mask, int i) { return (mask >> i) & 1u; };
        bits[0] = bit(refined, 1) << kEast | bit(refined, 3) << kNorth;
        bits[1] = bit(refined, 0) << kWest | bit(refined, 2) << kNorth;
        bits[2] = bit(refined, 1) << kSouth | bit(refined, 3) << kWest;
        bits[3] = bit(refined, 0) << kSouth | bit(refined, 2) << kEast;

        QuadTreeNode* across[4][4] = {}; // children of each neighbour
        static constexpr uint32_t kBordering[4] = { 0x3, 0x6, 0xC, 0x9 }; // S, E, N, W: children next to that side
        for (int side = 0; side < 4; ++side) {
            QuadTreeNode* neighbour = neighbours[side];
            if (neighbour == nullptr || (recurse & kBordering[side]) == 0)
                continue;
            if (streaming) {
                mwTerrainMesh* unused[4];
                getTerrainMeshes(
                    neighbour, depth, static_cast<int>(neighbourQuadrant(context.quadrantIndex, side)), unused);
            }
            getChildren(neighbour, across[side]);
            const uint32_t theirs = nibble(currentFlags(neighbour, frame), kRefinedShift);
            switch (side) {
            case kWest:
                bits[0] |= bit(theirs, 1) << kWest;
                bits[3] |= bit(theirs, 2) << kWest;
                break;
            case kSouth:
                bits[0] |= bit(theirs, 3) << kSouth;
                bits[1] |= bit(theirs, 2) << kSouth;
                break;
            case kEast:
                bits[1] |= bit(theirs, 0) << kEast;
                bits[2] |= bit(theirs, 3) << kEast;
                break;
            default:
                bits[3] |= bit(theirs, 0) << kNorth;
                bits[2] |= bit(theirs, 1) << kNorth;
                break;
            }
        }
        QuadTreeNode* const childNeighbours[4][4] = {
            { across[kSouth][3], children[1], children[3], across[kWest][1] },
            { across[kSouth][2], across[kEast][0], children[2], children[0] },
            { children[1], across[kEast][3], across[kNorth][1], children[3] },
            { children[0], children[2], across[kNorth][0], across[kWest][2] },
        };
        for (int i = 0; i < 4; ++i) {
            if (((recurse >> i) & 1) == 0 || children[i] == nullptr)
                continue;
            TessellationContext child;
            child.depth = depth + 1;
            child.context = context.context;
            child.frame = context.frame;
            child.planeMask = context.planeMask;
            child.neighbourBits = bits[i];
            child.quadrantBit = 1u << i;
            child.quadrantIndex = static_cast<uint32_t>(i);
            for (int side = 0; side < 4; ++side)
                child.neighbours[side] = childNeighbours[i][side];
            for (int k = 0; k < 4; ++k)
                child.vertices[1 + 2 * k] = context.vertices[kChildCorners[i][k]];
            double angles[4], texture[4];
            childBox(i, a0, b0, a1, b1, angles);
            childBox(i, umin, vmin, umax, vmax, texture);
            tessellate(children[i], child, angles[0], angles[1], angles[2], angles[3], texture[0], texture[1],
                texture[2], texture[3]);
        }
    }

    // Cull the quadrants against the frustum (after the recursion, which
    // the culling leaves alone).
    if (context.planeMask != 0) {
        const FrustumPlanes& frustum = terrain->frustum();
        for (int q = 0; q < 4; ++q) {
            if (((descend >> q) & 1) == 0)
                continue;
            FloatBoxQuery box;
            if (streaming && meshes[q] != nullptr && !meshes[q]->boxEmpty()) {
                const Vec3f lo = meshes[q]->boxMin(), hi = meshes[q]->boxMax();
                box.extend(float(lo.x - origin.x), float(lo.y - origin.y), float(lo.z - origin.z));
                box.extend(float(hi.x - origin.x), float(hi.y - origin.y), float(hi.z - origin.z));
            } else {
                for (int k : kQuadrantVertices[q]) {
                    const TileVertex& vertex = context.vertices[k];
                    box.extend(vertex.x, vertex.y, vertex.z);
                }
            }
            uint32_t mask = context.planeMask;
            if (frustum.count > 0 && box.classifyFrustum(frustum, &mask) == kVolumeOutside)
                node->flags &= ~(1u << (kDescendShift + q));
        }
    }
    const uint32_t drawn = nibble(node->flags, kDescendShift);

    const uint32_t leaves = drawn & ~refined & 0xF;
    uint32_t meshSet = 0;
    if (leaves != 0) {
        const double lu0 = (leaves & 9) ? umin : uc, lu1 = (leaves & 6) ? umax : uc;
        const double lv0 = (leaves & 3) ? vmin : vc, lv1 = (leaves & 12) ? vmax : vc;
        // The meshes are placed from the exact corner their points were made
        // from; vertex 1 may be a blended midpoint of the parent's, below it.
        const Vec3d anchor = spherePoint(cosA[0], sinA[0], cosB[0], sinB[0], 0.0);
        terrain->setTileLevel(lu0, lv0, lu1, lv1, anchor);
        const bool nearEnough = streaming && wantsMeshes(now, depth, a0, b0, a1, b1);
        const int sameLevel = static_cast<int>(context.neighbourBits & 0xF);
        if (!streaming) {
            terrain->addTriangles(static_cast<int>(leaves) + 16 * sameLevel, context);
        } else {
            const uint32_t withMesh = nearEnough ? nibble(node->flags, kMeshShift) : 0;
            meshSet = withMesh & leaves;
            terrain->addTriangles(static_cast<int>(leaves & ~withMesh) + 16 * sameLevel, context);
            if (meshSet != 0) {
                uint32_t theirs[4] = {};
                for (int side = 0; side < 4; ++side) {
                    QuadTreeNode* neighbour = neighbours[side];
                    if (neighbour == nullptr)
                        continue;
                    mwTerrainMesh* unused[4];
                    getTerrainMeshes(
                        neighbour, depth, static_cast<int>(neighbourQuadrant(context.quadrantIndex, side)), unused);
                    const double da = a1 - a0, db = b1 - b0;
                    const double box[4][4] = { { a0, b0 - db, a1, b0 }, { a1, b0, a1 + da, b1 },
                        { a0, b1, a1, b1 + db }, { a0 - da, b0, a0, b1 } };
                    const double* at = box[side];
                    theirs[side] = meshQuadrants(
                        currentFlags(neighbour, frame), wantsMeshes(now, depth, at[0], at[1], at[2], at[3]));
                }
                const uint32_t mine = meshQuadrants(node->flags, nearEnough);
                auto missing = [](uint32_t set, int q) { return ((set >> q) & 1) == 0 ? 1u : 0u; };
                const uint32_t edges[4] = {
                    missing(theirs[kSouth], 3) << kSouth | missing(mine, 1) << kEast | missing(mine, 3) << kNorth
                        | missing(theirs[kWest], 1) << kWest,
                    missing(theirs[kSouth], 2) << kSouth | missing(theirs[kEast], 0) << kEast
                        | missing(mine, 2) << kNorth | missing(mine, 0) << kWest,
                    missing(mine, 1) << kSouth | missing(theirs[kEast], 3) << kEast
                        | missing(theirs[kNorth], 1) << kNorth | missing(mine, 3) << kWest,
                    missing(mine, 0) << kSouth | missing(mine, 2) << kEast | missing(theirs[kNorth], 0) << kNorth
                        | missing(theirs[kWest], 2) << kWest,
                };
                const double boxes[4][4] = { { umin, vmin, uc, vc }, { uc, vmin, umax, vc }, { uc, vc, umax, vmax },
                    { umin, vc, uc, vmax } };
                for (int q = 0; q < 4; ++q)
                    if ((meshSet >> q) & 1)
                        terrain->addTerrainMesh(
                            meshes[q], boxes[q][0], boxes[q][1], boxes[q][2], boxes[q][3], edges[q]);
            }
        }
    }
    if (meshSet != nibble(node->flags, kMeshDrawnShift)) {
        node->flags = (node->flags & ~(0xFu << kMeshDrawnShift)) | (meshSet << kMeshDrawnShift);
        node->flags |= kMeshSetChanged;
    }
}
