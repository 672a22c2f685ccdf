#include "ui/ColorKeyRegion.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace ui {

namespace {

// A row is first turned into a mask of 64-bit words, bit x set when pixel x
// is keyed and every bit past the row's end set as well, so that the last run
// closes at the width like any other. Runs are then read from where the bits
// change, a word at a time.
constexpr int kWordPixels = 64;

// The key's range per byte of an x8r8g8b8 pixel (blue, green, red, unused):
// the unused byte's range is 0..255, so it never decides anything.
struct KeyRange {
    uint32_t low = 0;
    uint32_t high = 0;

    KeyRange(win::COLORREF key, int tolerance)
    {
        tolerance = std::clamp(tolerance, 0, 255); // keeps key +- tolerance inside int
        auto channel = [&](int value, int shift) {
            low |= uint32_t(std::clamp(value - tolerance, 0, 255)) << shift;
            high |= uint32_t(std::clamp(value + tolerance, 0, 255)) << shift;
        };
        channel(win::GetBValue(key), 0);
        channel(win::GetGValue(key), 8);
        channel(win::GetRValue(key), 16);
        high |= 0xFFu << 24;
    }

    // Every channel's range one value wide: one masked compare decides.
    bool exact() const { return (high & 0xFFFFFF) == low; }

    template <bool Exact> bool keyed(uint32_t pixel) const
    {
        if constexpr (Exact)
            return (pixel & 0xFFFFFF) == low;
        // v is in [low, high] when v - low, taken unsigned, is at most high - low.
        bool in = true;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t value = pixel >> shift & 0xFF, bottom = low >> shift & 0xFF, top = high >> shift & 0xFF;
            in &= value - bottom <= top - bottom;
        }
        return in;
    }
};

// The words of pixels [from, width), from a multiple of 64, one pixel at a time.
template <bool Exact> void maskScalar(const uint32_t* row, int from, int width, const KeyRange& range, uint64_t* mask)
{
    for (int x = from; x < width; x += kWordPixels) {
        const int count = std::min(kWordPixels, width - x);
        uint64_t word = count < kWordPixels ? ~uint64_t(0) << count : 0;
        for (int i = 0; i < count; ++i)
            word |= uint64_t(range.keyed<Exact>(row[x + i])) << i;
        mask[x / kWordPixels] = word;
    }
}

template <bool Exact> void maskRowScalar(const uint32_t* row, int width, const KeyRange& range, uint64_t* mask)
{
    maskScalar<Exact>(row, 0, width, range, mask);
}

// All lanes set for the keyed pixels. Exact: the colour bits equal the key's.
// Otherwise: no byte above its channel's high end and none below its low end
// (saturating subtractions leave zero exactly then), the unused byte's range
// taking every value. Window shapes are all cut with tolerance 0, and the
// exact compare takes half the instructions.
template <bool Exact> inline __m128i keyedSse2(const uint32_t* pixels, __m128i low, __m128i high)
{
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    if constexpr (Exact)
        return _mm_cmpeq_epi32(_mm_and_si128(p, _mm_set1_epi32(0xFFFFFF)), low);
    const __m128i outside = _mm_or_si128(_mm_subs_epu8(p, high), _mm_subs_epu8(low, p));
    return _mm_cmpeq_epi32(outside, _mm_setzero_si128());
}

// SSE2 is part of x86-64, so this routine needs no check.
template <bool Exact> void maskRowSse2(const uint32_t* row, int width, const KeyRange& range, uint64_t* mask)
{
    const __m128i low = _mm_set1_epi32(int(range.low)), high = _mm_set1_epi32(int(range.high));
    const int whole = width / kWordPixels * kWordPixels;
    for (int x = 0; x < whole; x += kWordPixels) {
        uint64_t word = 0;
        for (int part = 0; part < kWordPixels; part += 16) {
            const uint32_t* p = row + x + part;
            // Lanes of -1 or 0 pack to bytes of the same, in pixel order.
            const __m128i first = _mm_packs_epi32(keyedSse2<Exact>(p, low, high), keyedSse2<Exact>(p + 4, low, high));
            const __m128i second
                = _mm_packs_epi32(keyedSse2<Exact>(p + 8, low, high), keyedSse2<Exact>(p + 12, low, high));
            word |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(first, second)))) << part;
        }
        mask[x / kWordPixels] = word;
    }
    maskScalar<Exact>(row, whole, width, range, mask);
}

template <bool Exact>
__attribute__((target("avx2"))) inline __m256i keyedAvx2(const uint32_t* pixels, __m256i low, __m256i high)
{
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    if constexpr (Exact)
        return _mm256_cmpeq_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0xFFFFFF)), low);
    const __m256i outside = _mm256_or_si256(_mm256_subs_epu8(p, high), _mm256_subs_epu8(low, p));
    return _mm256_cmpeq_epi32(outside, _mm256_setzero_si256());
}

template <bool Exact>
__attribute__((target("avx2"))) void maskRowAvx2(const uint32_t* row, int width, const KeyRange& range, uint64_t* mask)
{
    const __m256i low = _mm256_set1_epi32(int(range.low)), high = _mm256_set1_epi32(int(range.high));
    // The packs work within 128-bit halves, so their dwords hold the bytes of
    // pixels 0-3, 8-11, 16-19, 24-27, 4-7, 12-15, 20-23, 28-31: this order
    // puts them back in pixel order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int whole = width / kWordPixels * kWordPixels;
    for (int x = 0; x < whole; x += kWordPixels) {
        uint64_t word = 0;
        for (int part = 0; part < kWordPixels; part += 32) {
            const uint32_t* p = row + x + part;
            const __m256i first
                = _mm256_packs_epi32(keyedAvx2<Exact>(p, low, high), keyedAvx2<Exact>(p + 8, low, high));
            const __m256i second
                = _mm256_packs_epi32(keyedAvx2<Exact>(p + 16, low, high), keyedAvx2<Exact>(p + 24, low, high));
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(first, second), order);
            word |= uint64_t(uint32_t(_mm256_movemask_epi8(bytes))) << part;
        }
        mask[x / kWordPixels] = word;
    }
    maskScalar<Exact>(row, whole, width, range, mask);
}

// SSE instructions run several times slower while the upper halves of the
// AVX registers hold data some earlier code left there; clearing them first
// keeps the SSE2 routine at its speed on processors that have AVX.
__attribute__((target("avx"))) void clearUpperHalves()
{
    _mm256_zeroupper();
}

using MaskRow = void (*)(const uint32_t* row, int width, const KeyRange& range, uint64_t* mask);

MaskRow maskRowFor(ColorKeyRoutine routine, bool exact)
{
    switch (routine) {
    case ColorKeyRoutine::sse2:
        return exact ? maskRowSse2<true> : maskRowSse2<false>;
    case ColorKeyRoutine::avx2:
        return exact ? maskRowAvx2<true> : maskRowAvx2<false>;
    case ColorKeyRoutine::scalar:
        break;
    }
    return exact ? maskRowScalar<true> : maskRowScalar<false>;
}

// The edges of the row's unkeyed runs, ascending (start, end, start, ...):
// an edge wherever a pixel's bit differs from its left neighbour's, the
// pixel left of the row counting as keyed. Returns the number of edges.
size_t runEdges(const uint64_t* mask, size_t words, int width, int* edges)
{
    int* out = edges;
    uint64_t leftOpaque = 0; // the top bit of the previous word, inverted
    for (size_t w = 0; w < words; ++w) {
        const uint64_t opaque = ~mask[w];
        uint64_t change = opaque ^ (opaque << 1 | leftOpaque);
        leftOpaque = opaque >> 63;
        const int base = int(w) * kWordPixels;
        while (change) {
            *out++ = base + std::countr_zero(change);
            change &= change - 1;
        }
    }
    if (leftOpaque) // a row of whole words has no padding to close its last run
        *out++ = width;
    return size_t(out - edges);
}

} // namespace

bool colorKeyRoutineRuns(ColorKeyRoutine routine)
{
    switch (routine) {
    case ColorKeyRoutine::scalar:
    case ColorKeyRoutine::sse2:
        return true;
    case ColorKeyRoutine::avx2: {
        static const bool present = __builtin_cpu_supports("avx2");
        return present;
    }
    }
    return false;
}

win::HRGN regionFromColorKeyWith(ColorKeyRoutine routine, const uint32_t* pixels, int width, int height,
    ptrdiff_t stride, win::COLORREF key, int tolerance)
{
    if (!pixels || width <= 0 || height <= 0 || width > win::kMaxRegionCoordinate || height > win::kMaxRegionCoordinate
        || !colorKeyRoutineRuns(routine))
        return nullptr;
    const KeyRange range(key, tolerance);
    const MaskRow maskRow = maskRowFor(routine, range.exact());
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (routine == ColorKeyRoutine::sse2 && hasAvx)
        clearUpperHalves();
    const size_t words = (size_t(width) + kWordPixels - 1) / kWordPixels;
    // Two row masks, this row's and the one above: a row whose mask repeats
    // the row above has the same runs, and most rows of a skin do.
    std::vector<uint64_t> masks;
    std::vector<int> edges;
    try {
        masks.resize(2 * words);
        edges.resize(size_t(width) + 1); // at most one edge per pixel and one at the end
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    uint64_t* mask = masks.data();
    uint64_t* above = mask + words;
    size_t count = 0;
    win::RegionBuilder builder;
    for (int y = 0; y < height; ++y) {
        maskRow(pixels + ptrdiff_t(y) * stride, width, range, mask);
        if (y == 0 || std::memcmp(mask, above, words * sizeof(uint64_t)) != 0)
            count = runEdges(mask, words, width, edges.data());
        if (!builder.addRow(y, edges.data(), count / 2))
            return nullptr;
        std::swap(mask, above);
    }
    return builder.finish();
}

win::HRGN regionFromColorKey(
    const uint32_t* pixels, int width, int height, ptrdiff_t stride, win::COLORREF key, int tolerance)
{
    static const ColorKeyRoutine fastest
        = colorKeyRoutineRuns(ColorKeyRoutine::avx2) ? ColorKeyRoutine::avx2 : ColorKeyRoutine::sse2;
    return regionFromColorKeyWith(fastest, pixels, width, height, stride, key, tolerance);
}

} // namespace ui
