// Pixel conversion and half-size reduction against memcpy of the same source
// bytes, in the same run. Goal: conversion at half of memcpy's speed or
// better. The "Rows" variants run the row routine over buffers allocated
// once (the conversion work itself); the "Image" variants are whole
// igImage::convert / halve calls, which also allocate the result.
//
// The converter table has no direct RGBA_8888_32 -> RGB_565_16 routine: a
// caller goes through RGB_888_24, one row at a time, and so does the bench.
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageConvert.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times igImage conversion and halving beside memcpy over as many source pixel bytes. Sources are
// square images filled with a byte pattern, and making the first one starts the kit. The row path
// fetches its routines and buffers before timing and then pushes one row at a time through them,
// while the image path calls igImage on a target kept across iterations. Every benchmark reports
// throughput in source bytes, so a conversion's rate can be set directly against its memcpy
// partner.
constexpr uint32_t kConvertSide = 4096;
constexpr uint32_t kHalveSide = 2048;

// The kit, started once for the whole run.
struct Kit {
    Kit()
    {
        coreStartup();
        kitGraphicsStartup();
    }
    ~Kit() { coreShutdown(); }
};

// The local static starts the kit on the first call and shuts it down at program exit; later calls
// only return it.
Kit& kit()
{
    static Kit started;
    return started;
}

// The sum is cut to a byte. The i * 31 part repeats every 256 bytes, and i >> 9 shifts the pattern
// by one every 512: bytes 0 and 256 are both 0, byte 512 is 1.
std::vector<uint8_t> patternBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    return bytes;
}

// The caller owns the returned image and must release it.
igImage* makeImage(int32_t format, uint32_t side)
{
    kit();
    igImage* image = igImage::create();
    igImageSizes sizes;
    igImage::computeSizes(format, side, side, &sizes);
    std::vector<uint8_t> pixels = patternBytes(static_cast<size_t>(sizes.imageSize));
    image->setImage(pixels.data(), format, IG_GFX_IMAGE_ORDER_OGL, side, side);
    return image;
}

// Converts every row of source through the chain of formats, one row
// buffer per intermediate format.
void convertRows(benchmark::State& state, std::vector<int32_t> chain)
{
    igImage* source = makeImage(chain.front(), kConvertSide);
    igImageConvert* converter = igImageConvert::create();
    std::vector<igRowConverter> routines;
    std::vector<std::vector<uint8_t>> rows;
    // A chain of n formats gives n - 1 routines, and rows[step] has the size of a row that
    // routines[step] writes.
    for (size_t i = 1; i < chain.size(); ++i) {
        routines.push_back(
            converter->getConverter(IG_GFX_IMAGE_ORDER_OGL, chain[i - 1], chain[i], kConvertSide, kConvertSide));
        igImageSizes row;
        igImage::computeSizes(chain[i], kConvertSide, 1, &row);
        rows.emplace_back(static_cast<size_t>(row.bytesPerRow), 1);
    }
    igImageSizes target;
    igImage::computeSizes(chain.back(), kConvertSide, kConvertSide, &target);
    // Filling the buffer here touches its memory before timing starts, so first-use page costs
    // stay out of the loop.
    std::vector<uint8_t> destination(static_cast<size_t>(target.imageSize), 1);
    for (auto _ : state) {
        for (uint32_t row = 0; row < kConvertSide; ++row) {
            const uint8_t* from = source->_pImage + size_t { row } * source->_bytesPerRow;
            for (size_t step = 0; step < routines.size(); ++step) {
                // The last step writes straight into the destination and earlier ones into their
                // row buffer. For RGBA to RGB to 565, step 0 fills rows[0] and step 1 reads it and
                // writes the final row; with a two-format chain step 0 is already the last.
                bool last = step + 1 == routines.size();
                uint8_t* to = last ? destination.data() + size_t { row } * target.bytesPerRow : rows[step].data();
                routines[step](to, from, kConvertSide, nullptr);
                // The output of this step is the input of the next; from goes back to the source
                // image at the start of each row.
                from = to;
            }
        }
        // Together with ClobberMemory this makes the compiler treat the written pixels as read, so
        // it cannot drop the stores.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    // Only the first format's bytes count, however many steps the chain has.
    state.SetBytesProcessed(int64_t(state.iterations()) * source->_imageSize);
    converter->release();
    source->release();
}

void convertImage(benchmark::State& state, int32_t from, int32_t to)
{
    igImage* source = makeImage(from, kConvertSide);
    igImage* target = igImage::create();
    for (auto _ : state) {
        bool converted = target->convert(to, source);
        benchmark::DoNotOptimize(converted);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * source->_imageSize);
    target->release();
    source->release();
}

void copyBytes(benchmark::State& state, size_t size)
{
    std::vector<uint8_t> source = patternBytes(size);
    std::vector<uint8_t> destination(size, 1);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), size);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_RgbToRgbaRows(benchmark::State& state)
{
    convertRows(state, { IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 });
}

void BM_RgbToRgbaImage(benchmark::State& state)
{
    convertImage(state, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32);
}

void BM_MemcpyRgbBytes(benchmark::State& state)
{
    // 4096 * 4096 * 3 is 50,331,648 bytes, the pixels of the RGB source.
    copyBytes(state, size_t { kConvertSide } * kConvertSide * 3);
}

void BM_RgbaTo565Rows(benchmark::State& state)
{
    convertRows(state,
        { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_FORMAT_RGB_565_16 });
}

void BM_RgbaTo565Image(benchmark::State& state)
{
    igImage* source = makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, kConvertSide);
    igImage* target = igImage::create();
    for (auto _ : state) {
        // The first call reads source and leaves RGB in target; the second converts target itself,
        // and is skipped if the first fails. The source stays RGBA for the next iteration.
        bool converted = target->convert(IG_GFX_TEXTURE_FORMAT_RGB_888_24, source)
            && target->convert(IG_GFX_TEXTURE_FORMAT_RGB_565_16);
        benchmark::DoNotOptimize(converted);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * source->_imageSize);
    target->release();
    source->release();
}

void BM_MemcpyRgbaBytes(benchmark::State& state)
{
    copyBytes(state, size_t { kConvertSide } * kConvertSide * 4);
}

void BM_HalveRgba(benchmark::State& state)
{
    igImage* source = makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, kHalveSide);
    igImage* target = igImage::create();
    for (auto _ : state) {
        bool halved = target->halve(source);
        benchmark::DoNotOptimize(halved);
    }
    // Counts the full-size source, not the smaller result, to match the 2048 * 2048 * 4 bytes of
    // BM_MemcpyHalveBytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * source->_imageSize);
    target->release();
    source->release();
}

void BM_MemcpyHalveBytes(benchmark::State& state)
{
    copyBytes(state, size_t { kHalveSide } * kHalveSide * 4);
}

// Each conversion group is followed by its memcpy baseline, so the figures to compare stand next
// to each other in the report.
BENCHMARK(BM_RgbToRgbaRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbToRgbaImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRgbBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbaTo565Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbaTo565Image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRgbaBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalveRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyHalveBytes)->Unit(benchmark::kMillisecond);

} // namespace
