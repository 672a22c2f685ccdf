/*
 * Provides what the packet tests share: an allocator that exposes memory mistakes, and builders
 * for PNG, JPEG and zlib-wrapped fixtures. The allocator fills blocks with garbage, can refuse
 * requests, and tracks live blocks in a set under one mutex, so tests can ask afterwards what is
 * still held. The image and packet builders encode wholly in memory and return the bytes, ending
 * the process if encoding fails. Pixel data comes from a seeded generator, so a fixture has the
 * same input pixels on every run.
 */
#include "PacketsTestSupport.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

void* HostileAllocator::allocate(size_t size)
{
    std::lock_guard lock(mutex_);
    // Count and largest size are recorded before the refusal test, so refused requests show up in
    // requests() and largestRequest() too.
    ++requests_;
    largest_ = std::max(largest_, size);
    // A failAfter of 0 turns counted refusal off. With 1 the first request and all later ones
    // fail; with 3 two requests are let through to the size check and malloc before refusal sets
    // in.
    if (size > refuseAbove || (failAfter && requests_ >= failAfter))
        return nullptr;
    // malloc(0) may return null, which would look like a refusal, so an empty request gets one
    // byte.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        return nullptr;
    // Garbage instead of zeroes, so that code which forgets to write part of its output is
    // noticed.
    std::memset(block, 0xA5, size);
    live_.insert(block);
    return block;
}

void HostileAllocator::free(void* block)
{
    std::lock_guard lock(mutex_);
    // A block that is not live, such as one freed twice, one from another heap or null, is
    // recorded and left alone. Handing it to std::free could crash the test before it reports
    // anything.
    if (live_.erase(block) != 1) {
        foreignRelease_ = true;
        return;
    }
    std::free(block);
}

size_t HostileAllocator::outstanding() const
{
    std::lock_guard lock(mutex_);
    return live_.size();
}

size_t HostileAllocator::largestRequest() const
{
    std::lock_guard lock(mutex_);
    return largest_;
}

size_t HostileAllocator::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

bool HostileAllocator::foreignRelease() const
{
    std::lock_guard lock(mutex_);
    return foreignRelease_;
}

// libpng's write callback: the io pointer is the Bytes object registered by encodePng, and each
// chunk of output is appended to it.
static void appendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

static void flushNothing(png_structp) { }

Bytes encodePng(const PngShape& shape)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so it has to be set before the calls
    // that can fail.
    if (setjmp(png_jmpbuf(png)))
        std::abort(); // a fixture the test wrote wrongly
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    png_set_IHDR(png, info, shape.width, shape.height, shape.bitDepth, shape.colourType,
        shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // The palette is a flat list of red, green and blue bytes; one or two bytes left over at the
    // end are ignored.
    for (size_t i = 0; i + 2 < shape.palette.size(); i += 3)
        palette.push_back({ shape.palette[i], shape.palette[i + 1], shape.palette[i + 2] });
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!shape.transparency.empty())
        png_set_tRNS(
            png, info, const_cast<uint8_t*>(shape.transparency.data()), int(shape.transparency.size()), nullptr);
    png_write_info(png, info);
    // libpng derives the packed row size from the header set above, rounding up to whole bytes: 10
    // pixels of 1-bit grey take 2 bytes.
    const size_t stride = png_get_rowbytes(png, info);
    // Rows of the wrong total size would make libpng read beyond the data, so the shape is
    // rejected first.
    if (stride * shape.height != shape.rows.size())
        std::abort();
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < shape.height; ++y)
        rows.push_back(const_cast<uint8_t*>(shape.rows.data()) + y * stride);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes encodeJpeg(const JpegShape& shape)
{
    jpeg_compress_struct encoder {};
    jpeg_error_mgr error {};
    encoder.err = jpeg_std_error(&error); // fixture errors exit the test
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it as it grows. The pointer and size are final
    // after jpeg_finish_compress, and the block is then ours to free, which happens after the copy
    // below.
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = JDIMENSION(shape.width);
    encoder.image_height = JDIMENSION(shape.height);
    encoder.input_components = shape.components;
    encoder.in_color_space = shape.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that comes first. Quality, progression and
    // the JFIF switch come after, because this call would reset them.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 95, TRUE);
    if (shape.progressive)
        jpeg_simple_progression(&encoder);
    if (shape.exif)
        encoder.write_JFIF_header = FALSE;
    jpeg_start_compress(&encoder, TRUE);
    if (shape.exif) {
        // The marker has to be written between starting the compressor and the first scanline.
        // With the JFIF header off, it directly follows the start-of-image marker.
        static const uint8_t kExif[] = { 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0 };
        jpeg_write_marker(&encoder, JPEG_APP0 + 1, kExif, sizeof kExif);
    }
    const size_t stride = size_t(shape.width) * shape.components;
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(shape.pixels.data()) + encoder.next_scanline * stride;
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Builds an 8-byte header of two little-endian words followed by a zlib stream. The size field is
// written as given and not checked against the payload, so tests can announce a wrong size; 300
// becomes 2C 01 00 00.
Bytes wrapPacket(uint32_t magic, uint32_t sizeField, const Bytes& payload)
{
    // Goes in as the room available and comes back from compress as the length used, which the
    // final resize trims to.
    uLongf bound = compressBound(uLong(payload.size()));
    Bytes out(8 + bound);
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(magic >> (8 * i));
        out[4 + i] = uint8_t(sizeField >> (8 * i));
    }
    if (compress(out.data() + 8, &bound, payload.data(), uLong(payload.size())) != Z_OK)
        std::abort();
    out.resize(8 + bound);
    return out;
}

Bytes readSourceFile(const std::string& relativePath)
{
    std::ifstream in(std::string(OV3D_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + relativePath);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes interleaved test pixels that depend on nothing but the arguments. The seed changes the
// noise, not the gradients.
Bytes pattern(int width, int height, int channels, uint32_t seed)
{
    Bytes out(size_t(width) * height * channels);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < out.size(); ++i) {
        // Smooth gradients with some noise: JPEG keeps them close.
        const size_t pixel = i / channels;
        const size_t x = pixel % width, y = pixel / width;
        state = state * 1664525u + 1013904223u;
        // The top three bits of the state add noise of 0 to 7. Channel 1 of pixel (1, 2) is 7 + 10
        // + 60 = 77 plus noise, so 77 to 84; sums above 255 wrap round.
        out[i] = uint8_t((x * 7 + y * 5 + (i % channels) * 60 + (state >> 29)) & 0xFF);
    }
    return out;
}
