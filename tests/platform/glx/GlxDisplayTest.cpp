// Closing a display that GLX has used keeps Mesa's driver in the process, so
// that what the driver allocated for good stays reachable for the leak
// checker (XCloseDisplay alone unloads it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

// X headers last: Xlib's macros would rename GoogleTest's names.
#include "platform/glx/GlxDisplay.h"

namespace {

TEST(GlxDisplayTest, ClosingTheDisplayKeepsTheDriverItLoaded)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display (gl tests run under xvfb-run)";
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), nullptr, &count);
    ASSERT_NE(configs, nullptr) << "the display offers no pixel format";
    XFree(configs);
    const std::vector<std::string> drivers = loadedGlDriverLibraries();
    ASSERT_FALSE(drivers.empty()) << "choosing a pixel format loaded no GL driver";

    closeGlxDisplay(display);
    EXPECT_EQ(loadedGlDriverLibraries(), drivers);

    // A second display finds the driver still there and closes alike.
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    configs = glXChooseFBConfig(display, DefaultScreen(display), nullptr, &count);
    XFree(configs);
    closeGlxDisplay(display);
    EXPECT_EQ(loadedGlDriverLibraries(), drivers);
}

} // namespace
