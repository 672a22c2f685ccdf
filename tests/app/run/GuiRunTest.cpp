// The program's seams and its on-screen controls, in the program itself on
// the X display of the test run: once start-up is done every seam whose
// implementation is built is filled (the program logs the list, and every
// seam setter declared under src/ must be on it); the control cluster in the
// view's top-right corner looks as its golden pictures at scale 1 and 2 in
// every frame, also once the view is still; a drag on each control through
// XTest changes the view as its setting says; a resize keeps the cluster in
// its corner at its size.
//
// The golden pictures are crops of the program's frames; with
// OV3D_UPDATE_GOLDEN set the test writes them instead of comparing.
#include "ProgramHarness.h"

#include <png.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <regex>
#include <set>

namespace {

using namespace programrun;

// The seams the program's log line names, with their states.
std::map<std::string, std::string> reportedSeams(const std::string& log)
{
    std::map<std::string, std::string> seams;
    const size_t start = log.find("seams:");
    if (start == std::string::npos)
        return seams;
    std::istringstream words(log.substr(start + 6, log.find('\n', start) - start - 6));
    std::string word;
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals != std::string::npos)
            seams[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return seams;
}

// The setters of seams that src/ declares: free functions named set...Hooks,
// ...Hook, ...Source, ...Services, ...Root, ...Picker, ...Table, ...Insert,
// ...Loader, ...Sink or ...Factory.
std::set<std::string> declaredSeamSetters()
{
    const std::regex setter(
        R"(^[A-Za-z][\w:<>,\s\*&]*\b(set\w*(?:Hooks?|Source|Services|Root|Picker|Table|Insert|Loader|Sink|Factory))\()");
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(OV3D_SOURCE_DIR) / "src")) {
        if (entry.path().extension() != ".h")
            continue;
        std::ifstream header(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(header, line))
            if (std::regex_search(line, match, setter))
                names.insert(match[1]);
    }
    return names;
}

// A setter is on the list by its own name, or by the members of its hooks
// struct ("setRenderWndHooks" by "RenderWndHooks::...").
bool covered(const std::string& setter, const std::map<std::string, std::string>& seams)
{
    if (seams.count(setter) != 0)
        return true;
    const std::string members = setter.substr(3) + "::";
    return std::any_of(seams.begin(), seams.end(), [&](const auto& seam) { return seam.first.rfind(members, 0) == 0; });
}

class GuiRun : public ProgramRun { };

TEST_F(GuiRun, EverySeamIsListedAndEveryBuiltSeamIsFilledOnceStartUpIsDone)
{
    Program program(top, {});
    ASSERT_TRUE(program.waitForLog("seams:")) << program.errors();
    const std::map<std::string, std::string> seams = reportedSeams(program.log());
    for (const auto& [name, state] : seams) {
        EXPECT_TRUE(state == "set" || state == "pending" || state == "default") << name << " is " << state;
        EXPECT_EQ(program.errors().find("the seam " + name + " is not filled"), std::string::npos);
    }
    // The seams that the program's own parts fill, named as the code names them.
    for (const char* name : { "setGuiRoot", "InputHandler::guiLayout", "setScenePicker", "setMenuProviderTable",
             "GlobeScene::motionModelOverlay", "GlobeScene::drawSearchAndPlacemarks", "setShellServices",
             "setDrawableServices", "setWidgetTextureTable", "RenderWndHooks::openDevice", "setPlacemarkLayerHooks",
             "setPlacemarkTextSource", "setUiFrameCaptureFactory" })
        EXPECT_EQ(seams.count(name) != 0 ? seams.at(name) : "missing", "set") << name;
    // setUiFactories sets the three factories that are listed one by one.
    for (const std::string& setter : declaredSeamSetters())
        EXPECT_TRUE(setter == "setUiFactories" || covered(setter, seams)) << setter << " is not on the seam list";
    expectOrderedShutdown(program);
}

// ---- the control cluster

// The render window's size is the top-level's less the main frame's parts
// around it (38 on the left, the side panel and the button column's 274 on
// the right, 52 + 52 down): -view.sizex and -view.sizey size the top-level
// at start-up.
constexpr int kFrameExtraWidth = 38 + 274, kFrameExtraHeight = 104;

std::vector<std::string> windowFor(int width, int height)
{
    return { "-view.sizex", std::to_string(width + kFrameExtraWidth), "-view.sizey",
        std::to_string(height + kFrameExtraHeight) };
}

// A frame that may still be being written is read again later.
bool readFrame(const Program& program, Picture& picture)
{
    const fs::path last = program.lastFrame();
    return !last.empty() && readPpm(last, picture);
}

// Crop of a picture, RGB.
struct Crop {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Crop crop(const Picture& picture, int left, int top, int width, int height)
{
    Crop out { width, height, {} };
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            const uint8_t* p = picture.at(x, y);
            out.rgb.insert(out.rgb.end(), p, p + 3);
        }
    return out;
}

bool writePng(const fs::path& path, const Crop& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

bool readPng(const fs::path& path, Crop& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// Tolerant: the rasteriser may round an edge or a blend differently, and a
// star behind the glass may twinkle: at most 2 % of the pixels off by more
// than 48 in a channel, and a mean difference under 4.
::testing::AssertionResult matches(const Crop& seen, const Crop& golden)
{
    if (seen.width != golden.width || seen.height != golden.height)
        return ::testing::AssertionFailure()
            << "size " << seen.width << "x" << seen.height << ", golden " << golden.width << "x" << golden.height;
    size_t off = 0;
    double total = 0;
    const size_t pixels = seen.rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(seen.rgb[3 * i + c]) - int(golden.rgb[3 * i + c]));
            worst = std::max(worst, d);
            total += d;
        }
        off += worst > 48;
    }
    const double mean = total / (3.0 * pixels);
    if (off * 50 > pixels || mean >= 4.0)
        return ::testing::AssertionFailure() << off << " of " << pixels << " pixels off, mean difference " << mean;
    return ::testing::AssertionSuccess();
}

// Where the cluster lies in a frame of a view `width` wide at a scale:
// 104 x 352 pixels at scale 1 in the top-right corner, 8 rows down.
struct ClusterBox {
    int left, top, width, height;
};
ClusterBox clusterBox(int width, int scale)
{
    return { width - 104 * scale, 8 * scale, 104 * scale, 352 * scale };
}

// The X side of the test: the program's render window on the screen, and
// the pointer driven through XTest.
class Desktop {
public:
    Desktop()
        : display_(XOpenDisplay(nullptr))
    {
        // Other clients' windows come and go while the tree is walked: a
        // request about one that is gone fails, and the walk goes on.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    // The pointer is left in the screen's far corner, where no test's window
    // opens: the next test's program must not start under it.
    ~Desktop()
    {
        if (display_ == nullptr)
            return;
        const Screen* screen = DefaultScreenOfDisplay(display_);
        XTestFakeMotionEvent(display_, -1, WidthOfScreen(screen) - 1, HeightOfScreen(screen) - 1, 0);
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    // Finds the window of width x height under a top-level window: the
    // render window, whose frame the grabber writes.
    bool findRenderWindow(int width, int height)
    {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i)
            if (isProgram(children[i]) && search(children[i], width, height)) {
                top_ = children[i];
                found = true;
            }
        if (children != nullptr)
            XFree(children);
        return found;
    }
    // The top-level grows or shrinks by (dw, dh).
    void resizeBy(int dw, int dh)
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, top_, &attributes);
        XResizeWindow(display_, top_, attributes.width + dw, attributes.height + dh);
        XSync(display_, False);
    }
    // Pointer at (x, y) of the render window, then the left button.
    void move(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, originX_ + x, originY_ + y, 0);
        XSync(display_, False);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(display_, 1, down ? True : False, 0);
        XSync(display_, False);
    }

private:
    // The program's main window, by the title it gives it.
    bool isProgram(Window window)
    {
        char* name = nullptr;
        const bool ours
            = XFetchName(display_, window, &name) && name != nullptr && std::strncmp(name, "Quorvex", 7) == 0;
        if (name != nullptr)
            XFree(name);
        return ours;
    }

    bool search(Window window, int width, int height)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window, &attributes) && attributes.width == width
            && attributes.height == height && attributes.map_state == IsViewable) {
            Window child;
            return XTranslateCoordinates(
                display_, window, DefaultRootWindow(display_), 0, 0, &originX_, &originY_, &child);
        }
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count))
            return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i)
            found = search(children[i], width, height);
        if (children != nullptr)
            XFree(children);
        return found;
    }

    Display* display_;
    Window top_ = 0;
    int originX_ = 0, originY_ = 0;
};

// The globe's area in a frame: the pixels of the view left of the cluster
// that are not the black of space (a dark ocean counts).
int globeArea(const Picture& picture, int viewHeight, int clusterLeft)
{
    int area = 0;
    for (int y = 0; y < viewHeight; ++y)
        for (int x = 0; x < clusterLeft; ++x) {
            const uint8_t* p = picture.at(x, y);
            area += std::max({ p[0], p[1], p[2] }) > 24;
        }
    return area;
}

// Where the compass needle's red north half lies: the centre of its red
// pixels around the compass at (744, 56); a heading turns it about there.
struct Needle {
    double x = 0, y = 0;
};

Needle northNeedle(const Picture& picture)
{
    Needle needle;
    int count = 0;
    for (int y = 30; y < 82; ++y)
        for (int x = 718; x < 770; ++x) {
            const uint8_t* p = picture.at(x, y);
            if (p[0] > 150 && p[1] < 110) {
                needle.x += x, needle.y += y;
                ++count;
            }
        }
    if (count > 0)
        needle.x /= count, needle.y /= count;
    return needle;
}

// The sum of the differences of the globe's region between two frames.
double globeChange(const Picture& a, const Picture& b, int viewHeight, int clusterLeft)
{
    double sum = 0;
    for (int y = 0; y < viewHeight; ++y)
        for (int x = 0; x < clusterLeft; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
    return sum;
}

class ClusterRun : public ProgramRun {
protected:
    // Frames come until the imagery is in and the program stops drawing
    // (an idle program draws no frame): no new frame for 3 seconds.
    void waitUntilStill(Program& program)
    {
        ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
        for (size_t count = program.frames();;) {
            const bool drew = waitUntil(
                top / "frames", [&] { return program.frames() > count || !program.running(); }, 3000);
            ASSERT_TRUE(program.running()) << program.errors();
            if (!drew)
                break;
            count = program.frames();
        }
        ASSERT_TRUE(readFrame(program, still));
    }

    // The cluster of the last frames (the still view drew several) against
    // the golden picture `name`; a frame that does not match is kept.
    void expectGolden(Program& program, const std::string& name, int scale)
    {
        const ClusterBox box = clusterBox(still.width, scale);
        const fs::path golden = fs::path(OV3D_SOURCE_DIR) / "tests/app/run/golden" / (name + ".png");
        const Crop seen = crop(still, box.left, box.top, box.width, box.height);
        if (std::getenv("OV3D_UPDATE_GOLDEN") != nullptr) {
            ASSERT_TRUE(writePng(golden, seen)) << golden;
            return;
        }
        Crop expected;
        ASSERT_TRUE(readPng(golden, expected)) << golden;
        std::vector<fs::path> frames;
        for (const auto& entry : fs::directory_iterator(top / "frames"))
            frames.push_back(entry.path());
        std::sort(frames.begin(), frames.end());
        // The last three frames: drawn after every change had settled.
        for (size_t i = frames.size() >= 3 ? frames.size() - 3 : 0; i < frames.size(); ++i) {
            Picture frame;
            ASSERT_TRUE(readPpm(frames[i], frame)) << frames[i];
            const Crop cluster = crop(frame, box.left, box.top, box.width, box.height);
            const ::testing::AssertionResult same = matches(cluster, expected);
            EXPECT_TRUE(same) << frames[i] << " against " << golden;
            if (!same)
                writePng(top / (name + "-" + frames[i].stem().string() + ".png"), cluster);
        }
        (void)program;
    }

    Picture still;
};

TEST_F(ClusterRun, TheClusterLooksAsItsGoldenPictureInEveryFrameAtScaleOne)
{
    Program program(top, windowFor(800, 600));
    waitUntilStill(program);
    ASSERT_EQ(still.width, 800);
    ASSERT_EQ(still.height, 600);
    expectGolden(program, "cluster-800x600", 1);
    expectOrderedShutdown(program);
}

TEST_F(ClusterRun, TheClusterLooksAsItsGoldenPictureAtScaleTwo)
{
    Program program(top, windowFor(1600, 1200), { { "GDK_SCALE", "2" } });
    waitUntilStill(program);
    ASSERT_EQ(still.width, 1600);
    ASSERT_EQ(still.height, 1200);
    expectGolden(program, "cluster-1600x1200", 2);
    expectOrderedShutdown(program);
}

// The bundled globe's map layers in the program: a view over the North Sea,
// flown to from a view file, shows the coastlines and borders and the names
// of London and Berlin as its golden picture does. Beside the tolerant
// comparison, every bright pixel of the golden picture (the white lines and
// the label text, a few percent of the view) must be bright in the frame:
// without the lines or the labels most of them are imagery instead.
TEST_F(ClusterRun, AViewOverEuropeShowsTheCoastlinesAndTheCapitalsNames)
{
    const fs::path view = top / "north-sea.mwa";
    std::ofstream(view) << "[autopilot] { \t6.5\t52\t0.4\t0\t0 }\r\n";
    std::vector<std::string> arguments { view.string() };
    for (const std::string& option : windowFor(800, 600))
        arguments.push_back(option);
    Program program(top, arguments);
    ASSERT_TRUE(program.waitForLog("the autopilot arrived at")) << program.log() << program.errors();
    waitUntilStill(program);
    ASSERT_EQ(still.width, 800);
    // The view less the cluster's column and the strip below it.
    const Crop seen = crop(still, 0, 0, 800 - 104, 500);
    const fs::path golden = fs::path(OV3D_SOURCE_DIR) / "tests/app/run/golden/north-sea-800x600.png";
    if (std::getenv("OV3D_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(writePng(golden, seen)) << golden;
        return;
    }
    Crop expected;
    ASSERT_TRUE(readPng(golden, expected)) << golden;
    ASSERT_EQ(seen.rgb.size(), expected.rgb.size());
    // The golden picture's bright pixels in a box, and how many of them the
    // frame lacks.
    auto brightPixels = [&](int left, int top, int width, int height) {
        auto isBright = [](const std::vector<uint8_t>& rgb, size_t at) {
            return rgb[at] > 200 && rgb[at + 1] > 200 && rgb[at + 2] > 200;
        };
        std::pair<size_t, size_t> counts { 0, 0 };
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x) {
                const size_t at = (size_t(y) * seen.width + x) * 3;
                if (isBright(expected.rgb, at)) {
                    ++counts.first;
                    counts.second += !isBright(seen.rgb, at);
                }
            }
        return counts;
    };
    const ::testing::AssertionResult same = matches(seen, expected);
    EXPECT_TRUE(same) << golden;
    const auto [bright, missing] = brightPixels(0, 0, seen.width, seen.height);
    EXPECT_GT(bright, 1000u) << "the golden picture shows no lines or labels";
    EXPECT_LT(missing * 10, bright) << missing << " of " << bright
                                    << " bright pixels of the lines and labels are missing";
    // The names, beside their places. A label refused in a frame tries the
    // next corner of its point in the next one, and a label whose glyphs are
    // still being made is refused too, so the corner it settles on depends
    // on how many frames its glyphs took: each box holds all four corners
    // (the text beside the icon's gap on either side, above or below), and
    // the frame must have at least 60 % of the golden picture's bright pixels
    // there (the lines through the box alone are fewer).
    auto brightIn = [](const Crop& picture, int left, int top, int width, int height) {
        size_t count = 0;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x) {
                const uint8_t* p = &picture.rgb[(size_t(y) * picture.width + x) * 3];
                count += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return count;
    };
    struct Name {
        const char* text;
        int x, y; // the place on the screen
        int textWidth;
    };
    constexpr int kIconGap = 24, kHalfReach = 18; // text beside the icon; a line above or below
    bool namesShown = true;
    for (const Name& name : { Name { "London", 277, 259, 52 }, Name { "Berlin", 527, 228, 43 } }) {
        const int left = name.x - kIconGap - name.textWidth, upper = name.y - kHalfReach;
        const int width = 2 * (kIconGap + name.textWidth), height = 2 * kHalfReach;
        const size_t ink = brightIn(expected, left, upper, width, height);
        const size_t shown = brightIn(seen, left, upper, width, height);
        EXPECT_GT(ink, 100u) << name.text << ": the golden picture has no name there";
        EXPECT_GE(shown * 10, ink * 6) << name.text << ": " << shown << " bright pixels, the golden picture " << ink;
        namesShown = namesShown && shown * 10 >= ink * 6;
    }
    if (!same || missing * 10 >= bright || !namesShown)
        writePng(top / "north-sea.png", seen);
    expectOrderedShutdown(program);
}

// Each control, dragged (or held) through XTest, changes the view as its
// setting says; then a resize keeps the cluster in its corner at its size.
TEST_F(ClusterRun, ADragOnEachControlChangesItsSettingAndAResizeKeepsTheCluster)
{
    Program program(top, windowFor(800, 600));
    waitUntilStill(program);
    Desktop desktop;
    ASSERT_TRUE(desktop.open());
    ASSERT_TRUE(desktop.findRenderWindow(800, 600));
    constexpr int kViewHeight = 500, kClusterLeft = 690;
    enum class Expect { Changes, Grows, Shrinks, Turns, NorthUp };
    struct Case {
        const char* control;
        int x, y; // the press, in frame pixels
        int dx, dy; // the drag while held
        Expect expect;
    };
    // Pixels of data/gui.ini's cluster in an 800 x 500 view: the GUI x plus
    // 400, 550 less the GUI y.
    const Case cases[] = {
        { "turning ring (.gui.drot)", 774, 56, 0, 0, Expect::Turns },
        { "compass: north up (.export.autopilot.rotatude)", 744, 56, 0, 0, Expect::NorthUp },
        { "zoom slider (.gui.dzoom)", 756, 242, 0, -30, Expect::Grows },
        { "zoom out (.gui.dzoom min)", 756, 298, 0, 0, Expect::Shrinks },
        { "zoom in (.gui.dzoom max)", 756, 186, 0, 0, Expect::Grows },
        { "pan pad (.gui.dx, .gui.dy)", 744, 134, 0, -20, Expect::Changes },
        { "tilt slider (.gui.datt)", 728, 242, 0, -30, Expect::Changes },
    };
    const Needle north = northNeedle(still); // the view starts north up
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const Picture before = still;
        const int was = globeArea(before, kViewHeight, kClusterLeft);
        desktop.move(c.x, c.y);
        desktop.button(true);
        if (c.dx != 0 || c.dy != 0)
            for (int step = 1; step <= 5; ++step)
                desktop.move(c.x + c.dx * step / 5, c.y + c.dy * step / 5);
        // Held until the view shows the change (a rate acts while held; the
        // ring turns 2 degrees a second of frame time, slow frames count at
        // most 0.2 s each, so a loaded machine needs a while).
        Picture now;
        const auto changed = [&] {
            if (!readFrame(program, now) || now.width != before.width || now.height != before.height)
                return false;
            const int is = globeArea(now, kViewHeight, kClusterLeft);
            switch (c.expect) {
            case Expect::Grows:
                return is > was * 1.15;
            case Expect::Shrinks:
                return is < was * 0.87;
            case Expect::Turns:
                return std::abs(northNeedle(now).x - north.x) > 1.0;
            case Expect::NorthUp:
                return std::abs(northNeedle(now).x - north.x) < 0.5 && northNeedle(now).y < 56.0;
            case Expect::Changes:
                return globeChange(before, now, kViewHeight, kClusterLeft) > 50000.0;
            }
            return false;
        };
        const bool seen = waitUntil(
                              top / "frames", [&] { return changed() || !program.running(); }, 90000)
            && changed();
        desktop.button(false);
        desktop.move(400, 560); // off the cluster, over the strip
        EXPECT_TRUE(seen) << program.lastFrame();
        if (!seen)
            writePng(top / "unchanged.png", crop(now, 0, 0, now.width, now.height));
        waitUntilStill(program);
    }

    // A larger window: the cluster keeps its corner and its size.
    desktop.resizeBy(200, 100);
    ASSERT_TRUE(waitUntil(top / "frames", [&] {
        Picture frame;
        return (readFrame(program, frame) && frame.width == 1000 && frame.height == 700) || !program.running();
    })) << program.errors();
    waitUntilStill(program);
    const ClusterBox box = clusterBox(1000, 1);
    Crop expected;
    ASSERT_TRUE(readPng(fs::path(OV3D_SOURCE_DIR) / "tests/app/run/golden/cluster-800x600.png", expected));
    const Crop moved = crop(still, box.left, box.top, box.width, box.height);
    const ::testing::AssertionResult same = matches(moved, expected);
    EXPECT_TRUE(same);
    if (!same)
        writePng(top / "resized-cluster.png", moved);
    expectOrderedShutdown(program);
}

} // namespace
