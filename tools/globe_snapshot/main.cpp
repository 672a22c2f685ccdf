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
//   limb        inside the limb the globe's picture shows untinted: the
//               halo is placed by the program's picker, at the edge
//   imagery     the view centre shows the globe's picture
//   ring        (--circle) the ring passes through its start point
//   centre mark (--centre-mark) the crosshair's bar above the view centre
//   measure     (--measure) the arc's midpoint
//   box         (--box) the centre cross of the lat/lon box
//
// Without --globe the globe's picture is a stand-in: a sphere textured with
// a two-colour checkerboard drawn in the terrain step of the passes. With
// --globe DIR the real globe is drawn: a node cache whose fetcher (network
// off) asks our local plug-in to serve the packed folder DIR, the database
// root loaded from it, the scene roots, the clip texture and the terrain
// manager made by start-up, and the frame passes wired to the streamed tree.
// With --server HOST:PORT the same globe comes from a data server instead
// (the network on, no plug-in), as the program streams it.
// --sync runs synchronised frames until one leaves nothing pending (at most
// --frames); --settle runs unsynchronised frames until nothing is in flight
// and the picture has stopped changing (at most
// --frames); otherwise --frames frames run, each waiting for the fetcher's
// deliveries. --texel16 makes the clip texture's texels 16-bit (RGBA5551).
// The real globe's probes:
//
//   globe       the view centre is not the background
//   ground      every pixel whose ray meets the globe (a hair inside its
//               radius) is not the background: nothing is missing below
//               the horizon (the failure counts the pixels that are)
//
// --ppm FOLDER writes the frames; --png FILE the last one.
//
// Exit status 0 when every probe passed, 1 when one failed (each is printed
// as "probe NAME ok" or "probe NAME FAILED: ..."), 2 for bad arguments.
#include "GlobeSource.h"
#include "ViewPicker.h"

#include "app/AppServices.h"
#include "common/dbase/GlyphCache.h"

#include "common/base/GlobeMath.h"
#include "common/base/Matrix44d.h"
#include "common/base/Utf8.h"
#include "common/base/ViewRecord.h"
#include "common/dbase/LabelManager.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "data/DatabaseRoot.h"
#include "data/LocalFlatFile.h"
#include "data/NodeCache.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"
#include "data/PacketFetcherImpl.h"
#include "features/ViewFootprint.h"
#include "globe/Atmosphere.h"
#include "globe/ChannelLodTable.h"
#include "globe/FramePasses.h"
#include "globe/FrameSettings.h"
#include "globe/GlobeOverlays.h"
#include "globe/GlobeSceneWiring.h"
#include "globe/GlobeServices.h"
#include "globe/GraphicsStartup.h"
#include "globe/ImageryTile.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "globe/TerrainManager.h"
#include "globe/TextureTable.h"
#include "kit/core/KitStartup.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igVertexArray.h"
#include "navigation/ViewState.h"
#include "net/HttpRequest.h"
#include "platform/gl/GlApi.h"
#include "platform/win/PngFile.h"
#include "win32OGL/igOglVisualContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
// The glyph cache the program makes when the settings leave it to the
// defaults: 1024-texel pages with 3 levels.
constexpr uint32_t kGlyphPageSize = 1024;
constexpr int32_t kGlyphLevels = 3;

// Packed colours, 0xAABBGGRR.
constexpr uint32_t kBackground = 0xFF401008; // R 8, G 16, B 64
// The real globe's background: a colour no imagery of the Earth shows.
constexpr uint32_t kGlobeBackground = 0xFFFF00FF; // magenta
constexpr int kGlobeBackgroundRgb[3] = { 255, 0, 255 };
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
    bool framesGiven = false;
    std::string ppmFolder;
    std::string pngFile;
    std::string resources;
    // The real globe.
    std::string globe;
    bool settle = false;
    bool texel16 = false;
    std::string library = OV3D_FLATFILE_PLUGIN;
    std::string server; // or HOST:PORT of a data server serving it
    std::string cache; // empty: a private folder removed at the end
    bool sync = false;
    bool atmosphere = true;
    bool terrain = true;
    double groundRadius = 0.99; // the sphere of the ground probe
    // --view lon,lat,range,tilt,heading (degrees and radii).
    bool customView = false;
    double lon = 0, lat = 0, range = 3, tilt = 0, heading = 0;
};

// Synchronised frames run until one leaves nothing pending, at most this many.
constexpr int kMaxSyncFrames = 200;
// Unsynchronised frames settle when this many in a row, with nothing in
// flight, draw the same picture.
constexpr int kSettledFrames = 8;
constexpr int kMaxSettleFrames = 2000;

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

bool writePngPicture(const std::string& path, const Picture& picture)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = picture.at(x, kHeight - 1 - y);
            pixels[static_cast<size_t>(y) * kWidth + x] = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
        }
    }
    return win::writePng(path, pixels.data(), kWidth, kHeight, kWidth);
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

// Whether the ray through the view pixel (x, y) meets the sphere of the
// radius: the inverse of the published matrices takes the pixel's near and
// far points back into the world.
bool rayMeetsSphere(mwValue* root, int x, int y, double radius)
{
    const auto* world = static_cast<const Matrix44d*>(root->find(u"view.worldMatrix")->getPtr());
    const auto* persp = static_cast<const Matrix44d*>(root->find(u"view.perspMatrix")->getPtr());
    Matrix44d both, inverse;
    both.multiply(*world, *persp);
    if (!inverse.setInverse(both))
        return false;
    const double nx = (x + 0.5) / kViewWidth * 2.0 - 1.0;
    const double ny = (y - kGuiHeight + 0.5) / kViewHeight * 2.0 - 1.0;
    auto unproject = [&](double nz) {
        const double* m = inverse.m;
        const double in[4] = { nx, ny, nz, 1.0 };
        double out[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                out[c] += in[r] * m[r * 4 + c];
        return Vec3d { out[0] / out[3], out[1] / out[3], out[2] / out[3] };
    };
    const Vec3d a = unproject(-1.0), b = unproject(1.0);
    const Vec3d d { b.x - a.x, b.y - a.y, b.z - a.z };
    // |a + t d| = radius for some t in [0, 1].
    const double qa = d.x * d.x + d.y * d.y + d.z * d.z;
    const double qb = 2.0 * (a.x * d.x + a.y * d.y + a.z * d.z);
    const double qc = a.x * a.x + a.y * a.y + a.z * a.z - radius * radius;
    const double disc = qb * qb - 4.0 * qa * qc;
    if (!(qa > 0.0) || disc < 0.0)
        return false;
    const double t = (-qb - std::sqrt(disc)) / (2.0 * qa);
    return t >= 0.0 && t <= 1.0;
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
    const bool realGlobe = !options.globe.empty() || !options.server.empty();
    set(u"view.backgroundColor", realGlobe ? kGlobeBackground : kBackground);
    set(u"synchronization.enable", options.sync);
    set(u"export.legend.terrainStreaming", options.terrain);
    set(u"state.intro", 0);
    if (options.texel16)
        set(u"export.options.tex1.intFormat", 8); // IG_GFX_TEXTURE_FORMAT_RGBA_5551_16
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
    if (options.customView)
        record = ViewRecord { options.lon * kPi / 180.0, options.lat * kPi / 180.0, options.range,
            options.tilt * kPi / 180.0, options.heading * kPi / 180.0, 0.0, 0.0 };
    // A view given by its numbers tilts about the ground point it looks at.
    const Matrix44d viewMatrix = options.customView ? buildFocusViewMatrix(record) : buildViewMatrix(record);
    ViewState view(viewMatrix, root, nullptr);
    view.setViewport(kViewWidth, kViewHeight, kFieldOfView, true);
    view.setViewMatrix(viewMatrix);
    view.publish();

    // Start-up's order: the database root before the window.
    std::unique_ptr<GlobeSource> source;
    if (realGlobe) {
        source = std::make_unique<GlobeSource>();
        const std::string why
            = source->open(GlobeSourceOptions { options.globe, options.library, options.server, options.cache }, root);
        if (!why.empty()) {
            std::fprintf(stderr, "globe_snapshot: %s\n", why.c_str());
            return 1;
        }
    }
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
    if (realGlobe && initGlobeRenderers(&context, block, sceneRoots().root3d) != kStatusSuccess) {
        std::fprintf(stderr, "globe_snapshot: the clip texture or the terrain manager cannot be made\n");
        shutdownGraphics();
        return 1;
    }
    // The map layers' weights, made and stepped as the program does, and
    // what their elements draw with: the program's drawing services and a
    // glyph cache of its default size, so that places show their names.
    std::unique_ptr<ChannelLodTable> channels;
    if (realGlobe) {
        channels = std::make_unique<ChannelLodTable>(root);
        globeServices().channels = channels.get();
        installDrawingServices(root, &context, nullptr);
        installMapElementServices(root, nullptr);
        getGlyphCache(&context, kGlyphPageSize, kGlyphPageSize, kGlyphLevels, 1, 2);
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
    ViewPicker picker(view);
    view.commit();
    footprint.update(picker);

    AtmosphereRenderer atmosphere(&context, &footprint);
    GlobeOverlays overlays(&context);
    std::unique_ptr<StandInGlobe> standIn;
    GlobeScene scene;
    if (realGlobe) {
        scene = makeGlobeScene(*sceneRoots().root3d, &context);
    } else {
        standIn = std::make_unique<StandInGlobe>(context);
        scene.hasRoot = [] { return true; };
        scene.drawTerrain = [globe = standIn.get()] { globe->draw(); };
    }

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

    FramePasses passes(
        scene, options.atmosphere ? &atmosphere : nullptr, &overlays, textureTable(), sceneLabelManager());
    Picture last;
    int frames = options.frames;
    if (realGlobe && (options.sync || options.settle) && !options.framesGiven)
        frames = options.sync ? kMaxSyncFrames : kMaxSettleFrames;
    bool settled = false;
    int framesRun = 0;
    int sameFrames = 0; // --settle: frames in a row that drew the last picture
    for (int frame = 1; frame <= frames; ++frame) {
        frameStep = 1.0 / 60.0;
        changeCounter.fetch_add(1);
        if (channels != nullptr)
            channels->update(false);
        view.commit();
        const bool hadRoot = realGlobe && sceneRoots().root3d->getRoot() != nullptr;
        context.beginFrame();
        passes.prepareFrame();
        passes.drawScenePasses(&context, FramePasses::kAllPasses);
        passes.drawScreenOverlay(&context, 1);
        Picture drawn = readBack(GL_BACK);
        sameFrames = drawn.rgba == last.rgba ? sameFrames + 1 : 0;
        last = std::move(drawn);
        context.endFrame();
        if (!options.ppmFolder.empty())
            writePpm(options.ppmFolder + "/frame" + std::to_string(frame) + ".ppm", last);
        framesRun = frame;
        if (!realGlobe)
            continue;
        source->cache->updateFrame();
        if (options.sync) {
            // A synchronised frame that had its root from the start and
            // asked for nothing it could not have: nothing is pending.
            if (hadRoot && !globeServices().synchronised.incomplete) {
                settled = true;
                break;
            }
        } else {
            source->awaitDeliveries();
            if (options.settle && sameFrames >= kSettledFrames && source->idle()) {
                settled = true;
                break;
            }
        }
    }
    if (!options.pngFile.empty() && !writePngPicture(options.pngFile, last))
        std::fprintf(stderr, "globe_snapshot: cannot write %s\n", options.pngFile.c_str());

    const int cx = kViewWidth / 2, cy = kGuiHeight + kViewHeight / 2;
    if (realGlobe) {
        const int* bg = kGlobeBackgroundRgb;
        if (options.sync)
            prober.check("sync", settled, "still pending after " + std::to_string(framesRun) + " frames");
        else if (options.settle)
            prober.check("settle", settled, "still changing after " + std::to_string(framesRun) + " frames");
        const Rgb centrePixel = last.at(cx, cy);
        prober.check("globe", !near(centrePixel, bg[0], bg[1], bg[2], 8), "view centre is " + text(centrePixel));
        // A little inside the globe: the tessellation's chords cut it.
        const double kInside = options.groundRadius;
        std::string why;
        int holes = 0;
        for (int y = kGuiHeight; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!near(last.at(x, y), bg[0], bg[1], bg[2], 8) || !rayMeetsSphere(root, x, y, kInside))
                    continue;
                if (holes++ == 0)
                    why = "(" + std::to_string(x) + "," + std::to_string(y) + ") shows the background";
            }
        }
        if (holes > 0)
            why += ", " + std::to_string(holes) + " pixels in all";
        prober.check("ground", holes == 0, why);
        std::printf("frames %d\n", framesRun);
    } else {
        // The view centre, beside any centre mark.
        const Rgb seen = last.at(cx + 30, cy - 30);
        prober.check("imagery", near(seen, kSea[0], kSea[1], kSea[2], 8) || near(seen, kLand[0], kLand[1], kLand[2], 8),
            "view centre is " + text(seen));
    }
    if (options.view == "space" && !realGlobe && !options.customView) {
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
        // The halo starts at the limb: out to the disc's edge (the last
        // pixel whose ray meets the globe) the globe shows its own picture.
        int edge = cx;
        while (edge + 1 < kWidth && rayMeetsSphere(root, edge + 1, cy, 1.0))
            ++edge;
        // From three quarters out: the overlays and marks stay nearer the centre.
        int clear = cx + (edge - cx) * 3 / 4;
        while (clear + 1 < kWidth
            && (near(last.at(clear + 1, cy), kSea[0], kSea[1], kSea[2], 12)
                || near(last.at(clear + 1, cy), kLand[0], kLand[1], kLand[2], 12)))
            ++clear;
        // A few pixels of slack: the stand-in sphere is a polygon inside the true one.
        prober.check("limb", clear >= edge - 4,
            "the picture is tinted from x " + std::to_string(clear + 1) + ", the limb is at x " + std::to_string(edge));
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
    globeServices().channels = nullptr;
    shutdownGlobeRenderers();
    if (realGlobe)
        removeDrawingServices();
    shutdownGraphics();
    destroyGlyphCache();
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
            if (options.view.find(',') != std::string::npos) {
                char extra = 0;
                if (std::sscanf(options.view.c_str(), "%lf,%lf,%lf,%lf,%lf%c", &options.lon, &options.lat,
                        &options.range, &options.tilt, &options.heading, &extra)
                        != 5
                    || !std::isfinite(options.lon) || !std::isfinite(options.lat) || !std::isfinite(options.tilt)
                    || !std::isfinite(options.heading) || !(options.range > 0.0 && options.range < 100.0)) {
                    std::fprintf(stderr, "globe_snapshot: bad view %s\n", options.view.c_str());
                    return 2;
                }
                options.customView = true;
                options.view = "custom";
            }
        } else if (arg == "--frames" && i + 1 < argc) {
            options.frames = std::max(1, std::atoi(argv[++i]));
            options.framesGiven = true;
        } else if (arg == "--globe" && i + 1 < argc) {
            options.globe = argv[++i];
        } else if (arg == "--server" && i + 1 < argc) {
            options.server = argv[++i];
            std::string host;
            uint16_t port = 0;
            if (!parseServerAddress(options.server, host, port)) {
                std::fprintf(stderr, "globe_snapshot: bad server %s (HOST:PORT)\n", options.server.c_str());
                return 2;
            }
        } else if (arg == "--plugin" && i + 1 < argc) {
            options.library = argv[++i];
        } else if (arg == "--cache" && i + 1 < argc) {
            options.cache = argv[++i];
        } else if (arg == "--settle") {
            options.settle = true;
        } else if (arg == "--texel16") {
            options.texel16 = true;
        } else if (arg == "--sync") {
            options.sync = true;
        } else if (arg == "--no-atmosphere") {
            options.atmosphere = false;
        } else if (arg == "--ground-radius" && i + 1 < argc) {
            options.groundRadius = std::atof(argv[++i]);
            if (!(options.groundRadius > 0.5 && options.groundRadius <= 1.0)) {
                std::fprintf(stderr, "globe_snapshot: bad ground radius\n");
                return 2;
            }
        } else if (arg == "--no-terrain") {
            options.terrain = false;
        } else if (arg == "--png" && i + 1 < argc) {
            options.pngFile = argv[++i];
        } else if (arg == "--ppm" && i + 1 < argc) {
            options.ppmFolder = argv[++i];
        } else if (arg == "--resources" && i + 1 < argc) {
            options.resources = argv[++i];
        } else {
            std::fprintf(stderr,
                "usage: globe_snapshot [--view space|regional|low] [--circle] [--measure] [--box] [--centre-mark] "
                "[--frames N] [--ppm FOLDER] [--png FILE] [--resources FOLDER]\n"
                "       [--globe DIR | --server HOST:PORT] [--sync | --settle] [--plugin LIBRARY] [--cache DIR]\n"
                "       [--texel16] [--no-atmosphere] [--no-terrain]\n"
                "       [--view lon,lat,range,tilt,heading]\n");
            return 2;
        }
    }
    if (!options.globe.empty() && !options.server.empty()) {
        std::fprintf(stderr, "globe_snapshot: --globe and --server exclude each other\n");
        return 2;
    }
    if (options.view != "space" && options.view != "regional" && options.view != "low" && !options.customView) {
        std::fprintf(stderr, "globe_snapshot: unknown view %s\n", options.view.c_str());
        return 2;
    }
    KitCoreStartup kit;
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    return run(options);
}
