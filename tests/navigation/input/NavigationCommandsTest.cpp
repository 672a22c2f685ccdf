// Settings become camera commands once per frame: rates every frame, targets
// and offsets once per write; the mode flags behave as radio buttons; the
// look-at requests aim the look-at camera.
#include "common/base/GlobeMath.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "navigation/EvilCamera.h"
#include "navigation/InputSettings.h"
#include "navigation/LookAtCamera.h"
#include "navigation/RateCameras.h"
#include "navigation/ViewpointCamera.h"
#include "navigation/input/InputWorld.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Most tests here write settings, call applyNavigationSettings themselves and look at the command
// that reached a camera, without updating the model. Tests that need real motion use frame()
// instead. Settings watched through callbacks take effect only when the test dispatches the queue.
class NavigationCommandsTest : public InputWorld {
protected:
    // Ends the frame: the main loop advances the change counter before it
    // pumps the input of the next one.
    void nextFrame() { changeCounter.fetch_add(1); }
};

// Both signs of the zoom rate must produce one autopilot flight whose level differs from the
// current one by rate times frame time.
TEST_F(NavigationCommandsTest, ZoomRateScalesWithTheFrame)
{
    for (double dzoom : { 0.5, -0.5 }) {
        SCOPED_TRACE(dzoom);
        autopilot->flights.clear();
        cameras().evilCamera->activate();
        // Set by hand, because frame() is not used here and the expected step depends on it.
        frameStep = 0.02;
        writeDouble(u"gui.dzoom", dzoom);
        applyNavigationSettings();
        nextFrame();
        ASSERT_EQ(autopilot->flights.size(), 1u);
        const ViewTarget& target = autopilot->flights[0].target;

        // The view looks straight down at the bare globe: the range is the
        // distance to the centre point, so the asked level is that view's
        // level plus 0.5 x 0.5 x 0.02 x 4 = 0.02 levels.
        mwMotionModel* picker = cameras().autopilotCamera;
        picker->pickEarthPoint(0, 0);
        Vec3d eye = view->position, p = picker->pickedPointXYZ;
        const double dist
            = std::sqrt((eye.x - p.x) * (eye.x - p.x) + (eye.y - p.y) * (eye.y - p.y) + (eye.z - p.z) * (eye.z - p.z));
        ASSERT_NEAR(number(u"model.altitude"), dist, 1e-9);
        // A level is a power of two in distance: 10 gives level 4 and 5 gives level 5. A positive
        // rate raises the level, so 0.02 levels bring the view about 1.4 percent nearer.
        EXPECT_NEAR(target.level - (4 - std::log2(0.1 * dist)), dzoom > 0 ? 0.02 : -0.02, 1e-9);
        EXPECT_TRUE(target.jump);
        EXPECT_TRUE(target.mode);
        EXPECT_EQ(autopilot->flights[0].speed, 2.0);
        EXPECT_EQ(view->current, autopilot);
        writeDouble(u"gui.dzoom", 0);
    }
}

TEST_F(NavigationCommandsTest, TiltRateIsClamped)
{
    struct Case {
        double attitude, datt, dt, degrees;
    };
    // A rate of 1 over 0.05 s tilts by 3 degrees. So 10 becomes 13, while 88 would reach 91 and
    // stops at 90, and 2 would reach -1 and stops at 0. The camera's own maxTilt, in radians, may
    // lower the result further.
    for (const Case& c : { Case { 88, 1, 0.05, 90 }, Case { 10, 1, 0.05, 13 }, Case { 2, -1, 0.05, 0 } }) {
        SCOPED_TRACE(c.attitude);
        frameStep = c.dt;
        writeDouble(u"model.attitude", c.attitude);
        writeDouble(u"gui.datt", c.datt);
        applyNavigationSettings();
        mwViewpointCamera* camera = cameras().viewpointCamera;
        EXPECT_EQ(view->current, camera);
        EXPECT_NEAR(camera->targetTilt, std::min(c.degrees * M_PI / 180, camera->maxTilt), 1e-12);
    }
}

// Writes to the autopilot's target settings are gathered until the settings are applied, then
// flown once. The later part writes only the longitude and still expects the earlier latitude,
// range, tilt, heading and speed, because a flight takes the whole target from the settings.
TEST_F(NavigationCommandsTest, TargetWritesFlyOncePerFrame)
{
    writeDouble(u"export.autopilot.latitude", 30);
    writeDouble(u"export.autopilot.altitude", 2);
    writeDouble(u"export.autopilot.attitude", 10);
    writeDouble(u"export.autopilot.rotatude", 5);
    writeDouble(u"export.autopilot.velocitude", 0.5);
    writeBool(u"export.autopilot.hyperbolic", true);
    applyNavigationSettings();
    nextFrame();
    EXPECT_EQ(autopilot->flights.size(), 1u) << "several writes in a frame fly once";
    applyNavigationSettings();
    nextFrame();
    EXPECT_EQ(autopilot->flights.size(), 1u) << "a consumed target does not fly again";

    autopilot->flights.clear();
    writeDouble(u"export.autopilot.longitude", 20);
    applyNavigationSettings();
    nextFrame();
    ASSERT_EQ(autopilot->flights.size(), 1u);
    const RecordingAutopilot::Flight& flight = autopilot->flights[0];
    EXPECT_EQ(flight.target.longitude, 20);
    EXPECT_EQ(flight.target.latitude, 30);
    EXPECT_NEAR(flight.target.range, 2, 1e-12);
    EXPECT_EQ(flight.target.tilt, 10);
    EXPECT_EQ(flight.target.heading, 5);
    EXPECT_FALSE(flight.target.jump);
    EXPECT_FALSE(flight.target.mode);
    EXPECT_TRUE(flight.target.hyperbolic);
    EXPECT_EQ(flight.speed, 0.5);
}

TEST_F(NavigationCommandsTest, OffsetFliesOnceAndResets)
{
    // Sets the speed and lets that write be consumed in a frame of its own. Any flight it causes
    // is cleared, so the count below covers the offset alone.
    writeDouble(u"export.autopilot.velocitude", 0.5);
    applyNavigationSettings();
    nextFrame();
    autopilot->flights.clear();

    const double longitude = number(u"model.longitude");
    // Written twice in one frame, the offset still applies once: the target is 10 degrees on, not
    // 20.
    writeDouble(u"gui.dlon", 10);
    writeDouble(u"gui.dlon", 10);
    applyNavigationSettings();
    nextFrame();
    ASSERT_EQ(autopilot->flights.size(), 1u);
    EXPECT_NEAR(autopilot->flights[0].target.longitude, longitude + 10, 1e-12);
    EXPECT_TRUE(autopilot->flights[0].target.mode);
    // Applying the offset writes it back to zero. That is itself a write, so the next frame checks
    // that it starts no second flight.
    EXPECT_EQ(number(u"gui.dlon"), 0);
    applyNavigationSettings();
    nextFrame();
    EXPECT_EQ(autopilot->flights.size(), 1u) << "the zeroing is not a new offset";
}

// The pan rate is written once and keeps moving the view in later frames. It is cleared before the
// rotation rate is set, so that the last frame has only the rotation to act on and the viewpoint
// camera takes over.
TEST_F(NavigationCommandsTest, RatesRunEveryFrameUntilCleared)
{
    writeDouble(u"gui.dx", 0.5);
    frames(3);
    EXPECT_EQ(view->current, cameras().evilCamera);
    const double longitude = view->longitude;
    frames(3);
    EXPECT_NE(view->longitude, longitude);
    writeDouble(u"gui.dx", 0);
    writeDouble(u"gui.drot", 30);
    frame();
    EXPECT_EQ(view->current, cameras().viewpointCamera);
}

TEST_F(NavigationCommandsTest, ModeFlagsAreRadioButtons)
{
    wireViewControllerCallbacks(&queue);
    struct Case {
        const char16_t* path;
        bool value;
        int navMode;
        bool track, point, fly;
    };
    // The cases run in order and each starts from the mode the last one left. The final row writes
    // false to a fly flag that is already false while track mode is on, and still ends in fly
    // mode: a write of either value selects its mode.
    const Case cases[] = {
        { u"model.flyMode", true, kFlyMode, false, false, true },
        { u"model.pointMode", true, kPointMode, false, true, false },
        { u"model.trackMode", true, kTrackMode, true, false, false },
        // Switched off, it switches itself on again.
        { u"model.trackMode", false, kTrackMode, true, false, false },
        { u"model.flyMode", false, kFlyMode, false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.path) + (c.value ? " on" : " off"));
        writeBool(c.path, c.value);
        queue.dispatch();
        EXPECT_EQ(readInt(u"model.navMode"), c.navMode);
        EXPECT_EQ(readBool(u"model.trackMode"), c.track);
        EXPECT_EQ(readBool(u"model.pointMode"), c.point);
        EXPECT_EQ(readBool(u"model.flyMode"), c.fly);
        EXPECT_EQ(view->current,
            c.navMode == kFlyMode ? static_cast<mwMotionModel*>(cameras().flyoverCamera) : cameras().evilCamera);
        // Selecting a mode also writes the other flags. A second dispatch must find nothing to
        // run, or the flags would keep triggering each other.
        EXPECT_EQ(queue.dispatch(), 0) << "the radio writes run no callback";
    }
}

TEST_F(NavigationCommandsTest, LookAtRequests)
{
    wireViewControllerCallbacks(&queue);
    writeDouble(u"export.options.terrain.elevationScale", 2);
    // The vectors are changed through their pointers, which bypasses the settings' own writes.
    // That is why each request below needs an explicit notifyChanged before the queue is
    // dispatched.
    Vec3d* eyeBack = static_cast<Vec3d*>(at(u"lookAt.eyeBack")->getPtr());
    Vec3d* focusBack = static_cast<Vec3d*>(at(u"lookAt.focusBack")->getPtr());
    ASSERT_NE(eyeBack, nullptr);
    ASSERT_NE(focusBack, nullptr);

    // No direction: ignored, the view stays as it was.
    *eyeBack = { 0, 0, 0 };
    *focusBack = { 0, 0, 0 };
    at(u"lookAt.eyeBack")->notifyChanged();
    queue.dispatch();
    EXPECT_EQ(view->current, cameras().evilCamera);

    *eyeBack = { 0, 0, -1.1 };
    *focusBack = { 0, 0, 0 };
    at(u"lookAt.eyeBack")->notifyChanged();
    queue.dispatch();
    mwLookAtCamera* lookAt = cameras().lookAtCamera;
    EXPECT_EQ(view->current, lookAt);
    const Vec3d eye = lookAt->getEye(), focus = lookAt->getFocus();
    // The eye is 1.1 from the centre, a height of 0.1 above the unit globe. Scale 2 makes that
    // 0.2, so the eye ends 1.2 out along the same direction.
    EXPECT_NEAR(eye.z, -1.2, 1e-9) << "the height above the globe doubles";
    // A focus with no direction takes the eye's, at the ground.
    EXPECT_NEAR(focus.z, -1.0 + (0 - -1.0) * 2, 1e-9);
}

// Stop must cancel motion that is already under way. The pan rate is cleared first, since it would
// start the camera again in the next frame, and pendingMove is set so that the model still has
// something to stop.
TEST_F(NavigationCommandsTest, StopStopsTheCurrentModel)
{
    wireViewControllerCallbacks(&queue);
    writeDouble(u"gui.dx", 0.5);
    frames(2);
    writeDouble(u"gui.dx", 0);
    cameras().evilCamera->pendingMove = true;
    writeBool(u"state.stop", true);
    queue.dispatch();
    // One frame lets the stop take effect; the longitude read after it must then hold for five
    // more.
    frames(1);
    const double longitude = view->longitude;
    frames(5);
    EXPECT_NEAR(view->longitude, longitude, 1e-12);
}

// Numbers from devices and other programs reach integer settings: those out
// of an integer's range take its nearest end, and not a number leaves the
// setting as it was (the sanitizer build stops at any undefined conversion).
using InputSettingsHostile = InputWorld;

TEST_F(InputSettingsHostile, NumbersOutOfAnIntegersRange)
{
    // Both settings receive the same numbers, so each case shows the signed and the unsigned
    // limits side by side.
    mwValue* signedSetting = mwValue::create(gIntType, u"hostileInt", world.root(), nullptr);
    mwValue* unsignedSetting = mwValue::create(gUintType, u"hostileUint", world.root(), nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN(), infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double given;
        int32_t signedKept;
        uint32_t unsignedKept;
    };
    // Fractions are cut towards zero, so 7.9 gives 7 and -7.9 gives -7, or 0 when unsigned. 3e9 is
    // too large for the signed setting but fits the unsigned one; 5e9 is too large for both. The
    // NAN case must stay directly after the negative infinity, because it expects the values that
    // case left behind.
    const Case cases[] = {
        { 7.9, 7, 7 }, { -7.9, -7, 0 }, { 3e9, INT32_MAX, 3000000000u }, { 5e9, INT32_MAX, UINT32_MAX },
        { -3e9, INT32_MIN, 0 }, { 1e300, INT32_MAX, UINT32_MAX }, { infinity, INT32_MAX, UINT32_MAX },
        { -infinity, INT32_MIN, 0 }, { nan, INT32_MIN, 0 }, // refused: the last case's values stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        setSettingNumber(signedSetting, c.given);
        setSettingNumber(unsignedSetting, c.given);
        EXPECT_EQ(signedSetting->getInt(), c.signedKept);
        EXPECT_EQ(unsignedSetting->getUint(), c.unsignedKept);
    }
}

} // namespace
