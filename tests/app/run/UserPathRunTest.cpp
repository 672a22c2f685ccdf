// The program as a user drives it, on the X display of the test run: keys
// typed through XTest move the view the way their arrows point.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace programrun;

// A second client of the test's X display that types and moves the pointer
// as a user would.
class User {
public:
    User()
        : display_(XOpenDisplay(nullptr))
    {
    }
    ~User()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    bool connected() const
    {
        int event, error, major, minor;
        return display_ != nullptr && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    void movePointer(int x, int y)
    {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XSync(display_, False);
    }
    void key(KeySym symbol, bool down)
    {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down ? True : False, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
};

struct ExitView {
    double longitude = NAN, latitude = NAN, level = NAN, heading = NAN, tilt = NAN;
};

// The view the program logged on its way out.
bool viewAtExit(const std::string& log, ExitView& view)
{
    const size_t at = log.find("the view at exit: ");
    return at != std::string::npos
        && std::sscanf(log.c_str() + at, "the view at exit: longitude %lf latitude %lf level %lf heading %lf tilt %lf",
               &view.longitude, &view.latitude, &view.level, &view.heading, &view.tilt)
        == 5;
}

TEST_F(ProgramRun, HoldingUpMovesTheViewNorth)
{
    User user;
    ASSERT_TRUE(user.connected()) << "these tests need an X server with XTest in $DISPLAY";
    Program program(top, {});
    ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
    user.movePointer(640, 400); // over the view: the keyboard follows the pointer without a window manager
    // Twelve frames of a held key: a frame turns by a tenth of a second of
    // the pan rate at most (under 7 degrees from the start view's height),
    // so the view stays short of the pole.
    const size_t before = program.frames();
    user.key(XK_Up, true);
    const bool moved = program.waitForFrames(before + 12);
    user.key(XK_Up, false);
    ASSERT_TRUE(moved) << program.errors();
    program.signal(SIGTERM);
    expectOrderedEnd(program);
    ExitView view;
    ASSERT_TRUE(viewAtExit(program.log(), view)) << program.log();
    EXPECT_GT(view.latitude, 0.01) << program.log();
    EXPECT_LT(view.latitude, 89.0);
    EXPECT_LT(std::fabs(std::remainder(view.heading, 360.0)), 1.0) << "the heading spun instead";
}

} // namespace
