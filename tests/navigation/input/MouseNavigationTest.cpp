// Mouse navigation in the embedded window (800 x 600: the 3D view is the top
// 800 x 500, the control strip the bottom 100 pixels) and in the separate
// window: drags, clicks and grabs of every mode, hovering map objects, the
// context menu and the overlay's handles.
#include "common/base/GlobeMath.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/MapElem.h"
#include "navigation/Autopilots.h"
#include "navigation/ContextMenu.h"
#include "navigation/EvilCamera.h"
#include "navigation/LookAtCamera.h"
#include "navigation/RateCameras.h"
#include "navigation/input/FakeDrawables.h"
#include "navigation/input/InputWorld.h"

#include <cmath>
#include <deque>

namespace {

// The type value the fakes report when a test needs something that looks like a site. A fake that
// carries it is still not an mwSite, and the context menu test depends on that difference.
constexpr uint32_t kSiteType = 0x21000001;

// Answers the scene picks from a script, one answer per pick.
class ScriptedPicker : public ScenePicker {
public:
    // Ignores the ray and hands out the next scripted answer. Once the script runs out, each
    // further pick reports empty space, so a test must queue an answer before the mouse move that
    // is meant to hit something.
    mwDrawable* pick(const Vec3d&, const Matrix44d&, double, double, PointerTracker&) override
    {
        if (answers.empty())
            return nullptr;
        mwDrawable* answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Not owned: the tests keep the drawables alive while they are queued. A null entry scripts a
    // pick that hits nothing.
    std::deque<mwDrawable*> answers;
};

// A site that logs the pointer's enter and leave.
class LoggingSite : public mwSite {
public:
    // Keeps a reference to the caller's log, so the log must outlive the site. The name set here
    // is the text the menu test expects in the first menu item.
    explicit LoggingSite(std::vector<std::string>& eventLog)
        : log(eventLog)
    {
        name = u"Cafe";
    }
    void pointerEnter(PointerTracker*) override { log.push_back("enter site"); }
    void pointerLeave(PointerTracker*) override { log.push_back("leave site"); }
    std::vector<std::string>& log;
};

// Tests call the mouse handlers directly with window pixels, then read the outcome from the
// settings tree, the current camera and the hovered drawable. Handler effects can be checked at
// once, while camera motion needs a frame() after the move. Scene picks come from the script and
// ground picks from the current camera, so the two are independent.
class MouseNavigationTest : public InputWorld {
protected:
    void SetUp() override
    {
        // The base goes first: it sets the settings root that writeBool needs, creates the cameras
        // and resets the input handler that is configured below. Its TearDown takes the picker and
        // the GUI root away again.
        InputWorld::SetUp();
        // The overlay owner is not running: no handles to grab.
        writeBool(u"overlay.enable", false);
        getInputHandler().Enable();
        getInputHandler().OnSize(800, 600, 0, 0, 800, 0);
        setScenePicker(&picker);
    }

    // Pixels of a normalised view point.
    static int px(double mx) { return static_cast<int>(std::lround((mx + 1) * 400)); }
    // Pixel y counts upwards from the bottom of the window, so the strip takes 0 to 99 and the
    // view starts at 100: my = -1 gives 100, 0 gives 350 and 1 gives 600.
    static int py(double my) { return static_cast<int>(std::lround(100 + (my + 1) * 250)); }
    // Inverse of px, but only to the nearest pixel: px(0.02) is exactly 408, while py(0.006) falls
    // between 351 and 352. Expected ground points are therefore computed from the pixel that was
    // sent, not from the normalised value.
    static double nx(int x) { return x / 400.0 - 1; }
    static double ny(int y) { return (y - 100) / 250.0 - 1; }

    // Button 0 is the left one and 1 the right one, as the mouse.left and mouse.right settings
    // show.
    void press(int button, int x, int y) { handleMouseButton(button, true, x, y); }
    void release(int button, int x, int y) { handleMouseButton(button, false, x, y); }
    void move(int x, int y) { handleMouseMove(x, y); }

    // The globe point under a pixel, Cartesian.
    Vec3d groundAt(int x, int y)
    {
        // The pick goes through the camera that is current at the time of the call and leaves its
        // result in that model. The same pixel gives another point once the view has moved, so a
        // reference point has to be taken before the drag.
        mwMotionModel* model = view->current;
        model->pickEarthPoint(nx(x), ny(y));
        return model->pickedPointXYZ;
    }
    Vec3d vector(const char16_t* path)
    {
        // Starts as NAN so that a read which leaves v alone cannot pass: a distance computed from
        // NAN fails every less-than check.
        Vec3d v { NAN, NAN, NAN };
        readVector(path, v);
        return v;
    }
    // Straight-line distance, in units where the globe's radius is 1. It is not the distance along
    // the surface.
    static double distance(const Vec3d& a, const Vec3d& b)
    {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }

    ScriptedPicker picker;
    // Shared by the logging drawables of a test, so it also shows the order of events between
    // different objects.
    std::vector<std::string> log;
};

// Each step moves the pointer, runs a frame so that the camera can follow, and picks again under
// the new pixel. All steps compare with the one point taken before the press, so an error that
// builds up over the drag would show.
TEST_F(MouseNavigationTest, DragKeepsTheGrabbedPointUnderThePointer)
{
    const int x0 = px(0), y0 = py(0);
    const Vec3d grabbed = groundAt(x0, y0);
    press(0, x0, y0);
    EXPECT_EQ(view->current, cameras().evilCamera);
    EXPECT_TRUE(readBool(u"mouse.left"));
    EXPECT_TRUE(readBool(u"mouse.trigger"));
    for (int step = 1; step <= 4; ++step) {
        const int x = px(0.01 * step), y = py(0.006 * step);
        move(x, y);
        frame();
        EXPECT_TRUE(readBool(u"mouse.motion"));
        EXPECT_LT(distance(groundAt(x, y), grabbed), 1e-4) << step;
    }
    release(0, px(0.04), py(0.024));
    EXPECT_FALSE(readBool(u"mouse.left"));
    EXPECT_TRUE(readBool(u"mouse.release"));
    // mouse.x holds the normalised position, not the pixel: the release at pixel 416 reads as 416
    // / 400 - 1 = 0.04.
    EXPECT_NEAR(readFloat(u"mouse.x"), 0.04, 1e-6);
}

// A click in point mode writes the autopilot's target settings and makes the autopilot current. No
// frame runs between the click and the checks, so the target is read before any flight has moved
// the view.
TEST_F(MouseNavigationTest, PointClickRanges)
{
    writeInt(u"model.navMode", kPointMode);
    struct Case {
        const char* name;
        double range; // of the view before the click
        int button;
    };
    // Each button is tried from a near and a far view, because the resulting range has a limit for
    // each: a left click may not end below 1.01 near-sphere radii, even from 0.0002, and a right
    // click may not end beyond 10, even from 10.
    for (const Case& c : { Case { "left from near", 0.0002, 0 }, Case { "left from far", 10, 0 },
             Case { "right from far", 10, 1 }, Case { "right from near", 0.0002, 1 } }) {
        SCOPED_TRACE(c.name);
        // The previous case ended with the autopilot current, so the check at the end of the loop
        // would prove nothing without switching back here.
        cameras().evilCamera->activate();
        ASSERT_TRUE(view->setViewMatrix(buildFocusViewMatrix({ 0.3, 0.2, c.range, 0, 0, 0, 0 })));
        view->publish();
        press(c.button, px(0), py(0));
        release(c.button, px(0), py(0));
        const double range = number(u"export.autopilot.altitude");
        if (c.button == 0)
            EXPECT_GE(range, 1.01 * view->nearSphere.radius);
        else
            EXPECT_LE(range, 10.0);
        EXPECT_GT(range, 0.0);
        EXPECT_NEAR(number(u"export.autopilot.longitude"), view->longitude, 0.5);
        // The expected speed is the float 0.4 widened to double, about 0.400000006. Comparing
        // exactly with the double 0.4 would fail.
        EXPECT_EQ(number(u"export.autopilot.velocitude"), double(0.4f));
        EXPECT_EQ(view->current, cameras().autopilotCamera);
    }
}

// A press near an existing centre grabs it and drags it along with the radius kept; any other
// press starts a new circle of radius 0 that grows with the drag. The first part draws a circle,
// the second presses just inside and just outside the grab distance.
TEST_F(MouseNavigationTest, CircleGrabsItsCentreWithinSixPixels)
{
    writeInt(u"model.navMode", kCircleMode);
    writeVector(u"circle.center", { 10, 0, 0 }); // far off the screen
    press(0, px(0), py(0));
    EXPECT_TRUE(readBool(u"circle.enable"));
    EXPECT_EQ(number(u"circle.radius"), 0);
    const Vec3d centre = vector(u"circle.center");
    EXPECT_LT(distance(centre, groundAt(px(0), py(0))), 1e-9);
    move(px(0.05), py(0));
    const double radius = number(u"circle.radius");
    EXPECT_GT(radius, 0);
    release(0, px(0.05), py(0));

    struct Case {
        int dx;
        bool grabs;
    };
    // The presses land at x = 405 and 407 with the centre at 400, one on each side of the
    // six-pixel limit.
    for (const Case& c : { Case { 5, true }, Case { 7, false } }) {
        SCOPED_TRACE(c.dx);
        // Both values are restored for each case, since the drag before it has moved the centre or
        // replaced the circle.
        writeDouble(u"circle.radius", radius);
        writeVector(u"circle.center", centre);
        const int x = px(0) + c.dx, y = py(0);
        press(0, x, y);
        move(px(-0.05), py(0.02));
        if (c.grabs) {
            EXPECT_EQ(number(u"circle.radius"), radius) << "moving the centre keeps the radius";
            EXPECT_LT(distance(vector(u"circle.center"), groundAt(px(-0.05), py(0.02))), 1e-9);
        } else {
            EXPECT_LT(distance(vector(u"circle.center"), groundAt(x, y)), 1e-9);
            // The radii must differ because the drags do: the first circle was pulled 20 pixels,
            // from 400 to 420, and this one about 27, from (407, 350) to (380, 355).
            EXPECT_NE(number(u"circle.radius"), radius);
            EXPECT_GT(number(u"circle.radius"), 0);
        }
        release(0, px(-0.05), py(0.02));
    }
}

// The first drag lays down both ends. The second starts three pixels beside the end point, close
// enough to grab it, so begin has to stay where it was while end and distance change.
TEST_F(MouseNavigationTest, MeasureMovesTheGrabbedEnd)
{
    writeInt(u"model.navMode", kMeasureMode);
    const int ax = px(-0.05), ay = py(0), bx = px(0.05), by = py(0.01), cx = px(0.06), cy = py(-0.03);
    press(0, ax, ay);
    move(bx, by);
    release(0, bx, by);
    const Vec3d begin = vector(u"measurement.begin");
    EXPECT_LT(distance(begin, groundAt(ax, ay)), 1e-9);
    EXPECT_LT(distance(vector(u"measurement.end"), groundAt(bx, by)), 1e-9);
    const double first = number(u"measurement.distance");
    EXPECT_GT(first, 0);

    press(0, bx + 3, by);
    move(cx, cy);
    EXPECT_LT(distance(vector(u"measurement.begin"), begin), 1e-12) << "only the end moves";
    EXPECT_LT(distance(vector(u"measurement.end"), groundAt(cx, cy)), 1e-9);
    EXPECT_NE(number(u"measurement.distance"), first);
    release(0, cx, cy);
}

TEST_F(MouseNavigationTest, PickAndPolylineModes)
{
    // Zero, negative and NAN scales must still give a usable point. The mountain is far from this
    // pixel, so the pick lies on the bare globe and its length from the centre is 1.
    for (double scale : { 1.0, 0.0, -2.0, double(NAN) }) {
        SCOPED_TRACE(scale);
        writeInt(u"model.navMode", kPickMode);
        writeDouble(u"export.options.terrain.elevationScale", scale);
        press(0, px(0.02), py(0));
        release(0, px(0.02), py(0));
        EXPECT_TRUE(readBool(u"pick.enable"));
        const Vec3d p = vector(u"pick.point");
        EXPECT_NEAR(p.length(), 1.0, 1e-9) << "a bad scale counts as 1";
    }
    writeInt(u"model.navMode", kPolylineMode);
    struct Step {
        int button;
        int controls;
    };
    // A left click adds a control point, even on top of the last one, and a right click removes
    // one. The count runs 1, 2, 1, 0 and then stays at 0, where there is nothing left to remove;
    // the polyline stays enabled throughout.
    for (const Step& s : { Step { 0, 1 }, Step { 0, 2 }, Step { 1, 1 }, Step { 1, 0 }, Step { 1, 0 } }) {
        press(s.button, px(0.01), py(0.01));
        release(s.button, px(0.01), py(0.01));
        EXPECT_EQ(readInt(u"polyline.numControls"), s.controls);
        EXPECT_TRUE(readBool(u"polyline.enable"));
    }
}

// For each mode and button, the press must bring in the mode's own camera, and the drag must leave
// a finite view behind.
TEST_F(MouseNavigationTest, FlyAndLookAtModesTakeTheirCameras)
{
    struct Case {
        int navMode;
        int button;
        mwMotionModel* camera;
        const char16_t* published; // the vector setting the press writes, if any
    };
    const Case cases[] = {
        { kFlyMode, 0, cameras().flyoverCamera, nullptr },
        { kFlyMode, 1, cameras().flyoverCamera, nullptr },
        { kLookAtMode, 0, cameras().lookAtCamera, u"lookAt.eye" },
        { kLookAtMode, 1, cameras().lookAtCamera, u"lookAt.focus" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.navMode * 10 + c.button);
        // Starting from another camera makes the switch visible; two neighbouring cases share the
        // same target camera.
        cameras().evilCamera->activate();
        writeInt(u"model.navMode", c.navMode);
        // Filled with NAN first, so finite values afterwards prove that this case wrote the
        // vector.
        if (c.published != nullptr)
            writeVector(c.published, { NAN, NAN, NAN });
        // Cleared after the mode is set, so any entry found later comes from the press, the move
        // or the frame.
        shell.activity.clear();
        press(c.button, px(0.02), py(0.01));
        move(px(0.03), py(0.02));
        frame();
        EXPECT_EQ(view->current, c.camera);
        if (c.published != nullptr) {
            const Vec3d v = vector(c.published);
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        } else {
            EXPECT_FALSE(shell.activity.empty()) << "flying ends the idle tour";
        }
        release(c.button, px(0.03), py(0.02));
        EXPECT_FALSE(readBool(c.button == 0 ? u"mouse.left" : u"mouse.right"));
        EXPECT_TRUE(std::isfinite(view->longitude) && std::isfinite(view->altitude));
    }
}

// Drags the south edge's handle straight up and checks the bounds in degrees. Without shift only
// the south bound moves. With shift the north bound moves the opposite way and the width shrinks
// in proportion.
TEST_F(MouseNavigationTest, OverlayHandles)
{
    writeBool(u"overlay.enable", true);
    // The setting holds a pointer to nine handle points, which the tests overwrite in place. They
    // are placed without regard to the bounds, so a test decides alone which handle lies under the
    // pointer.
    Vec3d* points = static_cast<Vec3d*>(at(u"overlay.points")->getPtr());
    ASSERT_NE(points, nullptr);
    struct Case {
        const char* name;
        double north, south, east, west;
        bool shift;
    };
    const Case cases[] = {
        { "south edge", 20, 0, 0, 10, false },
        { "south edge with shift keeps the shape", 20, 0, 0, 10, true },
        { "an overlay of no height", 5, 5, 0, 10, true },
    };
    const int sx = px(0), sy = py(0), tx = px(0), ty = py(0.02);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cameras().evilCamera->activate();
        // All handles go far off the globe, then one is put under the press, so no other handle
        // can be grabbed by accident.
        for (int i = 0; i < 9; ++i)
            points[i] = { 10, 0, 0 };
        points[2] = groundAt(sx, sy);
        writeDouble(u"overlay.north", c.north);
        writeDouble(u"overlay.south", c.south);
        writeDouble(u"overlay.east", c.east);
        writeDouble(u"overlay.west", c.west);
        // Cleared for each case, so a true value afterwards comes from this drag.
        writeBool(u"overlay.updated", false);
        writeBool(u"gui.shift", c.shift);
        Vec3d from = groundAt(sx, sy), to = groundAt(tx, ty);
        cartesianToGeo(from);
        cartesianToGeo(to);
        // cartesianToGeo converts in place to units of 180 degrees, hence the factor. The drag
        // must be clearly more than nothing, or the expected bounds would equal the old ones and
        // the checks would pass without any movement.
        const double dlat = (to.y - from.y) * 180;
        ASSERT_GT(dlat, 0.1);

        press(0, sx, sy);
        move(tx, ty);
        release(0, tx, ty);
        EXPECT_TRUE(readBool(u"overlay.updated"));
        EXPECT_NEAR(number(u"overlay.south"), c.south + dlat, 1e-9);
        const double height = c.north - c.south, width = c.west - c.east;
        if (!c.shift) {
            EXPECT_EQ(number(u"overlay.north"), c.north);
            EXPECT_EQ(number(u"overlay.west"), c.west);
            continue;
        }
        EXPECT_NEAR(number(u"overlay.north"), c.north - dlat, 1e-9);
        // Keeps the ratio of height to width. With height 20, width 10 and dlat 2, the height
        // becomes 16 and each side gives up 10 * 2 / 20 = 1, so the width becomes 8. With no
        // height there is no ratio to keep, and the sides stay put.
        const double shrink = height != 0 ? width * dlat / height : 0;
        EXPECT_NEAR(number(u"overlay.west"), c.west - shrink, 1e-9);
        EXPECT_NEAR(number(u"overlay.east"), c.east + shrink, 1e-9);
    }
}

// Runs the other handles through one diagonal drag. Each case carries a function that turns the
// old bounds and the drag in degrees into the expected bounds. The drag moves along both axes, so
// an edge that wrongly followed the other axis would be noticed.
TEST_F(MouseNavigationTest, OverlayHandlesMoveTheirBounds)
{
    writeBool(u"overlay.enable", true);
    Vec3d* points = static_cast<Vec3d*>(at(u"overlay.points")->getPtr());
    ASSERT_NE(points, nullptr);
    struct Bounds {
        double north, south, east, west;
    };
    struct Case {
        const char* name;
        int handle;
        bool shift;
        Bounds before;
        // The bounds expected after a drag by (dlon, dlat) degrees.
        Bounds (*after)(const Bounds& b, double dlon, double dlat);
    };
    const Case cases[] = {
        { "centre moves all", 0, false, { 20, 0, 0, 10 },
            [](const Bounds& b, double dlon, double dlat) {
                // All four bounds shift by the same drag, so the size is unchanged.
                return Bounds { b.north + dlat, b.south + dlat, b.east + dlon, b.west + dlon };
            } },
        { "south-west corner", 1, false, { 20, 0, 0, 10 },
            [](const Bounds& b, double dlon, double dlat) {
                return Bounds { b.north, b.south + dlat, b.east, b.west + dlon };
            } },
        { "south-west corner with shift", 1, true, { 20, 0, 0, 10 },
            [](const Bounds& b, double dlon, double dlat) {
                // With shift the opposite corner mirrors the drag, so the overlay's centre stays
                // fixed. Width and height follow their own axes here; unlike the edges, a corner
                // does not keep the ratio.
                return Bounds { b.north - dlat, b.south + dlat, b.east - dlon, b.west + dlon };
            } },
        { "east edge with shift", 4, true, { 20, 0, 0, 10 },
            [](const Bounds& b, double dlon, double) {
                // The height follows the width: 20 * dlon / 10 is two degrees per degree. For dlon
                // = 1 the bounds become 18, 2, 1 and 9, still twice as high as wide.
                const double c = (b.north - b.south) * dlon / (b.west - b.east);
                return Bounds { b.north - c, b.south + c, b.east + dlon, b.west - dlon };
            } },
        { "west edge of an overlay of no width", 8, true, { 20, 0, 3, 3 },
            [](const Bounds& b, double dlon, double) {
                // No width means no ratio to scale the height by, so north and south stay and only
                // the two sides move apart.
                return Bounds { b.north, b.south, b.east - dlon, b.west + dlon };
            } },
        { "north edge of an overlay of no height", 6, true, { 4, 4, 0, 10 },
            [](const Bounds& b, double, double dlat) {
                return Bounds { b.north + dlat, b.south - dlat, b.east, b.west };
            } },
    };
    const int sx = px(0), sy = py(0), tx = px(0.03), ty = py(0.02);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cameras().evilCamera->activate();
        for (int i = 0; i < 9; ++i)
            points[i] = { 10, 0, 0 };
        points[c.handle] = groundAt(sx, sy);
        writeDouble(u"overlay.north", c.before.north);
        writeDouble(u"overlay.south", c.before.south);
        writeDouble(u"overlay.east", c.before.east);
        writeDouble(u"overlay.west", c.before.west);
        writeBool(u"gui.shift", c.shift);
        Vec3d from = groundAt(sx, sy), to = groundAt(tx, ty);
        cartesianToGeo(from);
        cartesianToGeo(to);
        // Worked out before the press, from the pixels and the old bounds only, so the drag cannot
        // influence its own expectation.
        const Bounds want = c.after(c.before, (to.x - from.x) * 180, (to.y - from.y) * 180);
        press(0, sx, sy);
        move(tx, ty);
        release(0, tx, ty);
        EXPECT_NEAR(number(u"overlay.north"), want.north, 1e-9);
        EXPECT_NEAR(number(u"overlay.south"), want.south, 1e-9);
        EXPECT_NEAR(number(u"overlay.east"), want.east, 1e-9);
        EXPECT_NEAR(number(u"overlay.west"), want.west, 1e-9);
    }
}

// Embedded, staying on the same object logs nothing, and moving from one to another logs the leave
// before the enter. In the separate window the hovered object changes just the same, but the
// objects are not told.
TEST_F(MouseNavigationTest, HoverEntersAndLeavesInOrder)
{
    LoggingDrawable a("a", log, kSiteType), b("b", log, kSiteType);
    struct Case {
        const char* name;
        bool separate;
        std::vector<std::string> events;
    };
    for (const Case& c : { Case { "embedded", false, { "enter a", "leave a", "enter b", "leave b" } },
             Case { "separate window", true, {} } }) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Refilled for each case, as the four moves use up the script. The last answer is null, so
        // the next case starts with nothing hovered.
        picker.answers = { &a, &a, &b, nullptr };
        std::vector<mwDrawable*> hovered;
        for (int i = 0; i < 4; ++i) {
            if (c.separate)
                separateWindowMouseMove(px(0.01 * i), py(0));
            else
                move(px(0.01 * i), py(0));
            hovered.push_back(hoveredDrawable());
            EXPECT_TRUE(readBool(u"mouse.passive"));
        }
        EXPECT_EQ(hovered, (std::vector<mwDrawable*> { &a, &a, &b, nullptr }));
        EXPECT_EQ(log, c.events);
    }
}

TEST_F(MouseNavigationTest, ReleaseOverAControlEndsTheRates)
{
    LoggingDrawable control("c", log, kButtonType);
    // GUI coordinates span the whole 600-pixel height, not just the 3D view: y = 30 gives 30 / 300
    // - 1 = -0.9.
    control.pos = { 0, -0.9, 0 };
    control.size = { 0.1, 0.1, 0 };
    control.mode = 0x10000 | 0x1000;
    RootDrawable root;
    root.children = { &control };
    setGuiRoot(&root);
    // The control strip's centre: GUI (0, -0.9) is pixel (400, 30).
    move(400, 30);
    ASSERT_EQ(guiTarget(), &control);
    for (const char16_t* rate : { u"gui.dx", u"gui.dy", u"gui.drot", u"gui.dzoom", u"gui.datt" })
        writeDouble(rate, 0.5);
    press(0, 400, 30);
    EXPECT_EQ(number(u"gui.dx"), 0) << "a solid control stops the pan";
    EXPECT_EQ(number(u"gui.dzoom"), 0.5);
    // Two pixels on, the pointer is still over the control, so this move with the button held is
    // logged as "sustain" and the release still reaches the control and clears all five rates.
    move(402, 31);
    release(0, 402, 31);
    for (const char16_t* rate : { u"gui.dx", u"gui.dy", u"gui.drot", u"gui.dzoom", u"gui.datt" })
        EXPECT_EQ(number(rate), 0) << toUtf8(rate);
    EXPECT_EQ(log, (std::vector<std::string> { "enter c", "trigger c", "sustain c", "release c" }));
}

// The menu runs inside the press handler, so input can arrive and the clicked object can vanish
// before the handler continues. The test first shows that a false site opens no menu, then does
// both of those things while a real site's menu is up.
TEST_F(MouseNavigationTest, RightPressOpensTheMenuModally)
{
    DrawableServices services;
    fillDrawableServices(services);
    setDrawableServices(services);
    // A drawable that only claims to be a site gets no menu.
    LoggingDrawable impostor("i", log, kSiteType);
    picker.answers = { &impostor };
    move(px(0), py(0));
    press(1, px(0), py(0));
    EXPECT_EQ(shell.menus.size(), 0u);
    EXPECT_EQ(hoveredDrawable(), nullptr);
    release(1, px(0), py(0));
    log.clear();

    // Allocated on the heap because the menu callback deletes it. The callback also nulls this
    // variable, which later proves that it ran.
    auto* site = new LoggingSite(log);
    picker.answers = { site };
    move(px(0), py(0));
    ASSERT_EQ(hoveredDrawable(), site);

    // While the menu is up the user moves and clicks, and the site's packet
    // is unloaded.
    shell.duringMenu = [&] {
        move(px(0.1), py(0.1));
        press(0, px(0.1), py(0.1));
        delete site;
        site = nullptr;
    };
    press(1, px(0), py(0));
    ASSERT_EQ(shell.menus.size(), 1u);
    EXPECT_EQ(shell.menus[0][0].text, u"Cafe");
    EXPECT_EQ(site, nullptr);
    EXPECT_NEAR(readFloat(u"mouse.x"), 0, 1e-6) << "input during the menu does not reach navigation";
    EXPECT_FALSE(readBool(u"mouse.left"));
    // No release was sent for the right press; the flag must be down once the menu has closed.
    EXPECT_FALSE(readBool(u"mouse.right"));
    // Counted since the start of the test, so the earlier press on the false site is included.
    EXPECT_EQ(shell.mainWindowShown, 2);
    EXPECT_EQ(hoveredDrawable(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string> { "enter site" })) << "no leave for a destroyed object";
    // The services are global, so an empty set is put back for the tests that follow.
    setDrawableServices(DrawableServices {});
}

// A right press here lets go of the hovered object without a menu and without a leave event.
TEST_F(MouseNavigationTest, SeparateWindowRightPressDropsTheObject)
{
    LoggingDrawable site("s", log, kSiteType);
    picker.answers = { &site };
    separateWindowMouseMove(px(0), py(0));
    ASSERT_EQ(hoveredDrawable(), &site);
    separateWindowMouseButton(1, true, px(0), py(0));
    EXPECT_EQ(hoveredDrawable(), nullptr);
    EXPECT_EQ(shell.mainWindowShown, 0) << "no menu";
    EXPECT_TRUE(log.empty());

    // Circle and pick modes only switch on over an object.
    writeInt(u"model.navMode", kCircleMode);
    // The first pick used up the script and the right press dropped the object, so it has to be
    // hovered again before the left press.
    picker.answers = { &site };
    separateWindowMouseMove(px(0), py(0));
    separateWindowMouseButton(0, true, px(0), py(0));
    EXPECT_TRUE(readBool(u"circle.enable"));
    EXPECT_EQ(number(u"circle.radius"), 0);
}

} // namespace
