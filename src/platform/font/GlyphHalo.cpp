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
// Chords of one round join at most: a half turn at the finest tolerance for
// radii up to 200 pixels; a larger pen gets a longer last chord.
constexpr int kMaxArcSteps = 64;

// Segments of a curve whose second difference is `bend` pixels, for the
// chords to stay within the tolerance: a chord over a parameter step h lies
// at most |B''| h^2 / 8 off the curve.
int segmentsFor(double bend, double tolerance)
{
    const double n = std::ceil(std::sqrt(bend / (8 * tolerance)));
    return std::clamp(int(n), 1, 256);
}

// FreeType's orientation test, the sign of the summed area of all contours
// (points and controls alike), without the bounding box it also takes:
// positive is PostScript order, the ink left of the contours.
bool inkOnTheLeft(const FT_Outline& outline)
{
    // Each product stays under 2^46 and 32,767 of them under 2^61; farther
    // points (none in a glyph cell) take FreeType's own scaled test.
    constexpr FT_Pos kLargest = FT_Pos(1) << 22;
    int64_t area = 0;
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int last = outline.contours[c];
        if (last < first || last >= outline.n_points)
            break;
        FT_Vector previous = outline.points[last];
        for (int n = first; n <= last; ++n) {
            const FT_Vector& point = outline.points[n];
            if (point.x > kLargest || point.x < -kLargest || point.y > kLargest || point.y < -kLargest)
                return FT_Outline_Get_Orientation(const_cast<FT_Outline*>(&outline)) == FT_ORIENTATION_POSTSCRIPT;
            area += int64_t(point.y - previous.y) * int64_t(point.x + previous.x);
            previous = point;
        }
        first = last + 1;
    }
    return area > 0;
}

// Twice the signed area of contour [first, last] (its control polygon).
int64_t contourArea(const FT_Outline& outline, int first, int last)
{
    int64_t area = 0;
    FT_Vector previous = outline.points[last];
    for (int n = first; n <= last; ++n) {
        const FT_Vector& point = outline.points[n];
        area += int64_t(point.y - previous.y) * int64_t(point.x + previous.x);
        previous = point;
    }
    return area;
}

// Whether a point lies inside contour [first, last] (its control polygon,
// even-odd).
bool inside(const FT_Outline& outline, int first, int last, const FT_Vector& point)
{
    bool in = false;
    FT_Vector previous = outline.points[last];
    for (int n = first; n <= last; ++n) {
        const FT_Vector& current = outline.points[n];
        if ((current.y > point.y) != (previous.y > point.y)) {
            const double x = double(previous.x)
                + double(point.y - previous.y) * double(current.x - previous.x) / double(current.y - previous.y);
            if (double(point.x) < x)
                in = !in;
        }
        previous = current;
    }
    return in;
}

// Whether every contour drawn against the glyph's sense lies inside one
// drawn with it: holes, as fonts draw them. The outer side of a contour is
// then the glyph's side for all of them.
bool holesInside(const FT_Outline& outline, bool inkLeft)
{
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int last = outline.contours[c];
        if (last < first || last >= outline.n_points)
            return false;
        // Coordinates past inkOnTheLeft's bound: not a glyph cell's.
        for (int n = first; n <= last; ++n)
            if (std::abs(outline.points[n].x) > (FT_Pos(1) << 22) || std::abs(outline.points[n].y) > (FT_Pos(1) << 22))
                return false;
        const int64_t area = contourArea(outline, first, last);
        if (area != 0 && (area > 0) != inkLeft) {
            bool held = false;
            int otherFirst = 0;
            for (int o = 0; o < outline.n_contours && !held; ++o) {
                const int otherLast = outline.contours[o];
                const int64_t otherArea = contourArea(outline, otherFirst, otherLast);
                held = o != c && otherArea != 0 && (otherArea > 0) == inkLeft
                    && inside(outline, otherFirst, otherLast, outline.points[first]);
                otherFirst = otherLast + 1;
            }
            if (!held)
                return false;
        }
        first = last + 1;
    }
    return true;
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
// quadrilaterals cover. A curve piece sweeps a region the same way, its far
// side the curve through the offset ends with its control where the offset
// tangents meet, which stays within the flatness of the true offset while
// the piece turns little.
bool GlyphHalo::build(const FT_Outline& glyph, double radius)
{
    static const FT_Outline_Funcs funcs
        = { &GlyphHalo::moveTo, &GlyphHalo::lineTo, &GlyphHalo::conicTo, &GlyphHalo::cubicTo, 0, 0 };
    radius_ = radius;
    // Non-zero fill: the ink lies left of its contours (PostScript order) or
    // right of them (TrueType order).
    side_ = inkOnTheLeft(glyph) ? 1.0 : -1.0;
    bothSides_ = !holesInside(glyph, side_ > 0);
    bool built = false;
    for (int attempt = 0; attempt < kMaxCoarsening && !built; ++attempt) {
        tolerance_ = kTolerance * double(1 << attempt);
        // The largest turn a join may take in one chord of the pen's circle.
        arcStep_ = radius > tolerance_ ? 2 * std::acos(1 - tolerance_ / radius) : M_PI / 2;
        cosArcStep_ = std::cos(arcStep_);
        sinArcStep_ = std::sin(arcStep_);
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
    self->last_ = { to->x / kUnit, to->y / kUnit };
    return 0;
}

int GlyphHalo::lineTo(const FT_Vector* to, void* user)
{
    static_cast<GlyphHalo*>(user)->addLine({ to->x / kUnit, to->y / kUnit });
    return 0;
}

int GlyphHalo::conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    static_cast<GlyphHalo*>(user)->addConic(
        { control->x / kUnit, control->y / kUnit }, { to->x / kUnit, to->y / kUnit });
    return 0;
}

int GlyphHalo::cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
{
    // Cubics (PostScript faces) are flattened into lines.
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
        self->addLine({ a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y });
    }
    self->addLine(p3);
    return 0;
}

namespace {

bool same(double ax, double ay, double bx, double by)
{
    return std::fabs(ax - bx) < kSamePoint && std::fabs(ay - by) < kSamePoint;
}

} // namespace

void GlyphHalo::addLine(Point to)
{
    if (same(last_.x, last_.y, to.x, to.y))
        return;
    contour_.push_back({ last_, {}, false });
    last_ = to;
}

void GlyphHalo::addConic(Point control, Point to)
{
    const Point from = last_;
    const double d0x = control.x - from.x, d0y = control.y - from.y;
    const double d1x = to.x - control.x, d1y = to.y - control.y;
    const double cross = d0x * d1y - d0y * d1x, dot = d0x * d1x + d0y * d1y;
    const double length0 = std::sqrt(d0x * d0x + d0y * d0y), length1 = std::sqrt(d1x * d1x + d1y * d1y);
    if (length0 < kSamePoint || length1 < kSamePoint || std::fabs(cross) <= 1e-9 * length0 * length1) {
        if (dot < 0) {
            // Out along a line and back: to the turning point, then on.
            const double t = length0 / (length0 + length1), s = 1 - t;
            addLine({ s * s * from.x + 2 * s * t * control.x + t * t * to.x,
                s * s * from.y + 2 * s * t * control.y + t * t * to.y });
        }
        addLine(to);
        return;
    }
    // Split evenly in the parameter so that no piece turns much: the offset
    // of a piece is then close to the curve through the offset ends whose
    // control is where their tangents meet. The pieces: the turn over
    // kMaxConicTurn, rounded up, found from the turn's cosine.
    static const double kCosines[] = { std::cos(kMaxConicTurn), std::cos(2 * kMaxConicTurn),
        std::cos(3 * kMaxConicTurn), std::cos(4 * kMaxConicTurn), std::cos(5 * kMaxConicTurn) };
    const double cosTurn = dot / (length0 * length1);
    int pieces = 1;
    while (pieces <= 5 && cosTurn < kCosines[pieces - 1])
        ++pieces;
    auto at = [&](double a, double b) {
        // The blossom: a = b gives the curve's point, a < b the control of
        // the piece between them.
        const double w0 = (1 - a) * (1 - b), w1 = (1 - a) * b + a * (1 - b), w2 = a * b;
        return Point { w0 * from.x + w1 * control.x + w2 * to.x, w0 * from.y + w1 * control.y + w2 * to.y };
    };
    for (int i = 0; i < pieces; ++i) {
        const double a = double(i) / pieces, b = double(i + 1) / pieces;
        const Point start = i == 0 ? from : at(a, a), end = i + 1 == pieces ? to : at(b, b);
        contour_.push_back({ start, at(a, b), true });
        last_ = end;
    }
}

void GlyphHalo::emit(double x, double y, char tag)
{
    if (points_.size() > kMaxPoints)
        return; // build() tries again more coarsely
    // Rounded half away from zero, inline (lround and lrint are calls).
    auto round = [](double v) { return FT_Pos(v >= 0 ? v * kUnit + 0.5 : v * kUnit - 0.5); };
    points_.push_back(FT_Vector { round(x), round(y) });
    tags_.push_back(tag);
}

void GlyphHalo::endContour()
{
    if (!points_.empty() && (ends_.empty() || size_t(ends_.back()) + 1 < points_.size()))
        ends_.push_back(short(std::min(points_.size() - 1, kMaxPoints)));
}

void GlyphHalo::offsetContour()
{
    std::vector<Piece>& pieces = contour_;
    // The decomposition closes each contour back onto its first point.
    if (!pieces.empty())
        addLine(pieces.front().from);
    const size_t n = pieces.size();
    if (n < 2) {
        pieces.clear();
        return;
    }
    offsetSide(side_);
    endContour();
    if (bothSides_) {
        // The inner side too, backwards: outer minus inner sweeps both
        // sides in one sense, whichever way the contour runs.
        const size_t start = points_.size();
        offsetSide(-side_);
        std::reverse(points_.begin() + std::ptrdiff_t(start), points_.end());
        std::reverse(tags_.begin() + std::ptrdiff_t(start), tags_.end());
        // A contour starts on the curve.
        auto on = std::find(tags_.begin() + std::ptrdiff_t(start), tags_.end(), char(FT_CURVE_TAG_ON));
        const std::ptrdiff_t first = std::ptrdiff_t(start), at = on - tags_.begin();
        std::rotate(points_.begin() + first, points_.begin() + at, points_.end());
        std::rotate(tags_.begin() + first, tags_.begin() + at, tags_.end());
        endContour();
    }
    pieces.clear();
}

void GlyphHalo::offsetSide(double side)
{
    const std::vector<Piece>& pieces = contour_;
    const size_t n = pieces.size();
    const double r = radius_;
    // Unit tangents at a piece's start and end, and a line's length.
    auto tangents = [&](size_t i, double& startX, double& startY, double& endX, double& endY, double& length) {
        const Piece& piece = pieces[i];
        const Point& end = pieces[(i + 1) % n].from;
        if (!piece.curved) {
            const double dx = end.x - piece.from.x, dy = end.y - piece.from.y;
            length = std::sqrt(dx * dx + dy * dy);
            startX = endX = dx / length;
            startY = endY = dy / length;
            return;
        }
        double dx = piece.control.x - piece.from.x, dy = piece.control.y - piece.from.y;
        double norm = std::sqrt(dx * dx + dy * dy);
        startX = dx / norm;
        startY = dy / norm;
        dx = end.x - piece.control.x;
        dy = end.y - piece.control.y;
        norm = std::sqrt(dx * dx + dy * dy);
        endX = dx / norm;
        endY = dy / norm;
        length = 0;
    };
    double inX, inY, unusedX, unusedY, inLength;
    tangents(n - 1, unusedX, unusedY, inX, inY, inLength);
    bool inCurved = pieces[n - 1].curved;
    for (size_t i = 0; i < n; ++i) {
        const Piece& piece = pieces[i];
        double outX, outY, endX, endY, outLength;
        tangents(i, outX, outY, endX, endY, outLength);
        // Outward normals: right of the direction when the ink lies left.
        const double nInX = side * inY, nInY = -side * inX;
        const double nOutX = side * outY, nOutY = -side * outX;
        const double cross = inX * outY - inY * outX, dot = inX * outX + inY * outY;
        const Point& v = piece.from;
        const bool lines = !inCurved && !piece.curved;
        // Turning towards the ink opens a gap on the outer side; a reversal
        // (cross 0, dot -1) is a cap, a gap too.
        const bool gap = side * cross > 0 || (cross == 0 && dot < 0);
        // Between two lines a small turn takes the mitre point, r / cos(turn
        // / 2) out along the bisector of the normals: on a gap it lies
        // outside the pen's circle, by at most the tolerance for a turn up to
        // arcStep_ (cos above cosArcStep_); on an overlap it is where the two
        // offsets cross, when both reach that far (r tan(turn / 2) = r |cross|
        // / (1 + dot) beyond the vertex). A curve's offset must start at its
        // own end, so next to a curve, and for larger turns, a gap takes a
        // round join and an overlap goes through the vertex: that loop lies
        // inside both swept regions, but where it meets the outer edge the
        // rasteriser counts a pixel's coverage twice.
        const bool mitre = lines
            && (gap ? dot >= cosArcStep_
                    : 1 + dot > kSamePoint && r * std::fabs(cross) <= std::min(inLength, outLength) * (1 + dot));
        if (dot > 1 - 1e-9) {
            emit(v.x + r * nOutX, v.y + r * nOutY); // smooth
        } else if (mitre) {
            const double k = r / (1 + dot);
            emit(v.x + k * (nInX + nOutX), v.y + k * (nInY + nOutY));
        } else if (gap) {
            // Round join: chords of the pen's circle, rotating with the
            // contour by arcStep_ while more than that is left to turn; the
            // last chord is the shorter.
            const double sense = cross != 0 ? (cross > 0 ? 1.0 : -1.0) : side;
            const double c = cosArcStep_, s = sense * sinArcStep_;
            double x = nInX, y = nInY;
            emit(v.x + r * x, v.y + r * y);
            for (int j = 0; j < kMaxArcSteps; ++j) {
                const double rotatedX = c * x - s * y;
                y = s * x + c * y;
                x = rotatedX;
                // Stop once the outgoing normal no longer lies ahead in the
                // sense of rotation.
                if (sense * (x * nOutY - y * nOutX) <= 0)
                    break;
                emit(v.x + r * x, v.y + r * y);
            }
            emit(v.x + r * nOutX, v.y + r * nOutY);
        } else {
            emit(v.x + r * nInX, v.y + r * nInY);
            emit(v.x, v.y);
            emit(v.x + r * nOutX, v.y + r * nOutY);
        }
        if (piece.curved) {
            // The offset curve's control: where the offset tangents meet.
            const double nStartX = nOutX, nStartY = nOutY;
            const double nEndX = side * endY, nEndY = -side * endX;
            const double k = r / (1 + nStartX * nEndX + nStartY * nEndY);
            emit(piece.control.x + k * (nStartX + nEndX), piece.control.y + k * (nStartY + nEndY), FT_CURVE_TAG_CONIC);
        }
        inX = endX;
        inY = endY;
        inLength = outLength;
        inCurved = piece.curved;
    }
}

} // namespace font
