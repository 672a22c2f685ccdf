/*
 * Turns camera matrices into seven-number view records and back, and measures and samples the
 * fly-to path between two of them. Matrices are built by right-multiplying one turn or shift at a
 * time, and decomposeViewMatrix peels the same factors off from the right, so the builders and the
 * decomposition have to agree on order and sign. planFlyTo ties the parts together: it decomposes
 * both matrices, lets viewDistance interpolate the records, and builds a matrix from the result.
 */
#include "common/base/ViewRecord.h"

#include "common/base/HyperbolicPath.h"
#include "common/base/RayTests.h"
#include "common/base/ScalarMath.h"

#include <cmath>

namespace {

// m := m x R_axis(angle); a rotation by exactly 0 is skipped, so the
// decomposition does not pick up rounding from identity factors.
void turn(Matrix44d& m, int axis, double angle)
{
    if (angle == 0.0)
        return;
    m.multiply(m, rotationMatrix(axis, angle));
}

// While the last column of m is (0, 0, 0, 1) this changes only m[14], which is why
// decomposeViewMatrix can undo a shift by adding to m[14] directly.
void shift(Matrix44d& m, double z)
{
    Matrix44d t;
    t.makeTranslation(0.0, 0.0, z);
    m.multiply(m, t);
}

double at(const Matrix44d& m, int row, int column)
{
    return m.m[4 * row + column];
}

Vec3d unitOf(double a, double b)
{
    return { -std::cos(b) * std::sin(a), std::sin(b), -std::cos(b) * std::cos(a) };
}

// sin(x)/x, 1 at 0.
double sinc(double x)
{
    return std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
}

} // namespace

Matrix44d rotationMatrix(int axis, double angle)
{
    Matrix44d r = kMatrix44dIdentity;
    // The cyclic indices give one sign pattern for all three axes. Axis 2 with angle pi/2 has i =
    // 0 and j = 1, so m[1] = 1 and m[4] = -1, and the row vector (1, 0, 0) goes to (0, 1, 0).
    const int i = (axis + 1) % 3;
    const int j = (axis + 2) % 3;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    r.m[4 * i + i] = c;
    r.m[4 * i + j] = s;
    r.m[4 * j + i] = -s;
    r.m[4 * j + j] = c;
    return r;
}

Quaternion quaternionFromAxisAngle(const Vec3d& axis, double angle)
{
    Vec3d unit;
    unit.normalize(axis);
    const double s = std::sin(angle / 2.0);
    return { s * unit.x, s * unit.y, s * unit.z, std::cos(angle / 2.0) };
}

Quaternion quaternionMultiply(const Quaternion& a, const Quaternion& b)
{
    return { a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z };
}

Quaternion quaternionNormalized(const Quaternion& q)
{
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0.0) || !std::isfinite(length))
        return {};
    return { q.x / length, q.y / length, q.z / length, q.w / length };
}

Matrix44d quaternionMatrix(const Quaternion& q)
{
    Matrix44d m;
    m.makeRotationFromQuaternion(q);
    return m;
}

Matrix44d buildViewMatrix(const ViewRecord& r)
{
    Matrix44d m = kMatrix44dIdentity;
    turn(m, 1, kPi - r.a);
    turn(m, 0, r.b);
    turn(m, 2, r.e);
    turn(m, 0, -r.d);
    shift(m, -(r.c + 1.0));
    turn(m, 0, -r.f);
    turn(m, 1, -r.g);
    return m;
}

Matrix44d buildFocusViewMatrix(const ViewRecord& r)
{
    Matrix44d m = kMatrix44dIdentity;
    turn(m, 1, kPi - r.a);
    turn(m, 0, r.b);
    // Moves the surface point to the origin first, so that heading and tilt turn about it and not
    // about the globe centre. With d = 0 both forms agree, because a turn about z commutes with a
    // shift along z.
    shift(m, -1.0);
    turn(m, 2, r.e);
    turn(m, 0, -r.d);
    shift(m, -r.c);
    turn(m, 0, -r.f);
    turn(m, 1, -r.g);
    return m;
}

ViewRecord decomposeViewMatrix(const Matrix44d& m)
{
    ViewRecord r;
    Matrix44d b = m;
    // 1. Yaw: bring the globe centre into the eye's y-z plane.
    const double tx = at(b, 3, 0);
    // The turn by g takes the centre to x = 0 on the negative z side: tx = 1, tz = -1 gives pi/4.
    // Both being zero is handled apart, since atan2(0, -0.0) would give pi.
    const double tz = at(b, 3, 2);
    r.g = (tx == 0.0 && tz == 0.0) ? 0.0 : std::atan2(tx, -tz);
    turn(b, 1, r.g);
    // 2. Pitch: turn the view axis onto the globe point it meets (or its horizon point).
    Matrix44d inverse;
    inverse.setInverse(b);
    const Vec3d eye { at(inverse, 3, 0), at(inverse, 3, 1), at(inverse, 3, 2) };
    const Vec3d direction { -at(inverse, 2, 0), -at(inverse, 2, 1), -at(inverse, 2, 2) };
    Vec3d hit;
    rayUnitSphere(eye, direction, hit);
    Vec3d h = b.transformPoint(hit);
    r.f = (h.y == 0.0 && h.z == 0.0) ? 0.0 : std::atan2(-h.y, -h.z);
    turn(b, 0, r.f);
    // 3. Distance: move that point to the eye-space origin.
    h = b.transformPoint(hit);
    // The pitch turn left the point on the negative z axis, so -h.z is its distance from the eye:
    // (0, -3, -4) before the turn gives f = atan2(3, 4) and c = 5.
    r.c = -h.z;
    b.m[14] += r.c;
    // 4. Tilt about the focus.
    r.d = std::atan2(-at(b, 3, 1), -at(b, 3, 2));
    turn(b, 0, r.d);
    // 5. Heading.
    r.e = std::atan2(-at(b, 1, 0), at(b, 1, 1));
    // Row 1 held (-cos b sin e, cos b cos e, sin b) before this turn. At a pole cos b is 0, so
    // heading and longitude cannot be told apart there.
    turn(b, 2, -r.e);
    // 6. The unit translation from the globe surface to its centre.
    b.m[14] += 1.0;
    // 7, 8. Latitude and longitude of the pure globe rotation left.
    r.b = std::atan2(at(b, 1, 2), at(b, 1, 1));
    turn(b, 0, -r.b);
    r.a = std::atan2(at(b, 2, 0), -at(b, 2, 2));
    return r;
}

void splitViewMatrix(const Matrix44d& m, ViewRecord& rotation, ViewRecord& zoom)
{
    const ViewRecord r = decomposeViewMatrix(m);
    // In buildViewMatrix, c = -1 makes the shift 0 and a = pi makes the first turn 0, so the
    // matrices of the two parts multiply, rotation x zoom, to that of the whole record.
    rotation = { r.a, r.b, -1.0, 0.0, 0.0, 0.0, 0.0 };
    zoom = { kPi, 0.0, r.c, r.d, r.e, r.f, r.g };
}

// out must not be from or to: its fields are written while theirs are still being read.
double viewDistance(
    const ViewRecord& from, const ViewRecord& to, double t, double aspect, ViewRecord* out, double bonusTurns)
{
    const Vec3d pa = unitOf(from.a, from.b);
    const Vec3d pb = unitOf(to.a, to.b);
    const double dot = pa.x * pb.x + pa.y * pb.y + pa.z * pb.z;
    double u;
    // The half-chord keeps small angles accurate where acos(dot) would lose digits, and past a
    // right angle the sum does the same near pi. Opposite points give a sum of 0 and u = pi.
    if (dot >= 0.0) {
        const Vec3d diff { pa.x - pb.x, pa.y - pb.y, pa.z - pb.z };
        u = 2.0 * asinClampedD(diff.length() / 2.0);
    } else {
        const Vec3d sum { pa.x + pb.x, pa.y + pb.y, pa.z + pb.z };
        u = kPi - 2.0 * asinClampedD(sum.length() / 2.0);
    }
    double x = 0.0;
    double w = 0.0;
    const double length = hyperbolicInterpolate(0.0, from.c / aspect, u, to.c / aspect, t, &x, &w);
    if (out != nullptr) {
        const double s = u == 0.0 ? 0.0 : x / u;
        // sin(k u) / sin(u) through sinc keeps u = 0 a plain linear blend.
        const double wa = (1.0 - s) * sinc((1.0 - s) * u) / sinc(u);
        const double wb = s * sinc(s * u) / sinc(u);
        const double px = wa * pa.x + wb * pb.x;
        const double py = wa * pa.y + wb * pb.y;
        const double pz = wa * pa.z + wb * pb.z;
        out->a = std::atan2(-px, -pz);
        out->b = std::atan2(py, std::sqrt(px * px + pz * pz));
        out->c = aspect * w;
        out->d = from.d + t * (to.d - from.d);
    }
    // The start heading is brought within half a turn of to.e before its bonus turns are added.
    // From 350 to 10 degrees it starts at -10 and sweeps 20; with one bonus turn it starts at 350
    // and sweeps 340 the other way.
    double ea = from.e - 2.0 * kPi * bonusTurns;
    if (std::isfinite(ea) && std::isfinite(to.e)) {
        // Bounded: a finite heading far from the other one takes many turns, not forever.
        ea = to.e + std::remainder(ea - to.e, 2.0 * kPi);
        if (ea > to.e + kPi)
            ea -= 2.0 * kPi;
        if (ea < to.e - kPi)
            ea += 2.0 * kPi;
    }
    ea += 2.0 * kPi * bonusTurns;
    if (out != nullptr) {
        out->e = ea + t * (to.e - ea);
        out->f = from.f + t * (to.f - from.f);
        out->g = from.g + t * (to.g - from.g);
    }
    const double dd = to.d - from.d;
    const double de = to.e - ea;
    const double df = to.f - from.f;
    const double dg = to.g - from.g;
    return std::sqrt(length * length + dd * dd + de * de + df * df + dg * dg);
}

double planFlyTo(const Matrix44d& from, const Matrix44d& to, double t, double aspect, Matrix44d* out, double bonusTurns)
{
    const ViewRecord a = decomposeViewMatrix(from);
    const ViewRecord b = decomposeViewMatrix(to);
    ViewRecord view;
    const double distance = viewDistance(a, b, t, aspect, out != nullptr ? &view : nullptr, bonusTurns);
    if (out != nullptr)
        *out = buildViewMatrix(view);
    return distance;
}

Matrix44d lookAtMatrix(const Vec3d& eye, const Vec3d& target, const Vec3d& up)
{
    Vec3d z;
    // z points from the target back to the eye, as the view looks along -z. up is normalised but
    // not made perpendicular to z, so the caller has to ensure that.
    z.normalize({ eye.x - target.x, eye.y - target.y, eye.z - target.z });
    Vec3d y;
    y.normalize(up);
    Vec3d x;
    x.normalize({ y.y * z.z - y.z * z.y, y.z * z.x - y.x * z.z, y.x * z.y - y.y * z.x });
    Matrix44d basis = kMatrix44dIdentity;
    const Vec3d* columns[3] = { &x, &y, &z };
    for (int column = 0; column < 3; ++column) {
        basis.m[column] = columns[column]->x;
        basis.m[4 + column] = columns[column]->y;
        basis.m[8 + column] = columns[column]->z;
    }
    Matrix44d result;
    result.makeTranslation(-eye.x, -eye.y, -eye.z);
    result.multiply(result, basis);
    return result;
}

bool isFiniteMatrix(const Matrix44d& m)
{
    for (double element : m.m) {
        if (!std::isfinite(element))
            return false;
    }
    return true;
}
