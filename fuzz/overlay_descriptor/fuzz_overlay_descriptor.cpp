// Feeds arbitrary bytes to the overlay descriptor's reader, as a descriptor
// arrives by mail or download. Whatever the bytes, the mask holds only the
// six tags' bits, and what was read writes out as a descriptor that reads
// back to the same mask, URL and transparency (the bounds within the ten
// decimals written).
#include "common/dbase/OverlayDescriptor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OverlayDescriptor descriptor;
    const uint32_t mask
        = parseOverlayDescriptor(std::string_view(reinterpret_cast<const char*>(data), size), descriptor);
    if ((mask & ~0x7Eu) != 0)
        std::abort();
    std::string written;
    if (!formatOverlayDescriptor(descriptor, written))
        return 0; // a URL too long for one token, or an empty one
    OverlayDescriptor again;
    if (parseOverlayDescriptor(written, again) != 0x7Eu || again.url != descriptor.url)
        std::abort();
    const double bounds[4][2] = { { descriptor.north, again.north }, { descriptor.south, again.south },
        { descriptor.east, again.east }, { descriptor.west, again.west } };
    for (const auto& bound : bounds)
        if (std::isfinite(bound[0]) && std::fabs(bound[0]) < 1e15 && std::fabs(bound[0] - bound[1]) > 1e-10)
            std::abort();
    if (std::isfinite(descriptor.transparency) && std::fabs(descriptor.transparency) < 1e6
        && std::fabs(descriptor.transparency - again.transparency) > 1e-3)
        std::abort();
    return 0;
}
