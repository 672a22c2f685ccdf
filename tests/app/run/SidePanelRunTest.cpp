// The side panel as a user meets it, in the program itself on the X display
// of the test run: the main frame shows data window 0 beside the globe with a
// close button in its corner; a click on that button through XTest folds the
// panel away and the globe's window widens into its room. Screenshots of the
// frame before and after the click are written to the test's folder
// (side-panel-before.png, side-panel-after.png).
#include "ProgramHarness.h"

#include <png.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace {

using namespace programrun;

// The frame's size at start-up, and where its layout puts the side panel in
// a frame of that size: the globe from x 38 up to 2 pixels before the data
// windows, which stand 57 pixels from the right edge, 215 wide, from y 92 to
// 172 above the bottom; their close button is the 14 x 14 top-right corner.
// Without the panel the globe reaches 40 pixels from the right edge.
constexpr int kFrameWidth = 800, kFrameHeight = 600;
constexpr int kGlobeWithPanel = kFrameWidth - 38 - 274;
constexpr int kGlobeAlone = kFrameWidth - 38 - 40;
constexpr int kDataLeft = kFrameWidth - 57 - 215, kDataRight = kFrameWidth - 57, kDataTop = 92;
constexpr int kDataBottom = kFrameHeight - 172;
constexpr int kCloseX = kDataRight - 7, kCloseY = kDataTop + 7;
// A point of data window 0 below its action buttons: the window's own
// background where no pane covers it: the panes' colour, COLORREF 0x66CCCB
// (blue 0x66, green 0xCC, red 0xCB), as the screen's 0xRRGGBB pixel.
constexpr int kPanelProbeX = (kDataLeft + kDataRight) / 2, kPanelProbeY = (kDataTop + kDataBottom) / 2;
constexpr unsigned long kPanelColour = 0xCBCC66;
constexpr unsigned long kFrameColour = 0x333333;
// The middle of the first page tab: 60 x 37 at 212 from the right edge, y 53.
constexpr int kFirstTabX = kFrameWidth - 212 - 30, kFirstTabY = 53 + 18;

bool near(unsigned long pixel, unsigned long colour)
{
    for (int shift : { 0, 8, 16 }) {
        const int a = int((pixel >> shift) & 0xFF), b = int((colour >> shift) & 0xFF);
        if (std::abs(a - b) > 8)
            return false;
    }
    return true;
}

class Screen {
public:
    Screen()
        : display_(XOpenDisplay(nullptr))
    {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Screen()
    {
        if (display_ == nullptr)
            return;
        // Out of the way of the next test's window.
        XTestFakeMotionEvent(display_, -1, 1279, 1023, 0);
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    bool open() const
    {
        int event, error, major, minor;
        return display_ != nullptr && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    // The program's main window (titled "Quorvex ..."), mapped, at its origin on the screen.
    bool findFrame()
    {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return false;
        for (unsigned i = 0; i < count && frame_ == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display_, children[i], &name) && name != nullptr && std::strncmp(name, "Quorvex", 7) == 0
                && XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
                frame_ = children[i];
            if (name != nullptr)
                XFree(name);
        }
        if (children != nullptr)
            XFree(children);
        Window child;
        return frame_ != 0 && XTranslateCoordinates(display_, frame_, root, 0, 0, &x_, &y_, &child);
    }
    void click(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, x_ + x, y_ + y, 0);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XSync(display_, False);
    }
    unsigned long pixel(int x, int y)
    {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_ + x, y_ + y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return ~0ul;
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return value;
    }
    // The frame as the screen shows it, as a PNG.
    bool save(const fs::path& path)
    {
        XImage* image
            = XGetImage(display_, DefaultRootWindow(display_), x_, y_, kFrameWidth, kFrameHeight, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        std::vector<uint8_t> rgb;
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                rgb.insert(rgb.end(), { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p) });
            }
        XDestroyImage(image);
        png_image png {};
        png.version = PNG_IMAGE_VERSION;
        png.width = kFrameWidth;
        png.height = kFrameHeight;
        png.format = PNG_FORMAT_RGB;
        return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    }

private:
    Display* display_;
    Window frame_ = 0;
    int x_ = 0, y_ = 0;
};

class SidePanelRun : public ProgramRun { };

// The width of the newest frame the program wrote of its globe window, 0 for none.
int lastFrameWidth(const Program& program)
{
    Picture picture;
    const fs::path last = program.lastFrame();
    return !last.empty() && readPpm(last, picture) ? picture.width : 0;
}

TEST_F(SidePanelRun, TheCloseButtonOfTheDataWindowFoldsThePanelAwayAndTheGlobeWidens)
{
    Screen screen;
    ASSERT_TRUE(screen.open()) << "this test needs an X server with XTest in $DISPLAY";
    Program program(top, { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) });
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();
    EXPECT_EQ(lastFrameWidth(program), kGlobeWithPanel);
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return near(screen.pixel(kPanelProbeX, kPanelProbeY), kPanelColour); }))
        << "data window 0 does not show: " << std::hex << screen.pixel(kPanelProbeX, kPanelProbeY);
    EXPECT_TRUE(screen.save("side-panel-before.png"));
    // Its first page tab (checked) and its close button are drawn.
    EXPECT_FALSE(near(screen.pixel(kFirstTabX, kFirstTabY), kFrameColour)) << "no first page tab";
    EXPECT_FALSE(near(screen.pixel(kCloseX, kCloseY), kPanelColour)) << "no close button";

    screen.click(kCloseX, kCloseY);
    const bool widened = waitUntil(top / "frames", [&] { return lastFrameWidth(program) == kGlobeAlone; });
    EXPECT_TRUE(screen.save("side-panel-after.png"));
    ASSERT_TRUE(widened) << "the globe's frames are " << lastFrameWidth(program) << " wide after the click";
    EXPECT_FALSE(near(screen.pixel(kPanelProbeX, kPanelProbeY), kPanelColour)) << "the panel still shows";
    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
}

} // namespace
