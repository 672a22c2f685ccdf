// The settings-driven pan of the trackball (arrow keys, the drive pad, the
// joystick): each of the four directions moves the point under the view
// along the screen's own up or right direction and leaves the heading where
// a move along that great circle puts it, untilted and tilted, and near the
// poles where the globe's north and the screen's up part ways fastest.
#include "navigation/Autopilots.h"
#include "navigation/Cameras.h"
#include "navigation/EvilCamera.h"
#include "support/frames/FrameDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegrees = 180.0 / kPi;

double wrapDegrees(double angle)
{
    return std::remainder(angle, 360.0);
}

// The initial bearing (degrees clockwise from north) and the angular length
// (degrees) of the great circle from one point to another.
void greatCircle(double lon1, double lat1, double lon2, double lat2, double& bearing, double& length)
{
    const double p1 = lat1 / kDegrees, p2 = lat2 / kDegrees, dl = (lon2 - lon1) / kDegrees;
    bearing = std::atan2(
                  std::sin(dl) * std::cos(p2), std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl))
        * kDegrees;
    const double c = std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl);
    length = std::acos(std::clamp(c, -1.0, 1.0)) * kDegrees;
}

struct View {
    const char* name;
    double longitude, latitude, level, tilt, heading;
};

struct Pan {
    const char* name;
    double dx, dy;
    double bearingFromHeading; // where the view's centre should go, relative to the heading
};

class PanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        createCameras(world.root(), nullptr);
        view = cameras().viewState;
        driver = std::make_unique<FrameDriver>(world, *view);
    }
    void TearDown() override { destroyCameras(); }

    void jumpTo(const View& v)
    {
        ViewTarget target;
        target.setLongitude(v.longitude);
        target.setLatitude(v.latitude);
        target.setLevel(v.level);
        target.setTilt(v.tilt);
        target.setHeading(v.heading);
        target.setFlags(false, true, false);
        auto* autopilot = static_cast<mwVeskAutopilot*>(cameras().autopilotCamera);
        autopilot->activate();
        ASSERT_TRUE(autopilot->flyTo(target, 1.0));
        driver->frame();
        cameras().evilCamera->activate();
        driver->frame();
    }

    NavigationWorld world;
    ViewState* view = nullptr;
    std::unique_ptr<FrameDriver> driver;
};

TEST_F(PanTest, EachArrowMovesTheViewAlongTheScreenAndKeepsItsHeading)
{
    const View views[] = {
        { "untilted over the equator", 20, 0, 8, 0, 0 },
        { "untilted, heading 30", 20, 10, 8, 0, 30 },
        { "tilted 45", -60, 35, 8, 45, 0 },
        { "tilted 45, heading -120", 100, -20, 9, 45, -120 },
        { "tilted 70 from afar", 10, 20, 5, 70, 10 },
        { "near the north pole", 40, 88, 8, 0, 0 },
        { "near the north pole, tilted", 40, 85, 8, 45, 0 },
        { "near the south pole, heading 180", -10, -88, 8, 30, 180 },
    };
    const Pan pans[] = {
        { "up", 0.0, 0.5, 0 },
        { "down", 0.0, -0.5, 180 },
        { "left", -0.5, 0.0, -90 },
        { "right", 0.5, 0.0, 90 },
    };
    for (const View& v : views) {
        for (const Pan& p : pans) {
            SCOPED_TRACE(std::string(v.name) + ", " + p.name);
            jumpTo(v);
            ASSERT_NEAR(view->latitude, v.latitude, 1e-6);
            ASSERT_NEAR(wrapDegrees(view->heading - v.heading), 0.0, 1e-6);
            ASSERT_NEAR(view->tilt, v.tilt, 1e-6);
            const double longitude = view->longitude, latitude = view->latitude, heading = view->heading;
            mwEvilCamera* camera = cameras().evilCamera;
            for (int frame = 0; frame < 3; ++frame) {
                camera->pan(p.dx, p.dy, 0.0, 0.0, false);
                driver->frame();
            }
            double bearing = 0.0, moved = 0.0;
            greatCircle(longitude, latitude, view->longitude, view->latitude, bearing, moved);
            // A turn about the view's own axis spins the heading and leaves the centre.
            ASSERT_GT(moved, 1e-4) << "heading " << heading << " -> " << view->heading;
            EXPECT_NEAR(wrapDegrees(bearing - (heading + p.bearingFromHeading)), 0.0, 1.0)
                << "moved " << moved << " degrees to " << view->longitude << "," << view->latitude;
            // Along a great circle the heading turns by the move times the
            // tangent of the latitude at most; it never spins on its own.
            const double allowed
                = moved * std::fabs(std::tan(std::max(std::fabs(latitude), std::fabs(view->latitude)) / kDegrees))
                + 1e-6;
            EXPECT_LE(std::fabs(wrapDegrees(view->heading - heading)), allowed) << "moved " << moved;
            EXPECT_NEAR(view->tilt, v.tilt, 1e-6);
        }
    }
}

} // namespace
