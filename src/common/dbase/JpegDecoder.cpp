// decodeJpegImage: JPEG through libjpeg-turbo, straight into the bordered
// output layout, and the hand-over of everything else to the wavelet decoder;
// decodeJpegRgbaRows: the same decode into rows its caller places.
//
// Output layout for an image of w x h and border N, 3 bytes a pixel:
//   stride            (w + 2N) x 3 bytes, rows unpadded
//   image row r       buffer row N + r (N + h - 1 - r when flipped), from column N
//   border N = 1      copies of the nearest image pixels
//   border N > 1      zero
//
// libjpeg reports errors by longjmp. The jump lands in readJpeg, a C-style
// function that owns no C++ object; what it must keep across the jump lives in
// the caller's JpegRead record.
#include "common/dbase/ImageDecoding.h"

#include "common/base/Log.h"
#include "common/dbase/DecodedBuffer.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>

#include <jpeglib.h>

namespace {

constexpr size_t kBytesPerPixel = 3;
// Wide enough for any border the imagery asks for (a filter's few texels).
constexpr int kMaxBorder = 64;
// A progressive JPEG may hold thousands of tiny scans, each costing a pass
// over the whole coefficient buffer; real encoders write about ten.
constexpr int kMaxProgressiveScans = 500;
// Rows handed to libjpeg per call: one call per iMCU row of 4:2:0 data.
constexpr int kRowsPerRead = 16;

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

struct JpegRead {
    // Input.
    const uint8_t* data;
    size_t length;
    Allocator* allocator;
    int border;
    bool flip;
    bool bgr;
    // When set, the rows go where place says, 4 bytes a pixel, and border,
    // flip, bgr and allocator are unused.
    JpegRowsPlace place;
    void* placeContext;
    // State that lives across the error jump.
    jpeg_decompress_struct decoder;
    JpegError error;
    jpeg_progress_mgr progress;
    bool headerRead;
    uint8_t* pixels;
    // Output.
    uint32_t width; // with the border
    uint32_t height;
};

[[noreturn]] void jpegErrorExit(j_common_ptr common)
{
    auto* error = reinterpret_cast<JpegError*>(common->err);
    longjmp(error->jump, 1);
}

// Corrupt-data warnings do not stop the decode; hostile input would only flood
// the log with them.
void jpegSilentMessage(j_common_ptr) { }

void jpegLimitScans(j_common_ptr common)
{
    auto* decoder = reinterpret_cast<j_decompress_ptr>(common);
    if (decoder->progressive_mode && decoder->input_scan_number > kMaxProgressiveScans)
        jpegErrorExit(common);
}

// Copies the outer image pixels into a one-pixel border.
void replicateBorder(uint8_t* pixels, size_t width, size_t height)
{
    const size_t stride = width * kBytesPerPixel;
    std::memcpy(pixels + kBytesPerPixel, pixels + stride + kBytesPerPixel, stride - 2 * kBytesPerPixel);
    std::memcpy(pixels + (height - 1) * stride + kBytesPerPixel, pixels + (height - 2) * stride + kBytesPerPixel,
        stride - 2 * kBytesPerPixel);
    for (size_t row = 0; row < height; ++row) {
        uint8_t* line = pixels + row * stride;
        std::memcpy(line, line + kBytesPerPixel, kBytesPerPixel);
        std::memcpy(line + stride - kBytesPerPixel, line + stride - 2 * kBytesPerPixel, kBytesPerPixel);
    }
}

// Everything that can raise a libjpeg error. Returns 0 or a failure status;
// after a failure read->pixels may hold a buffer the caller releases.
Status readJpeg(JpegRead* read)
{
    if (setjmp(read->error.jump)) {
        logPrintf(
            gNoticeChannel, read->headerRead ? u"could not decode JPEG image\n" : u"could not decode JPEG header\n");
        return kErrInvalidArgument;
    }
    j_decompress_ptr decoder = &read->decoder;
    jpeg_mem_src(decoder, read->data, static_cast<unsigned long>(read->length));
    jpeg_read_header(decoder, TRUE);
    read->headerRead = true;

    const uint64_t imageWidth = decoder->image_width;
    const uint64_t imageHeight = decoder->image_height;
    const uint64_t border = static_cast<uint64_t>(read->border);
    const uint64_t width = imageWidth + 2 * border;
    const uint64_t height = imageHeight + 2 * border;
    const uint64_t bytes = width * height * kBytesPerPixel;
    if (bytes > kMaxDecodedImageBytes) {
        logPrintf(gNoticeChannel, u"could not decode JPEG image\n");
        return kErrInvalidArgument;
    }
    // Header reading is done: the rest of the decode can only fail as an image.
    // top is the image's top row, stride the step to the row below it.
    uint8_t* top = nullptr;
    ptrdiff_t stride = 0;
    int components = int(kBytesPerPixel);
    if (read->place) {
        // The expansion to 4 bytes happens in libjpeg-turbo's colour
        // conversion, with no pass of its own.
        decoder->out_color_space = JCS_EXT_RGBA;
        components = 4;
        const Status placed
            = read->place(read->placeContext, uint32_t(imageWidth), uint32_t(imageHeight), &top, &stride);
        if (placed != kStatusSuccess)
            return placed;
    } else {
        decoder->out_color_space = read->bgr ? JCS_EXT_BGR : JCS_EXT_RGB;
        read->pixels = static_cast<uint8_t*>(allocateDecodedBuffer(bytes, read->allocator));
        if (!read->pixels)
            return kErrNoMemory;
        if (border > 1)
            std::memset(read->pixels, 0, bytes);
        stride = ptrdiff_t(width * kBytesPerPixel);
        top = read->pixels + size_t(border) * (size_t(stride) + kBytesPerPixel);
        if (read->flip) {
            top += size_t(imageHeight - 1) * size_t(stride);
            stride = -stride;
        }
    }

    jpeg_start_decompress(decoder);
    if (decoder->output_components != components || decoder->output_width != imageWidth
        || decoder->output_height != imageHeight) {
        logPrintf(gNoticeChannel, u"could not decode JPEG image\n");
        return kErrInvalidArgument;
    }
    while (decoder->output_scanline < decoder->output_height) {
        JSAMPROW rows[kRowsPerRead];
        const JDIMENSION start = decoder->output_scanline;
        const JDIMENSION count
            = decoder->output_height - start < JDIMENSION(kRowsPerRead) ? decoder->output_height - start : kRowsPerRead;
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = top + ptrdiff_t(start + i) * stride;
        jpeg_read_scanlines(decoder, rows, count);
    }
    jpeg_finish_decompress(decoder);
    if (border == 1)
        replicateBorder(read->pixels, size_t(width), size_t(height));
    read->width = uint32_t(width);
    read->height = uint32_t(height);
    return kStatusSuccess;
}

// Sets up the decoder around readJpeg on the data and tears it down; read
// holds the rest of the input.
Status runJpegRead(JpegRead& read, const uint8_t* data, size_t length)
{
    read.data = data;
    read.length = length;
    read.decoder.err = jpeg_std_error(&read.error.manager);
    read.error.manager.error_exit = jpegErrorExit;
    read.error.manager.output_message = jpegSilentMessage;
    // jpeg_create_decompress itself reports out of memory through the jump.
    if (setjmp(read.error.jump)) {
        logPrintf(gNoticeChannel, u"could not initialize JPEG decompressor\n");
        jpeg_destroy_decompress(&read.decoder);
        return kErrInvalidArgument;
    }
    jpeg_create_decompress(&read.decoder);
    read.progress.progress_monitor = jpegLimitScans;
    read.decoder.progress = &read.progress;

    const Status status = readJpeg(&read);
    jpeg_destroy_decompress(&read.decoder);
    return status;
}

} // namespace

bool isJpegData(const uint8_t* data, size_t length)
{
    // Ten bytes: the smallest prefix the JFIF test of the tile format looked
    // at; shorter data is no picture either way.
    constexpr size_t kMinJpegBytes = 10;
    return data && length >= kMinJpegBytes && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

Status decodeJpegImage(const uint8_t* data, size_t length, Allocator* allocator, uint8_t** pixels, int* width,
    int* height, int border, bool flip, bool bgr)
{
    if (!isJpegData(data, length))
        return mwWaveletDecoder(data, length, allocator, pixels, width, height, flip);
    if (border < 0 || border > kMaxBorder)
        return kErrInvalidArgument;

    JpegRead read {};
    read.allocator = allocator;
    read.border = border;
    read.flip = flip;
    read.bgr = bgr;
    const Status status = runJpegRead(read, data, length);
    if (status != kStatusSuccess) {
        releaseDecodedBuffer(read.pixels, allocator);
        return status;
    }
    *pixels = read.pixels;
    *width = static_cast<int>(read.width);
    *height = static_cast<int>(read.height);
    return kStatusSuccess;
}

Status decodeJpegRgbaRows(const uint8_t* data, size_t length, JpegRowsPlace place, void* context)
{
    if (!isJpegData(data, length) || place == nullptr)
        return kErrInvalidArgument;
    JpegRead read {};
    read.place = place;
    read.placeContext = context;
    return runJpegRead(read, data, length);
}
