#include "platform/font/Halo.h"
#include "platform/font/GlyphFont.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace font {

namespace {

constexpr int kReach = int(kHaloGrowth + 1 - 1e-9); // the largest |dx| or |dy| closer than kHaloGrowth + 1
constexpr int kMargin = 16; // zero columns left of the body in the padded copy
constexpr int kStride = kMargin + kCellWidth + 16; // padded row: loads run at most 16 + kReach past the width
constexpr int kPaddedRows = kCellHeight + 2 * kReach;

// Offsets at one distance from the pixel, and what a body pixel there adds.
// Every offset closer than kHaloGrowth - 1 covers fully whatever ink it sees.
struct Ring {
    int count = 0;
    std::array<int, (2 * kReach + 1) * (2 * kReach + 1)> at {}; // offsets into the padded copy
    int bias = 0; // 255 x (growth - distance), the edge term added to the body's coverage
};

struct Rings {
    Ring full; // bias >= 255: any ink covers
    std::array<Ring, (kReach + 1) * (kReach + 1)> graded {}; // one per distance
    int gradedCount = 0;
};

Rings makeRings()
{
    Rings rings;
    std::array<int, (kReach + 1) * (kReach + 1) * 2> ringOfSquare {};
    ringOfSquare.fill(-1);
    for (int dy = -kReach; dy <= kReach; ++dy)
        for (int dx = -kReach; dx <= kReach; ++dx) {
            const int square = dx * dx + dy * dy;
            const double distance = std::sqrt(double(square));
            if (distance >= kHaloGrowth + 1)
                continue;
            const int bias = int(std::lround(255 * (kHaloGrowth - distance)));
            Ring* ring = &rings.full;
            if (bias < 255) {
                if (ringOfSquare[size_t(square)] < 0)
                    ringOfSquare[size_t(square)] = rings.gradedCount++;
                ring = &rings.graded[size_t(ringOfSquare[size_t(square)])];
                ring->bias = bias;
            }
            ring->at[size_t(ring->count++)] = dy * kStride + dx;
        }
    return rings;
}

const Rings& rings()
{
    static const Rings made = makeRings();
    return made;
}

inline __m128i maxOver(const uint8_t* at, const Ring& ring)
{
    __m128i most = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + ring.at[0]));
    for (int i = 1; i < ring.count; ++i)
        most = _mm_max_epu8(most, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + ring.at[size_t(i)])));
    return most;
}

// One 16-pixel run of the halo around the padded copy's pixel at.
inline __m128i haloAt(const uint8_t* at, const Rings& rings)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_cmpeq_epi8(zero, zero);
    // Any ink within the full ring covers; the graded rings add their edge
    // term to the most ink they see (the same as taking the largest sum,
    // since the term grows with the ink), but only where there is ink.
    __m128i halo = _mm_andnot_si128(_mm_cmpeq_epi8(maxOver(at, rings.full), zero), ones);
    for (int g = 0; g < rings.gradedCount; ++g) {
        const Ring& ring = rings.graded[size_t(g)];
        const __m128i ink = maxOver(at, ring);
        __m128i edge;
        if (ring.bias >= 0)
            edge = _mm_andnot_si128(_mm_cmpeq_epi8(ink, zero), _mm_adds_epu8(ink, _mm_set1_epi8(char(ring.bias))));
        else
            edge = _mm_subs_epu8(ink, _mm_set1_epi8(char(-ring.bias)));
        halo = _mm_max_epu8(halo, edge);
    }
    return halo;
}

} // namespace

void growHalo(const uint8_t* body, uint8_t* halo, int width)
{
    width = std::clamp(width, 0, kCellWidth);
    if (width == 0)
        return;
    int first = kCellHeight, last = -1;
    for (int row = 0; row < kCellHeight; ++row) {
        const uint8_t* line = body + size_t(row) * kCellWidth;
        if (std::any_of(line, line + width, [](uint8_t ink) { return ink != 0; })) {
            first = std::min(first, row);
            last = row;
        }
    }
    const int from = std::max(0, first - kReach), to = std::min(kCellHeight - 1, last + kReach);
    for (int row = 0; row < kCellHeight; ++row)
        if (row < from || row > to)
            std::memset(halo + size_t(row) * kCellWidth, 0, size_t(width));
    if (last < 0)
        return;

    // The body's inked rows with zeros around them; padded row r holds body
    // row r - kReach.
    alignas(16) uint8_t padded[kPaddedRows * kStride];
    const int vectors = (width + 15) / 16;
    const size_t used = size_t(kMargin + vectors * 16 + 16);
    for (int row = from - kReach; row <= to + kReach; ++row) {
        uint8_t* line = padded + size_t(row + kReach) * kStride;
        std::memset(line, 0, used);
        if (row >= first && row <= last)
            std::memcpy(line + kMargin, body + size_t(row) * kCellWidth, size_t(width));
    }

    const Rings& all = rings();
    const int tail = width - (vectors - 1) * 16; // pixels of the last run inside the width
    alignas(16) uint8_t keep[32] = {};
    std::memset(keep, 0xFF, 16);
    const __m128i lastMask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 16 - tail));
    for (int row = from; row <= to; ++row) {
        const uint8_t* centre = padded + size_t(row + kReach) * kStride + kMargin;
        uint8_t* out = halo + size_t(row) * kCellWidth;
        for (int v = 0; v < vectors; ++v) {
            __m128i run = haloAt(centre + v * 16, all);
            auto* target = reinterpret_cast<__m128i*>(out + v * 16);
            if (v == vectors - 1 && tail < 16) {
                // The run reaches past the width: the columns there keep what they held.
                const __m128i old = _mm_loadu_si128(target);
                run = _mm_or_si128(_mm_and_si128(run, lastMask), _mm_andnot_si128(lastMask, old));
            }
            _mm_storeu_si128(target, run);
        }
    }
}

} // namespace font
