// The overlays pane as a user meets it, in the program itself on the X
// display of the test run: a JPEG with its descriptor, dragged from another
// client (XDND) onto the globe, or the descriptor handed over by a second
// start, shows the side panel's overlays pane with the picture's row
// (overlays-pane-*.png in the test's folder) and, after the flight to it, the
// picture drawn inside its bounds (the globe's own frames). With that overlay
// deleted through its menu (XTest), an address typed into the address dialog
// fetches a picture from nginx on loopback and the name typed into the save
// dialog keeps it: the pane's box says so (scripted, in the log).
#include "ProgramHarness.h"
#include "XUser.h"
#include "common/dbase/overlays/TestPictures.h"
#include "data/e2e/NginxPeer.h"
#include "platform/winx11/XdndSource.h"

#include <png.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <memory>
#include <set>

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
// The pane's address button, 68 x 22 at (72, 1) of the pane.
constexpr int kAddressButtonX = kDataLeft + 72 + 34, kAddressButtonY = kDataTop + 22 + 1 + 11;

bool isRed(const uint8_t* pixel)
{
    return pixel[0] > 180 && pixel[1] < 70 && pixel[2] < 70;
}

class Screen {
public:
    Screen()
        : display_(XOpenDisplay(nullptr))
    {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // windows come and go during a walk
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
        Window found = 0;
        for (Window window : topLevels()) {
            char* name = nullptr;
            if (found == 0 && XFetchName(display_, window, &name) && name != nullptr
                && std::strncmp(name, "Quorvex", 7) == 0)
                found = window;
            if (name != nullptr)
                XFree(name);
        }
        Window child;
        if (found != 0)
            XTranslateCoordinates(display_, found, DefaultRootWindow(display_), 0, 0, &x_, &y_, &child);
        return found;
    }
    int x() const { return x_; }
    int y() const { return y_; }
    // A click of `button` at (x, y) of the frame.
    void click(int x, int y, unsigned button = 1)
    {
        XTestFakeMotionEvent(display_, -1, x_ + x, y_ + y, CurrentTime);
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
    }
    // The mapped windows that no window manager would frame (menus, tips).
    std::set<Window> popups()
    {
        std::set<Window> found;
        for (Window window : topLevels()) {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes(display_, window, &attributes) && attributes.override_redirect)
                found.insert(window);
        }
        return found;
    }
    // A click at the centre of a window of the screen.
    void clickCentre(Window window)
    {
        XWindowAttributes attributes {};
        Window child;
        int x = 0, y = 0;
        XGetWindowAttributes(display_, window, &attributes);
        XTranslateCoordinates(
            display_, window, DefaultRootWindow(display_), attributes.width / 2, attributes.height / 2, &x, &y, &child);
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }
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
    // The root's mapped children.
    std::vector<Window> topLevels()
    {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned count = 0;
        std::vector<Window> mapped;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return mapped;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
                mapped.push_back(children[i]);
        }
        if (children != nullptr)
            XFree(children);
        return mapped;
    }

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

// Text typed through XTest, a key for each character (Latin-1 keysyms are
// the characters' codes); Shift where the keyboard has the character on its
// second level.
void typeText(Display* display, const std::string& text)
{
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (char c : text) {
        const KeySym symbol = KeySym(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display, symbol);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(display, code, 1, &perCode);
        const bool shifted = map != nullptr && perCode > 0 && map[0] != symbol;
        if (map != nullptr)
            XFree(map);
        if (shifted)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XSync(display, False);
}

// The program at the frame's size on the globe, the pane's steps as a user
// takes them, and what the screen shows after each.
class OverlaysPaneRun : public ProgramRun {
protected:
    void SetUp() override
    {
        ASSERT_NE(screen.display(), nullptr) << "this test needs an X server in $DISPLAY";
        program = std::make_unique<Program>(top,
            std::vector<std::string> {
                "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) });
        expectGlobe(*program);
        frame = screen.findFrame();
        ASSERT_NE(frame, 0u) << program->errors();
        pictures = top / "pictures";
        fs::create_directories(pictures);
        // A red picture placed over part of the globe: its corners are off the view after the flight.
        testpictures::writeFile(
            pictures / "red.jpg", testpictures::jpegBytes(256, 128, testpictures::plain({ 255, 0, 0, 255 })));
        testpictures::writeFile(pictures / "red.mwa",
            "<Quorvex>\r\n<OverlaySet>\r\n<Overlay>\r\n<Version> 1.0 </Version>\r\n<North> 30.0000000000 </North>\r\n"
            "<South> -10.0000000000 </South>\r\n<East> 60.0000000000 </East>\r\n<West> -20.0000000000 </West>\r\n"
            "<Transparency> 1.000 </Transparency>\r\n<URL> NONE "
            "</URL>\r\n</Overlay>\r\n</OverlaySet>\r\n</Quorvex>\r\n");
    }

    // A second start with the descriptor on its command line, in the same
    // user's folders: it hands the file to this one and ends.
    void handOver(const fs::path& descriptor)
    {
        const fs::path secondTop = top / "second";
        fs::create_directories(secondTop);
        for (const char* shared : { "config", "cache", "run" })
            fs::create_directory_symlink(top / shared, secondTop / shared);
        Program second(secondTop, { descriptor.string() });
        EXPECT_EQ(second.wait(), 0) << second.errors();
        ASSERT_TRUE(program->waitForLog("handOffArguments: overlaid \"" + descriptor.string() + "\""))
            << program->log();
    }

    // Dark pixels (text) in the first row of the overlays pane's list.
    int rowText()
    {
        const std::vector<uint8_t> rgb = screen.grab();
        int dark = 0;
        for (int y = kTreeTop; y < kTreeTop + 18 && !rgb.empty(); ++y)
            for (int x = kTreeLeft; x < kTreeLeft + 205; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * kFrameWidth + size_t(x)) * 3];
                dark += p[0] + p[1] + p[2] < 3 * 96;
            }
        return dark;
    }
    // The overlays pane shows the picture's row: its name in dark text.
    void expectListed(const std::string& shotName)
    {
        const bool listed = waitUntil(top / "frames", [&] { return rowText() > 20 || !program->running(); });
        const std::vector<uint8_t> shot = screen.grab();
        ASSERT_FALSE(shot.empty());
        EXPECT_TRUE(writePng(top / shotName, shot.data(), kFrameWidth, kFrameHeight));
        EXPECT_TRUE(listed) << "no row in the overlays pane: " << rowText() << "; see " << (top / shotName);
    }
    // After the flight the view is centred on the overlay: red at the centre,
    // and the view's corners, outside its bounds, are not.
    void expectDrawnInsideItsBounds(const std::string& shotName)
    {
        Picture picture;
        auto centredOnRed = [&] {
            if (!readPpm(program->lastFrame(), picture) || picture.width <= 100 || picture.height <= 200)
                return false;
            return isRed(picture.at(picture.width / 2, (picture.height - 100) / 2));
        };
        const bool flown
            = waitUntil(top / "frames", [&] { return centredOnRed() || !program->running(); }) && centredOnRed();
        if (picture.width > 0)
            writePng(top / shotName, picture.rgb.data(), picture.width, picture.height);
        ASSERT_TRUE(flown) << program->lastFrame() << "\n" << program->errors();
        const int viewHeight = picture.height - 100;
        for (auto [cx, cy] : { std::pair { 12, 12 }, std::pair { picture.width - 13, 12 },
                 std::pair { 12, viewHeight - 13 }, std::pair { picture.width - 13, viewHeight - 13 } })
            EXPECT_FALSE(isRed(picture.at(cx, cy))) << "corner " << cx << "," << cy;
    }

    Screen screen;
    std::unique_ptr<Program> program;
    Window frame = 0;
    fs::path pictures;
};

TEST_F(OverlaysPaneRun, AJpegDroppedOnTheGlobeIsListedInTheOverlaysPaneAndDrawnInsideItsBounds)
{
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
    ASSERT_TRUE(waitUntil(top, [&] { return (answer = source.serve(list)).has_value() || !program->running(); }));
    ASSERT_TRUE(answer.has_value()) << program->errors();
    ASSERT_EQ(answer->message_type, source.status);
    ASSERT_TRUE(answer->data.l[1] & 1) << "the globe takes files";
    source.send(frame, source.drop, 0, CurrentTime, 0, 0);
    answer.reset();
    ASSERT_TRUE(waitUntil(top, [&] { return (answer = source.serve(list)).has_value() || !program->running(); }));
    ASSERT_TRUE(program->waitForLog("dropped overlay \"" + (pictures / "red.jpg").string() + "\" loaded"))
        << program->log();

    expectListed("overlays-pane-drop.png");
    expectDrawnInsideItsBounds("overlays-pane-flight.png");
    ASSERT_TRUE(program->running()) << program->errors();
    expectOrderedShutdown(*program);
}

TEST_F(OverlaysPaneRun, ADescriptorHandedOverByASecondStartIsListedInThePaneAndDrawnInsideItsBounds)
{
    handOver(pictures / "red.mwa");
    expectListed("overlays-pane-handed.png");
    expectDrawnInsideItsBounds("overlays-pane-handed-flight.png");
    ASSERT_TRUE(program->running()) << program->errors();
    expectOrderedShutdown(*program);
}

TEST_F(OverlaysPaneRun, AfterADeleteFromItsMenuAnAddressesPictureIsFetchedAndSavedUnderTheTypedName)
{
    User user;
    ASSERT_TRUE(user.connected()) << "this test needs XTest in $DISPLAY";
    const fs::path served = top / "served";
    fs::create_directories(served);
    const std::string blue = testpictures::jpegBytes(128, 64, testpictures::plain({ 0, 0, 255, 255 }));
    testpictures::writeFile(served / "blue.jpg", blue);
    for (const fs::path& folder : { top, served })
        fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    e2etest::NginxPeer nginx(served.string());
    ASSERT_TRUE(nginx.start());

    handOver(pictures / "red.mwa");
    expectListed("overlays-pane-before-delete.png");

    // The row's menu (a right click on it), then its one item, Delete.
    const std::set<Window> before = screen.popups();
    screen.click(kTreeLeft + 40, kTreeTop + 8, 3);
    Window menu = 0;
    ASSERT_TRUE(waitUntil(top,
                    [&] {
                        for (Window popup : screen.popups())
                            if (!before.count(popup))
                                menu = popup;
                        return menu != 0 || !program->running();
                    })
        && menu != 0)
        << "no menu on the row: " << program->errors();
    screen.clickCentre(menu);
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return rowText() < 5 || !program->running(); }))
        << "the row stays after Delete";
    ASSERT_TRUE(program->running()) << program->errors();

    // The address dialog, an address typed and Enter; then the save dialog
    // proposes the address's name, replaced by the path typed.
    screen.click(kAddressButtonX, kAddressButtonY);
    ASSERT_NE(user.waitForWindow("Open Image Overlay"), 0u) << program->errors();
    typeText(user.display(), "http://127.0.0.1:" + std::to_string(nginx.port()) + "/blue.jpg");
    user.press(XK_Return);
    ASSERT_NE(user.waitForWindow("Save As"), 0u) << program->errors();
    user.press(XK_End);
    for (size_t i = 0; i < std::string("blue.jpg").size(); ++i)
        user.press(XK_BackSpace);
    const fs::path saved = pictures / "saved.jpg";
    typeText(user.display(), saved.string());
    user.press(XK_Return);

    const std::string box = "message box: Image Overlays: The downloaded picture has been saved and loaded.";
    EXPECT_TRUE(waitUntil(top, [&] { return program->errors().find(box) != std::string::npos || !program->running(); })
        && program->errors().find(box) != std::string::npos)
        << program->errors();
    EXPECT_EQ(readText(saved), blue);
    expectListed("overlays-pane-address.png");
    ASSERT_TRUE(program->running()) << program->errors();
    expectOrderedShutdown(*program);
}

} // namespace
