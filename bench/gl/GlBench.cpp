// The OpenGL back end on a real X window (Xvfb with Mesa's llvmpipe when run
// by scripts/bench without a display), set up as the render window sets it
// up. These numbers are the baseline of the renderer's frame budget:
//   - draws per second of small indexed triangle lists, each with its own
//     vertex and index array and a texture bind before it, as the globe's
//     tiles are drawn; every iteration is 1,000 draws and ends in glFinish,
//     so what the driver queued is paid for inside the iteration;
//   - texture uploads per second of 256 x 256 RGB tiles, the imagery path:
//     create, set the image, the first bind (which uploads), destroy.
// The rates are of wall-clock time: llvmpipe rasterises on threads of its own,
// which the calling thread's CPU time leaves out.
// Without an X display every benchmark is skipped with the reason.
#include "kit/core/igCore.h"
#include "kit/core/igMath.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igVertexArray.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/DriverHeapPolicy.h"
#include "win32OGL/igOglVisualContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

constexpr int kWindowSide = 512;

// One triangle list: a grid of 5 x 3 quads, two triangles each.
constexpr uint32_t kGridColumns = 5;
constexpr uint32_t kGridRows = 3;
constexpr uint32_t kListTriangles = kGridColumns * kGridRows * 2;
constexpr uint32_t kListVertices = (kGridColumns + 1) * (kGridRows + 1);
constexpr int kListsPerFrame = 1000;
// The lists tile the window: 40 x 25 cells of 12.8 x 20.5 pixels.
constexpr int kCellColumns = 40;
constexpr int kCellRows = kListsPerFrame / kCellColumns;
// Textures the draws cycle through, so that every draw binds another one.
constexpr int kDrawTextures = 8;
constexpr uint32_t kDrawTextureSide = 64;

constexpr uint32_t kTileSide = 256;

// The kit and the window's visual context, made once for the whole run.
class GlWindow {
public:
    GlWindow()
    {
        keepHeapForTheDriver();
        coreStartup();
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();
        failure_ = open();
    }

    ~GlWindow()
    {
        if (context_ != nullptr)
            context_->release();
        if (display_ != nullptr) {
            destroyGlxWindow(device_);
            XDestroyWindow(display_, parent_);
            closeGlxDisplay(display_);
        }
        coreShutdown();
    }

    // Why the context is missing; empty when it is there.
    const std::string& failure() const { return failure_; }
    igOglVisualContext& context() { return *context_; }
    // GL_RENDERER, so that each number says what drew it.
    const std::string& renderer() const { return renderer_; }

private:
    std::string open()
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            return "no X display (run it through scripts/bench, which starts Xvfb)";
        int screen = DefaultScreen(display_);
        parent_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWindowSide, kWindowSide, 0, 0, 0);
        XMapWindow(display_, parent_);
        XSync(display_, False);
        if (openGlxDevice(display_, parent_, device_) != kStatusSuccess)
            return "the X window cannot be a device";
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        if (context_ == nullptr)
            return "no visual context";
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = kWindowSide;
        description.height = kWindowSide;
        description.parameter = 1.0f;
        context_->createRenderDestination(&description);
        context_->setWindowHandle(reinterpret_cast<void*>(parent_));
        context_->setDeviceContext(&device_);
        igDisplayProperties properties;
        properties.swapInterval = 1;
        context_->setDisplayProperties(&properties);
        if (context_->initializeContext() != kSuccess)
            return "no GL context, visual context error " + std::to_string(context_->getLastError());
        context_->beginFrame();
        igMatrix44f projection;
        projection.makeOrthographic(0, kWindowSide, 0, kWindowSide, -1, 1);
        context_->loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, projection);
        context_->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
        context_->setDepthTestEnabled(false);
        if (const GLubyte* name = currentGlApi()->GetString(GL_RENDERER))
            renderer_ = reinterpret_cast<const char*>(name);
        return {};
    }

    Display* display_ = nullptr;
    Window parent_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
    std::string failure_;
    std::string renderer_;
};

// The window, or null after the benchmark was marked skipped.
igOglVisualContext* contextFor(benchmark::State& state)
{
    static GlWindow window;
    if (!window.failure().empty()) {
        state.SkipWithError(window.failure().c_str());
        return nullptr;
    }
    state.SetLabel(window.renderer());
    return &window.context();
}

// Marks the benchmark failed when the context recorded an error since the
// last call: a call that did nothing would time as fast as can be.
void checkContext(benchmark::State& state, igVisualContext& context)
{
    int code = context.getLastError();
    context.setLastError(IG_GFX_ERROR_CODE_OK, __FILE__, __LINE__);
    if (code != IG_GFX_ERROR_CODE_OK) {
        char name[64];
        context.getErrorName(code, name, sizeof name);
        state.SkipWithError((std::string("the visual context recorded ") + name).c_str());
    }
}

// A square RGB_888_24 image of a byte pattern that differs with seed.
igImage* makeImage(uint32_t side, uint32_t seed)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7 + (i >> 10) + seed * 40);
    igImage* image = igImage::create();
    image->setImage(pixels.data(), IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_IMAGE_ORDER_OGL, side, side);
    return image;
}

// One textured, coloured triangle list covering the cell at (left, bottom).
struct TriangleList {
    igVertexArray* vertices;
    igIndexArray* indices;
};

TriangleList makeTriangleList(igVisualContext& context, float left, float bottom, float width, float height)
{
    igVertexFormat format;
    format.setFields(igVertexFormat::kFieldPosition | igVertexFormat::kFieldColor);
    format.setTextureCoordCount(1);
    TriangleList list { igVertexArray::create(), igIndexArray::create() };
    list.vertices->configure(&format, kListVertices, IG_GFX_USAGE_WRITE_ONLY, &context);
    for (uint32_t row = 0; row <= kGridRows; ++row) {
        for (uint32_t column = 0; column <= kGridColumns; ++column) {
            uint32_t vertex = row * (kGridColumns + 1) + column;
            float u = static_cast<float>(column) / kGridColumns, v = static_cast<float>(row) / kGridRows;
            list.vertices->setPosition(vertex, igVec3f { left + u * width, bottom + v * height, 0 });
            list.vertices->setTextureCoord(0, vertex, igVec2f { u, v });
            list.vertices->setPackedColor(vertex, 0xFF000000u | (vertex * 0x0A0B0Cu));
        }
    }
    list.indices->configure(kListTriangles * 3, IG_GFX_USAGE_WRITE_ONLY, IG_GFX_INDEX_SIZE_16_BIT, &context);
    uint32_t index = 0;
    for (uint32_t row = 0; row < kGridRows; ++row) {
        for (uint32_t column = 0; column < kGridColumns; ++column) {
            uint32_t corner = row * (kGridColumns + 1) + column, above = corner + kGridColumns + 1;
            for (uint32_t vertex : { corner, corner + 1, above + 1, corner, above + 1, above })
                list.indices->setIndex16(index++, vertex);
        }
    }
    return list;
}

void BM_DrawTexturedTriangleLists(benchmark::State& state)
{
    igOglVisualContext* context = contextFor(state);
    if (context == nullptr)
        return;
    std::vector<int> textures;
    for (int i = 0; i < kDrawTextures; ++i) {
        igImage* image = makeImage(kDrawTextureSide, static_cast<uint32_t>(i));
        int texture = context->createTexture(
            kDrawTextureSide, kDrawTextureSide, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
        context->setTextureImage(texture, image);
        image->release();
        context->bindTexture(texture, 0); // uploaded here, outside the timing
        textures.push_back(texture);
    }
    std::vector<TriangleList> lists;
    const float cellWidth = static_cast<float>(kWindowSide) / kCellColumns;
    const float cellHeight = static_cast<float>(kWindowSide) / kCellRows;
    for (int i = 0; i < kListsPerFrame; ++i) {
        lists.push_back(makeTriangleList(
            *context, (i % kCellColumns) * cellWidth, (i / kCellColumns) * cellHeight, cellWidth, cellHeight));
    }
    context->setTextureEnabled(0, true);
    context->setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_MODULATE);
    checkContext(state, *context);

    auto drawFrame = [&] {
        for (int i = 0; i < kListsPerFrame; ++i) {
            context->bindTexture(textures[i % kDrawTextures], 0);
            context->setVertexArray(lists[i].vertices);
            context->setIndexArray(lists[i].indices);
            context->drawPrimitives(IG_GFX_DRAW_TRIANGLES, kListTriangles, 0);
        }
        context->finish();
    };
    // Once untimed: llvmpipe compiles its shaders for this state on first use.
    drawFrame();
    for (auto _ : state)
        drawFrame();
    state.SetItemsProcessed(state.iterations() * kListsPerFrame);
    checkContext(state, *context);

    context->setVertexArray(nullptr);
    context->setIndexArray(nullptr);
    context->setTextureEnabled(0, false);
    for (TriangleList& list : lists) {
        list.vertices->release();
        list.indices->release();
    }
    for (int texture : textures)
        context->destroyTexture(texture);
}
BENCHMARK(BM_DrawTexturedTriangleLists)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadImageryTiles(benchmark::State& state)
{
    igOglVisualContext* context = contextFor(state);
    if (context == nullptr)
        return;
    igImage* tile = makeImage(kTileSide, 1);
    checkContext(state, *context);
    bool refused = false;
    for (auto _ : state) {
        int texture = context->createTexture(
            kTileSide, kTileSide, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
        refused |= !context->setTextureImage(texture, tile) || !context->bindTexture(texture, 0);
        context->finish();
        context->destroyTexture(texture);
    }
    tile->release();
    checkContext(state, *context);
    if (refused)
        state.SkipWithError("the tile was refused");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t { kTileSide * kTileSide * 3 });
}
BENCHMARK(BM_UploadImageryTiles)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
