// The 16-bit texels of RGBA5551 clip textures: five bits of red, green and
// blue and one alpha bit set, made from the decoder's 3-byte texels. Tiles
// are converted on the fetcher's worker as they decode, so the conversion
// runs once per tile texel and is kept close to the cost of copying its
// input. Pure functions; any thread.
#pragma once

#include <cstdint>

// One texel (c0, c1, c2 = red, green, blue) as a 16-bit word: alpha in bit 0
// for OpenGL (GL_UNSIGNED_SHORT_5_5_5_1), in bit 15 for the DirectX layout.
inline uint16_t packTexel16(uint8_t c0, uint8_t c1, uint8_t c2, bool directXLayout)
{
    if (directXLayout)
        return static_cast<uint16_t>(0x8000 | (c0 >> 3) << 10 | (c1 >> 3) << 5 | (c2 >> 3));
    return static_cast<uint16_t>((c0 >> 3) << 11 | (c1 >> 3) << 6 | (c2 >> 3) << 1 | 1);
}

// Converts width x height 3-byte texels into 16-bit words with the fastest
// routine the processor runs (the rows are one run, so any width goes
// fast); every routine gives the words packTexel16 gives.
void convertTexelsTo16(const uint8_t* source, uint16_t* target, uint32_t width, uint32_t height, bool directXLayout);
void convertTexelsTo16Scalar(
    const uint8_t* source, uint16_t* target, uint32_t width, uint32_t height, bool directXLayout);

// The vector routines, each finishing its last few texels with the scalar
// one. Tests and benchmarks run each one the processor has.
enum class Texel16Routine {
    scalar,
    ssse3, // 8 texels a step
    avx2, // 16 texels a step
    avx512vbmi, // 32 texels a step
};
bool texel16RoutineRuns(Texel16Routine routine);
void convertTexelsTo16With(Texel16Routine routine, const uint8_t* source, uint16_t* target, uint32_t width,
    uint32_t height, bool directXLayout);
