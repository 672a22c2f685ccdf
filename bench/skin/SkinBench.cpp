// The window shape of a full-screen main frame, three ways:
//   - the colour-key scan of the drawn frame's pixels (regionFromColorKey,
//     and each of its mask routines), beside pixman_region32_init_from_image
//     of the same mask as a1: the scan should stay within 2x of pixman's own
//     builder, and must give the same region. The scan reads 8 MB of
//     pixels where pixman reads a 260 KB mask, and reading the pixels alone
//     takes longer than pixman's whole run on a busy machine, so the a1
//     builder is also timed with the mask made from the pixels in the loop;
//   - the frame's fast mask (cut-outs and strips), against the generic
//     bitmap-to-region that draws the frame and scans it: the fast mask
//     should be at least 20x faster.
#include "platform/win/Gdi.h"
#include "platform/win/ResourceBundle.h"
#include "ui/ColorKeyRegion.h"
#include "ui/FrameWndBkgndImage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr win::COLORREF kKey = 0xFF00FF;

std::unique_ptr<ui::CFrameWndBkgndImage> bundleFrame()
{
    static const bool moduleSet = [] {
        ui::setSkinResourceModule(win::openResourceModule(
            std::string(OV3D_SOURCE_DIR) + "/data", "orrinres", "en", std::string(OV3D_BINARY_DIR) + "/data"));
        return true;
    }();
    (void)moduleSet;
    return std::make_unique<ui::CFrameWndBkgndImage>(
        0x333333, std::array<win::UINT, 8> { 1160, 1161, 1162, 1163, 1170, 1171, 1172, 1173 });
}

// The frame drawn at full size, as x8r8g8b8 rows.
const std::vector<uint32_t>& framePixels()
{
    static const std::vector<uint32_t> pixels = [] {
        auto frame = bundleFrame();
        win::HDC dc = win::CreateCompatibleDC(nullptr);
        win::HBITMAP bitmap = win::CreateCompatibleBitmap(dc, kWidth, kHeight);
        win::HGDIOBJ previous = win::SelectObject(dc, bitmap);
        frame->Draw(dc, { 0, 0, kWidth, kHeight }, true);
        win::SelectObject(dc, previous);
        win::DeleteDC(dc);
        std::vector<uint32_t> out(bitmap->storage);
        win::DeleteObject(bitmap);
        return out;
    }();
    return pixels;
}

// The frame's mask as a1: a set bit is an opaque pixel (pixman's bit order is the host's).
void buildA1(const std::vector<uint32_t>& pixels, std::vector<uint32_t>& mask, int strideWords)
{
    for (int y = 0; y < kHeight; ++y) {
        const uint32_t* row = pixels.data() + size_t(y) * kWidth;
        uint32_t* out = mask.data() + size_t(y) * size_t(strideWords);
        for (int word = 0; word < strideWords; ++word) {
            const int first = word * 32, count = std::min(32, kWidth - first);
            uint32_t bits = 0;
            for (int b = 0; b < count; ++b)
                bits |= uint32_t((row[first + b] & 0xFFFFFF) != 0xFF00FF) << b;
            out[word] = bits;
        }
    }
}

// A timing of a wrong region means nothing: the scan must give pixman's region of the a1 mask.
bool sameAsPixman(win::HRGN region, const std::vector<uint32_t>& pixels)
{
    const int strideWords = (kWidth + 31) / 32;
    std::vector<uint32_t> mask(size_t(strideWords) * kHeight);
    buildA1(pixels, mask, strideWords);
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a1, kWidth, kHeight, mask.data(), strideWords * 4);
    pixman_region32_t reference;
    pixman_region32_init_from_image(&reference, image);
    const bool same = region && pixman_region32_equal(&region->region, &reference);
    pixman_region32_fini(&reference);
    pixman_image_unref(image);
    return same;
}

void colourKeyScan(benchmark::State& state)
{
    const auto& pixels = framePixels();
    win::HRGN check = ui::regionFromColorKey(pixels.data(), kWidth, kHeight, kWidth, kKey, 0);
    const bool same = sameAsPixman(check, pixels);
    win::DeleteObject(check);
    if (!same) {
        state.SkipWithError("the scan's region differs from pixman's");
        return;
    }
    for (auto _ : state) {
        win::HRGN region = ui::regionFromColorKey(pixels.data(), kWidth, kHeight, kWidth, kKey, 0);
        benchmark::DoNotOptimize(region);
        win::DeleteObject(region);
    }
}
BENCHMARK(colourKeyScan)->Unit(benchmark::kMicrosecond);

// Each mask routine the processor runs (0 scalar, 1 SSE2, 2 AVX2).
void colourKeyScanWith(benchmark::State& state)
{
    const auto routine = ui::ColorKeyRoutine(state.range(0));
    if (!ui::colorKeyRoutineRuns(routine)) {
        state.SkipWithError("the processor lacks this routine");
        return;
    }
    const auto& pixels = framePixels();
    for (auto _ : state) {
        win::HRGN region = ui::regionFromColorKeyWith(routine, pixels.data(), kWidth, kHeight, kWidth, kKey, 0);
        benchmark::DoNotOptimize(region);
        win::DeleteObject(region);
    }
}
BENCHMARK(colourKeyScanWith)
    ->Arg(int(ui::ColorKeyRoutine::scalar))
    ->Arg(int(ui::ColorKeyRoutine::sse2))
    ->Arg(int(ui::ColorKeyRoutine::avx2))
    ->Unit(benchmark::kMicrosecond);

void pixmanFromA1(benchmark::State& state)
{
    const auto& pixels = framePixels();
    const int strideWords = (kWidth + 31) / 32;
    std::vector<uint32_t> mask(size_t(strideWords) * kHeight);
    buildA1(pixels, mask, strideWords);
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a1, kWidth, kHeight, mask.data(), strideWords * 4);
    for (auto _ : state) {
        pixman_region32_t region;
        pixman_region32_init_from_image(&region, image);
        benchmark::DoNotOptimize(pixman_region32_n_rects(&region));
        pixman_region32_fini(&region);
    }
    pixman_image_unref(image);
}
BENCHMARK(pixmanFromA1)->Unit(benchmark::kMicrosecond);

// The same from the frame's pixels: the a1 mask is made in the loop, so both
// sides read the 8 MB of pixels.
void pixmanFromPixels(benchmark::State& state)
{
    const auto& pixels = framePixels();
    const int strideWords = (kWidth + 31) / 32;
    std::vector<uint32_t> mask(size_t(strideWords) * kHeight);
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a1, kWidth, kHeight, mask.data(), strideWords * 4);
    for (auto _ : state) {
        buildA1(pixels, mask, strideWords);
        pixman_region32_t region;
        pixman_region32_init_from_image(&region, image);
        benchmark::DoNotOptimize(pixman_region32_n_rects(&region));
        pixman_region32_fini(&region);
    }
    pixman_image_unref(image);
}
BENCHMARK(pixmanFromPixels)->Unit(benchmark::kMicrosecond);

void frameFastMask(benchmark::State& state)
{
    auto frame = bundleFrame();
    for (auto _ : state) {
        win::HRGN region = frame->CreateMaskRegion({ kWidth, kHeight }, kKey, 0);
        benchmark::DoNotOptimize(region);
        win::DeleteObject(region);
    }
}
BENCHMARK(frameFastMask)->Unit(benchmark::kMicrosecond);

void frameDrawAndScan(benchmark::State& state)
{
    auto frame = bundleFrame();
    for (auto _ : state) {
        // A tolerance of 1 takes the generic path: draw the frame, scan it.
        win::HRGN region = frame->CreateRegion({ kWidth, kHeight }, kKey, 1);
        benchmark::DoNotOptimize(region);
        win::DeleteObject(region);
    }
}
BENCHMARK(frameDrawAndScan)->Unit(benchmark::kMicrosecond);

} // namespace
