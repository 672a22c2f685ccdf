// Sixteen pixels per step: three 16-byte loads of RGB are four of RGBA. The
// byte shuffles (pshufb) spread or gather the components; the 565 packing
// works on 32-bit lanes and narrows them to 16 bits with a signed pack after
// moving the values into the signed range.
#include "kit/graphics/igImageConvertSsse3.h"

#include <immintrin.h>

namespace kit::pixels {

namespace {

constexpr uint32_t kGroup = 16;

// RGB bytes of 4 pixels spread to the low 3 bytes of 4 lanes (top byte 0).
__attribute__((target("ssse3"))) inline __m128i spreadMask()
{
    return _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
}

// The four lane vectors of 16 RGB pixels at source.
__attribute__((target("ssse3"))) inline void loadRgbLanes(const uint8_t* source, __m128i lanes[4])
{
    __m128i mask = spreadMask();
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
    lanes[0] = _mm_shuffle_epi8(a, mask);
    lanes[1] = _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), mask);
    lanes[2] = _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), mask);
    lanes[3] = _mm_shuffle_epi8(_mm_srli_si128(c, 4), mask);
}

// 565 words of 4 lanes of R | G << 8 | B << 16, moved down by 0x8000 so the
// signed pack keeps them.
__attribute__((target("ssse3"))) inline __m128i biased565(__m128i v)
{
    __m128i red = _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xF8)), 8);
    __m128i green = _mm_and_si128(_mm_srli_epi32(v, 5), _mm_set1_epi32(0x7E0));
    __m128i blue = _mm_and_si128(_mm_srli_epi32(v, 19), _mm_set1_epi32(0x1F));
    return _mm_sub_epi32(_mm_or_si128(_mm_or_si128(red, green), blue), _mm_set1_epi32(0x8000));
}

} // namespace

bool hasSsse3()
{
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}

__attribute__((target("ssse3"))) uint32_t rgb888ToRgba8888Ssse3(
    uint8_t* destination, const uint8_t* source, uint32_t count, uint8_t alpha)
{
    __m128i alphaBits = _mm_set1_epi32(static_cast<int>(uint32_t { alpha } << 24));
    uint32_t done = 0;
    for (; done + kGroup <= count; done += kGroup) {
        __m128i lanes[4];
        loadRgbLanes(source + 3 * done, lanes);
        for (int i = 0; i < 4; ++i)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(destination + 4 * done + 16 * i), _mm_or_si128(lanes[i], alphaBits));
    }
    return done;
}

__attribute__((target("ssse3"))) uint32_t rgba8888ToRgb888Ssse3(
    uint8_t* destination, const uint8_t* source, uint32_t count)
{
    // The RGB bytes of 4 pixels gathered to the low 12 bytes.
    __m128i mask = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    uint32_t done = 0;
    for (; done + kGroup <= count; done += kGroup) {
        const uint8_t* s = source + 4 * done;
        __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), mask);
        __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), mask);
        __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), mask);
        __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48)), mask);
        uint8_t* out = destination + 3 * done;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    return done;
}

__attribute__((target("ssse3"))) uint32_t rgb888ToRgb565Ssse3(
    uint8_t* destination, const uint8_t* source, uint32_t count)
{
    __m128i unbias = _mm_set1_epi16(static_cast<short>(0x8000));
    uint32_t done = 0;
    for (; done + kGroup <= count; done += kGroup) {
        __m128i lanes[4];
        loadRgbLanes(source + 3 * done, lanes);
        __m128i low = _mm_xor_si128(_mm_packs_epi32(biased565(lanes[0]), biased565(lanes[1])), unbias);
        __m128i high = _mm_xor_si128(_mm_packs_epi32(biased565(lanes[2]), biased565(lanes[3])), unbias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * done), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * done + 16), high);
    }
    return done;
}

} // namespace kit::pixels
