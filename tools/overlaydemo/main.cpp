// overlaydemo: drapes a picture over the globe's longitude/latitude plane the
// way the terrain's overlay pass does, for a look at an overlay and for the
// tests that probe it; and writes overlay descriptors.
//
//   overlaydemo IMAGE --out FILE.png [--bounds N,S,E,W] [--transparency T]
//       opens an X window (512 x 256: longitude -180..180 across, latitude
//       -90..90 up), draws a grid line every 30 degrees over a slate
//       background, then the picture through the overlay's texture matrix
//       with the pass's arguments (1, 0.5, 0, 0.25), the grid's texture
//       coordinates being the terrain's (u = lon/360 + 0.5, v = lat/360 +
//       0.5), and writes the frame as an RGB PNG
//   overlaydemo IMAGE --bounds N,S,E,W [--transparency T] --save FILE
//       no display: writes the overlay's descriptor (URL "NONE")
//
// Bounds are degrees in the C locale, whatever the user's locale. Exit
// status 0 on success; otherwise one line on stderr and 1 (2 for bad
// arguments).
#include "DemoKit.h"
#include "common/dbase/OverlayTexture.h"
#include "kit/core/KitStartup.h"
#include "kit/core/igMath.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 256;
constexpr int kGridDegrees = 30;
// The overlay is drawn on quads of this many degrees, as the terrain's
// tiles would carry it.
constexpr int kCellDegrees = 10;

struct Options {
    const char* image = nullptr;
    const char* out = nullptr;
    const char* save = nullptr;
    bool hasBounds = false;
    double bounds[4] = { 90, -90, 180, -180 }; // north, south, east, west
    float transparency = 1.0f;
};

bool parseNumber(std::string_view text, double& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parseBounds(std::string_view text, double bounds[4])
{
    for (int i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos || !parseNumber(text.substr(0, comma), bounds[i]))
            return false;
        text.remove_prefix(i < 3 ? comma + 1 : comma);
    }
    return true;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    if (argc < 2)
        return false;
    options.image = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        const char* value = argv[i + 1];
        double number = 0;
        if (option == "--out")
            options.out = value;
        else if (option == "--save")
            options.save = value;
        else if (option == "--bounds")
            options.hasBounds = parseBounds(value, options.bounds);
        else if (option == "--transparency" && parseNumber(value, number))
            options.transparency = float(number);
        else
            return false;
        if (option == "--bounds" && !options.hasBounds)
            return false;
    }
    return (argc % 2) == 0 && (options.out != nullptr) != (options.save != nullptr)
        && (options.save == nullptr || options.hasBounds);
}

// Longitude and latitude to the window's clip coordinates.
void vertex(GlApi& gl, double longitude, double latitude)
{
    gl.Vertex2f(float(longitude / 180.0), float(latitude / 90.0));
}

void drawGrid(GlApi& gl)
{
    gl.Disable(GL_TEXTURE_2D);
    gl.Color3f(0.55f, 0.6f, 0.65f);
    gl.Begin(GL_LINES);
    for (int longitude = -180 + kGridDegrees; longitude < 180; longitude += kGridDegrees) {
        vertex(gl, longitude, -90);
        vertex(gl, longitude, 90);
    }
    for (int latitude = -90 + kGridDegrees; latitude < 90; latitude += kGridDegrees) {
        vertex(gl, -180, latitude);
        vertex(gl, 180, latitude);
    }
    gl.End();
}

// The overlay pass: the terrain's texture coordinates through the overlay's matrix.
void drawOverlay(GlApi& gl, igOglVisualContext& context, mwOverlayTexture& overlay)
{
    if (!overlay.bindTexture(&context))
        return;
    igMatrix44f matrix;
    overlay.getTextureMatrix(1.0f, 0.5f, 0.0f, 0.25f, matrix);
    // Row-major with row vectors is GL's column-major with column vectors.
    gl.MatrixMode(GL_TEXTURE);
    gl.LoadMatrixf(matrix.m);
    gl.Enable(GL_TEXTURE_2D);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1.0f, 1.0f, 1.0f, overlay.getTransparency());
    gl.Begin(GL_QUADS);
    for (int latitude = -90; latitude < 90; latitude += kCellDegrees)
        for (int longitude = -180; longitude < 180; longitude += kCellDegrees) {
            const int corners[4][2] = { { longitude, latitude }, { longitude + kCellDegrees, latitude },
                { longitude + kCellDegrees, latitude + kCellDegrees }, { longitude, latitude + kCellDegrees } };
            for (const auto& corner : corners) {
                gl.TexCoord2f(float(corner[0] / 360.0 + 0.5), float(corner[1] / 360.0 + 0.5));
                vertex(gl, corner[0], corner[1]);
            }
        }
    gl.End();
    gl.LoadIdentity();
    gl.MatrixMode(GL_MODELVIEW);
    gl.Disable(GL_TEXTURE_2D);
    gl.Disable(GL_BLEND);
}

std::string draw(const Options& options)
{
    DemoWindow window("overlaydemo", kWidth, kHeight);
    std::string failure = window.open();
    if (!failure.empty())
        return failure;
    igOglVisualContext& context = window.context();
    mwOverlayTexture overlay;
    overlay.setBounds(options.bounds[0], options.bounds[1], options.bounds[2], options.bounds[3]);
    overlay.setTransparency(options.transparency);
    const Status status = overlay.load(options.image, &context);
    if (status != kStatusSuccess) {
        char text[64];
        std::snprintf(text, sizeof text, "cannot load the picture (0x%08X)", unsigned(status));
        return text;
    }
    GlApi* gl = currentGlApi();
    if (gl == nullptr || !context.beginFrame())
        return "cannot begin a frame";
    gl->Viewport(0, 0, kWidth, kHeight);
    for (GLenum mode : { GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE }) {
        gl->MatrixMode(mode);
        gl->LoadIdentity();
    }
    gl->MatrixMode(GL_MODELVIEW);
    gl->Disable(GL_DEPTH_TEST);
    gl->Disable(GL_CULL_FACE);
    gl->ClearColor(40 / 255.0f, 48 / 255.0f, 64 / 255.0f, 1.0f);
    gl->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawGrid(*gl);
    drawOverlay(*gl, context, overlay);
    igImage* frame = igImage::create();
    std::string result;
    if (!context.readPixelsToImage2(window.destination(), frame, 0, 0, kWidth, kHeight))
        result = "cannot read the frame back";
    context.endFrame();
    const uint32_t bytes = frame->bytesPerPixel();
    if (result.empty() && (!frame->_pImage || (bytes != 3 && bytes != 4)))
        result = "the read-back image has no RGB pixels";
    if (result.empty()) {
        std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
        for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p)
            std::memcpy(&rgb[p * 3], frame->_pImage + (p / kWidth) * frame->_bytesPerRow + (p % kWidth) * bytes, 3);
        if (!writePng(options.out, rgb.data(), kWidth, kHeight, 3, true))
            result = std::string("cannot write ") + options.out;
    }
    frame->release();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
            "usage: overlaydemo IMAGE --out FILE.png [--bounds N,S,E,W] [--transparency T]\n"
            "       overlaydemo IMAGE --bounds N,S,E,W [--transparency T] --save FILE.mwa\n");
        return 2;
    }
    if (options.save != nullptr) {
        mwOverlayTexture overlay;
        if (!overlay.setBounds(options.bounds[0], options.bounds[1], options.bounds[2], options.bounds[3])) {
            std::fprintf(stderr, "overlaydemo: the bounds are empty or out of range\n");
            return 1;
        }
        overlay.setTransparency(options.transparency);
        overlay.imagePath = options.image;
        if (overlay.writeDescriptor(options.save) != kStatusSuccess) {
            std::fprintf(stderr, "overlaydemo: cannot write %s\n", options.save);
            return 1;
        }
        return 0;
    }
    KitCoreStartup kit;
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    const std::string failure = draw(options);
    if (!failure.empty()) {
        std::fprintf(stderr, "overlaydemo: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
