/*
 * Derives the whole view state from one view matrix and shares it through the settings tree.
 * setViewMatrix checks a matrix, then computes eye, axes, focus, clip planes and culling box in an
 * order where later steps use earlier ones. A motion model hands in its matrix with
 * pushViewMatrix, which also stores it in the next ring slot; commit then moves to that slot and
 * publishes. Many settings receive the address of a member rather than a copy, so this object must
 * give the old pointers back before it goes.
 */
#include "navigation/ViewState.h"

#include "common/base/Clock.h"
#include "common/base/GlobeMath.h"
#include "common/base/Log.h"
#include "common/base/RayTests.h"
#include "common/base/ScalarMath.h"
#include "common/base/ViewRecord.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "navigation/TerrainQuery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Distances below this are treated as this when turned into levels: a level
// is a logarithm, and an eye on the ground would make it infinite.
constexpr double kSmallestViewRange = 1e-12;
// Schema defaults of root.view.minHorizonDistance and closestDistance (metres).
constexpr double kDefaultMinHorizon = 30000.0;
constexpr double kDefaultClosest = 2.0;
// A view looking more than this far from straight down is levelled.
constexpr double kPitchLimit = kPi / 2.0;
// The ring search of nearestGlobePoint covers 0.45 of the crop window each way.
constexpr double kRingExtent = 0.45;
constexpr int kRefinementPasses = 4;

Vec3d viewRow(const Matrix44d& m, int r)
{
    return { m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2] };
}
// Takes its argument by value because the conversion works in place. Longitude and latitude come
// out in half turns: 0.5 is 90 degrees.
Vec3d geoOf(Vec3d p)
{
    cartesianToGeo(p);
    return p;
}
// Each halving of the range adds one level: range 10 gives level 4, range 5 gives level 5.
double levelOf(double range)
{
    return 4.0 - std::log(0.1 * std::max(range, kSmallestViewRange)) * kLog2E;
}

// The old length does not matter, so rescaling the same vector on each viewport change builds up
// no error factor.
void scaleTo(Vec3d& v, double factor)
{
    v.normalize(v);
    v.scale(factor);
}

// The eight screen points of the ring, in search order.
constexpr double kRing[8][2] = { { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 } };

// The closed border polygon of the culling rays.
constexpr double kBorder[17][2]
    = { { -1, -1 }, { -0.5, -1 }, { 0, -1 }, { 0.5, -1 }, { 1, -1 }, { 1, -0.5 }, { 1, 0 }, { 1, 0.5 }, { 1, 1 },
          { 0.5, 1 }, { 0, 1 }, { -0.5, 1 }, { -1, 1 }, { -1, 0.5 }, { -1, 0 }, { -1, -0.5 }, { -1, -1 } };

} // namespace

// Note the result: 0 means inside and 1 outside, and a point exactly on the surface of a sphere
// with positive radius is outside. A negative radius marks an empty sphere and is handled first,
// because squaring would lose its sign.
int SphereQuery::containsPoint(const Vec3d& point) const
{
    if (radius < 0.0)
        return 1;
    if (radius == 0.0)
        return 0;
    const Vec3d d = point.minus(centre);
    return d.dot(d) < radius * radius ? 0 : 1;
}

ViewState::ViewState(const Matrix44d& initial, mwValue* root, TerrainQuery* terrainQuery)
    : terrain(terrainQuery)
    , seconds(getSeconds)
    , settingsRoot(root)
{
    orthoPerspMatrix = kMatrix44dIdentity;
    for (Matrix44d& slot : viewRing)
        slot = initial;
    // The settings are looked up before the first matrix is set, so that publish() has its
    // targets.
    bindSettings();
    if (!setViewMatrix(initial))
        setViewMatrix(buildViewMatrix(kStartViewRecord));
    // The ring is filled again with the matrix that was accepted, since the initial one may have
    // been refused and replaced by the start view.
    for (Matrix44d& slot : viewRing)
        slot = worldMatrix;
    publish();
    committed = 1;
}

ViewState::~ViewState()
{
    // The settings still point into this object. Each gets back the pointer it held before, and
    // its listeners are told, so none keeps an address that is about to die.
    for (PointerSetting& setting : pointers) {
        if (setting.value == nullptr)
            continue;
        setting.value->data.p = setting.original;
        setting.value->notifyChanged();
    }
    nearSphere.makeEmpty();
    cullingBox.makeEmpty();
}

void ViewState::bindSettings()
{
    if (settingsRoot == nullptr)
        return;
    // The paths must stay in the order of the PointerSlot values, because publish() picks a
    // setting by slot. A path that is not found leaves its slot null, and that value is then
    // simply not published.
    static constexpr const char16_t* kPaths[kPointerSlots] = { u"view.worldMatrix", u"view.forward", u"view.up",
        u"view.right", u"view.focus3D", u"view.geolocation", u"view.position", u"view.worldOrigin",
        u"view.worldMatrixDP", u"view.perspMatrix", u"view.orthoPerspMatrix" };
    for (int slot = 0; slot < kPointerSlots; ++slot) {
        mwValue* value = settingsRoot->find(kPaths[slot]);
        if (value == nullptr)
            continue;
        pointers[slot].value = value;
        pointers[slot].original = value->data.p;
    }
    // The same rule holds here for the ScalarSlot values.
    static constexpr const char16_t* kScalarPaths[kScalarSlots] = { u"model.longitude", u"model.latitude",
        u"model.altitude", u"model.level", u"model.attitude", u"model.heading", u"model.scale", u"view.altFocusLon",
        u"view.altFocusLat", u"view.altFocusAlt", u"view.visibilityLimit", u"view.near", u"view.far",
        u"view.focusDistance", u"view.focusLevel", u"view.cullingBox" };
    for (int slot = 0; slot < kScalarSlots; ++slot)
        scalars[slot] = settingsRoot->find(kScalarPaths[slot]);
}

void ViewState::publishPointer(PointerSlot slot, void* address)
{
    mwValue* value = pointers[slot].value;
    if (value == nullptr)
        return;
    value->data.p = address;
    // The address is usually the one already stored; the notification is what tells readers that
    // the contents behind it changed.
    value->notifyChanged();
}

bool ViewState::refuse(const char16_t* why)
{
    // Only the first refusal is logged, so a model that pushes a bad matrix every frame does not
    // flood the log. The counter still counts each one.
    if (refusedMatrices++ == 0)
        logPrintf(gErrorChannel, u"view state: refused %s view matrix; the previous view stays\n", why);
    return false;
}

bool ViewState::setViewport(float newWidth, float newHeight, float newFovx, bool forced)
{
    // The comparisons are written as !(x > 0) so that a NaN fails them too.
    if (!(newWidth > 0.0f) || !(newHeight > 0.0f) || !(newFovx > 0.0f) || !(newFovx < 180.0f)
        || !std::isfinite(newWidth) || !std::isfinite(newHeight))
        return false;
    if (newWidth == width && newHeight == height && newFovx == fovx && !forced)
        return true;
    // A size like 1e-30 by 1e30 passes the checks above but leaves no
    // projection: keep the old viewport unless the new one gives a finite one.
    const float newAspect = newWidth / newHeight;
    // Half angles are related by their tangents: a horizontal field of 90 degrees at aspect 2
    // gives atan(1 / 2) = 26.57, so 53.13 degrees vertically.
    const float newFovy = static_cast<float>(std::atan(std::tan(newFovx * kPi / 360.0) / newAspect) * 360.0 / kPi);
    const float oldAspect = aspect;
    const float oldFovy = fovy;
    // updateProjection reads these members, so the new values must go in before the result can be
    // tested. Width, height and fovx wait until the test has passed, which leaves only two members
    // to restore.
    aspect = newAspect;
    fovy = newFovy;
    updateProjection();
    if (!(newAspect > 0.0f) || !std::isfinite(newAspect) || !(newFovy > 0.0f) || !isFiniteMatrix(perspMatrix)
        || !isFiniteMatrix(widePerspMatrix)) {
        aspect = oldAspect;
        fovy = oldFovy;
        updateProjection();
        return false;
    }
    width = newWidth;
    height = newHeight;
    fovx = newFovx;
    scalingRatio = 600.0f / width;
    // Needs the new fovx and aspect. Focus and culling box keep their values until the next
    // setViewMatrix, whose ray memo will notice the changed viewport.
    scaleFrustumVectors();
    publish();
    if (settingsRoot != nullptr) {
        const std::pair<const char16_t*, float> viewport[] = { { u"view.scalingRatio", scalingRatio },
            { u"view.fovx", fovx }, { u"view.fovy", fovy }, { u"view.ratio", aspect } };
        for (const auto& [path, number] : viewport) {
            if (mwValue* value = settingsRoot->find(path))
                value->setFloat(number);
        }
    }
    return true;
}

void ViewState::scaleFrustumVectors()
{
    // The lengths are chosen so that forward + sx * right + sy * up points through screen point
    // (sx, sy), with both running from -1 to 1. At 90 degrees forward and right are both 0.707
    // long, so sx = 1 lies 45 degrees off the axis.
    const double half = fovx * kPi / 360.0;
    const double s = std::sin(half);
    const double c = std::cos(half);
    scaleTo(forward, c);
    scaleTo(levelForward, c);
    scaleTo(up, s / aspect);
    scaleTo(levelUp, s / aspect);
    scaleTo(right, s);
    scaleTo(levelRight, s);
}

void ViewState::updateProjection()
{
    auto frustum = [this](double fovyDegrees, Matrix44d& p) {
        const double t0 = nearDistance * std::tan(fovyDegrees * kPi / 360.0);
        const double r0 = t0 * aspect;
        // The crop window selects a part of the full frustum. A crop of -1 to 1 gives p.m[8] = 0;
        // the right half, 0 to 1, doubles p.m[0] and makes p.m[8] = 1.
        const double l = cropLeft * r0, r = cropRight * r0, b = cropBottom * t0, t = cropTop * t0;
        const double n = nearDistance, f = farDistance;
        p = Matrix44d {};
        p.m[0] = 2 * n / (r - l);
        p.m[5] = 2 * n / (t - b);
        p.m[8] = (r + l) / (r - l);
        p.m[9] = (t + b) / (t - b);
        p.m[10] = -(f + n) / (f - n);
        p.m[11] = -1.0;
        p.m[14] = -2 * f * n / (f - n);
    };
    frustum(fovy, perspMatrix);
    frustum(fovy + 50.0, widePerspMatrix);
}

void ViewState::bindFloors() const
{
    // The lookup is repeated while the horizon setting is missing, so one that is added later is
    // still found. After that it runs again only for another root.
    if (floorsRoot == settingsRoot && (settingsRoot == nullptr || horizonSetting != nullptr))
        return;
    floorsRoot = settingsRoot;
    horizonSetting = settingsRoot != nullptr ? settingsRoot->find(u"view.minHorizonDistance") : nullptr;
    closestSetting = settingsRoot != nullptr ? settingsRoot->find(u"view.closestDistance") : nullptr;
}

double ViewState::horizonFloor() const
{
    bindFloors();
    return metresToRadii * settingNumber(horizonSetting, kDefaultMinHorizon);
}

double ViewState::nearFloor() const
{
    bindFloors();
    return metresToRadii * settingNumber(closestSetting, kDefaultClosest);
}

// The focus and border rays depend only on the matrix, the field of view, the aspect and the crop,
// so the same view pushed again needs no new rays. Terrain is not part of the key and is picked on
// each call.
bool ViewState::rayMemoMatches(const Matrix44d& m, bool wantNearest) const
{
    // Bitwise comparison: a matrix that differs in any bit is a new view.
    const float crop[4] = { cropLeft, cropRight, cropBottom, cropTop };
    return rayMemo.valid && rayMemo.haveNearest == wantNearest && rayMemo.fovx == fovx && rayMemo.aspect == aspect
        && std::memcmp(rayMemo.crop, crop, sizeof crop) == 0 && std::memcmp(rayMemo.matrix.m, m.m, sizeof m.m) == 0;
}

bool ViewState::castLevelled(double sx, double sy, Vec3d& point) const
{
    // Uses the levelled axes at their frustum lengths, so scaleFrustumVectors must have run for
    // the current view first.
    return screenRay(sx, sy, position, levelForward, levelRight, levelUp, kVec3dZero, 1.0, point);
}

bool ViewState::setViewMatrix(const Matrix44d& m)
{
    // 1. Only a finite matrix with a finite inverse is taken.
    if (!isFiniteMatrix(m))
        return refuse(u"a non-finite");
    Matrix44d inverse;
    if (!inverse.setInverse(m) || !isFiniteMatrix(inverse))
        return refuse(u"a singular");
    const Vec3d eye = viewRow(inverse, 3);
    // An eye at the centre has no up direction, and the levelling below depends on one.
    if (eye.dot(eye) == 0.0)
        return refuse(u"an eye at the globe centre:");
    // Members change only from here on, so a refused matrix leaves the previous view whole.
    worldMatrix = m;
    inverseMatrix = inverse;

    // 2, 3, 4. Eye and frame.
    position = eye;
    // The third row of the inverse is the camera's backward axis, because the view looks along -z.
    forward = viewRow(inverse, 2).unit();
    forward.scale(-1.0);
    up = viewRow(inverse, 1).unit();
    right = viewRow(inverse, 0).unit();
    worldOrigin = position;
    Matrix44d translation;
    translation.makeTranslation(position.x, position.y, position.z);
    // The translation by the eye cancels the one inside m. What remains takes points relative to
    // worldOrigin, which keeps the numbers small near the eye.
    worldMatrixDP.multiply(translation, m);
    geolocation = geoOf(position);

    // 5, 6. The levelled frame: a view above the horizon is mirrored below it.
    const Vec3d u = position.unit();
    Vec3d f = viewRow(inverse, 2).unit();
    f.scale(-1.0);
    // theta is the angle from straight down: 0 looks at the globe centre, pi/2 is horizontal. At
    // 100 degrees the excess is 20 and alpha is 80, as far below the horizontal as the view was
    // above it.
    const double theta = acosClampedD(-u.dot(f));
    double excess = 0.0;
    if (theta > kPitchLimit)
        excess = theta < kPi - kPitchLimit ? theta - kPitchLimit : 2.0 * theta - kPi;
    const double alpha = theta - excess;
    levelMatrix = inverse;
    if (excess != 0.0) {
        const Matrix44d turnBack = quaternionMatrix(quaternionFromAxisAngle(u.cross(f), -excess));
        // The position is taken out during the turn and put back afterwards; otherwise the eye
        // would swing around the globe centre together with the axes.
        levelMatrix.m[12] = levelMatrix.m[13] = levelMatrix.m[14] = 0.0;
        levelMatrix.multiply(levelMatrix, turnBack);
        levelMatrix.m[12] = position.x;
        levelMatrix.m[13] = position.y;
        levelMatrix.m[14] = position.z;
    }
    levelRight = viewRow(levelMatrix, 0).unit();
    levelUp = viewRow(levelMatrix, 1).unit();
    levelForward = viewRow(levelMatrix, 2).unit();
    levelForward.scale(-1.0);

    // 7.
    scaleFrustumVectors();

    // 8. The view record.
    const ViewRecord record = decomposeViewMatrix(m);
    altitude = record.c;
    tilt = (record.d - record.f) * 180.0 / kPi;
    heading = (record.e - record.g) * 180.0 / kPi;
    level = levelOf(altitude);

    // 9, 10, 11, 12. Focus, moved towards the nearest globe point as the view leaves straight down.
    const double k = std::fabs(alpha) / (kPi / 2.0);
    const bool wantNearest = k > 1e-6;
    const bool memoHit = rayMemoMatches(m, wantNearest);
    if (!memoHit) {
        Vec3d focusPoint;
        castLevelled((cropLeft + cropRight) / 2.0, (cropBottom + cropTop) / 2.0, focusPoint);
        rayMemo.focusGeo = geoOf(focusPoint);
        if (wantNearest)
            rayMemo.nearestGeo = geoOf(nearestGlobePoint());
    }
    const Vec3d focusGeo = rayMemo.focusGeo;
    // These two are in degrees, while altFocusLon and altFocusLat stay in half turns: 0.25 here
    // becomes 45.
    longitude = focusGeo.x * 180.0;
    latitude = focusGeo.y * 180.0;
    Vec3d ground { focusGeo.x, focusGeo.y, 0.0 };
    if (wantNearest) {
        const Vec3d nearest = rayMemo.nearestGeo;
        ground.set(ground.x + k * (nearest.x - ground.x), ground.y + k * (nearest.y - ground.y),
            ground.z + k * (nearest.z - ground.z));
    }
    altFocusLon = ground.x;
    altFocusLat = ground.y;
    altFocusAlt = 0.0;

    // 13. The terrain under the alternative focus.
    Vec3d target { altFocusLon, altFocusLat, altFocusAlt };
    geoToCartesian(target);
    focus3D = target;
    Vec3f hit;
    // The first terrain on the way from the eye replaces the globe point, so a mountain in front
    // becomes the focus. Without terrain or a hit, the focus stays on the bare globe at altitude
    // 0.
    if (terrain != nullptr
        && terrain->pick({ float(position.x), float(position.y), float(position.z) },
            { float(target.x), float(target.y), float(target.z) }, hit)) {
        focus3D = { hit.x, hit.y, hit.z };
        const Vec3d hitGeo = geoOf(focus3D);
        altFocusLon = hitGeo.x;
        altFocusLat = hitGeo.y;
        altFocusAlt = hitGeo.z;
    }

    // 14, 15. Horizon and clip planes.
    const double h = std::fabs(geolocation.z);
    visibilityLimit = std::max(std::sqrt((1.0 + h) * (1.0 + h) - 1.0), horizonFloor());
    nearDistance = std::max(visibilityLimit / 4096.0, nearFloor());
    farDistance = 1.02 * visibilityLimit;

    // 16. Culling box from 48 border rays.
    // The box of their globe coordinates, as extending an empty box by each.
    if (!memoHit) {
        Vec3d border[48];
        for (int edge = 0; edge < 16; ++edge) {
            // Each edge gives its start and two inner points but not its end, which is the start
            // of the next edge. So 16 edges give 48 different points.
            for (int step = 0; step < 3; ++step) {
                const double s = step / 3.0;
                const double sx = kBorder[edge][0] + s * (kBorder[edge + 1][0] - kBorder[edge][0]);
                const double sy = kBorder[edge][1] + s * (kBorder[edge + 1][1] - kBorder[edge][1]);
                castLevelled(sx, sy, border[3 * edge + step]);
            }
        }
        geoBoundsOfCartesian(border, 48, rayMemo.boxMin, rayMemo.boxMax);
        // The key is written together with the box, after the focus values above, so a valid memo
        // holds the complete result for its key.
        rayMemo.valid = true;
        rayMemo.matrix = m;
        rayMemo.fovx = fovx;
        rayMemo.aspect = aspect;
        rayMemo.crop[0] = cropLeft;
        rayMemo.crop[1] = cropRight;
        rayMemo.crop[2] = cropBottom;
        rayMemo.crop[3] = cropTop;
        rayMemo.haveNearest = wantNearest;
    }
    cullingBox.min = rayMemo.boxMin;
    cullingBox.max = rayMemo.boxMax;
    // Seen from above a pole, the border rays may run around it without touching it, so the box is
    // extended to the pole, latitude 0.5 or -0.5.
    if (position.y >= 1.0)
        cullingBox.max.y = 0.5;
    else if (position.y <= -1.0)
        cullingBox.min.y = -0.5;
    // A very wide box may come from points on both sides of longitude 1 / -1: -0.99 and 0.99 span
    // 1.98 although they are close. The whole circle is taken, which may cull less but loses
    // nothing.
    if (cullingBox.max.x - cullingBox.min.x > 0.9) {
        cullingBox.min.x = -1.0;
        cullingBox.max.x = 1.0;
    }

    // 17. Near sphere.
    const Vec3d F { forward.x * nearDistance, forward.y * nearDistance, forward.z * nearDistance };
    const Vec3d R { right.x * nearDistance, right.y * nearDistance, right.z * nearDistance };
    const Vec3d U { up.x * nearDistance, up.y * nearDistance, up.z * nearDistance };
    // The sphere is centred halfway along the near vector and reaches 1.5 times as far as the
    // corner F + R + U, so it encloses that corner with room to spare.
    nearSphere.centre = { position.x + F.x / 2, position.y + F.y / 2, position.z + F.z / 2 };
    const Vec3d corner { position.x + F.x + R.x + U.x, position.y + F.y + R.y + U.y, position.z + F.z + R.z + U.z };
    nearSphere.radius = 1.5 * corner.minus(nearSphere.centre).length();

    // 18, 19, 20.
    updateProjection();
    focusDistance = position.minus(focus3D).length();
    focusLevel = levelOf(focusDistance);
    const double floor = std::sin(tilt * kPi / 180.0) * 1e-6;
    // The upper bound is applied last, so 16 holds in any case. The lower one grows with the tilt:
    // 30 degrees gives 5e-7.
    scale = std::min(std::max(focusDistance, floor), 16.0);
    return true;
}

Vec3d ViewState::nearestGlobePoint() const
{
    const double cx = (cropLeft + cropRight) / 2.0;
    const double cy = (cropBottom + cropTop) / 2.0;
    const double hx = kRingExtent * (cropRight - cropLeft);
    const double hy = kRingExtent * (cropTop - cropBottom);
    struct Sample {
        double sx, sy, distance;
        Vec3d point;
    };
    auto sample = [&](double sx, double sy) {
        Sample s { sx, sy, 0.0, {} };
        castLevelled(sx, sy, s.point);
        s.distance = s.point.minus(position).length();
        return s;
    };
    // Samples eight points on a rectangle inside the crop window, then narrows the search around
    // the closest. On equal distances the earlier point stays.
    Sample ring[8];
    int best = 0;
    for (int i = 0; i < 8; ++i) {
        ring[i] = sample(cx + kRing[i][0] * hx, cy + kRing[i][1] * hy);
        if (ring[i].distance < ring[best].distance)
            best = i;
    }
    Sample nearest = ring[best];
    // The neighbours wrap around the ring: for best = 0 they are 7 and 1.
    Sample sideA = ring[(best + 7) % 8];
    Sample sideB = ring[(best + 1) % 8];
    // Each pass halves the spacing, so four passes leave a sixteenth of it. Neighbours always
    // share a side of the rectangle, so the midpoints never leave its outline.
    for (int pass = 0; pass < kRefinementPasses; ++pass) {
        const Sample midA = sample((nearest.sx + sideA.sx) / 2, (nearest.sy + sideA.sy) / 2);
        const Sample midB = sample((nearest.sx + sideB.sx) / 2, (nearest.sy + sideB.sy) / 2);
        const Sample& closer = midB.distance < midA.distance ? midB : midA;
        if (closer.distance < nearest.distance) {
            // The new neighbours are the far end and the old best point, both half a step away.
            const Sample farEnd = &closer == &midA ? sideA : sideB;
            sideA = farEnd;
            sideB = nearest;
            nearest = closer;
        } else {
            sideA = midA;
            sideB = midB;
        }
    }
    return nearest.point;
}

bool ViewState::pushViewMatrix(const mwMotionModel* model, const Matrix44d& m)
{
    // Only the model in control may move the view; a push from another one changes nothing.
    if (model == nullptr || model != current)
        return false;
    if (!setViewMatrix(m))
        return false;
    committed = 0;
    // This is the slot after ringIndex, for example 0 after 3. Further pushes before commit()
    // overwrite the same slot, so the last one wins.
    viewRing[(ringIndex + 5) % 4] = m;
    return true;
}

void ViewState::commit()
{
    // After a push committed is 0 and the index advances: (3 - 0 + 5) % 4 = 0. Without one it is 1
    // and the index stays: (3 - 1 + 5) % 4 = 3.
    ringIndex = (ringIndex - committed + 5) % 4;
    publish();
    committed = 1;
}

void ViewState::publish()
{
    if (settingsRoot == nullptr)
        return;
    auto number = [this](ScalarSlot slot, double v) {
        if (mwValue* value = scalars[slot])
            value->setDouble(v);
    };
    auto single = [this](ScalarSlot slot, double v) {
        if (mwValue* value = scalars[slot])
            value->setFloat(static_cast<float>(v));
    };
    number(kModelLongitude, longitude);
    number(kModelLatitude, latitude);
    number(kModelAltitude, altitude);
    single(kModelLevel, level);
    number(kModelAttitude, tilt);
    number(kModelHeading, heading);
    number(kModelScale, scale);
    publishPointer(kWorldMatrix, &worldMatrix);
    publishPointer(kForward, &forward);
    publishPointer(kUp, &up);
    publishPointer(kRight, &right);
    publishPointer(kFocus3D, &focus3D);
    number(kAltFocusLon, altFocusLon);
    number(kAltFocusLat, altFocusLat);
    number(kAltFocusAlt, altFocusAlt);
    publishPointer(kGeolocation, &geolocation);
    publishPointer(kPosition, &position);
    number(kVisibilityLimit, visibilityLimit);
    number(kNear, nearDistance);
    number(kFar, farDistance);
    publishPointer(kWorldOrigin, &worldOrigin);
    publishPointer(kWorldMatrixDP, &worldMatrixDP);
    publishPointer(kPerspMatrix, &perspMatrix);
    publishPointer(kOrthoPerspMatrix, &orthoPerspMatrix);
    // Unlike the pointers above, the box is copied into the object the setting already holds, so
    // the destructor has nothing to restore for it.
    if (mwValue* box = scalars[kCullingBox]) {
        if (auto* target = static_cast<BoxQuery*>(box->data.p)) {
            target->set(cullingBox);
            box->notifyChanged();
        }
    }
    number(kFocusDistance, focusDistance);
    single(kFocusLevel, focusLevel);
}
