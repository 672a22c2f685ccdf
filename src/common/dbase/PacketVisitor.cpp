/*
 * Gives the visitor operations default bodies that return kNotHandled and leave their arguments
 * unread. A derived visitor overrides what it needs, and calls to the rest end here. The bodies
 * share no state and need no order of calls.
 */
#include "common/dbase/PacketVisitor.h"

// Virtual, so deleting through a PacketVisitor pointer runs the derived destructor too.
PacketVisitor::~PacketVisitor() = default;

int32_t DefaultPacketVisitor::visitQuadNode(const QuadTreeNodeRecord&, int, int, const uint8_t (&)[kPacketPathDigits])
{
    return kNotHandled;
}

int32_t DefaultPacketVisitor::visitQuadNodeCompact(
    const QuadTreeNodeCompactRecord&, int, int, const uint8_t (&)[kPacketPathDigits])
{
    return kNotHandled;
}

int32_t DefaultPacketVisitor::endQuadNode()
{
    return kNotHandled;
}
int32_t DefaultPacketVisitor::visitStreets(const StreetRecord*, int)
{
    return kNotHandled;
}
int32_t DefaultPacketVisitor::visitStreetsUtf8(const StreetRecord*, int)
{
    return kNotHandled;
}
int32_t DefaultPacketVisitor::visitPolyLines(const PolyLineRecord*, int)
{
    return kNotHandled;
}
int32_t DefaultPacketVisitor::visitAreas(const AreaRecord*, int)
{
    return kNotHandled;
}
int32_t DefaultPacketVisitor::reserved8(const void*, int)
{
    return kNotHandled;
}
int32_t DefaultPacketVisitor::visitSites(const SiteRecord*, int)
{
    return kNotHandled;
}
int32_t DefaultPacketVisitor::visitSitesUtf8(const SiteRecord*, int)
{
    return kNotHandled;
}
int32_t DefaultPacketVisitor::reserved11(const void*)
{
    return kNotHandled;
}
// The pointer is not read, so null or a zero count gets the same answer.
int32_t DefaultPacketVisitor::visitLandmarks(const LandmarkRecord*, int)
{
    return kNotHandled;
}
