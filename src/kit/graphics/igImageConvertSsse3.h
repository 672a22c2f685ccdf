// SSSE3 versions of the hottest row routines, for processors that have it
// (checked once at run time). Each converts whole groups of 16 pixels and
// answers how many it converted; the caller finishes the rest. Destination
// and source must not overlap.
#pragma once

#include <cstdint>

namespace kit::pixels {

bool hasSsse3();
uint32_t rgb888ToRgba8888Ssse3(uint8_t* destination, const uint8_t* source, uint32_t count, uint8_t alpha);
uint32_t rgba8888ToRgb888Ssse3(uint8_t* destination, const uint8_t* source, uint32_t count);
uint32_t rgb888ToRgb565Ssse3(uint8_t* destination, const uint8_t* source, uint32_t count);

} // namespace kit::pixels
