// mwWaveletDecoder: imagery tiles that are not JPEG are JPEG 2000 code streams.
#include "common/dbase/ImageDecoding.h"

#include "common/base/Log.h"
#include "common/compress/wavelet/jp2k.h"
#include "common/dbase/DecodedBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Diagnostics level handed to the code-stream decoder: its errors, no chatter.
constexpr const char* kWaveletVerbosity = "2";
// Bytes per pixel as well as the channel count: the row arithmetic below relies on one byte per
// channel.
constexpr int kWaveletChannels = 3;
} // namespace

// The three outputs are written only on success; a caller must not read them after an error
// status.
Status mwWaveletDecoder(
    const uint8_t* data, size_t length, Allocator* allocator, uint8_t** pixels, int* width, int* height, bool flip)
{
    uint8_t* image = nullptr;
    int imageWidth = 0, imageHeight = 0, channels = 0;
    const int result
        = jp2k_decodeCodeStreamBuf(data, length, kWaveletVerbosity, &image, &imageWidth, &imageHeight, &channels);
    // The decoder may report failure yet have handed over a buffer, so it is freed here; free
    // accepts null.
    if (result == kJp2kFailed || !image) {
        std::free(image);
        logPrintf(gNoticeChannel, u"could not decode wavelet image\n");
        return kErrInvalidArgument;
    }
    if (channels != kWaveletChannels) {
        logPrintf(gNoticeChannel, u"wavelet-compressed image has %d channels, only 3 supported\n", channels);
        std::free(image);
        return kErrInvalidArgument;
    }
    // Widened before multiplying, so large dimensions do not overflow int.
    const uint64_t stride = uint64_t(imageWidth) * kWaveletChannels;
    const uint64_t bytes = stride * uint64_t(imageHeight);
    // With nothing to rearrange, the decoder's own heap buffer passes to the caller without a
    // copy.
    if (!allocator && !flip) {
        *pixels = image;
        *width = imageWidth;
        *height = imageHeight;
        return kStatusSuccess;
    }
    // An image over the limit yields null and so shares the out-of-memory path.
    auto* copy
        = bytes <= kMaxDecodedImageBytes ? static_cast<uint8_t*>(allocateDecodedBuffer(bytes, allocator)) : nullptr;
    if (!copy) {
        std::fprintf(stderr, "mwWaveletDecoder: heap allocation of %dx%dx%d = %llu bytes failed\n", imageWidth,
            imageHeight, channels, static_cast<unsigned long long>(bytes));
        std::free(image);
        return kErrNoMemory;
    }
    for (uint64_t row = 0; row < uint64_t(imageHeight); ++row) {
        // Flipping sends source row 0 of 256 to row 255, and row 255 to row 0.
        const uint64_t target = flip ? uint64_t(imageHeight) - 1 - row : row;
        std::memcpy(copy + target * stride, image + row * stride, stride);
    }
    std::free(image);
    *pixels = copy;
    *width = imageWidth;
    *height = imageHeight;
    return kStatusSuccess;
}
