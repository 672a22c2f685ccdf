#include "common/dbase/GlyphFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
constexpr double kB = 1.0 / 3.0, kC = 1.0 / 3.0;
}

double glyphFilterKernel(double x)
{
    x = std::fabs(x);
    if (x < 1)
        return ((12 - 9 * kB - 6 * kC) * x * x * x + (-18 + 12 * kB + 6 * kC) * x * x + (6 - 2 * kB)) / 6;
    if (x < 2)
        return ((-kB - 6 * kC) * x * x * x + (6 * kB + 30 * kC) * x * x + (-12 * kB - 48 * kC) * x + (8 * kB + 24 * kC))
            / 6;
    return 0;
}

std::array<float, 4> makeGlyphFilter()
{
    const float outer = float(glyphFilterKernel(1.5)), inner = float(glyphFilterKernel(0.5));
    return { outer, inner, inner, outer };
}

int glyphImageWidth(int cellWidth)
{
    cellWidth = std::clamp(cellWidth, 0, font::kCellWidth);
    return ((cellWidth / 2) + 3) & ~3;
}

namespace {

constexpr int kPadded = font::kCellWidth + 16; // sums: column -1, the columns, and zeros past them

#if defined(__x86_64__)
// Eight columns at a time where the processor has AVX2 (no FMA: the same
// rounding as one at a time); answers the columns done.
__attribute__((target("avx2"))) int addRowWide(float* sums, const uint8_t* row, int count, float weight)
{
    const __m256 w = _mm256_set1_ps(weight);
    int column = 0;
    for (; column + 8 <= count; column += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + column));
        const __m256 pixels = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
        _mm256_storeu_ps(
            sums + column + 1, _mm256_add_ps(_mm256_loadu_ps(sums + column + 1), _mm256_mul_ps(w, pixels)));
    }
    return column;
}

const bool kWide = __builtin_cpu_supports("avx2");
#endif

// Adds weight times a row of `count` cell pixels to sums[1 ..].
void addRow(float* sums, const uint8_t* row, int count, float weight)
{
    int column = 0;
#if defined(__x86_64__)
    if (kWide)
        column = addRowWide(sums, row, count, weight);
#endif
#if defined(__SSE2__)
    const __m128 w = _mm_set1_ps(weight);
    const __m128i zero = _mm_setzero_si128();
    for (; column + 4 <= count; column += 4) {
        uint32_t four;
        std::memcpy(&four, row + column, 4);
        const __m128i bytes = _mm_cvtsi32_si128(int(four));
        const __m128 pixels = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
        _mm_storeu_ps(sums + column + 1, _mm_add_ps(_mm_loadu_ps(sums + column + 1), _mm_mul_ps(w, pixels)));
    }
#endif
    for (; column < count; ++column)
        sums[column + 1] += weight * row[column];
}

// Filters the sums into `width` texels' bytes at out[0], out[2], ....
void filterRow(const float* sums, int width, const std::array<float, 4>& weights, uint8_t* out)
{
    int j = 0;
#if defined(__SSE2__)
    const __m128 w0 = _mm_set1_ps(weights[0]), w1 = _mm_set1_ps(weights[1]), w2 = _mm_set1_ps(weights[2]),
                 w3 = _mm_set1_ps(weights[3]), half = _mm_set1_ps(0.5f);
    for (; j + 4 <= width; j += 4) {
        // Sums 2j .. 2j + 9 split by parity: texel j + k reads even[k],
        // odd[k], even2[k], odd2[k].
        const __m128 a = _mm_loadu_ps(sums + 2 * j), b = _mm_loadu_ps(sums + 2 * j + 4);
        const __m128 c = _mm_loadu_ps(sums + 2 * j + 2), d = _mm_loadu_ps(sums + 2 * j + 6);
        const __m128 even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 even2 = _mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd2 = _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1));
        __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(w0, even));
        sum = _mm_add_ps(sum, _mm_mul_ps(w1, odd));
        sum = _mm_add_ps(sum, _mm_mul_ps(w2, even2));
        sum = _mm_add_ps(sum, _mm_mul_ps(w3, odd2));
        // Truncated as int() does, then saturated to 0 .. 255 as the clamp.
        const __m128i values = _mm_cvttps_epi32(_mm_add_ps(sum, half));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(values, values), _mm_setzero_si128());
        const uint32_t four = uint32_t(_mm_cvtsi128_si32(bytes));
        for (int k = 0; k < 4; ++k)
            out[2 * (j + k)] = uint8_t(four >> (8 * k));
    }
#endif
    for (; j < width; ++j) {
        float value = 0;
        for (size_t k = 0; k < 4; ++k)
            value += weights[k] * sums[2 * j + int(k)];
        out[2 * j] = uint8_t(std::clamp(int(value + 0.5f), 0, 255));
    }
}

bool hasInk(const uint8_t* body, const uint8_t* coverage, int count)
{
    int column = 0;
#if defined(__SSE2__)
    __m128i bits = _mm_setzero_si128();
    for (; column + 16 <= count; column += 16) {
        bits = _mm_or_si128(bits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(body + column)));
        bits = _mm_or_si128(bits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + column)));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) != 0xFFFF)
        return true;
#endif
    uint8_t any = 0;
    for (; column < count; ++column)
        any |= body[column] | coverage[column];
    return any != 0;
}

} // namespace

void downsampleGlyph(const font::GlyphCell& cell, const std::array<float, 4>& weights, uint8_t* out)
{
    const int columns = std::clamp(cell.width, 0, font::kCellWidth);
    const int width = glyphImageWidth(columns);
    // Separable: each output row first sums its four source rows per column,
    // then each texel four of those sums. Column c of the cell sits at
    // c + 1 of the sums, so that column -1 and the columns past the width
    // read as the zeros around them. Four columns or texels go at a time,
    // with the additions of the one-at-a-time sum in the same order: the
    // same bytes. Rows without ink are skipped, and texel rows reading only
    // such rows are zero.
    const int read = std::min(columns, 2 * width + 2); // columns whose sums a texel reads
    const int used = 2 * width + 8; // sums the texels' vector loads reach
    float body[kPadded], coverage[kPadded];
    bool inked[font::kCellHeight];
    for (int row = 0; row < font::kCellHeight; ++row)
        inked[row]
            = hasInk(cell.body + size_t(row) * font::kCellWidth, cell.coverage + size_t(row) * font::kCellWidth, read);
    for (int i = 0; i < kGlyphImageHeight; ++i) {
        uint8_t* texel = out + size_t(i) * size_t(width) * 2;
        const int first = std::max(0, 2 * i - 1), last = std::min(font::kCellHeight - 1, 2 * i + 2);
        if (std::none_of(inked + first, inked + last + 1, [](bool ink) { return ink; })) {
            std::fill_n(texel, size_t(width) * 2, uint8_t(0));
            continue;
        }
        std::fill_n(body, used, 0.0f);
        std::fill_n(coverage, used, 0.0f);
        for (int r = 0; r < 4; ++r) {
            const int row = 2 * i - 1 + r;
            if (row < 0 || row >= font::kCellHeight || !inked[row])
                continue;
            addRow(body, cell.body + size_t(row) * font::kCellWidth, read, weights[size_t(r)]);
            addRow(coverage, cell.coverage + size_t(row) * font::kCellWidth, read, weights[size_t(r)]);
        }
        filterRow(body, width, weights, texel);
        filterRow(coverage, width, weights, texel + 1);
    }
}
