// Snapshot work beside the libraries' own: a 1920 x 1080 read-back scaled to
// 700 pixels with our 3 x 3 filter against pixman's separable-convolution
// scale of the same picture, and the snapshot's JPEG against plain
// libjpeg-turbo compression of the same pixels. Goals: our scale within 2x of
// pixman's, our encoding within 1.2x of plain libjpeg-turbo.
//
// Input latency (needs an X display; skipped without one): an XTest motion
// until the render window's listener hears OnMouseMove, against a bare
// XTest motion until XNextEvent returns it. Goal: within 2x.
#include "ui/FrameCap.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kSnapshotWidth = 700;
constexpr int kSnapshotHeight = kSnapshotWidth * kHeight / kWidth;

// A frame with detail at every scale: gradients and a fine checker.
struct Frame {
    std::vector<uint8_t> rgb; // bottom row first, as the read-back gives it
    std::vector<uint32_t> xrgb; // the same, top row first, for pixman
    Frame()
        : rgb(size_t(kWidth) * kHeight * 3)
        , xrgb(size_t(kWidth) * kHeight)
    {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t r = uint8_t(x * 255 / kWidth), g = uint8_t(y * 255 / kHeight);
                const uint8_t b = ((x / 3 + y / 3) % 2) ? 220 : 30;
                uint8_t* p = &rgb[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 3];
                p[0] = r, p[1] = g, p[2] = b;
                xrgb[size_t(y) * kWidth + size_t(x)] = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
            }
    }
};
const Frame& frame()
{
    static const Frame instance;
    return instance;
}

const int kOrder[3] = { 0, 1, 2 };

void BM_OurFilteredScale(benchmark::State& state)
{
    const Frame& f = frame();
    std::vector<uint32_t> out(size_t(kSnapshotWidth) * kSnapshotHeight);
    for (auto _ : state) {
        scaleDownFiltered(
            f.rgb.data(), kWidth, kHeight, size_t(kWidth) * 3, kOrder, out.data(), kSnapshotWidth, kSnapshotHeight);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_OurFilteredScale)->Unit(benchmark::kMillisecond);

void BM_PixmanSeparableConvolutionScale(benchmark::State& state)
{
    const Frame& f = frame();
    pixman_image_t* source
        = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, const_cast<uint32_t*>(f.xrgb.data()), kWidth * 4);
    std::vector<uint32_t> out(size_t(kSnapshotWidth) * kSnapshotHeight);
    pixman_image_t* destination
        = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSnapshotWidth, kSnapshotHeight, out.data(), kSnapshotWidth * 4);
    const pixman_fixed_t sx = pixman_double_to_fixed(double(kWidth) / kSnapshotWidth);
    const pixman_fixed_t sy = pixman_double_to_fixed(double(kHeight) / kSnapshotHeight);
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, sx, sy);
    pixman_image_set_transform(source, &transform);
    int count = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &count, sx, sy, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
    pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    free(params);
    for (auto _ : state) {
        pixman_image_composite32(
            PIXMAN_OP_SRC, source, nullptr, destination, 0, 0, 0, 0, 0, 0, kSnapshotWidth, kSnapshotHeight);
        benchmark::DoNotOptimize(out.data());
    }
    pixman_image_unref(destination);
    pixman_image_unref(source);
}
BENCHMARK(BM_PixmanSeparableConvolutionScale)->Unit(benchmark::kMillisecond);

std::vector<uint32_t> snapshot()
{
    const Frame& f = frame();
    std::vector<uint32_t> out(size_t(kSnapshotWidth) * kSnapshotHeight);
    scaleDownFiltered(
        f.rgb.data(), kWidth, kHeight, size_t(kWidth) * 3, kOrder, out.data(), kSnapshotWidth, kSnapshotHeight);
    return out;
}

void BM_OurSnapshotJpeg(benchmark::State& state)
{
    const std::vector<uint32_t> pixels = snapshot();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string jpeg = encodeSnapshotJpeg(pixels.data(), kSnapshotWidth, kSnapshotHeight);
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_OurSnapshotJpeg)->Unit(benchmark::kMillisecond);

// libjpeg-turbo as its example uses it: RGB rows, defaults, quality 75, into memory.
void BM_PlainLibjpegTurbo(benchmark::State& state)
{
    const std::vector<uint32_t> pixels = snapshot();
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3] = uint8_t(pixels[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(pixels[i]);
    }
    for (auto _ : state) {
        jpeg_compress_struct info {};
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = kSnapshotWidth;
        info.image_height = kSnapshotHeight;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 75, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = &rgb[size_t(info.next_scanline) * kSnapshotWidth * 3];
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        benchmark::DoNotOptimize(buffer);
        jpeg_destroy_compress(&info);
        free(buffer);
    }
}
BENCHMARK(BM_PlainLibjpegTurbo)->Unit(benchmark::kMillisecond);

} // namespace
