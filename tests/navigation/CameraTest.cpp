// The cameras over the real settings tree, driven frame by frame at 1/60 s
// with a fake clock: key-frame paths, autopilots, trackball drags and
// coasting, viewpoint tilts, look-at, 3D mouse, flyover and the camera set.
#include "common/base/ViewRecord.h"
#include "common/registry/Value.h"
#include "navigation/Autopilots.h"
#include "navigation/Cameras.h"
#include "navigation/EvilCamera.h"
#include "navigation/LookAtCamera.h"
#include "navigation/RateCameras.h"
#include "navigation/ViewpointCamera.h"
#include "support/frames/FrameDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kCameraPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

bool finiteMatrix(const Matrix44d& m)
{
    return isFiniteMatrix(m);
}

// Rows of the rotation part are orthonormal.
void expectRigid(const Matrix44d& m)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double d = 0;
            for (int k = 0; k < 3; ++k)
                d += m.m[4 * i + k] * m.m[4 * j + k];
            EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-9) << i << "," << j;
        }
    }
}

TEST(KeyframePathTest, AdvanceEasesAndSnaps)
{
    // advance takes its step from the shared frameStep. At speed 1 a path at 0.5 moves by the full
    // 0.02 to 0.52; at 0.94 it is easing out and gets only half of that, 0.95; at 0.9999995 it
    // snaps to 1 instead of creeping on.
    frameStep = 0.02;
    KeyframePath path;
    struct Case {
        double from, to;
    };
    for (const Case& c : { Case { 0.5, 0.52 }, Case { 0.94, 0.95 }, Case { 0.9999995, 1.0 } }) {
        path.t = c.from;
        path.advance(1.0);
        EXPECT_NEAR(path.t, c.to, 1e-12) << c.from;
    }
    path.t = 0;
    for (int i = 0; i < 10000 && path.t < 1; ++i) {
        path.advance(1.0);
        ASSERT_LE(path.t, 1.0);
    }
    EXPECT_EQ(path.t, 1.0);
    frameStep = 0;
}

TEST(KeyframePathTest, TargetsAndKeys)
{
    ViewTarget target;
    // Level and range are two views of one value: range 10 is level 4, and one level more halves
    // the range. So level 5 is range 5 and level 24 is 10 / 2^20, and setting one updates the
    // other.
    target.setRange(10);
    EXPECT_NEAR(target.level, 4, 1e-12);
    target.setLevel(5);
    EXPECT_NEAR(target.range, 5, 1e-12);
    target.setLevel(24);
    EXPECT_NEAR(target.range, 10 * std::pow(2.0, -20), 1e-18);

    ViewTarget a, b, c;
    for (ViewTarget* k : { &a, &b, &c }) {
        k->setLongitude(10);
        k->setLatitude(20);
        k->setRange(1);
        k->setTilt(0);
        k->setHeading(0);
    }
    c.setLongitude(40);
    KeyframePath path;
    // The start value 0.5 makes both outcomes visible: equal middle keys put t at 1, as if the
    // flight were over, and good keys rewind it to 0. Only the middle pair matters, since the
    // accepted call has a equal to b and gives c twice.
    path.t = 0.5;
    path.loadKeys(a, b, b, c); // middle keys coincide
    EXPECT_EQ(path.t, 1.0);
    EXPECT_FALSE(path.keysValid);
    path.loadKeys(a, b, c, c);
    EXPECT_EQ(path.t, 0.0);
    EXPECT_TRUE(path.keysValid);
    EXPECT_EQ(path.knots[0], 0.0);
    EXPECT_EQ(path.knots[3], 1.0);

    EXPECT_TRUE(isKept(kKeepMarker));
    EXPECT_TRUE(isKept(kNaN));
    EXPECT_TRUE(isKept(-kInf));
    EXPECT_FALSE(isKept(-9999.9000001));
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ViewState comes with the cameras, so view can be fetched only after createCameras,
        // and the driver made only after view. A test that creates the cameras again must renew
        // both.
        createCameras(world.root(), nullptr);
        view = cameras().viewState;
        driver = std::make_unique<FrameDriver>(world, *view);
    }
    void TearDown() override { destroyCameras(); }

    // The cast is unchecked and holds only for the default autopilot. With alternateAutopilot set
    // the object has another type, so that test uses dynamic_cast on its own.
    mwVeskAutopilot* autopilot() { return static_cast<mwVeskAutopilot*>(cameras().autopilotCamera); }
    // Flies and runs frames until the flight ends; returns the frames.
    int fly(const ViewTarget& target, double speed)
    {
        autopilot()->activate(); // current first: activation ends any flight
        EXPECT_TRUE(autopilot()->flyTo(target, speed));
        return driver->runUntil([this] { return autopilot()->t >= 1.0; }, 100000);
    }
    static ViewTarget target(double lon, double lat, double level)
    {
        ViewTarget t;
        t.setLongitude(lon);
        t.setLatitude(lat);
        if (!std::isnan(level))
            t.setLevel(level);
        return t;
    }

    NavigationWorld world;
    ViewState* view = nullptr;
    std::unique_ptr<FrameDriver> driver;
};

TEST_F(CameraTest, CreateLeavesTheTrackballCurrentAndDestroyPointsSettingsBack)
{
    EXPECT_EQ(view->current, cameras().evilCamera);
    EXPECT_EQ(view->width, 800);
    EXPECT_EQ(view->fovx, 60);
    EXPECT_NEAR(cameras().viewpointCamera->speed, 2.0, 1e-12);
    EXPECT_NEAR(cameras().flyoverCamera->maxSpeed, 10000 * double(metresToRadii), 1e-9);
    EXPECT_TRUE(finiteMatrix(cameras().lookAtCamera->lookMatrix)); // eye = focus by default
    // While the cameras exist this setting points into the ViewState. destroyCameras takes the
    // ViewState away, so afterwards the setting must point at a matrix that stays; a later reader
    // would otherwise follow a dead pointer.
    EXPECT_EQ(world.at(u"view.worldMatrix")->getPtr(), &view->worldMatrix);
    destroyCameras();
    EXPECT_EQ(cameras().viewState, nullptr);
    EXPECT_NE(world.at(u"view.worldMatrix")->getPtr(), nullptr);
    EXPECT_EQ(static_cast<Matrix44d*>(world.at(u"view.worldMatrix")->getPtr())->m[0], 1.0);
    createCameras(world.root(), nullptr); // for TearDown
}

TEST_F(CameraTest, VeskFlightTimeline)
{
    autopilot()->activate();
    ASSERT_TRUE(autopilot()->flyTo(target(20, 30, 6), 1.0));
    // The first frame runs inside activate only when the view changed; count our own.
    double seconds = 0;
    // At speed 1 t grows as fast as the clock up to 0.88: 53 frames of 1/60 s give 0.883. The
    // limit of 5 s ends the loop if the flight does not move.
    while (autopilot()->t < 0.88 && seconds < 5) {
        driver->frame();
        seconds += FrameDriver::kFrame;
    }
    EXPECT_NEAR(seconds, 0.88, 2 * FrameDriver::kFrame);
    const int rest = driver->runUntil([this] { return autopilot()->t >= 1.0; }, 10000);
    ASSERT_GT(rest, 0);
    EXPECT_LT(rest * FrameDriver::kFrame, 1.6);
    EXPECT_EQ(autopilot()->rotation->mode, -1);
    EXPECT_NEAR(view->longitude, 20, 1e-6);
    EXPECT_NEAR(view->latitude, 30, 1e-6);
    EXPECT_NEAR(view->level, 6, 1e-6);
}

TEST_F(CameraTest, TenFlightsInARowEachEndOnTheirTarget)
{
    // Each flight starts where the one before it ended, so neighbours in the table matter: the
    // same place at another level, a one-degree hop over eight levels, a target beyond the 180
    // degree meridian (170 to -120), and a zoom of half a level.
    const double targets[10][3] = { { 20, 30, 6 }, { -40, 10, 5 }, { -40, 10, 9 }, { 100, -45, 4 }, { 101, -45, 12 },
        { 0, 0, 7 }, { 170, 60, 5 }, { -120, -70, 8 }, { -120, -70, 8.5 }, { 45, 5, 4.5 } };
    for (const auto& t : targets) {
        SCOPED_TRACE(t[0]);
        ASSERT_GT(fly(target(t[0], t[1], t[2]), 1.0), 0);
        EXPECT_NEAR(view->longitude, t[0], 1e-6);
        EXPECT_NEAR(view->latitude, t[1], 1e-6);
        EXPECT_NEAR(view->level, t[2], 1e-6);
        EXPECT_NEAR(world.at(u"model.longitude")->getDouble(), t[0], 1e-6);
    }
}

TEST_F(CameraTest, LevelOnlyTargetsFlyLinearlyAndJumpsApplyAtOnce)
{
    ViewTarget levelOnly;
    levelOnly.setLevel(7);
    ASSERT_TRUE(autopilot()->flyTo(levelOnly, 1.0));
    EXPECT_TRUE(autopilot()->zoom->linear);
    EXPECT_FALSE(autopilot()->rotation->targetSet);

    ViewTarget jump = target(30, 20, 2); // below level 4: raised to 4
    // With the second flag set the target is a jump, and a single frame must put the view on it.
    // Level 2 would be range 10 x 2^2 = 40; raised to level 4 it becomes 10.
    jump.setFlags(false, true, false);
    autopilot()->activate();
    ASSERT_TRUE(autopilot()->flyTo(jump, 1.0));
    driver->frame();
    EXPECT_NEAR(view->longitude, 30, 1e-6);
    EXPECT_NEAR(view->latitude, 20, 1e-6);
    EXPECT_NEAR(view->altitude, 10, 1e-9);
}

TEST_F(CameraTest, FlightsNeverGoBeyondRangeTen)
{
    // Level 1 stands for range 10 x 2^3 = 80, far outside the limit. The end condition also
    // records the highest altitude, because a path could rise above 10 on the way and still end
    // within it.
    const ViewTarget far = target(-150, 0, 1);
    autopilot()->activate();
    ASSERT_TRUE(autopilot()->flyTo(far, 1.0));
    double highest = 0;
    driver->runUntil(
        [&] {
            highest = std::max(highest, view->altitude);
            return autopilot()->t >= 1.0;
        },
        10000);
    EXPECT_LE(highest, 10 + 1e-9);
}

TEST_F(CameraTest, BadSpeedsAndTargetFieldsAreRefusedOrKept)
{
    for (double speed : { 0.0, -1.0, kNaN, kInf, -kInf })
        EXPECT_FALSE(autopilot()->flyTo(target(10, 10, 5), speed)) << speed;
    ViewTarget poisoned;
    poisoned.longitude = kNaN;
    poisoned.latitude = kInf;
    poisoned.level = -kInf;
    poisoned.tilt = kNaN;
    poisoned.heading = kNaN;
    EXPECT_FALSE(autopilot()->flyTo(poisoned, 1.0)); // nothing left to do
    // One usable field is enough for a flight. The others still hold NaN or infinities, which must
    // count as kept and not reach the world matrix.
    poisoned.latitude = 40;
    autopilot()->activate();
    ASSERT_TRUE(autopilot()->flyTo(poisoned, 1.0));
    driver->runUntil([this] { return autopilot()->t >= 1.0; }, 10000);
    EXPECT_TRUE(finiteMatrix(view->worldMatrix));
    EXPECT_NEAR(view->latitude, 40, 1e-6);
}

TEST_F(CameraTest, QuilPathTakesItsDurationOverFiveTimesTheSpeed)
{
    // createCameras picks the kind of autopilot from the setting, so the setting has to change
    // between destroying and creating. The old ViewState is gone by then, hence the new view and
    // driver.
    destroyCameras();
    world.at(u"alternateAutopilot")->setBool(true);
    createCameras(world.root(), nullptr);
    view = cameras().viewState;
    driver = std::make_unique<FrameDriver>(world, *view);
    auto* quil = dynamic_cast<mwQuilAutopilot*>(cameras().autopilotCamera);
    ASSERT_NE(quil, nullptr);
    quil->activate();
    // This autopilot answers false even for a flight it starts, so the test goes by duration and t
    // and not by the result.
    EXPECT_FALSE(quil->flyTo(target(60, 20, 6), 0.2));
    const double duration = quil->duration;
    ASSERT_GT(duration, 0.5);
    const int frames = driver->runUntil([quil] { return quil->t >= 1.0; }, 100000);
    // speed 0.2 x 5 = 1: the path takes its planned length in seconds.
    EXPECT_NEAR(frames * FrameDriver::kFrame, duration, 2 * FrameDriver::kFrame);
    EXPECT_NEAR(view->latitude, 20, 1e-6);
    EXPECT_NEAR(view->longitude, 60, 1e-6);
    EXPECT_FALSE(quil->flyTo(target(0, 0, 5), kNaN));
}

// A drag keeps the grabbed point under the pointer, on the bare globe and
// on a mountain whose top stands far above it.
TEST_F(CameraTest, DragKeepsTheGrabbedPointUnderThePointer)
{
    struct Case {
        const char* name;
        bool mountain;
    };
    for (const Case& c : { Case { "bare globe", false }, Case { "mountain", true } }) {
        SCOPED_TRACE(c.name);
        destroyCameras();
        MountainTerrain terrain(180, 0, 0.3, 0.6);
        createCameras(world.root(), c.mountain ? &terrain : nullptr);
        view = cameras().viewState;
        driver = std::make_unique<FrameDriver>(world, *view);
        mwEvilCamera* camera = cameras().evilCamera;
        // From range 10 the globe covers about 0.16 of the half-width: stay on it.
        const double path[][2] = { { 0.02, 0.01 }, { 0.03, 0.02 }, { 0.05, 0.04 }, { 0.01, 0.07 }, { -0.03, 0.02 } };
        // The last argument marks the press, which picks the point to hold. A picked length above
        // 1.05 shows that the ray hit the mountain and not the globe of radius 1.
        camera->rotateDrag(path[0][0], path[0][1], true);
        const Vec3d grabbed = camera->pickedPointXYZ;
        if (c.mountain) {
            EXPECT_GT(grabbed.length(), 1.05);
        }
        driver->frame();
        for (const auto& p : path) {
            camera->rotateDrag(p[0], p[1], false);
            driver->frame();
            // The grabbed globe point, seen through the new view, sits on the pointer's ray:
            // in eye space (p.x tan(fovx/2), p.y tan(fovx/2)/aspect, -1) up to scale.
            const Vec3d inEye = view->worldMatrix.transformPoint(grabbed);
            // The lengths of right and up against forward give the half-width and half-height of
            // the view at distance 1. With a horizontal field of 60 degrees sx is tan 30 = 0.577,
            // so a pointer at 0.05 needs x / -z = 0.0289.
            const double sx = view->right.length() / view->forward.length();
            const double sy = view->up.length() / view->forward.length();
            EXPECT_NEAR(inEye.x / -inEye.z, p[0] * sx, 1e-6);
            EXPECT_NEAR(inEye.y / -inEye.z, p[1] * sy, 1e-6);
        }
    }
}

TEST_F(CameraTest, CoastsOnlyAfterAQuickReleaseOverTheThreshold)
{
    mwEvilCamera* camera = cameras().evilCamera;
    struct Case {
        const char* name;
        double lastStep; // of the pointer before release
        double waitSeconds; // from the last move to the release
        bool coasts;
    };
    // A coast needs both a long enough last step and a release soon after it. The two refused
    // cases break one condition each: 0.2 s is too long a wait, 0.001 too short a step.
    const Case cases[] = { { "quick and long", 0.05, 0.05, true }, { "slow release", 0.05, 0.2, false },
        { "short last step", 0.001, 0.0, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->rotateDrag(0, 0, true);
        driver->frame();
        camera->rotateDrag(0.05, 0, false);
        driver->frame();
        camera->rotateDrag(0.05 + c.lastStep, 0, false);
        driver->frame();
        // Only the clock moves here, without a frame or a drag, so the wait does not count as
        // another move. tick then decides whether the drag turns into a coast.
        world.now += c.waitSeconds;
        camera->tick();
        const Matrix44d before = view->worldMatrix;
        driver->frame();
        driver->frame();
        bool changed = false;
        for (int i = 0; i < 16; ++i)
            changed |= view->worldMatrix.m[i] != before.m[i];
        EXPECT_EQ(changed, c.coasts);
        camera->stop();
        driver->frame();
    }
}

TEST_F(CameraTest, ZoomDragsStayWithinRangeTenAndSurviveAFocusAtTheEye)
{
    mwEvilCamera* camera = cameras().evilCamera;
    camera->zoomDrag(0, 0, true);
    camera->zoomDrag(0, 0.9, false); // drag up: farther away, but never beyond 10
    driver->frame();
    EXPECT_LE(view->altitude, 10 + 1e-9);
    camera->zoomDrag(0, -0.5, false); // drag down: closer
    driver->frame();
    EXPECT_LT(view->altitude, 10);
    // Thrown outwards: the coast stops at range 10.
    camera->zoomDrag(0, 0, true);
    driver->frame();
    camera->zoomDrag(0, 0.2, false);
    driver->frame();
    camera->tick();
    // Mode 0 is a running coast and -1 no motion. The 120 frames are two seconds, in which the
    // coast must run into range 10 and end there by itself.
    ASSERT_EQ(camera->zoom->mode, 0);
    for (int i = 0; i < 120; ++i) {
        driver->frame();
        ASSERT_LE(view->altitude, 10 + 1e-9);
    }
    EXPECT_EQ(camera->zoom->mode, -1);
    // The last argument is a focus distance of 0. The position must stay finite all the same, or
    // the next frame would carry the bad value into the world matrix.
    camera->zoom->drag(0, 0.7, false, 0.0);
    EXPECT_TRUE(std::isfinite(camera->zoom->position.z));
    driver->frame();
    EXPECT_TRUE(finiteMatrix(view->worldMatrix));
}

TEST_F(CameraTest, ViewpointTilts)
{
    ViewTarget close = target(10, 10, 12);
    fly(close, 1.0);
    mwViewpointCamera* camera = cameras().viewpointCamera;
    camera->activate();
    // Seen from a pivot at distance r from the centre, the edge of the unit globe lies asin(1 / r)
    // away from straight down, and that is the limit: r = 1.25 gives 0.927 rad, r = 1 a right
    // angle.
    EXPECT_NEAR(camera->maxTilt, std::asin(std::min(1.0, 1.0 / camera->pivot.length())), 1e-12);
    struct Case {
        double asked;
        bool immediate;
        double expected;
    };
    const Case cases[] = { { 0.5, true, 0.5 }, { -0.3, true, 0.0 }, { 10.0, true, camera->maxTilt },
        { kNaN, true, 0.0 }, { 0.7, false, 0.7 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        camera->setTilt(c.asked, c.immediate);
        EXPECT_EQ(camera->targetTilt, c.expected);
        if (c.immediate) {
            EXPECT_EQ(camera->t, 1.0);
            driver->frame();
        } else {
            EXPECT_EQ(camera->t, 0.0);
            driver->runUntil([camera] { return camera->t >= 1.0; }, 10000);
        }
        EXPECT_NEAR(view->tilt * kCameraPi / 180, c.expected, 1e-6);
    }
    // A pivot below the sphere (a pick into a basin) still gives a tilt limit.
    camera->pivot = { 0, 0.5, 0 };
    // Here 1 / 0.5 = 2 lies outside the domain of asin, which would give NaN as the limit and then
    // as the target.
    camera->setTilt(0.2, true);
    EXPECT_TRUE(std::isfinite(camera->targetTilt));
}

TEST_F(CameraTest, LookAtWithTheFocusOnTheEyesVertical)
{
    mwLookAtCamera* camera = cameras().lookAtCamera;
    struct Case {
        const char* name;
        Vec3d eye, focus;
    };
    // The first three cases leave the view without a usable frame of axes: either there is no
    // direction at all, or it runs along the line from the globe's centre through the eye, so that
    // its cross product with this vertical is zero. (1, 0, 2) is twice (0.5, 0, 1).
    const Case cases[] = { { "eye = focus", { 0, 0, 2 }, { 0, 0, 2 } }, { "straight below", { 0, 3, 0 }, { 0, 1, 0 } },
        { "straight above", { 0.5, 0, 1 }, { 1, 0, 2 } }, { "ordinary", { 0, 0, 2 }, { 0.3, 0, 1 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->activate(); // takes the view as it is
        camera->setEye(c.eye);
        camera->setFocus(c.focus);
        camera->updateView();
        driver->frame();
        expectRigid(view->worldMatrix);
        EXPECT_NEAR(view->position.x, c.eye.x, 1e-9);
        EXPECT_NEAR(view->position.y, c.eye.y, 1e-9);
        EXPECT_NEAR(view->position.z, c.eye.z, 1e-9);
        // With the trackball current in between, the next activate is a real change of camera.
        cameras().evilCamera->activate();
    }
}

TEST_F(CameraTest, SpaceMouseTz180MovesOneRangePerSecond)
{
    mwSpaceballCamera* camera = cameras().spaceballCamera;
    fly(target(0, 0, 6), 1.0);
    camera->activate();
    const double range = view->altitude;
    const Vec3d start = view->position;
    camera->setRates(0, 0, 180.0f / 180.0f, 0, 0, 0);
    driver->run(60);
    const Vec3d d { view->position.x - start.x, view->position.y - start.y, view->position.z - start.z };
    EXPECT_NEAR(d.length(), range, 1e-4 * range);
    camera->setRates(0, 0, 0, 0, 0, 0);
    const Matrix44d before = view->worldMatrix;
    EXPECT_FALSE(camera->step());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(view->worldMatrix.m[i], before.m[i]);
}

TEST_F(CameraTest, FlyoverSpeedSteeringAndRoll)
{
    mwFlyoverCamera* camera = cameras().flyoverCamera;
    camera->activate();
    const double max = camera->maxSpeed;
    // The third argument chooses what the drag controls, 1 the speed and 0 the steering. Speed is
    // (exp(s) - 1) x max. The pointer at -2 would make s = 2 and the speed 6.4 times the maximum,
    // so s stops at ln 2, where exp(s) - 1 is 1.
    camera->onMouseDrag(0, 0, 1, true);
    camera->onMouseDrag(0, 0.7, 1, false);
    EXPECT_NEAR(camera->s, -0.7, 1e-6);
    EXPECT_NEAR(camera->flightSpeed, (std::exp(-0.7) - 1) * max, 1e-9);
    EXPECT_NEAR(camera->flightSpeed / max, -0.503, 0.001);
    camera->onMouseDrag(0, -2.0, 1, false);
    EXPECT_EQ(camera->flightSpeed, max);
    EXPECT_NEAR(camera->s, std::log(2.0), 1e-12);

    camera->onMouseDrag(0.1f, 0.2f, 0, true);
    camera->onMouseDrag(0.3f, 0.1f, 0, false);
    EXPECT_NEAR(camera->yawRate, 0.2f, 1e-6);
    EXPECT_NEAR(camera->pitchRate, -0.1f, 1e-6);

    // Bank the view, stop yawing: the roll correction per frame is at most 0.1 dt.
    camera->stop();
    // Low and looking almost at the horizon, rolled by half a radian.
    Matrix44d banked = buildFocusViewMatrix({ kCameraPi, 0, 0.1, 1.5, 0, 0, 0 });
    // Multiplied on the right, the rotation about z acts in eye space: it rolls the picture and
    // leaves the eye where it is.
    banked.multiply(banked, rotationMatrix(2, 0.5));
    ASSERT_TRUE(view->pushViewMatrix(camera, banked));
    view->commit();
    // The normalised eye position is the local vertical, and its dot product with the view's right
    // axis is the sine of the bank, 0 when the horizon is level. right has to be normalised too,
    // because its length carries the width of the view.
    auto bank = [this] {
        Vec3d u = view->position, a = view->right;
        u.normalize(u);
        a.normalize(a);
        return std::asin(u.x * a.x + u.y * a.y + u.z * a.z);
    };
    const double before = bank();
    driver->frame();
    // The roll is at most 0.1 dt; the small pitch of 4 pi / 1000 x sin(bank) adds to what the bank does.
    EXPECT_LE(
        std::fabs(bank() - before), 0.1 * FrameDriver::kFrame + 0.012566370614359173 * std::fabs(std::sin(before)));
    EXPECT_LT(std::fabs(bank()), std::fabs(before));
}

} // namespace
