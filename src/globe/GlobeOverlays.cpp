/*
 * Turns points on the unit globe into line vertices and draws them over the scene. Each public
 * draw call compares its inputs with the ones kept from the last build, refills its vertex array
 * if needed, and hands it to drawAnchored with the anchor the vertices are relative to. appendArc
 * makes the curved lines for the ring's radius, the measurement and the polyline segments, while
 * the box is made of separate short lines. Colours are read from the settings at every draw, so a
 * new colour needs no rebuild. The polyline also keeps its points and running lengths between
 * calls and writes its length back to the settings.
 */
#include "globe/GlobeOverlays.h"

#include "common/base/Geodesic.h"
#include "common/base/GlobeMath.h"
#include "common/base/Matrix44d.h"
#include "common/base/ScalarMath.h"
#include "globe/FrameSettings.h"
#include "globe/RenderStateSave.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"

#include <algorithm>
#include <cmath>

namespace {

// One vertex per degree of arc, and the two ends.
constexpr double kArcVerticesPerRadian = 178.0 / kPi;
// Used both as the fallback for model.radius and as the divisor that turns kilometres into earth
// radii.
constexpr double kEarthRadiusKm = 6378.137;
constexpr double kMarkShare = 0.05; // the box's marks are 5 % of its smaller side

Vec3d scaledBy(const Vec3d& v, double s)
{
    return Vec3d { v.x * s, v.y * s, v.z * s };
}
bool same(const Vec3d& a, const Vec3d& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A unit vector perpendicular to v (which must not be zero).
Vec3d anyPerpendicular(const Vec3d& v)
{
    // The helper must not be parallel to v, or the cross product vanishes. For a unit v, |x| below
    // 0.6 rules out the x axis, and otherwise the y axis is ruled out. The threshold assumes unit
    // length.
    const Vec3d helper = std::fabs(v.x) < 0.6 ? Vec3d { 1.0, 0.0, 0.0 } : Vec3d { 0.0, 1.0, 0.0 };
    Vec3d axis;
    axis.normalize(v.cross(helper));
    return axis;
}

Vec3d rotate(const Vec3d& axis, double angle, const Vec3d& p)
{
    Matrix44d rotation;
    rotation.makeRotation(axis, angle);
    return rotation.transformPoint(p);
}

// The caller owns the returned reference and releases it; the class does so in its destructor. On
// failure the result is null, and the draw methods then try again or draw nothing.
igVertexArray* makePositions(uint32_t count)
{
    igVertexArray* array = igVertexArray::create();
    if (array == nullptr)
        return nullptr;
    igVertexFormat format;
    format.word = igVertexFormat::kPosition;
    if (array->configure(&format, count, IG_GFX_USAGE_FREQUENT_UPDATES, nullptr) < 0) {
        array->release();
        return nullptr;
    }
    return array;
}

void setVertex(igVertexArray* array, int index, const Vec3d& p)
{
    // Narrowing to float is why callers subtract the anchor first: floats just below 1 are about
    // 6e-8 apart, which is roughly 0.4 m on the ground, while small offsets keep far finer steps.
    array->setPosition(static_cast<uint32_t>(index),
        igVec3f { static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z) });
}

} // namespace

GlobeOverlays::GlobeOverlays(igVisualContext* context, Elevation elevation)
    : context_(context)
    , elevation_(std::move(elevation))
{
}

GlobeOverlays::~GlobeOverlays()
{
    for (igVertexArray* array : { ring_, arc_, box_ }) {
        if (array != nullptr)
            array->release();
    }
    for (igVertexArray* array : segments_) {
        if (array != nullptr)
            array->release();
    }
}

int GlobeOverlays::appendArc(igVertexArray* array, int first, const Vec3d& p, const Vec3d& q, int max)
{
    if (array == nullptr)
        return first;
    const double rp = p.length();
    const double rq = q.length();
    // Written as negated comparisons so that NaN lengths are turned away too.
    if (!(rp > 0.0) || !(rq > 0.0) || !std::isfinite(rp) || !std::isfinite(rq))
        return first;
    const Vec3d pu = scaledBy(p, 1.0 / rp);
    const Vec3d qu = scaledBy(q, 1.0 / rq);
    // Rounding can take the cosine of equal directions past 1, where acos
    // has no answer.
    const double angle = std::acos(std::clamp(pu.dot(qu), -1.0, 1.0));
    Vec3d axis;
    axis.normalize(q.cross(p));
    // A normalised axis has length 1. Equal or opposite ends have a zero cross product and so no
    // usable axis; the negated test also catches NaN.
    if (!(axis.length() > 0.5))
        axis = anyPerpendicular(pu);
    const int left = static_cast<int>(array->_numVerts) - first;
    // A quarter circle wants 2 + 89 = 91 vertices, and a half circle 180, which is kArcVertices. A
    // smaller max spreads fewer vertices over the whole arc instead of cutting it short.
    const int n = std::min({ 2 + static_cast<int>(angle * kArcVerticesPerRadian), max, left });
    if (n <= 0)
        return first;
    for (int k = 0; k < n; ++k) {
        const double share = n > 1 ? static_cast<double>(k) / (n - 1) : 0.0;
        const Vec3d direction = rotate(axis, share * angle, pu);
        // Direction and radius advance by the same share: from radius 1 to 1.1 in three vertices,
        // the radii are 1, 1.05 and 1.1. The first vertex lies at the anchor, about zero.
        setVertex(array, first + k, scaledBy(direction, rp + share * (rq - rp)).minus(p));
    }
    return first + n;
}

void GlobeOverlays::drawAnchored(igVertexArray* array, int type, int primitives, const Vec3d& anchor, uint32_t color)
{
    if (array == nullptr || primitives <= 0)
        return;
    const Matrix44d world = frame_settings::matrix(u"view.worldMatrixDP");
    const Vec3d origin = frame_settings::vector(u"view.worldOrigin");
    Matrix44d translation;
    // The large coordinates cancel here in double precision; only the finished matrix is narrowed
    // to float.
    translation.makeTranslation(anchor.x - origin.x, anchor.y - origin.y, anchor.z - origin.z);
    Matrix44d placed;
    placed.multiply(translation, world);
    igMatrix44f matrix {};
    for (int i = 0; i < 16; ++i)
        matrix.m[i] = static_cast<float>(placed.m[i]);

    // Puts the render state back when it leaves scope. The vertex array and the modelview matrix
    // are put back by hand below, so an early return added in between would leave them changed.
    RenderStateSave saved(context_);
    igVertexArray* previous = context_->getVertexArray();
    context_->pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    context_->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, matrix);
    context_->setDepthWriteEnabled(false);
    context_->setTextureEnabled(0, false);
    context_->setColor(color);
    context_->setVertexArray(array);
    context_->drawPrimitives(type, primitives, 0);
    context_->setVertexArray(previous);
    context_->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
}

void GlobeOverlays::drawRing(const Vec3d& centre, double radius)
{
    if (radius == 0.0 || !std::isfinite(radius) || !(centre.length() > 0.0))
        return;
    if (ring_ == nullptr)
        ring_ = makePositions(kRingVertices);
    if (ring_ == nullptr)
        return;
    // The build count covers the first call, when the stored centre and radius are still defaults
    // and not those of a built ring.
    if (ringBuilds_ == 0 || !same(centre, ringCentre_) || radius != ringRadius_) {
        ++ringBuilds_;
        ringCentre_ = centre;
        ringRadius_ = radius;
        Vec3d axis;
        axis.normalize(Vec3d { centre.y - centre.z, centre.z - centre.x, centre.x - centre.y });
        // A centre on the diagonal x = y = z gives no axis that way; any
        // perpendicular one draws the same ring.
        if (!(axis.length() > 0.5))
            axis = anyPerpendicular(centre);
        const Vec3d start = rotate(axis, radius, centre);
        // A short radius needs fewer than ten vertices: 0.1 rad takes 2 + 5 = 7. The ring points
        // then follow from index 7, and the count is 79 rather than 82.
        int next = appendArc(ring_, 0, centre, start, kRadiusLineVertices);
        Vec3d unitCentre;
        unitCentre.normalize(centre);
        for (int i = 0; i < kRingPoints && next < kRingVertices; ++i) {
            // Dividing by kRingPoints - 1 makes the last point a full turn, which falls on the
            // first one and closes the line strip.
            const Vec3d point = rotate(unitCentre, i * 2.0 * kPi / (kRingPoints - 1), start);
            setVertex(ring_, next++, point.minus(centre));
        }
        ringCount_ = next;
    }
    drawAnchored(ring_, IG_GFX_DRAW_LINE_STRIP, ringCount_ - 1, centre, frame_settings::packedColor(u"circle.color"));
}

void GlobeOverlays::drawMeasurementArc(const Vec3d& begin, const Vec3d& end)
{
    // Zero switches the arc off, and a missing setting reads as zero as well.
    if (frame_settings::number(u"measurement.distance") == 0.0)
        return;
    if (arc_ == nullptr)
        arc_ = makePositions(kArcVertices);
    if (arc_ == nullptr)
        return;
    if (arcBuilds_ == 0 || !same(begin, arcBegin_) || !same(end, arcEnd_)) {
        ++arcBuilds_;
        arcBegin_ = begin;
        arcEnd_ = end;
        arcCount_ = appendArc(arc_, 0, begin, end, kArcVertices);
    }
    drawAnchored(arc_, IG_GFX_DRAW_LINE_STRIP, arcCount_ - 1, begin, frame_settings::packedColor(u"measurement.color"));
}

void GlobeOverlays::drawPolyline(const Vec3d& point, int controls, bool)
{
    // The control count drives the list: a higher one adds a single point per call, a lower one
    // drops points from the end, and an equal one leaves the line as it is, even if point has
    // moved.
    if (controls > pointCount_) {
        if (controls > kMaxControls) {
            frame_settings::setNumber(u"polyline.numControls", kMaxControls);
            // Makes the new point replace the last one: with 65 points placed and 66 asked for,
            // index 64 is written again and both the count and the setting end at 65.
            pointCount_ = kMaxControls - 1;
        }
        const int index = pointCount_;
        points_[static_cast<size_t>(index)] = point;
        pointCount_ = index + 1;
        lengths_[static_cast<size_t>(index)] = index > 0 ? lengths_[static_cast<size_t>(index - 1)] : 0.0;
        if (index >= 1) {
            const size_t segment = static_cast<size_t>(index - 1);
            if (segments_[segment] == nullptr)
                segments_[segment] = makePositions(kSegmentVertices);
            const Vec3d& previous = points_[segment];
            segmentCounts_[segment] = appendArc(segments_[segment], 0, previous, point, kSegmentVertices);
            // Copies, because cartesianToGeo converts in place and the stored points must stay
            // Cartesian.
            Vec3d a = previous, b = point;
            cartesianToGeo(a);
            cartesianToGeo(b);
            Ellipsoid ellipsoid;
            ellipsoid.equatorialRadius = frame_settings::number(u"model.radius", kEarthRadiusKm);
            ellipsoid.flattening = frame_settings::number(u"model.flattening", ellipsoid.flattening);
            double length = geodesicDistance(a, b, ellipsoid) / kEarthRadiusKm;
            // The lengths are cumulative, so one failed distance would otherwise spoil the total
            // of every later point.
            if (!std::isfinite(length))
                length = 0.0;
            lengths_[static_cast<size_t>(index)] += length;
            frame_settings::setNumber(u"polyline.distance", lengths_[static_cast<size_t>(index)]);
        }
    } else if (controls < pointCount_) {
        // The cumulative lengths make removal cheap: with 0, 0.1 and 0.25 stored, going back to
        // two points reports 0.1 without measuring again.
        pointCount_ = std::max(controls, 0);
        frame_settings::setNumber(
            u"polyline.distance", pointCount_ <= 1 ? 0.0 : lengths_[static_cast<size_t>(pointCount_ - 1)]);
    }
    const uint32_t color = frame_settings::packedColor(u"polyline.color");
    for (int i = 0; i + 1 < pointCount_; ++i)
        drawAnchored(segments_[static_cast<size_t>(i)], IG_GFX_DRAW_LINE_STRIP,
            segmentCounts_[static_cast<size_t>(i)] - 1, points_[static_cast<size_t>(i)], color);
}

void GlobeOverlays::drawLatLonBox(double north, double south, double east, double west)
{
    if (!std::isfinite(north) || !std::isfinite(south) || !std::isfinite(east) || !std::isfinite(west))
        return;
    const bool streaming = frame_settings::flag(u"export.legend.terrainStreaming");
    // Set before the test below, so that the box is rebuilt with a fresh ground height while
    // terrain streams in.
    if (streaming)
        frame_settings::setFlag(u"overlay.updated", true);
    if (box_ == nullptr)
        box_ = makePositions(kBoxVertices);
    if (box_ == nullptr)
        return;
    // New edges alone don't cause a rebuild: whoever changes them must also set overlay.updated,
    // which is cleared here once it has been acted on.
    if (boxBuilds_ == 0 || frame_settings::flag(u"overlay.updated") || streaming != boxStreaming_) {
        ++boxBuilds_;
        boxStreaming_ = streaming;
        frame_settings::setFlag(u"overlay.updated", false);

        constexpr double kDegreesToGlobe = 1.0 / 180.0;
        const double n = north * kDegreesToGlobe, s = south * kDegreesToGlobe;
        const double e = east * kDegreesToGlobe, w = west * kDegreesToGlobe;
        // A box 10 degrees high and 20 wide gets marks of 0.5 degrees, 5 % of the smaller side.
        // The signs of dx and dy below follow the edge order, so marks point inwards even if north
        // and south are swapped.
        const double mark = std::min(std::fabs(n - s) * kMarkShare, std::fabs(e - w) * kMarkShare);
        const double dy = n >= s ? mark : -mark;
        const double dx = e >= w ? mark : -mark;
        const double cx = (e + w) / 2.0, cy = (n + s) / 2.0;
        // One height, taken at the centre, serves all the marks, so they don't follow the relief
        // under the edges.
        double h = elevation_ ? elevation_(cx, cy) : 0.0;
        if (!std::isfinite(h))
            h = 0.0;
        auto cartesian = [h](double x, double y) {
            Vec3d p { x, y, h };
            geoToCartesian(p);
            return p;
        };
        boxCentre_ = cartesian(cx, cy);
        int index = 0;
        auto line = [&](double x0, double y0, double x1, double y1) {
            setVertex(box_, index++, cartesian(x0, y0).minus(boxCentre_));
            setVertex(box_, index++, cartesian(x1, y1).minus(boxCentre_));
        };
        // The centre's cross.
        line(cx - dx, cy, cx + dx, cy);
        line(cx, cy - dy, cx, cy + dy);
        // Corners: a mark along each of their edges, pointing into the box.
        // Edge midpoints: a mark each way along the edge and one inwards.
        struct Anchor {
            double x, y;
            int along; // 0 corner; 1 edge running east-west; 2 edge running north-south
            double inX, inY; // inward direction as multiples of dx, dy
        };
        // The order matters beyond drawing, as the points handed to the overlay's owner below
        // follow it.
        const Anchor anchors[8] = {
            { w, s, 0, 1, 1 }, // south-west
            { cx, s, 1, 0, 1 }, // south
            { e, s, 0, -1, 1 }, // south-east
            { e, cy, 2, -1, 0 }, // east
            { e, n, 0, -1, -1 }, // north-east
            { cx, n, 1, 0, -1 }, // north
            { w, n, 0, 1, -1 }, // north-west
            { w, cy, 2, 1, 0 }, // west
        };
        for (const Anchor& a : anchors) {
            if (a.along == 0) {
                line(a.x, a.y, a.x + a.inX * dx, a.y);
                line(a.x, a.y, a.x, a.y + a.inY * dy);
            } else if (a.along == 1) {
                line(a.x - dx, a.y, a.x, a.y);
                line(a.x, a.y, a.x + dx, a.y);
                line(a.x, a.y, a.x, a.y + a.inY * dy);
            } else {
                line(a.x, a.y - dy, a.x, a.y);
                line(a.x, a.y, a.x, a.y + dy);
                line(a.x, a.y, a.x + a.inX * dx, a.y);
            }
        }
        // The cross gives 2 lines, the four corners 2 each and the four midpoints 3 each: 22 lines
        // or 44 vertices, exactly kBoxVertices. Another mark needs a larger array.
        boxCount_ = index;
        // The nine points the overlay's owner reads: the centre, then the
        // corners and edge midpoints from the south-west round.
        if (auto* points = static_cast<Vec3d*>(frame_settings::pointer(u"overlay.points"))) {
            // The setting must refer to room for nine Vec3d; they are written only when the box is
            // rebuilt.
            points[0] = boxCentre_;
            for (int i = 0; i < 8; ++i)
                points[i + 1] = cartesian(anchors[i].x, anchors[i].y);
        }
    }
    drawAnchored(box_, IG_GFX_DRAW_LINES, boxCount_ / 2, boxCentre_, frame_settings::packedColor(u"overlay.color"));
}
