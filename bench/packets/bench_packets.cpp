// Imagery tile decoding against a plain libjpeg-turbo decode of the same
// tiles, in the same run. Goal: decodeJpegImage (border 1, flipped, the way
// tiles are decoded) within 1.2x of the plain decode.
//
// Tiles are 256 x 256 JPEGs made at start-up with libjpeg-turbo at the
// quality the imagery uses; both sides write into a block that is reused, as
// the tile allocator hands out blocks of its arena.
#include "common/base/TaggedMemory.h"
#include "common/dbase/ImageDecoding.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kTileSide = 256;
constexpr int kTiles = 8;

using Bytes = std::vector<uint8_t>;

// Picture-like content: gradients, edges and some noise, different per tile.
Bytes tilePixels(int seed)
{
    Bytes pixels(size_t(kTileSide) * kTileSide * 3);
    uint32_t state = uint32_t(seed) * 2654435761u + 7;
    for (int y = 0; y < kTileSide; ++y) {
        for (int x = 0; x < kTileSide; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t* p = &pixels[(size_t(y) * kTileSide + x) * 3];
            const int edge = ((x / (16 + seed)) + (y / (24 + seed))) % 2 ? 60 : 0;
            p[0] = uint8_t((x + seed * 30 + edge + (state >> 28)) & 0xFF);
            p[1] = uint8_t((y * 2 + edge + (state >> 29)) & 0xFF);
            p[2] = uint8_t(((x + y) / 2 + seed * 10 + (state >> 30)) & 0xFF);
        }
    }
    return pixels;
}

Bytes encodeTile(const Bytes& pixels)
{
    jpeg_compress_struct encoder {};
    jpeg_error_mgr error {};
    encoder.err = jpeg_std_error(&error);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = kTileSide;
    encoder.image_height = kTileSide;
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 80, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + size_t(encoder.next_scanline) * kTileSide * 3;
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

const std::vector<Bytes>& tiles()
{
    static const std::vector<Bytes> made = [] {
        std::vector<Bytes> out;
        for (int i = 0; i < kTiles; ++i)
            out.push_back(encodeTile(tilePixels(i)));
        return out;
    }();
    return made;
}

// Hands out one reused block, as an arena would.
class ReusingAllocator : public Allocator {
public:
    void* allocate(size_t size) override
    {
        if (size > block_.size())
            block_.resize(size);
        return block_.data();
    }
    void free(void*) override { }

private:
    Bytes block_;
};

void BM_DecodeJpegImageTile(benchmark::State& state)
{
    ReusingAllocator allocator;
    size_t index = 0;
    for (auto _ : state) {
        const Bytes& tile = tiles()[index++ % kTiles];
        uint8_t* pixels = nullptr;
        int width = 0, height = 0;
        if (decodeJpegImage(tile.data(), tile.size(), &allocator, &pixels, &width, &height, 1, true, false) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
        releaseDecodedBuffer(pixels, &allocator);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeJpegImageTile);

void BM_PlainLibjpegTurboTile(benchmark::State& state)
{
    Bytes out(size_t(kTileSide) * kTileSide * 3);
    size_t index = 0;
    for (auto _ : state) {
        const Bytes& tile = tiles()[index++ % kTiles];
        jpeg_decompress_struct decoder {};
        jpeg_error_mgr error {};
        decoder.err = jpeg_std_error(&error);
        jpeg_create_decompress(&decoder);
        jpeg_mem_src(&decoder, tile.data(), tile.size());
        jpeg_read_header(&decoder, TRUE);
        decoder.out_color_space = JCS_EXT_RGB;
        jpeg_start_decompress(&decoder);
        while (decoder.output_scanline < decoder.output_height) {
            JSAMPROW row = out.data() + size_t(decoder.output_scanline) * kTileSide * 3;
            jpeg_read_scanlines(&decoder, &row, 1);
        }
        jpeg_finish_decompress(&decoder);
        jpeg_destroy_decompress(&decoder);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainLibjpegTurboTile);

} // namespace
