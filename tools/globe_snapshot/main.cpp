// globe_snapshot: drives the real frame of the 3D view on an X display and
// probes the pictures it makes. It runs graphics start-up, then per frame the
// main loop's calls (frame step, change counter, view update, prepareFrame,
// drawScenePasses with the passes 7, drawScreenOverlay with clear 1), reads
// each frame back before it is swapped, and checks what must be there:
//
//   grey        the first frame after start-up is grey 0.2 over the whole
//               window, the GUI strip below the view included
//   background  the space view's corners show the background colour
//   halo        just beyond the limb of the space view the halo is blue
//   imagery     the view centre shows the globe's picture
//   ring        (--circle) the ring passes through its start point
//   centre mark (--centre-mark) the crosshair's bar above the view centre
//   measure     (--measure) the arc's midpoint
//   box         (--box) the centre cross of the lat/lon box
//
// The globe's picture is a stand-in until the quad tree and the terrain
// manager are wired: a sphere textured with a two-colour checkerboard drawn
// in the terrain step of the passes. --ppm FOLDER writes the frames.
//
// Exit status 0 when every probe passed, 1 when one failed (each is printed
// as "probe NAME ok" or "probe NAME FAILED: ..."), 2 for bad arguments.
#include "common/base/GlobeMath.h"
#include "common/base/Matrix44d.h"
#include "common/base/ViewRecord.h"
#include "common/dbase/LabelManager.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "features/SphereEarthPicker.h"
#include "features/ViewFootprint.h"
#include "globe/Atmosphere.h"
#include "globe/FramePasses.h"
#include "globe/FrameSettings.h"
#include "globe/GlobeOverlays.h"
#include "globe/GraphicsStartup.h"
#include "globe/TextureTable.h"
#include "kit/core/KitStartup.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igVertexArray.h"
#include "navigation/ViewState.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr int kGuiHeight = 40;
constexpr int kWidth = kViewWidth;
constexpr int kHeight = kViewHeight + kGuiHeight;
constexpr float kFieldOfView = 60.0f;
constexpr double kPi = 3.14159265358979323846;

// Packed colours, 0xAABBGGRR.
constexpr uint32_t kBackground = 0xFF401008; // R 8, G 16, B 64
constexpr uint32_t kRingColor = 0xFF00FFFF; // yellow
constexpr uint32_t kMeasureColor = 0xFFFF00FF; // magenta
constexpr uint32_t kBoxColor = 0xFFFFFF00; // cyan
constexpr uint8_t kSea[3] = { 30, 60, 160 };
constexpr uint8_t kLand[3] = { 40, 140, 60 };

struct Options {
    std::string view = "space";
    bool circle = false;
    bool measure = false;
    bool box = false;
    bool centreMark = false;
    int frames = 3;
    std::string ppmFolder;
    std::string resources;
};

struct Rgb {
    int r = 0, g = 0, b = 0;
};

class Picture {
public:
    std::vector<uint8_t> rgba; // bottom row first
    Rgb at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
            return { -1, -1, -1 };
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
        return { p[0], p[1], p[2] };
    }
};

bool near(const Rgb& a, int r, int g, int b, int tolerance)
{
    return std::abs(a.r - r) <= tolerance && std::abs(a.g - g) <= tolerance && std::abs(a.b - b) <= tolerance;
}

std::string text(const Rgb& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The window, its device and the visual context, torn down in reverse.
class SnapshotWindow {
public:
    ~SnapshotWindow()
    {
        if (context_ != nullptr)
            context_->release();
        if (display_ == nullptr)
            return;
        destroyGlxWindow(device_);
        XDestroyWindow(display_, parent_);
        closeGlxDisplay(display_);
    }

    std::string open()
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            return "no X display";
        const int screen = DefaultScreen(display_);
        // Away from the corner where other test windows open, and kept out of
        // a window manager's hands: the first frame is read from the screen.
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        const int left = std::max(0, DisplayWidth(display_, screen) - kWidth);
        const int top = std::max(0, DisplayHeight(display_, screen) - kHeight);
        parent_ = XCreateWindow(display_, RootWindow(display_, screen), left, top, kWidth, kHeight, 0, CopyFromParent,
            InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XStoreName(display_, parent_, "globe_snapshot");
        // The first frame is read from the front buffer: the window must be
        // on the screen before it is swapped there.
        XSelectInput(display_, parent_, StructureNotifyMask);
        XMapRaised(display_, parent_);
        XEvent event;
        do
            XNextEvent(display_, &event);
        while (event.type != MapNotify);
        XSync(display_, False);
        if (openGlxDevice(display_, parent_, device_) != kStatusSuccess)
            return "cannot use the X window as a device";
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        if (context_ == nullptr)
            return "cannot create the visual context";
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = kWidth;
        description.height = kHeight;
        description.parameter = 1.0f;
        context_->createRenderDestination(&description);
        context_->setWindowHandle(reinterpret_cast<void*>(parent_));
        context_->setDeviceContext(&device_);
        igDisplayProperties properties;
        properties.swapInterval = 0;
        context_->setDisplayProperties(&properties);
        if (context_->initializeContext() != kSuccess)
            return "no GL context";
        return {};
    }

    igOglVisualContext& context() { return *context_; }

    // What the window shows, as the X server has it.
    bool readWindow(Picture& picture)
    {
        XSync(display_, False);
        XImage* image = XGetImage(display_, parent_, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        picture.rgba.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                uint8_t* out = &picture.rgba[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
                out[0] = static_cast<uint8_t>((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
                out[1] = static_cast<uint8_t>((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask));
                out[2] = static_cast<uint8_t>((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
                out[3] = 255;
            }
        }
        XDestroyImage(image);
        return true;
    }

private:
    Display* display_ = nullptr;
    Window parent_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
};

Picture readBack(GLenum buffer)
{
    Picture picture;
    picture.rgba.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    GlApi& api = gl();
    api.Finish();
    api.ReadBuffer(buffer);
    api.PixelStorei(GL_PACK_ALIGNMENT, 4);
    api.ReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    api.ReadBuffer(GL_BACK);
    return picture;
}

bool writePpm(const std::string& path, const Picture& picture)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = picture.at(x, y);
            const uint8_t bytes[3] = { uint8_t(c.r), uint8_t(c.g), uint8_t(c.b) };
            std::fwrite(bytes, 1, 3, file);
        }
    }
    return std::fclose(file) == 0;
}

// The stand-in globe: a sphere of latitude bands, textured with a
// checkerboard of sea and land by imagery coordinates (u = x / 2 + 0.5,
// v = y / 2 + 0.5 of the globe point).
class StandInGlobe {
public:
    static constexpr int kBands = 48;
    static constexpr int kSegments = 96;

    explicit StandInGlobe(igVisualContext& context)
        : context_(context)
    {
        constexpr int side = 64;
        std::vector<uint8_t> texels(side * side * 4);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const uint8_t* c = ((x / 8 + y / 8) % 2) != 0 ? kLand : kSea;
                uint8_t* t = &texels[(static_cast<size_t>(y) * side + x) * 4];
                t[0] = c[0];
                t[1] = c[1];
                t[2] = c[2];
                t[3] = 255;
            }
        }
        image_ = igImage::create();
        image_->setImage(texels.data(), IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_IMAGE_ORDER_OGL, side, side);
        texture_ = context.createTexture(side, side, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 0, 0);
        context.setTextureWrap(texture_, IG_GFX_TEXTURE_WRAP_REPEAT, IG_GFX_TEXTURE_WRAP_REPEAT);
        context.setTextureMinFilter(texture_, IG_GFX_TEXTURE_FILTER_NEAREST);
        context.setTextureMagFilter(texture_, IG_GFX_TEXTURE_FILTER_NEAREST);
        context.setTextureImage(texture_, image_);
        for (int band = 0; band < kBands; ++band) {
            igVertexArray* strip = igVertexArray::create();
            igVertexFormat format;
            format.word = igVertexFormat::kPosition | (1u << igVertexFormat::kTextureCoordShift);
            strip->configure(&format, 2 * (kSegments + 1), IG_GFX_USAGE_WRITE_ONLY, &context);
            strips_.push_back(strip);
        }
    }
    ~StandInGlobe()
    {
        for (igVertexArray* strip : strips_)
            strip->release();
        image_->release();
        context_.destroyTexture(texture_);
    }

    // Positions relative to the frame's draw origin, as terrain is drawn.
    void draw()
    {
        for (int band = 0; band < kBands; ++band) {
            igVertexArray* strip = strips_[static_cast<size_t>(band)];
            for (int s = 0; s <= kSegments; ++s) {
                for (int k = 0; k < 2; ++k) {
                    Vec3d geo { -1.0 + 2.0 * s / kSegments, -0.5 + static_cast<double>(band + k) / kBands, 0.0 };
                    const float u = static_cast<float>(geo.x / 2 + 0.5) * 8.0f;
                    const float v = static_cast<float>(geo.y / 2 + 0.5) * 8.0f;
                    geoToCartesian(geo);
                    const uint32_t i = static_cast<uint32_t>(2 * s + 1 - k);
                    strip->setPosition(i,
                        igVec3f { static_cast<float>(geo.x - sceneDrawOrigin.x),
                            static_cast<float>(geo.y - sceneDrawOrigin.y),
                            static_cast<float>(geo.z - sceneDrawOrigin.z) });
                    strip->setTextureCoord(0, i, igVec2f { u, v });
                }
            }
            context_.setTextureEnabled(0, true);
            context_.bindTexture(texture_, 0);
            context_.setColor(0xFFFFFFFF);
            context_.setVertexArray(strip);
            context_.drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, 2 * kSegments, 0);
        }
        context_.setVertexArray(nullptr);
    }

private:
    igVisualContext& context_;
    igImage* image_ = nullptr;
    int texture_ = 0;
    std::vector<igVertexArray*> strips_;
};

// The window pixel of a Cartesian point through the published matrices.
bool project(mwValue* root, const Vec3d& point, int& x, int& y)
{
    const auto* world = static_cast<const Matrix44d*>(root->find(u"view.worldMatrix")->getPtr());
    const auto* persp = static_cast<const Matrix44d*>(root->find(u"view.perspMatrix")->getPtr());
    Matrix44d both;
    both.multiply(*world, *persp);
    const double* m = both.m;
    const double cx = point.x * m[0] + point.y * m[4] + point.z * m[8] + m[12];
    const double cy = point.x * m[1] + point.y * m[5] + point.z * m[9] + m[13];
    const double cw = point.x * m[3] + point.y * m[7] + point.z * m[11] + m[15];
    if (!(cw > 0.0))
        return false;
    x = static_cast<int>(std::lround((cx / cw + 1.0) * 0.5 * kViewWidth));
    y = kGuiHeight + static_cast<int>(std::lround((cy / cw + 1.0) * 0.5 * kViewHeight));
    return true;
}

class Prober {
public:
    int failures = 0;
    void check(const char* name, bool ok, const std::string& why)
    {
        if (ok) {
            std::printf("probe %s ok\n", name);
        } else {
            std::printf("probe %s FAILED: %s\n", name, why.c_str());
            ++failures;
        }
    }
};

// The pixel within a 3 x 3 block that is nearest the colour.
bool findAround(const Picture& picture, int x, int y, int r, int g, int b, int tolerance, Rgb& seen)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            seen = picture.at(x + dx, y + dy);
            if (near(seen, r, g, b, tolerance))
                return true;
        }
    }
    seen = picture.at(x, y);
    return false;
}

int run(const Options& options)
{
    mwArena arena;
    arena.initTables();
    arena.setFolders(u"/nonexistent-globe-snapshot", u"/nonexistent-globe-snapshot");
    mwRoot block;
    buildSettingsSchema(&block);
    mwValue* root = arena.root;
    auto set = [](const char16_t* path, double value) { frame_settings::setNumber(path, value); };
    set(u"view.sizex", kViewWidth);
    set(u"view.sizey", kViewHeight);
    set(u"view.orgx", 0);
    set(u"view.orgy", kGuiHeight);
    set(u"view.fovx", kFieldOfView);
    set(u"gui.orgx", 0);
    set(u"gui.orgy", 0);
    set(u"gui.sizex", kViewWidth);
    set(u"gui.sizey", kGuiHeight);
    set(u"view.backgroundColor", kBackground);
    set(u"state.intro", 0);
    set(u"circle.enable", options.circle);
    set(u"circle.color", kRingColor);
    set(u"circle.radius", 0.1);
    set(u"measurement.enable", options.measure);
    set(u"measurement.color", kMeasureColor);
    set(u"measurement.distance", 1.0);
    set(u"overlay.enable", options.box);
    set(u"overlay.color", kBoxColor);
    set(u"placementCursor", options.centreMark);
    metresToRadii = static_cast<float>(0.001 / 6378.137);

    // The views: straight down from 3 radii, regional from 0.05, low and tilted.
    ViewRecord record { 0.3, 0.2, 3.0, 0.0, 0.0, 0.0, 0.0 };
    if (options.view == "regional")
        record.c = 0.05;
    else if (options.view == "low")
        record = ViewRecord { 0.3, 0.2, 0.002, 1.0, 0.0, 0.0, 0.0 };
    ViewState view(buildViewMatrix(record), root, nullptr);
    view.setViewport(kViewWidth, kViewHeight, kFieldOfView, true);
    view.setViewMatrix(buildViewMatrix(record));
    view.publish();

    SnapshotWindow window;
    const std::string failure = window.open();
    if (!failure.empty()) {
        std::fprintf(stderr, "globe_snapshot: %s\n", failure.c_str());
        return 1;
    }
    igOglVisualContext& context = window.context();
    GraphicsOptions graphics;
    graphics.resourceFolder = options.resources;
    graphics.iconFolder = "/nonexistent-globe-snapshot/icons";
    if (initGraphics(&context, graphics) != kStatusSuccess) {
        std::fprintf(stderr, "globe_snapshot: graphics start-up failed\n");
        return 1;
    }
    Prober prober;
    {
        // What the window shows after start-up's swap.
        gl().Finish();
        Picture first;
        if (!window.readWindow(first))
            first.rgba.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        if (!options.ppmFolder.empty())
            writePpm(options.ppmFolder + "/first.ppm", first);
        bool grey = true;
        std::string why;
        for (int y = 0; y < kHeight && grey; y += 7) {
            for (int x = 0; x < kWidth && grey; x += 7) {
                if (!near(first.at(x, y), 51, 51, 51, 1)) {
                    grey = false;
                    why = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + text(first.at(x, y));
                }
            }
        }
        prober.check("grey", grey, why);
    }

    Vec3d centre { record.a / kPi, record.b / kPi, 0.0 };
    Vec3d geoCentre = centre;
    geoToCartesian(centre);
    ViewFootprint footprint;
    SphereEarthPicker picker
        = SphereEarthPicker::lookingDown(geoCentre.x * 180.0, geoCentre.y * 180.0, record.c, kFieldOfView);
    picker.halfWidth = std::tan(view.fovx * kPi / 360.0);
    picker.halfHeight = std::tan(view.fovy * kPi / 360.0);
    footprint.update(picker);

    AtmosphereRenderer atmosphere(&context, &footprint);
    GlobeOverlays overlays(&context);
    StandInGlobe globe(context);
    GlobeScene scene;
    scene.hasRoot = [] { return true; };
    scene.drawTerrain = [&globe] { globe.draw(); };

    Vec3d circleCentre = centre, measureBegin = centre, measureEnd;
    root->find(u"circle.center")->data.p = &circleCentre;
    Vec3d east { geoCentre.x + 0.2, geoCentre.y, 0.0 };
    geoToCartesian(east);
    measureEnd = east;
    root->find(u"measurement.begin")->data.p = &measureBegin;
    root->find(u"measurement.end")->data.p = &measureEnd;
    // The box around the view centre, 40 by 30 degrees: its marks are 1.5
    // degrees long.
    set(u"overlay.west", geoCentre.x * 180.0 - 20.0);
    set(u"overlay.east", geoCentre.x * 180.0 + 20.0);
    set(u"overlay.south", geoCentre.y * 180.0 - 15.0);
    set(u"overlay.north", geoCentre.y * 180.0 + 15.0);

    FramePasses passes(scene, &atmosphere, &overlays, textureTable(), sceneLabelManager());
    Picture last;
    for (int frame = 1; frame <= options.frames; ++frame) {
        frameStep = 1.0 / 60.0;
        changeCounter.fetch_add(1);
        view.commit();
        context.beginFrame();
        passes.prepareFrame();
        passes.drawScenePasses(&context, FramePasses::kAllPasses);
        passes.drawScreenOverlay(&context, 1);
        last = readBack(GL_BACK);
        context.endFrame();
        if (!options.ppmFolder.empty())
            writePpm(options.ppmFolder + "/frame" + std::to_string(frame) + ".ppm", last);
    }

    const int cx = kViewWidth / 2, cy = kGuiHeight + kViewHeight / 2;
    // The view centre, beside any centre mark.
    Rgb seen = last.at(cx + 30, cy - 30);
    prober.check("imagery", near(seen, kSea[0], kSea[1], kSea[2], 8) || near(seen, kLand[0], kLand[1], kLand[2], 8),
        "view centre is " + text(seen));
    if (options.view == "space") {
        int corners = 0;
        for (const auto& [x, y] : { std::pair { 2, kGuiHeight + 2 }, std::pair { kWidth - 3, kGuiHeight + 2 },
                 std::pair { 2, kHeight - 3 }, std::pair { kWidth - 3, kHeight - 3 } })
            corners += near(last.at(x, y), 8, 16, 64, 2) ? 1 : 0;
        prober.check("background", corners >= 3,
            std::to_string(corners) + " of 4 corners show the background, e.g. " + text(last.at(2, kHeight - 3)));
        // A limb point beside the view's right vector, lifted into the halo.
        const double distance = 1.0 + record.c;
        const Vec3d& right = view.right;
        Vec3d eyeDirection = view.position;
        const double length = eyeDirection.length();
        eyeDirection = Vec3d { eyeDirection.x / length, eyeDirection.y / length, eyeDirection.z / length };
        const double side = std::sqrt(1.0 - 1.0 / (distance * distance));
        Vec3d limb { eyeDirection.x / distance + side * right.x, eyeDirection.y / distance + side * right.y,
            eyeDirection.z / distance + side * right.z };
        Vec3d lifted { limb.x * 1.03, limb.y * 1.03, limb.z * 1.03 };
        int hx = 0, hy = 0;
        project(root, lifted, hx, hy);
        const Rgb halo = last.at(hx, hy);
        prober.check("halo", halo.b > halo.r + 20 && halo.b > 64 + 10,
            "at " + std::to_string(hx) + "," + std::to_string(hy) + " is " + text(halo));
    }
    if (options.circle) {
        const int count = overlays.ringVertices();
        igVec3f p {};
        overlays.ring()->getPosition(static_cast<uint32_t>(count - 1), p);
        const Vec3d start { circleCentre.x + p.x, circleCentre.y + p.y, circleCentre.z + p.z };
        int x = 0, y = 0;
        project(root, start, x, y);
        Rgb ring;
        prober.check("ring", findAround(last, x, y, 255, 255, 0, 8, ring),
            "at " + std::to_string(x) + "," + std::to_string(y) + " is " + text(ring));
    }
    if (options.measure) {
        // Three quarters along the arc, clear of the centre mark.
        Vec3d middle { geoCentre.x + 0.15, geoCentre.y, 0.0 };
        geoToCartesian(middle);
        int x = 0, y = 0;
        project(root, middle, x, y);
        Rgb arc;
        prober.check("measure", findAround(last, x, y, 255, 0, 255, 8, arc),
            "at " + std::to_string(x) + "," + std::to_string(y) + " is " + text(arc));
    }
    if (options.box) {
        // Halfway along the south-west corner's mark on the south edge.
        Vec3d cross { geoCentre.x + (-20.0 + 0.75) / 180.0, geoCentre.y - 15.0 / 180.0, 0.0 };
        geoToCartesian(cross);
        int x = 0, y = 0;
        project(root, cross, x, y);
        Rgb mark;
        prober.check("box", findAround(last, x, y, 0, 255, 255, 8, mark),
            "at " + std::to_string(x) + "," + std::to_string(y) + " is " + text(mark));
    }
    if (options.centreMark) {
        // The crosshair's vertical bar: 0.35 of the mark's half height above the centre.
        const int y = cy + static_cast<int>(0.35 * 0.07 * kViewHeight / 2 * 2);
        Rgb mark;
        prober.check("centre-mark", findAround(last, cx, y, 255, 255, 255, 8, mark),
            "at " + std::to_string(cx) + "," + std::to_string(y) + " is " + text(mark));
    }
    shutdownGraphics();
    return prober.failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--circle") {
            options.circle = true;
        } else if (arg == "--measure") {
            options.measure = true;
        } else if (arg == "--box") {
            options.box = true;
        } else if (arg == "--centre-mark") {
            options.centreMark = true;
        } else if (arg == "--view" && i + 1 < argc) {
            options.view = argv[++i];
        } else if (arg == "--frames" && i + 1 < argc) {
            options.frames = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--ppm" && i + 1 < argc) {
            options.ppmFolder = argv[++i];
        } else if (arg == "--resources" && i + 1 < argc) {
            options.resources = argv[++i];
        } else {
            std::fprintf(stderr,
                "usage: globe_snapshot [--view space|regional|low] [--circle] [--measure] [--box] [--centre-mark] "
                "[--frames N] [--ppm FOLDER] [--resources FOLDER]\n");
            return 2;
        }
    }
    if (options.view != "space" && options.view != "regional" && options.view != "low") {
        std::fprintf(stderr, "globe_snapshot: unknown view %s\n", options.view.c_str());
        return 2;
    }
    KitCoreStartup kit;
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    return run(options);
}
