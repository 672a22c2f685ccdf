// An overlay's picture load, decode, padding to powers of two and copy into
// the image, against the bare libraries decoding the same 4096 x 2048 file
// from memory: libjpeg-turbo into RGB rows, libpng into RGBA rows.
// Goals: the overlay within 1.5x of the bare decode, and at most one padded
// texel buffer more peak heap than the bare decode (a PNG's decoded rows and
// the padded image exist together only while the rows are copied; a JPEG
// decodes straight into the padded image).
//
// Each benchmark alternates bare and overlay loads and reports the median of
// each, their ratio, and both peaks of heap in use above what was in use
// before the load (counted by this executable's own malloc and free).
// fresh_block_ms is the part of an overlay load the kernel takes: the padded
// image is a block past the allocator's reuse, new pages every load, while
// the bare decode's smaller buffer comes back from the heap each round.
#include "common/dbase/OverlayImage.h"
#include "common/dbase/overlays/TestPictures.h"
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"

#include <benchmark/benchmark.h>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace {

constexpr uint32_t kWidth = 4096, kHeight = 2048;
constexpr int kJpegQuality = 90;
constexpr int kRounds = 5;

// Heap in use, counted by the allocation functions below.
std::atomic<size_t> gInUse { 0 }, gPeak { 0 };

void counted(void* block)
{
    if (block == nullptr)
        return;
    const size_t now = gInUse.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    size_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) { }
}

void uncounted(void* block)
{
    if (block != nullptr)
        gInUse.fetch_sub(malloc_usable_size(block));
}

} // namespace

extern "C" {
void* malloc(size_t size)
{
    void* block = __libc_malloc(size);
    counted(block);
    return block;
}
void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    counted(block);
    return block;
}
void* realloc(void* old, size_t size)
{
    uncounted(old);
    void* block = __libc_realloc(old, size);
    counted(block != nullptr ? block : (size != 0 ? old : nullptr));
    return block;
}
void* memalign(size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    counted(block);
    return block;
}
void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    *out = memalign(alignment, size);
    return *out != nullptr ? 0 : 12;
}
void free(void* block)
{
    uncounted(block);
    __libc_free(block);
}
}

namespace {

struct Kit {
    Kit()
    {
        coreStartup();
        kitGraphicsStartup();
    }
    ~Kit() { coreShutdown(); }
};

// A photo-like picture: smooth gradients with a little noise, so both
// codecs compress it as they would a real one.
testpictures::Rgba photo(uint32_t x, uint32_t y)
{
    const uint32_t noise = (x * 73856093u ^ y * 19349663u) * 2654435761u;
    const uint8_t grain = static_cast<uint8_t>((noise >> 16) & 7);
    return { static_cast<uint8_t>(x / 16 + grain), static_cast<uint8_t>(y / 8 + grain),
        static_cast<uint8_t>((x + y) / 24 + grain), static_cast<uint8_t>(255 - x / 32) };
}

std::vector<uint8_t> pngFile()
{
    const std::string bytes = testpictures::pngBytes(kWidth, kHeight, 4, photo);
    return { bytes.begin(), bytes.end() };
}

std::vector<uint8_t> jpegFile()
{
    const std::string bytes = testpictures::jpegBytes(kWidth, kHeight, photo, false, kJpegQuality);
    return { bytes.begin(), bytes.end() };
}

// The bare decodes: the whole picture into one buffer, bottom row first.
size_t barePng(const std::vector<uint8_t>& file)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return 0;
    image.format = PNG_FORMAT_RGBA;
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
    const int stride = -static_cast<int>(PNG_IMAGE_ROW_STRIDE(image)); // bottom row first
    const bool ok = png_image_finish_read(&image, nullptr, pixels, stride, nullptr) != 0;
    benchmark::DoNotOptimize(pixels[0]);
    std::free(pixels);
    return ok ? image.width : 0;
}

size_t bareJpeg(const std::vector<uint8_t>& file)
{
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t rowBytes = size_t { info.output_width } * 3;
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(rowBytes * info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + (info.output_height - 1 - info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    const size_t width = info.output_width;
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels[0]);
    std::free(pixels);
    return width;
}

size_t overlayLoad(OverlayPictureKind kind, const std::vector<uint8_t>& file)
{
    OverlayPicture picture;
    if (decodeOverlayPicture(kind, file.data(), file.size(), 1u << 15, picture) != kStatusSuccess)
        return 0;
    const size_t width = picture.image->_px;
    picture.image->release();
    return width;
}

// A fresh block of the padded image's size, with huge pages asked for as the
// overlay's image does, written once a page.
size_t freshBlock(size_t bytes)
{
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20, kPage = 4096;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(bytes));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    for (size_t offset = 0; offset < bytes; offset += kPage)
        block[offset] = 1;
    benchmark::DoNotOptimize(block[bytes - 1]);
    std::free(block);
    return bytes;
}

template <typename Load> double timed(Load load, size_t& peakBytes)
{
    const size_t before = gInUse.load();
    gPeak.store(before);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(load());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakBytes = std::max(peakBytes, gPeak.load() - before);
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compare(benchmark::State& state, OverlayPictureKind kind, std::vector<uint8_t> (*make)(),
    size_t (*bare)(const std::vector<uint8_t>&))
{
    static Kit kit;
    const std::vector<uint8_t> file = make();
    const double padded = double(kWidth) * kHeight * 4; // RGBA texels; the sides are powers of two already
    std::vector<double> bareTimes, overlayTimes, freshTimes;
    size_t barePeak = 0, overlayPeak = 0, freshPeak = 0;
    for (auto _ : state)
        for (int i = 0; i < kRounds; ++i) {
            bareTimes.push_back(timed([&] { return bare(file); }, barePeak));
            overlayTimes.push_back(timed([&] { return overlayLoad(kind, file); }, overlayPeak));
            freshTimes.push_back(timed([&] { return freshBlock(size_t(padded)); }, freshPeak));
        }
    state.counters["bare_ms"] = 1e3 * median(bareTimes);
    state.counters["overlay_ms"] = 1e3 * median(overlayTimes);
    state.counters["ratio"] = median(overlayTimes) / median(bareTimes);
    state.counters["fresh_block_ms"] = 1e3 * median(freshTimes);
    state.counters["bare_peak_MiB"] = double(barePeak) / (1 << 20);
    state.counters["overlay_peak_MiB"] = double(overlayPeak) / (1 << 20);
    state.counters["extra_in_padded_buffers"] = (double(overlayPeak) - double(barePeak)) / padded;
}

void BM_JpegOverlayAgainstLibjpeg(benchmark::State& state)
{
    compare(state, OverlayPictureKind::jpeg, jpegFile, bareJpeg);
}

void BM_PngOverlayAgainstLibpng(benchmark::State& state)
{
    compare(state, OverlayPictureKind::png, pngFile, barePng);
}

BENCHMARK(BM_JpegOverlayAgainstLibjpeg)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PngOverlayAgainstLibpng)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
