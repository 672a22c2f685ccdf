// Feeds arbitrary bytes to the JPEG 2000 decoder as an imagery tile would
// arrive: whatever the bytes, the call returns 0, 1 or 2, hands back a buffer
// of the announced size exactly when it does not fail, and never reads outside
// the input.
#include "common/compress/wavelet/jp2k.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* image = nullptr;
    int width = -1, height = -1, components = -1;
    // Level 0 keeps the diagnostics quiet; they are formatted all the same.
    const int result = jp2k_decodeCodeStreamBuf(data, size, "0", &image, &width, &height, &components);
    if (result < 0 || result > 2 || (result == 2) != (image == nullptr))
        std::abort();
    if (image) {
        // Touch the whole buffer so that a short allocation shows.
        const size_t bytes = static_cast<size_t>(width) * height * components;
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < bytes; i += 4096)
            sink = sink ^ image[i];
        if (bytes > 0)
            sink = sink ^ image[bytes - 1];
        std::free(image);
    }
    return 0;
}
