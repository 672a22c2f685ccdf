// The kit's picture loads (igImage::load by file name) against the bare
// libraries reading the same file into a bottom-row-first buffer, as the
// kit's image holds it: libpng for PNG, libjpeg-turbo for JPEG (the kit
// reads JPEG through FreeImage, which decodes with the same library).
// Goal: the kit within 1.2x of the bare library. The files live in a tmpfs
// folder when /dev/shm is there, so the disk is out of the measurement.
//
// Each benchmark alternates bare and kit loads of one file and reports the
// median of each and their ratio.
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"

#include <benchmark/benchmark.h>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 1024;
constexpr int kJpegQuality = 90;
constexpr double kGoal = 1.2;
constexpr size_t kPixelAlignment = 128;

// The kit, started once for the whole run.
struct Kit {
    Kit()
    {
        coreStartup();
        kitGraphicsStartup();
    }
    ~Kit() { coreShutdown(); }
};

Kit& kit()
{
    static Kit started;
    return started;
}

// A photo-like picture: smooth gradients with a little noise, so both
// codecs compress it as they would a real one.
std::vector<uint8_t> picture(int channels)
{
    std::vector<uint8_t> pixels(size_t { kSide } * kSide * channels);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            noise = noise * 1103515245 + 12345;
            uint8_t grain = static_cast<uint8_t>((noise >> 16) & 7);
            uint8_t* pixel = &pixels[(size_t { y } * kSide + x) * channels];
            pixel[0] = static_cast<uint8_t>(x / 4 + grain);
            pixel[1] = static_cast<uint8_t>(y / 4 + grain);
            pixel[2] = static_cast<uint8_t>((x + y) / 8 + grain);
            if (channels == 4)
                pixel[3] = static_cast<uint8_t>(255 - x / 8);
        }
    }
    return pixels;
}

// A private folder on tmpfs (or /tmp), removed with its files at the end.
struct Folder {
    Folder()
    {
        std::string pattern
            = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/ov3d-images-XXXXXX");
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr)
            path = name.data();
    }
    ~Folder()
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
        if (!path.empty())
            rmdir(path.c_str());
    }
    std::string add(const char* name)
    {
        files.push_back(path + "/" + name);
        return files.back();
    }
    std::string path;
    std::vector<std::string> files;
};

Folder& folder()
{
    static Folder made;
    return made;
}

std::string writePng()
{
    std::string path = folder().add("picture.png");
    std::vector<uint8_t> pixels = picture(4);
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
    return path;
}

std::string writeJpeg()
{
    std::string path = folder().add("picture.jpg");
    std::vector<uint8_t> pixels = picture(3);
    FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[size_t { info.next_scanline } * kSide * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return path;
}

// The bare PNG read: rows by libpng straight into an aligned buffer, bottom
// row first.
size_t barePng(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_read_update_info(png, info);
    uint32_t width = png_get_image_width(png, info);
    uint32_t height = png_get_image_height(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    auto* pixels = static_cast<uint8_t*>(std::aligned_alloc(kPixelAlignment, rowBytes * height));
    for (uint32_t i = 0; i < height; ++i)
        png_read_row(png, pixels + (height - 1 - i) * rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
    return size_t { width } * height;
}

// The bare JPEG read: RGB scanlines into an aligned buffer, bottom row first.
size_t bareJpeg(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    size_t rowBytes = size_t { info.output_width } * 3;
    uint32_t height = info.output_height;
    auto* pixels = static_cast<uint8_t*>(std::aligned_alloc(kPixelAlignment, rowBytes * height));
    while (info.output_scanline < height) {
        JSAMPROW row = pixels + (height - 1 - info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
    return size_t { kSide } * kSide;
}

double median(std::vector<double>& values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Alternates bare and kit loads of path and reports both medians and their
// ratio; misses of the goal show as an error.
void compare(benchmark::State& state, const std::string& path, size_t (*bare)(const std::string&))
{
    kit();
    igImage* image = igImage::create();
    using Clock = std::chrono::steady_clock;
    std::vector<double> bareSeconds;
    std::vector<double> kitSeconds;
    bool loaded = true;
    for (auto _ : state) {
        auto start = Clock::now();
        bare(path);
        bareSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        loaded = image->load(path.c_str()) && loaded;
        kitSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    image->release();
    if (!loaded) {
        state.SkipWithError("the kit did not load the file");
        return;
    }
    double bareMedian = median(bareSeconds);
    double kitMedian = median(kitSeconds);
    state.counters["bare_ms"] = bareMedian * 1e3;
    state.counters["kit_ms"] = kitMedian * 1e3;
    state.counters["ratio"] = kitMedian / bareMedian;
    if (kitMedian > kGoal * bareMedian)
        state.SkipWithError("the kit's load took more than 1.2x the bare library's");
}

void BM_PngAgainstBareLibpng(benchmark::State& state)
{
    static const std::string path = writePng();
    compare(state, path, &barePng);
}
BENCHMARK(BM_PngAgainstBareLibpng)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_JpegAgainstBareLibjpeg(benchmark::State& state)
{
    static const std::string path = writeJpeg();
    compare(state, path, &bareJpeg);
}
BENCHMARK(BM_JpegAgainstBareLibjpeg)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
