// mwStreet: roads as thin lines or ribbons by road class, with the name laid
// along the ribbon or a road shield. The geometry is StreetRibbon's; the name
// layout StreetTextLayout's.
#include "common/base/GlobeMath.h"
#include "common/dbase/DrawableStyleTable.h"
#include "common/dbase/LabelManager.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/MapElemServices.h"
#include "common/dbase/StreetRibbon.h"
#include "common/dbase/TextLabel.h"
#include "common/registry/SettingNumber.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <algorithm>
#include <vector>

namespace {

constexpr double kPickDistanceSquared = 1e-8; // within 1e-4 of the centre line
constexpr double kStreetHalfSize = 0.0001;
constexpr int32_t kFirstShieldId = 527; // road shields follow the icon ids
constexpr int32_t kBlackTextShields[2] = { 0x211, 0x212 };
constexpr int32_t kRoadsChannel = 2;
constexpr float kLabelSizePerScale = 23000.0f;
constexpr float kShieldLabelCap = 2500.0f;
constexpr float kShieldLabelFactor = 0.35f;
constexpr float kSmallestLabelSize = 0.5f;
constexpr int32_t kFullSizeClass = 15; // classes from here on get the whole size
constexpr float kLeastLabelAlpha = 0.33f;
constexpr uint32_t kShieldKind = 0x150; // icon quad, small, centred
constexpr uint32_t kStreetKind = TextLabel::kAlongStreet;

} // namespace

mwStreet::mwStreet() = default;

mwDrawable* mwStreet::pick(Vec3d point, PointerTracker*)
{
    return distanceSquared(point.x, point.y) < kPickDistanceSquared ? this : nullptr;
}

void mwStreet::updateGeometry(const Vec3d& origin, int index)
{
    roadClass = index;
    // A street needs two points: fewer give no line and no ribbon.
    if (localPt.points == nullptr || numPt < 2) {
        vertexCount = 0;
        drawKind = 0;
        return;
    }
    const RoadInfo info = roadInfo();
    const float w = streetHalfWidth(index, info);
    if (texId > 0 && texId < kFirstShieldId)
        texId += kFirstShieldId;

    pos = localPt.points[numPt / 2];
    size.set(kStreetHalfSize, kStreetHalfSize, 0);
    Vec3d offset = pos;
    geoToCartesian(offset);
    offset.subtract(origin);

    if (info.useLines && index <= info.lineLevel) {
        drawKind = kLineStrip;
        vertexCount = 0;
        if (vertexArray == nullptr || vertexArray->_numVerts < numPt)
            ensureVertices(uint32_t(numPt) * verticesPerPoint());
        mwDrawable::updateGeometry(origin, index);
    } else {
        drawKind = kRibbon;
        std::vector<igVec3f> ribbon;
        buildStreetRibbon(localPt.points, numPt, w, origin, ribbon);
        vertexCount = 0;
        if (!ribbon.empty() && ensureVertices(uint32_t(ribbon.size()))) {
            for (uint32_t i = 0; i < ribbon.size(); ++i)
                vertexArray->setPosition(i, ribbon[i]);
            vertexCount = int32_t(ribbon.size());
        }
    }

    if (label == nullptr)
        return;
    label->priority = float(mwStreet::kRoadClasses - index);
    label->setFlag(TextLabel::kStreetLabel, true);
    const double offsetXyz[3] = { offset.x, offset.y, offset.z };
    const double anchor[3] = { origin.x, origin.y, origin.z };
    // In line mode the strip is no ribbon: the label must not read it as
    // stations, and such streets show no name anyway.
    label->set(offsetXyz, drawKind == kRibbon && vertexCount > 0 ? vertexArray : nullptr, name, anchor, kStreetKind);
    label->setFlag(TextLabel::kGeometryDirty, true);
}

void mwStreet::draw(igVisualContext* context, float alpha, int flags)
{
    resolveStyle();
    const DrawableStyle& style = *styleRecord;
    const MapElementServices& services = mapElementServices();
    float limit = float(uint32_t(style.labelColor) >> 24) / 255.0f;
    if (!(services.channelWeight ? services.channelWeight(kRoadsChannel) > 0 : true))
        limit = 1.0f;
    alpha = std::min(alpha, limit);

    if (alpha > 0 && context != nullptr && vertexArray != nullptr) {
        const uint32_t a = std::min(truncatedByte(alpha * 255.0f), 255u);
        context->setColor((uint32_t(style.labelColor) & 0xFFFFFF) | (a << 24));
        context->setVertexArray(vertexArray);
        // A strip needs three vertices for one triangle and a line two
        // points for one segment; fewer would ask for negative counts.
        if (drawKind == kRibbon && vertexCount >= 3)
            context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, vertexCount - 2, 0);
        else if (drawKind == kLineStrip && numPt >= 2)
            context->drawPrimitives(IG_GFX_DRAW_LINE_STRIP, numPt - 1, 0);
    }

    const bool labelsOff = !style.showLabels || settingNumber(services.labelsIconsSize, 1.0) == 0
        || (!(flags & 2) && alpha < kLeastLabelAlpha);
    const bool nameless = texId == 0 && roadClass <= roadInfo().lineLevel;
    if (!labelsOff && !nameless && label != nullptr && labelOwner != nullptr) {
        float s = float(settingNumber(services.modelScale, 1.0)) * kLabelSizePerScale;
        if (label->iconGid != 0) {
            s = std::min(s, kShieldLabelCap);
        } else if (roadClass < kFullSizeClass) {
            s /= float(2 * (kFullSizeClass - roadClass));
        }
        if (s < kSmallestLabelSize)
            s = kSmallestLabelSize;
        if (texId != 0) {
            const bool blackText = texId == kBlackTextShields[0] || texId == kBlackTextShields[1];
            labelOwner->showLabel(
                label, s * kShieldLabelFactor, uint32_t(texId), blackText ? 0xFF000000u : 0xFFFFFFFFu, kShieldKind);
        } else {
            labelOwner->showLabel(label, s, 0, 0xFFFFFFFFu, kStreetKind);
        }
    }
    if (auto count = services.countProvider)
        count(style.providerId);
}
