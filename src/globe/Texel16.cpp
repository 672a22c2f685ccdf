#include "globe/Texel16.h"

#include <cassert>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OV3D_TEXEL16_VECTORS 1
#endif

namespace {

#ifdef OV3D_TEXEL16_VECTORS
// ---- SSSE3 and AVX2 ----
// Eight texels (24 bytes) a step, in 16-bit lanes: two overlapping loads (at
// 0 and 8) are gathered into red-green words (red in the high byte) and blue
// words, four byte shuffles in all, then the top five bits of each channel
// are masked and shifted into place.
// Texels 0-4 come from the load at 0, texels 5-7 from the load at 8; -1
// leaves a byte zero. Texel k is bytes 3k (red), 3k + 1, 3k + 2.
constexpr int8_t kRedGreenLow[16] = { 1, 0, 4, 3, 7, 6, 10, 9, 13, 12, -1, -1, -1, -1, -1, -1 };
constexpr int8_t kRedGreenHigh[16] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 7, 11, 10, 14, 13 };
constexpr int8_t kBlueLow[16] = { 2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1 };
constexpr int8_t kBlueHigh[16] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1 };

// The words of eight (sixteen) texels from their red-green and blue lanes.
__attribute__((target("ssse3"))) __m128i packWords(__m128i redGreen, __m128i blue, bool directXLayout)
{
    const __m128i red = _mm_and_si128(redGreen, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i green = _mm_and_si128(redGreen, _mm_set1_epi16(0x00F8));
    const __m128i blueTop = _mm_and_si128(blue, _mm_set1_epi16(0x00F8));
    if (directXLayout)
        return _mm_or_si128(_mm_or_si128(_mm_srli_epi16(red, 1), _mm_slli_epi16(green, 2)),
            _mm_or_si128(_mm_srli_epi16(blueTop, 3), _mm_set1_epi16(static_cast<short>(0x8000))));
    return _mm_or_si128(
        _mm_or_si128(red, _mm_slli_epi16(green, 3)), _mm_or_si128(_mm_srli_epi16(blueTop, 2), _mm_set1_epi16(1)));
}

// Converts count texels (a multiple of 8); returns how many it did.
__attribute__((target("ssse3"))) size_t convertSsse3(
    const uint8_t* source, uint16_t* target, size_t count, bool directXLayout)
{
    const __m128i redGreenLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRedGreenLow));
    const __m128i redGreenHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRedGreenHigh));
    const __m128i blueLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlueLow));
    const __m128i blueHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlueHigh));
    size_t done = 0;
    for (; done + 8 <= count; done += 8, source += 24, target += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 8));
        const __m128i redGreen = _mm_or_si128(_mm_shuffle_epi8(low, redGreenLow), _mm_shuffle_epi8(high, redGreenHigh));
        const __m128i blue = _mm_or_si128(_mm_shuffle_epi8(low, blueLow), _mm_shuffle_epi8(high, blueHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), packWords(redGreen, blue, directXLayout));
    }
    return done;
}

// Blue-green words (blue in the low byte) from the same two loads.
constexpr int8_t kBlueGreenLow[16] = { 2, 1, 5, 4, 8, 7, 11, 10, 14, 13, -1, -1, -1, -1, -1, -1 };
constexpr int8_t kBlueGreenHigh[16] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, 8, 12, 11, 15, 14 };

// The AVX2 routine takes its sixteen texels from three plain loads, at 0, 8
// and 16, whose halves are blended into the SSSE3 routine's two loads of each
// half, and does the arithmetic of the AVX-512 routine (below): blue and
// green masked, multiplied-added into place, red merged.
template <bool directXLayout>
__attribute__((target("avx2"))) size_t convertAvx2(const uint8_t* source, uint16_t* target, size_t count)
{
    // Each table in both halves.
    const __m256i redLow = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kRedGreenLow)));
    const __m256i redHigh
        = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kRedGreenHigh)));
    const __m256i blueGreenLow
        = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlueGreenLow)));
    const __m256i blueGreenHigh
        = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlueGreenHigh)));
    const __m256i fiveBits = _mm256_set1_epi8(static_cast<char>(0xF8));
    const __m256i alphaToBe = _mm256_set1_epi16(directXLayout ? 0 : 4);
    const __m256i weights = _mm256_set1_epi16(32 << 8 | 1);
    const __m256i redBits = _mm256_set1_epi16(static_cast<short>(directXLayout ? 0x7C00 : 0xF800));
    size_t done = 0;
    for (; done + 16 <= count; done += 16, source += 48, target += 16) {
        const __m256i at0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i at8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 8));
        const __m256i at16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 16));
        const __m256i low = _mm256_blend_epi32(at0, at8, 0xF0); // bytes 0-15 | 24-39
        const __m256i high = _mm256_blend_epi32(at8, at16, 0xF0); // bytes 8-23 | 32-47
        __m256i blueGreen
            = _mm256_or_si256(_mm256_shuffle_epi8(low, blueGreenLow), _mm256_shuffle_epi8(high, blueGreenHigh));
        blueGreen = _mm256_or_si256(_mm256_and_si256(blueGreen, fiveBits), alphaToBe);
        const __m256i greenBlue = _mm256_srli_epi16(_mm256_maddubs_epi16(blueGreen, weights), directXLayout ? 3 : 2);
        __m256i red = _mm256_or_si256(_mm256_shuffle_epi8(low, redLow), _mm256_shuffle_epi8(high, redHigh));
        if (directXLayout)
            red = _mm256_srli_epi16(red, 1);
        __m256i words = _mm256_or_si256(_mm256_and_si256(red, redBits), greenBlue);
        if (directXLayout)
            words = _mm256_or_si256(words, _mm256_set1_epi16(static_cast<short>(0x8000)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), words);
    }
    return done;
}

// ---- AVX-512 VBMI ----
// Thirty-two texels (96 bytes) a step from two 64-byte loads, at 0 and 32,
// so nothing past the step's last texel is read. One two-register byte
// permute makes blue-green words (blue in the low byte), another puts red in
// each word's high byte. Masking blue and green to their top five bits
// (with 4 added to blue for the OpenGL layout), a multiply-add of the pair
// by (1, 32) and a shift by 2 (OpenGL) or 3 (DirectX) gives green and blue
// in place, alpha bit included for OpenGL: 8b + 4 + 256g >> 2 = g << 6 |
// b << 1 | 1, at most 8188, clear of the 16-bit saturation. One ternary
// logic operation then merges red.
struct PermuteIndex {
    uint8_t at[64];
};

// Byte p of the step: the first load holds bytes 0-63 (indices 0-63), the
// second bytes 32-95 (indices 64-127).
constexpr uint8_t indexOfByte(int p)
{
    return static_cast<uint8_t>(p < 64 ? p : p + 32);
}

// Word k = (texel k's channel lowChannel, channel highChannel).
constexpr PermuteIndex wordsOf(int lowChannel, int highChannel)
{
    PermuteIndex index {};
    for (int k = 0; k < 32; ++k) {
        index.at[2 * k] = indexOfByte(3 * k + lowChannel);
        index.at[2 * k + 1] = indexOfByte(3 * k + highChannel);
    }
    return index;
}

constexpr PermuteIndex kBlueGreenWords = wordsOf(2, 1);
constexpr PermuteIndex kRedWords = wordsOf(0, 0); // the low byte is masked off

// Ternary-logic truth tables over operands a, b, c (a = 0xF0, b = 0xCC, c = 0xAA).
constexpr int kAAndBOrC = 0xEA;
constexpr int kAAndCOrB = 0xEC;

template <bool directXLayout>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t convertAvx512Vbmi(
    const uint8_t* source, uint16_t* target, size_t count)
{
    const __m512i blueGreenIndex = _mm512_loadu_si512(kBlueGreenWords.at);
    const __m512i redIndex = _mm512_loadu_si512(kRedWords.at);
    const __m512i fiveBits = _mm512_set1_epi8(static_cast<char>(0xF8));
    const __m512i alphaToBe = _mm512_set1_epi16(directXLayout ? 0 : 4);
    const __m512i weights = _mm512_set1_epi16(32 << 8 | 1); // blue x 1 + green x 32
    const __m512i redBits = _mm512_set1_epi16(static_cast<short>(directXLayout ? 0x7C00 : 0xF800));
    size_t done = 0;
    for (; done + 32 <= count; done += 32, source += 96, target += 32) {
        const __m512i first = _mm512_loadu_si512(source);
        const __m512i second = _mm512_loadu_si512(source + 32);
        const __m512i blueGreen = _mm512_ternarylogic_epi32(
            _mm512_permutex2var_epi8(first, blueGreenIndex, second), fiveBits, alphaToBe, kAAndBOrC);
        const __m512i greenBlue = _mm512_srli_epi16(_mm512_maddubs_epi16(blueGreen, weights), directXLayout ? 3 : 2);
        __m512i red = _mm512_permutex2var_epi8(first, redIndex, second);
        if (directXLayout)
            red = _mm512_srli_epi16(red, 1);
        __m512i words = _mm512_ternarylogic_epi32(red, greenBlue, redBits, kAAndCOrB);
        if (directXLayout)
            words = _mm512_or_si512(words, _mm512_set1_epi16(static_cast<short>(0x8000)));
        _mm512_storeu_si512(target, words);
    }
    return done;
}

bool haveSsse3()
{
    static const bool present = __builtin_cpu_supports("ssse3");
    return present;
}

bool haveAvx2()
{
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}

bool haveAvx512Vbmi()
{
    static const bool present = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vbmi");
    return present;
}
#endif

Texel16Routine fastestRoutine()
{
#ifdef OV3D_TEXEL16_VECTORS
    if (haveAvx512Vbmi())
        return Texel16Routine::avx512vbmi;
    if (haveAvx2())
        return Texel16Routine::avx2;
    if (haveSsse3())
        return Texel16Routine::ssse3;
#endif
    return Texel16Routine::scalar;
}

} // namespace

void convertTexelsTo16Scalar(
    const uint8_t* source, uint16_t* target, uint32_t width, uint32_t height, bool directXLayout)
{
    const size_t count = size_t { width } * height;
    for (size_t i = 0; i < count; ++i, source += 3)
        target[i] = packTexel16(source[0], source[1], source[2], directXLayout);
}

bool texel16RoutineRuns(Texel16Routine routine)
{
    switch (routine) {
    case Texel16Routine::scalar:
        return true;
#ifdef OV3D_TEXEL16_VECTORS
    case Texel16Routine::ssse3:
        return haveSsse3();
    case Texel16Routine::avx2:
        return haveAvx2();
    case Texel16Routine::avx512vbmi:
        return haveAvx512Vbmi();
#endif
    default:
        return false;
    }
}

void convertTexelsTo16With(Texel16Routine routine, const uint8_t* source, uint16_t* target, uint32_t width,
    uint32_t height, bool directXLayout)
{
    assert(texel16RoutineRuns(routine));
    // Rows are contiguous: the image is converted as one run of texels, so
    // a width that is no multiple of the step (258 with a border) runs fast
    // too, and only the run's last few texels take the scalar routine.
    const size_t count = size_t { width } * height;
    size_t done = 0;
#ifdef OV3D_TEXEL16_VECTORS
    switch (routine) {
    case Texel16Routine::avx512vbmi:
        done = directXLayout ? convertAvx512Vbmi<true>(source, target, count)
                             : convertAvx512Vbmi<false>(source, target, count);
        break;
    case Texel16Routine::avx2:
        done = directXLayout ? convertAvx2<true>(source, target, count) : convertAvx2<false>(source, target, count);
        break;
    case Texel16Routine::ssse3:
        done = convertSsse3(source, target, count, directXLayout);
        break;
    case Texel16Routine::scalar:
        break;
    }
#endif
    convertTexelsTo16Scalar(source + done * 3, target + done, 1, static_cast<uint32_t>(count - done), directXLayout);
}

void convertTexelsTo16(const uint8_t* source, uint16_t* target, uint32_t width, uint32_t height, bool directXLayout)
{
    static const Texel16Routine fastest = fastestRoutine();
    convertTexelsTo16With(fastest, source, target, width, height, directXLayout);
}
