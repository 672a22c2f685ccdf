// The operations of the globe quad tree's nodes (QuadTreeNode, the record the
// quadtree packets are built into): child access that resolves the packet
// form, the quadrant terrain meshes, the quadrant mask against a culling box,
// and the in-memory nodes of the local trees.
//
// Tile convention: a node covers (x0, y0)-(x1, y1) in globe units with centre
// (cx, cy); children are 0 lower left, 1 lower right, 2 upper right, 3 upper
// left; quadrant masks use bit i for child i. The root covers (-1, -1)-(1, 1).
//
// Flag word bits the globe keeps in QuadTreeNode::flags:
//   0-3   quadrants to descend this frame (culled by the tessellation)
//   4-7   refined children of this frame
//   8-11  terrain fallback reported by the children
//   12-15 quadrant meshes present in the terrain packet
//   16-19 quadrants drawn as meshes by the last tessellation
//   20    the mesh set changed in this frame's tessellation (layer draw clears it)
//   21    terrain changed under this tile (sticky until testTerrainChanged reads it)
// Bits 12-21 survive from frame to frame; the rest are rebuilt by the traversal.
// Main thread only.
#pragma once

#include "common/dbase/QuadTreePacket.h"

#include <cstdint>

class BoxQuery;
class mwTerrainMesh;

// No walk goes deeper than the deepest id a packet can name.
constexpr int kMaxTreeDepth = 32;

constexpr uint32_t kDescendShift = 0;
constexpr uint32_t kRefinedShift = 4;
constexpr uint32_t kFallbackShift = 8;
constexpr uint32_t kMeshShift = 12;
constexpr uint32_t kMeshDrawnShift = 16;
constexpr uint32_t kMeshSetChanged = 1u << 20;
constexpr uint32_t kTerrainChanged = 1u << 21;
constexpr uint32_t kFrameBits = 0xFFFu | 0xFFC00000u; // bits 0-11 and 22-31, cleared at a frame's first visit

inline uint32_t nibble(uint32_t flags, uint32_t shift)
{
    return (flags >> shift) & 0xF;
}

// The quadrants overlapping the box min..max around the centre (cx, cy):
// the right half when cx < max x, the left when cx >= min x, the upper when
// cy < max y - 1e-9 and the lower when cy >= min y + 1e-9. A box beside the
// tile still selects the nearest half.
uint32_t quadrantMask(double cx, double cy, double minX, double minY, double maxX, double maxY);

// The four children, resolving the packet form through a quadtree request
// (four nulls while that packet is not loaded).
void getChildren(QuadTreeNode* node, QuadTreeNode* (&out)[4]);
QuadTreeNode* getChild(QuadTreeNode* node, int index);
// Sets child index of an in-memory node; false for a node of the packet form.
bool setChild(QuadTreeNode* node, int index, QuadTreeNode* child);

// The node's four quadrant meshes at depth (quadrant: its index in the
// parent); refreshes flag bits 12-15 from the terrain packet.
void getTerrainMeshes(QuadTreeNode* node, int depth, int quadrant, mwTerrainMesh* (&out)[4]);

// A node made in memory (local trees): everything zero, frame stamp -100.
QuadTreeNode* newLocalNode();
// Releases a node of a local tree and everything below it: its layer and
// terrain references, its elements, its mesh block and its children.
void releaseLocalNode(QuadTreeNode* node);

// The quarter box of child i of (x0, y0)-(x1, y1).
void childBox(int child, double x0, double y0, double x1, double y1, double (&box)[4]);
