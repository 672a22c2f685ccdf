// PacketVisitor: what the packet traversals call for each record they read.
//
// The quadtree walk calls the node operations in preorder, endQuadNode after
// a node's children; the drawables traversal calls one array operation per
// element group, chosen by its element type. Records arrive as local copies
// the traversal made through its field-copy tables, never as pointers into
// the packet. The traversals ignore every result but endQuadNode's, which
// the walk returns to its caller.
//
// A visitor belongs to the one call that reads a packet (the fetcher's worker
// or the thread completing a blocking load).
#pragma once

#include <cstdint>

// Local record kinds, defined by the packet kinds that carry them.
struct QuadTreeNodeRecord; // wide node record
struct QuadTreeNodeCompactRecord;
struct StreetRecord;
struct PolyLineRecord;
struct AreaRecord;
struct SiteRecord;
struct LandmarkRecord;

// Digits of a node's path from the root, one 2-bit child index a byte.
constexpr int kPacketPathDigits = 32;

class PacketVisitor {
public:
    virtual ~PacketVisitor();

    virtual int32_t visitQuadNode(
        const QuadTreeNodeRecord& node, int childIndex, int level, const uint8_t (&path)[kPacketPathDigits])
        = 0;
    // No walk calls it; the quadtree visitor implements it.
    virtual int32_t visitQuadNodeCompact(
        const QuadTreeNodeCompactRecord& node, int childIndex, int level, const uint8_t (&path)[kPacketPathDigits])
        = 0;
    virtual int32_t endQuadNode() = 0;
    virtual int32_t visitStreets(const StreetRecord* streets, int count) = 0; // element type 2
    virtual int32_t visitStreetsUtf8(const StreetRecord* streets, int count) = 0; // element type 7
    virtual int32_t visitPolyLines(const PolyLineRecord* lines, int count) = 0; // element type 5
    virtual int32_t visitAreas(const AreaRecord* areas, int count) = 0; // element type 6
    virtual int32_t reserved8(const void* records, int count) = 0; // no caller
    virtual int32_t visitSites(const SiteRecord* sites, int count) = 0; // element type 3
    virtual int32_t visitSitesUtf8(const SiteRecord* sites, int count) = 0; // element type 8
    virtual int32_t reserved11(const void* argument) = 0; // no caller
    virtual int32_t visitLandmarks(const LandmarkRecord* landmarks, int count) = 0; // element type 9
};

// The base of the quadtree and drawables visitors: every operation answers -1
// (not handled), so a visitor overrides only what its packet kind carries.
class DefaultPacketVisitor : public PacketVisitor {
public:
    static constexpr int32_t kNotHandled = -1;

    int32_t visitQuadNode(const QuadTreeNodeRecord&, int, int, const uint8_t (&)[kPacketPathDigits]) override;
    int32_t visitQuadNodeCompact(
        const QuadTreeNodeCompactRecord&, int, int, const uint8_t (&)[kPacketPathDigits]) override;
    int32_t endQuadNode() override;
    int32_t visitStreets(const StreetRecord*, int) override;
    int32_t visitStreetsUtf8(const StreetRecord*, int) override;
    int32_t visitPolyLines(const PolyLineRecord*, int) override;
    int32_t visitAreas(const AreaRecord*, int) override;
    int32_t reserved8(const void*, int) override;
    int32_t visitSites(const SiteRecord*, int) override;
    int32_t visitSitesUtf8(const SiteRecord*, int) override;
    int32_t reserved11(const void*) override;
    int32_t visitLandmarks(const LandmarkRecord*, int) override;
};
