#include "platform/font/GlyphHalo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace font {

namespace {

// FT_Outline counts points and contours in shorts.
constexpr size_t kMaxPoints = std::numeric_limits<short>::max();
constexpr int kMaxCoarsening = 8; // tolerance doublings tried before giving up on a huge outline
constexpr double kSamePoint = 1e-9; // pixels: closer points are one

constexpr double kUnit = 64.0; // 26.6 fixed point

// Segments of a curve whose second difference is `bend` pixels, for the
// chords to stay within the tolerance: a chord over a parameter step h lies
// at most |B''| h^2 / 8 off the curve.
int segmentsFor(double bend, double tolerance)
{
    const double n = std::ceil(std::sqrt(bend / (8 * tolerance)));
    return std::clamp(int(n), 1, 256);
}

} // namespace

// Why the offset is filled right: for one contour C with outward normals n,
// the path that runs along every segment shifted by r n and joins two
// segments through their common vertex (offset end, vertex, next offset
// start) is, as a chain, C plus the boundaries of the quadrilaterals each
// segment sweeps outward, all of one orientation, that of the ink. Summed
// over contours the winding is the ink's plus the number of quadrilaterals
// over a point: non-zero exactly on the ink grown by r, whatever overlaps.
// A round join adds the sector between two quadrilaterals where they open a
// gap; a mitre at a small inner turn cuts off only a corner that both
// quadrilaterals cover.
bool GlyphHalo::build(const FT_Outline& glyph, double radius)
{
    static const FT_Outline_Funcs funcs
        = { &GlyphHalo::moveTo, &GlyphHalo::lineTo, &GlyphHalo::conicTo, &GlyphHalo::cubicTo, 0, 0 };
    radius_ = radius;
    // Non-zero fill: the ink lies left of its contours (PostScript order) or
    // right of them (TrueType order).
    side_ = FT_Outline_Get_Orientation(const_cast<FT_Outline*>(&glyph)) == FT_ORIENTATION_POSTSCRIPT ? 1.0 : -1.0;
    bool built = false;
    for (int attempt = 0; attempt < kMaxCoarsening && !built; ++attempt) {
        tolerance_ = kTolerance * double(1 << attempt);
        // The largest turn a join may take in one chord of the pen's circle.
        arcStep_ = radius > tolerance_ ? 2 * std::acos(1 - tolerance_ / radius) : M_PI / 2;
        cosArcStep_ = std::cos(arcStep_);
        points_.clear();
        tags_.clear();
        ends_.clear();
        contour_.clear();
        if (FT_Outline_Decompose(const_cast<FT_Outline*>(&glyph), &funcs, this))
            return false;
        offsetContour();
        built = points_.size() <= kMaxPoints;
    }
    if (!built)
        return false;
    outline_.n_contours = short(ends_.size());
    outline_.n_points = short(points_.size());
    outline_.points = points_.data();
    outline_.tags = tags_.data();
    outline_.contours = ends_.data();
    outline_.flags = FT_OUTLINE_NONE;
    return true;
}

int GlyphHalo::moveTo(const FT_Vector* to, void* user)
{
    auto* self = static_cast<GlyphHalo*>(user);
    self->offsetContour();
    self->contour_.clear();
    self->addPoint(to->x / kUnit, to->y / kUnit);
    return 0;
}

int GlyphHalo::lineTo(const FT_Vector* to, void* user)
{
    static_cast<GlyphHalo*>(user)->addPoint(to->x / kUnit, to->y / kUnit);
    return 0;
}

int GlyphHalo::conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* self = static_cast<GlyphHalo*>(user);
    const Point p0 = self->last_, p1 { control->x / kUnit, control->y / kUnit }, p2 { to->x / kUnit, to->y / kUnit };
    // B'' = 2 (p0 - 2 p1 + p2).
    const int n = segmentsFor(2 * std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y), self->tolerance_);
    for (int i = 1; i < n; ++i) {
        const double t = double(i) / n, s = 1 - t;
        self->addPoint(s * s * p0.x + 2 * s * t * p1.x + t * t * p2.x, s * s * p0.y + 2 * s * t * p1.y + t * t * p2.y);
    }
    self->addPoint(p2.x, p2.y);
    return 0;
}

int GlyphHalo::cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
{
    auto* self = static_cast<GlyphHalo*>(user);
    const Point p0 = self->last_, p1 { control1->x / kUnit, control1->y / kUnit },
                p2 { control2->x / kUnit, control2->y / kUnit }, p3 { to->x / kUnit, to->y / kUnit };
    // |B''| <= 6 max(|p0 - 2 p1 + p2|, |p1 - 2 p2 + p3|).
    const double bend = std::max(std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
        std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
    const int n = segmentsFor(6 * bend, self->tolerance_);
    for (int i = 1; i < n; ++i) {
        const double t = double(i) / n, s = 1 - t;
        const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
        self->addPoint(a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y);
    }
    self->addPoint(p3.x, p3.y);
    return 0;
}

void GlyphHalo::addPoint(double x, double y)
{
    last_ = { x, y };
    if (!contour_.empty() && std::fabs(contour_.back().x - x) < kSamePoint
        && std::fabs(contour_.back().y - y) < kSamePoint)
        return;
    contour_.push_back(last_);
}

void GlyphHalo::emit(double x, double y)
{
    if (points_.size() > kMaxPoints)
        return; // build() tries again more coarsely
    points_.push_back(FT_Vector { FT_Pos(std::lround(x * kUnit)), FT_Pos(std::lround(y * kUnit)) });
    tags_.push_back(FT_CURVE_TAG_ON);
}

void GlyphHalo::endContour()
{
    if (!points_.empty() && (ends_.empty() || size_t(ends_.back()) + 1 < points_.size()))
        ends_.push_back(short(std::min(points_.size() - 1, kMaxPoints)));
}

void GlyphHalo::offsetContour()
{
    std::vector<Point>& p = contour_;
    // The decomposition closes each contour back onto its first point.
    while (p.size() > 1 && std::fabs(p.back().x - p.front().x) < kSamePoint
        && std::fabs(p.back().y - p.front().y) < kSamePoint)
        p.pop_back();
    const size_t n = p.size();
    if (n < 2) {
        p.clear();
        return;
    }
    const double r = radius_;
    auto direction = [&](size_t i, double& ux, double& uy, double& length) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % n];
        length = std::hypot(b.x - a.x, b.y - a.y);
        ux = (b.x - a.x) / length;
        uy = (b.y - a.y) / length;
    };
    double inX, inY, inLength;
    direction(n - 1, inX, inY, inLength);
    for (size_t i = 0; i < n; ++i) {
        double outX, outY, outLength;
        direction(i, outX, outY, outLength);
        // Outward normals: right of the direction when the ink lies left.
        const double nInX = side_ * inY, nInY = -side_ * inX;
        const double nOutX = side_ * outY, nOutY = -side_ * outX;
        const double cross = inX * outY - inY * outX, dot = inX * outX + inY * outY;
        const Point& v = p[i];
        // Turning towards the ink opens a gap on the outer side; a reversal
        // (cross 0, dot -1) is a cap, a gap too.
        const bool gap = side_ * cross > 0 || (cross == 0 && dot < 0);
        // The mitre point, r / cos(turn / 2) out along the bisector of the
        // normals: on a gap it lies outside the pen's circle, by at most the
        // tolerance for a turn up to arcStep_ (cos above cosArcStep_); on an
        // overlap it is where the two offsets cross, when both reach that far
        // (r tan(turn / 2) = r |cross| / (1 + dot) beyond the vertex).
        // Elsewhere an overlap goes through the vertex: its loop lies inside
        // both swept quadrilaterals, but where it meets the outer edge the
        // rasteriser counts a pixel's coverage twice.
        const bool mitre = gap
            ? dot >= cosArcStep_
            : 1 + dot > kSamePoint && r * std::fabs(cross) <= std::min(inLength, outLength) * (1 + dot);
        if (mitre) {
            const double k = r / (1 + dot);
            emit(v.x + k * (nInX + nOutX), v.y + k * (nInY + nOutY));
        } else if (gap) {
            // Round join: chords of the pen's circle, rotating with the contour.
            const double turn = std::atan2(std::fabs(cross), dot); // 0 .. pi
            const int steps = std::max(1, int(std::ceil(turn / arcStep_)));
            const double sense = cross != 0 ? (cross > 0 ? 1.0 : -1.0) : side_;
            const double step = sense * turn / steps, c = std::cos(step), s = std::sin(step);
            double x = nInX, y = nInY;
            for (int j = 0; j <= steps; ++j) {
                emit(v.x + r * x, v.y + r * y);
                const double rotatedX = c * x - s * y;
                y = s * x + c * y;
                x = rotatedX;
            }
        } else {
            emit(v.x + r * nInX, v.y + r * nInY);
            emit(v.x, v.y);
            emit(v.x + r * nOutX, v.y + r * nOutY);
        }
        inX = outX;
        inY = outY;
        inLength = outLength;
    }
    endContour();
    p.clear();
}

} // namespace font
