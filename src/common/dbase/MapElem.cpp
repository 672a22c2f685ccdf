/*
 * Builds, draws and picks the map elements that packets put on the globe. prepareElementGeometry
 * gives an element its vertex array and calls updateGeometry, which derives the bounding box, the
 * label's place and, for icons, a Cartesian point. Drawing an icon element then resolves the
 * style, offers the label to its manager and draws the icon quad; it also stamps lastDrawnFrame,
 * which pick tests. A trigger turns the box centre into autopilot settings. Geometry therefore has
 * to be built before an element is drawn, picked or triggered. Outside functions and settings come
 * through mapElementServices() and drawableServices().
 */
#include "common/dbase/MapElem.h"

#include "common/base/GlobeMath.h"
#include "common/base/TaggedMemory.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/DrawableStyleTable.h"
#include "common/dbase/LabelManager.h"
#include "common/dbase/MapElemServices.h"
#include "common/dbase/TextLabel.h"
#include "common/registry/DrawableMeta.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVertexFormat.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kIconFactorPerScale = 8000.0f;
constexpr float kSmallestIconFactor = 0.02f;
constexpr float kLargestIconFactor = 4000.0f;
constexpr float kPickBoxFactor = 1.5f;
constexpr double kScreenPickRadius = 10.0; // pixels at a model scale of 0.5 or less
constexpr double kScreenPickScale = 0.5;
constexpr uint32_t kHidden = TextLabel::kHidden;
constexpr uint32_t kIconQuad = TextLabel::kDrawIcon;
constexpr uint32_t kSelectVariant = 16;
constexpr uint32_t kHighlightVariant = 32;
constexpr uint32_t kIconGidMask = 0xFF0F; // keeps the id and cell, drops the variant bits
constexpr double kFlightAltitudeCap = 0.0001; // earth radii
constexpr double kFlightAttitudeCap = 80.0;
constexpr float kDefaultSiteTriggerVelocity = 0.4f;

// The corner a label refused at corner c tries next (kind bits of
// TextLabel: 1 left, 2 right, 4 above, 8 below). From the corners used the
// cycle is above-right, above-left, below-left, below-right.
constexpr uint32_t kNextCorner[16] = { 0x2001, 9, 0xA, 0x2001, 5, 9, 5, 5, 9, 0xA, 6, 9, 9, 9, 0xA, 9 };

// A RefString block starts with two references so that a holder that
// releases once keeps it; an element is the only holder of its texts, so it
// gives back both and leaves nothing behind in the arena.
void dropText(RefString& text)
{
    // Ends once release() has left the holder null. A text shared with another holder must not
    // come here, since the loop would use up that holder's references too.
    while (!text.isNull())
        text.release();
}

Vec3d cartesianOf(const Vec3d& point, const Vec3d& origin)
{
    // Works on a copy because geoToCartesian converts in place and the caller's geographic point
    // must survive.
    Vec3d p = point;
    geoToCartesian(p);
    p.subtract(origin);
    return p;
}

uint32_t frameNow()
{
    return changeCounter.load();
}

void countProvider(const DrawableStyle* style)
{
    if (auto count = mapElementServices().countProvider; count && style)
        count(style->providerId);
}

void printLine(const char16_t* format, const std::u16string& name)
{
    registryLog(RegistryChannel::StandardOutput, format + name + u"\n");
}

} // namespace

// Wraps rather than saturates: 300.7 is cut to 300 and gives 44. The range test comes before the
// cast because converting a float that uint32_t cannot hold is undefined in C++; written as a
// negation, it also catches NaN.
uint32_t truncatedByte(float value)
{
    // The low byte of the truncated value, as the colour packing takes it; a
    // value no integer holds reads as 0.
    if (!(value >= 0.0f && value < 4294967296.0f))
        return 0;
    return uint32_t(value) & 0xFF;
}

float iconSizeFactor(double modelScale)
{
    const float k = float(modelScale * kIconFactorPerScale);
    // The negated test sends NaN to the lower limit as well. A scale of 0.001 gives 8, 0.000001
    // gives 0.008 and is raised to 0.02, and 1 gives 8000 and is cut to 4000.
    if (!(k >= kSmallestIconFactor))
        return kSmallestIconFactor;
    return std::min(k, kLargestIconFactor);
}

bool isPlainIconFileName(std::u16string_view name)
{
    // Two dots are refused anywhere in the name, so "a..b" fails although it holds no separator.
    if (name.empty() || name == u"." || name == u".." || name.find(u"..") != std::u16string_view::npos)
        return false;
    for (const char16_t c : name)
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\')
            return false;
    return true;
}

// ---- area

mwArea::mwArea()
    : mwDrawable(0)
{
    // The manager is remembered beside the label, so the destructor returns the label to the one
    // that made it even if the services have been replaced since.
    labelOwner = mapElementServices().labels;
    if (labelOwner != nullptr)
        label = labelOwner->createLabel();
}

mwArea::~mwArea()
{
    if (label != nullptr && labelOwner != nullptr)
        labelOwner->disposeLabel(label);
    label = nullptr;
}

bool mwArea::ensureVertices(uint32_t count)
{
    // The count has to match exactly: a larger array is replaced too. A count of 0 gives up the
    // old array and returns false.
    if (vertexArray != nullptr && vertexArray->_numVerts == count)
        return true;
    if (vertexArray != nullptr)
        vertexArray->release();
    vertexArray = count > 0 ? igVertexArray::create() : nullptr;
    if (vertexArray == nullptr)
        return false;
    igVertexFormat format;
    format.setFields(igVertexFormat::kFieldPosition);
    // A negative result means the format or size was refused; the array is dropped so that a
    // non-null vertexArray always stands for a configured one here.
    if (vertexArray->configure(&format, count, IG_GFX_USAGE_FREQUENT_UPDATES, drawableServices().visualContext) < 0) {
        vertexArray->release();
        vertexArray = nullptr;
        return false;
    }
    return true;
}

void mwArea::updateGeometry(const Vec3d& origin, int index)
{
    if (localPt.points == nullptr || numPt == 0)
        return;
    // An array from prepareElementGeometry has at least two vertices per point and passes this
    // test; the call serves elements that arrive without one.
    if (vertexArray == nullptr || vertexArray->_numVerts < numPt)
        ensureVertices(numPt * verticesPerPoint());
    mwDrawable::updateGeometry(origin, index);
    // The box starts inside out so that the first point replaces both corners, which holds only
    // for coordinates within -1..1. pos becomes the centre and size the half extents: x values of
    // 0.2 and 0.4 give pos.x 0.3 and size.x 0.1.
    Vec3d lowest { 1, 1, 1 }, highest { -1, -1, -1 };
    for (uint32_t i = 0; i < numPt; ++i) {
        const Vec3d& p = localPt.points[i];
        lowest.set(std::min(lowest.x, p.x), std::min(lowest.y, p.y), std::min(lowest.z, p.z));
        highest.set(std::max(highest.x, p.x), std::max(highest.y, p.y), std::max(highest.z, p.z));
    }
    pos.set((lowest.x + highest.x) / 2, (lowest.y + highest.y) / 2, (lowest.z + highest.z) / 2);
    size.set((highest.x - lowest.x) / 2, (highest.y - lowest.y) / 2, (highest.z - lowest.z) / 2);
    if (label == nullptr)
        return;
    label->priority = kLabelPriority;
    // The label takes its place as an anchor (the origin) and an offset from it; together they
    // give the box centre on the globe.
    const Vec3d offset = cartesianOf(pos, origin);
    const double offsetXyz[3] = { offset.x, offset.y, offset.z };
    const double anchor[3] = { origin.x, origin.y, origin.z };
    label->set(offsetXyz, vertexArray, name, anchor, kLabelKind);
    label->setFlag(TextLabel::kGeometryDirty, true);
}

// ---- polyline

mwPolyLine::mwPolyLine()
    : mwDrawable(0)
{
}

void mwPolyLine::updateGeometry(const Vec3d& origin, int index)
{
    if (localPt.points == nullptr || numPt == 0)
        return;
    // A new array gets two vertices per point, the same as packetVerticesPerPoint, but an old one
    // is kept while it has one per point. A line made with 10 points has 20 vertices and keeps
    // them if it grows to 15.
    if (vertexArray == nullptr || vertexArray->_numVerts < numPt) {
        if (vertexArray != nullptr)
            vertexArray->release();
        vertexArray = igVertexArray::create();
        igVertexFormat format;
        format.setFields(igVertexFormat::kFieldPosition);
        if (vertexArray != nullptr
            && vertexArray->configure(
                   &format, numPt * 2u, IG_GFX_USAGE_FREQUENT_UPDATES, drawableServices().visualContext)
                < 0) {
            vertexArray->release();
            vertexArray = nullptr;
        }
    }
    mwDrawable::updateGeometry(origin, index);
}

void mwPolyLine::draw(igVisualContext* context, float alpha, int)
{
    // A line needs two points: one point would ask for -0 segments, none for -1.
    if (context == nullptr || vertexArray == nullptr || numPt < 2)
        return;
    // Has to run before styleRecord is read below.
    resolveStyle();
    const MapElementServices& services = mapElementServices();
    const uint32_t colour = uint32_t(styleRecord->labelColor);
    uint32_t a = 255;
    // The fade can only lower the style's own alpha: a colour alpha of 128 stays 128 at alpha 1
    // and drops to 63 at 0.25. With legendTerrain at 0 or less the line is drawn opaque, whatever
    // the style or the fade says.
    if (settingNumber(services.legendTerrain, 1.0) > 0)
        a = std::min(colour >> 24, truncatedByte(alpha * 255.0f));
    context->setColor((colour & 0xFFFFFF) | (a << 24));
    context->setVertexArray(vertexArray);
    if (services.setLineWidth)
        services.setLineWidth(styleRecord->scale);
    context->drawPrimitives(IG_GFX_DRAW_LINE_STRIP, numPt - 1, 0);
    // Line width is state that outlasts this call, so it goes back to 1 for whatever is drawn
    // next.
    if (services.setLineWidth)
        services.setLineWidth(1.0f);
    countProvider(styleRecord);
}

// ---- sites and landmarks

void mwIconElement::updateGeometry(const Vec3d& origin, int index)
{
    mwArea::updateGeometry(origin, index);
    // Relative to origin, so it is valid only for the origin of the latest call.
    if (localPt.points != nullptr && numPt > 0)
        cartesian = cartesianOf(localPt.points[0], origin);
}

double mwIconElement::distanceSquared(double x, double y)
{
    return (x - pos.x) * (x - pos.x) + (y - pos.y) * (y - pos.y);
}

mwDrawable* mwIconElement::pick(Vec3d point, PointerTracker* tracker)
{
    resolveStyle();
    // Only an icon drawn in this frame or the one before can be hit: at frame 1000 a stamp of 999
    // passes and 998 does not. The initial stamp of -100 keeps an element that was never drawn
    // from being picked.
    if (int64_t(frameNow()) - lastDrawnFrame > 1 || texId == 0)
        return nullptr;
    const MapElementServices& services = mapElementServices();
    const float k = iconSizeFactor(settingNumber(services.modelScale, 1.0));
    // The box grows with the icon: a model scale of 0.001 gives k = 8, and with a labelsIconsSize
    // of 1 the half extents are multiplied by 12.
    const float e = k * float(settingNumber(services.labelsIconsSize, 1.0)) * kPickBoxFactor;
    if (!(pos.x - e * size.x < point.x && point.x < pos.x + e * size.x && pos.y - e * size.y < point.y
            && point.y < pos.y + e * size.y))
        return nullptr;
    if (tracker != nullptr)
        if (auto record = drawableServices().recordHit)
            record(tracker, this, point);
    return this;
}

mwDrawable* mwIconElement::pickScreen(const double* viewProjection, const Vec3d&, double* distance, double x, double y)
{
    if ((needsTexId() && texId == 0) || label == nullptr || label->iconQuad == nullptr || viewProjection == nullptr
        || localPt.points == nullptr || numPt == 0)
        return nullptr;
    // The full globe position is projected, not the member cartesian, which has an origin
    // subtracted from it.
    Vec3d q = localPt.points[0];
    geoToCartesian(q);
    const double* m = viewProjection; // row vectors: (q, 1) x m
    const double w = q.x * m[3] + q.y * m[7] + q.z * m[11] + m[15];
    // Behind the eye the division mirrors the point onto the screen.
    if (!(w > 0))
        return nullptr;
    const double sx = (q.x * m[0] + q.y * m[4] + q.z * m[8] + m[12]) / w;
    const double sy = (q.x * m[1] + q.y * m[5] + q.z * m[9] + m[13]) / w;
    const MapElementServices& services = mapElementServices();
    const double scale = settingNumber(services.modelScale, 1.0);
    // Above a scale of 0.5 the pick radius shrinks in proportion: at scale 1 r is 0.5, so the
    // radius is 5 pixels and d must be below 25.
    const double r = scale > kScreenPickScale ? kScreenPickScale / scale : 1.0;
    // Screen coordinates run from -1 to 1, two units across the view, hence the half. In a view
    // 800 wide a difference of 0.02 is 8 pixels.
    const double dx = (sx - x) * settingNumber(services.viewSizeX, 800) * 0.5;
    const double dy = (sy - y) * settingNumber(services.viewSizeY, 600) * 0.5;
    const double d = dx * dx + dy * dy;
    if (!(kScreenPickRadius * kScreenPickRadius * r * r > d))
        return nullptr;
    // Squared pixels, written only on a hit; the caller's value is untouched when the element is
    // missed.
    if (distance != nullptr)
        *distance = d;
    return this;
}

void mwIconElement::drawIconAndLabel(igVisualContext* context, bool named)
{
    const MapElementServices& services = mapElementServices();
    lastDrawnFrame = int32_t(frameNow());
    resolveStyle();
    const DrawableStyle& style = *styleRecord;
    // A style with a placement fixes the label's corner for landmarks and for sites without an
    // icon; a site with an icon keeps the corner it has.
    if (style.placement != 0 && (named || texId == 0))
        labelKind = uint32_t(style.placement);
    // Selection wins when an element is both selected and highlighted.
    const uint32_t variant = (mode & kModeSelect) ? kSelectVariant : (mode & kModeHighlight) ? kHighlightVariant : 0;
    // Set afresh on each draw, so a change of the style's showLabels takes effect at the next one.
    labelKind = style.showLabels ? labelKind & ~kHidden : labelKind | kHidden;
    if (!named && texId == 0)
        labelKind &= ~kIconQuad;
    if (label != nullptr && labelOwner != nullptr) {
        const float k = iconSizeFactor(settingNumber(services.modelScale, 1.0));
        const bool shown = labelOwner->showLabel(label, style.scale * k, 0, uint32_t(style.labelColor), labelKind);
        // The new corner is used from the next draw on, so a covered label tries one corner per
        // draw. Starting at 0x106, the low bits 6 (right, above) lead to 5, then 9, then 10 and
        // back to 6. A style with its own placement never moves.
        if (!shown && style.placement == 0)
            labelKind = kNextCorner[labelKind & 0xF] | kIconQuad;
    }
    const bool wantsIcon = named || texId != 0;
    if (context != nullptr && wantsIcon && label != nullptr && label->iconQuad != nullptr) {
        igMatrix44f identity;
        identity.makeIdentity();
        // The binder may change the texture matrix for the icon's cell, so the matrix is saved
        // first and restored below whether or not an icon was bound.
        context->pushMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0);
        context->loadMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, identity);
        bool bound = false;
        if (named) {
            // The cast holds because only mwLandmark::draw passes named as true.
            const mwLandmark* landmark = static_cast<const mwLandmark*>(this);
            const std::u16string icon = landmark->iconName.isNull() ? std::u16string() : landmark->iconName.c_str();
            if (services.bindIconByName && isPlainIconFileName(icon))
                bound = services.bindIconByName(context, icon, label->iconQuad, variant);
        } else if (services.bindIconByGid) {
            // The variant replaces the bits the mask clears: gid 520 (0x208) becomes 0x218 when
            // selected and 0x228 when highlighted.
            bound = services.bindIconByGid(context, (uint32_t(texId) & kIconGidMask) | variant, label->iconQuad);
        }
        if (bound) {
            context->setTextureEnabled(0, true);
            context->setColor(0xFFFFFFFF);
            context->setVertexArray(label->iconQuad);
            context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, 2, 0);
            context->setTextureEnabled(0, false);
        }
        context->popMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0);
    }
    countProvider(styleRecord);
}

void mwIconElement::trigger(PointerTracker*)
{
    const MapElementServices& s = mapElementServices();
    mode |= kModeSelect;
    setSettingNumber(s.mouseLeft, 0);
    // pos holds degrees divided by 180, so 0.5 becomes a longitude of 90.
    setSettingNumber(s.autopilotLongitude, pos.x * 180.0);
    setSettingNumber(s.autopilotLatitude, pos.y * 180.0);
    // Without a view position the flight gets altitude 0.
    double altitude = 0;
    if (s.viewGeolocation != nullptr)
        if (const auto* here = static_cast<const Vec3d*>(s.viewGeolocation->getPtr()))
            altitude = here->z;
    setSettingNumber(s.autopilotAltitude, altitude);
    // The heading and attitude are copied without notification: the flight
    // starts from the view as it is.
    if (s.autopilotRotatude && s.modelHeading && s.autopilotRotatude->kind() == s.modelHeading->kind())
        s.autopilotRotatude->copyData(*s.modelHeading);
    if (s.autopilotAttitude && s.modelAttitude && s.autopilotAttitude->kind() == s.modelAttitude->kind())
        s.autopilotAttitude->copyData(*s.modelAttitude);
    setSettingNumber(s.autopilotVelocitude, settingNumber(s.siteTriggerVelocity, kDefaultSiteTriggerVelocity));
    // Both caps read the settings back, so they have to follow the writes above: a copied attitude
    // of 90 comes down to 80, while lower values stay.
    if (settingNumber(s.autopilotAltitude, 0) > kFlightAltitudeCap)
        setSettingNumber(s.autopilotAltitude, kFlightAltitudeCap);
    if (settingNumber(s.autopilotAttitude, 0) > kFlightAttitudeCap)
        setSettingNumber(s.autopilotAttitude, kFlightAttitudeCap);
}

void mwIconElement::release(PointerTracker*)
{
    printLine(u"launch ", name);
    // Ends the selection that trigger began, so the next draw uses the highlighted or plain icon
    // again.
    mode &= ~uint32_t(kModeSelect);
    setSettingNumber(mapElementServices().mouseLeft, 0);
}

void mwIconElement::sustain(PointerTracker*)
{
    printLine(u"sustaining ", name);
}

void mwIconElement::pointerLeave(PointerTracker*)
{
    mode &= ~uint32_t(kModeHighlight);
    setSettingNumber(mapElementServices().popupShow, 0);
}

mwSite::mwSite()
{
    texId = kDefaultTexId;
}

void mwSite::initMeta()
{
    drawable_meta::initSite();
}

mwValue* mwSite::Meta()
{
    return drawable_meta::site();
}

mwValue* mwSite::getMeta()
{
    return Meta();
}

void registerSiteMetaOffsets()
{
    // Measured on an object, as the drawable's: offsetof is only
    // conditionally supported on classes with virtual functions. The probe
    // makes no label.
    const MapElementServices services = mapElementServices();
    // With empty services the mwArea constructor finds no label manager. The swap changes shared
    // state, so no other element may be made until the services are put back.
    setMapElementServices(MapElementServices {});
    {
        const mwSite probe;
        const auto at = [&probe](const void* field) {
            return static_cast<uint32_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&probe));
        };
        SiteFieldOffsets offsets;
        offsets.phone = at(&probe.phone);
        offsets.address = at(&probe.address);
        offsets.url1 = at(&probe.url1);
        offsets.url2 = at(&probe.url2);
        offsets.url3 = at(&probe.url3);
        drawable_meta::setSiteOffsets(offsets);
    }
    // Comes after the inner scope, so the probe is already destroyed when the real services
    // return.
    setMapElementServices(services);
}

mwSite::~mwSite()
{
    dropText(phone);
    dropText(address);
    dropText(url1);
    dropText(url2);
    dropText(url3);
}

void mwSite::draw(igVisualContext* context, float alpha, int flags)
{
    // Flag bit 2 draws the element even when alpha is 0. The test is written as a negation so that
    // a NaN alpha counts as invisible.
    if ((!(alpha > 0) && !(flags & 2)) || texId == kNeverDrawn)
        return;
    drawIconAndLabel(context, false);
}

void mwSite::trigger(PointerTracker* tracker)
{
    printLine(u"triggering ", name);
    mwIconElement::trigger(tracker);
}

mwLandmark::mwLandmark() = default;

mwLandmark::~mwLandmark()
{
    dropText(text);
    dropText(iconName);
    // The element owns this block, so no pointer to it may outlive the landmark.
    tagFree(dataBlock);
}

void mwLandmark::draw(igVisualContext* context, float alpha, int flags)
{
    if (!(alpha > 0) && !(flags & 2))
        return;
    drawIconAndLabel(context, true);
}

// ---- packets

uint32_t packetVerticesPerPoint(const mwDrawable& element)
{
    // Goes by the exact type code, so a new element class gets no vertices from a packet until it
    // is listed here. The four per point of sites and landmarks match
    // mwIconElement::verticesPerPoint.
    switch (element.getTypeCode()) {
    case mwStreet::kTypeCode:
    case mwPolyLine::kTypeCode:
    case mwArea::kTypeCode:
        return 2;
    case mwSite::kTypeCode:
    case mwLandmark::kTypeCode:
        return 4;
    default:
        return 0;
    }
}

void prepareElementGeometry(mwDrawable& element, const Vec3d& tileCorner, int index)
{
    const uint32_t vertices = packetVerticesPerPoint(element) * element.numPt;
    // An element that already has an array keeps it, so calling this again for a new corner only
    // rebuilds the geometry. A site with one point gets 4 vertices.
    if (element.vertexArray == nullptr && vertices > 0) {
        igVertexArray* array = igVertexArray::create();
        if (array != nullptr) {
            igVertexFormat format;
            format.setFields(igVertexFormat::kFieldPosition);
            if (array->configure(&format, vertices, IG_GFX_USAGE_FREQUENT_UPDATES, drawableServices().visualContext)
                < 0) {
                // Without vertices the element draws nothing, which is all a
                // refused array can mean.
                array->release();
                array = nullptr;
            }
        }
        element.vertexArray = array;
    }
    // Runs even without an array, so the box and label are still brought up to date.
    element.updateGeometry(tileCorner, index);
}

bool registerMapElementDrawables()
{
    // Stops at the first tag that is refused, leaving the ones after it unregistered.
    return registerDrawableFactory(u"<mwArea>", []() -> mwDrawable* { return new mwArea(); })
        && registerDrawableFactory(u"<mwPolyLine>", []() -> mwDrawable* { return new mwPolyLine(); })
        && registerDrawableFactory(u"<mwSite>", []() -> mwDrawable* { return new mwSite(); })
        && registerDrawableFactory(u"<mwStreet>", []() -> mwDrawable* { return new mwStreet(); });
}
