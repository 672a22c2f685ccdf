// Feeds arbitrary bytes to the picture decoders as overlays, textures and
// tiles arrive: PNG, BMP and JPEG (with a border and flipped, as tiles are
// decoded). Whatever the bytes, a decoder returns a status, hands back a
// buffer of the announced size exactly when it succeeds, and never reads
// outside the input.
#include "common/dbase/ImageDecoding.h"

#include <cstdint>
#include <cstdlib>

static void touch(const uint8_t* pixels, size_t bytes)
{
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < bytes; i += 4096)
        sink = sink ^ pixels[i];
    if (bytes > 0)
        sink = sink ^ pixels[bytes - 1];
}

static void check(Status status, uint8_t* pixels, int width, int height, uint64_t bytesPerRow, uint64_t rows)
{
    if ((status == kStatusSuccess) != (pixels != nullptr) || (pixels && (width <= 0 || height <= 0)))
        std::abort();
    if (pixels) {
        touch(pixels, bytesPerRow * rows);
        releaseDecodedBuffer(pixels, nullptr);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int kChannels[] = { 3, 1, 4, 2 };
    uint8_t* pixels = nullptr;
    int width = 0, height = 0, layout = -1;
    Status status = decodePngImage(data, size, nullptr, &pixels, &width, &height, &layout, true);
    if (status == kStatusSuccess && (layout < 0 || layout > 3))
        std::abort();
    check(status, pixels, width, height, uint64_t(width) * kChannels[status == kStatusSuccess ? layout : 0],
        uint64_t(height));

    pixels = nullptr;
    status = decodeBmpImage(data, size, &pixels, &width, &height, &layout);
    check(status, pixels, width, height, (uint64_t(width) * 3 + 3) / 4 * 4, uint64_t(height));

    // Only JPEG: other data goes to the JPEG 2000 decoder, which has its own target.
    if (isJpegData(data, size)) {
        pixels = nullptr;
        status = decodeJpegImage(data, size, nullptr, &pixels, &width, &height, 1, true, true);
        check(status, pixels, width, height, uint64_t(width) * 3, uint64_t(height));
    }
    return 0;
}
