// vc_smoke OUT.ppm: opens an X window, sets the OpenGL visual context up on it
// as the render window does, draws a fixed test frame through the kit's
// interface, reads it back and writes it as a binary PPM (P6, top row first).
//
// The frame (256 x 192, origin bottom left, one unit a pixel):
//   background            clear colour, slate blue
//   left, x 16-112        a quad textured with a 32 x 32 RGB_565 checkerboard
//         y 48-144        of 4-texel yellow and blue squares; the bottom-left
//                         square is green, so a picture stored upside down or
//                         mirrored shows at once
//   upper right           an indexed triangle list: a red square (two
//                         triangles sharing two vertices) and a green triangle
//   lower right           two triangle strips of one drawStrips call: a cyan
//                         bar of 4 vertices and a magenta bar of 6
// Every colour is exact in 565 and 888, and the texture is sampled nearest,
// so each region reads back as one colour (tools/vc_smoke/check.sh probes
// them).
//
// Exit status 0 when the picture was written; otherwise one line on stderr
// (no display, no GL context, a GL error, the file not written) and 1.
#include "kit/core/KitStartup.h"
#include "kit/core/igMath.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igPrimLengthArray.h"
#include "kit/graphics/igVertexArray.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;

// Packed vertex colours, 0xAABBGGRR.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kCyan = 0xFFFFFF00u;
constexpr uint32_t kMagenta = 0xFFFF00FFu;

// Checkerboard texels, RGB_565.
constexpr uint16_t kTexelYellow = 0xFFE0;
constexpr uint16_t kTexelBlue = 0x001F;
constexpr uint16_t kTexelGreen = 0x07E0;
constexpr uint32_t kCheckerSide = 32;
constexpr uint32_t kCheckerSquare = 4;

struct Point {
    float x, y;
};

// The context's last error with its name, for a message.
std::string describeError(igVisualContext& context)
{
    char name[64];
    int code = context.getLastError();
    context.getErrorName(code, name, sizeof name);
    return "visual context error " + std::to_string(code) + " " + name;
}

// The X window, the device and the visual context, torn down in reverse.
class SmokeWindow {
public:
    ~SmokeWindow()
    {
        if (context_ != nullptr)
            context_->release();
        if (display_ == nullptr)
            return;
        destroyGlxWindow(device_);
        XDestroyWindow(display_, parent_);
        closeGlxDisplay(display_);
    }

    // The render window's order of set-up; an empty string on success, else
    // what failed.
    std::string open()
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            const char* name = XDisplayName(nullptr);
            return *name != '\0' ? std::string("cannot open the X display ") + name
                                 : "no X display (DISPLAY is not set)";
        }
        int screen = DefaultScreen(display_);
        parent_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
        XStoreName(display_, parent_, "vc_smoke");
        XMapWindow(display_, parent_);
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
        destination_ = context_->createRenderDestination(&description);
        context_->setWindowHandle(reinterpret_cast<void*>(parent_));
        context_->setDeviceContext(&device_);
        igDisplayProperties properties;
        properties.swapInterval = 1;
        context_->setDisplayProperties(&properties);
        if (context_->initializeContext() != kSuccess)
            return "no GL context: " + describeError(*context_);
        return {};
    }

    igOglVisualContext& context() { return *context_; }
    int destination() const { return destination_; }

private:
    Display* display_ = nullptr;
    Window parent_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
    int destination_ = -1;
};

// Kit objects the frame made, released at the end of the scope.
class Holder {
public:
    ~Holder()
    {
        for (igObject* object : objects_)
            object->release();
    }
    template <class T> T* keep(T* object)
    {
        objects_.push_back(object);
        return object;
    }

private:
    std::vector<igObject*> objects_;
};

igVertexArray* makeVertexArray(Holder& holder, igVisualContext& context, bool textured, uint32_t count)
{
    igVertexFormat format;
    format.setFields(igVertexFormat::kFieldPosition | (textured ? 0 : igVertexFormat::kFieldColor));
    format.setTextureCoordCount(textured ? 1 : 0);
    igVertexArray* array = holder.keep(igVertexArray::create());
    array->configure(&format, count, IG_GFX_USAGE_WRITE_ONLY, &context);
    return array;
}

// Positions (z 0) from vertex first on and, for untextured arrays, one colour
// for each of them.
void fillVertices(igVertexArray* array, uint32_t first, std::initializer_list<Point> points, uint32_t color)
{
    uint32_t vertex = first;
    for (Point point : points) {
        array->setPosition(vertex, igVec3f { point.x, point.y, 0 });
        if (array->getVertexFormat()->hasColor())
            array->setPackedColor(vertex, color);
        ++vertex;
    }
}

igImage* makeChecker(Holder& holder)
{
    // Rows bottom first, as kit images hold them.
    std::vector<uint16_t> texels(kCheckerSide * kCheckerSide);
    for (uint32_t y = 0; y < kCheckerSide; ++y) {
        for (uint32_t x = 0; x < kCheckerSide; ++x) {
            uint32_t squareX = x / kCheckerSquare, squareY = y / kCheckerSquare;
            uint16_t texel = (squareX + squareY) % 2 == 0 ? kTexelYellow : kTexelBlue;
            if (squareX == 0 && squareY == 0)
                texel = kTexelGreen;
            texels[y * kCheckerSide + x] = texel;
        }
    }
    igImage* image = holder.keep(igImage::create());
    image->setImage(
        texels.data(), IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_IMAGE_ORDER_OGL, kCheckerSide, kCheckerSide);
    return image;
}

// The textured quad; false when the texture was refused.
bool drawCheckerQuad(Holder& holder, igVisualContext& context, int* texture)
{
    *texture = context.createTexture(
        kCheckerSide, kCheckerSide, IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
    if (*texture <= 0 || !context.setTextureImage(*texture, makeChecker(holder)))
        return false;
    context.setTextureMinFilter(*texture, IG_GFX_TEXTURE_FILTER_NEAREST);
    context.setTextureMagFilter(*texture, IG_GFX_TEXTURE_FILTER_NEAREST);
    context.setTextureEnabled(0, true);
    if (!context.bindTexture(*texture, 0))
        return false;
    context.setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_REPLACE);

    igVertexArray* quad = makeVertexArray(holder, context, true, 4);
    fillVertices(quad, 0, { { 16, 48 }, { 112, 48 }, { 16, 144 }, { 112, 144 } }, 0);
    const igVec2f corners[] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    for (uint32_t vertex = 0; vertex < 4; ++vertex)
        quad->setTextureCoord(0, vertex, corners[vertex]);
    context.setVertexArray(quad);
    context.setIndexArray(nullptr);
    context.drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, 2, 0);
    context.setTextureEnabled(0, false);
    return true;
}

void drawIndexedTriangles(Holder& holder, igVisualContext& context)
{
    igVertexArray* vertices = makeVertexArray(holder, context, false, 7);
    fillVertices(vertices, 0, { { 144, 112 }, { 192, 112 }, { 192, 160 }, { 144, 160 } }, kRed);
    fillVertices(vertices, 4, { { 200, 112 }, { 240, 112 }, { 220, 160 } }, kGreen);
    const uint16_t order[] = { 0, 1, 2, 0, 2, 3, 4, 5, 6 };
    igIndexArray* indices = holder.keep(igIndexArray::create());
    indices->configure(std::size(order), IG_GFX_USAGE_WRITE_ONLY, IG_GFX_INDEX_SIZE_16_BIT, &context);
    for (uint32_t i = 0; i < std::size(order); ++i)
        indices->setIndex16(i, order[i]);
    context.setVertexArray(vertices);
    context.setIndexArray(indices);
    context.drawPrimitives(IG_GFX_DRAW_TRIANGLES, 3, 0);
}

void drawTwoStrips(Holder& holder, igVisualContext& context)
{
    constexpr uint32_t kCyanLength = 4, kMagentaLength = 6;
    igVertexArray* vertices = makeVertexArray(holder, context, false, kCyanLength + kMagentaLength);
    // Top corner first keeps every triangle counter-clockwise: the context
    // starts with back faces culled.
    fillVertices(vertices, 0, { { 144, 88 }, { 144, 64 }, { 240, 88 }, { 240, 64 } }, kCyan);
    fillVertices(vertices, kCyanLength,
        { { 144, 48 }, { 144, 24 }, { 192, 48 }, { 192, 24 }, { 240, 48 }, { 240, 24 } }, kMagenta);
    igPrimLengthArray* lengths = holder.keep(igPrimLengthArray::create());
    lengths->configure(2, 32, &context);
    lengths->setLength(0, kCyanLength);
    lengths->setLength(1, kMagentaLength);
    context.setVertexArray(vertices);
    context.setIndexArray(nullptr);
    context.setPrimLengthArray(lengths);
    context.drawStrips(IG_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 2, 0, 0);
}

// Draws the frame into the back buffer; an empty string on success. Any error
// the context records on the way fails the frame: a call that did nothing
// would otherwise leave a plausible picture with a part missing.
std::string drawFrame(igVisualContext& context)
{
    Holder holder;
    context.setLastError(IG_GFX_ERROR_CODE_OK, __FILE__, __LINE__);
    if (!context.beginFrame())
        return "cannot begin a frame";
    igMatrix44f projection;
    projection.makeOrthographic(0, kWidth, 0, kHeight, -1, 1);
    context.loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, projection);
    context.loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
    context.setDepthTestEnabled(false);
    context.setClearColorf(64 / 255.0f, 80 / 255.0f, 112 / 255.0f, 1.0f);
    context.clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);

    int texture = 0;
    bool textured = drawCheckerQuad(holder, context, &texture);
    drawIndexedTriangles(holder, context);
    drawTwoStrips(holder, context);
    // The context keeps its arrays counted: let them go before the holder.
    context.setVertexArray(nullptr);
    context.setIndexArray(nullptr);
    context.setPrimLengthArray(nullptr);
    if (texture > 0)
        context.destroyTexture(texture);
    if (!textured)
        return "the checkerboard texture was refused: " + describeError(context);
    if (context.getLastError() != IG_GFX_ERROR_CODE_OK)
        return "the frame was not drawn: " + describeError(context);
    GlApi* gl = currentGlApi();
    GLenum error = gl != nullptr ? gl->GetError() : static_cast<GLenum>(GL_INVALID_OPERATION);
    if (error != GL_NO_ERROR)
        return "GL error " + std::to_string(error) + " while drawing";
    return {};
}

// Writes image (RGB or RGBA bytes, bottom row first) as P6, top row first.
std::string writePpm(const char* path, igImage* image)
{
    uint32_t bytesPerPixel = image->bytesPerPixel();
    if (image->_pImage == nullptr || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return "the read-back image has no RGB pixels";
    std::vector<uint8_t> row(static_cast<size_t>(image->_px) * 3);
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return std::string("cannot write ") + path;
    bool written = std::fprintf(file, "P6\n%u %u\n255\n", image->_px, image->_py) > 0;
    for (uint32_t y = image->_py; written && y-- > 0;) {
        const uint8_t* pixels = image->_pImage + static_cast<size_t>(y) * image->_bytesPerRow;
        for (uint32_t x = 0; x < image->_px; ++x) {
            for (int channel = 0; channel < 3; ++channel)
                row[x * 3 + channel] = pixels[x * bytesPerPixel + channel];
        }
        written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    if (std::fclose(file) != 0 || !written) {
        std::remove(path);
        return std::string("cannot write ") + path;
    }
    return {};
}

std::string run(const char* path)
{
    SmokeWindow window;
    std::string failure = window.open();
    if (!failure.empty())
        return failure;
    igOglVisualContext& context = window.context();
    failure = drawFrame(context);
    if (!failure.empty())
        return failure;
    igImage* image = igImage::create();
    if (!context.readPixelsToImage2(window.destination(), image, 0, 0, kWidth, kHeight))
        failure = "cannot read the frame back";
    else
        failure = writePpm(path, image);
    image->release();
    context.endFrame();
    return failure;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vc_smoke OUT.ppm\n");
        return 2;
    }
    KitCoreStartup kit;
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    std::string failure = run(argv[1]);
    if (!failure.empty()) {
        std::fprintf(stderr, "vc_smoke: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
