// The imagery clip map's costs, each beside the plain operation it is built
// on, so the ratio is what to read:
//   - decoding a 256 x 256 JPEG tile (border 0 and 1) against libjpeg-turbo
//     decoding the same data into a buffer;
//   - the 16-bit conversion of a tile against a memcpy of its input (at
//     most 2x), and each conversion routine the processor runs;
//   - a tile upload through TextureLevel::setSubImage against a plain
//     glTexSubImage2D of the same rectangle (each ending in glFinish);
//   - ClipTexture::update with every needed tile resident, against its
//     2 ms budget.
// The GL benchmarks draw on an X window (run under Xvfb without a display,
// as for bench_gl) and are skipped with the reason when there is none.
#include "common/base/TaggedMemory.h"
#include "globe/ClipTexture.h"
#include "globe/ImageryTile.h"
#include "globe/ImageryTileSource.h"
#include "globe/Texel16.h"
#include "globe/TextureLevel.h"
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

// Side in texels of a tile without its border. The bordered tiles here are kTile + 2 = 258 on a
// side, one extra texel along each edge, and the literal 256s in kRectangles have to agree with
// this value.
constexpr int kTile = 256;

// Hands out plain malloc blocks, so what the decoder allocates can be given back block by block at
// the end of each iteration. The cost of malloc and free is therefore part of the decode time.
class MallocArena final : public Allocator {
public:
    void* allocate(size_t size) override { return std::malloc(size); }
    void free(void* block) override { std::free(block); }
};

// Repeatable RGB bytes, rows packed without padding. Cut to a byte, i * 7 alone would repeat every
// 256 bytes, and the shifted terms break that up: byte 512 is 3584 ^ 1 ^ 64 = 3649, stored as 65.
std::vector<uint8_t> tilePattern(int side)
{
    std::vector<uint8_t> rgb(size_t(side) * side * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9) ^ (i >> 3));
    return rgb;
}

std::vector<uint8_t> encodeTile()
{
    const std::vector<uint8_t> rgb = tilePattern(kTile);
    jpeg_compress_struct encoder {};
    jpeg_error_mgr error {};
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so no call below returns a
    // failure to check.
    encoder.err = jpeg_std_error(&error);
    jpeg_create_compress(&encoder);
    // A null buffer and zero size make jpeg_mem_dest allocate and grow the output itself; the
    // caller then owns it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = kTile;
    encoder.image_height = kTile;
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset the quality, so
    // jpeg_set_quality has to follow.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 85, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + encoder.next_scanline * kTile * 3;
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    // buffer and size are final only after jpeg_finish_compress. Destroying the encoder does not
    // free the buffer, hence the copy and the explicit free.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

const std::vector<uint8_t>& tileJpeg()
{
    // Encoded once, on the first call, so both decode benchmarks read the same bytes. They call
    // this before their loops, which keeps the encoding out of the timings.
    static const std::vector<uint8_t> jpeg = encodeTile();
    return jpeg;
}

void BM_DecodeTile(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = tileJpeg();
    ImageryDecodeSettings settings;
    settings.borderWidth = static_cast<int32_t>(state.range(0));
    MallocArena arena;
    for (auto _ : state) {
        ImageryTile* tile = decodeImageryTile(jpeg.data(), jpeg.size(), settings, false, &arena);
        if (tile == nullptr) {
            state.SkipWithError("the tile did not decode");
            // SkipWithError does not end a range-based loop by itself, so the loop has to be left
            // here, before the null tile is used.
            break;
        }
        benchmark::DoNotOptimize(tile->pixels);
        // The pixels and the tile are separate blocks. The pixels go first because their address
        // is read from the tile.
        arena.free(tile->pixels);
        arena.free(tile);
    }
}
BENCHMARK(BM_DecodeTile)->Arg(0)->Arg(1);

// libjpeg-turbo alone: the same data into one buffer, bottom row first.
void BM_PlainLibjpegTurbo(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = tileJpeg();
    std::vector<uint8_t> pixels(size_t(kTile) * kTile * 3);
    for (auto _ : state) {
        // The decoder is built and destroyed in every iteration, so its setup and the header
        // parsing count towards the time.
        jpeg_decompress_struct decoder {};
        jpeg_error_mgr error {};
        decoder.err = jpeg_std_error(&error);
        jpeg_create_decompress(&decoder);
        jpeg_mem_src(&decoder, jpeg.data(), jpeg.size());
        jpeg_read_header(&decoder, TRUE);
        // jpeg_read_header picks a default output colour space, so this is set after it and before
        // jpeg_start_decompress, which fixes the output format.
        decoder.out_color_space = JCS_RGB;
        jpeg_start_decompress(&decoder);
        while (decoder.output_scanline < decoder.output_height) {
            // Scanline 0 lands in row 255, at byte 255 * 768 = 195840, and scanline 255 at byte 0.
            // The buffer fits only because tileJpeg() is kTile on a side.
            JSAMPROW row = pixels.data() + size_t(kTile - 1 - decoder.output_scanline) * kTile * 3;
            jpeg_read_scanlines(&decoder, &row, 1);
        }
        jpeg_finish_decompress(&decoder);
        jpeg_destroy_decompress(&decoder);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PlainLibjpegTurbo);

void BM_ConvertTo16(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::vector<uint8_t> rgb = tilePattern(side);
    std::vector<uint16_t> words(size_t(side) * side);
    for (auto _ : state) {
        convertTexelsTo16(rgb.data(), words.data(), side, side, false);
        benchmark::DoNotOptimize(words.data());
        // Makes the compiler treat the written words as read, so it cannot drop the stores of an
        // iteration that the next one overwrites.
        benchmark::ClobberMemory();
    }
    // Counts the input bytes, 196608 for a side of 256, so the rate compares directly with
    // BM_MemcpyConvertInput.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}
BENCHMARK(BM_ConvertTo16)->Arg(256)->Arg(258);

// Each routine the processor runs, on a bordered tile: what the fastest one
// gains over the next.
void BM_ConvertTo16Routine(benchmark::State& state)
{
    const auto routine = static_cast<Texel16Routine>(state.range(0));
    // Has to be asked before the routine is called: instructions the processor lacks would end the
    // whole run, while a skip costs only this argument.
    if (!texel16RoutineRuns(routine)) {
        state.SkipWithError("the processor does not run this routine");
        return;
    }
    constexpr int kSide = kTile + 2;
    const std::vector<uint8_t> rgb = tilePattern(kSide);
    std::vector<uint16_t> words(size_t(kSide) * kSide);
    for (auto _ : state) {
        convertTexelsTo16With(routine, rgb.data(), words.data(), kSide, kSide, false);
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}
BENCHMARK(BM_ConvertTo16Routine)
    ->ArgName("routine")
    ->Arg(int(Texel16Routine::scalar))
    ->Arg(int(Texel16Routine::ssse3))
    ->Arg(int(Texel16Routine::avx2))
    ->Arg(int(Texel16Routine::avx512vbmi));

// Copies as many bytes as the 256 conversion reads. The conversion writes only two thirds of that,
// one 16-bit word for three bytes.
void BM_MemcpyConvertInput(benchmark::State& state)
{
    const std::vector<uint8_t> rgb = tilePattern(kTile);
    std::vector<uint8_t> copy(rgb.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), rgb.data(), rgb.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}
BENCHMARK(BM_MemcpyConvertInput);

// ---- On a GL window ----

class GlWindow {
public:
    GlWindow()
    {
        coreStartup();
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();
        failure_ = open();
    }
    // Undoes as much as open() reached: the pointers it did not get to are still null. The context
    // goes before the window and display it draws on, and the core shuts down last.
    ~GlWindow()
    {
        if (context_ != nullptr)
            context_->release();
        if (display_ != nullptr) {
            destroyGlxWindow(device_);
            XDestroyWindow(display_, window_);
            closeGlxDisplay(display_);
        }
        coreShutdown();
    }
    const std::string& failure() const { return failure_; }
    // Valid only while failure() is empty, as context_ may be null otherwise.
    igOglVisualContext& context() { return *context_; }

private:
    // Returns an empty string on success, else the reason, which becomes the skip message.
    std::string open()
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            return "no X display (run it under Xvfb)";
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 256, 256, 0, 0, 0);
        XMapWindow(display_, window_);
        // Waits until the X server has handled the creation and mapping, so the window exists
        // there before GLX is asked to use it.
        XSync(display_, False);
        if (openGlxDevice(display_, window_, device_) != kStatusSuccess)
            return "the X window cannot be a device";
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        if (context_ == nullptr)
            return "no visual context";
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = 256;
        description.height = 256;
        description.parameter = 1.0f;
        context_->createRenderDestination(&description);
        context_->setWindowHandle(reinterpret_cast<void*>(window_));
        context_->setDeviceContext(&device_);
        if (context_->initializeContext() != kSuccess)
            return "no GL context";
        // The frame begun here stays open for all the GL benchmarks that share the window.
        context_->beginFrame();
        return {};
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
    std::string failure_;
};

// One window serves every GL benchmark. It is opened on the first request, so a run of the CPU
// benchmarks alone needs no display. A failure is kept, not retried, and skips each caller, which
// must return on null.
igOglVisualContext* contextFor(benchmark::State& state)
{
    static GlWindow window;
    if (!window.failure().empty()) {
        state.SkipWithError(window.failure().c_str());
        return nullptr;
    }
    return &window.context();
}

// A rectangle of a bordered tile: (x, y, width, height) of the tile's inner
// texels, as the clip levels upload strips and whole tiles.
struct Rectangle {
    int x, y, width, height;
};
// The whole tile, its last 156 columns and its last 56 rows; each ends exactly at 256. The
// benchmark argument is the index.
const Rectangle kRectangles[] = { { 0, 0, 256, 256 }, { 100, 0, 156, 256 }, { 0, 200, 256, 56 } };

void BM_TileUpload(benchmark::State& state)
{
    igOglVisualContext* context = contextFor(state);
    if (context == nullptr)
        return;
    const Rectangle& r = kRectangles[state.range(0)];
    TextureLevel level(context, TextureLevelSettings {});
    level.setSize(512, 512);
    level.bind();
    std::vector<uint8_t> pixels = tilePattern(kTile + 2);
    // Only points at pixels, which therefore has to outlive the uploads.
    const ImageryTile tile { pixels.data(), kTile + 2, kTile + 2, 3, pixels.size() };
    GlApi& gl = *currentGlApi();
    for (auto _ : state) {
        // The source position is one further in each direction to step over the border: x = 100
        // reads from column 101.
        if (!level.setSubImage(r.x, r.y, r.width, r.height, &tile, uint32_t(r.x + 1), uint32_t(r.y + 1))) {
            state.SkipWithError("the upload was refused");
            break;
        }
        // Waits for GL to complete the upload; without it the loop would time little more than the
        // queueing of commands.
        gl.Finish();
    }
}
// Wall time, because a thread waiting in glFinish may use little processor time of its own.
BENCHMARK(BM_TileUpload)->DenseRange(0, 2)->UseRealTime();

void BM_PlainTexSubImage2D(benchmark::State& state)
{
    igOglVisualContext* context = contextFor(state);
    if (context == nullptr)
        return;
    const Rectangle& r = kRectangles[state.range(0)];
    TextureLevel level(context, TextureLevelSettings {});
    level.setSize(512, 512);
    level.bind();
    std::vector<uint8_t> pixels = tilePattern(kTile + 2);
    GlApi& gl = *currentGlApi();
    // A row is 258 * 3 = 774 bytes. Under GL's default alignment of 4 it would be read as 776, and
    // each row would start two bytes further off.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, kTile + 2);
    // The first inner texel of the rectangle. For { 100, 0, 156, 256 } that is texel 1 * 258 + 101
    // = 359, byte 1077. The row length set above makes GL step 258 texels per row while reading
    // only r.width.
    const uint8_t* first = pixels.data() + (size_t(r.y + 1) * (kTile + 2) + size_t(r.x + 1)) * 3;
    for (auto _ : state) {
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, GL_RGB, GL_UNSIGNED_BYTE, first);
        gl.Finish();
    }
    // The row length is state of the shared context and would skew later uploads from other
    // layouts, so it returns to 0, meaning the upload's own width.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}
BENCHMARK(BM_PlainTexSubImage2D)->DenseRange(0, 2)->UseRealTime();

// Every tile is there at once.
class ResidentTileStore final : public ImageryTileStore {
public:
    ResidentTileStore()
        : pixels_(tilePattern(kTile))
        , tile_ { pixels_.data(), kTile, kTile, 3, pixels_.size() }
    {
    }
    // Makes a new node on every call, even for an id seen before. The nodes are held by pointer,
    // so their addresses survive the vector's growth, and they live as long as the store, which is
    // why releaseNode does nothing.
    CacheNode* getNode(const CacheNodeId& id) override
    {
        nodes_.push_back(std::make_unique<CacheNode>());
        nodes_.back()->id = id;
        return nodes_.back().get();
    }
    void releaseNode(CacheNode*) override { }
    const ImageryTile* getTile(CacheNode*, int8_t) override { return &tile_; }
    const ImageryTile* getTileBlocking(CacheNode*) override { return &tile_; }
    bool isLoaded(CacheNode*) override { return true; }
    bool hasFailed(CacheNode*) override { return false; }
    PriorityRule priorityRule() override { return { 1, 4 }; }

private:
    // Has to stay declared before tile_, whose initializer takes the address of these pixels.
    std::vector<uint8_t> pixels_;
    ImageryTile tile_;
    std::vector<std::unique_ptr<CacheNode>> nodes_;
};

// What the quad tree marks in a frame: the range of every clip level.
void markFrame(ClipTexture& texture)
{
    for (uint32_t i = 0; i < texture.clipLevelCount(); ++i) {
        ClipLevel& level = *texture.level(i);
        // One tile's share of the level's width, in the 0 to 1 coordinates that mark() is given.
        // With a virtual size of 65536, level 2 is 16384 texels wide and t is 1/64, so column 3
        // spans 3/64 to 4/64. The range's end column and row are exclusive.
        const double t = double(kTile) / (texture.virtualSize() >> i);
        int32_t c0, r0, c1, r1;
        level.tileRange(&c0, &r0, &c1, &r1);
        for (int32_t row = r0; row < r1; ++row)
            for (int32_t column = c0; column < c1; ++column)
                level.mark(column * t, row * t, (column + 1) * t, (row + 1) * t, 1, nullptr, 0);
    }
}

void BM_ClipUpdateNothingToUpload(benchmark::State& state)
{
    igOglVisualContext* context = contextFor(state);
    if (context == nullptr)
        return;
    // Declared before the texture built on it, so it is destroyed after it.
    ResidentTileStore store;
    auto texture = ClipTexture::build(ClipTextureSettings {}, context, store);
    texture->setCentre(0.3, 0.6);
    markFrame(*texture);
    // Runs once outside the loop, with the same centre and marks as the timed updates, so that
    // those have nothing left to upload.
    texture->update(true, nullptr); // everything resident
    double spent = 0;
    for (auto _ : state) {
        // Marking stands in for the quad tree's work, so it is kept out of the measured time.
        state.PauseTiming();
        texture->setCentre(0.3, 0.6);
        markFrame(*texture);
        state.ResumeTiming();
        const double left = texture->update(false, nullptr);
        // The result of update() is taken as the seconds left of the 2 ms budget: 0.0015 left
        // means 0.0005 spent. The counter shows the last iteration only.
        spent = 0.002 - left;
        benchmark::DoNotOptimize(left);
    }
    state.counters["uploadSecondsSpent"] = spent;
}
BENCHMARK(BM_ClipUpdateNothingToUpload);

} // namespace
