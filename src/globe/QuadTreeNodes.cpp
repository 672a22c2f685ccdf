/*
 * Gives the rest of the globe code one way to step through quad tree nodes, whether a node's
 * children and meshes were made in memory or come from cached packets. Reads go through
 * getChildren and getTerrainMeshes, which request the packet when needed and yield nulls while it
 * is not available, so callers must expect a tile to lack children for now. quadrantMask and
 * childBox share one child numbering, counterclockwise from the lower left, and have to change
 * together. Local nodes begin in newLocalNode and end in releaseLocalNode.
 */
#include "globe/QuadTreeNodes.h"

#include "common/dbase/Drawable.h"
#include "common/dbase/mwMesh.h"
#include "data/CacheNode.h"
#include "data/NodeCache.h"
#include "globe/GlobeServices.h"

#include <cstring>

uint32_t quadrantMask(double cx, double cy, double minX, double minY, double maxX, double maxY)
{
    // Each comparison is made on the difference in single precision, as the
    // tile boxes are compared everywhere else.
    static constexpr uint8_t kMasks[16] = { 1, 0, 3, 2, 0, 0, 0, 0, 9, 0, 15, 6, 8, 0, 12, 4 };
    // A box of x -0.5 to 0.5 and y 0.2 to 0.4 around centre (0, 0) gives 2 + 4 + 8 = 14, so mask
    // 12: children 2 and 3. The 1e-9 keeps a box that merely touches the centre line in y out of
    // the row beyond. A point on that line gets mask 0.
    const int index = (static_cast<float>(cx - minX) < 0.0f) + 2 * (static_cast<float>(cx - maxX) < 0.0f)
        + 4 * (static_cast<float>(cy - (minY + 1e-9)) < 0.0f) + 8 * (static_cast<float>(cy - (maxY - 1e-9)) < 0.0f);
    return kMasks[index];
}

void getChildren(QuadTreeNode* node, QuadTreeNode* (&out)[4])
{
    if (node == nullptr) {
        out[0] = out[1] = out[2] = out[3] = nullptr;
        return;
    }
    if (node->continuesInPacket()) {
        auto* top = static_cast<QuadTreeNode*>(requestQuadtreePacket(node->childPacket()));
        // The packet's top node is the same tile: its children are ours.
        if (top == nullptr || top->continuesInPacket()) {
            out[0] = out[1] = out[2] = out[3] = nullptr;
            return;
        }
        for (int i = 0; i < 4; ++i)
            out[i] = top->child(i);
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<QuadTreeNode*>(node->children[i]);
}

QuadTreeNode* getChild(QuadTreeNode* node, int index)
{
    QuadTreeNode* children[4];
    getChildren(node, children);
    return children[index & 3];
}

// An existing child is overwritten without being released, so the slot should be empty. On false
// the caller still owns the child.
bool setChild(QuadTreeNode* node, int index, QuadTreeNode* child)
{
    if (node == nullptr || node->continuesInPacket())
        return false;
    node->children[index & 3] = child;
    return true;
}

void getTerrainMeshes(QuadTreeNode* node, int depth, int quadrant, mwTerrainMesh* (&out)[4])
{
    out[0] = out[1] = out[2] = out[3] = nullptr;
    if (node == nullptr)
        return;
    if (node->localMeshBlock != nullptr) {
        auto* block = static_cast<mwTerrainMesh**>(node->localMeshBlock);
        uint32_t present = 0;
        for (int i = 0; i < 4; ++i) {
            out[i] = block[i];
            present |= out[i] != nullptr ? 1u << i : 0u;
        }
        node->flags = (node->flags & ~(0xFu << kMeshShift)) | (present << kMeshShift);
        return;
    }
    if (node->terrainNode == nullptr)
        return;
    auto* meshes = static_cast<mwTerrainMesh**>(requestTerrainPacket(node->terrainNode));
    if (meshes == nullptr) {
        node->flags &= ~(0xFu << kMeshShift);
        return;
    }
    // Five groups of four: the even-level tile's quadrants, then those of its children.
    const int group = (depth & 1) == 0 ? 0 : (quadrant & 3) + 1;
    // At depth 5 in quadrant 2 the group is 3, so entries 12 to 15 are read; an even depth reads 0
    // to 3. The mesh bits in flags are rewritten to match.
    uint32_t present = 0;
    for (int i = 0; i < 4; ++i) {
        out[i] = meshes[4 * group + i];
        if (out[i] != nullptr)
            present |= 1u << i;
    }
    node->flags = (node->flags & ~(0xFu << kMeshShift)) | (present << kMeshShift);
}

QuadTreeNode* newLocalNode()
{
    return new QuadTreeNode();
}

// Deletes the node, its elements and its local children. Cache nodes are only released, as the
// cache owns them.
void releaseLocalNode(QuadTreeNode* node)
{
    if (node == nullptr)
        return;
    NodeCache* cache = globeServices().cache;
    for (uint32_t i = 0; i < node->layerCount && node->layerNodes != nullptr; ++i)
        if (node->layerNodes[i] != nullptr && cache != nullptr)
            cache->releaseNode(node->layerNodes[i]);
    for (auto* element = static_cast<mwDrawable*>(node->elementHead); element != nullptr;) {
        // Read before the delete, which takes the link with it.
        mwDrawable* next = element->nextElement;
        element->nextElement = nullptr;
        delete element;
        element = next;
    }
    node->elementHead = node->elementTail = nullptr;
    if (node->terrainNode != nullptr) {
        if (cache != nullptr)
            cache->releaseNode(node->terrainNode);
    } else if (node->localMeshBlock != nullptr) {
        auto* block = static_cast<mwTerrainMesh**>(node->localMeshBlock);
        for (int i = 0; i < 4; ++i)
            delete block[i];
        delete[] block;
    }
    if (node->continuesInPacket()) {
        if (cache != nullptr && node->childPacket() != nullptr)
            cache->releaseNode(node->childPacket());
    } else {
        for (int i = 0; i < 4; ++i)
            releaseLocalNode(static_cast<QuadTreeNode*>(node->children[i]));
    }
    delete node;
}

void childBox(int child, double x0, double y0, double x1, double y1, double (&box)[4])
{
    // For the root box, child 2 is (0, 0) to (1, 1) and child 3 is (-1, 0) to (0, 1).
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    switch (child & 3) {
    case 0:
        box[0] = x0, box[1] = y0, box[2] = cx, box[3] = cy;
        break;
    case 1:
        box[0] = cx, box[1] = y0, box[2] = x1, box[3] = cy;
        break;
    case 2:
        box[0] = cx, box[1] = cy, box[2] = x1, box[3] = y1;
        break;
    default:
        box[0] = x0, box[1] = cy, box[2] = cx, box[3] = y1;
        break;
    }
}
