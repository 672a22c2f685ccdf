// The overlays pane as a user meets it, in the program itself on the X
// display of the test run: a JPEG with its descriptor, dragged from another
// client (XDND) onto the globe, shows the side panel's overlays pane with the
// picture's row (overlays-pane-drop.png in the test's folder) and, after the
// flight to it, the picture drawn inside its bounds (the globe's own frames,
// overlays-pane-flight.png).
#include "ProgramHarness.h"
#include "common/dbase/overlays/TestPictures.h"
#include "platform/winx11/XdndSource.h"

#include <png.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace {

using namespace programrun;

// The frame's size, and where its layout puts the globe and data window 0:
// the globe from x 38, 488 wide; the data windows 215 wide from x 528, from
// y 92; a pane starts below the window's 22-row band, and the overlays
// pane's tree at (4, 26) of the pane, 205 x 70.
constexpr int kFrameWidth = 800, kFrameHeight = 600;
constexpr int kGlobeLeft = 38, kGlobeWidth = kFrameWidth - 38 - 274;
constexpr int kDataLeft = kFrameWidth - 57 - 215, kDataTop = 92;
constexpr int kTreeLeft = kDataLeft + 4, kTreeTop = kDataTop + 22 + 26;

bool isRed(const uint8_t* pixel)
{
    return pixel[0] > 180 && pixel[1] < 70 && pixel[2] < 70;
}

class Screen {
public:
    Screen()
        : display_(XOpenDisplay(nullptr))
    {
    }
    ~Screen()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    Display* display() const { return display_; }
    // The program's main window (titled "Quorvex ..."), mapped.
    Window findFrame()
    {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display_, children[i], &name) && name != nullptr && std::strncmp(name, "Quorvex", 7) == 0
                && XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
            if (name != nullptr)
                XFree(name);
        }
        if (children != nullptr)
            XFree(children);
        Window child;
        if (found != 0)
            XTranslateCoordinates(display_, found, root, 0, 0, &x_, &y_, &child);
        return found;
    }
    int x() const { return x_; }
    int y() const { return y_; }
    // The frame's pixels, RGB rows top-down.
    std::vector<uint8_t> grab()
    {
        std::vector<uint8_t> rgb;
        XImage* image
            = XGetImage(display_, DefaultRootWindow(display_), x_, y_, kFrameWidth, kFrameHeight, AllPlanes, ZPixmap);
        if (image == nullptr)
            return rgb;
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                rgb.insert(rgb.end(), { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p) });
            }
        XDestroyImage(image);
        return rgb;
    }

private:
    Display* display_;
    int x_ = 0, y_ = 0;
};

bool writePng(const fs::path& path, const uint8_t* rgb, int width, int height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb, 0, nullptr) != 0;
}

class OverlaysPaneRun : public ProgramRun { };

TEST_F(OverlaysPaneRun, AJpegDroppedOnTheGlobeIsListedInTheOverlaysPaneAndDrawnInsideItsBounds)
{
    Screen screen;
    ASSERT_NE(screen.display(), nullptr) << "this test needs an X server in $DISPLAY";
    Program program(top, { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) });
    expectGlobe(program);
    const Window frame = screen.findFrame();
    ASSERT_NE(frame, 0u) << program.errors();

    const fs::path pictures = top / "pictures";
    fs::create_directories(pictures);
    testpictures::writeFile(
        pictures / "red.jpg", testpictures::jpegBytes(256, 128, testpictures::plain({ 255, 0, 0, 255 })));
    testpictures::writeFile(pictures / "red.mwa",
        "<Quorvex>\r\n<OverlaySet>\r\n<Overlay>\r\n<Version> 1.0 </Version>\r\n<North> 30.0000000000 </North>\r\n"
        "<South> -10.0000000000 </South>\r\n<East> 60.0000000000 </East>\r\n<West> -20.0000000000 </West>\r\n"
        "<Transparency> 1.000 </Transparency>\r\n<URL> NONE </URL>\r\n</Overlay>\r\n</OverlaySet>\r\n</Quorvex>\r\n");

    // Drag the picture from another client and drop it on the globe.
    xdndtest::DropSource source(screen.display());
    const std::string list = "file://" + (pictures / "red.jpg").string() + "\r\n";
    Atom uriList = source.uriList;
    XChangeProperty(screen.display(), source.window, source.typeList, XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&uriList), 1);
    XSetSelectionOwner(screen.display(), source.selection, source.window, CurrentTime);
    source.send(frame, source.enter, 5L << 24, long(uriList), 0, 0);
    const long at = long(screen.x() + kGlobeLeft + kGlobeWidth / 2) << 16 | long(screen.y() + 250);
    source.send(frame, source.position, 0, at, CurrentTime, long(source.copy));
    std::optional<XClientMessageEvent> answer;
    ASSERT_TRUE(waitUntil(top, [&] { return (answer = source.serve(list)).has_value() || !program.running(); }));
    ASSERT_TRUE(answer.has_value()) << program.errors();
    ASSERT_EQ(answer->message_type, source.status);
    ASSERT_TRUE(answer->data.l[1] & 1) << "the globe takes files";
    source.send(frame, source.drop, 0, CurrentTime, 0, 0);
    answer.reset();
    ASSERT_TRUE(waitUntil(top, [&] { return (answer = source.serve(list)).has_value() || !program.running(); }));
    ASSERT_TRUE(program.waitForLog("dropped overlay \"" + (pictures / "red.jpg").string() + "\" loaded"))
        << program.log();

    // The overlays pane shows the picture's row: its name in dark text.
    auto rowText = [&] {
        const std::vector<uint8_t> rgb = screen.grab();
        int dark = 0;
        for (int y = kTreeTop; y < kTreeTop + 18 && !rgb.empty(); ++y)
            for (int x = kTreeLeft; x < kTreeLeft + 205; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * kFrameWidth + size_t(x)) * 3];
                dark += p[0] + p[1] + p[2] < 3 * 96;
            }
        return dark;
    };
    const bool listed = waitUntil(top / "frames", [&] { return rowText() > 20 || !program.running(); });
    const std::vector<uint8_t> shot = screen.grab();
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(writePng("overlays-pane-drop.png", shot.data(), kFrameWidth, kFrameHeight));
    EXPECT_TRUE(listed) << "no row in the overlays pane: " << rowText();

    // After the flight the view is centred on the overlay: red at the centre,
    // and the view's corners, outside its bounds, are not.
    Picture picture;
    auto centredOnRed = [&] {
        if (!readPpm(program.lastFrame(), picture) || picture.width <= 100 || picture.height <= 200)
            return false;
        return isRed(picture.at(picture.width / 2, (picture.height - 100) / 2));
    };
    const bool flown
        = waitUntil(top / "frames", [&] { return centredOnRed() || !program.running(); }) && centredOnRed();
    if (picture.width > 0)
        writePng("overlays-pane-flight.png", picture.rgb.data(), picture.width, picture.height);
    ASSERT_TRUE(flown) << program.lastFrame() << "\n" << program.errors();
    const int viewHeight = picture.height - 100;
    for (auto [cx, cy] : { std::pair { 12, 12 }, std::pair { picture.width - 13, 12 },
             std::pair { 12, viewHeight - 13 }, std::pair { picture.width - 13, viewHeight - 13 } })
        EXPECT_FALSE(isRed(picture.at(cx, cy))) << "corner " << cx << "," << cy;
    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
}

} // namespace
