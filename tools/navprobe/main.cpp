// navprobe --fly LON,LAT,RANGE --frames N [--ppm DIR]: flies the autopilot
// from the start view to the target (degrees, earth radii) at fixed 1/60 s
// frames and prints, per frame, the view as the renderer reads it
// (root.model.* and root.view.*) as CSV. With --ppm it also draws each
// tenth frame and the last one into DIR/frameNNNN.ppm through the OpenGL
// visual context with the published perspMatrix and worldMatrixDP: a
// graticule every 15 degrees in grey and a red cross on the target, for a
// person to look at (the target ends at the picture's centre).
//
// Exit status 0 on success, 2 on bad arguments, 1 when the view or the
// display fails (one line on stderr).
#include "common/base/GlobeMath.h"
#include "common/base/Utf8.h"
#include "common/base/ViewRecord.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "kit/core/KitStartup.h"
#include "kit/core/igMath.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igVertexArray.h"
#include "navigation/Autopilots.h"
#include "navigation/Cameras.h"
#include "navigation/ViewState.h"
#include "win32OGL/igOglVisualContext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

// Flies the autopilot without user input and records the resulting view. main() keeps the CSV
// apart from library output, parse() fills an Options, and run() builds the registry, its settings
// and the cameras on a simulated clock. Each frame advances that clock, updates the current camera
// and then reads the registry for a CSV row, so the update has to come before the reading. When a
// picture folder is given, drawFrame() draws from the same ViewState through ProbeWindow, which
// owns the X window and the visual context.
constexpr int kWidth = 512;
constexpr int kHeight = 384;
constexpr float kFieldOfView = 60.0f;
constexpr double kFrame = 1.0 / 60.0;
constexpr double kPi = 3.141592653589793;
constexpr uint32_t kGrey = 0xFFA0A0A0u; // 0xAABBGGRR
constexpr uint32_t kRed = 0xFF0000FFu;

// Longitude and latitude are in degrees, range in earth radii. An empty ppmFolder means no
// pictures, and then run() opens no X display.
struct Options {
    double longitude = 0, latitude = 0, range = 1;
    int frames = 120;
    std::string ppmFolder;
};

// Takes the arguments as flag and value pairs, so a flag without a value or an unknown one fails.
// A repeated flag overwrites the earlier value. The result is true only if --fly was seen, because
// the other options have defaults.
bool parse(int argc, char** argv, Options& options)
{
    bool flown = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (arg == "--fly") {
            char* end = nullptr;
            options.longitude = std::strtod(value, &end);
            // strtod leaves end on the first character it did not use: for "12,34,0.5" that is
            // each comma in turn and finally the terminator.
            if (*end != ',')
                return false;
            options.latitude = std::strtod(end + 1, &end);
            if (*end != ',')
                return false;
            options.range = std::strtod(end + 1, &end);
            // !(range > 0) also rejects NaN, which range <= 0 would let through; the upper limit
            // of 10 rejects infinity.
            if (*end != '\0' || !std::isfinite(options.longitude) || !std::isfinite(options.latitude)
                || !(options.range > 0) || options.range > 10)
                return false;
            flown = true;
        } else if (arg == "--frames") {
            char* end = nullptr;
            const long frames = std::strtol(value, &end, 10);
            // Empty text leaves end on the terminator with a value of 0, which the lower bound
            // rejects. The upper bound catches strtol's overflow result and makes the cast to int
            // below lossless.
            if (*end != '\0' || frames < 1 || frames > 100000)
                return false;
            options.frames = static_cast<int>(frames);
        } else if (arg == "--ppm") {
            options.ppmFolder = value;
        } else {
            return false;
        }
    }
    return flown;
}

// The X window and the visual context, torn down in reverse.
class ProbeWindow {
public:
    // Also runs after an open() that stopped halfway, hence the null tests. The context goes first
    // because it was given the window and the device; the connection goes last because destroying
    // the window needs it.
    ~ProbeWindow()
    {
        if (context_ != nullptr)
            context_->release();
        if (display_ == nullptr)
            return;
        destroyGlxWindow(device_);
        XDestroyWindow(display_, window_);
        closeGlxDisplay(display_);
    }
    // Returns an empty string on success, otherwise the reason. What was created before a failure
    // stays in the members for the destructor, so a second call on the same object would overwrite
    // handles that still need releasing.
    std::string open()
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            return "no X display";
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
        XStoreName(display_, window_, "navprobe");
        XMapWindow(display_, window_);
        // Waits until the server has processed the requests above, so the window exists there
        // before the GLX device is opened on it.
        XSync(display_, False);
        if (openGlxDevice(display_, window_, device_) != kStatusSuccess)
            return "cannot use the X window as a device";
        // The downcast is unchecked, so the factory has to yield an igOglVisualContext.
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        if (context_ == nullptr)
            return "cannot create the visual context";
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = kWidth;
        description.height = kHeight;
        description.parameter = 1.0f;
        destination_ = context_->createRenderDestination(&description);
        context_->setWindowHandle(reinterpret_cast<void*>(window_));
        // The context receives the address of a member, so this object must not move while the
        // context lives; run() holds it through a unique_ptr.
        context_->setDeviceContext(&device_);
        if (context_->initializeContext() != kSuccess)
            return "no GL context";
        return {};
    }
    // Valid only after open() has returned an empty string, since the pointer is null before that.
    igOglVisualContext& context() { return *context_; }
    int destination() const { return destination_; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
    int destination_ = -1;
};

// Narrows element by element in the same index order, without transposing.
igMatrix44f toFloat(const Matrix44d& m)
{
    igMatrix44f f;
    for (int i = 0; i < 16; ++i)
        f.m[i] = static_cast<float>(m.m[i]);
    return f;
}

Vec3d cartesian(double longitudeDegrees, double latitudeDegrees)
{
    // geoToCartesian converts in place and takes angles as fractions of 180 degrees: longitude 90
    // goes in as 0.5, latitude 45 as 0.25.
    Vec3d p { longitudeDegrees / 180.0, latitudeDegrees / 180.0, 0.0 };
    geoToCartesian(p);
    return p;
}

// Line segments (pairs of points) of the graticule and of the target's cross.
void buildLines(const Options& options, std::vector<Vec3d>& grid, std::vector<Vec3d>& marker)
{
    // Eleven parallels, each of 72 segments of 5 degrees, the first from -180 to -175 and the last
    // from 175 to 180. The poles are left out because a parallel there shrinks to a point.
    for (int latitude = -75; latitude <= 75; latitude += 15) {
        for (int step = 0; step < 72; ++step) {
            grid.push_back(cartesian(step * 5.0 - 180, latitude));
            grid.push_back(cartesian(step * 5.0 - 175, latitude));
        }
    }
    // Stops before 180, which would repeat the meridian at -180. The 36 segments of 5 degrees run
    // from pole to pole.
    for (int longitude = -180; longitude < 180; longitude += 15) {
        for (int step = 0; step < 36; ++step) {
            grid.push_back(cartesian(longitude, step * 5.0 - 90));
            grid.push_back(cartesian(longitude, step * 5.0 - 85));
        }
    }
    // Along the parallel and the meridian through the target, a tenth of the range wide.
    const double lat = options.latitude * kPi / 180;
    // On a sphere of radius 1 a length is also an angle in radians: range 1 gives 0.05, about 2.86
    // degrees to each side of the target.
    const double arm = 0.05 * options.range;
    // Meridians converge towards the poles, so the longitude step grows by 1/cos(latitude) to keep
    // both arms equally long: at latitude 60 it doubles to about 5.73 degrees. The floor of 1e-3
    // avoids dividing by zero at a pole.
    const double dLon = arm / std::max(std::cos(lat), 1e-3) * 180 / kPi;
    const double dLat = arm * 180 / kPi;
    marker.push_back(cartesian(options.longitude - dLon, options.latitude));
    marker.push_back(cartesian(options.longitude + dLon, options.latitude));
    marker.push_back(cartesian(options.longitude, options.latitude - dLat));
    marker.push_back(cartesian(options.longitude, options.latitude + dLat));
}

// Uploads the points into a temporary vertex array and draws them as separate segments. Points are
// used in pairs, so four points give two lines and the count should be even.
void drawLines(igVisualContext& context, const std::vector<Vec3d>& points, const Vec3d& eye, uint32_t color)
{
    igVertexFormat format;
    format.setFields(igVertexFormat::kFieldPosition | igVertexFormat::kFieldColor);
    igVertexArray* array = igVertexArray::create();
    array->configure(&format, static_cast<uint32_t>(points.size()), IG_GFX_USAGE_WRITE_ONLY, &context);
    for (uint32_t i = 0; i < points.size(); ++i) {
        // Eye-relative, as worldMatrixDP expects: float keeps its precision near the eye.
        array->setPosition(
            i, igVec3f { float(points[i].x - eye.x), float(points[i].y - eye.y), float(points[i].z - eye.z) });
        array->setPackedColor(i, color);
    }
    context.setVertexArray(array);
    context.setIndexArray(nullptr);
    context.drawPrimitives(IG_GFX_DRAW_LINES, static_cast<int>(points.size() / 2), 0);
    // Unbinds the array before giving up this function's reference, so the context is not left set
    // to it.
    context.setVertexArray(nullptr);
    array->release();
}

// Returns an empty string on success, otherwise the reason. Pixels may have three or four bytes;
// the first three are written and a fourth is dropped.
std::string writePpm(const std::string& path, igImage* image)
{
    const uint32_t bytesPerPixel = image->bytesPerPixel();
    if (image->_pImage == nullptr || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return "the read-back image has no RGB pixels";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return "cannot write " + path;
    bool written = std::fprintf(file, "P6\n%u %u\n255\n", image->_px, image->_py) > 0;
    std::vector<uint8_t> row(static_cast<size_t>(image->_px) * 3);
    // PPM starts with the top row and the read-back image with the bottom one, so rows go out from
    // last to first: 383 down to 0 for a height of 384. A failed write ends the loop.
    for (uint32_t y = image->_py; written && y-- > 0;) {
        // Steps by the image's own row size, which may include padding; the output row is packed
        // at three bytes a pixel.
        const uint8_t* pixels = image->_pImage + static_cast<size_t>(y) * image->_bytesPerRow;
        for (uint32_t x = 0; x < image->_px; ++x) {
            for (int channel = 0; channel < 3; ++channel)
                row[x * 3 + channel] = pixels[x * bytesPerPixel + channel];
        }
        written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    // fclose comes first in the condition so that the file is closed even after a failed write.
    // Its result matters too, as buffered data may fail to reach the disk only here. A partial
    // file is removed.
    if (std::fclose(file) != 0 || !written) {
        std::remove(path.c_str());
        return "cannot write " + path;
    }
    return {};
}

std::string drawFrame(ProbeWindow& window, const ViewState& view, const std::vector<Vec3d>& grid,
    const std::vector<Vec3d>& marker, const std::string& path)
{
    igOglVisualContext& context = window.context();
    if (!context.beginFrame())
        return "cannot begin a frame";
    context.loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, toFloat(view.perspMatrix));
    // The matrix and the worldOrigin subtracted in drawLines() belong together, so both must come
    // from the same camera update.
    context.loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, toFloat(view.worldMatrixDP));
    // Without the depth test the drawing order decides what is on top, which is why the red cross
    // is drawn after the grid.
    context.setDepthTestEnabled(false);
    context.setClearColorf(0, 0, 0, 1);
    context.clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
    drawLines(context, grid, view.worldOrigin, kGrey);
    drawLines(context, marker, view.worldOrigin, kRed);
    igImage* image = igImage::create();
    std::string failure;
    // Reads the picture before endFrame(), while it is still in the destination. A failure here or
    // in writePpm() still reaches the release and endFrame() below.
    if (!context.readPixelsToImage2(window.destination(), image, 0, 0, kWidth, kHeight))
        failure = "cannot read the frame back";
    else
        failure = writePpm(path, image);
    image->release();
    context.endFrame();
    return failure;
}

FILE* gCsv = nullptr; // the real standard output

// Returns the exit status. Once createCameras() has run, every return path calls destroyCameras()
// first, while the arena and the clock variable that the cameras were given still exist.
int run(const Options& options)
{
    mwArena arena;
    arena.initTables();
    arena.setFolders(u"/nonexistent-navprobe", u"/nonexistent-navprobe");
    mwRoot block;
    buildSettingsSchema(&block);
    // The radius is in kilometres, so one metre is 0.001 divided by it: about 1.57e-7 for a radius
    // of 6378.137.
    metresToRadii = static_cast<float>(0.001 / block.model.radius.getDouble());
    arena.root->find(u"view.sizex")->setInt(kWidth);
    arena.root->find(u"view.sizey")->setInt(kHeight);
    arena.root->find(u"view.fovx")->setFloat(kFieldOfView);
    double now = 0.0;
    // The clock captures now by reference, so the loop moves time by changing that variable and
    // the flight does not depend on how fast the program runs.
    createCameras(arena.root, nullptr, [&now] { return now; });
    CameraSet& set = cameras();
    ViewState& view = *set.viewState;

    std::unique_ptr<ProbeWindow> window;
    std::vector<Vec3d> grid, marker;
    if (!options.ppmFolder.empty()) {
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();
        window = std::make_unique<ProbeWindow>();
        const std::string failure = window->open();
        if (!failure.empty()) {
            std::fprintf(stderr, "navprobe: %s\n", failure.c_str());
            destroyCameras();
            return 1;
        }
        buildLines(options, grid, marker);
    }

    ViewTarget target;
    target.setLongitude(options.longitude);
    target.setLatitude(options.latitude);
    target.setRange(options.range);
    set.autopilotCamera->activate();
    // A false from flyTo() ends the run unless the autopilot is an mwQuilAutopilot, in which case
    // the frames are still run and printed.
    if (!set.autopilotCamera->flyTo(target, 1.0) && !dynamic_cast<mwQuilAutopilot*>(set.autopilotCamera)) {
        std::fprintf(stderr, "navprobe: the autopilot refused the target\n");
        destroyCameras();
        return 1;
    }
    std::fprintf(gCsv,
        "frame,longitude,latitude,altitude,level,attitude,heading,scale,altFocusLon,altFocusLat,"
        "visibilityLimit,near,far,focusDistance,focusLevel\n");
    mwValue* root = arena.root;
    auto d = [root](const char16_t* path) { return root->find(path)->getDouble(); };
    // Level and focusLevel are read as floats, the other columns as doubles; this widens them for
    // printf.
    auto f = [root](const char16_t* path) { return double(root->find(path)->getFloat()); };
    int status = 0;
    for (int frame = 1; frame <= options.frames; ++frame) {
        // The step and the clock are both set before update(), which should see the same frame
        // time in each.
        frameStep = kFrame;
        now += kFrame;
        view.current->update();
        // The values must stay in the order of the header line above. Near uses %.9g to keep its
        // significant digits when tiny: 1.23456789e-07 would print as 0.000000123 with %.9f.
        std::fprintf(gCsv, "%d,%.9f,%.9f,%.9f,%.6f,%.6f,%.6f,%.9f,%.9f,%.9f,%.9f,%.9g,%.9f,%.9f,%.6f\n", frame,
            d(u"model.longitude"), d(u"model.latitude"), d(u"model.altitude"), f(u"model.level"), d(u"model.attitude"),
            d(u"model.heading"), d(u"model.scale"), d(u"view.altFocusLon"), d(u"view.altFocusLat"),
            d(u"view.visibilityLimit"), d(u"view.near"), d(u"view.far"), d(u"view.focusDistance"),
            f(u"view.focusLevel"));
        // With 25 frames this draws 10, 20 and 25.
        if (window && (frame % 10 == 0 || frame == options.frames)) {
            char name[32];
            // Four digits is a minimum width, so frame 100000 gets six and still fits the buffer.
            // The folder must already exist, since nothing here creates it.
            std::snprintf(name, sizeof name, "/frame%04d.ppm", frame);
            const std::string failure = drawFrame(*window, view, grid, marker, options.ppmFolder + name);
            if (!failure.empty()) {
                std::fprintf(stderr, "navprobe: %s\n", failure.c_str());
                status = 1;
                break;
            }
        }
    }
    // Closes the window explicitly, as it would otherwise outlive the cameras until the function
    // returns.
    window.reset();
    destroyCameras();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Standard output carries the CSV alone: what the libraries print there
    // (the kit's banner, the registry's messages) goes to standard error.
    const int csv = dup(STDOUT_FILENO);
    gCsv = csv >= 0 ? fdopen(csv, "w") : nullptr;
    if (!gCsv || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "navprobe: cannot set up standard output\n");
        return 1;
    }
    Options options;
    // Constructed after the redirection above, so that its output already goes to standard error,
    // and kept alive throughout run().
    KitCoreStartup kit;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: navprobe --fly LON,LAT,RANGE [--frames N] [--ppm DIR]\n");
        return 2;
    }
    const int status = run(options);
    // Closing flushes the CSV, so rows that could not be written turn a successful run into status
    // 1.
    return std::fclose(gCsv) == 0 ? status : 1;
}
